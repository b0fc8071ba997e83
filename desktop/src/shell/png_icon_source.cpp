/*
 * Serves the program icon from built-in PNGs: open_icon picks one image by the side parsed from
 * its key and decodes it into icon_, and the two read calls copy that image out as BGRA colour and
 * as a mask. Both reads return nullopt until open_icon has succeeded.
 */
#include "shell/png_icon_source.h"

#include <algorithm>
#include <string>

namespace korvo::shell {
namespace {

// The images' keys are "/{n}x{n}.png"; n is the image's side.
int side_of(std::string_view key) {
  // "/48x48.png" gives 48, stopping at "x"; a key with no digit after its first character gives 0.
  int side = 0;
  for (std::size_t i = 1; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i) {
    side = side * 10 + (key[i] - '0');
  }
  return side;
}

}  // namespace

bool PngIconSource::open_icon(int width, int height) {
  // The smallest image that is large enough, else the largest.
  const int wanted = std::max(width, height);
  const config::EmbeddedAsset* best = nullptr;
  for (const config::EmbeddedAsset& image : images_.entries()) {
    if (best == nullptr) {
      best = &image;
      continue;
    }
    const int side = side_of(image.key);
    const int best_side = side_of(best->key);
    // With sides 16, 32, 64, 256 and wanted 48: 16 is taken first, 32 and then 64 each beat a
    // too-small best, and 256 loses because it is not smaller than 64.
    const bool better = best_side < wanted ? side > best_side : side >= wanted && side < best_side;
    if (better) best = &image;
  }
  if (best == nullptr) return false;
  auto loaded = images_.load(best->key);
  if (!loaded) return false;
  auto decoded = platform::decode_png(loaded->bytes, width, height);
  if (!decoded) return false;
  icon_ = std::move(*decoded);
  return true;
}

std::optional<std::size_t> PngIconSource::read_color(std::span<std::uint8_t> out) {
  if (!icon_ || out.size() < icon_->rgba.size()) return std::nullopt;
  for (std::size_t i = 0; i + 3 < icon_->rgba.size(); i += 4) {
    out[i] = icon_->rgba[i + 2];
    out[i + 1] = icon_->rgba[i + 1];
    out[i + 2] = icon_->rgba[i];
    out[i + 3] = icon_->rgba[i + 3];
  }
  return static_cast<std::size_t>(icon_->height);
}

std::optional<std::size_t> PngIconSource::read_mask(std::span<std::uint8_t> out) {
  if (!icon_ || out.size() < icon_->rgba.size()) return std::nullopt;
  for (std::size_t i = 0; i + 3 < icon_->rgba.size(); i += 4) {
    // Four bytes of 0xFF for a fully transparent pixel, else four zeros.
    const std::uint8_t transparent = icon_->rgba[i + 3] == 0 ? 0xFF : 0;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), 4, transparent);
  }
  return static_cast<std::size_t>(icon_->height);
}

}  // namespace korvo::shell
