// The text form of a file key: its 32 bytes in base64url without padding (43 characters), as the
// vault stores keys in the credential store and in legacy key files.
//
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret_key.h"

namespace korvo::keystore {

inline constexpr std::string_view kInvalidKeyText = "invalid base64url key";

// Trims Unicode white space at both ends and decodes the rest strictly (no padding, no other
// alphabet, zero unused bits): "invalid base64url key" when that fails, "fileKey must be exactly
// 32 bytes" when it decodes to another length. The caller owns the key, which wipes itself.
Result<SecretKey, std::string> parse_key_b64url(std::string_view text);

}  // namespace korvo::keystore
