/*
 * Checks a client bootstrap configuration against fixed rules in four groups and stops at the
 * first group that fails. The security floor gathers every broken flag into one comma-separated
 * detail. Endpoints go to validate_endpoint_url, each with its own scheme and origin-only flag.
 * Limits and versions walk constexpr tables of pointers to members, so the table order decides
 * which field is reported first. Nothing is modified and no state is shared.
 */
#include "bootstrap/config_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bootstrap/endpoint_rules.h"

namespace korvo {
namespace {

// Inclusive: a 32-character version passes and a 33-character one fails.
constexpr std::size_t kMaxVersionLength = 32;

struct LimitRange {
  std::string_view key;
  // A pointer to member, read as limits.*member, so one loop covers all three fields.
  std::uint64_t Limits::*member;
  std::uint64_t lowest;
  std::uint64_t highest;
};

// In checking order; inclusive ranges.
constexpr std::array<LimitRange, 3> kLimitRanges = {{
    {"chunkBytes", &Limits::chunk_bytes, 1, 16'777'216},             // 16 MiB
    {"maxKorvoBytes", &Limits::max_korvo_bytes, 1, 68'719'476'736},  // 64 GiB
    {"boxTtlHours", &Limits::box_ttl_hours, 1, 8'784},               // 366 days
}};

struct VersionField {
  std::string_view key;
  std::string Versions::*member;
};

constexpr std::array<VersionField, 4> kVersionFields = {{
    {"desktopLatest", &Versions::desktop_latest},
    {"desktopMin", &Versions::desktop_min},
    {"androidLatest", &Versions::android_latest},
    {"androidMin", &Versions::android_min},
}};

Result<void, BootstrapError> check_security_floor(const SecurityFloor& floor) {
  std::string broken;
  // Appends the text only when the rule is broken, with ", " between entries; with e2ee and
  // relay-only false and IP endpoints allowed, the detail lists those three in call order.
  auto add = [&](bool is_broken, std::string_view text) {
    if (!is_broken) return;
    if (!broken.empty()) broken += ", ";
    broken += text;
  };
  add(!floor.e2ee_required, "e2eeRequired must be true");
  add(!floor.korvo_v1_required, "korvoV1Required must be true");
  add(!floor.relay_only_calls, "relayOnlyCalls must be true");
  add(floor.allow_ip_endpoints, "allowIpEndpoints must be false");
  if (broken.empty()) return {};
  return make_unexpected(
      BootstrapError::with_detail(BootstrapErrorKind::SecurityFloorDowngrade, std::move(broken)));
}

Result<void, BootstrapError> check_endpoints(const Endpoints& endpoints) {
  // The two origins take https and nothing after the host; only the WebSocket address, under wss,
  // may carry a path.
  KORVO_RETURN_IF_ERROR(validate_endpoint_url("chatOrigin", endpoints.chat_origin, "https", true));
  KORVO_RETURN_IF_ERROR(validate_endpoint_url("wsUrl", endpoints.ws_url, "wss", false));
  KORVO_RETURN_IF_ERROR(
      validate_endpoint_url("downloadOrigin", endpoints.download_origin, "https", true));
  return {};
}

Result<void, BootstrapError> check_limits(const Limits& limits) {
  for (const LimitRange& range : kLimitRanges) {
    const std::uint64_t value = limits.*range.member;
    // Both bounds are inclusive: chunkBytes 0 fails, 1 and 16777216 pass, and 16777217 fails with
    // the value in the message.
    if (value < range.lowest || value > range.highest) {
      return make_unexpected(
          BootstrapError::with_detail(BootstrapErrorKind::InvalidConfigValue,
                                      fmt::format("limits.{} out of range: {}", range.key, value)));
    }
  }
  return {};
}

bool version_form_ok(std::string_view version) {
  return !version.empty() && version.size() <= kMaxVersionLength &&
         std::all_of(version.begin(), version.end(), [](char c) {
           // Explicit ASCII ranges, so spaces, underscores, slashes and the bytes of multibyte
           // characters all fail.
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '+' || c == '-';
         });
}

Result<void, BootstrapError> check_versions(const Versions& versions) {
  for (const VersionField& field : kVersionFields) {
    if (!version_form_ok(versions.*field.member)) {
      return make_unexpected(BootstrapError::with_detail(
          BootstrapErrorKind::InvalidConfigValue, fmt::format("versions.{} invalid", field.key)));
    }
  }
  return {};
}

}  // namespace

Result<void, BootstrapError> validate_config(const ClientBootstrapConfig& config) {
  KORVO_RETURN_IF_ERROR(check_security_floor(config.security_floor));
  KORVO_RETURN_IF_ERROR(check_endpoints(config.endpoints));
  KORVO_RETURN_IF_ERROR(check_limits(config.limits));
  KORVO_RETURN_IF_ERROR(check_versions(config.versions));
  return {};
}

}  // namespace korvo
