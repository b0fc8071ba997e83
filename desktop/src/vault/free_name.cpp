/*
 * Splits a file name at its last dot and formats the numbered alternative from the two parts.
 */
#include "vault/free_name.h"

#include <fmt/format.h>

namespace korvo::vault {

NameParts split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".profile" has its only dot at 0, so it stays whole and becomes ".profile (1)".
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string numbered_name(NameParts parts, unsigned n) {
  return fmt::format("{} ({}){}", parts.stem, n, parts.extension);
}

}  // namespace korvo::vault
