// TransferClient: the HTTP client of the encrypted box transfer, with the base address of the box
// API that every request of one command goes to.
//
// Every command builds its own client; nothing is kept between commands. The settings are fixed:
// a 60-second limit per request that covers the whole answer body, HTTP/1.1 only, the compiled-in
// roots, "accept: */*" and no User-Agent, up to 10 redirects, at most 8 idle connections per host
// closed after 90 seconds (http_client.h). Tests hand in their own roots and a shorter limit.
//
// Ownership: the command owns the client and lends it to the upload or the download; copies of the
// HTTP client share one connection pool, so the upload's chunk tasks each hold one and may outlive
// the command. Threads: any; the client may be used from several threads at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "container/container_error.h"
#include "net/http_client.h"

namespace korvo::net {

inline constexpr std::chrono::milliseconds kTransferTimeout{60'000};

struct TransferClient {
  std::string base;  // the base address without trailing "/"
  HttpClient client;
};

// What tests may change; a command uses the defaults.
struct TransferClientOptions {
  std::optional<std::string> root_pem;  // roots in place of the compiled-in set
  std::chrono::milliseconds timeout = kTransferTimeout;
};

// The client for `base` through the explicit `proxy`, if any (without one, the proxy environment
// variables apply). Every failure is Network: "invalid proxy: builder error" when the proxy text
// gives no address, the HTTP client's own text otherwise. Every trailing "/" of `base` goes.
Result<TransferClient, ContainerError> build_http_client(std::string base,
                                                         const std::optional<std::string>& proxy,
                                                         const TransferClientOptions& options = {});

// The Network error of a failed exchange: the HTTP client's text, with its address where it has
// one.
ContainerError network_error(const HttpError& error);
ContainerError network_error(std::string detail);

}  // namespace korvo::net
