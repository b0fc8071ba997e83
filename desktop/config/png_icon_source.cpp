/*
 * Picks one embedded square PNG for a requested icon size, has the injected decoder scale it to
 * that size, and keeps the resulting RGBA pixels. read_color and read_mask then copy those pixels
 * out in bitmap layout. Both refuse while no pixels are kept, so open_icon must succeed first.
 */
#include "config/png_icon_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace korvo::config {
namespace {

constexpr std::array<int, 4> kSides = {32, 64, 128, 256};

}  // namespace

bool PngIconSource::open_icon(int width, int height) {
  // A failed open leaves the reads refusing, not serving the previous icon's pixels.
  rgba_.clear();
  const EmbeddedAsset* chosen = nullptr;
  // Sides are tried from small to large, so the first present image at least as large as the
  // larger requested side wins; if none is large enough, the largest present one stays chosen. For
  // 48 x 48, 32 is passed over and 64 is taken.
  for (int side : kSides) {
    const EmbeddedAsset* image = images_.find(fmt::format("/{}x{}.png", side, side));
    if (image == nullptr) continue;
    chosen = image;
    if (side >= std::max(width, height)) break;
  }
  if (chosen == nullptr) return false;
  auto png = images_.load(chosen->key);
  if (!png) return false;
  std::optional<Bytes> rgba = decode_(png->bytes, width, height);
  // Exactly four bytes per requested pixel, such as 32 * 32 * 4 = 4096, or the image is refused.
  if (!rgba || rgba->size() != static_cast<std::size_t>(width) * height * 4) return false;
  rgba_ = std::move(*rgba);
  height_ = height;
  return true;
}

std::optional<std::size_t> PngIconSource::read_color(std::span<std::uint8_t> out) {
  if (rgba_.empty() || out.size() != rgba_.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = rgba_[i + 2];
    out[i + 1] = rgba_[i + 1];
    out[i + 2] = rgba_[i];
    out[i + 3] = rgba_[i + 3];
  }
  return static_cast<std::size_t>(height_);
}

std::optional<std::size_t> PngIconSource::read_mask(std::span<std::uint8_t> out) {
  if (rgba_.empty() || out.size() != rgba_.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const std::uint8_t bit = rgba_[i + 3] == 0 ? 0xFF : 0x00;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), 4, bit);
  }
  return static_cast<std::size_t>(height_);
}

}  // namespace korvo::config
