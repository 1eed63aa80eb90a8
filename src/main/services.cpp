/*
 * Builds the real set of platform facilities: a POSIX process launcher, a socket TCP probe, and
 * two ways to run a body on a detached thread. Only start_watcher reports a thread that cannot
 * start, as a Status, and swallows the body's exceptions.
 */
#include "main/services.h"

#include <string>
#include <system_error>
#include <thread>

#include "platform/process_posix.h"

namespace plenovar {

Services system_services() {
  Services services;
  services.launcher = std::make_shared<platform::PosixProcessLauncher>();
  services.tcp_probe = std::make_shared<platform::SocketTcpProbe>();
  // An exception escaping the body here ends the process through std::terminate, and a thread that
  // cannot start throws std::system_error to the caller.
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
