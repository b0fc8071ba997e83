// Accepts TCP connections on 127.0.0.1 and an ephemeral port and runs each on a thread of its own.
// stop(), which the destructor calls, closes the listening socket, shuts every open connection
// down so that blocked reads return, and joins every thread. Test code only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/tcp_stream.h"

namespace korvo::testing {

class TcpListener {
 public:
  // Runs on the connection's thread; `index` counts connections from 0 in the order accepted.
  using Handler = std::function<void(TcpStream& stream, std::size_t index)>;

  explicit TcpListener(Handler handler);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connection_count() const { return accepted_.load(); }
  void stop();

 private:
  void accept_loop();
  void serve(int fd, std::size_t index);

  Handler handler_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::atomic<std::size_t> accepted_{0};

  std::mutex mutex_;
  bool stopping_ = false;
  std::map<std::size_t, int> open_;  // connections being served, by index
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace korvo::testing
