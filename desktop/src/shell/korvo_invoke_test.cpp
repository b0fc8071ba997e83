// korvo-invoke, the program, over the program's real command table: its usage, exit codes and
// output, its arguments from the command line or standard input, and commands of each feature
// run through it (the in-memory credential store, and with --keyring the real keyring, which needs
// a D-Bus session: run under scripts/with-session; the update commands against the program's own
// update endpoint).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "appdata/app_data.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/service_identity.h"
#include "bootstrap/verify_bootstrap.h"
#include "json/json_writer.h"
#include "keystore/keyring.h"
#include "platform/linux/secret_service_backend.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/system_store.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"
#include "updater/update_progress.h"
#include "updater/updater_test_support.h"
#include "vault/vault_test_support.h"

namespace korvo::shell {
namespace {

namespace fs = std::filesystem;
using bootstrap_test::signed_envelope;
using bootstrap_test::TestSigner;
using bootstrap_test::valid_config_json;
using vault::testing::read_file;
using vault::testing::write_file;

struct ProgramRun {
  int exit_code;
  std::string output;  // standard output and standard error
};

// Runs `sh -c "{shell_prefix}korvo-invoke {arguments} 2>{standard_error}"`.
ProgramRun run_shell_line(const std::string& shell_prefix, const std::string& arguments,
                          const std::string& standard_error = "&1") {
  const std::string line =
      shell_prefix + KORVO_INVOKE_PATH + " " + arguments + " 2>" + standard_error;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

ProgramRun run_program(const std::string& arguments) { return run_shell_line("", arguments); }

// `command` with `args_json` as its one command-line argument (which must hold no single quote).
ProgramRun run_with_argument(const std::string& command, const std::string& args_json) {
  EXPECT_EQ(args_json.find('\''), std::string::npos);
  return run_program(command + " '" + args_json + "'");
}

// `command` with "-", `args_json` piped into its standard input.
ProgramRun run_with_stdin(const std::string& command, const std::string& args_json) {
  const korvo::testing::ScratchDir scratch("korvo-invoke-stdin-test");
  const fs::path file = scratch.path() / "args.json";
  std::ofstream(file, std::ios::binary) << args_json;
  return run_shell_line("cat '" + file.string() + "' | ", command + " -");
}

TEST(KorvoInvoke, ExitCodesAndOutput) {
  const ProgramRun usage = run_program("");
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.output,
            "usage: korvo-invoke [--keyring] <command> '<json args>' (or - to read them from "
            "standard input)\n");

  const ProgramRun not_json = run_program("korvo_notify '{'");
  EXPECT_EQ(not_json.exit_code, 2);
  EXPECT_EQ(not_json.output,
            "korvo-invoke: arguments are not JSON: EOF while parsing an object at line 1 column "
            "1\n");

  const ProgramRun unknown = run_program("korvo_no_such_command '{}'");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.output, "error: command korvo_no_such_command not found\n");

  // The harness gives commands their services: an empty credential store answers null.
  const ProgramRun keystore = run_program("korvo_keystore_get '{\"account\":\"nobody\"}'");
  EXPECT_EQ(keystore.exit_code, 0);
  EXPECT_EQ(keystore.output, "null\n");

  // Standard input is read as the arguments would be, to its end: empty is not JSON.
  const ProgramRun empty_stdin = run_shell_line("true | ", "korvo_keystore_get -");
  EXPECT_EQ(empty_stdin.exit_code, 2);
  EXPECT_EQ(empty_stdin.output,
            "korvo-invoke: arguments are not JSON: EOF while parsing a value at line 1 column 0\n");
}

class KorvoInvokeBootstrap : public ::testing::Test {
 protected:
  std::string record() const {
    return serialize_verified_bootstrap(verify_bootstrap(as_bytes(good_), key_).value());
  }
  static std::string verify_args(std::string_view envelope, std::optional<std::string_view> key) {
    json::JsonWriter w;
    w.begin_object().key("envelopeJson").string(envelope);
    if (key) w.key("pinnedPubkeyB64url").string(*key);
    w.end_object();
    return w.take();
  }

  const TestSigner signer_ = TestSigner::fixture();
  const std::string key_ = signer_.public_key_b64url();
  const std::string good_ = signed_envelope(signer_, valid_config_json(3));
};

TEST_F(KorvoInvokeBootstrap, PrintsTheRecordOrTheError) {
  ASSERT_EQ(good_.find('\''), std::string::npos);

  const ProgramRun good = run_with_argument("korvo_verify_bootstrap", verify_args(good_, key_));
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.output, record() + "\n");

  const std::string other = TestSigner::generate().public_key_b64url();
  const ProgramRun mismatch =
      run_with_argument("korvo_verify_bootstrap", verify_args(good_, other));
  EXPECT_EQ(mismatch.exit_code, 1);
  EXPECT_EQ(mismatch.output, "error: bootstrap publicKey does not match pinned key\n");

