#include "net/http_proxy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"

namespace korvo::net {
namespace {

// Large enough for every answer of these tests.
const RequestOptions kAnyBody(64 << 20);

TEST(ProxyUrl, AlwaysNamesThePort) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      // host:port and user:password@host:port are read as http proxies.
      {"127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"localhost:8080", "http://localhost:8080"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"alice:s%40cret@10.0.0.2:8080", "http://alice:s%40cret@10.0.0.2:8080"},
      {"proxy.example", "http://proxy.example:80"},
      // A missing port is the scheme's, never libcurl's 1080 for every scheme.
      {"http://10.0.0.1", "http://10.0.0.1:80"},
      {"https://10.0.0.1", "https://10.0.0.1:443"},
      {"socks4://10.0.0.1", "socks4://10.0.0.1:1080"},
      {"socks4a://10.0.0.1", "socks4a://10.0.0.1:1080"},
      {"socks5://10.0.0.1", "socks5://10.0.0.1:1080"},
      {"SOCKS5H://10.0.0.1", "socks5h://10.0.0.1:1080"},
      {"socks5://10.0.0.1:9050", "socks5://10.0.0.1:9050"},
      {"socks5://bob:pw@10.0.0.1", "socks5://bob:pw@10.0.0.1:1080"},
      {"http://10.0.0.1:3128/some/path", "http://10.0.0.1:3128"},
      // Another scheme is not refused here; requests through it fail.
      {"ftp://10.0.0.1:21", "ftp://10.0.0.1:21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_proxy_url(c.text).value_or("<none>"), c.written) << c.text;
  }
}

TEST(ProxyUrl, TextsThatGiveNoAddress) {
  for (const char* text : {"", " ", "http://", "socks5://", "://10.0.0.1", "http://a b:80",
                           "10.0.0.1:99999", "10.0.0.1:port"}) {
    EXPECT_FALSE(normalize_proxy_url(text).has_value()) << text;
  }
}

// A host is percent-decoded once; what it decodes to must be a host that reads again as itself, so
// control characters are refused the first time rather than written into an address that no
// parser takes back.
TEST(ProxyUrl, AnEscapedControlCharacterInTheHostGivesNoAddress) {
  for (const char* text : {"http://b%7fc:1", "b%7fc:1", "socks5://a%01b", "http://a%1Fb:8080",
                           "http://%7f:1", "http://a%0d%0ab:1"}) {
    EXPECT_EQ(normalize_proxy_url(text).value_or("<none>"), "<none>") << text;
  }
  // Escapes of characters a host may hold still decode.
  EXPECT_EQ(normalize_proxy_url("http://pro%78y.example:3128").value_or("<none>"),
            "http://proxy.example:3128");
}

class EnvironmentProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "REQUEST_METHOD"}) {
      env_.unset(name);
    }
  }
  korvo::testing::ScopedEnv env_;
};

TEST_F(EnvironmentProxyTest, NoneWhenNothingIsSet) {
  const auto proxies = read_environment_proxies();
  EXPECT_FALSE(proxies.http.has_value());
  EXPECT_FALSE(proxies.https.has_value());
  EXPECT_EQ(proxies.no_proxy, "");
}

TEST_F(EnvironmentProxyTest, UpperCaseNamesCountAndPortsAreFilledIn) {
  env_.set("HTTP_PROXY", "10.0.0.1")
      .set("HTTPS_PROXY", "socks5://10.0.0.2")
      .set("NO_PROXY", "internal,.lan");
  const auto proxies = read_environment_proxies();
  EXPECT_EQ(proxies.for_scheme("http").value_or(""), "http://10.0.0.1:80");
  EXPECT_EQ(proxies.for_scheme("https").value_or(""), "socks5://10.0.0.2:1080");
  EXPECT_EQ(proxies.no_proxy, "internal,.lan");
}

TEST_F(EnvironmentProxyTest, LowerCaseWinsAndAllProxyIsTheFallback) {
  env_.set("http_proxy", "10.0.0.1:1")
      .set("HTTP_PROXY", "10.0.0.9:9")
      .set("all_proxy", "10.0.0.3:3");
  env_.set("no_proxy", "a").set("NO_PROXY", "b");
  const auto proxies = read_environment_proxies();
  EXPECT_EQ(proxies.http.value_or(""), "http://10.0.0.1:1");
  EXPECT_EQ(proxies.https.value_or(""), "http://10.0.0.3:3");
  EXPECT_EQ(proxies.no_proxy, "a");
}

TEST_F(EnvironmentProxyTest, CgiProgramsIgnoreUpperCaseHttpProxy) {
  // In a CGI program HTTP_PROXY comes from the request's "Proxy" header: a caller could redirect
  // our requests with it.
  env_.set("REQUEST_METHOD", "GET").set("HTTP_PROXY", "10.0.0.1:1");
  EXPECT_FALSE(read_environment_proxies().http.has_value());
  env_.set("http_proxy", "10.0.0.2:2");
  EXPECT_EQ(read_environment_proxies().http.value_or(""), "http://10.0.0.2:2");
}

TEST_F(EnvironmentProxyTest, EmptyOrInvalidValuesGiveNoProxy) {
  env_.set("http_proxy", "").set("HTTP_PROXY", "10.0.0.1:1");
  EXPECT_EQ(read_environment_proxies().http.value_or(""), "http://10.0.0.1:1");
  env_.set("https_proxy", "http://");
  EXPECT_FALSE(read_environment_proxies().https.has_value());
}

using korvo::testing::LoopbackServer;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;
using korvo::testing::TestCa;
using korvo::testing::TestProxy;

const TestCa& test_ca() {
  static const TestCa ca = TestCa::create();
  return ca;
}

