/*
 * Runs the test proxy. The listener hands each accepted stream to serve, which completes the TLS
 * handshake for kHttps, reads the client's first request in the kind's protocol, records what it
 * asked for, connects to a loopback target and relays bytes both ways until one side ends. The
 * routes and the recorded connections are shared by connection threads and read or changed only
 * under mutex_.
 */
#include "testing/test_proxy.h"

#include <fmt/format.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace korvo::testing {
namespace {

// Caps an HTTP request head and each NUL-ended SOCKS4 field at 64 KiB, so a client that never
// sends the terminator ends its connection instead of growing the buffer.
constexpr std::size_t kMaxHead = 1 << 16;

// Splits "host:port" or "[v6]:port".
bool split_authority(std::string_view authority, std::string& host, std::uint16_t& port) {
  // The last colon splits off the port: "[::1]:8443" gives "::1" and 8443, "example.test:443"
  // gives "example.test" and 443; a port text that is missing, zero or not a number yields 0 and
  // false.
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = std::string(authority.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  port = static_cast<std::uint16_t>(
      std::strtoul(std::string(authority.substr(colon + 1)).c_str(), nullptr, 10));
  return port != 0;
}

// Copies bytes both ways until either side ends.
void pump(TcpStream& a, TcpStream& b) {
  char buffer[16384];
  while (true) {
    pollfd fds[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    // Decrypted TLS bytes waiting inside a stream are invisible to poll; polling only when neither
    // side holds any keeps the loop from blocking on data it already has.
    const bool pending = a.has_pending() || b.has_pending();
    if (!pending && poll(fds, 2, -1) < 0) return;
    if (a.has_pending() || fds[0].revents != 0) {
      const std::size_t got = a.read(buffer, sizeof buffer);
      if (got == 0 || !b.write_all(std::string_view(buffer, got))) return;
    }
    if (b.has_pending() || fds[1].revents != 0) {
      const std::size_t got = b.read(buffer, sizeof buffer);
      if (got == 0 || !a.write_all(std::string_view(buffer, got))) return;
    }
  }
}

bool read_byte_string(TcpStream& stream, std::string& buffer, std::size_t size, std::string& out) {
  if (!stream.read_exact(buffer, size)) return false;
  // read_exact may leave bytes past `size` in buffer; only the first `size` go to out, and the
  // rest stay for the next field.
  out = buffer.substr(0, size);
  buffer.erase(0, size);
  return true;
}

}  // namespace

TestProxy::TestProxy(Options options) : options_(options) {
  if (options_.kind == Kind::kHttps) {
    tls_ = std::make_unique<TlsServerContext>(options_.tls_ca->issue_server());
  }
  // The listener is made last, once tls_ is set, since serve reads tls_ for each connection.
  listener_ =
      std::make_unique<TcpListener>([this](TcpStream& stream, std::size_t) { serve(stream); });
}

// Stops the listener before the members that serve uses are destroyed.
TestProxy::~TestProxy() { listener_->stop(); }

std::string TestProxy::url() const {
  const char* scheme = "http";
  switch (options_.kind) {
    case Kind::kHttp:
      break;
    case Kind::kHttps:
      scheme = "https";
      break;
    case Kind::kSocks4:
      scheme = "socks4";
      break;
    case Kind::kSocks5:
      scheme = "socks5";
      break;
  }
  return fmt::format("{}://127.0.0.1:{}", scheme, port());
}

std::vector<ProxiedConnection> TestProxy::connections() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, so the caller never reads the vector while a connection thread
  // appends to it.
  return connections_;
}

void TestProxy::route(std::string target, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // A second call for the same target replaces its port; only open_http looks routes up.
  routes_[std::move(target)] = port;
}

void TestProxy::record(ProxiedConnection connection) {
  std::lock_guard lock(mutex_);
  connections_.push_back(std::move(connection));
}

void TestProxy::serve(TcpStream& client) {
  if (tls_ && !client.accept_tls(tls_->get())) return;
  std::string pending;
  int upstream_fd = -1;
  switch (options_.kind) {
    case Kind::kHttp:
    case Kind::kHttps:
      upstream_fd = open_http(client, pending);
      break;
    case Kind::kSocks4:
      upstream_fd = open_socks4(client);
      break;
    case Kind::kSocks5:
      upstream_fd = open_socks5(client);
      break;
  }
  if (upstream_fd < 0) return;
  TcpStream upstream(upstream_fd);
  // Bytes the client sent past its request reach the upstream before relaying starts; without this
  // they would be lost.
  if (!pending.empty() && !upstream.write_all(pending)) return;
  pump(client, upstream);
}

// An HTTP proxy request head: CONNECT opens a tunnel; any other method is passed on, head
// included, to the origin named in its absolute-form target.
int TestProxy::open_http(TcpStream& client, std::string& pending) {
  std::string buffer;
  if (!client.read_until(buffer, "\r\n\r\n", kMaxHead)) return -1;
  const std::size_t line_end = buffer.find("\r\n");
  const std::string line = buffer.substr(0, line_end);
  const std::size_t space = line.find(' ');
  const std::size_t space2 = line.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return -1;

  ProxiedConnection seen;
  // E.g. "CONNECT example.test:443 HTTP/1.1" gives kind "CONNECT" and target "example.test:443".
  seen.kind = line.substr(0, space);
  std::string target = line.substr(space + 1, space2 - space - 1);
  const std::string head = buffer.substr(0, buffer.find("\r\n\r\n") + 4);
  // Walks the header lines after the request line; the blank line that ends the head yields an
  // empty field and moves at to head.size().
  for (std::size_t at = line_end + 2; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    const std::string field = head.substr(at, end - at);
    at = end + 2;
    constexpr std::string_view kAuth = "proxy-authorization:";
    // The field name matches in any case, and the value keeps its scheme, e.g. "Basic abc".
    if (strncasecmp(field.c_str(), kAuth.data(), kAuth.size()) == 0) {
      seen.credentials = field.substr(field.find_first_not_of(' ', kAuth.size()));
    }
  }
  if (seen.kind != "CONNECT") {
    const std::size_t scheme_end = target.find("://");
    if (scheme_end == std::string::npos) return -1;
    target = target.substr(scheme_end + 3);
    target = target.substr(0, target.find('/'));
  }
  seen.target = target;
  // Recorded before connecting, so a request answered with 502 still appears in connections().
  record(seen);

  std::string host;
  std::uint16_t port = 0;
  std::optional<std::uint16_t> routed;
  {
    // Routes match the target text exactly and are read under the lock, since route() may run on
    // another thread.
    std::lock_guard lock(mutex_);
    if (auto found = routes_.find(target); found != routes_.end()) routed = found->second;
  }
  int upstream = -1;
  if (routed) {
    upstream = connect_to_loopback("127.0.0.1", *routed);
  } else if (split_authority(target, host, port)) {
    upstream = connect_to_loopback(host, port);
  }
  if (upstream < 0) {
    client.write_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return -1;
  }
  if (seen.kind == "CONNECT") {
    client.write_all("HTTP/1.1 200 Connection established\r\n\r\n");
    // Only bytes after the head go on; the CONNECT head itself ends at the proxy.
    pending = buffer.substr(head.size());
  } else {
    // The whole head, absolute-form target included, goes to the origin unchanged, with any body
    // bytes already read.
    pending = buffer;
  }
  return upstream;
}

int TestProxy::open_socks4(TcpStream& client) {
  std::string buffer;
  // The fixed 8-byte header: version 4, command 1 (connect), the port high byte first, then an
  // IPv4 address.
  if (!client.read_exact(buffer, 8) || buffer[0] != 4 || buffer[1] != 1) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  const std::uint16_t port = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  std::string host = fmt::format("{}.{}.{}.{}", bytes[4], bytes[5], bytes[6], bytes[7]);
  // An address 0.0.0.x with x nonzero marks SOCKS4a: a NUL-ended host name follows the user id.
  const bool socks4a = bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] != 0;
  buffer.erase(0, 8);
  if (!client.read_until(buffer, std::string_view("\0", 1), kMaxHead)) return -1;
  // The NUL-ended user id is recorded as the credentials.
  ProxiedConnection seen{"socks4", "", buffer.substr(0, buffer.find('\0'))};
  buffer.erase(0, buffer.find('\0') + 1);
  if (socks4a) {
    if (!client.read_until(buffer, std::string_view("\0", 1), kMaxHead)) return -1;
    host = buffer.substr(0, buffer.find('\0'));
  }
  seen.target = fmt::format("{}:{}", host, port);
  record(seen);
  const int upstream = connect_to_loopback(host, port);
  // Code 0x5a grants and 0x5b refuses; on refusal -1 goes back to serve, which returns without
  // relaying.
  const char granted[8] = {0, 0x5a, 0, 0, 0, 0, 0, 0};
  const char refused[8] = {0, 0x5b, 0, 0, 0, 0, 0, 0};
  client.write_all(std::string_view(upstream >= 0 ? granted : refused, 8));
  return upstream;
}