  const std::string tampered = signed_envelope(signer_, valid_config_json(3)) + "x";
  const ProgramRun bad = run_with_argument("korvo_verify_bootstrap", verify_args(tampered, key_));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.output,
            "error: malformed bootstrap envelope: trailing characters at line 1 column " +
                std::to_string(tampered.size()) + "\n");

  if (TestSigner::fixture().public_key_b64url() == kBootstrapSignerKeyB64url) {
    const ProgramRun built_in =
        run_with_argument("korvo_verify_bootstrap", verify_args(good_, std::nullopt));
    EXPECT_EQ(built_in.exit_code, 0);
    EXPECT_EQ(built_in.output, record() + "\n");
  }
}

// Envelopes around the size limit make arguments larger than a pipe's buffer; read from standard
// input they answer as they do from the command line. Past 128 KiB only standard input can carry
// them.
TEST_F(KorvoInvokeBootstrap, ArgumentsFromStandardInputAnswerAsFromTheCommandLine) {
  const std::string at_limit = good_ + std::string(kMaxBootstrapEnvelopeBytes - good_.size(), ' ');
  const struct {
    std::string envelope;
    int exit_code;
    std::string output;
    bool fits_an_argument;
  } cases[] = {
      {at_limit, 0, record() + "\n", true},
      {good_ + std::string(70 * 1024 - good_.size(), ' '), 1,
       "error: bootstrap envelope too large (71680 bytes)\n", true},
      {good_ + std::string(200'000 - good_.size(), ' '), 1,
       "error: bootstrap envelope too large (200000 bytes)\n", false},
  };
  for (const auto& c : cases) {
    const std::string args = verify_args(c.envelope, key_);
    const ProgramRun piped = run_with_stdin("korvo_verify_bootstrap", args);
    EXPECT_EQ(piped.exit_code, c.exit_code) << c.envelope.size();
    EXPECT_EQ(piped.output, c.output) << c.envelope.size();
    if (c.fits_an_argument) {
      const ProgramRun given = run_with_argument("korvo_verify_bootstrap", args);
      EXPECT_EQ(given.exit_code, piped.exit_code) << c.envelope.size();
      EXPECT_EQ(given.output, piped.output) << c.envelope.size();
    }
  }
}

class KorvoInvokeVault : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("LOCALAPPDATA", home_.path().string());
    ASSERT_TRUE(appdata::ensure_drive_layout(root_));
  }

  vault::testing::ScratchDir home_;
  korvo::testing::ScopedEnv env_;
  fs::path root_ = home_ / "KorvoChat" / "KorvoDrive";
};

// The program starts with an empty in-memory store, so the key comes from a legacy key file, which
// the command migrates into that store first.
TEST_F(KorvoInvokeVault, DecryptsWithALegacyKeyFile) {
  const vault::testing::SealedFile sealed =
      vault::testing::seal_for_test("via the program", "program.txt");
  write_file(root_ / "Vault" / "p.korvo", sealed.bytes);
  write_file(root_ / "Vault" / "p.korvo.key.txt", sealed.key_text);
  const ProgramRun run = run_with_argument("korvo_decrypt_vault_file", R"({"filename":"p.korvo"})");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const fs::path saved = root_ / "Inbox" / "program.txt";
  EXPECT_EQ(run.output, R"({"filename":"program.txt","savedPath":")" + saved.string() +
                            R"(","sizeBytes":15})"
                            "\n");
  EXPECT_EQ(read_file(saved), "via the program");
}

// With --keyring the program reads the file's key from the desktop's real keyring.
TEST_F(KorvoInvokeVault, KeyringOptionReadsTheKeyFromTheRealKeyring) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "the keyring tests need a D-Bus session: run under scripts/with-session";
  const std::string name = "invoke-" + std::to_string(::getpid()) + ".bin";
  const std::string vault_name = name + ".korvo";
  platform::SecretServiceBackend keyring;
  const vault::testing::SealedFile sealed = vault::testing::seal_for_test("from the keyring", name);
  write_file(root_ / "Vault" / vault_name, sealed.bytes);
  ASSERT_TRUE(keystore::keyring_set(keyring, "vault:" + vault_name, sealed.key_text));

  const ProgramRun run =
      run_program("--keyring korvo_decrypt_vault_file '{\"filename\":\"" + vault_name + "\"}'");
  (void)keystore::keyring_delete(keyring, "vault:" + vault_name);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const fs::path saved = root_ / "Inbox" / name;
  EXPECT_EQ(run.output, R"({"filename":")" + name + R"(","savedPath":")" + saved.string() +
                            R"(","sizeBytes":16})"
                            "\n");
  EXPECT_EQ(read_file(saved), "from the keyring");
}

// The update commands as the program runs them: its own update endpoint (https on the test base
// domain), reached through the system's proxy settings, where a test proxy routes it to a loopback
// HTTPS server, and trusted through the system's store, which a private mount namespace gives the
// test's CA for each run alone. The package is a zip holding a setup.exe that is a small script,
// signed with the test profile's update signer.
class KorvoInvokeUpdate : public ::testing::Test {
 protected:
  static constexpr char kPackagePath[] = "/dl/korvo-0.2.0-linux-x86_64.zip";

