#include "app/services.h"

#include <string>
#include <system_error>
#include <thread>

#include "app/runtime_http_client.h"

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
  return services;
}

}  // namespace plenovar
