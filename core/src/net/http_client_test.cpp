#include "net/http_client.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/test_ca.h"

namespace korvo::net {
namespace {

// Large enough for every answer of these tests.
const RequestOptions kAnyBody(64 << 20);

using korvo::testing::LoopbackServer;
using korvo::testing::ServerFault;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;
using korvo::testing::TestCa;
using namespace std::chrono_literals;

const TestCa& test_ca() {
  static const TestCa ca = TestCa::create();
  return ca;
}

std::string body_text(const HttpResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return out;
}

// Every test starts without proxy variables, whatever the machine that runs it has set.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.unset(name);
    }
  }

  static HttpClient client(HttpClientSettings settings = {}) {
    if (!settings.root_pem) settings.root_pem = test_ca().cert_pem();
    auto made = HttpClient::create(std::move(settings));
    EXPECT_TRUE(made.has_value());
    return std::move(made).value();
  }
  static HttpClient client_with_timeout(std::chrono::milliseconds timeout) {
    HttpClientSettings settings;
    settings.timeout = timeout;
    return client(std::move(settings));
  }

  korvo::testing::ScopedEnv env_;
};

// Both schemes behave the same; the TLS one runs over a certificate from the test CA.
class HttpClientSchemeTest : public HttpClientTest, public ::testing::WithParamInterface<bool> {
 protected:
  LoopbackServer::Options server_options() const {
    LoopbackServer::Options options;
    if (GetParam()) options.tls_ca = &test_ca();
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientSchemeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

TEST_P(HttpClientSchemeTest, GetReturnsStatusHeadersAndBody) {
  LoopbackServer server(server_options());
  server.on("/hello", [](const ServerRequest&) {
    auto reply = ServerReply::text(200, "hello there");
    reply.headers.emplace_back("X-Answer", "42");
    return reply;
  });
  auto response = client().get(server.url("/hello?x=1"), kAnyBody);
  ASSERT_TRUE(response.has_value()) << response.error().text() << " " << response.error().detail;
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(body_text(*response), "hello there");
  EXPECT_EQ(response->body_size, 11u);
  EXPECT_FALSE(response->truncated);
  EXPECT_EQ(response->head.header("x-answer").value_or(""), "42");
  ASSERT_EQ(server.request_count("/hello"), 1u);
  EXPECT_EQ(server.requests()[0].target, "/hello?x=1");
}

TEST_P(HttpClientSchemeTest, PostSendsTheBodyAtOnceWithItsType) {
  LoopbackServer server(server_options());
  server.on("/upload", [](const ServerRequest& request) {
    return ServerReply::text(201, std::to_string(request.body.size()));
  });
  const std::string body = pattern((1 << 20) + 32);  // a sealed chunk of 1 MiB
  auto response =
      client().post(server.url("/upload"), as_bytes(body), "application/octet-stream", kAnyBody);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status(), 201);
  EXPECT_EQ(body_text(*response), std::to_string(body.size()));

  const ServerRequest request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("content-type").value_or(""), "application/octet-stream");
  // Without an empty Expect header libcurl asks for "100 Continue" and waits up to a second.
  EXPECT_FALSE(request.header("expect").has_value());
}

TEST_F(HttpClientTest, RequestHeadersAreOnlyOurs) {
  LoopbackServer server;
  server.on("/h", [](const ServerRequest&) { return ServerReply::text(200, ""); });

  ASSERT_TRUE(client().get(server.url("/h"), kAnyBody).has_value());
  HttpClientSettings settings;
  settings.user_agent = "KorvoDesktop/0.1.2";
  RequestOptions options(kAnyBody);
  options.headers.push_back({"Accept", "application/json"});
  ASSERT_TRUE(client(settings).get(server.url("/h"), options).has_value());
  ASSERT_TRUE(client()
                  .post(server.url("/h"), as_bytes(std::string("{}")), "application/json", kAnyBody)
                  .has_value());
  ASSERT_TRUE(client().post(server.url("/h"), {}, "", kAnyBody).has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("accept").value_or(""), "*/*");
  EXPECT_FALSE(requests[0].header("user-agent").has_value());
  EXPECT_FALSE(requests[0].header("accept-encoding").has_value());
  EXPECT_EQ(requests[1].header("user-agent").value_or(""), "KorvoDesktop/0.1.2");
  EXPECT_EQ(requests[1].header("accept").value_or(""), "application/json");
  EXPECT_EQ(requests[2].header("content-type").value_or(""), "application/json");
  EXPECT_EQ(requests[2].header("accept").value_or(""), "*/*");
  // A body without a type is sent without one, not as a form.
  EXPECT_FALSE(requests[3].header("content-type").has_value());
  EXPECT_EQ(requests[3].header("content-length").value_or(""), "0");
}

