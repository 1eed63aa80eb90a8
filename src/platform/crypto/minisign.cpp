/*
 * Parses minisign public keys and checks minisign signatures with libsodium. Each input arrives as
 * the base64 of a whole text file, which is decoded and split into lines before each line's own
 * base64 is decoded. verify_minisign first checks the key id, then the Ed25519 signature over the
 * data or over its BLAKE2b digest, and last the global signature over the signature bytes plus the
 * trusted comment. It returns that comment only when all three pass.
 */
#include "platform/crypto/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace plenovar::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // The function-local static runs sodium_init once, even across threads; a failed start is kept
  // and reported on every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  // Allows 3 bytes for every 4 characters plus slack: 88 characters give room for 69 bytes, more
  // than the 66 they can decode to.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, and end must reach the end of the text, so whitespace or stray
  // characters fail instead of being silently dropped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines, each without its line end ("\n" or "\r\n").
std::vector<std::string> lines_of(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> lines;
  std::string text(bytes.begin(), bytes.end());
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool verify_ed25519(const unsigned char* signature, const unsigned char* message, std::size_t length,
                    const MinisignKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.public_key.data()) == 0;
}

}  // namespace

Result<MinisignKey> parse_minisign_public_key(std::string_view file_base64) {
  auto file = decode_base64(file_base64);
  if (!file) return fail("the public key is not base64");
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return fail("the public key file has no key line");
  auto key_line = decode_base64(lines[1]);
  // The key line must decode to 42 bytes: the two-byte tag "Ed", an 8-byte key id, then the
  // 32-byte Ed25519 public key.
  if (!key_line || key_line->size() != 2 + 8 + 32 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
    return fail("the public key is not a minisign Ed25519 key");
  MinisignKey key;
  std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
  std::copy_n(key_line->begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<std::string> verify_minisign(std::span<const char> data, std::string_view signature_file_base64,
                       const MinisignKey& key) {
  if (!sodium_ready()) return fail("libsodium cannot start");
  auto file = decode_base64(signature_file_base64);
  if (!file) return fail("the signature is not base64");
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return fail("the signature file is malformed");

  auto signature = decode_base64(lines[1]);
  // 74 bytes: a two-byte algorithm tag, the 8-byte key id, then the 64-byte signature, which
  // starts at offset 10.
  if (!signature || signature->size() != 2 + 8 + 64) return fail("the signature line is malformed");
  // The tag picks what was signed: "ED" means the BLAKE2b digest of the data, "Ed" the data
  // itself; any other tag is refused.
  bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return fail("unknown signature algorithm");
  // The key id is compared first, so a signature made with another key gets its own error before
  // any signature is checked.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
    return fail("the signature was made with another key");
  const unsigned char* signature_bytes = signature->data() + 10;

  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  bool valid = false;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so the digest is the full 64-byte BLAKE2b output that
    // the prehashed form signs.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message, data.size(), nullptr, 0);
    valid = verify_ed25519(signature_bytes, digest.data(), digest.size(), key);
  } else {
    valid = verify_ed25519(signature_bytes, message, data.size(), key);
  }
  if (!valid) return fail("the signature does not match the file");

  // The trusted comment is signed together with the signature itself, so a
  // comment changed after signing is refused too.
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature is malformed");
  std::string_view comment = std::string_view(lines[2]).substr(kTrustedPrefix.size());
  // The global signature covers the 64 signature bytes followed directly by the comment text after
  // the prefix, with nothing in between.
  std::vector<unsigned char> signed_part(signature_bytes, signature_bytes + 64);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (!verify_ed25519(global->data(), signed_part.data(), signed_part.size(), key))
    return fail("the trusted comment does not match its signature");
  return std::string(comment);
}

}  // namespace plenovar::platform
