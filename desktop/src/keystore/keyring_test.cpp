/*
 * Tests the keyring rules against a fake store that counts calls and can be made to fail, then
 * once against the desktop's Secret Service store. The cases cover missing versus empty values,
 * the exact size limits, refused calls never reaching the store, non-UTF-8 stored data, and the
 * text of each store error.
 */
#include "keystore/keyring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fake/fake_credential_backend.h"
#include "platform/linux/secret_service_backend.h"

namespace korvo::keystore {
namespace {

using platform::CredentialError;
using platform::FakeCredentialBackend;
using Op = FakeCredentialBackend::Op;

// The value limit is quoted in UTF-16 bytes, twice 1280.
const std::string kAccountTooLong = "Attribute 'user' is longer than platform limit of 513 chars";
const std::string kValueTooLong =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

// `units` UTF-16 code units made of characters outside the Basic Multilingual Plane (two units
// each, four UTF-8 bytes), plus one ASCII character when `units` is odd.
std::string astral_text(std::size_t units) {
  // For 1281 the loop runs for i = 0, 2, ..., 1278, adding 640 four-byte characters (1280 units),
  // and then one 'k' makes 1281.
  std::string text;
  for (std::size_t i = 0; i + 1 < units; i += 2) text += "\xF0\x9F\x94\x91";  // U+1F511
  if (units % 2 == 1) text += "k";
  return text;
}

// utf16_length counts units, not characters or bytes, for ASCII, three-byte and four-byte text.
TEST(Utf16LengthTest, CountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("M\xE1\xBA\xAD"), 2u);     // "Mậ": two characters, one unit each
  EXPECT_EQ(utf16_length("\xF0\x9F\x94\x91"), 2u);  // a surrogate pair
  EXPECT_EQ(utf16_length(astral_text(1281)), 1281u);
}

// A missing account reads as nullopt and deleting it succeeds. A stored empty string reads back as
// an engaged optional holding "".
TEST(KeyringTest, ValuesRoundTripAndMissingIsDistinctFromEmpty) {
  FakeCredentialBackend store;
  auto missing = keyring_get(store, "nobody");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  EXPECT_TRUE(keyring_delete(store, "nobody"));

  ASSERT_TRUE(keyring_set(store, "empty", ""));
  auto empty = keyring_get(store, "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::optional<std::string>(""));

  const std::string vietnamese = "M\xE1\xBA\xAD t kh\xE1\xBA\xA9u";
  ASSERT_TRUE(keyring_set(store, "vault:a.korvo", vietnamese));
  EXPECT_EQ(store.peek(kServiceName, "vault:a.korvo"), vietnamese);  // under the service name
  auto read = keyring_get(store, "vault:a.korvo");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, vietnamese);
  ASSERT_TRUE(keyring_delete(store, "vault:a.korvo"));
  EXPECT_EQ(store.peek(kServiceName, "vault:a.korvo"), std::nullopt);
}

// The values at each limit are written first and the write count is kept. Every refused call after
// that must leave the write, read and removal counts unchanged, which shows the checks run before
// the store. The account is measured in bytes, the value in UTF-16 units, and the account is
// checked first when both are too long.
TEST(KeyringTest, LimitsAreExactAndCheckedBeforeTheStore) {
  FakeCredentialBackend store;
  const std::string account_513(513, 'a');
  const std::string account_514(514, 'a');
  // Counted in bytes: 171 three-byte characters are 513 bytes, one more byte is too many.
  std::string wide_513;
  for (int i = 0; i < 171; ++i) wide_513 += "\xE1\xBA\xAD";

  EXPECT_TRUE(keyring_set(store, account_513, "v"));
  EXPECT_TRUE(keyring_set(store, wide_513, "v"));
  EXPECT_TRUE(keyring_set(store, "units", astral_text(1280)));
  EXPECT_TRUE(keyring_set(store, "ascii", std::string(1280, 'x')));
  const int writes = store.call_count(Op::kWrite);

  struct Refusal {
    Result<void, std::string> result;
    const std::string& text;
  };
  const Refusal refusals[] = {
      {keyring_set(store, account_514, "v"), kAccountTooLong},
      {keyring_set(store, wide_513 + "a", "v"), kAccountTooLong},
      {keyring_set(store, "units", astral_text(1281)), kValueTooLong},
      {keyring_set(store, "units", std::string(1281, 'x')), kValueTooLong},
      {keyring_set(store, account_514, astral_text(1281)), kAccountTooLong},  // account first
      {keyring_delete(store, account_514), kAccountTooLong},
  };
  for (const Refusal& refusal : refusals) {
    ASSERT_FALSE(refusal.result);
    EXPECT_EQ(refusal.result.error(), refusal.text);
  }
  auto get = keyring_get(store, account_514);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error(), kAccountTooLong);

