// The `image` and `resources` groups of the built-in commands (builtin_groups.h): images kept in
// the ImageStore under a resource id, for the page that made them.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "json/json_writer.h"
#include "platform/png_decoder.h"
#include "shell/builtin_groups.h"

namespace korvo::shell {
namespace {

// A PNG file that a page names is read only up to this size, and decoded only up to this many
// pixels (64 MiB of RGBA).
constexpr std::uintmax_t kMaxPngFileBytes = std::uintmax_t{32} << 20;
// 16 << 20 is 16,777,216 pixels, and at 4 bytes each that is 64 MiB of RGBA. The file limit above,
// 32 << 20, is 32 MiB.
constexpr std::size_t kMaxDecodedPixels = std::size_t{16} << 20;

// Each add, get and close on the store passes this owner, made from the calling page's window
// label and page.
ImageOwner owner_of(const app::CommandCall& call) {
  return ImageOwner{call.page().window_label, call.page().page};
}

// The store's id for the new image is answered as a bare JSON number. A failure to add passes
// through as the error.
app::CommandResult keep(app::CommandCall& call, StoredImage image) {
  KORVO_ASSIGN_OR_RETURN(const std::uint32_t id,
                         page_images().add(owner_of(call), std::move(image)));
  return app::JsonText{std::to_string(id)};
}

// An unreadable PNG and one over kMaxDecodedPixels give the same error message.
app::CommandResult keep_png(app::CommandCall& call, ByteView png) {
  std::optional<platform::DecodedImage> decoded =
      platform::decode_png_image(png, kMaxDecodedPixels);
  if (!decoded) {
    return make_unexpected(
        fmt::format("not a PNG image that can be read, or over {} pixels", kMaxDecodedPixels));
  }
  return keep(call, StoredImage{std::move(decoded->rgba), decoded->width, decoded->height});
}

// `rgba` (bytes), `width`, `height`.
app::CommandResult image_new(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(Bytes rgba, required_bytes(call, "rgba"));
  // Width and height are each limited to 1 through 65536 (1 << 16), so the casts to int below
  // cannot overflow.
  KORVO_ASSIGN_OR_RETURN(const std::int64_t width, required_integer(call, "width", 1, 1 << 16));
  KORVO_ASSIGN_OR_RETURN(const std::int64_t height, required_integer(call, "height", 1, 1 << 16));
  return keep(call,
              StoredImage{std::move(rgba), static_cast<int>(width), static_cast<int>(height)});
}

// `bytes`: a PNG file's bytes.
app::CommandResult image_from_bytes(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const Bytes png, required_bytes(call, "bytes"));
  return keep_png(call, png);
}

// `path`: a PNG file.
app::CommandResult image_from_path(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  // The file is read in 64 KiB chunks. The loop goes on while a full read succeeds or the last
  // short read still returned bytes, so the tail is kept. For a 100,000-byte file: 65,536 bytes,
  // then a failing read with gcount 34,464 that is appended, then gcount 0, which ends the loop.
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_unexpected(fmt::format("cannot open `{}`", path));
  Bytes png;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    png.insert(png.end(), buffer, buffer + in.gcount());
    // The size is checked after each chunk, so reading stops at most one chunk past 32 MiB.
    if (png.size() > kMaxPngFileBytes) {
      return make_unexpected(fmt::format("`{}` is over {} MiB", path, kMaxPngFileBytes >> 20));
    }
  }
  // bad() separates a real read error from the end of file that normally ends the loop.
  if (in.bad()) return make_unexpected(fmt::format("cannot read `{}`", path));
  return keep_png(call, png);
}

Result<StoredImage, std::string> image_of(app::CommandCall& call) {
  // The id must fit in uint32, the store's id type.
  KORVO_ASSIGN_OR_RETURN(const std::int64_t rid, required_integer(call, "rid", 0, UINT32_MAX));
  return page_images().get(owner_of(call), static_cast<std::uint32_t>(rid));
}

app::CommandResult image_rgba(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const StoredImage image, image_of(call));
  json::JsonWriter out;
  out.begin_array();
  // Each byte is written as its own JSON number, so a 2x2 image answers 16 numbers.
  for (const std::uint8_t byte : image.rgba) out.u64(byte);
  return app::JsonText{out.end_array().take()};
}

app::CommandResult image_size(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const StoredImage image, image_of(call));
  return app::JsonText{fmt::format(R"({{"width":{},"height":{}}})", image.width, image.height)};
}

app::CommandResult resources_close(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::int64_t rid, required_integer(call, "rid", 0, UINT32_MAX));
  // Errors from the store's close are passed through.
  KORVO_RETURN_IF_ERROR(page_images().close(owner_of(call), static_cast<std::uint32_t>(rid)));
  return app::null_json();
}

}  // namespace

ImageStore& page_images() {
  // The store is allocated once and never deleted, so no destructor runs while the program exits.
  static ImageStore* const store = new ImageStore;  // lives as long as the pages
  return *store;
}

std::span<const BuiltinBody> image_builtins() {
  using app::CommandMode;
  // The bodies that read and decode PNG data run async; making, reading back and sizing an image
  // run sync.
  static constexpr BuiltinBody kBodies[] = {
      {"from_bytes", CommandMode::kAsync, &image_from_bytes},
      {"from_path", CommandMode::kAsync, &image_from_path},
      {"new", CommandMode::kSync, &image_new},
      {"rgba", CommandMode::kSync, &image_rgba},
      {"size", CommandMode::kSync, &image_size},
  };
  return kBodies;
}

std::span<const BuiltinBody> resources_builtins() {
  using app::CommandMode;
  static constexpr BuiltinBody kBodies[] = {
      {"close", CommandMode::kSync, &resources_close},
  };
  return kBodies;
}

}  // namespace korvo::shell
