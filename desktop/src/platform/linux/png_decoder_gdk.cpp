// decode_png_rgba over gdk-pixbuf, which the GTK host already carries.
#include <gdk-pixbuf/gdk-pixbuf.h>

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

}  // namespace

std::optional<Bytes> decode_png_rgba(ByteView png, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  ObjectPtr<GdkPixbuf> image = load(png);
  if (image == nullptr) return std::nullopt;
  if (gdk_pixbuf_get_width(image.get()) != width || gdk_pixbuf_get_height(image.get()) != height) {
    image.reset(gdk_pixbuf_scale_simple(image.get(), width, height, GDK_INTERP_HYPER));
    if (image == nullptr) return std::nullopt;
  }
  if (gdk_pixbuf_get_colorspace(image.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(image.get()) != 8 ||
      gdk_pixbuf_get_n_channels(image.get()) != 4) {
    return std::nullopt;
  }

  // Rows may be padded in the pixbuf; the result has none.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(image.get());
  Bytes rgba(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + row_bytes * static_cast<std::size_t>(y),
                pixels + stride * static_cast<std::size_t>(y), row_bytes);
  }
  return rgba;
}

}  // namespace korvo::platform
