#include "shell/image_store.h"

#include <fmt/format.h>

namespace korvo::shell {
namespace {

std::string unknown(std::uint32_t id) { return fmt::format("resource id {} is invalid", id); }

}  // namespace

Result<std::uint32_t, std::string> ImageStore::add(const std::string& window, StoredImage image) {
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() / 4 / static_cast<std::size_t>(image.width) !=
          static_cast<std::size_t>(image.height) ||
      image.rgba.size() % (static_cast<std::size_t>(image.width) * 4) != 0) {
    return make_unexpected(
        fmt::format("an image of {} x {} needs {} x {} x 4 bytes of RGBA, not {}", image.width,
                    image.height, image.width, image.height, image.rgba.size()));
  }
  std::lock_guard lock(mutex_);
  if (image.rgba.size() > max_total_bytes_ - total_bytes_) {
    return make_unexpected(
        fmt::format("the images of the pages would hold more than {} bytes: close some first",
                    max_total_bytes_));
  }
  const std::uint32_t id = next_id_++;
  total_bytes_ += image.rgba.size();
  images_.emplace(std::make_pair(window, id), std::move(image));
  return id;
}

Result<StoredImage, std::string> ImageStore::get(const std::string& window,
                                                 std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto found = images_.find(std::make_pair(window, id));
  if (found == images_.end()) return make_unexpected(unknown(id));
  return found->second;
}

Result<void, std::string> ImageStore::close(const std::string& window, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = images_.find(std::make_pair(window, id));
  if (found == images_.end()) return make_unexpected(unknown(id));
  total_bytes_ -= found->second.rgba.size();
  images_.erase(found);
  return {};
}

}  // namespace korvo::shell