TEST_F(HttpClientTest, StatusTextComesFromOurTableNotTheServer) {
  LoopbackServer server;
  server.on_sequence("/s", {ServerReply::text(503, "busy"), ServerReply::text(599, ""),
                            ServerReply::text(404, "gone away")});
  const HttpClient http = client();
  auto first = http.get(server.url("/s"), kAnyBody);
  auto second = http.get(server.url("/s"), kAnyBody);
  auto third = http.get(server.url("/s"), kAnyBody);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->status_text(), "503 Service Unavailable");
  EXPECT_EQ(second->status_text(), "599 <unknown status code>");
  // An answer outside 2xx is an answer, with its body, not an error.
  EXPECT_EQ(third->status(), 404);
  EXPECT_EQ(body_text(*third), "gone away");
  EXPECT_FALSE(third->head.is_success());
}

TEST_F(HttpClientTest, FailuresWithoutAnAnswerNameTheAddress) {
  LoopbackServer server;
  server.on("/close", [](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kCloseBeforeHead);
  });
  server.on("/stall", [](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kStallBeforeHead);
  });
  const HttpClient http = client_with_timeout(400ms);

  for (const char* path : {"/close", "/stall"}) {
    auto response = http.get(server.url(path), kAnyBody);
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, HttpErrorKind::kSend) << path;
    EXPECT_EQ(response.error().text(),
              fmt::format("error sending request for url ({})", server.url(path)));
  }

  // Nothing listens on a port that a finished server used.
  std::string closed_url;
  {
    LoopbackServer gone;
    closed_url = gone.url("/x");
  }
  auto refused = http.get(closed_url, kAnyBody);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "error sending request for url (" + closed_url + ")");

  // The address in the text is the written form of the request's address.
  auto bare = http.get(fmt::format("http://127.0.0.1:{}", server.port()), kAnyBody);
  ASSERT_TRUE(bare.has_value());
  auto bare_refused = http.get(closed_url.substr(0, closed_url.size() - 2), kAnyBody);
  ASSERT_FALSE(bare_refused.has_value());
  EXPECT_EQ(bare_refused.error().url, closed_url.substr(0, closed_url.size() - 1));
}

TEST_F(HttpClientTest, BodyFailuresAfterTheHeadAreBodyErrors) {
  LoopbackServer server;
  const std::string body = pattern(200000);
  server.on("/cut", [&](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kCloseMidBody, body);
  });
  server.on("/stall-mid", [&](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kStallMidBody, body);
  });
  server.on("/stall-head", [&](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kStallAfterHead, body);
  });
  // The time limit covers the body as well as the head. It is long enough for a loaded machine
  // to send the head (the stalls are never released, so each of them lasts the whole limit).
  const HttpClient http = client_with_timeout(3s);
  for (const char* path : {"/cut", "/stall-mid", "/stall-head"}) {
    auto response = http.get(server.url(path), kAnyBody);
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, HttpErrorKind::kBody) << path;
    EXPECT_EQ(response.error().text(), "request or response body error") << path;
  }
}

// One time limit covers the whole request, its redirects included: four hops of 1 s each do not
// fit in 3 s, though one does, with room for a loaded machine.
TEST_F(HttpClientTest, TimeLimitSpansRedirects) {
  LoopbackServer server;
  server.on("/slow/0", [](const ServerRequest&) { return ServerReply::text(200, "arrived"); });
  for (int n = 1; n <= 4; ++n) {
    server.on(fmt::format("/slow/{}", n), [n](const ServerRequest&) {
      ServerReply reply = ServerReply::redirect(302, fmt::format("/slow/{}", n - 1));
      reply.pieces = {"moving on"};
      reply.piece_delay = 1s;
      return reply;
    });
  }
  auto response = client_with_timeout(3s).get(server.url("/slow/4"), kAnyBody);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(),
            fmt::format("error sending request for url ({})", server.url("/slow/4")));
  EXPECT_TRUE(client_with_timeout(3s).get(server.url("/slow/1"), kAnyBody).has_value());
}

