// decode_b64url_exact: the fixed-length base64url decoder for keys and signatures.
//
// Pure function; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo {

// Decodes `text`, with Unicode white space around it allowed, to exactly `length` bytes. The text
// is base64url without padding whose last character has no stray bits. A failure is a detail
// text: "empty", "base64url padding '=' not allowed", "bad base64url: {reason}" or
// "expected {} bytes, got {}".
Result<Bytes, std::string> decode_b64url_exact(std::string_view text, std::size_t length);

}  // namespace korvo
