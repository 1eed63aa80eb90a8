// minisign signature files for update packages. The target signs a message
// with a key of its own, lets the input damage the signature file, and
// verifies the result against data the input chooses: a signature may only
// ever pass for the message it was made for, with its trusted comment.
//
// Input: message NUL data NUL [mode byte] edits, where the mode byte's low
// bit picks the prehashed ("ED") or the legacy ("Ed") form and each edit is
// three bytes: a position (two bytes, little end first) in the signature
// file's text and the byte to put there.
#include <sodium.h>

#include <array>
#include <string>

#include "platform/crypto/minisign.h"
#include "support/fuzz_input.h"

namespace {

using plenovar::platform::MinisignKey;

constexpr std::string_view kComment = "timestamp:1700000000\tfile:plenovar-cloud_0.3.27_x64-setup.exe";

struct Signer {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::array<unsigned char, 8> key_id{1, 2, 3, 4, 5, 6, 7, 8};

  Signer() {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }

  std::string ed25519(std::string_view bytes) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret_key.data());
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
  }

  static std::string blake2b(std::string_view bytes) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
  }

  // The text of a .minisig file for the message.
  std::string signature_file(std::string_view message, bool prehashed) const {
    std::string algorithm = prehashed ? "ED" : "Ed";
    std::string signature = ed25519(prehashed ? blake2b(message) : std::string(message));
    std::string line = algorithm + std::string(key_id.begin(), key_id.end()) + signature;
    std::string global = ed25519(signature + std::string(kComment));
    return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
           std::string(kComment) + "\n" + base64(global) + "\n";
  }

  MinisignKey key() const {
    MinisignKey key;
    std::copy(key_id.begin(), key_id.end(), key.key_id.begin());
    std::copy(public_key.begin(), public_key.end(), key.public_key.begin());
    return key;
  }

  static std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }
};

// The trusted comment of a signature file text, if it has that line.
std::string_view trusted_comment(std::string_view file) {
  for (int line = 0; line < 2; ++line) file = file.substr(std::min(file.size(), file.find('\n') + 1));
  file = file.substr(0, file.find('\n'));
  if (file.ends_with('\r')) file.remove_suffix(1);
  constexpr std::string_view prefix = "trusted comment: ";
  return file.starts_with(prefix) ? file.substr(prefix.size()) : std::string_view("(none)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  static const Signer signer;
  auto [message, rest] = fuzz::split_at_nul(fuzz::as_text(data, size));
  auto [checked_data, edits] = fuzz::split_at_nul(rest);
  bool prehashed = edits.empty() || (static_cast<unsigned char>(edits[0]) & 1) == 0;
  if (!edits.empty()) edits.remove_prefix(1);

  std::string file = signer.signature_file(message, prehashed);
  for (std::size_t i = 0; i + 3 <= edits.size(); i += 3) {
    std::size_t at = static_cast<unsigned char>(edits[i]) | (static_cast<unsigned char>(edits[i + 1]) << 8);
    if (at < file.size()) file[at] = edits[i + 2];
  }
  auto verdict = platform::verify_minisign(checked_data, Signer::base64(file), signer.key());
  if (verdict) {
    fuzz::require(checked_data == message, "a signature passes only for the data it was made for");
    fuzz::require(trusted_comment(file) == kComment, "a signature passes only with its own trusted comment");
  }
  return 0;
}
