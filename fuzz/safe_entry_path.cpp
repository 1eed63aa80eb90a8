// The safe-path rule of archive entry names: nothing it accepts leaves the
// folder it is joined to.
#include <filesystem>

#include "platform/archive/safe_entry_path.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  auto name = fuzz::as_text(data, size);
  auto path = platform::safe_entry_path(name);
  if (!path) return 0;
  fuzz::require(name.find('\0') == std::string_view::npos, "no NUL in an accepted name");
  fuzz::require(path->is_relative() && !path->has_root_name() && !path->has_root_directory(),
                "an accepted path is relative");
  for (const auto& component : *path) {
    auto text = component.native();
    fuzz::require(!text.empty() && text != "." && text != "..", "no empty, . or .. component remains");
    fuzz::require(text.find_first_of(std::string("/\\\0", 3)) == std::string::npos,
                  "no separator inside a component");
  }
  fuzz::require(fuzz::stays_in_folder(*path), "the joined path stays in the folder");
  return 0;
}
