// An HTTP(S) server on 127.0.0.1 for tests, on an ephemeral port unless one
// is given, one thread per connection. Each answer is scripted by the test and may misbehave on
// purpose: wrong headers, a body cut short, a connection reset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace plenovar::testing {

struct TestRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Serves this file's bytes from file_offset on instead of body.
  std::optional<std::filesystem::path> body_file;
  std::uint64_t file_offset = 0;
  // The Content-Length header: the body's length unless given here; none at
  // all (the body ends when the connection closes) with omit_content_length.
  std::optional<std::uint64_t> content_length;
  bool omit_content_length = false;
  // Sends only this many body bytes, then closes (or resets) the connection.
  std::optional<std::uint64_t> send_limit;
  bool reset_connection = false;
  // A pause before every piece of piece_size bytes.
  std::chrono::milliseconds piece_delay{0};
  std::size_t piece_size = 64 * 1024;
  // Called on the server's thread before each piece with its index, so a
  // test can hold the body until the client has shown what came so far.
  std::function<void(std::size_t piece)> before_piece;
};

using TestHandler = std::function<TestResponse(const TestRequest&)>;

struct TlsFiles {
  std::string certificate;
  std::string key;
};

// The throw-away certificate for "localhost" made by the test configuration.
TlsFiles test_tls_files();
// The CA that signed it.
std::string test_ca_file();

// Answers every request with these bytes, honouring "Range: bytes=N-".
TestHandler serve_bytes(std::string bytes);
TestHandler serve_file(std::filesystem::path file);

class TestHttpServer {
 public:
  // Port 0 takes an ephemeral one; a fixed one (the update server's, for the
  // real program) needs a network of the caller's own.
  explicit TestHttpServer(TestHandler handler, std::optional<TlsFiles> tls = std::nullopt, std::uint16_t port = 0);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:port/path", or https://localhost for TLS.
  std::string url(std::string_view path) const;
  std::vector<TestRequest> requests() const;
  void set_handler(TestHandler handler);

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);

  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  TestHandler handler_;
  std::vector<TestRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace plenovar::testing
