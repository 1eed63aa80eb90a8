/*
 * Computes SHA-256 through OpenSSL's EVP interface, either piece by piece with Sha256 or over a
 * whole file read in 1 MiB blocks, and writes digests as lower-case hex. A failed update is
 * remembered, so finish then returns nothing instead of a digest of part of the input.
 */
#include "platform/crypto/sha256.h"

#include <openssl/evp.h>

#include <vector>

#include "platform/fs/files.h"

namespace plenovar::platform {

namespace {

// Every failure of sha256_file, whether in opening, set-up, reading or finishing, returns this
// same message.
constexpr const char* kUnreadable = "一時ファイルを読めません";
constexpr std::size_t kBlockSize = 1024 * 1024;

void append_hex(std::string& text, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  text.push_back(kDigits[byte >> 4]);
  text.push_back(kDigits[byte & 0x0F]);
}

}  // namespace

// Starts at index 1 because digest_hex writes byte 0 itself; for a 32-byte digest this appends 62
// digits.
void digest_hex_tail(std::string& text, std::span<const unsigned char> digest) {
  for (std::size_t i = 1; i < digest.size(); ++i) append_hex(text, digest[i]);
}

std::string digest_hex(std::span<const unsigned char> digest) {
  std::string text;
  if (digest.empty()) return text;
  text.reserve(digest.size() * 2);
  append_hex(text, digest[0]);
  digest_hex_tail(text, digest);
  return text;
}

void Sha256::Free::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

std::optional<Sha256> Sha256::start() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return std::nullopt;
  // The context is wrapped before it is initialised, so a failed init still frees it when digest
  // goes out of scope.
  Sha256 digest(context);
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) return std::nullopt;
  return digest;
}

void Sha256::add(std::span<const char> bytes) {
  if (!failed_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) failed_ = true;
}

std::optional<std::string> Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return std::nullopt;
  return digest_hex(std::span<const unsigned char>(digest, length));
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return fail(kUnreadable);
  auto digest = Sha256::start();
  if (!digest) return fail(kUnreadable);

  std::vector<char> block(kBlockSize);
  for (;;) {
    auto n = file->read(block);
    if (!n) return fail(kUnreadable);
    // A read of zero bytes marks the end of the file; an empty file gives the digest of no input.
    if (*n == 0) break;
    digest->add(std::span<const char>(block.data(), *n));
  }
  auto hex = digest->finish();
  if (!hex) return fail(kUnreadable);
  return *hex;
}

}  // namespace plenovar::platform
