// Which servers the client trusts: only those whose chain ends in the compiled-in roots, or in the
// roots that its settings name instead. The system's certificate store is consulted only by a
// client that asks for it.
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>

#include "net/ca_bundle.h"
#include "net/http_client.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/system_store.h"
#include "testing/test_ca.h"

namespace korvo::net {
namespace {

// Large enough for every answer of these tests.
const RequestOptions kAnyBody(64 << 20);

using korvo::testing::LoopbackServer;
using korvo::testing::make_store_folder;
using korvo::testing::run_with_system_store;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;
using korvo::testing::TestCa;

namespace fs = std::filesystem;

HttpClient make_client(std::optional<std::string> roots) {
  HttpClientSettings settings;
  settings.root_pem = std::move(roots);
  settings.timeout = std::chrono::seconds(10);
  return HttpClient::create(std::move(settings)).value();
}

LoopbackServer::Options tls_with(const TestCa& ca) {
  LoopbackServer::Options options;
  options.tls_ca = &ca;
  return options;
}

TEST(HttpTls, CompiledInRootsAreTheDistributionBundle) {
  const std::string_view pem = compiled_root_pem();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(infos, nullptr);
  int certificates = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    certificates += sk_X509_INFO_value(infos, i)->x509 != nullptr ? 1 : 0;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  BIO_free(bio);
  // Debian's ca-certificates holds well over a hundred public roots.
  EXPECT_GT(certificates, 100);
}

TEST(HttpTls, TrustsOnlyTheRootsItIsGiven) {
  const TestCa ca = TestCa::create("Korvo Test Root A");
  const TestCa other = TestCa::create("Korvo Test Root B");
  LoopbackServer server(tls_with(ca));
  server.on("/x", [](const ServerRequest&) { return ServerReply::text(200, "secret"); });

  auto trusted = make_client(ca.cert_pem()).get(server.url("/x"), kAnyBody);
  ASSERT_TRUE(trusted.has_value()) << trusted.error().detail;
  EXPECT_EQ(trusted->status(), 200);

  // The compiled-in public roots do not include the test CA; a wrong override neither.
  for (const auto& roots : {std::optional<std::string>(), std::optional(other.cert_pem())}) {
    auto refused = make_client(roots).get(server.url("/x"), kAnyBody);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              fmt::format("error sending request for url ({})", server.url("/x")));
  }
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpTls, CertificateMustNameTheHost) {
  const TestCa ca = TestCa::create();
  LoopbackServer::Options options = tls_with(ca);
  options.tls_names = {"other.example"};
  LoopbackServer server(options);
  server.on("/x", [](const ServerRequest&) { return ServerReply::text(200, ""); });
  const HttpClient http = make_client(ca.cert_pem());
  for (const std::string& url :
       {server.url("/x"), fmt::format("https://localhost:{}/x", server.port())}) {
    auto response = http.get(url, kAnyBody);
    ASSERT_FALSE(response.has_value()) << url;
    EXPECT_EQ(response.error().kind, HttpErrorKind::kSend);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpTls, OffersOnlyHttp11) {
  const TestCa ca = TestCa::create();
  LoopbackServer server(tls_with(ca));
  server.on("/x", [](const ServerRequest&) { return ServerReply::text(200, ""); });
  ASSERT_TRUE(make_client(ca.cert_pem()).get(server.url("/x"), kAnyBody).has_value());
  EXPECT_EQ(server.alpn_offers(), (std::vector<std::vector<std::string>>{{"http/1.1"}}));
}

TEST(HttpTls, OpenSslDefaultLocationsAreNotConsulted) {
  const TestCa ca = TestCa::create();
  const fs::path store = make_store_folder(ca, "env-store");
  korvo::testing::ScopedEnv env;
  env.set("SSL_CERT_FILE", (store / "ca-certificates.crt").string());
  env.set("SSL_CERT_DIR", store.string());
  LoopbackServer server(tls_with(ca));
  server.on("/x", [](const ServerRequest&) { return ServerReply::text(200, ""); });
  auto response = make_client(std::nullopt).get(server.url("/x"), kAnyBody);
  EXPECT_FALSE(response.has_value());
  fs::remove_all(store);
}

extern "C" std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

TEST(HttpTls, SystemCertificateStoreIsNotConsulted) {
  const TestCa ca = TestCa::create("Korvo Test Root In The System Store");
  const fs::path store = make_store_folder(ca, "system-store");
  const int result = run_with_system_store(store, [&ca] {
    LoopbackServer server(tls_with(ca));
    server.on("/x", [](const ServerRequest&) { return ServerReply::text(200, ""); });
    const std::string url = server.url("/x");

    // libcurl on its own trusts the store (its CA file and folder both sit there)...
    CURL* raw = curl_easy_init();
    curl_easy_setopt(raw, CURLOPT_URL, url.c_str());
    curl_easy_setopt(raw, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode raw_result = curl_easy_perform(raw);
    curl_easy_cleanup(raw);
    if (raw_result != CURLE_OK) return 1;
    // ...and so does a blob of roots unless the file and the folder are switched off.
    CURL* blob_only = curl_easy_init();
    const curl_blob no_roots{const_cast<char*>(compiled_root_pem().data()),
                             compiled_root_pem().size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(blob_only, CURLOPT_URL, url.c_str());
    curl_easy_setopt(blob_only, CURLOPT_CAINFO_BLOB, &no_roots);
    curl_easy_setopt(blob_only, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(blob_only, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode blob_result = curl_easy_perform(blob_only);
    curl_easy_cleanup(blob_only);
    if (blob_result != CURLE_OK) return 2;

    // Our client trusts only the compiled-in roots.
    auto response = make_client(std::nullopt).get(url, kAnyBody);
    if (response.has_value()) return 3;
    return response.error().kind == HttpErrorKind::kSend ? 0 : 4;
  });
  fs::remove_all(store);
  if (result == korvo::testing::kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0) << "1: raw libcurl refused the store, 2: a blob alone ignored the "
                          "folder, 3: the client trusted the system store, 4: wrong error kind";
}

// A client that asks for the system's store trusts what the store holds, and nothing else: not the
// compiled-in roots.
TEST(HttpTls, SystemStoreClientTrustsTheStore) {
  const TestCa ca = TestCa::create("Korvo Test Root In The System Store");
  const TestCa other = TestCa::create("Korvo Test Root Elsewhere");
  const fs::path store = make_store_folder(ca, "system-client");
  const int result = run_with_system_store(store, [&] {
    HttpClientSettings settings;
    settings.root_store = RootStore::kSystem;
    settings.timeout = std::chrono::seconds(10);
    const HttpClient client = HttpClient::create(settings).value();

    LoopbackServer trusted(tls_with(ca));
    trusted.on("/x", [](const ServerRequest&) { return ServerReply::text(200, "ok"); });
    auto response = client.get(trusted.url("/x"), kAnyBody);
    if (!response || response->status() != 200) return 1;

    LoopbackServer untrusted(tls_with(other));
    untrusted.on("/x", [](const ServerRequest&) { return ServerReply::text(200, "ok"); });
    auto refused = client.get(untrusted.url("/x"), kAnyBody);
    if (refused.has_value()) return 2;
    return refused.error().kind == HttpErrorKind::kSend ? 0 : 3;
  });
  fs::remove_all(store);
  if (result == korvo::testing::kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0) << "1: the store's CA was not trusted, 2: another CA was trusted, "
                          "3: wrong error kind";
}

}  // namespace
}  // namespace korvo::net
