// A plain HTTP client: one GET, the response head, and the body handed over
// piece by piece as it arrives. The real client is libcurl; tests may put
// their own behind the same interface.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace plenovar::platform {

struct HttpHeader {
  std::string name;
  std::string value;  // raw bytes, white space around them removed
};

struct HttpRequest {
  std::string url;
  std::optional<HttpHeader> extra_header;
};

// The final response head (interim 1xx heads are skipped).
struct HttpHead {
  long status = 0;
  std::vector<HttpHeader> headers;

  // The first header of that name, compared without letter case.
  const std::string* header(std::string_view name) const;
};

enum class HttpFlow { go_on, stop };

struct HttpHandlers {
  std::function<HttpFlow(const HttpHead&)> on_head;
  // Called for every body piece, in arrival order.
  std::function<HttpFlow(std::span<const char>)> on_piece;
};

enum class HttpEnd {
  completed,  // the whole body arrived
  stopped,    // a handler asked to stop
};

struct HttpError {
  // Whether the response head had arrived when the transfer failed.
  bool after_head = false;
  std::string description;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and runs the handlers on the calling thread until the
  // body ends, a handler stops it, or the transfer fails.
  virtual std::expected<HttpEnd, HttpError> get(const HttpRequest& request,
                                                const HttpHandlers& handlers) = 0;
};

using HttpClientFactory = std::function<Result<std::unique_ptr<HttpClient>>()>;

struct HttpClientSettings {
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};
  // Longest wait for any byte; it starts again after every successful read.
  std::chrono::seconds read_timeout{60};
  // Longest time for the whole request, from connecting to the last byte;
  // none when empty.
  std::optional<std::chrono::milliseconds> total_timeout;
  // A PEM bundle trusted in addition to the system's roots; empty for none.
  std::string extra_ca_file;
  // Redirects followed before the request fails; 0 follows none. Only to
  // https, unless http is allowed as well. A request header (a Range) goes
  // with every redirected request, and the handlers see only the final head.
  int max_redirects = 0;
  bool allow_http_redirects = false;
};

// The policy of every download from the update server: up to 5 redirects,
// to http only when the configured origin itself is http.
void follow_update_server_redirects(HttpClientSettings& settings, std::string_view configured_origin);

// The libcurl client. Fails only when libcurl cannot be set up.
Result<std::unique_ptr<HttpClient>> make_curl_http_client(const HttpClientSettings& settings);

}  // namespace plenovar::platform
