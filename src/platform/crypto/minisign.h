// minisign signatures checked with libsodium: Ed25519 over the file (legacy
// "Ed") or over its BLAKE2b-512 (prehashed "ED"), plus the global signature
// that binds the trusted comment to it.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace plenovar::platform {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// From the standard base64 of a minisign public-key file (an untrusted
// comment line and the key line).
Result<MinisignKey> parse_minisign_public_key(std::string_view file_base64);

// Checks the data against the standard base64 of a minisign signature file;
// the key id, the signature and the trusted comment's global signature must
// all match the key. The answer is the trusted comment, signed with the data.
Result<std::string> verify_minisign(std::span<const char> data, std::string_view signature_file_base64,
                       const MinisignKey& key);

}  // namespace plenovar::platform
