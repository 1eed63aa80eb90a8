// What the app-page scheme answers, without the engine: the page path of an
// address, the content type by extension and the policy header of a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenovar::shell::gtk {

// The page path of an app-page address ("plenovar://localhost/app.js" →
// "/app.js"), or nothing when the address names another host or scheme.
std::optional<std::string> app_page_path(std::string_view url);

std::string content_type_for(std::string_view path);

bool is_html_path(std::string_view path);

// The policy with the hash sources appended to its "script-src" directive;
// a policy without one gains it with just the hash sources.
std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes);

}  // namespace plenovar::shell::gtk
