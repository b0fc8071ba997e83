// Decoding of PNG images into RGBA pixels: the program's own icon, and images that pages hand the
// host.
//
// Plain function; any thread (it keeps no state).
#pragma once

#include <cstddef>
#include <optional>

#include "base/bytes.h"

namespace korvo::platform {

// The image that `png` holds, scaled to `width` x `height` when it has another size: width *
// height pixels, rows top to bottom, 4 bytes each (red, green, blue, alpha; opaque when the image
// has no alpha). Nothing when the bytes are no image that can be read or the size is not
// positive.
std::optional<Bytes> decode_png_rgba(ByteView png, int width, int height);

struct DecodedImage {
  Bytes rgba;  // width * height pixels as above
  int width = 0;
  int height = 0;
};

// The image that `png` holds, at its own size. Nothing when the bytes are no PNG image that can be
// read, or when it has more than `max_pixels` pixels (told by its header, before any pixel is
// decoded, so that a small file cannot make the decoder allocate gigabytes).
std::optional<DecodedImage> decode_png_image(ByteView png, std::size_t max_pixels);

}  // namespace korvo::platform
