#include "ai/screen_moves.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ai/ai_messages.h"
#include "ai/screen_move_files.h"
#include "ai/screen_move_request.h"
#include "platform/files.h"
#include "platform/url.h"

namespace plenovar {

namespace {

namespace fs = std::filesystem;

// Hands a valid request to the cloud page; false when it cannot reach it.
bool deliver(shell::App& app, const Services& services, const shell::Json& request) {
  auto cloud = app.get_webview("cloud");
  if (!cloud) return false;
  auto url = cloud->url();
  if (!url) return false;
  auto parsed = platform::Url::parse(*url);
  if (!parsed || parsed->origin() != services.home_url()) return false;
  if (!cloud->eval(cloud_request_script(request, kScreenMoveSession))) return false;
  if (auto window = app.get_window("cloud")) {
    (void)window->unminimize();
    (void)window->set_focus();
  }
  return true;
}

void take_request(shell::App& app, const Services& services, const fs::path& data_dir,
                  const fs::path& path, const std::string& id) {
  // Taken once: the file goes before its content is judged.
  std::string content = platform::read_file(path).value_or("");
  std::error_code ignored;
  fs::remove(path, ignored);

  auto request = screen_move_request(content, id);
  if (!request) return;
  // The page answers a delivered request itself, through ai_reply.
  if (!deliver(app, services, *request)) (void)write_screen_move_answer(data_dir, id, false);
}

}  // namespace

void screen_move_pass(shell::App& app, const Services& services) {
  auto data_dir = services.data_dir();
  if (!data_dir) return;
  std::error_code error;
  fs::directory_iterator entries(screen_moves_folder(*data_dir), error);
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    auto id = screen_move_request_id(entries->path());
    if (id) take_request(app, services, *data_dir, entries->path(), *id);
  }
}

void watch_screen_moves(shell::App& app, const Services& services) {
  for (;;) {
    services.screen_move_pause(kScreenMovePause);
    screen_move_pass(app, services);
  }
}

Status start_screen_move_watcher(shell::App& app, const Services& services) {
  return services.start_watcher([&app, services] {
    // A failure inside the watcher ends its thread only.
    try { watch_screen_moves(app, services); } catch (...) {}
  });
}

}  // namespace plenovar
