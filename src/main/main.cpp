// Process entry: the window-less modes, then the application.
#include <cstdio>
#include <span>

#include "main/command_line.h"
#include "main/folders.h"
#include "main/smoke_test.h"

namespace {

[[noreturn]] void fail_startup(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plenovar;
  std::span<char* const> args(argv, static_cast<std::size_t>(argc));

  if (has_switch(args, kSmokeTestSwitch)) {
    auto dir = install_dir();
    if (!dir) fail_startup("smoke test failed: " + dir.error());
    return smoke_test_exit_code(*dir);
  }

  fail_startup("WebView2のインストールを確認してください: the application shell is not built yet");
}
