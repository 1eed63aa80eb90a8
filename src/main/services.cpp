#include "main/services.h"

#include <system_error>
#include <thread>

#include "platform/process_posix.h"

namespace plenovar {

Services system_services() {
  Services services;
  services.launcher = std::make_shared<platform::PosixProcessLauncher>();
  services.tcp_probe = std::make_shared<platform::SocketTcpProbe>();
  services.start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  services.start_watcher = [](std::function<void()> body) -> Status {
    try {
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
      return fail(std::string("failed to start a folder watcher thread: ") + error.what());
    }
    return {};
  };
  return services;
}

}  // namespace plenovar
