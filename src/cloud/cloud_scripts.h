// The texts of the scripts the cloud window receives, compiled into the
// program byte for byte from the ui folder (CRLF line ends included).
#pragma once

#include <string_view>
#include <vector>

namespace plenovar {

// "cloud-auth.js", with its "__ORIGIN__" and "__TOKEN__" placeholders.
std::string_view cloud_auth_script();

// The scripts that follow "cloud-auth.js" in the joined window script, in
// their order: "cloud-desktop.js", then the AI pieces as they join.
std::vector<std::string_view> cloud_following_scripts();

}  // namespace plenovar
