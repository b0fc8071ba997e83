// A small forward proxy for tests: HTTP (CONNECT tunnels and absolute-form requests), HTTP over
// TLS, SOCKS4/4a or SOCKS5 (no authentication, or user name and password). It listens on 127.0.0.1
// and an ephemeral port, connects only to loopback targets (or routes them there) and records the
// first request of every connection, so that tests can see that a request went through it and with
// which credentials.
//
// Any thread may call the members; connections run on threads of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/tcp_listener.h"
#include "testing/test_ca.h"

namespace korvo::testing {

struct ProxiedConnection {
  std::string kind;         // "CONNECT", "GET", "POST"… for HTTP; "socks4" or "socks5"
  std::string target;       // "host:port" as the client named it
  std::string credentials;  // Proxy-Authorization value, or "user:password" given to SOCKS
};

class TestProxy {
 public:
  enum class Kind { kHttp, kHttps, kSocks4, kSocks5 };

  struct Options {
    Kind kind = Kind::kHttp;
    // Required for kHttps: issues the proxy's own certificate.
    const TestCa* tls_ca = nullptr;
  };

  explicit TestProxy(Options options);
  ~TestProxy();

  std::uint16_t port() const { return listener_->port(); }
  // "{scheme}://127.0.0.1:{port}" with the scheme of the kind (http, https, socks4, socks5).
  std::string url() const;
  std::size_t connection_count() const { return listener_->connection_count(); }
  std::vector<ProxiedConnection> connections() const;
  // HTTP kinds: a later request for `target` ("host:port") goes to this loopback port instead, so
  // that a loopback server can stand in for a named host.
  void route(std::string target, std::uint16_t port);

 private:
  void serve(TcpStream& client);
  int open_http(TcpStream& client, std::string& pending);
  int open_socks4(TcpStream& client);
  int open_socks5(TcpStream& client);
  void record(ProxiedConnection connection);

  Options options_;
  std::unique_ptr<TlsServerContext> tls_;
  mutable std::mutex mutex_;
  std::vector<ProxiedConnection> connections_;
  std::map<std::string, std::uint16_t> routes_;
  std::unique_ptr<TcpListener> listener_;  // last: stopped first
};

}  // namespace korvo::testing
