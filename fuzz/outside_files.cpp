// The answer writer and the reader and taker of outside files, as a round
// trip through a real folder: what is written is read back exactly when it
// is within the reader's limit, a refusal beyond it says so, and nothing of
// the write or the take is left beside the file.
//
// Input: one byte for the limit (times four), then the file's bytes.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fs/outside_files.h"
#include "support/fuzz_input.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path made = [] {
    auto path = fs::temp_directory_path() / ("plenovar-fuzz-outside-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return made;
}

bool holds_only(const fs::path& name) {
  std::size_t entries = 0;
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder())) {
    ++entries;
    found = found || entry.path() == name;
  }
  return name.empty() ? entries == 0 : entries == 1 && found;
}

void require_read_as_written(const plenovar::platform::OutsideFileBytes& read, std::string_view bytes,
                             std::size_t limit) {
  using plenovar::fuzz::require;
  if (bytes.size() <= limit) {
    require(read && *read == bytes, "a file within the limit reads back exactly");
  } else {
    require(!read && read.error().refusal == plenovar::platform::OutsideFileRefusal::too_large,
            "a file over the limit is refused as too large");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  if (size < 1) return 0;
  std::size_t limit = data[0] * std::size_t{4};
  auto bytes = fuzz::as_text(data + 1, size - 1);
  auto answer = folder() / "0123456789abcdef0123456789abcdef.result";

  fuzz::require(platform::write_answer_file(answer, bytes).has_value(), "an answer is written");
  fuzz::require(holds_only(answer), "nothing of the write is left beside the answer");
  require_read_as_written(platform::read_outside_file(answer, limit), bytes, limit);

  auto taken = platform::take_outside_file(answer, limit);
  fuzz::require(taken.has_value(), "a file nobody else takes is taken");
  require_read_as_written(*taken, bytes, limit);
  fuzz::require(holds_only({}), "a taken file is gone, with nothing left beside it");
  return 0;
}
