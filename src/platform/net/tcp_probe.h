// A TCP port probe: does anything accept connections on this port?
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace plenovar::platform {

class TcpProbe {
 public:
  virtual ~TcpProbe() = default;
  // True when a connection to host:port succeeds within the time-out; the
  // connection is closed at once. The host is an IPv4 address in dotted
  // form.
  virtual bool connects(const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout) = 0;
};

// The probe of the system this build is for: BSD sockets on POSIX
// (tcp_probe_posix.cpp), Winsock on Windows (tcp_probe_win32.cpp).
std::unique_ptr<TcpProbe> make_tcp_probe();

class SocketTcpProbe : public TcpProbe {
 public:
  bool connects(const std::string& host, std::uint16_t port,
                std::chrono::milliseconds timeout) override;
};

}  // namespace plenovar::platform