  EXPECT_EQ(store.call_count(Op::kWrite), writes);
  EXPECT_EQ(store.call_count(Op::kRead), 0);
  EXPECT_EQ(store.call_count(Op::kRemove), 0);
  EXPECT_EQ(store.peek(kServiceName, "units"),
            astral_text(1280));  // the refused value left nothing
}

TEST(KeyringTest, StoredBytesThatAreNotTextAreRefused) {
  FakeCredentialBackend store;
  // put stores the bytes directly rather than through keyring_set, so only the read-side UTF-8
  // check can refuse them.
  store.put(kServiceName, "odd", "\xFF\xFE\x41");  // what another program could have written
  auto read = keyring_get(store, "odd");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Data is not UTF-8 encoded");
}

// Each error kind, returned by every operation, becomes the same text for get, set and delete, and
// the stored value stays as it was. Even no_entry from remove is returned as an error here, not
// turned into success.
TEST(KeyringTest, StoreFailuresBecomeTheirTexts) {
  struct Case {
    CredentialError error;
    const char* text;
  };
  const Case cases[] = {
      {CredentialError::unavailable("the default keyring is locked"),
       "Couldn't access platform secure storage: the default keyring is locked"},
      {CredentialError::no_entry(), "No matching entry found in secure storage"},
      {CredentialError::failure("org.freedesktop.DBus.Error.NoReply"),
       "Platform secure storage failure: org.freedesktop.DBus.Error.NoReply"},
  };
  for (const Case& c : cases) {
    FakeCredentialBackend store;
    store.put(kServiceName, "a", "kept");
    store.fail_always(Op::kRead, c.error);
    store.fail_always(Op::kWrite, c.error);
    store.fail_always(Op::kRemove, c.error);
    auto get = keyring_get(store, "a");
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error(), c.text);
    auto set = keyring_set(store, "a", "new");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), c.text);
    auto del = keyring_delete(store, "a");
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error(), c.text);
    EXPECT_EQ(store.peek(kServiceName, "a"), "kept");
  }
}

// The limits hold in the real store too: the longest account and value round-trip.
TEST(KeyringSecretServiceTest, LongestAccountAndValueRoundTrip) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "the keyring tests need a D-Bus session: run under scripts/with-session";
  platform::SecretServiceBackend store;
  // The process id keeps concurrent runs from sharing an entry, and padding with 'a' makes the
  // account exactly 513 bytes, the account limit.
  const std::string account = "korvo-keystore-test-" + std::to_string(::getpid()) + "-";
  const std::string longest_account = account + std::string(513 - account.size(), 'a');
  // 1279 units of text plus one NUL byte reach exactly 1280 UTF-16 units, the value limit, and
  // show that an embedded zero byte round-trips.
  const std::string longest_value = astral_text(1279) + std::string("\0", 1);
  auto set = keyring_set(store, longest_account, longest_value);
  ASSERT_TRUE(set) << set.error();
  auto read = keyring_get(store, longest_account);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, longest_value);
  ASSERT_TRUE(keyring_delete(store, longest_account));
  // After deletion the real store reports the entry as missing, not as an error.
  auto gone = keyring_get(store, longest_account);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
}

}  // namespace
}  // namespace korvo::keystore
