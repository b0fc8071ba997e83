// The update check against a loopback HTTPS update endpoint.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "platform/fake/fake_installer_launcher.h"
#include "updater/update_commands.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

using korvo::testing::LoopbackServer;
using korvo::testing::ServerFault;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;

// The JSON that update_check_result_json writes when the check finds no update: available is false
// and both optional fields are null. The current version is taken from the settings, so the
// fixture's settings must carry 0.1.2.
constexpr char kNoUpdate[] =
    R"({"available":false,"currentVersion":"0.1.2","latestVersion":null,"notes":null})";

// The executable needs a folder part; InitErrors shows that a bare file name leaves the updater
// without an extract path.
platform::RunningProgram running_program() {
  platform::RunningProgram program;
  program.executable = std::filesystem::path("/opt/korvo/korvo-desktop");
  return program;
}

class UpdateCheck : public testing::UpdaterTest {
 protected:
  // The command's answer: its JSON, or its error text.
  std::string check(const UpdaterSettings& settings) {
    auto result = check_update(settings, running_program());
    // Both outcomes are folded into one string, so each case compares a single value; error texts
    // already carry their stage prefix from update_commands.
    return result ? update_check_result_json(*result) : result.error();
  }
  std::string check() { return check(settings()); }

  // The doubled braces are fmt's escapes for literal braces. `notes_json` is inserted raw, so
  // callers pass JSON: null or a quoted string.
  static std::string available(std::string_view version, std::string_view notes_json = "null") {
    return fmt::format(R"({{"available":true,"currentVersion":"0.1.2","latestVersion":"{}",)"
                       R"("notes":{}}})",
                       version, notes_json);
  }
};

// An https address on loopback where nothing listens any more.
std::string closed_endpoint() {
  // The port is read while the server exists, and the address is used only after the server is
  // destroyed on return.
  LoopbackServer closed;
  return fmt::format("https://127.0.0.1:{}/dl/latest.json", closed.port());
}

// A top-level url and signature make a description with no "platforms" object complete.
constexpr char kPackage[] = R"("url":"https://korvo.test/p.zip","signature":"sig")";

std::string with_package(std::string_view members) {
  return "{" + std::string(members) + "," + kPackage + "}";
}

TEST_F(UpdateCheck, AnswersFromTheReleaseDescription) {
  // The fallback error in a case below shows that the fixture's only platform key is linux-x86_64,
  // so this entry is the one found.
  const std::string linux_entry = R"("linux-x86_64":{"url":"https://k.test/l","signature":"s"})";
  const struct {
    std::string description;
    std::string answer;
  } kCases[] = {
      {with_package(R"("version":"0.1.2")"), kNoUpdate},
      {with_package(R"("version":"0.1.1")"), kNoUpdate},
      {with_package(R"("version":"0.0.9+5")"), kNoUpdate},
      {with_package(R"("version":"0.1.2-rc.1")"), kNoUpdate},
      {with_package(R"("version":"0.1.3-beta.1")"), available("0.1.3-beta.1")},
      {with_package(R"("version":"0.1.2+1")"), available("0.1.2+1")},
      {with_package(R"("version":"v0.2.0")"), available("0.2.0")},
      {with_package(R"("version":"vv0.2.0")"), available("0.2.0")},
      {with_package(R"("name":"1.0.0")"), available("1.0.0")},
      {with_package(R"("version":"0.2.0","notes":null)"), available("0.2.0")},
      {with_package(R"("version":"0.2.0","notes":"")"), available("0.2.0", R"("")")},
      {with_package(R"("version":"0.2.0","notes":"Line \"one\"\n\u00e9\u2028")"),
       available("0.2.0", "\"Line \\\"one\\\"\\n\xc3\xa9\xe2\x80\xa8\"")},
      {with_package(R"("version":"0.2.0","extra":{"x":[1]},"pub_date":"2026-05-01T10:00:00Z")"),
       available("0.2.0")},
      {R"({"version":"0.2.0","platforms":{)" + linux_entry + "}}", available("0.2.0")},
      // A release that is not newer is no update, whatever its platforms hold.
      {R"({"version":"0.1.0","platforms":{"windows-x86_64":{"url":"https://k.test/w","signature":"s"}}})",
       kNoUpdate},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://k.test/w","signature":"s"}}})",
       "update check failed: None of the fallback platforms `[\"linux-x86_64\"]` were found in "
       "the response `platforms` object"},
      // The description is read whole even when the release is not newer.
      {R"({"version":"0.1.0"})",
       "update check failed: the `url` field was not set on the updater response"},
      {with_package(R"("name":"0.2.0","version":"0.2.0")"),
       "update check failed: duplicate field `version`"},
      {with_package(R"("version":"0.2")"),
       "update check failed: unexpected end of input while parsing patch version number"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "update check failed: missing field `url`"},
      {R"({"version":"0.2.0","url":"https://k.test/p"})",
       "update check failed: the `signature` field was not set on the updater response"},
      {with_package(R"("version":"0.2.0","pub_date":"last tuesday")"),
       "update check failed: invalid value for `pub_date`: input contains invalid characters"},
      {"not json",
       fmt::format("update check failed: error decoding response body for url ({})", endpoint())},
      {"{\"version\":\"0.2.0\"} trailing",
       fmt::format("update check failed: error decoding response body for url ({})", endpoint())},
  };
  for (const auto& c : kCases) {
    // Each case replaces the served description before the check, so no case sees an earlier one's
    // body.
    serve_description(c.description);
    EXPECT_EQ(check(), c.answer) << c.description;
  }
}

