#include "main/services.h"

#include <thread>

#include "platform/process_posix.h"

namespace plenovar {

Services system_services() {
  Services services;
  services.launcher = std::make_shared<platform::PosixProcessLauncher>();
  services.tcp_probe = std::make_shared<platform::SocketTcpProbe>();
  services.start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  return services;
}

}  // namespace plenovar