TEST_F(HttpClientTest, InvalidAddressesFailBeforeAnythingIsSent) {
  LoopbackServer server;
  const HttpClient http = client();
  for (const std::string& url :
       {std::string(""), std::string("/"), fmt::format("127.0.0.1:{}/x", server.port()),
        fmt::format("ftp://127.0.0.1:{}/x", server.port()), std::string("http://")}) {
    auto get = http.get(url, kAnyBody);
    ASSERT_FALSE(get.has_value()) << url;
    EXPECT_EQ(get.error().text(), "builder error") << url;
    auto post = http.post(url, as_bytes(std::string("x")), "text/plain", kAnyBody);
    ASSERT_FALSE(post.has_value()) << url;
    EXPECT_EQ(post.error().text(), "builder error") << url;
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTen) {
  LoopbackServer server;
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  server.on("/hop/0", [](const ServerRequest&) { return ServerReply::text(200, "arrived"); });
  for (int n = 1; n <= 11; ++n) {
    server.on(fmt::format("/hop/{}", n), [n](const ServerRequest&) {
      return ServerReply::redirect(n % 2 ? 302 : 307, fmt::format("/hop/{}", n - 1));
    });
  }
  server.on("/loop", [](const ServerRequest&) { return ServerReply::redirect(301, "/loop"); });
  server.on("/to-ftp", [](const ServerRequest&) {
    return ServerReply::redirect(302, "ftp://127.0.0.1/file");
  });
  server.on("/to-nowhere",
            [](const ServerRequest&) { return ServerReply::redirect(308, "http://[::1/x"); });
  const HttpClient http = client();

  auto ten = http.get(server.url("/hop/10"), kAnyBody);
  ASSERT_TRUE(ten.has_value()) << ten.error().text();
  EXPECT_EQ(body_text(*ten), "arrived");
  EXPECT_FALSE(ten->head.header("location").has_value());  // the final answer's head only

  for (const char* path : {"/hop/11", "/loop", "/to-ftp", "/to-nowhere"}) {
    auto response = http.get(server.url(path), kAnyBody);
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().text(),
              fmt::format("error following redirect for url ({})", server.url(path)))
        << path << ": " << response.error().detail;
  }
}

// Only 301, 302, 303, 307 and 308 are redirects; any other 3xx is the answer, Location or not.
// The body of a followed redirect is nobody's answer, and the final head is handed over once.
TEST_F(HttpClientTest, OnlyRedirectStatusesAreFollowed) {
  LoopbackServer server;
  server.on("/ok", [](const ServerRequest&) { return ServerReply::text(200, "arrived"); });
  for (int status : {300, 304, 305, 306, 399}) {
    server.on(fmt::format("/s{}", status), [status](const ServerRequest&) {
      ServerReply reply = ServerReply::redirect(status, "/ok");
      if (status != 304) reply.body = "not followed";
      return reply;
    });
  }
  server.on("/moved", [](const ServerRequest&) {
    ServerReply reply = ServerReply::redirect(301, "/ok");
    reply.body = "redirect body";
    return reply;
  });
  const HttpClient http = client();

  for (int status : {300, 304, 305, 306, 399}) {
    auto response = http.get(server.url(fmt::format("/s{}", status)), kAnyBody);
    ASSERT_TRUE(response.has_value()) << status << ": " << response.error().detail;
    EXPECT_EQ(response->status(), status);
    EXPECT_EQ(body_text(*response), status == 304 ? "" : "not followed");
  }
  EXPECT_EQ(server.request_count("/ok"), 0u);

  std::vector<int> heads;
  std::string received;
  StreamCallbacks callbacks;
  callbacks.on_head = [&](const HttpResponseHead& head) {
    heads.push_back(head.status);
    return true;
  };
  callbacks.on_data = [&](ByteView piece) {
    received += as_text(piece);
    return true;
  };
  for (const char* path : {"/s304", "/s300"}) {
    heads.clear();
    ASSERT_TRUE(http.get_streaming(server.url(path), callbacks).has_value()) << path;
    EXPECT_EQ(heads.size(), 1u) << path;
  }
  heads.clear();
  received.clear();
  auto moved = http.get_streaming(server.url("/moved"), callbacks);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(heads, std::vector<int>{200});
  EXPECT_EQ(received, "arrived");
  auto moved_whole = http.get(server.url("/moved"), kAnyBody);
  ASSERT_TRUE(moved_whole.has_value());
  EXPECT_EQ(body_text(*moved_whole), "arrived");
  EXPECT_EQ(moved_whole->body_size, 7u);
}

