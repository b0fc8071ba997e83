// The update install against a loopback HTTPS update endpoint, with packages signed by Debian's
// minisign, progress events on a fake host and a launcher that records the installer it is given.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "platform/fake/fake_installer_launcher.h"
#include "updater/update_commands.h"
#include "updater/update_progress.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;
using korvo::testing::ServerFault;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;
using testing::make_zip;
using testing::read_file;
using testing::ZipEntry;

// event_json treats UINT64_MAX as "no total" and leaves total_bytes unset, so the JSON carries
// null.
constexpr std::uint64_t kNoTotal = UINT64_MAX;  // a null total in the table below
// Any negative percent would not fit the uint8_t cast below, so -1 serves only as the marker for a
// null percent.
constexpr int kNoPercent = -1;                  // a null percentage

// One expected event: chunkBytes, downloadedBytes, totalBytes, percent, finished.
struct Event {
  std::uint64_t chunk;
  std::uint64_t downloaded;
  std::uint64_t total;
  int percent;
  bool finished;
};

// The expected payload is built through the same updater_progress_json as the events, so only
// field values are compared, not formatting.
std::string event_json(const Event& e) {
  UpdaterProgress p;
  p.chunk_bytes = e.chunk;
  p.downloaded_bytes = e.downloaded;
  if (e.total != kNoTotal) p.total_bytes = e.total;
  if (e.percent != kNoPercent) p.percent = static_cast<std::uint8_t>(e.percent);
  p.finished = e.finished;
  return updater_progress_json(p);
}

// An NSIS setup program as far as its mark goes, `size` bytes long.
std::string setup_program(std::size_t size) {
  // After the "MZ" mark come letters starting at 'c' (i = 2), so setup_program(3) is "MZc". substr
  // trims the result for sizes 0 and 1, which are shorter than the mark.
  std::string bytes = "MZ";
  for (std::size_t i = 2; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes.substr(0, size);
}

class UpdateInstall : public testing::UpdaterTest {
 protected:
  // The default running program has no arguments, so NSIS installs get exactly "/P /UPDATE /R
  // /ARGS".
  void SetUp() override {
    UpdaterTest::SetUp();
    platform::RunningProgram program;
    program.executable = fs::path("/opt/korvo/korvo-desktop");
    launcher_.set_running_program(program);
  }

  // The command's answer: "already_up_to_date", "installer started" or its error text.
  std::string install(const UpdaterSettings& settings) {
    // The fake launcher returns, so a successful install ends as kInstallerStarted instead of
    // ending the process.
    auto outcome = install_update(settings, launcher_, *host_);
    if (!outcome) return outcome.error();
    return *outcome == InstallOutcome::kAlreadyUpToDate ? "already_up_to_date"
                                                        : "installer started";
  }
  std::string install() { return install(settings()); }

  // Serves `package` at /pkg as `reply` shapes it, described as 0.2.0 and signed by the release
  // key (or `signature` when given).
  void publish_reply(const std::string& package, ServerReply reply,
                     std::optional<std::string> signature = std::nullopt) {
    // 0.2.0 is newer than the program's 0.1.2, so each install goes on to download /pkg.
    serve_description(description("0.2.0", "/pkg", signature ? *signature : keys().sign(package)));
    server().on("/pkg", [reply](const ServerRequest&) { return reply; });
  }
  // The sizes split the package into consecutive pieces; they must add up to its length for the
  // whole package to be served. The pieces are spaced 40 ms apart, and the event tables expect one
  // event per piece.
  static ServerReply in_pieces(const std::string& package, std::vector<std::size_t> sizes) {
    ServerReply reply;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
      reply.pieces.push_back(package.substr(at, size));
      at += size;
    }
    reply.piece_delay = std::chrono::milliseconds(40);
    return reply;
  }

  // This also checks that every event sent is the updater progress event.
  std::vector<std::string> events() const {
    std::vector<std::string> payloads;
    for (const auto& event : host_->events()) {
      EXPECT_EQ(event.name, "korvo-updater-progress");
      payloads.push_back(event.payload_json);
    }
    return payloads;
  }
  static std::vector<std::string> expected(const std::vector<Event>& list) {
    std::vector<std::string> payloads;
    for (const auto& e : list) payloads.push_back(event_json(e));
    return payloads;
  }

  // The host is held by pointer so each case can swap in a fresh FakeHost that starts with no
  // events.
  std::unique_ptr<platform::FakeHost> host_ = std::make_unique<platform::FakeHost>();
  platform::FakeInstallerLauncher launcher_;
};

