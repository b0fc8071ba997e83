// The service's identity as compiled into the program: its base domain, the chat host and origin,
// the bootstrap endpoint, the bootstrap signer's public key and the update signer's public key.
//
// Two sets of values exist. The production set is what every release carries. The test set
// (CMake option KORVO_SERVICE_PROFILE=test, used by the dev and asan presets) names a domain under
// the reserved .test top-level domain and signers whose private keys live with the test fixtures
// (core/src/bootstrap/testdata). The choice is made when compiling; nothing at run time can switch
// it. Library functions take endpoints and keys as parameters, so their unit tests need neither
// set.
//
// Constants only; any thread.
#pragma once

#include <string_view>

#if !defined(KORVO_SERVICE_PROFILE_TEST)
#error "link korvo_service_identity, which says which service profile this build compiles in"
#endif

namespace korvo {

#if KORVO_SERVICE_PROFILE_TEST

inline constexpr std::string_view kBaseDomain = "korvo.test";
inline constexpr std::string_view kChatHost = "chat.korvo.test";
inline constexpr std::string_view kChatOrigin = "https://chat.korvo.test";
inline constexpr std::string_view kBootstrapUrl = "https://chat.korvo.test/api/client/v1/bootstrap";
// Public half of testdata/bootstrap_signer_test.pem.
inline constexpr std::string_view kBootstrapSignerKeyB64url =
    "rkkW4-WcTefDfYPD56WmYCk-QbeYGCw9CGtYK8QfN9o";
// Base64 of testdata/updater_signer_test.pub, the public half of testdata/updater_signer_test.key.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjVFMDdDMTBCREIxQTgzQgpSV1E3cUxHOUVIemc5"
    "UkpNUXk2czczZSt3eUdWZUYyQTRyV2VUR1k1WHZ2THVtS1BmYXJUYUFXNQo=";

#else

inline constexpr std::string_view kBaseDomain = "korvo.chat";
inline constexpr std::string_view kChatHost = "chat.korvo.chat";
inline constexpr std::string_view kChatOrigin = "https://chat.korvo.chat";
inline constexpr std::string_view kBootstrapUrl = "https://chat.korvo.chat/api/client/v1/bootstrap";
// The service's bootstrap signer. Its private half is kept off this repository.
inline constexpr std::string_view kBootstrapSignerKeyB64url =
    "SYD1o4dut2NZLDcB5MjLhEKnMJBp-93GQSqWUDVA-qc";
// The update signer: Base64 of its minisign public-key file (a comment line and the key line). Its
// secret half is kept off this repository.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTNCNUE3NTdFRDFFQzFBQwpSV1Nzd1I3dFY2ZTFF"
    "NVR2Y2RmRUk3U0hWMGVhUzQ3TzZ2OFN5VjdDbXVEdTFDZmhtMFJ3OHFlago=";

#endif

// Every endpoint host must be the base domain or one of its subdomains; the base domain is ten
// lower-case characters.
static_assert(kBaseDomain.size() == 10);
static_assert(kBootstrapSignerKeyB64url.size() == 43);
static_assert(kUpdaterPublicKey.size() == 152);
static_assert(kChatHost.ends_with(kBaseDomain) &&
              kChatHost[kChatHost.size() - kBaseDomain.size() - 1] == '.');
static_assert(kChatOrigin.starts_with("https://") && kChatOrigin.substr(8) == kChatHost);
static_assert(kBootstrapUrl.starts_with(kChatOrigin) &&
              kBootstrapUrl.substr(kChatOrigin.size()) == "/api/client/v1/bootstrap");

}  // namespace korvo
