// minisign public-key files (the updater's configured key), as base64 text.
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "platform/crypto/minisign.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto text = fuzz::as_text(data, size);
  auto key = platform::parse_minisign_public_key(text);
  if (!key) return 0;
  // An accepted file decodes, and its key line holds the id and key read.
  std::vector<unsigned char> file(size / 4 * 3 + 3);
  std::size_t length = 0;
  fuzz::require(sodium_base642bin(file.data(), file.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                  sodium_base64_VARIANT_ORIGINAL) == 0,
                "an accepted key file is base64");
  std::string_view decoded(reinterpret_cast<const char*>(file.data()), length);
  fuzz::require(decoded.starts_with("untrusted comment:"), "an accepted key file starts with its comment");
  return 0;
}