TEST_F(UpdateInstall, ProgressEventsFollowThePiecesAndTheContentLength) {
  const std::string p400 = setup_program(400);
  const std::string p3 = setup_program(3);
  const struct {
    const char* what;
    std::string package;
    ServerReply reply;
    std::vector<Event> events;
  } kCases[] = {
      {"Content-Length 400 in pieces of 100, 100 and 200",
       p400,
       in_pieces(p400, {100, 100, 200}),
       {{100, 100, 400, 25, false},
        {100, 200, 400, 50, false},
        {200, 400, 400, 100, false},
        {0, 400, 400, 100, true}}},
      {"Content-Length 3, first piece of 1 byte",
       p3,
       in_pieces(p3, {1, 2}),
       {{1, 1, 3, 33, false}, {2, 3, 3, 100, false}, {0, 3, 3, 100, true}}},
      {"a chunked body",
       p400,
       [&] {
         // A chunked body has no Content-Length, so the piece events carry a null total and
         // percent. Only the finishing event reports 100.
         ServerReply r = in_pieces(p400, {150, 250});
         r.chunked = true;
         return r;
       }(),
       {{150, 150, kNoTotal, kNoPercent, false},
        {250, 400, kNoTotal, kNoPercent, false},
        {0, 400, kNoTotal, 100, true}}},
      {"a leading plus sign",
       p400,
       [&] {
         ServerReply r = in_pieces(p400, {400});
         // A leading plus sign is still read as a length of 400.
         r.headers = {{"Content-Length", "+400"}};
         return r;
       }(),
       {{400, 400, 400, 100, false}, {0, 400, 400, 100, true}}},
  };
  for (const auto& c : kCases) {
    host_ = std::make_unique<platform::FakeHost>();
    publish_reply(c.package, c.reply);
    EXPECT_EQ(install(), "installer started") << c.what;
    EXPECT_EQ(events(), expected(c.events)) << c.what;
  }
}

// The client frames the body by Content-Length itself: a length that is no number makes the
// answer unusable before any piece arrives; one too large for 64 bits is no length at all.
TEST_F(UpdateInstall, MalformedContentLengths) {
  const std::string package = setup_program(400);
  const struct {
    const char* value;
    bool usable;
  } kCases[] = {{"-1", false}, {"abc", false}, {"99999999999999999999999", true}};
  for (const auto& c : kCases) {
    host_ = std::make_unique<platform::FakeHost>();
    ServerReply reply = in_pieces(package, {400});
    reply.headers = {{"Content-Length", c.value}};
    reply.close = true;
    publish_reply(package, reply);
    if (c.usable) {
      EXPECT_EQ(install(), "installer started") << c.value;
      EXPECT_EQ(events(),
                expected({{400, 400, kNoTotal, kNoPercent, false}, {0, 400, kNoTotal, 100, true}}))
          << c.value;
    } else {
      EXPECT_EQ(install(), "update install failed: error sending request for url (" +
                               server().url("/pkg") + ")")
          << c.value;
      EXPECT_TRUE(events().empty()) << c.value;
    }
  }
}

TEST_F(UpdateInstall, AnEmptyBodyHasOnlyTheFinalEvent) {
  // The empty body is signed as the empty string, so verification passes. The empty body yields no
  // piece event, only the final one, and then fails recognition.
  publish_reply("", ServerReply::text(200, ""));
  EXPECT_EQ(install(), "update install failed: invalid updater binary format");
  EXPECT_EQ(events(), expected({{0, 0, kNoTotal, 100, true}}));
}

