// The updater component: asks the update server whether a newer version
// exists, downloads the package, checks its minisign signature, and hands a
// verified package to the program's own rules: what the signature's trusted
// comment must say of it, and how it is put in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"
#include "platform/result.h"
#include "platform/crypto/minisign.h"
#include "platform/updater/update.h"

namespace plenovar::platform::updater {

// The names that replace "{{target}}" and "{{arch}}" in the endpoint.
std::string_view running_target();
std::string_view running_arch();

struct UpdaterSettings {
  std::string endpoint;  // may hold "{{target}}" and "{{arch}}"
  std::string pubkey;    // base64 of a minisign public-key file
  std::string current_version;
  std::string target{running_target()};
  std::string arch{running_arch()};
  std::string extra_ca_file;  // trusted beside the system's roots
  // What a valid signature's trusted comment must say of the offered update;
  // unset, any comment is accepted.
  std::function<Status(std::string_view trusted_comment, const Update& offered)> accept_release;
  // Puts a verified package in place; unset, the updater cannot install.
  std::function<Status(std::string_view package)> install_package;
};

// Receives each chunk's length and the total length when the server gave one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails when the public key cannot be read or no endpoint is set.
  static Result<Updater> build(UpdaterSettings settings, std::chrono::milliseconds request_timeout);

  // An update when the server offers a newer version for this platform.
  Result<std::optional<Update>> check() const;
  // The package bytes; a status outside 200-299, a broken stream or the
  // update's time-out fail.
  Result<std::string> download(const Update& update, const ChunkCallback& on_chunk) const;
  // The signature, and what its trusted comment says of the package.
  Status verify(std::string_view package, const Update& update) const;
  // Refuses a package that does not verify, whatever the caller did before.
  // Blocking.
  Status install(const Update& update, std::string_view package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, MinisignKey key, std::chrono::milliseconds timeout)
      : settings_(std::move(settings)), key_(key), request_timeout_(timeout) {}

  UpdaterSettings settings_;
  MinisignKey key_;
  std::chrono::milliseconds request_timeout_;
};

// The endpoint with its two placeholders filled in.
std::string manifest_url(std::string_view endpoint, std::string_view target, std::string_view arch);

}  // namespace plenovar::platform::updater
