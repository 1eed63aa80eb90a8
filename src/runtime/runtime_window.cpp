#include "runtime/runtime_window.h"

#include <exception>
#include <string>

#include "app/caller_checks.h"
#include "runtime/prepare.h"
#include "runtime/runtime_status.h"

namespace plenovar::runtime {

shell::WindowSpec runtime_window_spec() {
  auto spec = app_page_window_spec("runtime", std::string(kRuntimeWindowTitle), "runtime.html",
                                   {440.0, 260.0});
  spec.resizable = false;
  return spec;
}

void start_runtime_prepare(shell::App& app, const Services& services,
                           const std::filesystem::path& install_dir) {
  set_runtime_status(app, "working", std::string(kPreparing));
  app.tasks().spawn([&app, services, install_dir] { runtime_prepare_task(app, services, install_dir); });
}

void runtime_prepare_task(shell::App& app, const Services& services,
                          const std::filesystem::path& install_dir) {
  auto publish = [&app](std::uint64_t written, std::uint64_t size) { set_download_progress(app, written, size); };
  Status prepared;
  try {
    prepared = prepare_runtime(install_dir, app.tasks(), publish, services.runtime_http_clients);
  } catch (const std::exception& e) {
    // The status must leave "working" on every way out: only "error" lets
    // the window offer a retry.
    prepared = fail(std::string("task failed: ") + e.what());
  } catch (...) {
    prepared = fail("task failed");
  }
  if (!prepared) {
    // The window stays and offers a retry.
    set_runtime_status(app, "error", prepared.error());
    return;
  }

  set_runtime_status(app, "done", std::string(kPrepared));
  if (!services.run_desktop_action(app, services, "cloud")) {
    if (auto home = app.get_window("home")) {
      (void)home->show();
      (void)home->set_focus();
    }
  }
  // With no cloud window this ends the process, which is what the user
  // should see rather than a window that has nothing left to do.
  if (auto window = app.get_window("runtime")) (void)window->close();
}

Status open_runtime_window(shell::App& app, const Services& services,
                           const std::filesystem::path& install_dir) {
  if (auto window = app.create_window(runtime_window_spec()); !window) return fail(window.error());
  start_runtime_prepare(app, services, install_dir);
  return {};
}

}  // namespace plenovar::runtime
