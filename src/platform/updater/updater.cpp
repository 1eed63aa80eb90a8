/*
 * Runs the update steps against the update server. `check` fetches the manifest for this target
 * and arch, capped at `kMaxManifestBytes`, and hands it to `parse_manifest`. `download` gathers
 * the package while reporting each chunk. `install` always runs `verify`, which checks the
 * minisign signature with the key parsed in `build` and then the caller's `accept_release` rule,
 * before handing the bytes to `install_package`.
 */
#include "platform/updater/updater.h"

#include <charconv>

#include "platform/text/replace_all.h"
#include "platform/updater/manifest.h"

namespace plenovar::platform::updater {

namespace {

// Each call builds a new client; the check uses the updater's request time-out, and the download
// uses the update's own time-out.
Result<std::unique_ptr<HttpClient>> client_for(const UpdaterSettings& settings,
                                               std::optional<std::chrono::milliseconds> timeout) {
  HttpClientSettings http;
  http.user_agent = "PlenovarCloud/" + settings.current_version;
  http.extra_ca_file = settings.extra_ca_file;
  http.total_timeout = timeout;
  follow_update_server_redirects(http, settings.endpoint);
  return make_curl_http_client(http);
}

// Only a value that is all digits and fits in 64 bits counts; spaces, a sign or trailing text give
// no length.
std::optional<std::uint64_t> content_length(const HttpHead& head) {
  const std::string* value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

}  // namespace

std::string_view running_target() { return "linux"; }

// Chosen at compile time from the target the program is built for.
std::string_view running_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

// An endpoint "…/{{target}}/{{arch}}" with "linux" and "x86_64" becomes "…/linux/x86_64".
std::string manifest_url(std::string_view endpoint, std::string_view target, std::string_view arch) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  return url;
}

// The public key is parsed once here, so a bad key fails at construction and not at the first
// verification.
Result<Updater> Updater::build(UpdaterSettings settings, std::chrono::milliseconds request_timeout) {
  if (settings.endpoint.empty()) return fail("no update endpoint is configured");
  auto key = parse_minisign_public_key(settings.pubkey);
  if (!key) return fail(key.error());
  return Updater(std::move(settings), *key, request_timeout);
}

Result<std::optional<Update>> Updater::check() const {
  auto client = client_for(settings_, request_timeout_);
  if (!client) return fail(client.error());
  long status = 0;
  std::string body;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead& head) {
    status = head.status;
    return HttpFlow::go_on;
  };
  // `body.size()` never exceeds the limit, so the subtraction cannot wrap around, and a piece that
  // would cross the limit stops the transfer.
  handlers.on_piece = [&](std::span<const char> piece) {
    // A manifest over its limit is refused as it comes, unread to its end.
    if (piece.size() > kMaxManifestBytes - body.size()) return HttpFlow::stop;
    body.append(piece.data(), piece.size());
    return HttpFlow::go_on;
  };
  auto ended = (*client)->get({manifest_url(settings_.endpoint, settings_.target, settings_.arch), {}},
                              handlers);
  if (!ended) return fail(ended.error().description);
  // "No Content" is how release servers say that nothing newer exists.
  if (status == 204) return std::optional<Update>();
  if (status < 200 || status > 299) return fail("the update server answered " + std::to_string(status));
  // `on_head` always goes on, so a stop can only come from the size limit in `on_piece`.
  if (*ended == HttpEnd::stopped)
    return fail("the manifest is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
  return parse_manifest(body, settings_.current_version, settings_.target, settings_.arch);
}

Result<std::string> Updater::download(const Update& update, const ChunkCallback& on_chunk) const {
  auto client = client_for(settings_, update.download_timeout);
  if (!client) return fail(client.error());
  long status = 0;
  std::optional<std::uint64_t> total;
  std::string package;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead& head) {
    status = head.status;
    if (status < 200 || status > 299) return HttpFlow::stop;
    total = content_length(head);
    return HttpFlow::go_on;
  };
  handlers.on_piece = [&](std::span<const char> piece) {
    package.append(piece.data(), piece.size());
    // The callback runs after each piece is appended, with that piece's length and the
    // Content-Length, if any.
    if (on_chunk) on_chunk(piece.size(), total);
    return HttpFlow::go_on;
  };
  auto ended = (*client)->get({update.download_url, {}}, handlers);
  if (!ended) return fail(ended.error().description);
  if (status < 200 || status > 299) return fail("the update server answered " + std::to_string(status));
  // Any end other than completed fails, even after a 2xx head.
  if (*ended != HttpEnd::completed) return fail("the download stopped");
  return package;
}

// `accept_release` is consulted only after the signature is valid, and it receives the trusted
// comment that `verify_minisign` returns.
Status Updater::verify(std::string_view package, const Update& update) const {
  auto comment = verify_minisign(std::span<const char>(package.data(), package.size()), update.signature, key_);
  if (!comment) return fail(comment.error());
  if (!settings_.accept_release) return {};
  return settings_.accept_release(*comment, update);
}

// Verification runs first, so a program without `install_package` still has a bad package reported
// as a verification failure.
Status Updater::install(const Update& update, std::string_view package) const {
  if (auto verified = verify(package, update); !verified) return fail(verified.error());
  if (!settings_.install_package) return fail("this program cannot install updates");
  return settings_.install_package(package);
}

}  // namespace plenovar::platform::updater
