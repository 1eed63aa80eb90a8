#include "platform/net/http_client.h"

#include <algorithm>

namespace plenovar::platform {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

void follow_update_server_redirects(HttpClientSettings& settings, std::string_view configured_origin) {
  settings.max_redirects = 5;
  settings.allow_http_redirects = configured_origin.starts_with("http:");
}

const std::string* HttpHead::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equal_ignoring_case(header.name, name)) return &header.value;
  return nullptr;
}

}  // namespace plenovar::platform
