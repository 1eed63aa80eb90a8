// Glob patterns of the permission table ("*" and "?"), checked against a
// reference matcher that fills a table instead of backtracking.
#include <vector>

#include "shell/glob.h"
#include "support/fuzz_input.h"

namespace {

bool reference_matches(std::string_view pattern, std::string_view text) {
  // matches[j]: the pattern so far matches the first j bytes of the text.
  std::vector<char> matches(text.size() + 1, 0);
  matches[0] = 1;
  for (char p : pattern) {
    std::vector<char> next(text.size() + 1, 0);
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (p == '*')
        next[j] = matches[j] || (j > 0 && next[j - 1]);
      else if (j > 0)
        next[j] = matches[j - 1] && (p == '?' || p == text[j - 1]);
    }
    matches = std::move(next);
  }
  return matches[text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto [pattern, text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  fuzz::require(shell::glob_matches(pattern, text) == reference_matches(pattern, text),
                "glob_matches agrees with the reference");
  return 0;
}