// 303, and 301 or 302 after a POST, go on as a GET without a body; 307 and 308 send the POST again.
TEST_F(HttpClientTest, RedirectedPostKeepsOrDropsItsBody) {
  LoopbackServer server;
  server.on("/to", [](const ServerRequest&) { return ServerReply::text(200, "here"); });
  for (int status : {301, 302, 303, 307, 308}) {
    server.on(fmt::format("/from{}", status),
              [status](const ServerRequest&) { return ServerReply::redirect(status, "/to"); });
  }
  const HttpClient http = client();
  const std::string payload = "{\"a\":1}";
  for (int status : {301, 302, 303, 307, 308}) {
    auto response = http.post(server.url(fmt::format("/from{}", status)), as_bytes(payload),
                              "application/json", kAnyBody);
    ASSERT_TRUE(response.has_value()) << status;
    EXPECT_EQ(body_text(*response), "here");
    const ServerRequest last = server.requests().back();
    EXPECT_EQ(last.path, "/to");
    const bool repeated = status == 307 || status == 308;
    EXPECT_EQ(last.method, repeated ? "POST" : "GET") << status;
    EXPECT_EQ(last.body, repeated ? payload : "") << status;
    EXPECT_EQ(last.header("content-type").value_or(""), repeated ? "application/json" : "")
        << status;
  }
}

TEST_F(HttpClientTest, BodiesAreKeptUpToTheLimitAndTheRestCounted) {
  LoopbackServer server;
  const std::string big = pattern(3 * 1024 * 1024 + 7);
  server.on("/big", [&](const ServerRequest&) { return ServerReply::text(200, big); });
  server.on("/exact", [](const ServerRequest&) { return ServerReply::text(200, "0123456789"); });
  server.on("/chunked", [](const ServerRequest&) {
    ServerReply reply;
    reply.pieces = {"aaaa", "bbbb", "cccc"};
    reply.chunked = true;
    return reply;
  });
  const HttpClient http = client();

  RequestOptions capped(65536);
  auto counted = http.get(server.url("/big"), capped);
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->body.size(), 65536u);
  EXPECT_EQ(counted->body_size, big.size());
  EXPECT_TRUE(counted->truncated);
  EXPECT_EQ(body_text(*counted), big.substr(0, 65536));

  capped.max_body = 10;
  auto exact = http.get(server.url("/exact"), capped);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(body_text(*exact), "0123456789");
  EXPECT_FALSE(exact->truncated);

  capped.max_body = 11;
  auto chunked = http.get(server.url("/chunked"), capped);
  ASSERT_TRUE(chunked.has_value());
  EXPECT_EQ(body_text(*chunked), "aaaabbbbccc");
  EXPECT_EQ(chunked->body_size, 12u);

  // Stopping at the limit ends the exchange without reading the rest.
  capped.max_body = 1000;
  capped.overflow = BodyOverflow::kStop;
  auto stopped = http.get(server.url("/big"), capped);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->body.size(), 1000u);
  EXPECT_GT(stopped->body_size, 1000u);
  EXPECT_LT(stopped->body_size, big.size());
  EXPECT_TRUE(stopped->truncated);
  capped.max_body = 10;
  auto not_stopped = http.get(server.url("/exact"), capped);
  ASSERT_TRUE(not_stopped.has_value());
  EXPECT_FALSE(not_stopped->truncated);
}

