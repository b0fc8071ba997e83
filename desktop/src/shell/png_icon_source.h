// PngIconSource: the program's icon for the default window icon, from the PNG images built into
// the program (desktop/config/icons), in the form that config::load_default_window_icon reads.
//
// The system's large-icon size is the desktop's dialog icon size, 48. open_icon() decodes the
// smallest built-in image at least that large (else the largest) scaled to the asked size; the
// colour bitmap is its pixels as blue, green, red, alpha; the mask is 0 where a pixel is opaque.
//
// Used once, on the thread that builds the application context.
#pragma once

#include "config/embedded_assets.h"
#include "config/window_icon.h"
#include "platform/png_image.h"

namespace korvo::shell {

class PngIconSource final : public config::IconBitmapSource {
 public:
  explicit PngIconSource(config::EmbeddedAssets images) : images_(images) {}

  config::IconSize system_icon_size() override { return {48, 48}; }
  bool open_icon(int width, int height) override;
  std::optional<std::size_t> read_color(std::span<std::uint8_t> out) override;
  std::optional<std::size_t> read_mask(std::span<std::uint8_t> out) override;

 private:
  config::EmbeddedAssets images_;
  std::optional<platform::RgbaImage> icon_;
};

}  // namespace korvo::shell
