// ZIP archives for the Windows tier, which has no libzip: stored entries,
// names as given (a trailing "/" makes a folder entry).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plenovar::testing {

// The bytes of an archive of (name, data) entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace plenovar::testing
