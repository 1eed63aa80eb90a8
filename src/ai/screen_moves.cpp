#include "ai/screen_moves.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ai/ai_messages.h"
#include "ai/screen_move_files.h"
#include "app/request_id.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/url.h"

namespace plenovar {

namespace {

namespace fs = std::filesystem;

// The id of a "<id>.json" request file; any other name is not a request.
std::optional<std::string> request_file_id(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view stem(name.data(), dot);
  std::string_view extension(name.data() + dot + 1, name.size() - dot - 1);
  if (!platform::is_valid_utf8(stem) || !platform::is_valid_utf8(extension)) return std::nullopt;
  if (extension != "json" || !is_request_id(stem)) return std::nullopt;
  return std::string(stem);
}

bool is_valid_request(const std::string& content, const shell::Json& value, std::string_view id) {
  if (content.size() > kMaxScreenMoveBytes || !value.is_object()) return false;
  auto type = value.find("type");
  auto request_id = value.find("id");
  return type != value.end() && type->is_string() && *type == kOpenScreenType &&
         request_id != value.end() && request_id->is_string() && *request_id == id;
}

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

  auto value = platform::parse_json(content).value_or(shell::Json(nullptr));
  if (!is_valid_request(content, value, id)) return;
  // The page answers a delivered request itself, through ai_reply.
  if (!deliver(app, services, value)) (void)write_screen_move_answer(data_dir, id, false);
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
    auto id = request_file_id(entries->path());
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
