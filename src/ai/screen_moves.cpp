#include "ai/screen_moves.h"

#include <filesystem>
#include <string>

#include "ai/ai_messages.h"
#include "ai/screen_move_files.h"
#include "app/caller_checks.h"
#include "app/origin_bound_script.h"
#include "app/request_id.h"
#include "platform/fs/folder_listing.h"
#include "platform/fs/outside_files.h"

namespace plenovar {

namespace {

namespace fs = std::filesystem;

// Hands a valid request to the cloud page; false when it cannot reach it.
bool deliver(shell::App& app, const Services& services, const shell::Json& request) {
  auto cloud = app.get_webview("cloud");
  if (!cloud) return false;
  auto url = cloud->url();
  if (!url) return false;
  if (!is_cloud_page(cloud->label(), *url, services.home_url())) return false;
  auto script = cloud_request_script(request, kScreenMoveSession);
  if (!eval_in_origin(*cloud, services.home_url(), script)) return false;
  if (auto window = app.get_window("cloud")) {
    (void)window->unminimize();
    (void)window->set_focus();
  }
  return true;
}

void take_request(shell::App& app, const Services& services, const fs::path& folder,
                  const fs::path& path, std::string_view id) {
  // Taken once, by whoever removes the file first: another copy of the
  // program watching the same folder finds it gone and leaves it alone. The
  // size is checked before a byte is read; a FIFO or a link so named is
  // taken unread, and a folder so named is left where it is.
  auto taken = platform::take_outside_file(path, kMaxScreenMoveBytes);
  if (!taken) return;
  auto request = screen_move_request(taken->value_or(""), id);
  if (!request) return;
  // The page answers a delivered request itself, through ai_reply.
  if (!deliver(app, services, *request)) (void)write_screen_move_answer(folder, id, false);
}

}  // namespace

void screen_move_pass(shell::App& app, const Services& services, const fs::path& folder) {
  platform::visit_folder(folder, [&](const platform::ListedEntry& entry) {
    if (auto id = request_file_id(entry.name()))
      take_request(app, services, folder, entry.path(), *id);
  });
}

void watch_screen_moves(shell::App& app, const Services& services) {
  // The data folder follows from the environment, which stays as it is
  // while the program runs: asked once, so that an idle pass only lists the
  // folder. Without one now there will never be one.
  auto data_dir = services.data_dir();
  if (!data_dir) return;
  auto folder = screen_moves_folder(*data_dir);
  while (services.thread_pause(kScreenMovePause)) screen_move_pass(app, services, folder);
}

Status start_screen_move_watcher(shell::App& app, const Services& services) {
  return services.start_watcher([&app, services] {
    // A failure inside the watcher ends its thread only.
    try { watch_screen_moves(app, services); } catch (...) {}
  });
}

}  // namespace plenovar
