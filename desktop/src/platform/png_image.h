// PNG images decoded to RGBA pixels, scaled to a requested size.
//
// Pure function over bytes; any thread.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::platform {

struct RgbaImage {
  Bytes rgba;  // width * height pixels, rows top to bottom: red, green, blue, alpha
  int width = 0;
  int height = 0;
};

// Decodes `png` and scales it to `width` x `height`; fails with the decoder's error text.
Result<RgbaImage, std::string> decode_png(ByteView png, int width, int height);

}  // namespace korvo::platform
