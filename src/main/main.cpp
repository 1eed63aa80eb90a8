// Process entry: the window-less modes, then the application.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/config.h"
#include "app/folders.h"
#include "app/managed_states.h"
#include "app/page_assets.h"
#include "app/services.h"
#include "main/command_line.h"
#include "main/dispatch.h"
#include "main/prepare_log.h"
#include "main/setup.h"
#include "main/smoke_test.h"
#include "main/window_events.h"
#include "main/wiring.h"
#include "platform/fs/system_paths.h"
#include "platform/tasks/background_threads.h"
#include "platform/tasks/task_runtime.h"
#include "platform/tasks/thread.h"
#include "runtime/prepare.h"
#include "runtime/preparer_lock.h"
#include "shell/backend.h"
#include "updates/product_swap.h"

namespace {

using namespace plenovar;

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail_startup(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// An update that a crash interrupted is finished or undone before anything
// reads the install folder, so every mode sees a whole install.
void recover_interrupted_update() {
  if (auto executable = platform::executable_path()) updates::recover_interrupted_swap(*executable);
}

// A swap or an unpack that a crash interrupted leaves folders and the
// archive behind; a ready runtime never leads to a preparation that would
// clear them, so every start does.
void clear_runtime_leftovers() {
  if (auto dir = install_dir()) runtime::clear_runtime_leftovers(*dir);
}

int run_smoke_test() {
  auto dir = install_dir();
  if (!dir) fail_startup("smoke test failed: " + dir.error());
  return smoke_test_exit_code(*dir);
}

int run_prepare_runtime() {
  auto dir = install_dir();
  if (!dir) fail_startup("runtime preparation failed: " + dir.error());
  platform::TaskRuntime tasks;
  Status prepared;
  try {
    prepared = runtime::prepare_runtime(*dir, tasks);
  } catch (const std::exception& e) {
    // A broken invariant (a job thread that cannot be started) ends start-up.
    fail_startup(std::string("runtime preparation failed: ") + e.what());
  }
  if (prepared) return 0;
  if (auto logged = write_prepare_log(*dir, prepared.error()); !logged) {
    std::fprintf(stderr, "runtime preparation failed (%s); runtime-prepare.log cannot be written: %s\n",
                 prepared.error().c_str(), logged.error().c_str());
    std::fflush(stderr);
  }
  return 3;
}

// The context is built on a thread of its own with a large stack.
shell::AppContext build_context_on_thread(PageAssets pages) {
  std::optional<shell::AppContext> context;
  auto built = platform::run_on_new_thread(
      "plenovar-context", kContextThreadStack,
      [&] { context.emplace(build_context(std::move(pages))); });
  if (!built) {
    if (built.error() == platform::ThreadFailure::CannotStart)
      fail_startup("failed to start the application context thread with an 8 MiB stack");
    fail_startup("the application context failed during creation");
  }
  return std::move(*context);
}

[[noreturn]] void run_application(std::span<char* const> args) {
  // The folder watchers and the "configure" wait, which read the
  // application and the services: stopped and joined before the process
  // ends. Static, so that a library that ends the process with exit() (GDK
  // when the display goes) also stops them first, before the other statics.
  static platform::BackgroundThreads threads;
  auto wired = system_services(threads);
  wire_features(wired);
  auto services = std::make_shared<const Services>(std::move(wired));

  shell::AppBuilder builder;
  register_managed_states(builder.states);
  register_feature_states(builder.states);
  builder.command_handler = [services](shell::App& app, shell::CommandCall call) {
    return dispatch_command(*services, app, std::move(call));
  };
  builder.window_event_handler = handle_window_event;
  builder.setup = [services, args](shell::App& app) { return setup_app(app, *services, args); };

  PageAssets pages;
  auto context = build_context_on_thread(std::move(pages));

  auto app = shell::build_application(std::move(builder), std::move(context));
  if (!app) fail_startup("WebView2のインストールを確認してください: " + app.error());
  int code = (*app)->run();
  threads.stop();
  // The process ends with the loop: tasks still running on the pools (an
  // office-server wait, a hung assist run) must not hold it up. Nothing is
  // destroyed on the way out, so nothing they read goes away under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  recover_interrupted_update();
  clear_runtime_leftovers();
  if (has_switch(args, kSmokeTestSwitch)) return run_smoke_test();
  if (has_switch(args, kPrepareRuntimeSwitch)) return run_prepare_runtime();
  run_application(args);
}
