/*
 * Puts the platform-independent rules around a credential store. Each call first turns the account
 * into an entry under the service name, refusing accounts over the byte limit before the store is
 * touched, then calls the store and turns its errors into texts. keyring_set also refuses values
 * over the UTF-16 limit. keyring_get refuses and wipes stored bytes that are not UTF-8.
 */
#include "keystore/keyring.h"

#include <fmt/format.h>

#include "base/secret_key.h"
#include "base/utf8.h"

namespace korvo::keystore {
namespace {

using platform::CredentialError;
using platform::CredentialErrorKind;

constexpr std::string_view kTooLongTemplate =
    "Attribute '{}' is longer than platform limit of {} chars";

std::string too_long(std::string_view attribute, std::size_t limit) {
  // fmt::runtime is needed because the template is a string_view constant, not a literal that can
  // be checked at compile time.
  return fmt::format(fmt::runtime(kTooLongTemplate), attribute, limit);
}

}  // namespace

// Counts one unit per byte that is not a continuation byte, and one more per byte at or above
// 0xF0. For F0 9F 94 91, F0 counts 1, the three continuation bytes count nothing, and F0 adds 1
// more, giving 2.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts one character
    if (byte >= 0xF0) ++units;           // four-byte characters take a surrogate pair
  }
  return units;
}

Result<CredentialEntry, std::string> credential_entry(std::string_view account) {
  if (account.size() > kMaxAccountBytes) return make_unexpected(too_long("user", kMaxAccountBytes));
  return CredentialEntry{kServiceName, account};
}

std::string credential_error_text(const CredentialError& error) {
  switch (error.kind) {
    case CredentialErrorKind::kUnavailable:
      return "Couldn't access platform secure storage: " + error.detail;
    case CredentialErrorKind::kNoEntry:
      return "No matching entry found in secure storage";
    case CredentialErrorKind::kFailure:
      // kFailure, and any kind the switch does not list, fall through to the generic failure text
      // below.
      break;
  }
  return "Platform secure storage failure: " + error.detail;
}

Result<std::optional<std::string>, std::string> keyring_get(platform::CredentialBackend& store,
                                                            std::string_view account) {
  KORVO_ASSIGN_OR_RETURN(const CredentialEntry entry, credential_entry(account));
  auto read = store.read(entry.service, entry.account);
  if (!read) return make_unexpected(credential_error_text(read.error()));
  std::optional<std::string> value = std::move(*read);
  if (value && !is_valid_utf8(*value)) {
    secure_zero(value->data(), value->size());
    return make_unexpected(std::string("Data is not UTF-8 encoded"));
  }
  return value;
}

Result<void, std::string> keyring_set(platform::CredentialBackend& store, std::string_view account,
                                      std::string_view value) {
  KORVO_ASSIGN_OR_RETURN(const CredentialEntry entry, credential_entry(account));
  if (utf16_length(value) > kMaxValueUtf16Units) {
    // The limit is quoted as 2 * 1280 = 2560, the value's size in UTF-16 bytes.
    return make_unexpected(too_long("password encoded as UTF-16", 2 * kMaxValueUtf16Units));
  }
  auto written = store.write(entry.service, entry.account, value);
  if (!written) return make_unexpected(credential_error_text(written.error()));
  return {};
}

Result<void, std::string> keyring_delete(platform::CredentialBackend& store,
                                         std::string_view account) {
  KORVO_ASSIGN_OR_RETURN(const CredentialEntry entry, credential_entry(account));
  auto removed = store.remove(entry.service, entry.account);
  if (!removed) return make_unexpected(credential_error_text(removed.error()));
  return {};
}

}  // namespace korvo::keystore
