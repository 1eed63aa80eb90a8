// "kit/runtime.lock.json" and the white-space trim of "runtime/.pack".
#include <algorithm>

#include "app/runtime_lock.h"
#include "platform/fs/env.h"
#include "support/fuzz_input.h"

namespace {

// True when every byte of text is one of chars; an empty text is always true.
bool all_of(std::string_view text, std::string_view chars) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return chars.find(c) != std::string_view::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto text = fuzz::as_text(data, size);
  if (auto lock = runtime::parse_runtime_lock(text)) {
    // The id accepts hex digits in either case, while the digest below allows only lower case.
    fuzz::require(lock->id.size() == 16 && all_of(lock->id, "0123456789abcdefABCDEF"), "the id is 16 hex digits");
    fuzz::require(lock->sha256.size() == 64 && all_of(lock->sha256, "0123456789abcdef"),
                  "the digest is 64 lower-case hex digits");
    fuzz::require(lock->size != 0, "the size is not 0");
    // The URL is RUNTIME_BASE_URL plus the id plus ".zip", so an id "0123456789abcdef" must end
    // the URL with "0123456789abcdef.zip".
    fuzz::require(lock->url == runtime::RUNTIME_BASE_URL + lock->id + ".zip", "the URL is the id's archive");
  }
  // The trim is exercised only on texts that is_valid_utf8 accepts.
  if (platform::is_valid_utf8(text)) {
    auto trimmed = runtime::trim_unicode_space(text);
    // The pointer bounds show that the trim returns a view within the input's bytes.
    fuzz::require(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size(),
                  "the trimmed text lies inside the text");
    // A second trim must find no more space at either end.
    fuzz::require(runtime::trim_unicode_space(trimmed) == trimmed, "trimming twice changes nothing");
  }
  return 0;
}
