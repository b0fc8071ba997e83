// The update install end to end: the real program under WebKitWebDriver, the Control Center page
// in window `main`, the test build's update endpoint (https on the test base domain) reached
// through the system's proxy settings, where a test proxy routes it to a loopback HTTPS server. The
// program trusts the server through the system's trust store, which a private mount namespace
// gives the test's CA for this program alone. The package is a zip holding a setup.exe that is a
// small script; it is signed with the test profile's update signer by Debian's minisign.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bootstrap/service_identity.h"
#include "e2e/desktop_session.h"
#include "e2e/eventually.h"
#include "e2e/trust_store_namespace.h"
#include "json/json_writer.h"
#include "testing/loopback_server.h"
#include "testing/scratch_dir.h"
#include "testing/system_store.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"
#include "updater/updater_test_support.h"

namespace korvo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::testing::MinisignKeys;
using updater::testing::read_file;
using updater::testing::write_file;

constexpr char kPackagePath[] = "/dl/korvo-0.2.0-linux-x86_64.zip";

// Waits for a file to appear (the installer writes its report by a rename, so it is whole).
bool wait_for_file(const fs::path& path, std::chrono::seconds limit) {
  return eventually([&] { return fs::exists(path); }, limit, 50ms);
}

TEST(UpdateE2e, TheControlCenterInstallsASignedUpdateAndTheProgramEnds) {
  if (!can_make_private_mount_namespace()) GTEST_SKIP() << "no private mount namespace here";
  korvo::testing::ScratchDir dir("korvo-update-e2e");
  const fs::path report = dir.path() / "installer-report.txt";
  const fs::path exit_file = dir.path() / "program-exit.txt";

  // The installer: a script named setup.exe that reports its arguments and where it ran.
  const std::string setup = fmt::format(
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}.tmp'\nmv '{0}.tmp' '{0}'\n", report.string());
  const std::string package =
      updater::testing::make_zip({{"README.txt", "Korvo 0.2.0"}, {"setup.exe", setup}});
  const MinisignKeys signer = MinisignKeys::test_profile_signer(dir.path());

  const korvo::testing::TestCa ca = korvo::testing::TestCa::create("Korvo Update E2E Root");
  korvo::testing::LoopbackServer::Options server_options;
  server_options.tls_ca = &ca;
  server_options.tls_names = {std::string(kBaseDomain)};
  korvo::testing::LoopbackServer server(server_options);
  const std::string base = fmt::format("https://{}", kBaseDomain);
  server.on("/dl/latest.json", [&](const korvo::testing::ServerRequest&) {
    json::JsonWriter w;
    w.begin_object();
    w.key("version").string("0.2.0");
    w.key("notes").string("Sửa lỗi và cải thiện");
    w.key("pub_date").string("2026-01-15T08:00:00Z");
    w.key("platforms").begin_object().key("linux-x86_64").begin_object();
    w.key("url").string(base + kPackagePath);
    w.key("signature").string(signer.sign(package));
    w.end_object().end_object().end_object();
    return korvo::testing::ServerReply::text(200, w.take());
  });
  server.on(kPackagePath, [&](const korvo::testing::ServerRequest&) {
    return korvo::testing::ServerReply::text(200, package);
  });
  korvo::testing::TestProxy proxy(korvo::testing::TestProxy::Options{});
  proxy.route(std::string(kBaseDomain) + ":443", server.port());

  const fs::path store = korvo::testing::make_store_folder(ca, "update-e2e");
  // The program as the driver starts it, its exit status written to `exit_file`.
  const fs::path wrapper = dir.path() / "korvo-desktop-in-namespace";
  ASSERT_TRUE(write_namespace_wrapper(wrapper, store, KORVO_DESKTOP_PROGRAM, exit_file));

  DesktopSession::Options options;
  options.program = wrapper.string();
  options.env = {"https_proxy=" + proxy.url(), "TMPDIR=" + dir.path().string()};
  auto started = DesktopSession::start(std::move(options));
  ASSERT_TRUE(started) << started.error();
  std::unique_ptr<DesktopSession> session = std::move(*started);
  ASSERT_TRUE(session->wait_for_page("korvo://app/index.html", 20s));
  ASSERT_TRUE(session->load("korvo://app/control-center.html"));

  // The check, as the page's button runs it; the page then offers the install.
  auto checked = session->driver().execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    document.getElementById('btn-check-update').click();
    const started = Date.now();
    (function wait() {
      const install = document.getElementById('btn-install-update');
      if (install) return done(document.getElementById('update-banner').textContent);
      if (Date.now() - started > 20000) return done('no install button: ' +
          document.getElementById('update-banner').textContent);
      setTimeout(wait, 50);
    })();
  )JS",
                                                 "[]");
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_NE(json::JsonWriter().value(*checked).take().find("0.2.0"), std::string::npos)
      << json::JsonWriter().value(*checked).take();
  const fs::path shot = fs::path(KORVO_ARTIFACT_DIR) / "e2e" / "control-center-update.png";
  ASSERT_TRUE(session->save_screenshot(shot));

  // The install: the page never hears back, as the program ends once the installer runs.
  ASSERT_TRUE(session->driver().execute(
      "document.getElementById('btn-install-update').click(); return true;"));
  ASSERT_TRUE(wait_for_file(report, 60s)) << "the installer did not run";
  ASSERT_TRUE(wait_for_file(exit_file, 30s)) << "the program did not end";
  EXPECT_EQ(read_file(report), "/P\n/UPDATE\n/R\n/ARGS\n--automation\n");
  EXPECT_EQ(read_file(exit_file), "0\n");

  // The update went through the system's proxy settings (the start page's bootstrap fetch did
  // too, to the chat host).
  std::size_t update_tunnels = 0;
  for (const auto& connection : proxy.connections()) {
    if (connection.target == std::string(kBaseDomain) + ":443") ++update_tunnels;
  }
  EXPECT_GE(update_tunnels, 1u);
  EXPECT_EQ(server.request_count("/dl/latest.json"), 2u);  // the page's check, the install's own
  EXPECT_EQ(server.request_count(kPackagePath), 1u);
  session.reset();
  fs::remove_all(store);
}

}  // namespace
}  // namespace korvo::e2e
