/*
 * Wraps a connected socket for the test servers. Reads and writes go either straight to the socket
 * or through an OpenSSL session once accept_tls has completed a handshake. read_until and
 * read_exact append to a buffer the caller owns, so bytes read past one message remain for the
 * next call. TlsServerContext loads a PEM certificate and key into one server context and records
 * the ALPN protocols each client offers. Failures while creating the listener or the TLS context
 * abort through fail().
 */
#include "testing/tcp_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvo::testing {
namespace {

// Prints both errno's text and OpenSSL's error queue, because callers include both socket and TLS
// setup.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test server: %s failed: %s\n", what, std::strerror(errno));
  ERR_print_errors_fp(stderr);
  std::abort();
}

// A peer that has gone must not end the test program with SIGPIPE; libcurl ignores the signal
// only while it runs itself.
void ignore_sigpipe() {
  // A function-local static runs its initializer once, even across threads, so the handler is
  // installed by the first stream only.
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  static_cast<void>(done);
}

}  // namespace

TcpStream::TcpStream(int fd) : fd_(fd) {
  ignore_sigpipe();
  const int one = 1;
  // TCP_NODELAY sends small writes, such as a head or a single chunk, at once instead of holding
  // them for coalescing, so tests timed on pieces see each one as it is written.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpStream::~TcpStream() {
  // The SSL session is freed before the descriptor it uses is closed.
  ssl_.reset();
  if (fd_ >= 0) close(fd_);
}

bool TcpStream::accept_tls(SSL_CTX* context) {
  ssl_.reset(SSL_new(context));
  // On any failure ssl_ is left empty and the thread's OpenSSL error queue is cleared, so later
  // calls do not pick up a stale error.
  if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1 || SSL_accept(ssl_.get()) != 1) {
    ERR_clear_error();
    ssl_.reset();
    return false;
  }
  return true;
}

// Returns 0 both at end of stream and on error, and callers treat either as the connection being
// gone; EINTR is retried.
std::size_t TcpStream::read(void* buffer, std::size_t size) {
  if (ssl_) {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_.get(), buffer, size, &got) != 1) {
      ERR_clear_error();
      return 0;
    }
    return got;
  }
  while (true) {
    const ssize_t got = recv(fd_, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool TcpStream::write_all(std::string_view data) {
  while (!data.empty()) {
    std::size_t sent = 0;
    if (ssl_) {
      if (SSL_write_ex(ssl_.get(), data.data(), data.size(), &sent) != 1) {
        ERR_clear_error();
        return false;
      }
    } else {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE here; partial sends loop until all
      // data is out.
      const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent = static_cast<std::size_t>(n);
    }
    data.remove_prefix(sent);
  }
  return true;
}

bool TcpStream::read_until(std::string& buffer, std::string_view delimiter, std::size_t limit) {
  std::size_t searched = 0;
  while (buffer.find(delimiter, searched) == std::string::npos) {
    if (buffer.size() > limit) return false;
    // The next search starts delimiter.size() - 1 bytes before the current end, so a delimiter
    // split across reads is still found: with 10 bytes buffered and "\r\n\r\n" as the delimiter,
    // the search resumes at offset 7.
    searched = buffer.size() >= delimiter.size() ? buffer.size() - delimiter.size() + 1 : 0;
    char chunk[4096];
    const std::size_t got = read(chunk, sizeof chunk);
    if (got == 0) return false;
    buffer.append(chunk, got);
  }
  return true;
}

bool TcpStream::read_exact(std::string& buffer, std::size_t size) {
  while (buffer.size() < size) {
    char chunk[16384];
    // Never asks for more than is still missing, so no bytes past `size` are pulled into the
    // buffer.
    const std::size_t got = read(chunk, std::min(sizeof chunk, size - buffer.size()));
    if (got == 0) return false;
    buffer.append(chunk, got);
  }
  return true;
}

// OpenSSL can hold decrypted bytes that the socket no longer shows as readable; this reports them.
bool TcpStream::has_pending() const { return ssl_ && SSL_pending(ssl_.get()) > 0; }

TlsServerContext::TlsServerContext(const PemCredentials& credentials)
    : context_(SSL_CTX_new(TLS_server_method())) {
  if (!context_) fail("SSL_CTX_new");
  OpenSslPtr<BIO> cert_bio(
      BIO_new_mem_buf(credentials.cert_pem.data(), static_cast<int>(credentials.cert_pem.size())));
  OpenSslPtr<X509> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  OpenSslPtr<BIO> key_bio(
      BIO_new_mem_buf(credentials.key_pem.data(), static_cast<int>(credentials.key_pem.size())));
  OpenSslPtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key || SSL_CTX_use_certificate(context_.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_.get(), key.get()) != 1) {
    fail("loading the server certificate");
  }
  // `this` is passed as the callback argument, so the context must outlive every handshake that
  // uses it.
  SSL_CTX_set_alpn_select_cb(context_.get(), &TlsServerContext::select_alpn, this);
}

// Walks the client's length-prefixed protocol list, records it for alpn_offers(), and selects
// http/1.1 when it is offered; otherwise NOACK lets the handshake go on without ALPN. `chosen` is
// the offset of the length byte: for "h2" then "http/1.1" it is 3, so the reply points at in + 4
// with size 8.
int TlsServerContext::select_alpn(SSL*, const unsigned char** out, unsigned char* out_size,
                                  const unsigned char* in, unsigned int in_size, void* self) {
  std::vector<std::string> offered;
  int chosen = -1;
  for (unsigned int i = 0; i < in_size;) {
    const unsigned int length = in[i];
    // An entry whose length runs past the end stops the walk; the entries before it are still
    // recorded.
    if (i + 1 + length > in_size) break;
    offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), length);
    if (offered.back() == "http/1.1") chosen = static_cast<int>(i);
    i += 1 + length;
  }
  auto* context = static_cast<TlsServerContext*>(self);
  {
    std::lock_guard lock(context->mutex_);
    context->alpn_offers_.push_back(std::move(offered));
  }
  if (chosen < 0) return SSL_TLSEXT_ERR_NOACK;
  *out = in + chosen + 1;
  *out_size = in[chosen];
  return SSL_TLSEXT_ERR_OK;
}

std::vector<std::vector<std::string>> TlsServerContext::alpn_offers() const {
  std::lock_guard lock(mutex_);
  return alpn_offers_;
}

int listen_on_loopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free ephemeral port, which getsockname reads back into `port`.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (listen(fd, 64) != 0) fail("listen");
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  port = ntohs(address.sin_port);
  return fd;
}

// Builds an address only for the IPv4 or IPv6 loopback names; any other host, or a failed socket
// or connect, gives -1.
int connect_to_loopback(const std::string& host, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (host == "127.0.0.1" || host == "localhost") {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (host == "::1" || host == "[::1]") {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return -1;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace korvo::testing
