// Fuzzes verify_bootstrap two ways, chosen by bit 0 of the first input byte:
//   0: the rest is an envelope, verified against a fixed pinned key, or with no pin when bit 1 is
//      set (so that envelopes with other keys reach the key and signature checks);
//   1: the rest is a configuration text, put in an envelope signed by the pinned key, so that every
//      input reaches the configuration reader and the rules behind the signature check.
// Every outcome must be a result or one error whose text can be made; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/verify_bootstrap.h"

namespace {

const korvo::bootstrap_test::TestSigner& signer() {
  static const auto* signer =
      new korvo::bootstrap_test::TestSigner(korvo::bootstrap_test::TestSigner::fixture());
  return *signer;
}

void check(std::string_view envelope, std::optional<std::string_view> pinned) {
  auto result = korvo::verify_bootstrap(korvo::as_bytes(envelope), pinned);
  if (result) {
    const std::string json = korvo::serialize_verified_bootstrap(*result);
    if (json.empty() || result->pinned != pinned.has_value()) __builtin_trap();
  } else if (korvo::bootstrap_error_text(result.error()).empty()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string pinned = signer().public_key_b64url();
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    check(rest, (data[0] & 2) == 0 ? std::optional<std::string_view>(pinned) : std::nullopt);
  } else {
    check(korvo::bootstrap_test::signed_envelope(signer(), rest), pinned);
  }
  return 0;
}
