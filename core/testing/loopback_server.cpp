/*
 * Implements the loopback server. Each accepted connection runs serve(), which first completes a
 * TLS handshake when TLS is on. It then loops: read_request parses one request, the request is
 * logged under mutex_, answer() picks a handler, and send_reply writes the reply. Unread bytes
 * stay in a per-connection buffer, so data sent ahead of time carries over to the next request.
 * mutex_ guards the handler table, the request log and the stall flag, which all connection
 * threads share. Faults end an exchange early: send_reply returns false, serve returns, and the
 * listener closes the connection.
 */
#include "testing/loopback_server.h"

#include <fmt/format.h>
#include <strings.h>

#include <cstdlib>
#include <thread>

namespace korvo::testing {
namespace {

// Upper bound on buffered bytes while searching for a head or a chunk-size line; read_until gives
// up once the buffer grows past it (1 << 20 is 1 MiB).
constexpr std::size_t kMaxHead = 1 << 20;

// Lengths are compared first because strncasecmp over a.size() alone would accept a prefix, such
// as "content-len" against "content-length".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips only spaces and tabs from both ends, the optional whitespace around a header value: "
// gzip \t" becomes "gzip".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string path_of(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.substr(0, scheme.size()) == scheme) {
      const std::size_t slash = target.find('/', scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  return std::string(target.substr(0, target.find_first_of("?#")));
}

// Moves the first `size` bytes of `buffer` out of it.
std::string take(std::string& buffer, std::size_t size) {
  std::string out = buffer.substr(0, size);
  buffer.erase(0, size);
  return out;
}

// Appends each chunk's data to `body`; bytes after the final empty line stay in `buffer` for the
// next request. Returns false when the stream ends or a size line grows past kMaxHead.
bool read_chunked_body(TcpStream& stream, std::string& buffer, std::string& body) {
  while (true) {
    if (!stream.read_until(buffer, "\r\n", kMaxHead)) return false;
    const std::string size_line = take(buffer, buffer.find("\r\n") + 2);
    // strtoul stops at the first non-hex character, so "1a\r\n" gives 26 and a size line with an
    // extension such as "5;x=y" gives 5.
    const std::size_t size = std::strtoul(size_line.c_str(), nullptr, 16);
    if (size == 0) {
      // Trailer fields, up to an empty line.
      while (true) {
        if (!stream.read_until(buffer, "\r\n", kMaxHead)) return false;
        // A line that is just CRLF ends the trailer; any trailer fields before it are dropped.
        if (take(buffer, buffer.find("\r\n") + 2) == "\r\n") return true;
      }
    }
    // read_exact counts bytes already buffered, so this waits until the chunk data and its
    // trailing CRLF are both present before they are split off.
    if (!stream.read_exact(buffer, size + 2)) return false;
    body += take(buffer, size);
    take(buffer, 2);
  }
}

// Returns nullopt when the connection ends before a full request or the request line lacks two
// spaces. The head and then the body are consumed from `buffer`, and any later bytes are left for
// the next call.
std::optional<ServerRequest> read_request(TcpStream& stream, std::string& buffer) {
  if (!stream.read_until(buffer, "\r\n\r\n", kMaxHead)) return std::nullopt;
  const std::string head = take(buffer, buffer.find("\r\n\r\n") + 4);

  ServerRequest request;
  std::string_view rest(head);
  const std::size_t line_end = rest.find("\r\n");
  const std::string_view request_line = rest.substr(0, line_end);
  // The head taken above ends in CRLFCRLF, so the request line and every header line below always
  // have a CRLF after them.
  rest.remove_prefix(line_end + 2);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return std::nullopt;
  }
  request.method = std::string(request_line.substr(0, first_space));
  request.target =
      std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  request.path = path_of(request.target);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped rather than rejected, including the empty line that ends
    // the head.
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
  }

  // Content-Length is checked first, so when a request carries both headers the length decides the
  // body; with neither, the body stays empty.
  if (const auto length = request.header("content-length")) {
    const std::size_t size = std::strtoull(length->c_str(), nullptr, 10);
    if (!stream.read_exact(buffer, size)) return std::nullopt;
    request.body = take(buffer, size);
  } else if (const auto coding = request.header("transfer-encoding");
             coding && same_name(*coding, "chunked")) {
    if (!read_chunked_body(stream, buffer, request.body)) return std::nullopt;
  }
  return request;
}

// Informational (1xx), 204 and 304 replies carry no body, so send_reply adds no Content-Length for
// them; 200 or 404 get one.
bool status_has_body(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

// Scans in arrival order, so when a name repeats the first occurrence wins.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

ServerReply ServerReply::text(int status, std::string body) {
  ServerReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

ServerReply ServerReply::redirect(int status, std::string location) {
  ServerReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

ServerReply ServerReply::with_fault(ServerFault fault, std::string body) {
  ServerReply reply;
  reply.fault = fault;
  reply.body = std::move(body);
  return reply;
}

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

// The TLS context is built before the listener exists, because connection threads read tls_ as
// soon as the first client is accepted.
LoopbackServer::LoopbackServer(Options options) : options_(options) {
  if (options_.tls_ca != nullptr) {
    PemCredentials credentials = options_.tls_ca->issue_server(options_.tls_names);
    cert_pem_ = credentials.cert_pem;
    tls_ = std::make_unique<TlsServerContext>(std::move(credentials));
  }
  listener_ = std::make_unique<TcpListener>(
      [this](TcpStream& stream, std::size_t index) { serve(stream, index); });
}

// Stalls end first: stop() joins every connection thread, and a thread waiting in stall() would
// otherwise never return.
LoopbackServer::~LoopbackServer() {
  release_stalls();
  listener_->stop();
}

std::string LoopbackServer::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port());
}

void LoopbackServer::on(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(path)] = std::move(handler);
}

