// The text of a JavaScript string that a web view's message carries, read whole.
//
// JSC's own conversions to UTF-8 end a text early: jsc_value_to_string at a NUL, and both it and
// jsc_value_to_string_as_bytes at a lone surrogate, which UTF-8 cannot hold, leaving what came
// before it, which may read as a whole text. whole_text keeps every code unit: a NUL as the byte 0,
// a surrogate pair as its code point, and a lone surrogate in its three-byte form (as WTF-8 writes
// it), which no UTF-8 reader takes for text, so a reader refuses the text rather than reading a
// part of it.
//
// Threads: the thread of the value's context (the UI thread).
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvo::platform::linux_host {

// The whole text of `value`, a string; nothing when it is not a string or cannot be read.
std::optional<std::string> whole_text(JSCValue* value);

// UTF-16 code units as UTF-8, with each lone surrogate in its three-byte form.
std::string wtf8_from_utf16(std::u16string_view units);

}  // namespace korvo::platform::linux_host
