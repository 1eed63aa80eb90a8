// The whole runtime unpack and swap on an archive the input gives, in a
// folder of its own, with every write outside "runtime.new" trapped (the
// swap may also rename "runtime" and "runtime.new", empty "runtime.old" and
// remove the part file). Afterwards: success leaves exactly the new runtime
// with its marker; failure leaves the old runtime as it was and the part
// file for a retry, and nothing else.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fs/files.h"
#include "runtime/unpack.h"
#include "support/fuzz_input.h"
#include "support/write_guard.h"

namespace {

namespace fs = std::filesystem;
using plenovar::fuzz::require;

constexpr std::string_view kId = "0123456789abcdef";

struct Sandbox {
  fs::path root;
  fs::path install;

  Sandbox() {
    // In memory where the machine has it: about nine times the runs.
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "plenovar-unpack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    install = root / "install";
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

bool write_allowed(const fs::path& path, const fs::path& install) {
  auto relative = path.lexically_relative(install);
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return false;
  auto top = relative.begin()->string();
  if (top == "runtime.new" || top == "runtime.old") return true;
  bool direct = std::next(relative.begin()) == relative.end();
  return direct && (top == "runtime" || top == "runtime.zip.part");
}

bool is_unpack_message(const std::string& message) {
  static const std::array<std::string, 5> kMessages = {
      "一時ファイルを読めません", "実行環境のファイルが壊れています",
      plenovar::runtime::unpack_space_error(), "実行環境を準備できません",
      "実行環境を入れ替えられません。PCを再起動してからお試しください"};
  return std::find(kMessages.begin(), kMessages.end(), message) != kMessages.end();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  plenovar::fuzz::allow_fuzzer_artifacts(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenovar;
  static const Sandbox sandbox;
  const fs::path& install = sandbox.install;
  const fs::path part = install / "runtime.zip.part";
  fs::remove_all(install);
  fs::create_directories(install / "runtime");
  require(platform::write_file(install / "runtime/old.txt", "old").has_value(), "the old runtime is written");
  require(platform::write_file(part, fuzz::as_text(data, size)).has_value(), "the part file is written");

  fuzz::arm_write_trap([&](const fs::path& path) { return write_allowed(path, install); });
  auto installed = runtime::install_runtime_archive(install, part, std::string(kId), [](auto) {});
  fuzz::disarm_write_trap();

  if (installed) {
    require(names_in(install) == std::vector<std::string>{"runtime"}, "success leaves only the runtime");
    require(platform::read_file(install / "runtime/.pack") == kId, "the marker holds the lock's id");
  } else {
    require(is_unpack_message(installed.error()), "a failure answers one of the unpack's messages");
    require(names_in(install / "runtime") == std::vector<std::string>{"old.txt"} &&
                platform::read_file(install / "runtime/old.txt") == "old",
            "a failure leaves the old runtime as it was");
    require(names_in(install) == std::vector<std::string>{"runtime", "runtime.zip.part"},
            "a failure leaves nothing but the old runtime and the part file");
  }
  return 0;
}
