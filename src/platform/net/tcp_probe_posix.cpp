/*
 * Probes a TCP port with a non-blocking connect. It parses the IPv4 text, starts the connect,
 * waits in poll until the socket is writable or the time-out passes, and reads SO_ERROR for the
 * outcome; the socket is closed on every path past its creation.
 */
#include "platform/net/tcp_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace plenovar::platform {

std::unique_ptr<TcpProbe> make_tcp_probe() { return std::make_unique<SocketTcpProbe>(); }

bool SocketTcpProbe::connects(const std::string& host, std::uint16_t port,
                              std::chrono::milliseconds timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    // A signal restarts the poll with the full time-out again, so the total wait can run longer
    // than the time-out.
    while ((ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    if (ready == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace plenovar::platform
