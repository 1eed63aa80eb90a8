#include "platform/net/tcp_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenovar::platform {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free port of 127.0.0.1.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
  std::uint16_t port;
};

TEST(TcpProbe, TellsAnsweringFromClosedPorts) {
  auto probe = make_tcp_probe();
  Listener listener;
  EXPECT_TRUE(probe->connects("127.0.0.1", listener.port, 500ms));
  listener.close();
  EXPECT_FALSE(probe->connects("127.0.0.1", listener.port, 500ms));
  EXPECT_FALSE(probe->connects("not an address", 80, 500ms));
}

}  // namespace
}  // namespace plenovar::platform
