#include "actions/office_server.h"

#include <algorithm>
#include <thread>

namespace plenovar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProbeTimeout{500};

bool port_answers(const Services& services, std::chrono::milliseconds timeout) {
  return services.tcp_probe->connects("127.0.0.1", 8768, timeout);
}

// The pause after a pass that found the port closed. It ends early when the
// port answers, so the next pass finds it open at once; a server that never
// answers still costs the whole pause, pass after pass.
void pause_until_port_answers(const Services& services) {
  const auto& wait = services.office_server_wait;
  auto end = Clock::now() + wait.pause;
  if (wait.poll <= std::chrono::milliseconds::zero() || wait.poll >= wait.pause) {
    std::this_thread::sleep_until(end);
    return;
  }
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return;
    std::this_thread::sleep_for(std::min(wait.poll, left));
    if (Clock::now() >= end) return;
    if (port_answers(services, std::min(kProbeTimeout, wait.poll))) return;
  }
}

}  // namespace

bool probe_office_server(const Services& services) { return port_answers(services, kProbeTimeout); }

Status wait_for_office_server(const Services& services, platform::Child& child) {
  for (int pass = 0; pass < services.office_server_wait.passes; ++pass) {
    auto state = child.try_wait();
    if (!state) return fail("起動状態を確認できません");
    if (*state) return fail(std::string(kOfficeServerFailed));
    if (probe_office_server(services)) return {};
    pause_until_port_answers(services);
  }
  return fail(std::string(kOfficeServerFailed));
}

}  // namespace plenovar
