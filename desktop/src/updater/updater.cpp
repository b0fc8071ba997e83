/*
 * Implements the update check. create validates the settings and the running program, and
 * http_client builds a client from the settings. check walks the endpoints with fetch_description,
 * reads the first usable description, compares its version with the running one and picks the
 * package with choose_package. Errors travel as texts inside Result, and KORVO_ASSIGN_OR_RETURN
 * returns any error at once. fetch_description separates failures that move on to the next
 * endpoint from body failures that end the whole check.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include <cctype>

#include "json/json_value.h"
#include "updater/platform_keys.h"
#include "updater/release_description.h"

namespace korvo::updater {
namespace {

constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// What one endpoint gave.
struct EndpointAnswer {
  // The kind starts as kFailed, and on_head overwrites it once a head arrives.
  enum class Kind { kFailed, kNotSuccess, kNoContent, kBody } kind = Kind::kFailed;
  std::string failure;  // kFailed: the request's error text
  std::string body;     // kBody
};

// One GET of a release description. A failure before the answer's body (no connection, TLS,
// redirects) is an answer of kind kFailed with its text; a body that breaks off or is too large
// ends the check, as an error.
Result<EndpointAnswer, std::string> fetch_description(const net::HttpClient& client,
                                                      const std::string& url, std::size_t limit) {
  EndpointAnswer answer;
  bool too_large = false;
  net::StreamCallbacks callbacks;
  // Returns false, which stops reading, for any head other than a 2xx with content; the kind still
  // records which case it was.
  callbacks.on_head = [&](const net::HttpResponseHead& head) {
    if (!head.is_success()) {
      answer.kind = EndpointAnswer::Kind::kNotSuccess;
    } else if (head.status == 204) {
      answer.kind = EndpointAnswer::Kind::kNoContent;
    } else {
      answer.kind = EndpointAnswer::Kind::kBody;
    }
    return answer.kind == EndpointAnswer::Kind::kBody;
  };
  callbacks.on_data = [&](ByteView piece) {
    // Checked before appending, so the body never exceeds limit. The piece that would cross it
    // sets too_large and stops the stream instead.
    if (answer.body.size() + piece.size() > limit) {
      too_large = true;
      return false;
    }
    answer.body.append(as_text(piece));
    return true;
  };
  auto head = client.get_streaming(url, callbacks, {{"Accept", "application/json"}});
  if (!head) {
    // A body error from the client ends the whole check rather than moving on to the next
    // endpoint.
    if (head.error().kind == net::HttpErrorKind::kBody) {
      return make_unexpected(updater_http_error_text(head.error(), url));
    }
    // Other client errors become an answer, so check can remember the text and try the next
    // endpoint.
    return EndpointAnswer{EndpointAnswer::Kind::kFailed, head.error().text(), {}};
  }
  // The flag turns an oversized body into a body error with the text "too large".
  // updater_http_error_text then reports it as a decoding error for the url.
  if (too_large) {
    return make_unexpected(
        updater_http_error_text(net::HttpError{net::HttpErrorKind::kBody, url, "too large"}, url));
  }
  return answer;
}

// The package for this computer: the first platform key with an entry, or the top level.
Result<Update, std::string> choose_package(const ReleaseDescription& release,
                                           const UpdaterSettings& settings) {
  Update update;
  update.version = release.version.normalized();
  update.notes = release.notes;
  update.pub_date = release.pub_date;
  update.current_version = settings.current_version;
  if (!release.platforms) {
    update.download_url = *release.url;
    update.signature = *release.signature;
    return update;
  }
  // Keys are tried in settings order, best first, so the first key with an entry wins even if a
  // later key also has one. With no match at all, the error text is built from all the keys.
  for (const auto& key : settings.platform_keys) {
    const auto entry = release.platforms->find(key);
    if (entry != release.platforms->end()) {
      update.download_url = entry->second.url;
      update.signature = entry->second.signature;
      return update;
    }
  }
  return make_unexpected(no_platform_entry_text(settings.platform_keys));
}

bool is_https(std::string_view endpoint) {
  std::string scheme(endpoint.substr(0, endpoint.find(':')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https";
}

}  // namespace

std::string updater_http_error_text(const net::HttpError& error, std::string_view url) {
  // Body errors are shown under the decode text with the url in parentheses; the text the error
  // carried is dropped.
  if (error.kind == net::HttpErrorKind::kBody) {
    return fmt::format("{} for url ({})", net::http_error_kind_text(net::HttpErrorKind::kDecode),
                       url);
  }
  return error.text();
}

Result<Updater, std::string> Updater::create(UpdaterSettings settings,
                                             const platform::RunningProgram& program) {
  if (settings.endpoints.empty()) {
    return make_unexpected(std::string("Updater does not have any endpoints set."));
  }
  for (const auto& endpoint : settings.endpoints) {
    if (!is_https(endpoint)) {
      return make_unexpected(
          fmt::format("The updater endpoint `{}` must use the `https` protocol.", endpoint));
    }
  }
  // The running version is parsed once here and kept in current_ for every check.
  KORVO_ASSIGN_OR_RETURN(config::SemanticVersion current,
                         config::parse_semantic_version(settings.current_version));
  if (!program.executable) return make_unexpected(program.executable.error().text());
  // An executable path with no parent folder is refused.
  if (program.executable->parent_path().empty()) {
    return make_unexpected(std::string("Failed to determine updater package extract path."));
  }
  return Updater(std::move(settings), std::move(current), program.arguments);
}

Result<net::HttpClient, std::string> Updater::http_client() const {
  net::HttpClientSettings http;
  http.user_agent = std::string(kUpdaterUserAgent);
  http.connect_timeout = settings_.connect_timeout;
  http.low_speed = settings_.low_speed;
  http.root_store = net::RootStore::kSystem;
  http.root_pem = settings_.root_pem;
  auto client = net::HttpClient::create(std::move(http));
  // Any failure to create the client is reduced to the builder error text, and its own detail is
  // dropped.
  if (!client)
    return make_unexpected(std::string(net::http_error_kind_text(net::HttpErrorKind::kBuilder)));
  return std::move(*client);
}

Result<std::optional<Update>, std::string> Updater::check() const {
  KORVO_ASSIGN_OR_RETURN(const net::HttpClient client, http_client());
  // Holds the latest endpoint failure or refused description. It is reported only if no later
  // endpoint yields a readable description.
  std::optional<std::string> remembered;
  std::optional<ReleaseDescription> release;
  for (const auto& endpoint : settings_.endpoints) {
    KORVO_ASSIGN_OR_RETURN(EndpointAnswer answer,
                           fetch_description(client, endpoint, settings_.max_description_bytes));
    if (answer.kind == EndpointAnswer::Kind::kFailed) {
      remembered = std::move(answer.failure);
      continue;
    }
    // A status outside 2xx neither remembers nor clears an error. If one endpoint fails and the
    // next answers 404, the first failure's text is still returned.
    if (answer.kind == EndpointAnswer::Kind::kNotSuccess) continue;
    // A 204 from any endpoint that is reached means no update, even if an earlier endpoint failed.
    if (answer.kind == EndpointAnswer::Kind::kNoContent) return std::optional<Update>();
    auto json = json::parse_json_value(answer.body);
    if (!json) {
      return make_unexpected(updater_http_error_text(
          net::HttpError{net::HttpErrorKind::kBody, endpoint, json.error().text()}, endpoint));
    }
    auto read = read_release_description(*json);
    if (!read) {
      remembered = std::move(read).error();
      continue;
    }
    // A readable description discards any earlier failure.
    remembered.reset();
    release = std::move(*read);
    break;
  }
  if (remembered) return make_unexpected(std::move(*remembered));
  // Reached only when every endpoint answered outside 2xx, since failures and refusals were
  // remembered.
  if (!release) return make_unexpected(std::string(kNoValidRelease));

  // Equal or older versions are no update: 0.1.2 against 0.1.2 gives none, while 0.2.0 against
  // 0.1.2 goes on to choose a package.
  if (config::compare_semantic_versions(release->version, current_) !=
      std::strong_ordering::greater) {
    return std::optional<Update>();
  }
  // A missing platform entry is an error, not "no update".
  KORVO_ASSIGN_OR_RETURN(Update update, choose_package(*release, settings_));
  return std::optional<Update>(std::move(update));
}

}  // namespace korvo::updater
