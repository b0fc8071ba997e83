#include "net/http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <utility>

#include "net/ca_bundle.h"
#include "net/http_curl.h"
#include "net/http_proxy.h"
#include "net/http_status.h"
#include "net/http_url.h"

namespace korvo::net {
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxIdlePerOrigin = 8;
constexpr std::chrono::seconds kIdleLifetime{90};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The redirects that are followed. Other 3xx answers (300, 304, 305, …) are answers, even with a
// Location; libcurl would follow those too, so redirects are followed here rather than by it.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_no_body(const HttpResponseHead& head) {
  if (head.status == 204 || head.status == 304) return true;
  const auto length = head.header("content-length");
  return length && trim_blanks(*length) == "0";
}

// The state of one exchange, shared with libcurl's callbacks. The head fields describe the answer
// being received; each answer, a redirect's or the final one, starts them afresh.
struct Exchange {
  std::size_t max_body = 0;
  BodyOverflow overflow = BodyOverflow::kCount;
  const StreamCallbacks* stream = nullptr;

  HttpResponseHead head;
  bool location_seen = false;
  bool head_done = false;         // the final answer's head is complete: the body comes next
  bool redirect_pending = false;  // a redirect's head is complete: its body is dropped

  Bytes body;
  std::uint64_t body_size = 0;
  bool skip_body = false;  // on_head declined the body
  bool stopped = false;    // we ended the transfer on purpose; libcurl reports a write error
};

void start_head(Exchange& ex, std::string_view status_line) {
  ex.head = HttpResponseHead{};
  ex.location_seen = false;
  ex.head_done = false;
  ex.redirect_pending = false;
  const std::size_t space = status_line.find(' ');
  if (space != std::string_view::npos) {
    const std::string_view code = status_line.substr(space + 1, 3);
    std::from_chars(code.data(), code.data() + code.size(), ex.head.status);
  }
}

// The blank line after a head. Returns false to end the transfer.
bool finish_head(Exchange& ex) {
  if (ex.head.status < 200) return true;  // an interim answer; the real one follows
  if (is_followed_redirect(ex.head.status) && ex.location_seen) {
    ex.redirect_pending = true;
    return true;
  }
  ex.head_done = true;
  if (ex.stream != nullptr && ex.stream->on_head && !ex.stream->on_head(ex.head)) {
    ex.skip_body = true;
    // Reading an empty body keeps the connection for reuse; anything else is cut off here.
    if (!has_no_body(ex.head)) {
      ex.stopped = true;
      return false;
    }
  }
  return true;
}

void add_field(Exchange& ex, std::string_view line) {
  if ((line.front() == ' ' || line.front() == '\t') && !ex.head.headers.empty()) {
    auto& value = ex.head.headers.back().value;  // an obsolete folded continuation line
    value += ' ';
    value += trim_blanks(line);
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  HttpHeader field{std::string(trim_blanks(line.substr(0, colon))),
                   std::string(trim_blanks(line.substr(colon + 1)))};
  if (equals_ignoring_case(field.name, "location")) ex.location_seen = true;
  ex.head.headers.push_back(std::move(field));
}

extern "C" std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    start_head(ex, line);
  } else if (line.empty()) {
    if (!finish_head(ex)) return 0;
  } else {
    add_field(ex, line);
  }
  return n;
}

extern "C" std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex.redirect_pending) return n;  // the body of a redirect that is followed
  ex.body_size += n;
  if (ex.stream != nullptr) {
    if (!ex.skip_body && ex.stream->on_data &&
        !ex.stream->on_data(ByteView(reinterpret_cast<const std::uint8_t*>(data), n))) {
      ex.stopped = true;
      return 0;
    }
    return n;
  }
  const std::size_t keep = std::min(n, ex.max_body - ex.body.size());
  ex.body.insert(ex.body.end(), data, data + keep);
  if (ex.body_size > ex.max_body && ex.overflow == BodyOverflow::kStop) {
    ex.stopped = true;
    return 0;
  }
  return n;
}

