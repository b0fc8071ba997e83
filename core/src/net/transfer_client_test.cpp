// The transfer's HTTP client: its base address, its proxy rules and its request addresses, over
// plain HTTP, over TLS with the test CA, and through the test proxies.
#include "net/transfer_client.h"

#include <gtest/gtest.h>

#include <string>

#include "net/box_api.h"
#include "net/box_manifest.h"
#include "net/transfer_progress.h"
#include "net/transfer_test_support.h"
#include "testing/test_proxy.h"

namespace korvo::net {
namespace {

using korvo::testing::BoxRoute;
using korvo::testing::BoxServer;
using korvo::testing::TestProxy;

// Gives a printable text for either outcome, so that an assertion message can also show a success.
std::string error_text(const Result<UploadResult, ContainerError>& result) {
  return result ? std::string("<success>") : container_error_text(result.error());
}

TEST(BuildHttpClient, TrailingSlashesGoOneByOne) {
  // A base made only of slashes ends up empty, and an empty base is accepted at this point;
  // EmptyBaseFailsEveryRequestBeforeSending shows where it fails.
  const std::pair<const char*, const char*> cases[] = {
      {"https://chat.korvo.test", "https://chat.korvo.test"},
      {"https://chat.korvo.test///", "https://chat.korvo.test"},
      {"https://chat.korvo.test/api//", "https://chat.korvo.test/api"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [given, base] : cases) {
    auto client = build_http_client(given, std::nullopt);
    ASSERT_TRUE(client) << given;
    EXPECT_EQ(client->base, base);
  }
}

TEST(BuildHttpClient, ProxyTextWithoutAnAddress) {
  // Empty text, a blank, a scheme without a host, a blank inside the host and a port above 65535
  // all give one fixed text that does not say which fault it was.
  for (const char* proxy : {"", " ", "socks5://", "http://a b:80", "10.0.0.1:99999"}) {
    auto client = build_http_client("https://chat.korvo.test", std::string(proxy));
    ASSERT_FALSE(client) << proxy;
    EXPECT_EQ(container_error_text(client.error()), "network error: invalid proxy: builder error");
  }
}

TEST(BoxAddresses, BoxIdentifierGoesInAsOnePercentEncodedSegment) {
  EXPECT_EQ(manifest_url("https://h", "abc"), "https://h/api/box/abc/manifest");
  EXPECT_EQ(chunk_url("https://h", "abc", 0), "https://h/api/box/abc/chunks/0");
  // The identifier always becomes exactly one segment. "/", "?", "#", "%" and blanks are escaped
  // so they cannot add segments or start a query. A lone "." or ".." is escaped because a URL
  // would read it as a path step, while "..." is an ordinary name.
  const std::pair<const char*, const char*> cases[] = {
      {"Az09-_Az09-_Az09-_Az09-_", "Az09-_Az09-_Az09-_Az09-_"},  // as the upload makes them
      {"a.b~c", "a.b~c"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"x/../../other", "x%2F..%2F..%2Fother"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"a b#%", "a%20b%23%25"},
      {"\xc3\xa9\t", "%C3%A9%09"},
      {"", ""},
  };
  for (const auto& [id, segment] : cases) {
    // Chunk index 12 follows "/chunks/" in decimal, after the same escaped segment that the
    // manifest address uses.
    EXPECT_EQ(chunk_url("https://h", id, 12),
              std::string("https://h/api/box/") + segment + "/chunks/12")
        << id;
    EXPECT_EQ(manifest_url("https://h", id),
              std::string("https://h/api/box/") + segment + "/manifest")
        << id;
  }
}

TEST(ManifestRequest, CompactJsonWithItsKeysInOrder) {
  ManifestRequest m;
  m.outer_header_base64 = "S09SVk8BAAAAAEQAAAAAAAAAIA==";
  m.encrypted_manifest_base64 = "AAAA";
  m.chunk_hashes = {std::string(64, 'a'), std::string(64, 'b')};
  m.chunk_count = 2;
  m.total_encrypted_size = 64;
  // The expected text fixes the key order and the lack of blanks. It also checks two fields that m
  // never sets, chunkSize 1048576 and ttlSec 86400, which manifest_request_json supplies itself.
  EXPECT_EQ(
      manifest_request_json(m),
      R"({"outerHeaderBase64":"S09SVk8BAAAAAEQAAAAAAAAAIA==","encryptedManifestBase64":"AAAA",)"
      R"("chunkHashes":[")" +
          std::string(64, 'a') + R"(",")" + std::string(64, 'b') +
          R"("],"chunkCount":2,"chunkSize":1048576,"totalEncryptedSize":64,"ttlSec":86400})");
}

