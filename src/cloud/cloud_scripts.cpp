/*
 * Hands out the embedded texts; the following scripts always come in the order desktop, AI bridge,
 * inline.
 */
#include "cloud/cloud_scripts.h"

#include "cloud_script_texts.h"

namespace plenovar {

std::string_view cloud_auth_script() { return embedded::cloud_auth_js; }

std::vector<std::string_view> cloud_following_scripts() {
  return {embedded::cloud_desktop_js, embedded::cloud_ai_bridge_js, embedded::cloud_inline_js};
}

}  // namespace plenovar
