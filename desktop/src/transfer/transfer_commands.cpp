/*
 * Implements the upload and download commands on top of the network layer. Each command reads its
 * arguments through the call and chooses a base address. It then builds an HTTP client with the
 * optional SOCKS5 proxy and runs the transfer. Progress events go to the host, and any failure
 * becomes one container error text.
 */
#include "transfer/transfer_commands.h"

#include <filesystem>
#include <optional>

#include "app/verified_bootstrap_state.h"
#include "appdata/app_data.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "container/container_error.h"
#include "net/download.h"
#include "net/transfer_client.h"
#include "net/upload.h"
#include "transfer/base_url.h"

namespace korvo::transfer {
namespace {

// Forwards each progress event and its payload to the host's emit. The lambda holds the host by
// reference, so the emitter must not be used once the host is gone.
net::EventEmitter host_events(platform::HostApp& host) {
  return [&host](std::string_view event, std::string payload) {
    host.emit(event, std::move(payload));
  };
}

// Gives every container error the single text form that both commands answer with.
std::string error_text(const ContainerError& error) { return container_error_text(error); }

// A blank or absent destDir means the drive's Inbox, whose folders are made (and whose failure is
// ignored) before anything else; a given folder is used exactly as given, neither made nor
// checked.
std::filesystem::path download_folder(const std::optional<std::string>& dest_dir) {
  // Trimming only decides whether the text is blank: a text that is not blank is used untrimmed,
  // with its spaces kept.
  if (dest_dir && !trim_white_space(*dest_dir).empty()) return std::filesystem::path(*dest_dir);
  // Making the layout may fail; that result is dropped, and the Inbox path is returned anyway.
  const std::filesystem::path root = appdata::drive_root();
  (void)appdata::ensure_drive_layout(root);
  return root / appdata::kInboxFolderName;
}

}  // namespace

Result<FileKey, std::string> parse_file_key_text(std::string_view text) {
  // White space is trimmed before strict decoding, and the decoded bytes must then number exactly
  // kFileKeySize.
  auto bytes = base64url_decode(trim_white_space(text));
  if (!bytes) return make_unexpected(std::string("invalid fileKey base64url"));
  // An empty text decodes to zero bytes and fails here rather than at decoding. Likewise 42
  // characters decode to 31 bytes and 44 to 33, while 43 give 32.
  if (bytes->size() != kFileKeySize) {
    return make_unexpected(error_text(ContainerError::of(ContainerErrorKind::BadKeyLength)));
  }
  // The size check above makes the fixed-extent span cover exactly the decoded bytes.
  return FileKey(std::span<const std::uint8_t, kFileKeySize>(bytes->data(), kFileKeySize));
}

app::CommandResult korvo_upload_file(app::CommandCall& call) {
  // A failure to get the shared state is answered before any argument is read.
  KORVO_ASSIGN_OR_RETURN(app::VerifiedBootstrapState * state, call.bootstrap_state());
  const app::Arguments& args = call.args();
  KORVO_ASSIGN_OR_RETURN(const std::string path, args.required_text("path"));
  // Arguments are read in this order, and the first bad one is the answer, whatever order the JSON
  // gives them.
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> base_url, args.optional_text("baseUrl"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<bool> no_compress, args.optional_bool("noCompress"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> proxy, args.optional_text("socks5Proxy"));

  // The client is built before the file is touched, so an invalid proxy is reported even when the
  // path does not exist.
  auto client = net::build_http_client(choose_base_url(base_url, *state), proxy);
  if (!client) return make_unexpected(error_text(client.error()));
  // An absent or null noCompress means Auto; only true gives Never.
  const net::CompressMode mode =
      no_compress.value_or(false) ? net::CompressMode::Never : net::CompressMode::Auto;
  auto uploaded = net::upload_file(*client, path, mode, net::kCommandChunkTasks,
                                   host_events(call.host()), call.runtime());
  if (!uploaded) return make_unexpected(error_text(uploaded.error()));
  return app::JsonText{net::upload_result_json(*uploaded)};
}

app::CommandResult korvo_download_file(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(app::VerifiedBootstrapState * state, call.bootstrap_state());
  const app::Arguments& args = call.args();
  KORVO_ASSIGN_OR_RETURN(const std::string box_id, args.required_text("boxId"));
  KORVO_ASSIGN_OR_RETURN(const std::string key_text, args.required_text("fileKeyB64url"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> dest_dir, args.optional_text("destDir"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> base_url, args.optional_text("baseUrl"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> proxy, args.optional_text("socks5Proxy"));

  KORVO_ASSIGN_OR_RETURN(const FileKey key,
                         parse_file_key_text(key_text));  // wiped on every way out
  // The key is checked before the folder is chosen, so a bad key makes no folder. The folder is
  // chosen before the client is built, so a blank destDir has already made the Inbox when the
  // proxy turns out invalid.
  const std::string base = choose_base_url(base_url, *state);
  const std::filesystem::path folder = download_folder(dest_dir);
  auto client = net::build_http_client(base, proxy);
  if (!client) return make_unexpected(error_text(client.error()));
  // The given folder is not checked beforehand; a missing one fails only after the manifest has
  // been read.
  auto downloaded =
      net::download_file(*client, box_id, key, folder, host_events(call.host()), call.runtime());
  if (!downloaded) return make_unexpected(error_text(downloaded.error()));
  return app::JsonText{net::download_result_json(*downloaded)};
}

}  // namespace korvo::transfer
