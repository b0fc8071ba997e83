// The two commands as the program runs them: through the dispatcher, as tasks, with the updater
// section of the application context and the system's trust store. The test's CA reaches that
// store through a private mount namespace; nothing the program trusts is widened for it.
#include "updater/update_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/invoke_harness.h"
#include "bootstrap/service_identity.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_installer_launcher.h"
#include "testing/system_store.h"
#include "updater/update_progress.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;
using korvo::testing::LoopbackServer;
using korvo::testing::ServerReply;
using korvo::testing::ServerRequest;

// The dispatcher table that both tests hand to invoke_once. Both commands are registered as async,
// so each call runs as a task on the TaskRuntime that each invocation builds for itself.
const app::CommandSpec kCommands[] = {
    {"korvo_check_update", app::CommandMode::kAsync, &korvo_check_update},
    {"korvo_install_update", app::CommandMode::kAsync, &korvo_install_update},
};

class UpdateCommands : public testing::UpdaterTest {};

// Reports a mismatch from the child, where no test assertion can reach the runner.
bool same(const std::string& what, const std::string& got, const std::string& want) {
  // Returning a bool instead of asserting lets the child collect every mismatch with &= and turn
  // them into one exit status.
  if (got == want) return true;
  std::fprintf(stderr, "%s:\n  got:  %s\n  want: %s\n", what.c_str(), got.c_str(), want.c_str());
  return false;
}

TEST_F(UpdateCommands, RunThroughTheDispatcherAgainstTheSystemStore) {
  const korvo::testing::TestCa ca = korvo::testing::TestCa::create("Korvo Store Root");
  // The folder holds the test CA for the child's trust store. It is removed after the child has
  // ended, whatever the child's result.
  const fs::path store = korvo::testing::make_store_folder(ca, "updater-commands");
  // "MZ" followed by 98 bytes makes a 100-byte package. With that leading mark the package is
  // recognised as an executable and renamed to setup.exe, which the launch check below expects.
  const std::string package = "MZ" + std::string(98, 'p');
  const std::string signature = keys().sign(package);
  // The key that the test build compiles in, as the program's own settings carry it.
  const config::UpdaterConfig profile = config::updater_config(kBaseDomain, kUpdaterPublicKey);
  const fs::path temp = temp_parent();

  // The lambda runs in a child process with the store mounted, and its 0 or 1 is the verdict.
  // kNoNamespace means no private mount namespace could be made.
  const int result = korvo::testing::run_with_system_store(store, [&] {
    ::setenv("TMPDIR", temp.c_str(), 1);
    LoopbackServer::Options options;
    options.tls_ca = &ca;
    LoopbackServer server(options);
    server.on("/pkg", [&](const ServerRequest&) { return ServerReply::text(200, package); });
    // Each call registers the description route again with a new version. The later call is relied
    // on to take over the route, so one server serves both rounds.
    const auto describe = [&](std::string_view version) {
      server.on("/dl/latest.json", [&, version = std::string(version)](const ServerRequest&) {
        return ServerReply::text(
            200, fmt::format(R"({{"version":"{}","notes":"Ghi chú","url":"{}","signature":"{}"}})",
                             version, server.url("/pkg"), signature));
      });
    };
    // The endpoint is this server's, and the public key comes from the program's own profile. The
    // signature made by keys() must therefore verify against the compiled-in key.
    config::UpdaterConfig config{{server.url("/dl/latest.json")}, profile.pubkey};
    platform::FakeInstallerLauncher launcher;
    platform::RunningProgram program;
    program.executable = fs::path("/opt/korvo/korvo-desktop");
    program.arguments = {"--from-test"};
    // The running program's "--from-test" is the argument the installer's command line must carry
    // after /ARGS.
    launcher.set_running_program(program);

    // A fresh queued FakeHost per call makes the output hold only this call's emitted events,
    // followed by its answer.
    const auto invoke = [&](std::string_view command) {
      platform::FakeHost host(platform::FakeHost::Posting::kQueued);
      TaskRuntime runtime;
      app::CommandContext context{&host, &runtime, nullptr};
      context.updater = &config;
      context.installer = &launcher;
      return app::invoke_once(kCommands, command, "{}", host, context).output;
    };

    bool ok = true;
    describe("0.1.2");
    // The version served equals the program's 0.1.2, so available is false and latestVersion and
    // notes are written as null.
    ok &= same("check, same version", invoke("korvo_check_update"),
               R"({"available":false,"currentVersion":"0.1.2","latestVersion":null,"notes":null})"
               "\n");
    ok &= same("install, same version", invoke("korvo_install_update"), "\"already_up_to_date\"\n");
    // The served "v0.2.0" comes back as latestVersion "0.2.0", so the leading "v" is dropped.
    describe("v0.2.0");
    ok &= same("check, newer", invoke("korvo_check_update"),
               R"({"available":true,"currentVersion":"0.1.2","latestVersion":"0.2.0",)"
               R"("notes":"Ghi chú"})"
               "\n");
    // The 100-byte body arrives as one chunk: chunk 100 of 100 at 100 percent, then the finishing
    // event with chunk 0. The answer is null because the fake launcher returns instead of ending
    // the process.
    ok &= same("install, newer", invoke("korvo_install_update"),
               "host emit korvo-updater-progress " +
                   updater_progress_json({100, 100, 100, 100, false}) +
                   "\nhost emit korvo-updater-progress " +
                   updater_progress_json({0, 100, 100, 100, true}) + "\nnull\n");
    const auto launched = launcher.launched();
    if (launched.size() != 1 || fs::path(launched[0].program).filename() != "setup.exe" ||
        launched[0].arguments !=
            std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--from-test"}) {
      std::fprintf(stderr, "the installer was not handed over as expected\n");
      ok = false;
    }
    const auto requests = server.requests();
    // Every request, the description as well as the package, must carry the updater's user agent.
    for (const auto& request : requests) {
      ok &= same("user agent", request.header("user-agent").value_or(""), "korvo-updater/1.0.0");
    }
    return ok ? 0 : 1;
  });
  fs::remove_all(store);
  // A host without private mount namespaces skips the test instead of failing it.
  if (result == korvo::testing::kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0) << "see the child's report above";
}

// A context with no updater section and no installer makes the dispatcher refuse both commands
// with the same text.
TEST_F(UpdateCommands, WithoutTheirServicesTheCommandsSaySo) {
  platform::FakeHost host(platform::FakeHost::Posting::kQueued);
  TaskRuntime runtime;
  app::CommandContext context{&host, &runtime, nullptr};
  for (const char* command : {"korvo_check_update", "korvo_install_update"}) {
    EXPECT_EQ(app::invoke_once(kCommands, command, "{}", host, context).output,
              fmt::format("error: state not available for command {}\n", command));
  }
}

}  // namespace
}  // namespace korvo::updater
