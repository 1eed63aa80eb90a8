/*
 * Builds inputs for runtime tests: seeded pseudo-random archive bytes, their SHA-256 in hex, a
 * RuntimeLock or lock-file text describing them, and an HTTP client factory that rewrites a URL
 * prefix. The lock file's url always starts with RUNTIME_BASE_URL, so a test pairs it with
 * redirecting_clients to make those requests reach a local test server.
 */
#include "runtime_fixture.h"

#include <openssl/evp.h>

#include <random>

#include "platform/crypto/sha256.h"
#include "test_http_server.h"

namespace plenovar::testing {

std::string random_bytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  // The same seed always yields the same bytes, so a test can rebuild identical content; each byte
  // is the low 8 bits of one generator output.
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest; length comes back as the digest size, and only that many bytes are
  // hex-encoded.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return platform::digest_hex(std::span<const unsigned char>(digest, length));
}

runtime::RuntimeLock lock_for(const std::string& bytes, const std::string& url, const std::string& id) {
  return {id, url, sha256_hex(bytes), bytes.size()};
}

std::string lock_file_for(const std::string& bytes, const std::string& id) {
  // The url is RUNTIME_BASE_URL + id + ".zip", and size is written as an unquoted JSON number.
  return R"({"id":")" + id + R"(","url":")" + runtime::RUNTIME_BASE_URL + id + R"(.zip","sha256":")" +
         sha256_hex(bytes) + R"(","size":)" + std::to_string(bytes.size()) + "}";
}

namespace {

class RedirectingClient final : public platform::HttpClient {
 public:
  RedirectingClient(std::unique_ptr<platform::HttpClient> inner, std::string from, std::string to)
      : inner_(std::move(inner)), from_(std::move(from)), to_(std::move(to)) {}

  std::expected<platform::HttpEnd, platform::HttpError> get(const platform::HttpRequest& request,
                                                            const platform::HttpHandlers& handlers) override {
    platform::HttpRequest moved = request;
    // Only a leading match is rewritten: with from "A/" and to "B/", "A/x.zip" becomes "B/x.zip",
    // and any other URL passes through unchanged.
    if (moved.url.starts_with(from_)) moved.url = to_ + moved.url.substr(from_.size());
    return inner_->get(moved, handlers);
  }

 private:
  std::unique_ptr<platform::HttpClient> inner_;
  std::string from_;
  std::string to_;
};

}  // namespace

platform::HttpClientFactory redirecting_clients(std::string from, std::string to, std::atomic<int>* built) {
  return [from, to, built]() -> Result<std::unique_ptr<platform::HttpClient>> {
    // Counts every call of the factory, including calls whose client then fails to build; built
    // must outlive the factory.
    if (built) ++*built;
    platform::HttpClientSettings settings;
    settings.extra_ca_file = test_ca_file();
    auto inner = platform::make_curl_http_client(settings);
    if (!inner) return fail(inner.error());
    return std::unique_ptr<platform::HttpClient>(
        std::make_unique<RedirectingClient>(std::move(*inner), from, to));
  };
}

}  // namespace plenovar::testing
