// The program's icon from its embedded PNG images (embedded_icons()), where the platform has no
// icon resources of its own (Linux). The platform decodes the PNG; this gives the pixels the
// layout of an icon's bitmaps for load_default_window_icon.
//
// One owner; the thread that builds the context.
#pragma once

#include <functional>
#include <optional>

#include "base/bytes.h"
#include "config/embedded_assets.h"
#include "config/window_icon.h"

namespace korvo::config {

// RGBA pixels (rows top to bottom, no padding) of `png` scaled to width x height, or nothing.
using PngDecoder = std::function<std::optional<Bytes>(ByteView png, int width, int height)>;

class PngIconSource final : public IconBitmapSource {
 public:
  // `images` holds "/{n}x{n}.png" entries; they must outlive the source.
  PngIconSource(EmbeddedAssets images, PngDecoder decode)
      : images_(images), decode_(std::move(decode)) {}

  // 32 x 32: the desktop has no large-icon size of its own to report, and 32 is the size of a
  // window icon at normal scale.
  IconSize system_icon_size() override { return {32, 32}; }
  // Decodes the smallest image at least as large as asked, else the largest, scaled to the size.
  bool open_icon(int width, int height) override;
  // Blue, green, red, alpha.
  std::optional<std::size_t> read_color(std::span<std::uint8_t> out) override;
  // 0 where the image is not fully transparent, 0xFF where it is.
  std::optional<std::size_t> read_mask(std::span<std::uint8_t> out) override;

 private:
  EmbeddedAssets images_;
  PngDecoder decode_;
  Bytes rgba_;
  int height_ = 0;
};

}  // namespace korvo::config
