// Process entry: the window-less modes, then the application.
#include <cstdio>
#include <span>

#include "main/command_line.h"
#include "main/folders.h"
#include "main/smoke_test.h"
#include "platform/files.h"
#include "platform/task_runtime.h"
#include "runtime/prepare.h"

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

  if (has_switch(args, kPrepareRuntimeSwitch)) {
    auto dir = install_dir();
    if (!dir) fail_startup("runtime preparation failed: " + dir.error());
    auto log_path = *dir / "runtime-prepare.log";
    platform::TaskRuntime tasks;
    auto prepared = tasks.block_on([&] { return runtime::prepare_runtime(*dir, tasks); });
    if (prepared) return 0;
    (void)platform::write_file(log_path, prepared.error());
    return 3;
  }

  fail_startup("WebView2のインストールを確認してください: the application shell is not built yet");
}
