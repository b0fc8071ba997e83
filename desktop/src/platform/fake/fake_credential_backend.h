// FakeCredentialBackend: an in-memory credential store for unit tests, with injected failures.
//
// Entries are kept per (service, account) as bytes. A failure can be set for every later call of an
// operation or queued for its next calls only; injected failures leave the entries untouched, like
// a failed call of a real store. put() and peek() bypass the injection, standing in for another
// program that uses the same store. All members are safe to call from several threads.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_backend.h"

namespace korvo::platform {

class FakeCredentialBackend final : public CredentialBackend {
 public:
  enum class Op { kRead, kWrite, kRemove };

  Result<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                           std::string_view account) override;
  Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                      std::string_view secret) override;
  Result<void, CredentialError> remove(std::string_view service, std::string_view account) override;

  // Every later call of `op` fails with `error`, until clear_failures().
  void fail_always(Op op, CredentialError error);
  // The next call of `op` fails with `error`; several queued errors are used in order.
  void fail_next(Op op, CredentialError error);
  void clear_failures();

  void put(std::string_view service, std::string_view account, std::string_view secret);
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  std::size_t entry_count() const;
  // How many times `op` was called, failed calls included.
  int call_count(Op op) const;

 private:
  using Key = std::pair<std::string, std::string>;
  std::optional<CredentialError> take_failure(Op op);  // mutex_ held

  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  std::map<Op, CredentialError> always_;
  std::map<Op, std::deque<CredentialError>> next_;
  std::map<Op, int> calls_;
};

}  // namespace korvo::platform
