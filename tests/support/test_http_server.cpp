/*
 * Runs a loopback HTTP/1.1 server whose answers come from a handler supplied by the test. The
 * constructor binds and starts accept_loop on its own thread. Each accepted socket gets a thread
 * running serve, which does the optional TLS handshake, reads one request head, records it, calls
 * a copy of the current handler and writes the response. mutex_ guards handler_, requests_ and
 * connections_, which the acceptor, connection and test threads share.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace plenovar::testing {

namespace {

// ASCII-only case folding; other bytes compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
  }

  // Loops because one write may take only part of the data; MSG_NOSIGNAL keeps a peer that hung up
  // from raising SIGPIPE on plain sockets, while TLS writes rely on the constructor ignoring
  // SIGPIPE.
  bool send(const char* data, std::size_t length) {
    while (length > 0) {
      int n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(length))
                   : static_cast<int>(::send(fd_, data, length, MSG_NOSIGNAL));
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int receive(char* buffer, std::size_t length) {
    return ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(length))
                : static_cast<int>(::recv(fd_, buffer, length, 0));
  }

  void close_cleanly() {
    // SSL_shutdown sends the TLS close notification and SHUT_WR the TCP end of stream, so the
    // client sees an orderly end; the destructor closes the descriptor.
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
  }

  // Makes the close send a reset instead of an orderly end.
  void arm_reset() {
    // Linger on with a zero timeout makes close() drop unsent data and send a reset.
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  }

 private:
  int fd_;
  SSL* ssl_;
};

std::optional<TestRequest> read_request(Connection& connection) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head; a request body is never read, and a peer that
  // closes or errors first yields nullopt.
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = connection.receive(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  TestRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  request.target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
  std::size_t pos = line_end + 2;
  for (;;) {
    std::size_t end = head.find("\r\n", pos);
    // An empty line (end == pos) is the blank line that ends the headers.
    if (end == pos || end == std::string::npos) break;
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
    pos = end + 2;
  }
  return request;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::uint64_t size_of(const std::filesystem::path& file) { return std::filesystem::file_size(file); }

void send_response(Connection& connection, const TestResponse& response) {
  // For a file body only the bytes from file_offset onward count; the file's size is read when the
  // response is sent.
  std::uint64_t available = response.body_file ? size_of(*response.body_file) - response.file_offset
                                               : response.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // Content-Length announces every available byte (or content_length) even when send_limit cuts
  // the body: a 1000-byte body with send_limit 400 announces 1000 and sends 400, which is how a
  // short body is made.
  if (!response.omit_content_length)
    head += "Content-Length: " + std::to_string(response.content_length.value_or(available)) + "\r\n";
  // Every response closes the connection, so each connection serves exactly one request.
  head += "Connection: close\r\n\r\n";
  if (!connection.send(head.data(), head.size())) return;

  std::uint64_t to_send = std::min(available, response.send_limit.value_or(available));
  std::ifstream file;
  if (response.body_file) {
    file.open(*response.body_file, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(response.file_offset));
  }
  std::vector<char> piece(response.piece_size);
  std::uint64_t sent = 0;
  // Example: 150000 bytes in the default 65536-byte pieces go out as pieces 0, 1 and 2 of 65536,
  // 65536 and 18928 bytes, each preceded by before_piece and piece_delay.
  for (std::size_t index = 0; sent < to_send; ++index) {
    if (response.before_piece) response.before_piece(index);
    if (response.piece_delay.count() > 0) std::this_thread::sleep_for(response.piece_delay);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to_send - sent));
    // For an in-memory body, data points into body at the running offset; for a file, the next n
    // bytes are read into piece instead.
    const char* data = response.body.data() + sent;
    if (response.body_file) {
      file.read(piece.data(), static_cast<std::streamsize>(n));
      data = piece.data();
    }
    if (!connection.send(data, n)) return;
    sent += n;
  }
  if (response.reset_connection)
    connection.arm_reset();
  else
    connection.close_cleanly();
}

std::uint64_t range_start(const TestRequest& request) {
  auto range = request.header("Range");
  if (!range || !range->starts_with("bytes=")) return 0;
  // stoull reads the digits after "bytes=" and stops at the dash, so only the start offset N is
  // used.
  return std::stoull(range->substr(6));
}

}  // namespace

struct TestHttpServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

// Returns the first match in arrival order; later headers of the same name are ignored.
std::optional<std::string> TestRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

TlsFiles test_tls_files() {
  std::string keys = std::string(PLENOVAR_TEST_BINARY_DIR) + "/test-keys/";
  return {keys + "server.pem", keys + "server.key"};
}

std::string test_ca_file() { return std::string(PLENOVAR_TEST_BINARY_DIR) + "/test-keys/ca.pem"; }

TestHandler serve_bytes(std::string bytes) {
  // The bytes sit behind a shared pointer, so every copy of the handler serves the same buffer.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return [shared](const TestRequest& request) {
    TestResponse response;
    // The start is clamped to the size, so a Range past the end gets an empty 206 body, not 416.
    // Example: 10 bytes with "bytes=4-" answer 206 with Content-Range "bytes 4-9/10" and six
    // bytes.
    std::uint64_t start = std::min<std::uint64_t>(range_start(request), shared->size());
    if (request.header("Range")) {
      response.status = 206;
      response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                         std::to_string(shared->size() - 1) + "/" +
                                                         std::to_string(shared->size()));
    }
    response.body = shared->substr(start);
    return response;
  };
}

TestHandler serve_file(std::filesystem::path file) {
  return [file](const TestRequest& request) {
    TestResponse response;
    std::uint64_t size = size_of(file);
    std::uint64_t start = std::min(range_start(request), size);
    if (request.header("Range")) {
      response.status = 206;
      response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                         std::to_string(size - 1) + "/" + std::to_string(size));
    }
    response.body_file = file;
    response.file_offset = start;
    return response;
  };
}

TestHttpServer::TestHttpServer(TestHandler handler, std::optional<TlsFiles> tls, std::uint16_t port)
    : handler_(std::move(handler)) {
  if (tls) {
    // OpenSSL writes with write(), and a client that hangs up early (a
    // time-out under test) must not end the test process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (!tls_->context ||
        SSL_CTX_use_certificate_chain_file(tls_->context, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test certificate");
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // getsockname reads back the port the kernel picked when port is 0.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  // Shutting down the listener makes the blocked accept4 fail, and stopping_ tells accept_loop
  // that this failure means return.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // The acceptor is joined before the swap, so no connection thread can be added later; joining
  // happens outside the lock because serve takes mutex_.
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  // TLS uses the name localhost because the test certificate is made for it.
  return std::string(tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::vector<TestRequest> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestHttpServer::set_handler(TestHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void TestHttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      // Interrupted or aborted accepts are retried; any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestHttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, fd);
    // A failed handshake is cleaned up here, because the Connection that would own fd and ssl does
    // not exist yet.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      ERR_clear_error();
      return;
    }
  }
  Connection connection(fd, ssl);
  auto request = read_request(connection);
  if (!request) return;
  TestHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(*request);
    // The handler is copied under the lock and called without it, so set_handler may swap it
    // meanwhile, and a handler or its before_piece may block without stalling other connections.
    handler = handler_;
  }
  send_response(connection, handler(*request));
  ERR_clear_error();
}

}  // namespace plenovar::testing