// A package address that the download would refuse to request is refused while the description
// is read, at the top level and in a platform entry alike, so that no update is offered that the
// install cannot fetch; the install stops at its own check and asks for no package.
TEST_F(UpdateCheck, AddressesTheDownloadCannotRequestAreRefused) {
  constexpr char kRefused[] = "update check failed: the package address cannot be fetched";
  platform::FakeHost host;
  platform::FakeInstallerLauncher launcher;
  launcher.set_running_program(running_program());
  // Each address breaks the host part in a different way: a blank, an angle bracket, a bracketed
  // host that is not an address, and a percent escape.
  for (const char* address :
       {"https://a b/pkg", "https://ex<ample.com/pkg", "https://[zz]/", "https://%00/"}) {
    serve_description(fmt::format(R"({{"version":"0.2.0","url":"{}","signature":"s"}})", address));
    EXPECT_EQ(check(), kRefused) << address;
    // install_update runs the same check first, so it stops with the same text before any
    // download.
    auto installed = install_update(settings(), launcher, host);
    ASSERT_FALSE(installed.has_value()) << address;
    EXPECT_EQ(installed.error(), kRefused) << address;

    // The same address inside a platform entry must be refused just as the top-level one is.
    serve_description(fmt::format(
        R"({{"version":"0.2.0","platforms":{{"linux-x86_64":{{"url":"{}","signature":"s"}}}}}})",
        address));
    EXPECT_EQ(check(), kRefused) << address;
  }
  // Every request went to the description endpoint; no package address was ever requested.
  for (const auto& request : server().requests()) EXPECT_EQ(request.path, kEndpointPath);
  // No progress reached the host and no installer was launched, so the refusal happened before the
  // download stage.
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(launcher.launched().empty());
}

TEST_F(UpdateCheck, WindowsKeysPreferTheNsisEntry) {
  UpdaterSettings windows = settings();
  // The keys are tried in order, so the NSIS entry wins whenever both are present.
  windows.platform_keys = {"windows-x86_64-nsis", "windows-x86_64"};
  serve_description(
      R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://k.test/w","signature":"s"}}})");
  // Only the plain windows entry is present, and it is found through the second key.
  EXPECT_EQ(check(windows), available("0.2.0"));

  serve_description(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://k.test/l",
                                                                        "signature":"s"}}})");
  // The error lists every key in the order it was tried.
  EXPECT_EQ(check(windows),
            "update check failed: None of the fallback platforms `[\"windows-x86_64-nsis\", "
            "\"windows-x86_64\"]` were found in the response `platforms` object");

  // Which entry is chosen shows in the install; the check only says there is one.
  auto updater = Updater::create(windows, running_program()).value();
  serve_description(R"({"version":"0.2.0","platforms":{
      "windows-x86_64":{"url":"https://k.test/plain","signature":"s1"},
      "windows-x86_64-nsis":{"url":"https://k.test/nsis","signature":"s2"}}})");
  // check() yields a result holding an optional Update; both layers must hold values before the
  // package fields are read.
  auto update = updater.check();
  ASSERT_TRUE(update.has_value() && update->has_value());
  // With both entries present, the URL and signature come from the NSIS one, the first key.
  EXPECT_EQ((*update)->download_url, "https://k.test/nsis");
  EXPECT_EQ((*update)->signature, "s2");
}

