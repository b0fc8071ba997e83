/*
 * Exposes the compiled-in root certificate bytes as a text view, without copying them.
 */
#include "net/ca_bundle.h"

#include <cstddef>

namespace korvo::net {
namespace detail {
extern const unsigned char kCompiledRootPem[];
extern const std::size_t kCompiledRootPemSize;
}  // namespace detail

std::string_view compiled_root_pem() {
  // The length comes from the separate size constant rather than from a terminator.
  return {reinterpret_cast<const char*>(detail::kCompiledRootPem), detail::kCompiledRootPemSize};
}

}  // namespace korvo::net
