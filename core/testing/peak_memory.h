// PeakMemory: how much the resident memory of this process rose above its level at construction,
// at its highest, so that a test can show that an operation on a large input stays small.
//
// The kernel's high-water mark of the process (VmHWM) is reset to the current level at
// construction; construct it just before the operation, with no other thread of the test working.
// Test code only.
#pragma once

#include <cstdint>

namespace korvo::testing {

class PeakMemory {
 public:
  PeakMemory();

  // False where the high-water mark cannot be reset (an old kernel, /proc not mounted).
  bool available() const { return available_; }
  // The highest resident size since construction, less the resident size at construction.
  std::uint64_t growth_bytes() const;

 private:
  bool available_ = false;
  std::uint64_t start_bytes_ = 0;
};

}  // namespace korvo::testing