TEST_F(UpdateInstall, NoNewerReleaseIsAlreadyUpToDate) {
  // The served version equals the program's, so the "unused" signature is never decoded.
  serve_description(description("0.1.2", "/pkg", "unused"));
  EXPECT_EQ(install(), "already_up_to_date");
  // An endpoint answering 204 also counts as up to date. Neither round sends an event, requests
  // /pkg or calls the launcher.
  server().on(std::string(kEndpointPath),
              [](const ServerRequest&) { return ServerReply::text(204, ""); });
  EXPECT_EQ(install(), "already_up_to_date");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(server().request_count("/pkg"), 0u);
  EXPECT_TRUE(launcher_.launched().empty());
}

TEST_F(UpdateInstall, AZipPackageStartsItsSetupProgramWithTheProgramsArguments) {
  const std::string setup = "#!/bin/sh\necho installing\n";
  // bin/tool.exe lies inside a folder, so the top-level setup.exe is the installer chosen.
  const std::string package = make_zip({{"readme.txt", "read me"},
                                        {"bin/", "", ZipEntry::Kind::kFolder},
                                        {"bin/tool.exe", "not this one"},
                                        {"setup.exe", setup}});
  publish("/pkg/korvo-0.2.0.zip", package, keys());
  platform::RunningProgram program;
  program.executable = fs::path("/opt/korvo/korvo-desktop");
  program.arguments = {"--minimized", "C:\\My Files\\data"};
  launcher_.set_running_program(program);

  EXPECT_EQ(install(), "installer started");
  const auto launched = launcher_.launched();
  ASSERT_EQ(launched.size(), 1u);
  const fs::path installer = launched[0].program;
  EXPECT_EQ(installer.filename(), "setup.exe");
  EXPECT_EQ(installer.parent_path().filename(), "unpacked");
  // The installer sits at temp_parent / private folder / unpacked / setup.exe.
  EXPECT_EQ(installer.parent_path().parent_path().parent_path(), temp_parent());
  EXPECT_EQ(read_file(installer), setup);
  EXPECT_EQ(launched[0].arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS",
                                                             "--minimized", "C:\\My Files\\data"}));
  // The argument with a space is quoted in the joined command line, while the arguments vector
  // keeps it whole.
  EXPECT_EQ(launched[0].command_line, "/P /UPDATE /R /ARGS --minimized \"C:\\My Files\\data\"");

  const auto requests = server().requests();
  // Two requests are expected: the description first, then the package.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/pkg/korvo-0.2.0.zip");
  EXPECT_EQ(requests[1].header("accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].header("user-agent"), "korvo-updater/1.0.0");
}

TEST_F(UpdateInstall, ExecutablesAndInstallerPackagesStartAsTheyAre) {
  publish("/pkg/setup", setup_program(1000), keys());
  EXPECT_EQ(install(), "installer started");
  // The launch checks below expect a package beginning with these bytes to be started through
  // msiexec.exe.
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "compound file";
  publish("/pkg/msi", msi, keys());
  EXPECT_EQ(install(), "installer started");
  const std::string zipped_msi = make_zip({{"korvo.msi", msi}});
  publish("/pkg/zipped-msi", zipped_msi, keys());
  EXPECT_EQ(install(), "installer started");

  const auto launched = launcher_.launched();
  ASSERT_EQ(launched.size(), 3u);
  EXPECT_EQ(fs::path(launched[0].program).extension(), ".exe");
  EXPECT_EQ(read_file(launched[0].program), setup_program(1000));
  EXPECT_EQ(launched[0].arguments, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
  for (std::size_t i : {1, 2}) {
    // An MSI, served directly or from a zip, starts through msiexec.exe with six arguments. The
    // second argument is the MSI's path, and the last is an empty LAUNCHAPPARGS, since the program
    // has no arguments.
    EXPECT_EQ(launched[i].program, "msiexec.exe");
    ASSERT_EQ(launched[i].arguments.size(), 6u);
    EXPECT_EQ(fs::path(launched[i].arguments[1]).extension(), ".msi");
    EXPECT_EQ(read_file(launched[i].arguments[1]), msi);
    EXPECT_EQ(launched[i].arguments.back(), "LAUNCHAPPARGS=\"\"");
  }
}

// Every failure after the check: its answer, the events sent before it, and nothing left behind.
TEST_F(UpdateInstall, FailuresAnswerAndLeaveNothingBehind) {
  const std::string package = setup_program(3000);
  const std::string url = server().url("/pkg");
  // A whole 3000-byte body gives one event at 100 percent, then the finishing event.
  const std::vector<Event> all_events = {{3000, 3000, 3000, 100, false},
                                         {0, 3000, 3000, 100, true}};
  const std::string text_only = make_zip({{"readme.txt", "no installer here"}});
  const std::string slip = make_zip({{"setup.exe", "MZ"}, {"../evil.exe", "MZ"}});
  const std::string link = make_zip({{"setup.exe", "/bin/sh", ZipEntry::Kind::kLink}});
  std::string deep_name;
  // 2,500 "d/" levels are far beyond the nesting limit of 128 named in the expected text.
  for (int i = 0; i < 2500; ++i) deep_name += "d/";
  deep_name += "payload.bin";
  const std::string deep = make_zip({{"setup.exe", "MZ"}, {deep_name, "x"}});
  struct Case {
    const char* what;
    std::string package;
    ServerReply reply;
    std::optional<std::string> signature;
    std::string answer;
    std::vector<Event> events;
  };
  const auto whole = [](const std::string& bytes) { return ServerReply::text(200, bytes); };
  // A status outside 2xx stops the transfer before the body, so the first two cases send no
  // events.
  const Case kCases[] = {
      {"status 404",
       package,
       ServerReply::text(404, "gone"),
       std::nullopt,
       "update install failed: `Download request failed with status: 404 Not Found`",
       {}},
      {"status 599",
       package,
       ServerReply::text(599, "odd"),
       std::nullopt,
       "update install failed: `Download request failed with status: 599 <unknown status code>`",
       {}},
      {"a connection cut mid-body",
       package,
       [&] {
         // The last piece is emptied and the connection closed, so only 2000 of the promised 3000
         // bytes arrive. Their events read 33 and 66 percent, and no finishing event follows.
         ServerReply r = in_pieces(package, {1000, 1000, 1000});
         r.pieces.back() = "";
         r.headers = {{"Content-Length", "3000"}};
         r.close = true;
         return r;
       }(),
       std::nullopt,
       "update install failed: error decoding response body for url (" + url + ")",
       {{1000, 1000, 3000, 33, false}, {1000, 2000, 3000, 66, false}}},
      {"another key", package, whole(package), other_keys().sign(package),
       "update install failed: The signature was created with a different key than the one "
       "provided",
       all_events},
      {"a legacy signature", package, whole(package), keys().sign(package, true),
       "update install failed: StreamVerifier only supports non-legacy mode signatures",
       all_events},
      {"a tampered package",
       package,
       whole(package + "!"),
       keys().sign(package),
       "update install failed: The signature verification failed",
       {{3001, 3001, 3001, 100, false}, {0, 3001, 3001, 100, true}}},
      {"a signature that is no signature", package, whole(package), std::string("c2lnbmF0dXJl"),
       "update install failed: Invalid encoding in minisign data", all_events},
      {"a zip with only a text file",
       text_only,
       whole(text_only),
       std::nullopt,
       "update install failed: binary for the current target not found in the archive",
       {{text_only.size(), text_only.size(), text_only.size(), 100, false},
        {0, text_only.size(), text_only.size(), 100, true}}},
      {"a zip-slip entry",
       slip,
       whole(slip),
       std::nullopt,
       "update install failed: archive entry `../evil.exe` points outside the extraction folder",
       {{slip.size(), slip.size(), slip.size(), 100, false},
        {0, slip.size(), slip.size(), 100, true}}},
      {"a link entry",
       link,
       whole(link),
       std::nullopt,
       "update install failed: archive entry `setup.exe` is a link",
       {{link.size(), link.size(), link.size(), 100, false},
        {0, link.size(), link.size(), 100, true}}},
      {"an entry 2,500 folders deep",
       deep,
       whole(deep),
       std::nullopt,
       "update install failed: archive entry `" + deep_name +
           "` is nested more than 128 levels deep",
       {{deep.size(), deep.size(), deep.size(), 100, false},
        {0, deep.size(), deep.size(), 100, true}}},
      {"a package of no known kind",
       "#!/bin/sh\n",
       whole("#!/bin/sh\n"),
       std::nullopt,
       "update install failed: invalid updater binary format",
       {{10, 10, 10, 100, false}, {0, 10, 10, 100, true}}},
  };
  for (const auto& c : kCases) {
    host_ = std::make_unique<platform::FakeHost>();
    publish_reply(c.package, c.reply, c.signature);
    EXPECT_EQ(install(), c.answer) << c.what;
    EXPECT_EQ(events(), expected(c.events)) << c.what;
    // An empty temp parent after each case shows the private folder was removed on that failure.
    EXPECT_TRUE(temp_entries().empty()) << c.what;
  }
  EXPECT_TRUE(launcher_.launched().empty());
  // Nothing from the zip-slip entry may land beside the private folders.
  EXPECT_FALSE(fs::exists(temp_parent() / "evil.exe"));
}

TEST_F(UpdateInstall, AnInstallerThatCannotStartIsReportedAndRemoved) {
  publish("/pkg", setup_program(100), keys());
  // The launcher's error text becomes the answer. The launcher still recorded one attempt, and the
  // folder is gone.
  launcher_.set_failure("Exec format error (os error 8)");
  EXPECT_EQ(install(), "update install failed: Exec format error (os error 8)");
  EXPECT_EQ(launcher_.launched().size(), 1u);
  EXPECT_TRUE(temp_entries().empty());
}

// The package is never held whole: a Content-Length above the limit is refused before the body,
// and a body without one is cut off at the limit.
TEST_F(UpdateInstall, OversizedPackagesAreRefused) {
  UpdaterSettings small = settings();
  // With a 1000-byte limit, a plain text reply's Content-Length of 2500 is refused in on_head, so
  // no events are sent.
  small.max_package_bytes = 1000;
  const std::string package = setup_program(2500);

  publish_reply(package, ServerReply::text(200, package));
  EXPECT_EQ(install(small), "update install failed: package too large");
  EXPECT_TRUE(events().empty());

  host_ = std::make_unique<platform::FakeHost>();
  // Without a length, pieces of 600 and 400 reach exactly 1000, and the piece of 1500 is refused
  // before it is reported.
  ServerReply chunked = in_pieces(package, {600, 400, 1500});
  chunked.chunked = true;
  publish_reply(package, chunked);
  EXPECT_EQ(install(small), "update install failed: package too large");
  EXPECT_EQ(events(), expected({{600, 600, kNoTotal, kNoPercent, false},
                                {400, 1000, kNoTotal, kNoPercent, false}}));
  EXPECT_TRUE(temp_entries().empty());

  // Exactly at the limit is fine.
  host_ = std::make_unique<platform::FakeHost>();
  publish_reply(setup_program(1000), ServerReply::text(200, setup_program(1000)));
  EXPECT_EQ(install(small), "installer started");
}

// A server that stops sending in the middle of the package is given up by the low-speed abort.
TEST_F(UpdateInstall, AStalledDownloadEnds) {
  const std::string package = setup_program(4000);
  // The server stops after half the package. The last event is 2000 of 4000 at 50 percent, and no
  // finishing event is sent.
  publish_reply(package, ServerReply::with_fault(ServerFault::kStallMidBody, package));
  EXPECT_EQ(install(), "update install failed: error decoding response body for url (" +
                           server().url("/pkg") + ")");
  EXPECT_FALSE(events().empty());
  EXPECT_EQ(events().back(), event_json({2000, 2000, 4000, 50, false}));
  EXPECT_TRUE(temp_entries().empty());
}

}  // namespace
}  // namespace korvo::updater
