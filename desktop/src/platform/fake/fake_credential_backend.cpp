/*
 * An in-memory credential backend whose entries sit in one map keyed by service and account. Every
 * read, write and remove first counts the call and asks take_failure whether to fail, all under
 * the same mutex. An injected error therefore returns before the entries are looked at or changed.
 * Queued one-shot errors win over the operation's standing error. The helpers put and peek reach
 * the map directly, neither counted nor failed.
 */
#include "platform/fake/fake_credential_backend.h"

namespace korvo::platform {

std::optional<CredentialError> FakeCredentialBackend::take_failure(Op op) {
  // The call is counted before a failure is chosen, so call_count includes failed calls.
  ++calls_[op];
  auto queued = next_.find(op);
  // An emptied queue stays in next_, and this empty check lets it fall through to the standing
  // error.
  if (queued != next_.end() && !queued->second.empty()) {
    CredentialError error = std::move(queued->second.front());
    queued->second.pop_front();
    return error;
  }
  auto always = always_.find(op);
  // The standing error is copied, not moved, so it fails every later call until it is cleared.
  if (always != always_.end()) return always->second;
  return std::nullopt;
}

Result<std::optional<std::string>, CredentialError> FakeCredentialBackend::read(
    std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto error = take_failure(Op::kRead)) return make_unexpected(std::move(*error));
  auto it = entries_.find(Key(service, account));
  // No entry is a success with nullopt, while a stored empty string is returned as a present
  // value.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void, CredentialError> FakeCredentialBackend::write(std::string_view service,
                                                           std::string_view account,
                                                           std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto error = take_failure(Op::kWrite)) return make_unexpected(std::move(*error));
  entries_[Key(service, account)] = std::string(secret);
  return {};
}

Result<void, CredentialError> FakeCredentialBackend::remove(std::string_view service,
                                                            std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto error = take_failure(Op::kRemove)) return make_unexpected(std::move(*error));
  // Erasing a missing key is not an error, which matches remove's contract.
  entries_.erase(Key(service, account));
  return {};
}

void FakeCredentialBackend::fail_always(Op op, CredentialError error) {
  std::lock_guard lock(mutex_);
  always_[op] = std::move(error);
}

void FakeCredentialBackend::fail_next(Op op, CredentialError error) {
  std::lock_guard lock(mutex_);
  next_[op].push_back(std::move(error));
}

void FakeCredentialBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  always_.clear();
  next_.clear();
}

void FakeCredentialBackend::put(std::string_view service, std::string_view account,
                                std::string_view secret) {
  std::lock_guard lock(mutex_);
  entries_[Key(service, account)] = std::string(secret);
}

std::optional<std::string> FakeCredentialBackend::peek(std::string_view service,
                                                       std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(Key(service, account));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeCredentialBackend::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

int FakeCredentialBackend::call_count(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace korvo::platform