TEST_F(HttpClientTest, StreamingHandsOverThePiecesInOrder) {
  // Over TLS each piece is a record of its own, which the client reads on its own however late it
  // reads; over plain TCP a busy machine may hand two pieces over in one read.
  LoopbackServer::Options options;
  options.tls_ca = &test_ca();
  LoopbackServer server(options);
  server.on("/pkg", [](const ServerRequest&) {
    ServerReply reply;
    reply.pieces = {std::string(100, 'a'), std::string(100, 'b'), std::string(200, 'c')};
    reply.piece_delay = 30ms;
    return reply;
  });
  server.on("/missing",
            [](const ServerRequest&) { return ServerReply::text(404, std::string(100000, 'x')); });
  server.on("/broken", [](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kCloseMidBody, std::string(4000, 'z'));
  });
  const HttpClient http = client();

  std::vector<std::size_t> pieces;
  std::string received;
  std::optional<std::string> length;
  StreamCallbacks callbacks;
  callbacks.on_head = [&](const HttpResponseHead& head) {
    length = head.header("content-length");
    return head.is_success();
  };
  callbacks.on_data = [&](ByteView piece) {
    pieces.push_back(piece.size());
    received += as_text(piece);
    return true;
  };
  auto head = http.get_streaming(server.url("/pkg"), callbacks);
  ASSERT_TRUE(head.has_value()) << head.error().text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(length.value_or(""), "400");
  EXPECT_EQ(pieces, (std::vector<std::size_t>{100, 100, 200}));
  EXPECT_EQ(received, std::string(100, 'a') + std::string(100, 'b') + std::string(200, 'c'));

  // Declining the body after the head: nothing more is read, and that is no failure.
  pieces.clear();
  auto missing = http.get_streaming(server.url("/missing"), callbacks);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status_text(), "404 Not Found");
  EXPECT_TRUE(pieces.empty());

  // A body cut short fails after the pieces that did arrive.
  received.clear();
  auto broken = http.get_streaming(server.url("/broken"), callbacks);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "request or response body error");
  EXPECT_EQ(received, std::string(2000, 'z'));
}

TEST_F(HttpClientTest, StreamingEndsWhenTheReceiverDeclinesAPiece) {
  LoopbackServer server;
  server.on("/long", [](const ServerRequest&) {
    ServerReply reply;
    reply.pieces = {"first", "second", std::string(200000, 'x')};
    reply.piece_delay = 30ms;
    return reply;
  });
  std::string received;
  int calls = 0;
  StreamCallbacks callbacks;
  callbacks.on_data = [&](ByteView piece) {
    ++calls;
    received += as_text(piece);
    return false;
  };
  auto head = client().get_streaming(server.url("/long"), callbacks);
  ASSERT_TRUE(head.has_value()) << head.error().detail;
  // One piece was taken, however much of the body it held, and nothing after it.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(received.starts_with("first")) << received.substr(0, 20);
  EXPECT_LT(received.size(), 200011u);
}

// A server that stops sending is given up after the low-speed period, before the head as a failure
// to send, after it as a body failure.
TEST_F(HttpClientTest, LowSpeedAbortEndsStalledExchanges) {
  LoopbackServer server;
  const std::string body = pattern(4000);
  server.on("/stall-head", [&](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kStallBeforeHead);
  });
  server.on("/stall-mid", [&](const ServerRequest&) {
    return ServerReply::with_fault(ServerFault::kStallMidBody, body);
  });
  HttpClientSettings settings;
  settings.low_speed = LowSpeedLimit{1, 2s};
  const HttpClient http = client(settings);

  auto head = http.get(server.url("/stall-head"), kAnyBody);
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().text(),
            fmt::format("error sending request for url ({})", server.url("/stall-head")));
  // libcurl measures the rate over its last five seconds, so a stall after a burst is seen a few
  // seconds late.
  auto mid = http.get(server.url("/stall-mid"), kAnyBody);
  ASSERT_FALSE(mid.has_value());
  EXPECT_EQ(mid.error().kind, HttpErrorKind::kBody);
}

// A transfer that is slow but keeps moving is not given up: pieces every quarter second against a
// period of four seconds.
TEST_F(HttpClientTest, LowSpeedAbortSparesASlowTransfer) {
  LoopbackServer server;
  server.on("/slow", [](const ServerRequest&) {
    ServerReply reply;
    reply.pieces = std::vector<std::string>(6, "slow but moving");
    reply.piece_delay = 250ms;
    return reply;
  });
  HttpClientSettings settings;
  settings.low_speed = LowSpeedLimit{1, 4s};
  auto slow = client(settings).get(server.url("/slow"), kAnyBody);
  ASSERT_TRUE(slow.has_value()) << slow.error().detail;
  EXPECT_EQ(slow->body.size(), 6 * std::string_view("slow but moving").size());
}