void LoopbackServer::on_unmatched(Handler handler) {
  std::lock_guard lock(mutex_);
  unmatched_ = std::move(handler);
}

void LoopbackServer::on_sequence(std::string path, std::vector<ServerReply> replies) {
  struct Script {
    std::mutex mutex;
    std::vector<ServerReply> replies;
    std::size_t next = 0;
  };
  auto script = std::make_shared<Script>();
  script->replies = std::move(replies);
  // The script sits in a shared_ptr captured by the handler, so every copy taken by answer()
  // shares one counter, and its own mutex serializes concurrent requests.
  on(std::move(path), [script](const ServerRequest&) {
    std::lock_guard lock(script->mutex);
    if (script->replies.empty()) return ServerReply::text(404, "");
    // With three replies, requests 0, 1 and 2 get replies 0, 1 and 2, and every later request gets
    // reply 2 again.
    const std::size_t index = std::min(script->next++, script->replies.size() - 1);
    return script->replies[index];
  });
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t LoopbackServer::request_count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& request : requests_) count += request.path == path ? 1 : 0;
  return count;
}

std::vector<ServerRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::vector<std::string>> LoopbackServer::alpn_offers() const {
  return tls_ ? tls_->alpn_offers() : std::vector<std::vector<std::string>>{};
}

// released_ is never set back, so after this call every later stall() returns at once.
void LoopbackServer::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

void LoopbackServer::stall() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and a release that came before the wait began.
  released_cv_.wait(lock, [this] { return released_; });
}

void LoopbackServer::serve(TcpStream& stream, std::size_t index) {
  if (tls_ && !stream.accept_tls(tls_->get())) return;
  std::string buffer;
  while (true) {
    auto request = read_request(stream, buffer);
    if (!request) return;
    request->connection = index;
    {
      // The body is swapped out while the request is copied into the log, so an unlogged body is
      // never copied. It is then swapped back so the handler still sees it.
      std::string body;  // kept out of the log unless asked for
      if (!options_.log_bodies) body.swap(request->body);
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      if (!options_.log_bodies) request->body.swap(body);
    }
    const ServerReply reply = answer(*request);
    const auto connection = request->header("connection");
    // The connection ends after this reply if the reply asks for it, the options say so, or the
    // client sent Connection: close.
    const bool closing = reply.close || options_.close_after_each_reply ||
                         (connection && same_name(*connection, "close"));
    if (!send_reply(stream, reply, closing) || closing) return;
  }
}

ServerReply LoopbackServer::answer(const ServerRequest& request) {
  // The handler is copied under the lock and called outside it. Handlers can therefore run at once
  // and may block, and on() can replace an entry while a copy of the old one is still running.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(request.path);
    handler = it != handlers_.end() ? it->second : unmatched_;
  }
  return handler ? handler(request) : ServerReply::text(404, "no handler for this path");
}

bool LoopbackServer::send_reply(TcpStream& stream, const ServerReply& reply, bool closing) {
  // Returning false ends serve(), so the connection closes with no byte of the reply written.
  if (reply.fault == ServerFault::kCloseBeforeHead) return false;
  if (reply.fault == ServerFault::kStallBeforeHead) {
    stall();
    return false;
  }
  // With pieces, body holds their concatenation after any body text, so Content-Length and the
  // mid-body faults cover the whole payload.
  std::string body = reply.body;
  for (const auto& piece : reply.pieces) body += piece;
  // In chunked mode each write becomes one chunk: "hello" goes out as "5\r\nhello\r\n".
  const auto frame = [&](std::string_view data) {
    return reply.chunked ? fmt::format("{:x}\r\n{}\r\n", data.size(), data) : std::string(data);
  };

  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reply.reason);
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    head += fmt::format("{}: {}\r\n", name, value);
    has_length = has_length || same_name(name, "content-length");
  }
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!has_length && status_has_body(reply.status)) {
    head += fmt::format("Content-Length: {}\r\n", body.size());
  }
  if (closing) head += "Connection: close\r\n";
  head += "\r\n";
  if (!stream.write_all(head)) return false;

  switch (reply.fault) {
    case ServerFault::kStallAfterHead:
      stall();
      return false;
    case ServerFault::kCloseMidBody:
    case ServerFault::kStallMidBody:
      // Half the body, rounded down: an 11-byte body sends 5 bytes, as one chunk when chunked,
      // after a head that announced the full length.
      if (!body.empty()) stream.write_all(frame(std::string_view(body).substr(0, body.size() / 2)));
      if (reply.fault == ServerFault::kStallMidBody) stall();
      return false;
    default:
      break;
  }
  if (!reply.pieces.empty()) {
    for (const auto& piece : reply.pieces) {
      std::this_thread::sleep_for(reply.piece_delay);
      // Empty pieces are skipped because in chunked mode a zero-size chunk would mark the end of
      // the body.
      if (!piece.empty() && !stream.write_all(frame(piece))) return false;
    }
  } else if (!body.empty() && !stream.write_all(frame(body))) {
    return false;
  }
  // The last chunk and an empty trailer end a chunked body; a plain body needs no terminator.
  return !reply.chunked || stream.write_all("0\r\n\r\n");
}

}  // namespace korvo::testing