// A 204 is no update, and any error status gives one fixed text whatever its body holds, even a
// valid newer description on 500. A 200 whose body breaks off is a decoding error that names the
// endpoint.
TEST_F(UpdateCheck, StatusesOfTheEndpoint) {
  const struct {
    ServerReply reply;
    std::string answer;
  } kCases[] = {
      {ServerReply::text(204, ""), kNoUpdate},
      {ServerReply::text(404, "no such file"),
       "update check failed: Could not fetch a valid release JSON from the remote"},
      {ServerReply::text(500, "{\"version\":\"9.9.9\"}"),
       "update check failed: Could not fetch a valid release JSON from the remote"},
      // An error status is not read, so a body that breaks off does not matter.
      {[] {
         // A 503 whose 5000-byte body is cut short by the server; only the status should decide
         // the answer.
         ServerReply r =
             ServerReply::with_fault(ServerFault::kCloseMidBody, std::string(5000, 'x'));
         r.status = 503;
         return r;
       }(),
       "update check failed: Could not fetch a valid release JSON from the remote"},
      {ServerReply::with_fault(ServerFault::kCloseMidBody, R"({"version":"0.2.0"})"),
       fmt::format("update check failed: error decoding response body for url ({})", endpoint())},
  };
  for (const auto& c : kCases) {
    // The reply is copied into the handler, so the handler owns it after the loop moves on to the
    // next case.
    server().on(std::string(kEndpointPath),
                [reply = c.reply](const ServerRequest&) { return reply; });
    // The status labels a failing case in the test output.
    EXPECT_EQ(check(), c.answer) << c.reply.status;
  }
}

TEST_F(UpdateCheck, SendsJsonAcceptAndTheUpdatersOwnUserAgent) {
  serve_description(with_package(R"("version":"0.1.0")"));
  // An older version is enough, since only the request's form is checked here.
  ASSERT_EQ(check(), kNoUpdate);
  const auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  // The user agent names the updater at 1.0.0, apart from the app's own version 0.1.2.
  EXPECT_EQ(requests[0].header("user-agent"), "korvo-updater/1.0.0");
}

// The endpoints in order: a failed request or a refused description is remembered and the next
// tried; an error status is skipped without being remembered; 204 or a description read stops.
TEST_F(UpdateCheck, EndpointsInOrderWithTheRememberedError) {
  const std::string gone = closed_endpoint();
  // A refused connection gives this text and never reaches the server, so it leaves no entry in
  // the request log.
  const std::string gone_text = fmt::format("error sending request for url ({})", gone);
  server().on("/good", [](const ServerRequest&) {
    return ServerReply::text(200, with_package(R"("version":"0.3.0")"));
  });
  server().on("/bad", [](const ServerRequest&) {
    return ServerReply::text(200, with_package(R"("version":"0.3")"));
  });
  server().on("/none", [](const ServerRequest&) { return ServerReply::text(204, ""); });
  server().on("/missing", [](const ServerRequest&) { return ServerReply::text(404, ""); });
  // The text /bad produces, since "0.3" lacks a patch number.
  const std::string bad_text = "unexpected end of input while parsing patch version number";

  // The cases trace these rules. With gone then /good, only /good is logged and the update is
  // found. /bad then /missing reports /bad's error, because the 404 does not replace it. /bad then
  // gone reports the send error, because the latest failure is the one remembered. Two 404s leave
  // nothing remembered, so the generic text is given. /none answers 204 before /good is asked.
  const struct {
    std::vector<std::string> endpoints;
    std::string answer;
    std::vector<std::string> requested;
  } kCases[] = {
      {{gone, "/good"}, available("0.3.0"), {"/good"}},
      {{"/bad", "/good"}, available("0.3.0"), {"/bad", "/good"}},
      {{"/good", "/bad"}, available("0.3.0"), {"/good"}},
      {{"/bad", "/missing"}, "update check failed: " + bad_text, {"/bad", "/missing"}},
      {{gone, "/bad"}, "update check failed: " + bad_text, {"/bad"}},
      {{"/bad", gone}, "update check failed: " + gone_text, {"/bad"}},
      {{"/missing", gone}, "update check failed: " + gone_text, {"/missing"}},
      {{"/missing", "/missing"},
       "update check failed: Could not fetch a valid release JSON from the remote",
       {"/missing", "/missing"}},
      {{"/bad", "/none", "/good"}, kNoUpdate, {"/bad", "/none"}},
  };
  // The server's log grows across cases, so `seen` marks where each case's own requests begin.
  std::size_t seen = 0;
  for (const auto& c : kCases) {
    UpdaterSettings s = settings();
    s.endpoints.clear();
    for (const auto& e : c.endpoints)
      s.endpoints.push_back(e.starts_with("/") ? server().url(e) : e);
    EXPECT_EQ(check(s), c.answer);
    const auto requests = server().requests();
    std::vector<std::string> paths;
    for (std::size_t i = seen; i < requests.size(); ++i) paths.push_back(requests[i].path);
    seen = requests.size();
    EXPECT_EQ(paths, c.requested);
  }
}

