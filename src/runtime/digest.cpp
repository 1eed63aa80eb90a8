/*
 * Hashes a file with SHA-256 and compares the text with the expected digest, passing on any read
 * error.
 */
#include "runtime/digest.h"

#include "platform/crypto/sha256.h"

namespace plenovar::runtime {

Result<bool> digest_matches(const std::filesystem::path& part_file, const std::string& expected) {
  auto digest = platform::sha256_file(part_file);
  if (!digest) return fail(digest.error());
  return *digest == expected;
}

}  // namespace plenovar::runtime
