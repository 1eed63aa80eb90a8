#include "support/write_guard.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plenovar::fuzz {

namespace fs = std::filesystem;

namespace {

struct Trap {
  bool armed = false;
  WriteCheck allowed;
  std::vector<std::string> artifact_prefixes;
};

Trap& trap() {
  static Trap instance;
  return instance;
}

fs::path absolute_path(int dirfd, const char* path) {
  fs::path named(path);
  if (named.is_absolute()) return named.lexically_normal();
  std::error_code error;
  fs::path base = dirfd == AT_FDCWD ? fs::current_path(error)
                                    : fs::read_symlink("/proc/self/fd/" + std::to_string(dirfd), error);
  return (base / named).lexically_normal();
}

bool is_artifact(const std::string& path) {
  for (const auto& prefix : trap().artifact_prefixes)
    if (path.starts_with(prefix)) return true;
  return false;
}

}  // namespace

void arm_write_trap(WriteCheck allowed) {
  trap().allowed = std::move(allowed);
  trap().armed = true;
}

void disarm_write_trap() { trap().armed = false; }

void allow_fuzzer_artifacts(int argc, char** argv) {
  std::string prefix = "./";
  constexpr std::string_view kOption = "-artifact_prefix=";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(kOption)) prefix = argv[i] + kOption.size();
  std::string absolute = absolute_path(AT_FDCWD, prefix.c_str()).string();
  if (prefix.ends_with('/') && !absolute.ends_with('/')) absolute += '/';
  for (const char* kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
    trap().artifact_prefixes.push_back(absolute + kind);
}

}  // namespace plenovar::fuzz

extern "C" void plenovar_check_write(const char* call, int dirfd, const char* path) {
  using namespace plenovar::fuzz;
  if (!trap().armed || path == nullptr) return;
  auto target = absolute_path(dirfd, path);
  if (is_artifact(target.string()) || trap().allowed(target)) return;
  trap().armed = false;
  std::fprintf(stderr, "write trap: %s names %s, outside the allowed folders\n", call, target.c_str());
  std::abort();
}
