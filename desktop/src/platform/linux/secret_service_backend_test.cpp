// The credential backends against one contract, and the Secret Service backend's refusals when the
// user's keyring cannot be used. The real backend needs a D-Bus session with an unlocked keyring:
// run under scripts/with-session.
#include "platform/linux/secret_service_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/fake/fake_credential_backend.h"
#include "platform/linux/posix_process_runner.h"
#include "testing/scratch_dir.h"

namespace korvo::platform {

// Found by argument-dependent lookup, so gtest prints a CredentialError as its kind's integer and
// its detail in failure messages.
void PrintTo(const CredentialError& error, std::ostream* os) {
  *os << "{kind " << static_cast<int>(error.kind) << ", \"" << error.detail << "\"}";
}

namespace {

// A service name of its own for each test, so that runs sharing one keyring never meet.
std::string unique_service() {
  // The process id separates concurrent test processes, and the atomic counter separates calls
  // within one process. The second call in process 4242 gives "test.korvo.platform.4242.2".
  static std::atomic<int> counter{0};
  return "test.korvo.platform." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

// A typed fixture: each contract test runs once against the fake backend and once against the
// Secret Service backend.
template <typename Backend>
class CredentialBackendContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the real backend needs a session bus; without one the test fails with a hint rather
    // than being skipped.
    if constexpr (std::is_same_v<Backend, SecretServiceBackend>) {
      ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
          << "the keyring tests need a D-Bus session: run under scripts/with-session";
    }
  }

  std::optional<std::string> read_ok(std::string_view account) {
    auto value = backend_.read(service_, account);
    // A read that fails is reported here and yields nullopt, so the failure is shown even where
    // the caller expected nullopt.
    EXPECT_TRUE(value) << value.error().detail;
    return value ? *value : std::nullopt;
  }

  Backend backend_;
  // Each test object draws its own service name, so no two tests share entries.
  const std::string service_ = unique_service();
};

using Backends = ::testing::Types<FakeCredentialBackend, SecretServiceBackend>;
TYPED_TEST_SUITE(CredentialBackendContract, Backends);

// Contract: an absent entry is not an error, neither for reading nor for removing.
TYPED_TEST(CredentialBackendContract, MissingEntryReadsAsNoneAndDeletesAsSuccess) {
  EXPECT_EQ(this->read_ok("never-written"), std::nullopt);
  auto removed = this->backend_.remove(this->service_, "never-written");
  EXPECT_TRUE(removed) << removed.error().detail;
}

// A longer value and then a shorter one: "3" read back after the 29-byte value shows that no bytes
// of the earlier value remain.
TYPED_TEST(CredentialBackendContract, StoreReadOverwriteDelete) {
  auto& store = this->backend_;
  const std::string& service = this->service_;
  ASSERT_TRUE(store.write(service, "alice", "first"));
  EXPECT_EQ(this->read_ok("alice"), "first");
  ASSERT_TRUE(store.write(service, "alice", "second, longer than the first"));
  EXPECT_EQ(this->read_ok("alice"), "second, longer than the first");
  ASSERT_TRUE(store.write(service, "alice", "3"));
  EXPECT_EQ(this->read_ok("alice"), "3");
  ASSERT_TRUE(store.remove(service, "alice"));
  EXPECT_EQ(this->read_ok("alice"), std::nullopt);
}

TYPED_TEST(CredentialBackendContract, ValuesComeBackByteForByte) {
  // The values are: empty, multibyte UTF-8, embedded NULs (length 11 given, or the literal would
  // stop at the first NUL), 2560 bytes, and bytes that are not UTF-8.
  const std::string values[] = {
      "",
      "M\xE1\xBA\xAD t kh\xE1\xBA\xA9u \xE2\x9C\x93 \xF0\x9F\x94\x91",  // Vietnamese, a check, a
                                                                        // key
      std::string("nul\0inside\0", 11), std::string(2560, 'x'),
      std::string("\xFF\xFE not UTF-8", 12),  // the backend moves bytes; callers check the text
  };
  // Each value gets its own account and is removed after its check, so the service is left empty.
  int n = 0;
  for (const std::string& value : values) {
    const std::string account = "value-" + std::to_string(n++);
    ASSERT_TRUE(this->backend_.write(this->service_, account, value)) << account;
    EXPECT_EQ(this->read_ok(account), value) << account;
    ASSERT_TRUE(this->backend_.remove(this->service_, account));
  }
}

// Accounts are matched exactly: a prefix, the empty account, another letter case and another
// service with the same account are each separate entries.
TYPED_TEST(CredentialBackendContract, EntriesAreKeptPerServiceAndAccount) {
  auto& store = this->backend_;
  const std::string other_service = unique_service();
  ASSERT_TRUE(store.write(this->service_, "vault:a.korvo", "key-a"));
  ASSERT_TRUE(store.write(this->service_, "vault:a.korvo.x", "key-ax"));
  ASSERT_TRUE(store.write(this->service_, "", "empty account"));
  ASSERT_TRUE(store.write(other_service, "vault:a.korvo", "other service"));
  EXPECT_EQ(this->read_ok("vault:a.korvo"), "key-a");
  EXPECT_EQ(this->read_ok("vault:a.korvo.x"), "key-ax");
  EXPECT_EQ(this->read_ok(""), "empty account");
  EXPECT_EQ(this->read_ok("VAULT:A.KORVO"), std::nullopt);

  ASSERT_TRUE(store.remove(this->service_, "vault:a.korvo"));
  EXPECT_EQ(this->read_ok("vault:a.korvo.x"), "key-ax");
  auto other = store.read(other_service, "vault:a.korvo");
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, "other service");
  // Removes what the test wrote, so the shared keyring keeps nothing.
  for (const char* account : {"vault:a.korvo.x", ""}) {
    ASSERT_TRUE(store.remove(this->service_, account));
  }
  ASSERT_TRUE(store.remove(other_service, "vault:a.korvo"));
}

