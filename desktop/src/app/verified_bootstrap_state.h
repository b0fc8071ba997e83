// VerifiedBootstrapState: the application's one shared state, the latest verified bootstrap
// configuration behind a lock.
//
// Start-up makes exactly one, empty, before any command can run, and hands the same instance to
// every command for the life of the process (CommandContext). korvo_fetch_bootstrap is its only
// writer; readers copy what they need. The lock is held only for such a copy, never across a file,
// network or window operation.
//
// The lock carries a poisoned mark: when a holder's scope is left by an exception, the slot may
// be half-written, so the mark is set for good. A poisoned lock can still be taken; each user
// decides what it means (the fetch keeps going without writing, opening the chat refuses, readers
// see no configuration).
//
// Threads: any. A Guard belongs to the thread that took it.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "bootstrap/verified_bootstrap.h"

namespace korvo::app {

// An independent deep copy (every text, the features map, every scalar): what goes into the state
// while the command still answers with the original.
inline VerifiedBootstrap clone_verified_bootstrap(const VerifiedBootstrap& verified) {
  return VerifiedBootstrap(verified);
}

class VerifiedBootstrapState {
 public:
  // The lock, held for the guard's life.
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // Left by an exception that started while we held the lock: the slot is suspect.
      if (std::uncaught_exceptions() > exceptions_at_entry_) state_.poisoned_ = true;
    }

    bool poisoned() const { return state_.poisoned_; }
    // Empty until the first successful fetch.
    std::optional<VerifiedBootstrap>& slot() { return state_.slot_; }

   private:
    friend class VerifiedBootstrapState;
    explicit Guard(VerifiedBootstrapState& state)
        : lock_(state.mutex_), state_(state), exceptions_at_entry_(std::uncaught_exceptions()) {}

    std::lock_guard<std::mutex> lock_;  // released after the destructor's body has run
    VerifiedBootstrapState& state_;
    int exceptions_at_entry_;
  };

  VerifiedBootstrapState() = default;
  VerifiedBootstrapState(const VerifiedBootstrapState&) = delete;
  VerifiedBootstrapState& operator=(const VerifiedBootstrapState&) = delete;

  Guard lock() { return Guard(*this); }

  // Tests only: marks the lock poisoned, as a holder that ended abnormally would.
  void poison_for_testing() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;                  // guarded by mutex_; never cleared
  std::optional<VerifiedBootstrap> slot_;  // guarded by mutex_
};

// The chat origin of the verified configuration, copied under the lock; nothing when the lock is
// poisoned or nothing has been verified yet.
inline std::optional<std::string> verified_chat_origin(VerifiedBootstrapState& state) {
  auto guard = state.lock();
  if (guard.poisoned() || !guard.slot()) return std::nullopt;
  return guard.slot()->config.endpoints.chat_origin;
}

}  // namespace korvo::app