// Turns libcurl's outcome of one answer into ours: the head flags tell "no answer" from "body
// failed", since a time-out or a broken connection gives the same code in both cases. `named` is
// the address that the caller asked for, which a failure names even after redirects.
Result<void, HttpError> classify(CURLcode rc, const Exchange& ex, const std::string& named,
                                 const char* error_buffer) {
  if ((rc == CURLE_OK && (ex.head_done || ex.redirect_pending)) ||
      (rc == CURLE_WRITE_ERROR && ex.stopped)) {
    return {};
  }
  HttpError error;
  error.detail = *error_buffer != '\0' ? error_buffer : curl_easy_strerror(rc);
  if (ex.head_done) {
    error.kind = HttpErrorKind::kBody;
  } else {
    error.kind = HttpErrorKind::kSend;
    error.url = named;
  }
  return make_unexpected(std::move(error));
}

HttpError redirect_error(const std::string& named, std::string detail) {
  return HttpError{HttpErrorKind::kRedirect, named, std::move(detail)};
}

enum class Method { kGet, kPost };

struct Request {
  Method method = Method::kGet;
  ByteView body;
  std::string_view content_type;
  const RequestOptions* options = nullptr;

  // What a redirect with `status` asks for next: 303, and 301 and 302 after a POST, turn the
  // request into a GET without a body; 307 and 308 repeat it as it was.
  Request after_redirect(int status) const {
    if (status == 303 || ((status == 301 || status == 302) && method == Method::kPost)) {
      return Request{Method::kGet, {}, {}, options};
    }
    return *this;
  }
};

