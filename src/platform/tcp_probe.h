// A TCP port probe: does anything accept connections on this port?
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plenovar::platform {

class TcpProbe {
 public:
  virtual ~TcpProbe() = default;
  // True when a connection to host:port succeeds within the time-out; the
  // connection is closed at once.
  virtual bool connects(const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout) = 0;
};

class SocketTcpProbe : public TcpProbe {
 public:
  bool connects(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds timeout) override;
};

}  // namespace plenovar::platform
