/*
 * Builds the transfer's HttpClient from fixed settings plus the timeout and roots that tests may
 * change, and wraps HttpError texts as Network ContainerErrors.
 */
#include "net/transfer_client.h"

#include <utility>

namespace korvo::net {

ContainerError network_error(std::string detail) {
  return ContainerError::with_detail(ContainerErrorKind::Network, std::move(detail));
}

ContainerError network_error(const HttpError& error) { return network_error(error.text()); }

Result<TransferClient, ContainerError> build_http_client(std::string base,
                                                         const std::optional<std::string>& proxy,
                                                         const TransferClientOptions& options) {
  HttpClientSettings settings;
  settings.timeout = options.timeout;
  settings.root_pem = options.root_pem;
  settings.proxy = proxy;
  auto client = HttpClient::create(std::move(settings));
  if (!client) return make_unexpected(network_error(std::move(client).error()));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return TransferClient{std::move(base), std::move(client).value()};
}

}  // namespace korvo::net
