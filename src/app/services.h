// The platform facilities the desktop shell's code uses, gathered so that a
// test can replace each one. main builds the real set once with
// system_services().
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/folders.h"
#include "platform/net/http_client.h"
#include "platform/process/process.h"
#include "platform/result.h"
#include "platform/net/tcp_probe.h"
#include "platform/updater/updater.h"

namespace plenovar {

namespace shell {
class App;
}
namespace platform {
class BackgroundThreads;
}

// How long "cloud" waits for the office PC server to answer: `passes`
// passes, each a probe and a pause. During a pause the port is tried every
// `poll` as well, so that the page loads as soon as the server listens
// rather than at the end of the pause.
struct OfficeServerWait {
  int passes = 240;
  std::chrono::milliseconds pause{250};
  std::chrono::milliseconds poll{5};
};

struct Services {
  std::function<Result<std::filesystem::path>()> install_dir = plenovar::install_dir;
  std::function<bool()> office_local = plenovar::OFFICE_LOCAL;
  std::shared_ptr<platform::ProcessLauncher> launcher;
  std::shared_ptr<platform::TcpProbe> tcp_probe;
  OfficeServerWait office_server_wait;
  // Starts the thread that waits for a "configure" run; throws when it
  // cannot.
  std::function<void(std::function<void()>)> start_thread;
  // Starts a folder watcher's thread, which runs as long as the program.
  std::function<Status(std::function<void()>)> start_watcher;
  // The pause of those threads: a watcher's before each pass, the
  // "configure" wait's between looks at its process. False, at once, when
  // the program is ending: the thread then ends, and the program joins it.
  std::function<bool(std::chrono::milliseconds)> thread_pause = [](auto pause) {
    std::this_thread::sleep_for(pause);
    return true;
  };
  // The clients of the runtime download behind the runtime window. Given by
  // system_services() (libcurl), so that naming Services needs no HTTP
  // library.
  platform::HttpClientFactory runtime_http_clients;
  // The features that other features reach, wired in by main: the updates
  // window, the cloud window that the "cloud" action opens, and the desktop
  // actions that the runtime window and the update flow run.
  std::function<Status(shell::App&)> open_updates_window;
  std::function<Status(shell::App&, const Services&)> open_cloud_window;
  std::function<Result<std::string>(shell::App&, const Services&, std::string_view)>
      run_desktop_action;
  // The per-user data folder that the folder watchers and answer files use.
  std::function<Result<std::filesystem::path>()> data_dir = plenovar::data_dir;
  // The updater with the configured endpoint and key and this request
  // time-out; a failure when it cannot be built. Wired in by main.
  std::function<Result<platform::updater::Updater>(std::chrono::milliseconds)> make_updater;

  std::string home_url() const { return std::string(home_url_for(office_local())); }
};

// The real processes, sockets and threads; the threads of their own start
// in `threads`, which the caller stops when the program ends.
Services system_services(platform::BackgroundThreads& threads);

}  // namespace plenovar
