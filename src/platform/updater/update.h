// An update that the updater component found on the update server.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace plenovar::platform::updater {

struct Update {
  std::string current_version;
  std::string version;
  std::string date;  // RFC 3339 as the manifest gives it; may be empty
  std::string body;  // release notes; may be empty
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
  // The whole-request time-out of the package download; none when empty.
  std::optional<std::chrono::milliseconds> download_timeout;
};

}  // namespace plenovar::platform::updater
