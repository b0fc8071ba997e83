// The default window icon: the program's icon as RGBA pixels, made when the application context is
// built and also shown by the tray.
//
// The pixels come from the platform as an icon has them: a colour bitmap of 32-bit pixels in the
// order blue, green, red, alpha, rows from top to bottom, and a mask bitmap in the same layout
// whose first byte of a pixel is 0 where the icon is opaque. Icons drawn without alpha (every
// alpha byte 0) take their transparency from the mask. Any failure leaves the program without a
// default window icon, silently: it starts all the same and the tray shows no image.
//
// load_default_window_icon runs once, on the thread that builds the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"

namespace korvo::config {

struct WindowIcon {
  Bytes rgba;  // width * height pixels, rows top to bottom, 4 bytes each: red, green, blue, alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct IconSize {
  int width = 0;
  int height = 0;
};

// Where the program's icon comes from on this platform.
class IconBitmapSource {
 public:
  virtual ~IconBitmapSource() = default;

  // The system's standard size of a large icon.
  virtual IconSize system_icon_size() = 0;
  // Finds the program's icon at this size; false when the program has none or it cannot be read.
  virtual bool open_icon(int width, int height) = 0;
  // Copies the colour bitmap of the opened icon into `out` (width * height * 4 bytes) and answers
  // the number of rows copied; nothing when the icon has no colour bitmap or it cannot be read.
  virtual std::optional<std::size_t> read_color(std::span<std::uint8_t> out) = 0;
  // The same for the mask bitmap.
  virtual std::optional<std::size_t> read_mask(std::span<std::uint8_t> out) = 0;
};

// A program built without an icon.
class NoIconSource final : public IconBitmapSource {
 public:
  IconSize system_icon_size() override { return {}; }
  bool open_icon(int, int) override { return false; }
  std::optional<std::size_t> read_color(std::span<std::uint8_t>) override { return std::nullopt; }
  std::optional<std::size_t> read_mask(std::span<std::uint8_t>) override { return std::nullopt; }
};

// The default window icon at the system's icon size (32 on a side that is reported below 1), or
// none when the icon cannot be had.
std::optional<WindowIcon> load_default_window_icon(IconBitmapSource& source);

}  // namespace korvo::config
