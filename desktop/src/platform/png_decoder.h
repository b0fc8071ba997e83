// Decoding of PNG images into RGBA pixels, for the program's own icon.
//
// Plain function; any thread (it keeps no state).
#pragma once

#include <optional>

#include "base/bytes.h"

namespace korvo::platform {

// The image that `png` holds, scaled to `width` x `height` when it has another size: width *
// height pixels, rows top to bottom, 4 bytes each (red, green, blue, alpha; opaque when the image
// has no alpha). Nothing when the bytes are no image that can be read or the size is not
// positive.
std::optional<Bytes> decode_png_rgba(ByteView png, int width, int height);

}  // namespace korvo::platform
