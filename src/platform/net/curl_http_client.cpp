/*
 * Runs each GET on a fresh libcurl easy handle, with a Transfer record that the header, body and
 * progress callbacks share. Header lines gather into the head until its blank line. The head
 * reaches on_head exactly once: at that line, at the first body piece, or after the perform when
 * neither came. Body pieces then go to on_piece. A handler's stop or exception aborts the transfer
 * by returning 0 from a callback, and the progress callback ends a transfer that waits too long
 * for its next byte.
 */
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/net/http_client.h"

namespace plenovar::platform {

namespace {

// libcurl's global set-up is not thread-safe; every client goes through here.
bool init_curl_once() {
  static std::once_flag once;
  // The first call's result is kept, so every later client sees the same success or failure, and a
  // failed set-up is never tried again.
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

std::string_view trim_http_space(std::string_view text) {
  // Only space, tab, CR and LF count, so the CRLF that ends each header line goes as well.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// libcurl loads its own CA bundle into the context after this callback, so
// adding the extra bundle here keeps the system's roots trusted as well.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) {
  // Any code but CURLE_OK makes libcurl abort the connection, so an unreadable bundle fails the
  // request rather than being skipped.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* curl = nullptr;
  // Borrowed from get(), and valid only during that call.
  const HttpHandlers* handlers = nullptr;
  bool follows_redirects = false;
  // Filled line by line and cleared at each status line, so only the last answer's headers remain.
  HttpHead head;
  // Set once the head has gone to on_head; header lines after that are trailers.
  bool head_delivered = false;
  // A handler returned stop, so get reports HttpEnd::stopped rather than libcurl's abort error.
  bool stopped = false;
  // An exception of a handler; it must not unwind through libcurl's frames,
  // so the transfer is aborted and the exception thrown again afterwards.
  std::exception_ptr failure;

  // Taken when get builds the record, before the perform; the pretransfer time is counted from
  // here.
  Clock::time_point started = Clock::now();
  Clock::duration read_timeout{};
  // Until libcurl reports a pretransfer time, the read time-out does not run.
  bool request_sent = false;
  // When the last header line or body piece was handled.
  Clock::time_point last_read{};

  bool deliver_head() {
    head_delivered = true;
    // The status comes from libcurl at delivery; the gathered lines supply only the headers.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    if (handlers->on_head && handlers->on_head(head) == HttpFlow::stop) stopped = true;
    return !stopped;
  }

  // Runs a callback body; an exception aborts the transfer instead of escaping.
  template <class F>
  size_t guarded(F body) {
    try {
      return body();
    } catch (...) {
      failure = std::current_exception();
      // Returning 0 from a header or write callback makes libcurl abort the transfer.
      return 0;
    }
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Each header line counts as a read for the read time-out.
  transfer.last_read = Clock::now();
  return transfer.guarded([&]() -> size_t {
    size_t length = size * count;
    if (transfer.head_delivered) return length;  // trailers
    std::string_view line(data, length);
    // Each status line begins a new answer (interim, redirect or final), so the headers gathered
    // before it are dropped.
    if (line.starts_with("HTTP/")) {
      transfer.head.headers.clear();
      return length;
    }
    if (trim_http_space(line).empty()) {
      long status = 0;
      // Example: a "100 Continue" head is skipped here, and the next status line clears its
      // headers.
      curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status < 200) return length;  // an interim head
      // A redirect that libcurl follows; it drops that answer's body, and
      // the next answer's head is the one that counts.
      if (transfer.follows_redirects && status >= 300 && status < 400 && transfer.head.header("Location"))
        return length;
      return transfer.deliver_head() ? length : 0;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    // "Content-Length :  42\r\n" gives the name "Content-Length" and the value "42".
    transfer.head.headers.push_back({std::string(trim_http_space(line.substr(0, colon))),
                                     std::string(trim_http_space(line.substr(colon + 1)))});
    return length;
  });
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t taken = transfer.guarded([&]() -> size_t {
    size_t length = size * count;
    // If no blank line has delivered the head yet, it goes out before the first piece, and a stop
    // there aborts before any piece is handed over.
    if (!transfer.head_delivered && !transfer.deliver_head()) return 0;
    if (transfer.handlers->on_piece &&
        transfer.handlers->on_piece(std::span<const char>(data, length)) == HttpFlow::stop) {
      transfer.stopped = true;
      return 0;
    }
    return length;
  });
  // The wait for the next read starts once this piece has been handled.
  transfer.last_read = Clock::now();
  return taken;
}

// The read time-out: the longest wait for the next byte once the request has
// been sent (the connect time-out covers the time before). libcurl's own
// low-speed check averages over a window instead, which would end a slow but
// steady transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.request_sent) {
    curl_off_t pretransfer_us = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us);
    // Zero means libcurl has not sent the request yet.
    if (pretransfer_us <= 0) return 0;
    transfer.request_sent = true;
    // Example: with a pretransfer time of 300000 µs, the wait counts from started + 0.3 s, unless
    // a header line was read later than that.
    transfer.last_read = std::max(transfer.last_read,
                                  transfer.started + std::chrono::microseconds(pretransfer_us));
  }
  // A non-zero return makes libcurl abort the transfer.
  return Clock::now() - transfer.last_read > transfer.read_timeout ? 1 : 0;
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

