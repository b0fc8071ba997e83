/*
 * Tests the locking and poisoning rules of VerifiedBootstrapState through its guard. A new state
 * is empty and not poisoned. An exception thrown while a guard is held poisons the state for good
 * but leaves the slot readable. A guard taken in a destructor during unrelated unwinding does not
 * poison, and verified_chat_origin gives nothing when the state is empty or poisoned.
 */
#include "app/verified_bootstrap_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace korvo::app {
namespace {

// A filled configuration whose chat origin the tests read back.
VerifiedBootstrap sample() {
  VerifiedBootstrap v;
  v.config.endpoints.chat_origin = "https://chat.korvo.test";
  v.config.features = {{"beta", false}, {"voice", true}};
  v.config.issued_at = 7;
  v.public_key_b64url = "key";
  v.config_json = "{}";
  v.config_sha256 = "00";
  v.pinned = true;
  return v;
}

TEST(VerifiedBootstrapState, StartsEmptyAndHealthy) {
  VerifiedBootstrapState state;
  auto guard = state.lock();
  EXPECT_FALSE(guard.poisoned());
  EXPECT_FALSE(guard.slot().has_value());
}

TEST(VerifiedBootstrapState, AnExceptionWhileHoldingPoisonsForGood) {
  VerifiedBootstrapState state;
  { state.lock().slot() = sample(); }  // a normal end leaves it healthy
  EXPECT_FALSE(state.lock().poisoned());
  EXPECT_EQ(verified_chat_origin(state), "https://chat.korvo.test");

  EXPECT_THROW(
      {
        auto guard = state.lock();
        guard.slot()->config.endpoints.chat_origin = "https://half.written";
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  // The half-written origin left by the holder is still in the slot after poisoning.
  auto guard = state.lock();
  EXPECT_TRUE(guard.poisoned());
  // Still takeable, with whatever the holder left.
  ASSERT_TRUE(guard.slot().has_value());
  EXPECT_EQ(guard.slot()->config.endpoints.chat_origin, "https://half.written");
}

TEST(VerifiedBootstrapState, AGuardTakenDuringUnwindingPoisonsOnlyWhenItsOwnScopeThrows) {
  VerifiedBootstrapState state;
  struct TakesTheLockWhileUnwinding {
    VerifiedBootstrapState& state;
    // Runs while the throw below is unwinding, so an exception is in flight when this guard ends.
    // It was not thrown inside the guard's own scope and must not poison.
    ~TakesTheLockWhileUnwinding() { (void)state.lock(); }
  };
  try {
    TakesTheLockWhileUnwinding taker{state};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.lock().poisoned());
}

TEST(VerifiedBootstrapState, ReadersSeeNoConfigurationWhenPoisonedOrEmpty) {
  VerifiedBootstrapState state;
  EXPECT_EQ(verified_chat_origin(state), std::nullopt);
  state.lock().slot() = sample();
  // Poisoned while the slot holds a valid sample, so the empty answer below comes from poisoning
  // alone.
  state.poison_for_testing();
  EXPECT_EQ(verified_chat_origin(state), std::nullopt);
  EXPECT_TRUE(state.lock().poisoned());
}

}  // namespace
}  // namespace korvo::app