// Requests through the loopback proxy to the loopback server.
class ProxyClientTest : public EnvironmentProxyTest {
 protected:
  static HttpClient client(std::optional<std::string> proxy) {
    HttpClientSettings settings;
    settings.proxy = std::move(proxy);
    settings.root_pem = test_ca().cert_pem();
    settings.timeout = std::chrono::seconds(10);
    auto made = HttpClient::create(std::move(settings));
    EXPECT_TRUE(made.has_value()) << made.error();
    return std::move(made).value();
  }

  static std::unique_ptr<LoopbackServer> server(bool tls) {
    LoopbackServer::Options options;
    if (tls) options.tls_ca = &test_ca();
    auto made = std::make_unique<LoopbackServer>(options);
    made->on("/x", [](const ServerRequest&) { return ServerReply::text(200, "through"); });
    return made;
  }
};

TEST_F(ProxyClientTest, EveryProxyKindCarriesRequests) {
  struct Case {
    TestProxy::Kind kind;
    bool tls_target;
    const char* seen_kind;
  };
  const Case cases[] = {
      {TestProxy::Kind::kHttp, false, "GET"},      {TestProxy::Kind::kHttp, true, "CONNECT"},
      {TestProxy::Kind::kHttps, true, "CONNECT"},  {TestProxy::Kind::kSocks4, true, "socks4"},
      {TestProxy::Kind::kSocks5, false, "socks5"}, {TestProxy::Kind::kSocks5, true, "socks5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} to {}", c.seen_kind, c.tls_target ? "https" : "http"));
    auto origin = server(c.tls_target);
    TestProxy proxy({c.kind, &test_ca()});
    auto response = client(proxy.url()).get(origin->url("/x"), kAnyBody);
    ASSERT_TRUE(response.has_value()) << response.error().text() << ": " << response.error().detail;
    EXPECT_EQ(response->status(), 200);
    const auto seen = proxy.connections();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, c.seen_kind);
    EXPECT_EQ(seen[0].target, fmt::format("127.0.0.1:{}", origin->port()));
  }
}

TEST_F(ProxyClientTest, HostAndPortAloneIsAnHttpProxyWithCredentials) {
  auto origin = server(false);
  TestProxy proxy({TestProxy::Kind::kHttp, nullptr});
  ASSERT_TRUE(client(fmt::format("alice:s3cret@127.0.0.1:{}", proxy.port()))
                  .get(origin->url("/x"), kAnyBody));
  TestProxy socks({TestProxy::Kind::kSocks5, nullptr});
  ASSERT_TRUE(client(fmt::format("socks5://bob:pw@127.0.0.1:{}", socks.port()))
                  .get(origin->url("/x"), kAnyBody));
  ASSERT_EQ(proxy.connections().size(), 1u);
  EXPECT_EQ(proxy.connections()[0].credentials, "Basic YWxpY2U6czNjcmV0");
  ASSERT_EQ(socks.connections().size(), 1u);
  EXPECT_EQ(socks.connections()[0].credentials, "bob:pw");
}

TEST_F(ProxyClientTest, ExplicitProxyHasNoBypassList) {
  env_.set("NO_PROXY", "127.0.0.1,localhost").set("no_proxy", "127.0.0.1,localhost");
  auto origin = server(false);
  TestProxy proxy({TestProxy::Kind::kHttp, nullptr});
  ASSERT_TRUE(client(proxy.url()).get(origin->url("/x"), kAnyBody));
  EXPECT_EQ(proxy.connection_count(), 1u);
}

TEST_F(ProxyClientTest, WithoutExplicitProxyTheEnvironmentDecides) {
  auto origin = server(false);
  auto tls_origin = server(true);
  TestProxy proxy({TestProxy::Kind::kHttp, nullptr});
  env_.set("HTTP_PROXY", fmt::format("127.0.0.1:{}", proxy.port()));
  ASSERT_TRUE(client(std::nullopt).get(origin->url("/x"), kAnyBody));
  EXPECT_EQ(proxy.connection_count(), 1u);
  // https addresses take their own variable.
  ASSERT_TRUE(client(std::nullopt).get(tls_origin->url("/x"), kAnyBody));
  EXPECT_EQ(proxy.connection_count(), 1u);
  env_.set("https_proxy", proxy.url());
  ASSERT_TRUE(client(std::nullopt).get(tls_origin->url("/x"), kAnyBody));
  EXPECT_EQ(proxy.connection_count(), 2u);
  // The bypass list applies to proxies from the environment.
  env_.set("NO_PROXY", "127.0.0.1");
  ASSERT_TRUE(client(std::nullopt).get(origin->url("/x"), kAnyBody));
  EXPECT_EQ(proxy.connection_count(), 2u);
}

TEST_F(ProxyClientTest, ProxyTextWithoutAddressFailsTheClient) {
  for (const char* text : {"", "http://", "socks5://", "10.0.0.1:port"}) {
    HttpClientSettings settings;
    settings.proxy = text;
    auto made = HttpClient::create(settings);
    ASSERT_FALSE(made.has_value()) << text;
    EXPECT_EQ(made.error(), "invalid proxy: builder error");
  }
}

TEST_F(ProxyClientTest, UnreachableProxyIsASendError) {
  auto origin = server(false);
  std::string closed;
  {
    TestProxy gone({TestProxy::Kind::kSocks5, nullptr});
    closed = gone.url();
  }
  auto response = client(closed).get(origin->url("/x"), kAnyBody);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(),
            fmt::format("error sending request for url ({})", origin->url("/x")));
  EXPECT_EQ(origin->request_count(), 0u);
}

}  // namespace
}  // namespace korvo::net
