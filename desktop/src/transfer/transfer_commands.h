// The two transfer commands as the dispatcher runs them, both asynchronous:
//
//   korvo_upload_file    path (required), baseUrl, noCompress, socks5Proxy (optional). Uploads
//                        the file into a new box, four chunk requests at a time, sending
//                        korvo-upload-progress; answers the UploadResult.
//   korvo_download_file  boxId, fileKeyB64url (required), destDir, baseUrl, socks5Proxy
//                        (optional). Downloads the box into destDir, or into the drive's Inbox
//                        when destDir is absent or blank, sending korvo-download-progress;
//                        answers the DownloadResult.
//
// Both take the shared state (for the base address) and the host (for the events) before their
// arguments, and answer a failure with one error text. Plain functions; each runs on the task
// that the dispatcher starts for it.
#pragma once

#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "base/result.h"
#include "crypto/file_key.h"

namespace korvo::transfer {

app::CommandResult korvo_upload_file(app::CommandCall& call);
app::CommandResult korvo_download_file(app::CommandCall& call);

// The download's key text: white space trimmed at both ends, then strict base64url without
// padding; "invalid fileKey base64url", or "fileKey must be exactly 32 bytes".
Result<FileKey, std::string> parse_file_key_text(std::string_view text);

}  // namespace korvo::transfer
