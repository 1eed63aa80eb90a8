#include "app/services.h"

#include <string>
#include <system_error>
#include <thread>

#include "app/config.h"
#include "app/runtime_http_client.h"
#include "build_settings.h"
#include "platform/fs/system_paths.h"

namespace plenovar {

Services system_services() {
  Services services;
  services.launcher = platform::make_process_launcher();
  services.tcp_probe = platform::make_tcp_probe();
  services.runtime_http_clients = runtime::runtime_http_client;
  services.start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  services.start_watcher = [](std::function<void()> body) -> Status {
    try {
      // A watcher that meets a broken invariant ends alone, not the process.
      std::thread([body = std::move(body)] {
        try {
          body();
        } catch (...) {
        }
      }).detach();
      return {};
    } catch (const std::system_error& e) {
      return fail(std::string("cannot start a watcher thread: ") + e.what());
    }
  };
  services.make_updater = [](std::chrono::milliseconds timeout) {
    auto section = updater_settings();
    platform::updater::UpdaterSettings settings;
    settings.endpoint = section["endpoints"].at(0).get<std::string>();
    settings.pubkey = section["pubkey"].get<std::string>();
    settings.current_version = build::kVersion;
    settings.extra_ca_file = build::kExtraCaFile;
    // Empty when unknown: the updater then reports that it cannot install.
    settings.executable = platform::executable_path().value_or(std::filesystem::path());
    settings.product_files.assign(std::begin(build::kProductFiles), std::end(build::kProductFiles));
    return platform::updater::Updater::build(std::move(settings), timeout);
  };
  return services;
}

}  // namespace plenovar
