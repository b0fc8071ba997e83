// decode_png_rgba over gdk-pixbuf, which the GTK host already carries.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/png_decoder.h"

namespace korvo::platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct SizeCheck {
  std::size_t max_pixels;
  bool too_large = false;
};

// Before the loader allocates the pixels: an image over the limit is shrunk to one pixel and
// refused afterwards.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (width < 1 || height < 1 ||
      static_cast<std::size_t>(width) > check->max_pixels / static_cast<std::size_t>(height)) {
    check->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

ObjectPtr<GdkPixbuf> load(ByteView png, std::size_t max_pixels = SIZE_MAX) {
  if (png.empty()) return nullptr;
  ObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (loader == nullptr) return nullptr;
  SizeCheck check{max_pixels};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // Closed even after a failed write, which the loader requires before it goes.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed || check.too_large) return nullptr;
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
  ObjectPtr<GdkPixbuf> image = load(png, max_pixels);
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