// A listening socket whose accept queue is full leaves a new connection unanswered, as an
// unreachable host would; the connect time limit ends the wait.
TEST_F(HttpClientTest, ConnectTimeLimitEndsAnUnansweredConnect) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // Fill the queue: these complete their handshake and are never accepted.
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(queued.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  std::this_thread::sleep_for(100ms);

  HttpClientSettings settings;
  settings.connect_timeout = 300ms;
  settings.timeout = 10s;  // a safety net only: the connect limit must end it long before
  const std::string url = fmt::format("http://127.0.0.1:{}/x", ntohs(addr.sin_port));
  const auto start = std::chrono::steady_clock::now();
  auto response = client(settings).get(url, kAnyBody);
  const auto waited = std::chrono::steady_clock::now() - start;
  for (int fd : queued) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(), fmt::format("error sending request for url ({})", url));
  EXPECT_LT(waited, 5s) << response.error().detail;
}

TEST_F(HttpClientTest, ConnectionsAreReusedAndSharedByCopies) {
  LoopbackServer server;
  server.on("/r", [](const ServerRequest&) { return ServerReply::text(200, "ok"); });
  const HttpClient http = client();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(http.get(server.url("/r"), kAnyBody).has_value());
  const HttpClient copy = http;
  ASSERT_TRUE(
      copy.post(server.url("/r"), as_bytes(std::string("x")), "text/plain", kAnyBody).has_value());
  EXPECT_EQ(server.connection_count(), 1u);

  // Another client has a pool of its own.
  ASSERT_TRUE(client().get(server.url("/r"), kAnyBody).has_value());
  EXPECT_EQ(server.connection_count(), 2u);
}

TEST_F(HttpClientTest, AtMostEightIdleConnectionsPerOrigin) {
  // Twelve requests held at the server until all have arrived need twelve connections; of those
  // eight stay idle, so a second round of twelve opens four more.
  constexpr int kParallel = 12;
  LoopbackServer server;
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  server.on("/held", [&](const ServerRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    all_arrived.notify_all();
    all_arrived.wait_for(lock, 10s, [&] { return arrived % kParallel == 0; });
    return ServerReply::text(200, "ok");
  });
  const HttpClient http = client();
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < kParallel; ++i) {
      threads.emplace_back(
          [&] { succeeded += http.get(server.url("/held"), kAnyBody).has_value() ? 1 : 0; });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(succeeded.load(), kParallel);
  }
  EXPECT_EQ(server.connection_count(), static_cast<std::size_t>(kParallel + kParallel - 8));
}

TEST_F(HttpClientTest, PostWithoutAnswerIsSentOnceOnAFreshConnection) {
  // libcurl silently sends a request again when a reused connection dies without an answer; on a
  // fresh connection it must not, so attempts can be counted.
  LoopbackServer::Options options;
  options.close_after_each_reply = true;
  LoopbackServer server(options);
  server.on_sequence("/chunk", {ServerReply::with_fault(ServerFault::kCloseBeforeHead),
                                ServerReply::text(503, ""), ServerReply::text(200, "")});
  const HttpClient http = client();
  const std::string frame = pattern(1000);
  auto first =
      http.post(server.url("/chunk"), as_bytes(frame), "application/octet-stream", kAnyBody);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, HttpErrorKind::kSend);
  EXPECT_EQ(server.request_count("/chunk"), 1u);
  auto second =
      http.post(server.url("/chunk"), as_bytes(frame), "application/octet-stream", kAnyBody);
  auto third =
      http.post(server.url("/chunk"), as_bytes(frame), "application/octet-stream", kAnyBody);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->status(), 503);
  EXPECT_EQ(third->status(), 200);
  EXPECT_EQ(server.request_count("/chunk"), 3u);
  EXPECT_EQ(server.connection_count(), 3u);
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
  LoopbackServer::Options options;
  options.tls_ca = &test_ca();
  LoopbackServer server(options);
  server.on("/echo",
            [](const ServerRequest& request) { return ServerReply::text(200, request.body); });
  const HttpClient http = client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string body = fmt::format("{}-{}-", t, i) + pattern(65536);
        auto response =
            http.post(server.url("/echo"), as_bytes(body), "application/octet-stream", kAnyBody);
        if (response && body_text(*response) == body) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 80);
  EXPECT_LE(server.connection_count(), 8u);
}

}  // namespace
}  // namespace korvo::net
