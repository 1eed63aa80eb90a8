// The scripts that the shell injects into every page it hosts (the invoke
// entry and whatever it needs), as compiled in from src/shell/injected/.
// The page store hashes exactly these texts for the pages' script-src, so
// a backend injects these and no other copies.
#pragma once

#include <span>
#include <string_view>

namespace plenovar::shell {

std::span<const std::string_view> injected_page_scripts();

}  // namespace plenovar::shell