// Only the real backend checks attribute text. Had "a\0b" been cut at the NUL, it would have
// reached the entry stored under "a", which must stay as written.
TEST(SecretServiceBackendTest, AccountThatNoEntryCanHoldIsRefusedNotTruncated) {
  SecretServiceBackend store;
  const std::string service = unique_service();
  ASSERT_TRUE(store.write(service, "a", "stored under a"));
  const std::string with_nul("a\0b", 3);
  const CredentialError nul = CredentialError::failure("account contains a NUL character");
  const CredentialError bad_utf8 = CredentialError::failure("account is not valid UTF-8");

  auto read = store.read(service, with_nul);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), nul);
  auto written = store.write(service, with_nul, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), nul);
  auto removed = store.remove(service, with_nul);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), nul);
  auto latin1 = store.read(service, "caf\xE9");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error(), bad_utf8);

  auto kept = store.read(service, "a");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "stored under a");
  ASSERT_TRUE(store.remove(service, "a"));
}

// The keyring scenarios below each need a D-Bus session of their own: the test runs this binary
// again under dbus-run-session with a throwaway HOME, where the child test checks the refusals.
constexpr const char* kChildTest = "SecretServiceBackendChild.DISABLED_EveryCallReportsUnavailable";

// The DISABLED_ prefix keeps ordinary runs from running it; the parent starts it with
// --gtest_also_run_disabled_tests. All three calls must report exactly the detail passed in the
// environment.
TEST(SecretServiceBackendChild, DISABLED_EveryCallReportsUnavailable) {
  const char* expected = std::getenv("KORVO_EXPECT_UNAVAILABLE");
  ASSERT_NE(expected, nullptr);
  SecretServiceBackend store;
  const CredentialError unavailable = CredentialError::unavailable(expected);
  auto read = store.read("test.korvo.platform", "someone");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), unavailable);
  auto written = store.write("test.korvo.platform", "someone", "secret");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), unavailable);
  auto removed = store.remove("test.korvo.platform", "someone");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), unavailable);
}

class SecretServiceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_ / "run");
    // The runtime folder given as XDG_RUNTIME_DIR is made accessible to its owner only, as the XDG
    // base folder rules require of that folder.
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
  }

  // Runs the child test in a new session; `prepare` is a shell line run inside it first.
  void expect_child_passes(const std::string& prepare, const std::string& expected_detail) {
    PosixProcessRunner runner;
    // sh -c takes the argument after the script as $0 and the rest as $@: the test binary and its
    // gtest flags. exec then replaces the shell with it.
    const std::string script = prepare + "\nexec \"$0\" \"$@\"";
    auto out = runner.run_capture(
        "env", {"-u", "GNOME_KEYRING_CONTROL", "-u", "SSH_AUTH_SOCK", "HOME=" + home_.string(),
                "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                "XDG_DATA_HOME=" + (home_ / "data").string(),
                "KORVO_EXPECT_UNAVAILABLE=" + expected_detail, "dbus-run-session", "--", "sh", "-c",
                script, std::filesystem::read_symlink("/proc/self/exe").string(),
                "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + kChildTest});
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_TRUE(out->status.success()) << out->standard_output << out->standard_error;
    // Exactly one test must have passed, since a filter that matched nothing would also exit with
    // success.
    EXPECT_NE(out->standard_output.find("[  PASSED  ] 1 test"), std::string::npos)
        << out->standard_output;
  }

  testing::ScratchDir scratch_{"korvo-keyring-test"};
  const std::filesystem::path& home_ = scratch_.path();
};

TEST_F(SecretServiceSessionTest, StoreWithoutAnyKeyringIsUnavailable) {
  // The shell no-op: nothing is prepared, so no keyring exists in the new session.
  expect_child_passes(":", "the default keyring does not exist");
}

TEST_F(SecretServiceSessionTest, LockedDefaultKeyringIsUnavailable) {
  // The daemon is started and unlocked with a password, then its login collection is locked over
  // D-Bus, so the default collection is found locked.
  expect_child_passes(
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null",
      "the default keyring is locked");
}

}  // namespace
}  // namespace korvo::platform