  std::expected<HttpEnd, HttpError> get(const HttpRequest& request,
                                        const HttpHandlers& handlers) override {
    // A new handle for every request, released on every return path.
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{false, "curl_easy_init failed"});
    std::unique_ptr<curl_slist, SlistFree> extra;
    if (request.extra_header) {
      std::string line = request.extra_header->name + ": " + request.extra_header->value;
      // libcurl keeps its own copy of the line, so the local string may end here.
      extra.reset(curl_slist_append(nullptr, line.c_str()));
      if (!extra) return std::unexpected(HttpError{false, "curl_slist_append failed"});
    }

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.handlers = &handlers;
    // Without redirects, a 3xx head is delivered like any other head.
    transfer.follows_redirects = settings_.max_redirects > 0;
    transfer.read_timeout = settings_.read_timeout;
    // libcurl writes its detailed message here, and the buffer outlives the perform.
    char error_text[CURL_ERROR_SIZE] = {};
    configure(curl.get(), request, extra.get(), transfer, error_text);

    CURLcode code = curl_easy_perform(curl.get());
    // The handler's exception is thrown again now that libcurl's frames are gone; it wins over
    // both a stop and libcurl's code.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    // A stop makes libcurl report a write error, and that code is not passed on.
    if (transfer.stopped) return HttpEnd::stopped;
    if (code != CURLE_OK) {
      std::string description = curl_easy_strerror(code);
      if (error_text[0]) description += std::string(": ") + error_text;
      // after_head lets a caller tell a failure in mid-body from one before the head.
      return std::unexpected(HttpError{transfer.head_delivered, std::move(description)});
    }
    // So a completed transfer has always passed its head to on_head, even when no callback
    // delivered it.
    if (!transfer.head_delivered && !transfer.deliver_head()) return HttpEnd::stopped;
    return HttpEnd::completed;
  }

 private:
  void configure(CURL* curl, const HttpRequest& request, curl_slist* extra, Transfer& transfer,
                 char* error_text) const {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // libcurl then uses no signals, so its time-outs do not reach other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    if (!settings_.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    if (extra) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, extra);
    if (settings_.max_redirects > 0) {
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(settings_.max_redirects));
      // Without allow_http_redirects, an https request is never redirected to http.
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, settings_.allow_http_redirects ? "http,https" : "https");
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connect_timeout.count()));
    if (settings_.total_timeout)
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout->count()));
    // The progress callback runs only while NOPROGRESS is off, and it carries the read time-out.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Proxy CONNECT heads never reach on_header_line, so they cannot pass for the answer's head.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (!settings_.extra_ca_file.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
      // The path's text lives in settings_, which outlives every handshake of the client.
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, settings_.extra_ca_file.c_str());
    }
  }

  HttpClientSettings settings_;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> make_curl_http_client(const HttpClientSettings& settings) {
  // Once the global set-up has failed, every call fails the same way.
  if (!init_curl_once()) return fail("curl_global_init failed");
  return std::make_unique<CurlHttpClient>(settings);
}

}  // namespace plenovar::platform
