#include "testing/tcp_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace korvo::testing {

TcpListener::TcpListener(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_on_loopback(port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TcpListener::~TcpListener() { stop(); }

void TcpListener::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    for (const auto& [index, fd] : open_) shutdown(fd, SHUT_RDWR);
  }
  acceptor_.join();
  close(listen_fd_);
  // No thread is added once the acceptor has ended.
  for (auto& thread : threads_) thread.join();
}

void TcpListener::accept_loop() {
  while (true) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    const std::size_t index = accepted_++;
    open_[index] = fd;
    threads_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void TcpListener::serve(int fd, std::size_t index) {
  {
    TcpStream stream(fd);
    handler_(stream, index);
    // Forget the descriptor before the stream closes it, so that stop() never shuts down a
    // descriptor number that has been reused meanwhile.
    std::lock_guard lock(mutex_);
    open_.erase(index);
  }
}

}  // namespace korvo::testing
