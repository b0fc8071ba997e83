// The program's HTTP client, over libcurl: HTTP/1.1 only (ALPN offers "http/1.1" alone), TLS 1.2 or
// 1.3 with server certificates checked against the root set compiled into the program (or the
// roots named in the settings); the system's certificate store is read only by a client whose
// settings ask for it (the update check does, nothing else). Redirects (301,
// 302, 303, 307, 308) are followed, at most 10 in a row, to http and https addresses only, within
// the one time limit of the request; 303, and 301 or 302 after a POST, go on as a GET without a
// body. Other 3xx answers are answers. Every request carries
// "Accept: */*" unless the caller names another, no Accept-Encoding and, when the settings give
// one, the User-Agent. A POST carries an empty "Expect:" so that its body goes out at once.
//
// Answer bodies are bounded: a request names the largest body it keeps; the bytes beyond it are
// counted (or, when asked, end the exchange) but never held, so a caller can report the exact
// size of an answer that is too large. For large downloads the body goes piece by piece to a
// callback instead.
//
// Idle connections are kept for reuse, at most 8 per origin, each for at most 90 seconds. Copies
// of a client share them. A client may be used from several threads at once; each request runs on
// the calling thread and blocks it until the exchange ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "net/http_error.h"

namespace korvo::net {

// Where a client's trusted root certificates come from.
enum class RootStore {
  kCompiledIn,  // the set compiled into the program (ca_bundle.h)
  kSystem,      // the system's trust store as libcurl was built to find it (/etc/ssl/certs)
};

// The low-speed abort: an exchange whose rate stays below `bytes_per_second` for `period` ends, be
// it waiting for the answer head or reading the body. A zero period switches it off.
struct LowSpeedLimit {
  std::uint32_t bytes_per_second = 0;
  std::chrono::seconds period{0};
};

struct HttpClientSettings {
  // The User-Agent header of every request; empty sends none.
  std::string user_agent;
  // The time limit of one request, from sending until the whole answer has been read (redirects
  // included); zero means no limit.
  std::chrono::milliseconds timeout{0};
  // An explicit proxy (see http_proxy.h): used for every request, with no bypass list, in place
  // of the proxy environment variables.
  std::optional<std::string> proxy;
  // The time limit for making a connection: TCP, a proxy's handshake and TLS; zero leaves
  // libcurl's own (300 s).
  std::chrono::milliseconds connect_timeout{0};
  LowSpeedLimit low_speed;
  RootStore root_store = RootStore::kCompiledIn;
  // Root certificates in PEM to trust in place of the root store, for servers and for an https
  // proxy alike.
  std::optional<std::string> root_pem;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// What to do with the answer body beyond RequestOptions::max_body.
enum class BodyOverflow {
  kCount,  // read it to its end, counting it without keeping it
  kStop,   // end the exchange at the first byte beyond the limit
};

// Every request names the largest body it keeps: there is no unbounded default.
struct RequestOptions {
  explicit RequestOptions(std::size_t max_body_bytes) : max_body(max_body_bytes) {}

  // The most body bytes that the answer keeps.
  std::size_t max_body;
  BodyOverflow overflow = BodyOverflow::kCount;
  // Further request headers; one named like a default (Accept) replaces it.
  std::vector<HttpHeader> headers;
};

// The status line and header fields of the final answer (not those of redirects).
struct HttpResponseHead {
  int status = 0;
  std::vector<HttpHeader> headers;  // in the order received, values trimmed

  // The value of the first field of this name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // "{code} {registered phrase}" (http_status.h); the server's own phrase is never used.
  std::string status_text() const;
  bool is_success() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
  HttpResponseHead head;
  Bytes body;                   // at most max_body bytes
  std::uint64_t body_size = 0;  // bytes of body received: with kStop, at least max_body + 1
  bool truncated = false;       // body_size > body.size()

  int status() const { return head.status; }
  std::string status_text() const { return head.status_text(); }
};

// Receives an answer piece by piece. on_head runs once, with the final answer's head; when it
// answers false the body is not read (the connection is kept only when the answer has no body).
// on_data then runs for every piece of the body as it arrives, in order; when it answers false the
// exchange ends there, as a success that has read part of the body.
struct StreamCallbacks {
  std::function<bool(const HttpResponseHead&)> on_head;
  std::function<bool(ByteView)> on_data;
};

class HttpClient {
 public:
  // Fails with "invalid proxy: builder error" when the proxy text gives no address, and with
  // "builder error" when libcurl cannot be set up.
  static Result<HttpClient, std::string> create(HttpClientSettings settings);

  Result<HttpResponse, HttpError> get(std::string_view url, const RequestOptions& options) const;
  // As get(), with the body read into the storage of `buffer` (emptied first): a caller that
  // fetches many bodies of a known size reserves one buffer and hands it back each time, so that
  // the body neither grows piece by piece nor takes fresh memory per request.
  Result<HttpResponse, HttpError> get(std::string_view url, const RequestOptions& options,
                                      Bytes buffer) const;
  Result<HttpResponse, HttpError> post(std::string_view url, ByteView body,
                                       std::string_view content_type,
                                       const RequestOptions& options) const;
  // A GET whose body goes to `callbacks` piece by piece, with further request headers.
  Result<HttpResponseHead, HttpError> get_streaming(std::string_view url,
                                                    const StreamCallbacks& callbacks,
                                                    std::vector<HttpHeader> headers = {}) const;

 private:
  class Impl;
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<Impl> impl_;
};

}  // namespace korvo::net
