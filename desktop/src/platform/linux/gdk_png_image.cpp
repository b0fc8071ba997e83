// decode_png on gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/png_image.h"

namespace korvo::platform {
namespace {

// Takes ownership of error: it copies the message and frees the error, or uses fallback when no
// error was reported.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

Result<RgbaImage, std::string> decode_png(ByteView png, int width, int height) {
  if (width < 1 || height < 1) return make_unexpected(std::string("empty image size"));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  // close finishes the decode and runs only after a successful write; either failure leaves its
  // reason in error.
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                    gdk_pixbuf_loader_close(loader, &error);
  if (!read) {
    g_object_unref(loader);
    return make_unexpected(take_error(error, "not a PNG image"));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // The copy with alpha has four bytes per pixel whether or not the PNG had alpha, and the row
  // copy below relies on that.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(with_alpha, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(with_alpha);
  g_object_unref(loader);
  if (scaled == nullptr) return make_unexpected(std::string("cannot scale the image"));

  RgbaImage image{Bytes(static_cast<std::size_t>(width) * height * 4), width, height};
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  // Rows are copied one at a time because the rowstride may exceed width * 4; the result is
  // packed, so 16x16 gives 1024 bytes.
  for (int row = 0; row < height; ++row) {
    std::copy_n(pixels + static_cast<std::size_t>(row) * stride, width * 4,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(row) * width * 4);
  }
  g_object_unref(scaled);
  return image;
}

}  // namespace korvo::platform
