// The TCP probe on Winsock. Each probe holds a reference to the Winsock
// library (WSAStartup counts them), so the library is set up once while any
// probe lives and needs no set-up of its own elsewhere.
#pragma once

#include "platform/net/tcp_probe.h"

namespace plenovar::platform {

class WinsockTcpProbe : public TcpProbe {
 public:
  WinsockTcpProbe();
  ~WinsockTcpProbe() override;
  WinsockTcpProbe(const WinsockTcpProbe&) = delete;
  WinsockTcpProbe& operator=(const WinsockTcpProbe&) = delete;

  // False when Winsock could not be set up.
  bool connects(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds timeout) override;

 private:
  bool started_ = false;
};

}  // namespace plenovar::platform
