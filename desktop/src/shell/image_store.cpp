/*
 * Keeps page images in a map under one mutex, keyed by ids that only increase, with total_bytes_
 * kept equal to the sum of held pixel sizes by add, close and drop_window. get and close give the
 * same unknown-id error whether the id is absent or belongs to another owner.
 */
#include "shell/image_store.h"

#include <fmt/format.h>

namespace korvo::shell {
namespace {

std::string unknown(std::uint32_t id) { return fmt::format("resource id {} is invalid", id); }

}  // namespace

Result<std::uint32_t, std::string> ImageStore::add(const ImageOwner& owner, StoredImage image) {
  // Accepts only an exact width * height * 4 bytes: 2 x 2 with 16 bytes passes (16/4/2 = 2, 16 % 8
  // = 0); 1 x 3 with 13 bytes passes the division (13/4/1 = 3) but fails the remainder (13 % 4 =
  // 1).
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() / 4 / static_cast<std::size_t>(image.width) !=
          static_cast<std::size_t>(image.height) ||
      image.rgba.size() % (static_cast<std::size_t>(image.width) * 4) != 0) {
    return make_unexpected(
        fmt::format("an image of {} x {} needs {} x {} x 4 bytes of RGBA, not {}", image.width,
                    image.height, image.width, image.height, image.rgba.size()));
  }
  std::lock_guard lock(mutex_);
  // Comparing against the room left avoids overflow in total + size; with a cap of 32, two 16-byte
  // images leave 0 and a third is refused.
  if (image.rgba.size() > max_total_bytes_ - total_bytes_) {
    return make_unexpected(
        fmt::format("the images of the pages would hold more than {} bytes: close some first",
                    max_total_bytes_));
  }
  // Ids are taken from a counter that is never decremented, so a closed id is not given out again.
  const std::uint32_t id = next_id_++;
  total_bytes_ += image.rgba.size();
  images_.emplace(id, Entry{owner, std::move(image)});
  return id;
}

Result<StoredImage, std::string> ImageStore::get(const ImageOwner& owner, std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto found = images_.find(id);
  if (found == images_.end() || found->second.owner != owner) return make_unexpected(unknown(id));
  // Returns a copy, so the caller's image stays valid after a later close.
  return found->second.image;
}

Result<void, std::string> ImageStore::close(const ImageOwner& owner, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = images_.find(id);
  if (found == images_.end() || found->second.owner != owner) return make_unexpected(unknown(id));
  total_bytes_ -= found->second.image.rgba.size();
  images_.erase(found);
  return {};
}

void ImageStore::drop_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  // Each removed entry's size is subtracted as it goes, keeping the byte total in step with the
  // map.
  std::erase_if(images_, [&](const auto& held) {
    if (held.second.owner.window != window) return false;
    total_bytes_ -= held.second.image.rgba.size();
    return true;
  });
}

}  // namespace korvo::shell