TEST(TransferProgress, PayloadAndEventNames) {
  std::vector<std::string> sent;
  const EventEmitter emit = [&](std::string_view event, std::string payload) {
    sent.push_back(std::string(event) + " " + payload);
  };
  EXPECT_TRUE(emit_transfer_progress(emit, kUploadProgressEvent, 1, 3));
  // 18446744073709551615 is the largest 64-bit unsigned value, so done must be written in full
  // digits, and done may exceed total.
  EXPECT_TRUE(emit_transfer_progress(emit, kDownloadProgressEvent, 18446744073709551615u, 4096));
  // A name with a blank and an empty name are refused before emit is called, which is why sent
  // ends up holding only two entries.
  EXPECT_FALSE(emit_transfer_progress(emit, "korvo upload", 1, 1));
  EXPECT_FALSE(emit_transfer_progress(emit, "", 1, 1));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(korvo-upload-progress {"done":1,"total":3})",
                      R"(korvo-download-progress {"done":18446744073709551615,"total":4096})"}));
  EXPECT_TRUE(is_valid_event_name("a/b:c_d-1"));
}

using TransferClientTest = TransferTest;

TEST_F(TransferClientTest, BaseWithTrailingSlashesSendsSingleSlashPaths) {
  // Three trailing slashes on the server's base must not produce "//api" targets: every target the
  // server sees has to start with one "/api/box/".
  auto made = build_http_client(server_.base_url() + "///", std::nullopt);
  ASSERT_TRUE(made);
  auto uploaded = upload_file(*made, file("a.txt", "abc"), CompressMode::Auto, 4, {}, runtime_);
  ASSERT_TRUE(uploaded) << error_text(uploaded);
  for (const auto& request : server_.http().requests()) {
    EXPECT_TRUE(request.target.starts_with("/api/box/")) << request.target;
  }
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

TEST_F(TransferClientTest, EmptyBaseFailsEveryRequestBeforeSending) {
  // Both "" and "/" leave an empty base. The client still builds, but uploads and downloads then
  // fail with a builder error for the request address.
  for (const char* base : {"", "/"}) {
    auto made = build_http_client(base, std::nullopt);
    ASSERT_TRUE(made);
    auto uploaded = upload_file(*made, file("a.txt", "abc"), CompressMode::Auto, 4, {}, runtime_);
    EXPECT_EQ(error_text(uploaded), "network error: builder error");
    auto downloaded = download_file(*made, "box", generate_file_key(), dir_.path(), {}, runtime_);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(container_error_text(downloaded.error()), "network error: builder error");
  }
  // Across both bases and both directions, none of the four attempts sends a single request.
  EXPECT_EQ(server_.http().request_count(), 0u);
}

// The server gets the identifier, whatever it holds, as the one segment of the box's path.
TEST_F(TransferClientTest, BoxIdentifierReachesNoOtherPath) {
  // Each identifier is paired with the exact target the server must see, so that "?", "=", "/",
  // "#" and a lone ".." cannot move the request off that box's manifest.
  const std::pair<const char*, const char*> cases[] = {
      {"box?x=1", "/api/box/box%3Fx%3D1/manifest"},
      {"x/../../other", "/api/box/x%2F..%2F..%2Fother/manifest"},
      {"..", "/api/box/%2E%2E/manifest"},
      {"a#b", "/api/box/a%23b/manifest"},
  };
  for (const auto& [id, target] : cases) {
    auto got = download_file(client(), id, generate_file_key(), dir_.path(), {}, runtime_);
    ASSERT_FALSE(got) << id;
    // The server has no such box and answers 404. What is checked is the target, and that the
    // server decoded the identifier back to the same text.
    EXPECT_EQ(container_error_text(got.error()), "network error: manifest HTTP 404 Not Found")
        << id;
    ASSERT_FALSE(server_.http().requests().empty());
    EXPECT_EQ(server_.http().requests().back().target, target);
    EXPECT_EQ(server_.requests().back().box_id, id);
  }
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

// Over TLS with the test CA, through each kind of proxy the issue names, and without a proxy.
struct ProxyCase {
  const char* name;
  bool tls;
  // The proxy placed between client and server; std::nullopt means a direct connection.
  std::optional<TestProxy::Kind> proxy;
  // Without this flag the proxy is given as its url().
  bool host_port_form;  // the proxy given as "127.0.0.1:port"
};

// Each parameter runs a whole upload and download over one route, with the same content checked at
// both ends.
class TransferThroughProxyTest : public TransferTest,
                                 public ::testing::WithParamInterface<ProxyCase> {
 protected:
  TransferThroughProxyTest()
      : TransferTest(BoxServer::Options{GetParam().tls ? &transfer_test_ca() : nullptr, false}) {}
};

TEST_P(TransferThroughProxyTest, UploadAndDownload) {
  const ProxyCase& c = GetParam();
  std::optional<TestProxy> proxy;
  std::optional<std::string> proxy_text;
  if (c.proxy) {
    proxy.emplace(TestProxy::Options{*c.proxy, nullptr});
    // The host-and-port form has no scheme; the POST that such a proxy sees shows it being used as
    // a plain HTTP proxy.
    proxy_text = c.host_port_form ? "127.0.0.1:" + std::to_string(proxy->port()) : proxy->url();
  }
  // At 1048576 plus 77 bytes, the content cannot fit in one 1048576-byte chunk, so the route must
  // carry more than one chunk request.
  const std::string content = random_content((1 << 20) + 77);
  auto uploaded =
      upload_file(client(proxy_text), file("p.bin", content), CompressMode::Auto, 4, {}, runtime_);
  ASSERT_TRUE(uploaded) << error_text(uploaded);
  auto got =
      download_file(client(proxy_text), uploaded->box_id, key_from_text(uploaded->file_key_b64url),
                    dir_.path() / "", {}, runtime_);
  ASSERT_TRUE(got) << container_error_text(got.error());
  EXPECT_EQ(got->filename, "p.bin");
  EXPECT_EQ(read_file(dir_.path() / "p.bin"), content);
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
  if (proxy) {
    ASSERT_FALSE(proxy->connections().empty());
    // Through a tunnel the proxy sees CONNECT; a plain HTTP proxy sees the requests themselves.
    const std::string first = proxy->connections().front().kind;
    if (*c.proxy == TestProxy::Kind::kHttp) {
      EXPECT_EQ(first, c.tls ? "CONNECT" : "POST");
    } else {
      EXPECT_EQ(first, "socks5");
    }
  }
  if (c.tls) {
    // Every ALPN offer the TLS server saw must list only http/1.1, so HTTP/2 is never offered,
    // whether the route is direct or through a proxy.
    for (const auto& offer : server_.http().alpn_offers()) {
      EXPECT_EQ(offer, std::vector<std::string>{"http/1.1"});
    }
  }
}

// The last lambda names each instance after its name field, so a failing route shows as, for
// example, UploadAndDownload/socks5_to_tls.
INSTANTIATE_TEST_SUITE_P(
    Routes, TransferThroughProxyTest,
    ::testing::Values(ProxyCase{"plain", false, std::nullopt, false},
                      ProxyCase{"tls", true, std::nullopt, false},
                      ProxyCase{"http_connect_to_tls", true, TestProxy::Kind::kHttp, false},
                      ProxyCase{"host_port_form", false, TestProxy::Kind::kHttp, true},
                      ProxyCase{"socks5_to_tls", true, TestProxy::Kind::kSocks5, false},
                      ProxyCase{"socks5_to_plain", false, TestProxy::Kind::kSocks5, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferClientTest, UnreachableProxyFailsTheManifest) {
  std::string closed;
  {
    TestProxy gone(TestProxy::Options{TestProxy::Kind::kSocks5, nullptr});
    closed = gone.url();
  }
  auto uploaded =
      upload_file(client(closed), file("a.txt", "abc"), CompressMode::Auto, 4, {}, runtime_);
  // The failure text names the request address, which starts with the server's base and
  // "/api/box/", even though no request reached the server.
  EXPECT_TRUE(error_text(uploaded).starts_with("network error: error sending request for url (" +
                                               server_.base_url() + "/api/box/"))
      << error_text(uploaded);
  EXPECT_EQ(server_.http().request_count(), 0u);
}

}  // namespace
}  // namespace korvo::net
