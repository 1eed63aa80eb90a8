/*
 * Configures the runtime download's client with a fixed user agent, a 30 s connect timeout, a 60 s
 * read timeout, an extra CA file, and redirect handling set for the update origin.
 */
#include "app/runtime_http_client.h"

#include "build_settings.h"

namespace plenovar::runtime {

Result<std::unique_ptr<platform::HttpClient>> runtime_http_client() {
  platform::HttpClientSettings settings;
  settings.user_agent = "PlenovarCloud/0.3.26";
  settings.connect_timeout = std::chrono::seconds(30);
  settings.read_timeout = std::chrono::seconds(60);
  settings.extra_ca_file = build::kExtraCaFile;
  platform::follow_update_server_redirects(settings, build::kUpdateOrigin);
  auto client = platform::make_curl_http_client(settings);
  if (!client) return fail("通信の準備に失敗しました");
  return client;
}

}  // namespace plenovar::runtime
