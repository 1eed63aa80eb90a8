/*
 * Sets the update server's redirect policy, and finds a response header by name, ignoring ASCII
 * letter case.
 */
#include "platform/net/http_client.h"

#include "platform/text/ascii_case.h"

namespace plenovar::platform {

void follow_update_server_redirects(HttpClientSettings& settings, std::string_view configured_origin) {
  settings.max_redirects = 5;
  // Any other origin, https among them, keeps redirects to https only.
  settings.allow_http_redirects = configured_origin.starts_with("http:");
}

const std::string* HttpHead::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equals_ignoring_ascii_case(header.name, name)) return &header.value;
  return nullptr;
}

}  // namespace plenovar::platform
