/*
 * A Listener opens a loopback TCP socket whose port the system chooses, and the test probes that
 * port first while it listens, then after it is closed, then with an unparsable host. The
 * Listener's constructor starts Winsock and its destructor closes the socket before WSACleanup.
 */
#include "platform/net/tcp_probe.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace plenovar::platform {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free port of 127.0.0.1.
struct Listener {
  Listener() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket, 4);
    // Binding with port 0 lets the system choose a free port; getsockname reads back the chosen
    // one in network order.
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() {
    close();
    WSACleanup();
  }
  void close() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    socket = INVALID_SOCKET;
  }
  SOCKET socket = INVALID_SOCKET;
  std::uint16_t port = 0;
};

TEST(WinsockTcpProbe, TellsAListeningPortFromAClosedOne) {
  auto probe = make_tcp_probe();
  Listener listener;
  EXPECT_TRUE(probe->connects("127.0.0.1", listener.port, 2000ms));
  // After close nothing listens on that port, so the same probe must fail.
  listener.close();
  EXPECT_FALSE(probe->connects("127.0.0.1", listener.port, 2000ms));
  EXPECT_FALSE(probe->connects("not an address", listener.port, 2000ms));
}

}  // namespace
}  // namespace plenovar::platform
