#include "testing/peak_memory.h"

#include <fstream>
#include <optional>
#include <string>

namespace korvo::testing {
namespace {

// A "{field}:  {n} kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = field + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return std::nullopt;
}

}  // namespace

PeakMemory::PeakMemory() {
  // Writing 5 resets the high-water mark to the current resident size.
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.close();
  const auto peak = status_bytes("VmHWM");
  const auto now = status_bytes("VmRSS");
  available_ = clear_refs.good() && peak && now;
  start_bytes_ = now.value_or(0);
}

std::uint64_t PeakMemory::growth_bytes() const {
  const std::uint64_t peak = status_bytes("VmHWM").value_or(start_bytes_);
  return peak > start_bytes_ ? peak - start_bytes_ : 0;
}

}  // namespace korvo::testing