// The end of the time limit shared by every answer of one request, redirects included.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : end_(limit.count() > 0 ? std::optional(std::chrono::steady_clock::now() + limit)
                               : std::nullopt) {}

  // libcurl's time limit for the next answer: what is left, at least 1 ms; 0 means none.
  long remaining_ms() const {
    if (!end_) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *end_ - std::chrono::steady_clock::now());
    return std::max<long>(1, static_cast<long>(left.count()));
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> end_;
};

}  // namespace

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
  for (const auto& field : headers) {
    if (equals_ignoring_case(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

std::string HttpResponseHead::status_text() const { return http_status_text(status); }

class HttpClient::Impl {
 public:
  Impl(HttpClientSettings settings, std::optional<std::string> proxy, EnvironmentProxies env)
      : settings_(std::move(settings)), proxy_(std::move(proxy)), env_(std::move(env)) {
    if (settings_.root_pem || settings_.root_store == RootStore::kCompiledIn) {
      const std::string_view roots =
          settings_.root_pem ? std::string_view(*settings_.root_pem) : compiled_root_pem();
      roots_blob_ = curl_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    }
  }

  // Sends the request and follows its redirects, at most 10 in a row, to http and https
  // addresses; `ex` ends up with the final answer.
  Result<void, HttpError> perform(std::string_view address, Request request, Exchange& ex) {
    KORVO_ASSIGN_OR_RETURN(RequestUrl url, parse_request_url(address));
    const std::string named = url.url;
    const Deadline deadline(settings_.timeout);
    for (int followed = 0;; ++followed) {
      KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> next,
                             perform_once(url, request, ex, deadline, named));
      if (!next) return {};
      if (followed == kMaxRedirects) return make_unexpected(redirect_error(named, "too many"));
      auto target = parse_request_url(*next);
      if (!target) return make_unexpected(redirect_error(named, "unusable address: " + *next));
      request = request.after_redirect(ex.head.status);
      url = std::move(*target);
    }
  }

 private:
  struct IdleHandle {
    detail::CurlEasy handle;
    std::chrono::steady_clock::time_point since;
  };

  // One answer. Gives the address that a followed redirect names (empty when libcurl could not
  // make one of its Location), or nothing for the final answer.
  Result<std::optional<std::string>, HttpError> perform_once(const RequestUrl& url,
                                                             const Request& request, Exchange& ex,
                                                             const Deadline& deadline,
                                                             const std::string& named) {
    detail::CurlEasy handle = checkout(url.origin);
    if (!handle) {
      return make_unexpected(HttpError{HttpErrorKind::kBuilder, {}, "curl_easy_init failed"});
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    detail::CurlSlist headers;
    CURLcode rc =
        configure(handle.get(), url, request, ex, headers, error_buffer, deadline.remaining_ms());
    if (rc != CURLE_OK) {
      return make_unexpected(HttpError{HttpErrorKind::kBuilder, {}, curl_easy_strerror(rc)});
    }
    rc = curl_easy_perform(handle.get());
    std::optional<std::string> next;
    if (rc == CURLE_OK && ex.redirect_pending) {
      char* target = nullptr;
      curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &target);
      next = target != nullptr ? target : "";
    }
    // The handle outlives this frame in the pool: it keeps no pointer into it.
    curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    checkin(url.origin, std::move(handle));
    KORVO_RETURN_IF_ERROR(classify(rc, ex, named, error_buffer));
    return next;
  }

  CURLcode configure(CURL* h, const RequestUrl& url, const Request& request, Exchange& ex,
                     detail::CurlSlist& headers, char* error_buffer, long timeout_ms) {
    // Options persist on a reused handle: start from libcurl's defaults every time.
    curl_easy_reset(h);
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings_.low_speed.bytes_per_second));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.low_speed.period.count()));
    set(CURLOPT_MAXCONNECTS, 1L);
    set(CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleLifetime.count()));
    if (!settings_.user_agent.empty()) set(CURLOPT_USERAGENT, settings_.user_agent.c_str());
    configure_tls(set, url);
    configure_proxy(set, url);

    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header_line);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
    set(CURLOPT_WRITEFUNCTION, &on_body_piece);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));

    std::vector<std::string> lines;
    for (const auto& field : request.options->headers) {
      lines.push_back(field.name + ": " + field.value);
    }
    if (request.method == Method::kPost) {
      // An empty value removes a header that libcurl would add by itself: no form type for a
      // body without one, and no "Expect: 100-continue" wait before a large body goes out.
      lines.push_back(request.content_type.empty()
                          ? std::string("Content-Type:")
                          : "Content-Type: " + std::string(request.content_type));
      lines.push_back("Expect:");
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS,
          request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    curl_slist* list = nullptr;
    for (const auto& line : lines) {
      curl_slist* grown = curl_slist_append(list, line.c_str());
      if (grown == nullptr) {
        curl_slist_free_all(list);
        return CURLE_OUT_OF_MEMORY;
      }
      list = grown;
    }
    headers.reset(list);
    set(CURLOPT_HTTPHEADER, headers.get());
    return rc;
  }

  // TLS 1.2 or later; only our roots. libcurl reads its default CA file and CA folder as well as
  // a blob unless both are cleared, and a reset handle has them again: they are the system's
  // store, kept only when the settings ask for it. A root blob is given only where TLS can be
  // spoken (an https address; a request through a proxy): libcurl copies each blob it is given
  // into every transfer it sets up, some 215 KiB with the compiled-in set, and frees it again.
  template <typename Set>
  void configure_tls(Set& set, const RequestUrl& url) {
    const long min_version =
        static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
    set(CURLOPT_SSLVERSION, min_version);
    set(CURLOPT_PROXY_SSLVERSION, min_version);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (roots_blob_.data == nullptr) return;  // the system's store
    if (url.scheme == "https") set(CURLOPT_CAINFO_BLOB, &roots_blob_);
    if (proxy_ || env_.for_scheme(url.scheme)) set(CURLOPT_PROXY_CAINFO_BLOB, &roots_blob_);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  }

  // Always an explicit decision, so libcurl never reads the environment by itself: the explicit
  // proxy with an empty bypass list, else the proxy that the environment names for this scheme,
  // else none ("" switches libcurl's own look-up off).
  template <typename Set>
  void configure_proxy(Set& set, const RequestUrl& url) {
    if (proxy_) {
      set(CURLOPT_PROXY, proxy_->c_str());
      set(CURLOPT_NOPROXY, "");
      return;
    }
    const auto& from_env = env_.for_scheme(url.scheme);
    set(CURLOPT_PROXY, from_env ? from_env->c_str() : "");
    set(CURLOPT_NOPROXY, env_.no_proxy.c_str());
  }

  detail::CurlEasy checkout(const std::string& origin) {
    std::vector<IdleHandle> stale;
    {
      std::lock_guard lock(mutex_);
      auto& handles = idle_[origin];
      const auto now = std::chrono::steady_clock::now();
      while (!handles.empty()) {
        IdleHandle idle = std::move(handles.back());
        handles.pop_back();
        if (now - idle.since < kIdleLifetime) return std::move(idle.handle);
        stale.push_back(std::move(idle));
      }
    }
    return detail::CurlEasy(curl_easy_init());
  }

  void checkin(const std::string& origin, detail::CurlEasy handle) {
    std::vector<IdleHandle> closing;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto& [key, handles] : idle_) {
        auto old = std::partition(handles.begin(), handles.end(), [&](const IdleHandle& idle) {
          return now - idle.since < kIdleLifetime;
        });
        std::move(old, handles.end(), std::back_inserter(closing));
        handles.erase(old, handles.end());
      }
      auto& handles = idle_[origin];
      if (handles.size() < kMaxIdlePerOrigin) {
        handles.push_back(IdleHandle{std::move(handle), now});
      }
    }
    // `handle`, when not kept, and the stale ones close their connections here, outside the lock.
  }

  const HttpClientSettings settings_;
  const std::optional<std::string> proxy_;
  const EnvironmentProxies env_;
  curl_blob roots_blob_{};  // written once, in the constructor; empty for the system's store

  std::mutex mutex_;
  std::map<std::string, std::vector<IdleHandle>> idle_;
};

