#include "actions/office_server.h"

#include <algorithm>

namespace plenovar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProbeTimeout{500};

bool port_answers(const Services& services, std::chrono::milliseconds timeout) {
  return services.tcp_probe->connects("127.0.0.1", 8768, timeout);
}

// The pause after a pass that found the port closed. It ends early when the
// port answers, so the next pass finds it open at once; a server that never
// answers still costs the whole pause, pass after pass. It pauses through
// the services' thread pause, so that the program's end cuts it short:
// false then, and the wait gives up.
bool pause_until_port_answers(const Services& services) {
  const auto& wait = services.office_server_wait;
  auto end = Clock::now() + wait.pause;
  if (wait.poll <= std::chrono::milliseconds::zero() || wait.poll >= wait.pause)
    return services.thread_pause(wait.pause);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return true;
    if (!services.thread_pause(std::min(wait.poll, left))) return false;
    if (Clock::now() >= end) return true;
    if (port_answers(services, std::min(kProbeTimeout, wait.poll))) return true;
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
    if (!pause_until_port_answers(services)) break;
  }
  return fail(std::string(kOfficeServerFailed));
}

}  // namespace plenovar
