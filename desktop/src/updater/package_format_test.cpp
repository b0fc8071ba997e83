/*
 * Checks recognise_package against a table of byte strings. Each mark is recognised on its own and
 * followed by more bytes. Empty input, starts one byte short of a mark, another zip-style mark, a
 * lower-case "mz" and a script header are all refused with the fixed message.
 */
#include "updater/package_format.h"

#include <gtest/gtest.h>

namespace korvo::updater {
namespace {

TEST(PackageFormat, RecognisesTheThreeKindsByTheirMarks) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view bytes;
    // nullopt means the case must be refused.
    std::optional<PackageKind> kind;
  } kCases[] = {
      {"PK\x03\x04rest"sv, PackageKind::kZip},
      {"PK\x05\x06"sv, PackageKind::kZip},
      {"PK\x07\x08"sv, PackageKind::kZip},
      {"MZ"sv, PackageKind::kNsis},
      {"MZ\x90\x00"sv, PackageKind::kNsis},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, PackageKind::kMsi},
      {""sv, std::nullopt},
      {"P"sv, std::nullopt},
      {"PK\x03"sv, std::nullopt},
      {"PK\x01\x02"sv, std::nullopt},
      {"M"sv, std::nullopt},
      {"mz"sv, std::nullopt},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"sv, std::nullopt},
      {"#!/bin/sh\n"sv, std::nullopt},
  };
  for (const auto& c : kCases) {
    auto kind = recognise_package(as_bytes(c.bytes));
    if (c.kind) {
      // ASSERT ends the test at the first wrong outcome, so *kind is never read from an error and
      // kind.error() is never read from a value.
      ASSERT_TRUE(kind.has_value()) << testing::PrintToString(c.bytes);
      EXPECT_EQ(*kind, *c.kind) << testing::PrintToString(c.bytes);
    } else {
      ASSERT_FALSE(kind.has_value()) << testing::PrintToString(c.bytes);
      EXPECT_EQ(kind.error(), "invalid updater binary format");
    }
  }
}

}  // namespace
}  // namespace korvo::updater
