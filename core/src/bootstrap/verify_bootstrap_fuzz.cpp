// Fuzzes verify_bootstrap two ways, chosen by the first input byte:
//   even: the rest is an envelope, verified against a fixed pinned key;
//   odd:  the rest is a configuration text, put in an envelope signed by that key, so that every
//         input reaches the configuration reader and the rules behind the signature check.
// Every outcome must be a result or one error whose text can be made; nothing may crash.
#include <cstddef>
#include <cstdint>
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

void check(std::string_view envelope, std::string_view pinned) {
  auto result = korvo::verify_bootstrap(korvo::as_bytes(envelope), pinned);
  if (result) {
    const std::string json = korvo::serialize_verified_bootstrap(*result);
    if (json.empty() || !result->pinned) __builtin_trap();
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
    check(rest, pinned);
  } else {
    check(korvo::bootstrap_test::signed_envelope(signer(), rest), pinned);
  }
  return 0;
}
