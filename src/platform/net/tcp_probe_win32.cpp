/*
 * Probes a TCP port on Winsock. Each probe takes a Winsock reference when it is built and returns
 * it when it is destroyed. Each call makes a non-inheritable socket, switches it to non-blocking,
 * starts the connect, and waits in select on both the write set and the exception set until the
 * time-out; SO_ERROR gives the outcome.
 */
#include "platform/net/tcp_probe_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace plenovar::platform {

std::unique_ptr<TcpProbe> make_tcp_probe() { return std::make_unique<WinsockTcpProbe>(); }

WinsockTcpProbe::WinsockTcpProbe() {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockTcpProbe::~WinsockTcpProbe() {
  if (started_) ::WSACleanup();
}

bool WinsockTcpProbe::connects(const std::string& host, std::uint16_t port,
                               std::chrono::milliseconds timeout) {
  // Without Winsock no socket can be made, so every call answers false.
  if (!started_) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;

  // Not inheritable, so that a child started meanwhile holds no copy of it.
  SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return false;
  u_long non_blocking = 1;
  bool connected = false;
  if (::ioctlsocket(socket, FIONBIO, &non_blocking) == 0) {
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      connected = true;
    } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      // A refused connection shows in the exception set, not the write set.
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(socket, &writable);
      FD_SET(socket, &failed);
      // Example: 2500 ms is 2500000 µs, which splits into 2 s and 500000 µs.
      auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
      timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
      // Winsock ignores the first argument. A refused connect marks only the exception set, so the
      // write set decides, and SO_ERROR confirms.
      if (::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(socket, &writable)) {
        int error = 0;
        int length = sizeof error;
        connected = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                 &length) == 0 &&
                    error == 0;
      }
    }
  }
  ::closesocket(socket);
  return connected;
}

}  // namespace plenovar::platform
