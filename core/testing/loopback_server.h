// A loopback HTTP/1.1 server for tests, plain or over TLS with a certificate from a TestCa. It
// binds 127.0.0.1 on an ephemeral port, serves each connection on a thread of its own (keep-alive
// unless told to close), answers each path from a handler or a scripted sequence of replies, and
// counts connections and requests so that tests can count attempts and reuse.
//
// Replies can carry faults: close before the head, close or stall in the middle of the body, stall
// before or after the head. A stall lasts until release_stalls() or the server's end, so a test
// bounds it with the client's time limit. Absolute-form request targets (as sent through an HTTP
// proxy) are served like origin-form ones.
//
// Handlers run on the connection threads, several at once; they must be thread-safe. Every other
// member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/tcp_listener.h"
#include "testing/test_ca.h"

namespace korvo::testing {

struct ServerRequest {
  std::string method;
  std::string target;  // as sent: origin form, or absolute form through a proxy
  std::string path;    // the target's path, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t connection = 0;  // index of the connection it came on, from 0

  // The first header of this name (compared without regard to case), if any.
  std::optional<std::string> header(std::string_view name) const;
};

enum class ServerFault {
  kNone,
  kCloseBeforeHead,  // close the connection without answering
  kStallBeforeHead,  // answer nothing and hold the connection open
  kStallAfterHead,   // send the head, then hold the connection
  kCloseMidBody,     // send the head (full length) and half the body, then close
  kStallMidBody,     // send the head (full length) and half the body, then hold
};

struct ServerReply {
  int status = 200;
  // The status line's phrase: deliberately odd, because clients must not show it.
  std::string reason = "Server Phrase";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body goes out as these pieces, each written on its own after `piece_delay`.
  std::vector<std::string> pieces;
  std::chrono::milliseconds piece_delay{0};
  // Chunked transfer coding in place of a Content-Length.
  bool chunked = false;
  ServerFault fault = ServerFault::kNone;
  // Close the connection after this reply.
  bool close = false;

  static ServerReply text(int status, std::string body);
  static ServerReply redirect(int status, std::string location);
  static ServerReply with_fault(ServerFault fault, std::string body = "");
};

class LoopbackServer {
 public:
  using Handler = std::function<ServerReply(const ServerRequest&)>;

  struct Options {
    // Serve TLS with a certificate that this CA issues for `tls_names`.
    const TestCa* tls_ca = nullptr;
    std::vector<std::string> tls_names = {"127.0.0.1", "::1", "localhost"};
    // Close every connection after one reply, so that each request comes on a fresh connection.
    bool close_after_each_reply = false;
    // Keep each request's body in requests(); off for servers that take in hundreds of MiB.
    bool log_bodies = true;
  };

  LoopbackServer();
  explicit LoopbackServer(Options options);
  ~LoopbackServer();

  std::uint16_t port() const { return listener_->port(); }
  // "http://127.0.0.1:{port}" (or https).
  std::string base_url() const;
  // The certificate that the server presents over TLS, in PEM (empty without TLS).
  const std::string& cert_pem() const { return cert_pem_; }
  // base_url() followed by `path`.
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  // Answers requests for `path` (exact match, query ignored). Paths without a handler get 404.
  void on(std::string path, Handler handler);
  // Answers the requests for `path` with these replies in turn; the last one repeats.
  void on_sequence(std::string path, std::vector<ServerReply> replies);
  // Answers the requests for paths that have no handler of their own (404 without this).
  void on_unmatched(Handler handler);

  std::size_t connection_count() const { return listener_->connection_count(); }
  std::size_t request_count() const;
  std::size_t request_count(std::string_view path) const;
  std::vector<ServerRequest> requests() const;
  // The protocols offered through ALPN, one entry per TLS handshake.
  std::vector<std::vector<std::string>> alpn_offers() const;

  // Ends every stall now and all later ones at once.
  void release_stalls();

 private:
  void serve(TcpStream& stream, std::size_t index);
  ServerReply answer(const ServerRequest& request);
  bool send_reply(TcpStream& stream, const ServerReply& reply, bool closing);
  void stall();

  Options options_;
  std::unique_ptr<TlsServerContext> tls_;
  std::string cert_pem_;

  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::map<std::string, Handler, std::less<>> handlers_;
  Handler unmatched_;
  std::vector<ServerRequest> requests_;

  std::unique_ptr<TcpListener> listener_;  // last: stopped first
};

}  // namespace korvo::testing
