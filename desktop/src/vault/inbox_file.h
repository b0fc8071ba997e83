// Writes a decrypted file into the Inbox under a name that is free: the name itself, else
// "{stem} ({n}){extension}" for n = 1 to 9,999. An existing file is never replaced: every write
// goes into a file that this call created.
//
// Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::vault {

struct InboxFile {
  std::string name;            // the name used, with its number when one was needed
  std::filesystem::path path;  // the file written
};

// Errors: "too many filename collisions in Inbox", "failed to create inbox file: {}",
// "failed to write decrypted file: {}" (the partly written file stays). A failed flush to disk is
// not an error.
Result<InboxFile, std::string> write_inbox_file(const std::filesystem::path& inbox_dir,
                                                std::string_view name, ByteView bytes);

}  // namespace korvo::vault