  void SetUp() override {
    if (::geteuid() != 0 && std::system("unshare --map-root-user --mount true 2>/dev/null") != 0) {
      GTEST_SKIP() << "no private mount namespace here";
    }
    const std::string setup = fmt::format(
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}.tmp'\nmv '{0}.tmp' '{0}'\n", report().string());
    package_ = updater::testing::make_zip({{"README.txt", "Korvo 0.2.0"}, {"setup.exe", setup}});
    const auto signer = updater::testing::MinisignKeys::test_profile_signer(dir_.path());
    const std::string description =
        fmt::format(R"({{"version":"0.2.0","notes":"Fixes","platforms":{{"linux-x86_64":{{)"
                    R"("url":"https://{}{}","signature":"{}"}}}}}})",
                    kBaseDomain, kPackagePath, signer.sign(package_));
    server_.on("/dl/latest.json", [description](const korvo::testing::ServerRequest&) {
      return korvo::testing::ServerReply::text(200, description);
    });
    server_.on(kPackagePath, [this](const korvo::testing::ServerRequest&) {
      return korvo::testing::ServerReply::text(200, package_);
    });
    proxy_.route(std::string(kBaseDomain) + ":443", server_.port());
    store_ = korvo::testing::make_store_folder(ca_, "korvo-invoke");
  }
  void TearDown() override {
    if (!store_.empty()) fs::remove_all(store_);
  }

  // korvo-invoke with `command` and no arguments in its own mount namespace, with the proxy and a
  // temporary folder of the test's; standard error goes to a file of its own.
  ProgramRun run_update_command(const std::string& command) {
    const std::string prefix = fmt::format(
        "env -u HTTPS_PROXY -u HTTP_PROXY -u ALL_PROXY -u all_proxy -u NO_PROXY -u no_proxy "
        "https_proxy={} TMPDIR='{}' unshare {} --mount --propagation private "
        "sh -c 'mount --bind \"$1\" /etc/ssl/certs && shift && exec \"$@\"' sh '{}' ",
        proxy_.url(), dir_.path().string(), ::geteuid() == 0 ? "" : "--map-root-user",
        store_.string());
    return run_shell_line(prefix, command + " '{}'", "'" + stderr_file().string() + "'");
  }
  std::string standard_error() const { return read_file(stderr_file()); }
  fs::path report() const { return dir_.path() / "installer-report.txt"; }
  fs::path stderr_file() const { return dir_.path() / "stderr.txt"; }

  // The installer runs on its own after the program has ended: wait for its report.
  bool wait_for_report() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(report())) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  static korvo::testing::LoopbackServer::Options tls_for_base_domain(
      const korvo::testing::TestCa& ca) {
    korvo::testing::LoopbackServer::Options options;
    options.tls_ca = &ca;
    options.tls_names = {std::string(kBaseDomain)};
    return options;
  }

  korvo::testing::ScratchDir dir_{"korvo-invoke-update-test"};
  korvo::testing::TestCa ca_ = korvo::testing::TestCa::create("Korvo Invoke Update Root");
  korvo::testing::LoopbackServer server_{tls_for_base_domain(ca_)};
  korvo::testing::TestProxy proxy_{korvo::testing::TestProxy::Options{}};
  std::string package_;
  fs::path store_;
};

TEST_F(KorvoInvokeUpdate, TheCheckAnswersFromTheProgramsUpdateEndpoint) {
  const ProgramRun run = run_update_command("korvo_check_update");
  EXPECT_EQ(run.exit_code, 0) << standard_error();
  EXPECT_EQ(run.output, R"({"available":true,"currentVersion":"0.1.2","latestVersion":"0.2.0",)"
                        R"("notes":"Fixes"})"
                        "\n")
      << standard_error();
  EXPECT_EQ(server_.request_count("/dl/latest.json"), 1u);
  EXPECT_EQ(server_.request_count(kPackagePath), 0u);
}

// The installer's start ends the process before any answer: the progress events are on standard
// output all the same, each printed as it was sent.
TEST_F(KorvoInvokeUpdate, TheInstallPrintsItsEventsBeforeTheInstallerEndsTheProcess) {
  const ProgramRun run = run_update_command("korvo_install_update");
  const std::uint64_t size = package_.size();
  EXPECT_EQ(run.exit_code, 0) << standard_error();
  EXPECT_EQ(run.output, "host emit korvo-updater-progress " +
                            updater::updater_progress_json({size, size, size, 100, false}) +
                            "\nhost emit korvo-updater-progress " +
                            updater::updater_progress_json({0, size, size, 100, true}) + "\n")
      << standard_error();
  ASSERT_TRUE(wait_for_report()) << "the installer did not run; " << standard_error();
  EXPECT_EQ(read_file(report()), "/P\n/UPDATE\n/R\n/ARGS\nkorvo_install_update\n{}\n");
  EXPECT_EQ(server_.request_count(kPackagePath), 1u);
}

}  // namespace
}  // namespace korvo::shell
