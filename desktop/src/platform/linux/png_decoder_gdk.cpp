// decode_png_rgba over gdk-pixbuf, which the GTK host already carries.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/png_decoder.h"

namespace korvo::platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The size that a PNG's header states: its first chunk, IHDR, holds width and height as 32-bit
// big-endian numbers. Nothing when the bytes do not start like a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(ByteView png) {
  static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (png.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), png.begin())) {
    return std::nullopt;
  }
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
  };
  return std::make_pair(be32(16), be32(20));
}

ObjectPtr<GdkPixbuf> load(ByteView png) {
  if (png.empty()) return nullptr;
  ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (loader == nullptr) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Closed even after a failed write, which the loader requires before it goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  // With an alpha channel in every case, so that every pixel has four bytes.
  return ObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

// The pixels without the row padding that a pixbuf may have.
std::optional<Bytes> packed_rgba(GdkPixbuf* image) {
  if (gdk_pixbuf_get_colorspace(image) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(image) != 8 || gdk_pixbuf_get_n_channels(image) != 4) {
    return std::nullopt;
  }
  const int height = gdk_pixbuf_get_height(image);
  const std::size_t row_bytes = static_cast<std::size_t>(gdk_pixbuf_get_width(image)) * 4;
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image));
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  Bytes rgba(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + row_bytes * static_cast<std::size_t>(y),
                pixels + stride * static_cast<std::size_t>(y), row_bytes);
  }
  return rgba;
}

}  // namespace

std::optional<DecodedImage> decode_png_image(ByteView png, std::size_t max_pixels) {
  // The loader allocates the whole image from the header before it reads a pixel: check first.
  const auto size = header_size(png);
  if (!size || size->first == 0 || size->second == 0 || size->first > max_pixels / size->second) {
    return std::nullopt;
  }
  ObjectPtr<GdkPixbuf> image = load(png);
  if (image == nullptr) return std::nullopt;
  std::optional<Bytes> rgba = packed_rgba(image.get());
  if (!rgba) return std::nullopt;
  return DecodedImage{std::move(*rgba), gdk_pixbuf_get_width(image.get()),
                      gdk_pixbuf_get_height(image.get())};
}

std::optional<Bytes> decode_png_rgba(ByteView png, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  ObjectPtr<GdkPixbuf> image = load(png);
  if (image == nullptr) return std::nullopt;
  if (gdk_pixbuf_get_width(image.get()) != width || gdk_pixbuf_get_height(image.get()) != height) {
    image.reset(gdk_pixbuf_scale_simple(image.get(), width, height, GDK_INTERP_HYPER));
    if (image == nullptr) return std::nullopt;
  }
  return packed_rgba(image.get());
}

}  // namespace korvo::platform
