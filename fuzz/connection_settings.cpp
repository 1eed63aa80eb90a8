// The connection settings file and its connection key.
#include "cloud/connection_settings.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  constexpr std::string_view kHome = "http://127.0.0.1:8768";
  auto text = fuzz::as_text(data, size);
  auto token = token_from_settings(text, kHome);
  if (!token) return 0;
  fuzz::require(text.size() <= kMaxConnectionSettingsBytes, "a key comes from a file of at most 65,536 bytes");
  fuzz::require(valid_token(*token) == *token, "a key read is a valid key");
  return 0;
}