Result<HttpClient, std::string> HttpClient::create(HttpClientSettings settings) {
  const std::string builder_error(http_error_kind_text(HttpErrorKind::kBuilder));
  if (!detail::curl_ready()) {
    return make_unexpected(builder_error);
  }
  std::optional<std::string> proxy;
  EnvironmentProxies env;
  if (settings.proxy) {
    proxy = normalize_proxy_url(*settings.proxy);
    if (!proxy) return make_unexpected("invalid proxy: " + builder_error);
  } else {
    env = read_environment_proxies();
  }
  return HttpClient(std::make_shared<Impl>(std::move(settings), std::move(proxy), std::move(env)));
}

Result<HttpResponse, HttpError> HttpClient::get(std::string_view url,
                                                const RequestOptions& options) const {
  return get(url, options, Bytes());
}

Result<HttpResponse, HttpError> HttpClient::get(std::string_view url, const RequestOptions& options,
                                                Bytes buffer) const {
  Exchange ex;
  ex.body = std::move(buffer);
  ex.body.clear();
  ex.max_body = options.max_body;
  ex.overflow = options.overflow;
  KORVO_RETURN_IF_ERROR(impl_->perform(url, Request{Method::kGet, {}, {}, &options}, ex));
  const bool truncated = ex.body_size > ex.body.size();
  return HttpResponse{std::move(ex.head), std::move(ex.body), ex.body_size, truncated};
}

Result<HttpResponse, HttpError> HttpClient::post(std::string_view url, ByteView body,
                                                 std::string_view content_type,
                                                 const RequestOptions& options) const {
  Exchange ex;
  ex.max_body = options.max_body;
  ex.overflow = options.overflow;
  KORVO_RETURN_IF_ERROR(
      impl_->perform(url, Request{Method::kPost, body, content_type, &options}, ex));
  const bool truncated = ex.body_size > ex.body.size();
  return HttpResponse{std::move(ex.head), std::move(ex.body), ex.body_size, truncated};
}

Result<HttpResponseHead, HttpError> HttpClient::get_streaming(
    std::string_view url, const StreamCallbacks& callbacks, std::vector<HttpHeader> headers) const {
  RequestOptions options(0);  // the body goes to the callbacks; nothing is kept
  options.headers = std::move(headers);
  Exchange ex;
  ex.stream = &callbacks;
  KORVO_RETURN_IF_ERROR(impl_->perform(url, Request{Method::kGet, {}, {}, &options}, ex));
  return std::move(ex.head);
}

}  // namespace korvo::net
