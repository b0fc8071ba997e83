// Writes a decrypted file into the Inbox under a name that is free: the name itself, else
// "{stem} ({n}){extension}" for n = 1 to 9,999. An existing file is never replaced, and nothing
// incomplete ever stands under an Inbox name: the content goes into a hidden temporary file that
// takes its name only once it is whole, and a failure removes the temporary file.
//
// Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/posix_file.h"
#include "base/result.h"

namespace korvo::vault {

// The start of a hidden temporary file's name in the Inbox: kInboxTempPrefix + "{pid}.{n}".
inline constexpr std::string_view kInboxTempPrefix = ".decrypting.";

struct InboxFile {
  std::string name;            // the name used, with its number when one was needed
  std::filesystem::path path;  // the file written
};

// A hidden temporary file in the Inbox, written through `fd`; removed when the object goes unless
// commit_inbox_file gave it its name.
class InboxTemp {
 public:
  InboxTemp(std::filesystem::path path, OwnedFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  InboxTemp(InboxTemp&& other) noexcept
      : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
  InboxTemp& operator=(InboxTemp&&) = delete;
  ~InboxTemp();

  int fd() const { return fd_.get(); }

 private:
  friend Result<InboxFile, std::string> commit_inbox_file(InboxTemp temp,
                                                          const std::filesystem::path& inbox_dir,
                                                          std::string_view name);
  std::filesystem::path path_;  // empty once committed
  OwnedFd fd_;
};

// Error: "failed to create inbox file: {}".
Result<InboxTemp, std::string> create_inbox_temp(const std::filesystem::path& inbox_dir);

// Flushes the temporary file and gives it the first free name for `name`. Errors: "too many
// filename collisions in Inbox", "failed to create inbox file: {}"; the temporary file is then
// removed. A failed flush to disk is not an error.
Result<InboxFile, std::string> commit_inbox_file(InboxTemp temp,
                                                 const std::filesystem::path& inbox_dir,
                                                 std::string_view name);

// The three steps for content held in memory. Errors: those above, and "failed to write decrypted
// file: {}".
Result<InboxFile, std::string> write_inbox_file(const std::filesystem::path& inbox_dir,
                                                std::string_view name, ByteView bytes);

}  // namespace korvo::vault
