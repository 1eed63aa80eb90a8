#include "actions/office_server.h"

#include <thread>

namespace plenovar {

bool probe_office_server(const Services& services) {
  return services.tcp_probe->connects("127.0.0.1", 8768, std::chrono::milliseconds(500));
}

Status wait_for_office_server(const Services& services, platform::Child& child) {
  for (int pass = 0; pass < services.office_server_wait.passes; ++pass) {
    auto state = child.try_wait();
    if (!state) return fail("起動状態を確認できません");
    if (*state) return fail(std::string(kOfficeServerFailed));
    if (probe_office_server(services)) return {};
    std::this_thread::sleep_for(services.office_server_wait.pause);
  }
  return fail(std::string(kOfficeServerFailed));
}

}  // namespace plenovar