TEST_F(UpdateCheck, NetworkFailuresNameTheEndpoint) {
  // No network: nothing listens where the endpoint points.
  UpdaterSettings nowhere = settings();
  // A refused connection is reported as a send error carrying the endpoint's full address.
  nowhere.endpoints = {closed_endpoint()};
  EXPECT_EQ(check(nowhere), fmt::format("update check failed: error sending request for url ({})",
                                        nowhere.endpoints[0]));

  // Ten redirects are followed, the eleventh is not.
  for (int n = 1; n <= 11; ++n) {
    // /hop/n redirects to /hop/n-1 and /hop/1 to /final, so starting at /hop/10 takes ten
    // redirects and /hop/11 takes eleven.
    server().on(fmt::format("/hop/{}", n), [n](const ServerRequest&) {
      return ServerReply::redirect(302, n == 1 ? "/final" : fmt::format("/hop/{}", n - 1));
    });
  }
  server().on("/final", [](const ServerRequest&) {
    return ServerReply::text(200, with_package(R"("version":"0.2.0")"));
  });
  UpdaterSettings ten = settings();
  ten.endpoints = {server().url("/hop/10")};
  EXPECT_EQ(check(ten), available("0.2.0"));
  UpdaterSettings eleven = settings();
  eleven.endpoints = {server().url("/hop/11")};
  // The error names the configured endpoint, not the hop where following stopped.
  EXPECT_EQ(check(eleven), fmt::format("update check failed: error following redirect for url ({})",
                                       eleven.endpoints[0]));

  // A server that accepts and never answers is given up by the low-speed abort.
  server().on("/stall", [](const ServerRequest&) {
    // The server accepts the connection and never sends a status line.
    return ServerReply::with_fault(ServerFault::kStallBeforeHead);
  });
  UpdaterSettings stalled = settings();
  stalled.endpoints = {server().url("/stall")};
  EXPECT_EQ(check(stalled), fmt::format("update check failed: error sending request for url ({})",
                                        stalled.endpoints[0]));

  // The system's store does not hold the test CA.
  UpdaterSettings system_roots = settings();
  // Without root_pem the server's certificate cannot be verified, and that failure shows as a send
  // error naming the endpoint.
  system_roots.root_pem.reset();
  serve_description(with_package(R"("version":"0.2.0")"));
  EXPECT_EQ(check(system_roots),
            fmt::format("update check failed: error sending request for url ({})", endpoint()));
}

TEST_F(UpdateCheck, InitErrors) {
  UpdaterSettings none = settings();
  none.endpoints.clear();
  // Each init error is reported before any request is made, as the request count at the end shows.
  EXPECT_EQ(check(none), "updater init error: Updater does not have any endpoints set.");

  UpdaterSettings plain = settings();
  plain.endpoints = {"http://korvo.test/dl/latest.json"};
  EXPECT_EQ(check(plain),
            "updater init error: The updater endpoint `http://korvo.test/dl/latest.json` must use "
            "the `https` protocol.");

  platform::RunningProgram unknown;
  // The error text for a program path that cannot be found carries the system's message and errno
  // 2.
  unknown.executable = make_unexpected(os_error_from(ENOENT));
  auto no_path = check_update(settings(), unknown);
  ASSERT_FALSE(no_path.has_value());
  EXPECT_EQ(no_path.error(), "updater init error: No such file or directory (os error 2)");

  platform::RunningProgram bare;
  // A bare file name has no parent folder, so no extract path can be derived from it.
  bare.executable = std::filesystem::path("korvo-desktop");
  auto no_folder = check_update(settings(), bare);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(),
            "updater init error: Failed to determine updater package extract path.");
  // None of the init failures above sent a request to the server.
  EXPECT_EQ(server().request_count(), 0u);
}

}  // namespace
}  // namespace korvo::updater
