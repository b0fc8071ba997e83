#include "config/window_icon.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

namespace korvo::config {
namespace {

constexpr int kFallbackIconSide = 32;
constexpr std::size_t kBytesPerPixel = 4;  // | blue | green | red | alpha | as read

// width * height * 4 when it fits the address space (a ptrdiff_t), else nothing.
std::optional<std::size_t> pixel_bytes(int width, int height) {
  std::ptrdiff_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::ptrdiff_t>(width), height, &bytes) ||
      __builtin_mul_overflow(bytes, static_cast<std::ptrdiff_t>(kBytesPerPixel), &bytes)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(bytes);
}

// A buffer of `size` bytes, or nothing when memory cannot be had.
std::optional<Bytes> allocate(std::size_t size) {
  try {
    return Bytes(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

// One bitmap of the icon, whole: a short copy is as good as none.
std::optional<Bytes> read_bitmap(
    std::size_t size, int height,
    std::optional<std::size_t> (IconBitmapSource::*read)(std::span<std::uint8_t>),
    IconBitmapSource& source) {
  std::optional<Bytes> pixels = allocate(size);
  if (!pixels) return std::nullopt;
  const std::optional<std::size_t> rows = (source.*read)(*pixels);
  if (!rows || *rows < static_cast<std::size_t>(height)) return std::nullopt;
  return pixels;
}

bool every_alpha_zero(const Bytes& bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += kBytesPerPixel) {
    if (bgra[i] != 0) return false;
  }
  return true;
}

// Opaque where the mask's pixel starts with 0, transparent elsewhere.
void alpha_from_mask(Bytes& bgra, const Bytes& mask) {
  const std::size_t shorter = std::min(bgra.size(), mask.size());
  for (std::size_t i = 0; i + kBytesPerPixel <= shorter; i += kBytesPerPixel) {
    bgra[i + 3] = mask[i] == 0 ? 0xFF : 0x00;
  }
}

void swap_red_and_blue(Bytes& pixels) {
  for (std::size_t i = 0; i + kBytesPerPixel <= pixels.size(); i += kBytesPerPixel) {
    std::swap(pixels[i], pixels[i + 2]);
  }
}

}  // namespace

std::optional<WindowIcon> load_default_window_icon(IconBitmapSource& source) {
  IconSize size = source.system_icon_size();
  if (size.width < 1) size.width = kFallbackIconSide;
  if (size.height < 1) size.height = kFallbackIconSide;

  if (!source.open_icon(size.width, size.height)) return std::nullopt;
  const std::optional<std::size_t> bytes = pixel_bytes(size.width, size.height);
  if (!bytes) return std::nullopt;
  std::optional<Bytes> pixels =
      read_bitmap(*bytes, size.height, &IconBitmapSource::read_color, source);
  if (!pixels) return std::nullopt;

  if (every_alpha_zero(*pixels)) {
    const std::optional<Bytes> mask =
        read_bitmap(*bytes, size.height, &IconBitmapSource::read_mask, source);
    if (!mask) return std::nullopt;
    alpha_from_mask(*pixels, *mask);
  }
  swap_red_and_blue(*pixels);
  return WindowIcon{std::move(*pixels), static_cast<std::uint32_t>(size.width),
                    static_cast<std::uint32_t>(size.height)};
}

}  // namespace korvo::config
