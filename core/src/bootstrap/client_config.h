// ClientBootstrapConfig: the service configuration that the signed bootstrap envelope carries, its
// reader and its written form.
//
// The record owns its texts and its features map; copies are deep. Reading is strict JSON in one
// pass, object or array form, and all or nothing. A record that has been read is not yet
// acceptable: validate_config (config_rules.h) decides that. Plain values and pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_writer.h"

namespace korvo {

struct Endpoints {
  std::string chat_origin;      // chatOrigin
  std::string ws_url;           // wsUrl
  std::string download_origin;  // downloadOrigin

  bool operator==(const Endpoints&) const = default;
};

struct Limits {
  std::uint64_t max_korvo_bytes = 0;  // maxKorvoBytes
  std::uint64_t chunk_bytes = 0;      // chunkBytes
  std::uint64_t box_ttl_hours = 0;    // boxTtlHours

  bool operator==(const Limits&) const = default;
};

struct Versions {
  std::string desktop_latest;  // desktopLatest
  std::string desktop_min;     // desktopMin
  std::string android_latest;  // androidLatest
  std::string android_min;     // androidMin

  bool operator==(const Versions&) const = default;
};

struct SecurityFloor {
  bool e2ee_required = false;       // e2eeRequired
  bool korvo_v1_required = false;   // korvoV1Required
  bool relay_only_calls = false;    // relayOnlyCalls
  bool allow_ip_endpoints = false;  // allowIpEndpoints

  bool operator==(const SecurityFloor&) const = default;
};

// Fields in declaration order, which is also the order of the array form and of the written form.
struct ClientBootstrapConfig {
  Endpoints endpoints;
  Limits limits;
  // Optional, empty when absent. std::string orders its names as byte strings, a prefix first.
  std::map<std::string, bool> features;
  Versions versions;
  SecurityFloor security_floor;            // securityFloor
  std::optional<std::uint64_t> issued_at;  // issuedAt: optional, `null` reads as absent

  bool operator==(const ClientBootstrapConfig&) const = default;
};

// Reads the configuration text (the exact text that was signed). A failure is the reader's
// message followed by " at line {} column {}", counted within `text`.
Result<ClientBootstrapConfig, std::string> parse_client_config(std::string_view text);

// The written form: compact JSON, keys in declaration order, features by ascending name,
// issuedAt left out when absent.
void write_client_config(json::JsonWriter& writer, const ClientBootstrapConfig& config);
std::string client_config_to_json(const ClientBootstrapConfig& config);

}  // namespace korvo
