// Which servers the client trusts: only those whose chain ends in the compiled-in roots, or in the
// roots that its settings name instead. The system's certificate store is never consulted.
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/ca_bundle.h"
#include "net/http_client.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/test_ca.h"

namespace korvo::net {
namespace {

// Large enough for every answer of these tests.
const RequestOptions kAnyBody(64 << 20);

using korvo::testing::LoopbackServer;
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

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder that holds a CA the way the system's store does: as a bundle file and under its
// hashed name.
fs::path make_store_folder(const TestCa& ca, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("korvo-net-{}-{}", tag, getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_file(dir / "ca-certificates.crt", ca.cert_pem());
  write_file(dir / ca.hashed_file_name(), ca.cert_pem());
  return dir;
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

// Runs `body` in a child process that sees `folder` in place of /etc/ssl/certs (a private mount
// namespace; the machine's own folder is untouched). Returns the child's exit code, or 77 when the
// namespace cannot be made here.
int run_with_system_store(const fs::path& folder, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = getuid();
      const gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
      const auto write_proc = [](const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY);
        const bool ok =
            fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      if (!write_proc("/proc/self/setgroups", "deny") ||
          !write_proc("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
          !write_proc("/proc/self/gid_map", fmt::format("0 {} 1", gid))) {
        _exit(77);
      }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
      _exit(77);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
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
  if (result == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0) << "1: raw libcurl refused the store, 2: a blob alone ignored the "
                          "folder, 3: the client trusted the system store, 4: wrong error kind";
}

}  // namespace
}  // namespace korvo::net
