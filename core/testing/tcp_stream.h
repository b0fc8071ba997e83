// A connected TCP stream for the test servers, plain or TLS (server side), with blocking reads and
// writes. Another thread may call shutdown() to wake a blocked reader. Test code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/openssl_ptr.h"
#include "testing/test_ca.h"

namespace korvo::testing {

class TcpStream {
 public:
  explicit TcpStream(int fd);  // takes the descriptor
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Runs the server side of a TLS handshake on this stream; false when it fails.
  bool accept_tls(SSL_CTX* context);

  // Up to `size` bytes; 0 at the end of the stream or on any failure.
  std::size_t read(void* buffer, std::size_t size);
  bool write_all(std::string_view data);
  // Reads until `delimiter` has arrived (kept in `buffer`, with whatever came after it); false
  // when the stream ends first or more than `limit` bytes arrive without it.
  bool read_until(std::string& buffer, std::string_view delimiter, std::size_t limit);
  // Reads until `buffer` holds at least `size` bytes.
  bool read_exact(std::string& buffer, std::size_t size);
  // TLS bytes already decrypted and waiting; a poll() on fd() would not see them.
  bool has_pending() const;
  int fd() const { return fd_; }

 private:
  int fd_;
  OpenSslPtr<SSL> ssl_;
};

// A TLS server context with the given certificate and key. It records the protocols that each
// client offers through ALPN and selects http/1.1 when offered.
class TlsServerContext {
 public:
  explicit TlsServerContext(const PemCredentials& credentials);
  SSL_CTX* get() const { return context_.get(); }
  // One entry per handshake that carried ALPN: the protocols offered, in order.
  std::vector<std::vector<std::string>> alpn_offers() const;

 private:
  static int select_alpn(SSL*, const unsigned char** out, unsigned char* out_size,
                         const unsigned char* in, unsigned int in_size, void* self);

  OpenSslPtr<SSL_CTX> context_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> alpn_offers_;
};

// A listening socket on 127.0.0.1 and an ephemeral port; aborts on failure.
int listen_on_loopback(std::uint16_t& port);
// A connection to a loopback host ("127.0.0.1", "::1" or "localhost"); -1 when it fails or the
// host is not a loopback one.
int connect_to_loopback(const std::string& host, std::uint16_t port);

}  // namespace korvo::testing
