#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_http_server.h"

namespace plenovar::platform {
namespace {

using testing::TestHttpServer;
using testing::TestRequest;
using testing::TestResponse;

struct Received {
  HttpHead head;
  std::string body;
  int heads = 0;
};

HttpHandlers collect(Received& received) {
  return {[&](const HttpHead& head) {
            received.head = head;
            ++received.heads;
            return HttpFlow::go_on;
          },
          [&](std::span<const char> piece) {
            received.body.append(piece.data(), piece.size());
            return HttpFlow::go_on;
          }};
}

std::unique_ptr<HttpClient> client(std::string extra_ca = {},
                                   std::chrono::seconds read_timeout = std::chrono::seconds(60)) {
  HttpClientSettings settings;
  settings.user_agent = "Tester/1.0";
  settings.extra_ca_file = std::move(extra_ca);
  settings.read_timeout = read_timeout;
  return std::move(*make_curl_http_client(settings));
}

TEST(HttpClient, HeadHeadersAndBodyPieces) {
  std::string body(300'000, 'b');
  TestHttpServer server([&](const TestRequest&) {
    TestResponse response;
    response.status = 206;
    response.headers = {{"Content-Range", " bytes 5-9/10 "}, {"X-Twice", "first"}, {"x-twice", "second"}};
    response.body = body;
    return response;
  });
  Received received;
  auto end = client()->get({server.url("/file"), HttpHeader{"Range", "bytes=5-"}}, collect(received));
  ASSERT_TRUE(end) << end.error().description;
  EXPECT_EQ(*end, HttpEnd::completed);
  EXPECT_EQ(received.heads, 1);
  EXPECT_EQ(received.head.status, 206);
  ASSERT_TRUE(received.head.header("content-range"));
  EXPECT_EQ(*received.head.header("content-range"), "bytes 5-9/10");
  EXPECT_EQ(*received.head.header("X-TWICE"), "first");
  EXPECT_EQ(received.head.header("Missing"), nullptr);
  EXPECT_EQ(received.body, body);

  auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/file");
  EXPECT_EQ(request.header("Range"), "bytes=5-");
  EXPECT_EQ(request.header("User-Agent"), "Tester/1.0");
}

TEST(HttpClient, HandlersCanStopTheTransfer) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse response;
    response.body = std::string(1'000'000, 'x');
    return response;
  });
  auto at_head = client()->get({server.url("/"), std::nullopt},
                               {[](const HttpHead&) { return HttpFlow::stop; }, nullptr});
  EXPECT_EQ(at_head, HttpEnd::stopped);

  std::size_t pieces = 0;
  auto at_piece = client()->get({server.url("/"), std::nullopt},
                                {nullptr, [&](std::span<const char>) {
                                   ++pieces;
                                   return HttpFlow::stop;
                                 }});
  EXPECT_EQ(at_piece, HttpEnd::stopped);
  EXPECT_EQ(pieces, 1u);
}

TEST(HttpClient, HandlerExceptionsReachTheCallerAfterTheTransferIsReleased) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse response;
    response.body = std::string(100'000, 'e');
    return response;
  });
  auto throwing_head = [](const HttpHead&) -> HttpFlow { throw std::runtime_error("head"); };
  auto throwing_piece = [](std::span<const char>) -> HttpFlow { throw std::runtime_error("piece"); };
  EXPECT_THROW(client()->get({server.url("/"), std::nullopt}, {throwing_head, nullptr}), std::runtime_error);
  EXPECT_THROW(client()->get({server.url("/"), std::nullopt}, {nullptr, throwing_piece}), std::runtime_error);

  Received after;
  auto again = client()->get({server.url("/"), std::nullopt}, collect(after));
  ASSERT_TRUE(again) << again.error().description;
  EXPECT_EQ(after.body.size(), 100'000u);
}

TEST(HttpClient, ReadTimeoutCountsFromTheLastByteNotAnAverage) {
  auto trickle = [](std::string body, std::chrono::milliseconds delay) {
    return [body, delay](const TestRequest&) {
      TestResponse response;
      response.body = body;
      response.piece_size = 1;
      response.piece_delay = delay;
      return response;
    };
  };
  // Longer in all than the time-out, yet every gap is well shorter than it
  // (a loaded machine delays the server's pieces too: by up to 5 s here).
  TestHttpServer slow(trickle("abcde", std::chrono::milliseconds(2000)));
  Received steady;
  auto ok = client({}, std::chrono::seconds(7))->get({slow.url("/"), std::nullopt}, collect(steady));
  ASSERT_TRUE(ok) << ok.error().description;
  EXPECT_EQ(steady.body, "abcde");

  TestHttpServer stalled(trickle("a", std::chrono::milliseconds(3000)));
  Received cut;
  // Waiting out the gap would end in success with the whole body, so a
  // failure here is the time-out's; no wall-clock bound is needed.
  auto timed_out = client({}, std::chrono::seconds(1))->get({stalled.url("/"), std::nullopt}, collect(cut));
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().after_head);
  EXPECT_TRUE(cut.body.empty());
}

TEST(HttpClient, TransportErrorsTellWhetherTheHeadHadArrived) {
  std::uint16_t closed_port;
  {
    TestHttpServer gone([](const TestRequest&) { return TestResponse{}; });
    closed_port = gone.port();
  }
  Received refused;
  auto no_server = client()->get({"http://127.0.0.1:" + std::to_string(closed_port) + "/", std::nullopt},
                                 collect(refused));
  ASSERT_FALSE(no_server);
  EXPECT_FALSE(no_server.error().after_head);
  EXPECT_EQ(refused.heads, 0);

  for (bool reset : {false, true}) {
    TestHttpServer server([&](const TestRequest&) {
      TestResponse response;
      response.body = std::string(100'000, 'c');
      response.send_limit = 40'000;
      response.reset_connection = reset;
      return response;
    });
    Received received;
    auto cut = client()->get({server.url("/"), std::nullopt}, collect(received));
    ASSERT_FALSE(cut) << "reset " << reset;
    EXPECT_TRUE(cut.error().after_head) << "reset " << reset;
    EXPECT_EQ(received.head.status, 200);
    EXPECT_LE(received.body.size(), 40'000u);
  }
}

TEST(HttpClient, TlsTrustsTheExtraCaAndStillVerifies) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse response;
    response.body = "secure";
    return response;
  }, testing::test_tls_files());

  Received trusted;
  auto ok = client(testing::test_ca_file())->get({server.url("/"), std::nullopt}, collect(trusted));
  ASSERT_TRUE(ok) << ok.error().description;
  EXPECT_EQ(trusted.body, "secure");

  Received untrusted;
  auto refused = client()->get({server.url("/"), std::nullopt}, collect(untrusted));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().after_head);
  EXPECT_TRUE(untrusted.body.empty());
}

}  // namespace
}  // namespace plenovar::platform
