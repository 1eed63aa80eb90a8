// Which page may call which command: by the page's origin and by the label
// of the calling webview or of its window. Every command checks its caller
// again itself; this table is the outer fence.
#pragma once

#include "shell/permissions.h"

namespace plenovar {

// The compiled table. Throws std::runtime_error when one of its patterns
// does not parse.
shell::PermissionTable permission_table();

}  // namespace plenovar
