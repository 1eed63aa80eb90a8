// Folders that hold what only this user may read: the engine's storage (the
// pages' cookies and local data) and its cache (answers the cloud page
// fetched with the connection key).
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace plenovar::shell::gtk {

// Makes `folder` (and any missing parent) a folder of this user's that no
// one else may enter (0700), tightening one left wider by an earlier run.
// Refuses a link or a folder of another user's: its contents would not be
// this user's alone whatever its mode says.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace plenovar::shell::gtk
