/*
 * Wires the real process launcher, TCP probe, HTTP client factory and thread functions into
 * Services. The thread lambdas capture threads by reference, so threads must outlive the returned
 * Services.
 */
#include "app/services.h"

#include <stdexcept>
#include <string>

#include "app/runtime_http_client.h"
#include "platform/tasks/background_threads.h"

namespace plenovar {

Services system_services(platform::BackgroundThreads& threads) {
  Services services;
  services.launcher = platform::make_process_launcher();
  services.tcp_probe = platform::make_tcp_probe();
  services.runtime_http_clients = runtime::runtime_http_client;
  // A thread that meets a broken invariant ends alone, not the process.
  services.start_thread = [&threads](std::function<void()> body) {
    // A failed start becomes a std::runtime_error here, while start_watcher returns the start
    // result to its caller instead.
    if (auto started = threads.start(std::move(body)); !started) throw std::runtime_error(started.error());
  };
  services.start_watcher = [&threads](std::function<void()> body) { return threads.start(std::move(body)); };
  services.thread_pause = [&threads](std::chrono::milliseconds pause) { return threads.pause(pause); };
  return services;
}

}  // namespace plenovar