int TestProxy::open_socks5(TcpStream& client) {
  std::string buffer;
  std::string part;
  // Greeting: version 5 and a method count, then that many method bytes.
  if (!read_byte_string(client, buffer, 2, part) || part[0] != 5) return -1;
  std::string methods;
  if (!read_byte_string(client, buffer, static_cast<unsigned char>(part[1]), methods)) return -1;
  ProxiedConnection seen{"socks5", "", ""};
  // Method 2 (user name and password) wins over 0 (none) when both are offered; a client offering
  // neither gets 0xff and is dropped.
  if (methods.find('\x02') != std::string::npos) {
    // User name and password (RFC 1929): accepted whatever they are, and recorded.
    client.write_all(std::string_view("\x05\x02", 2));
    std::string user;
    std::string password;
    // Subnegotiation: a version byte and a length, the user name, a length, then the password.
    if (!read_byte_string(client, buffer, 2, part) ||
        !read_byte_string(client, buffer, static_cast<unsigned char>(part[1]), user) ||
        !read_byte_string(client, buffer, 1, part) ||
        !read_byte_string(client, buffer, static_cast<unsigned char>(part[0]), password)) {
      return -1;
    }
    seen.credentials = user + ":" + password;
    client.write_all(std::string_view("\x01\x00", 2));
  } else if (methods.find('\x00') != std::string::npos) {
    client.write_all(std::string_view("\x05\x00", 2));
  } else {
    client.write_all(std::string_view("\x05\xff", 2));
    return -1;
  }

  // Request: version 5, command 1 (connect), a reserved byte, then the address type.
  if (!read_byte_string(client, buffer, 4, part) || part[0] != 5 || part[1] != 1) return -1;
  std::string host;
  std::string address;
  switch (part[3]) {
    case 1:
      if (!read_byte_string(client, buffer, 4, address)) return -1;
      host = fmt::format("{}.{}.{}.{}", static_cast<unsigned char>(address[0]),
                         static_cast<unsigned char>(address[1]),
                         static_cast<unsigned char>(address[2]),
                         static_cast<unsigned char>(address[3]));
      break;
    case 3:
      if (!read_byte_string(client, buffer, 1, part) ||
          !read_byte_string(client, buffer, static_cast<unsigned char>(part[0]), host)) {
        return -1;
      }
      break;
    case 4:
      if (!read_byte_string(client, buffer, 16, address)) return -1;
      host = "::1";  // only the loopback address is ever connected to
      // Any IPv6 address but ::1 becomes a host that connect_to_loopback refuses, so the client
      // gets a failure reply.
      if (address != std::string(15, '\0') + '\x01') host = "not loopback";
      break;
    default:
      return -1;
  }
  std::string port_bytes;
  if (!read_byte_string(client, buffer, 2, port_bytes)) return -1;
  const auto port = static_cast<std::uint16_t>(static_cast<unsigned char>(port_bytes[0]) << 8 |
                                               static_cast<unsigned char>(port_bytes[1]));
  seen.target = fmt::format("{}:{}", host, port);
  record(seen);
  const int upstream = connect_to_loopback(host, port);
  // Ten bytes: version, status 0 (success) or 5 (connection refused), reserved, address type 1,
  // then a zero IPv4 address and port.
  const char reply[10] = {5, static_cast<char>(upstream >= 0 ? 0 : 5), 0, 1, 0, 0, 0, 0, 0, 0};
  client.write_all(std::string_view(reply, sizeof reply));
  return upstream;
}

}  // namespace korvo::testing
