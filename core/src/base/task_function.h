// UniqueFunction<R(Args...)>: a callable that may own move-only values (an answer channel, a
// permit), unlike std::function, which must be copyable. Used to hand work to another thread.
//
// Ownership: owns the callable; moving transfers it. Threads: as safe as the callable it holds.
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

namespace korvo {

template <typename Signature>
class UniqueFunction;

template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                        std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  UniqueFunction(F&& callable)  // NOLINT: converts like std::function
      : holder_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(callable))) {}

  explicit operator bool() const { return holder_ != nullptr; }

  R operator()(Args... args) {
    assert(holder_);
    return holder_->call(std::forward<Args>(args)...);
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Holder final : HolderBase {
    explicit Holder(F f) : callable(std::move(f)) {}
    R call(Args... args) override { return callable(std::forward<Args>(args)...); }
    F callable;
  };

  std::unique_ptr<HolderBase> holder_;
};

}  // namespace korvo
