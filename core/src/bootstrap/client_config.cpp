/*
 * Reads and writes the client bootstrap configuration. Reading uses record schemas, each built
 * once per record type. The top-level schema nests the four sub-record schemas and marks features
 * and issuedAt optional, and decode_record applies it to the text, returning either the record or
 * the reader's error text. Writing walks the record by hand with a JsonWriter in the same member
 * order the schemas list, and client_config_to_json runs that on a fresh writer and returns its
 * text.
 */
#include "bootstrap/client_config.h"

#include "json/json_record.h"

namespace korvo {
namespace {

using json::Presence;
using json::RecordSchema;

// Each schema accessor builds its schema in a function-local static and returns a reference, so
// repeated parses reuse one schema.
const RecordSchema<Endpoints>& endpoints_schema() {
  static const auto schema = RecordSchema<Endpoints>("Endpoints")
                                 .field("chatOrigin", &Endpoints::chat_origin)
                                 .field("wsUrl", &Endpoints::ws_url)
                                 .field("downloadOrigin", &Endpoints::download_origin);
  return schema;
}

const RecordSchema<Limits>& limits_schema() {
  static const auto schema = RecordSchema<Limits>("Limits")
                                 .field("maxKorvoBytes", &Limits::max_korvo_bytes)
                                 .field("chunkBytes", &Limits::chunk_bytes)
                                 .field("boxTtlHours", &Limits::box_ttl_hours);
  return schema;
}

const RecordSchema<Versions>& versions_schema() {
  static const auto schema = RecordSchema<Versions>("Versions")
                                 .field("desktopLatest", &Versions::desktop_latest)
                                 .field("desktopMin", &Versions::desktop_min)
                                 .field("androidLatest", &Versions::android_latest)
                                 .field("androidMin", &Versions::android_min);
  return schema;
}

const RecordSchema<SecurityFloor>& security_floor_schema() {
  static const auto schema = RecordSchema<SecurityFloor>("SecurityFloor")
                                 .field("e2eeRequired", &SecurityFloor::e2ee_required)
                                 .field("korvoV1Required", &SecurityFloor::korvo_v1_required)
                                 .field("relayOnlyCalls", &SecurityFloor::relay_only_calls)
                                 .field("allowIpEndpoints", &SecurityFloor::allow_ip_endpoints);
  return schema;
}

const RecordSchema<ClientBootstrapConfig>& config_schema() {
  using C = ClientBootstrapConfig;
  // The fields are listed in the record's declaration order, which is also the array form's order:
  // element 0 is endpoints, element 2 is features and element 5 is issuedAt.
  static const auto schema =
      RecordSchema<C>("ClientBootstrapConfig")
          .field("endpoints", &C::endpoints, endpoints_schema())
          .field("limits", &C::limits, limits_schema())
          .field("features", &C::features, Presence::kOptional)
          .field("versions", &C::versions, versions_schema())
          .field("securityFloor", &C::security_floor, security_floor_schema())
          .field("issuedAt", &C::issued_at, Presence::kOptional);
  return schema;
}

}  // namespace

Result<ClientBootstrapConfig, std::string> parse_client_config(std::string_view text) {
  auto config = json::decode_record(text, config_schema());
  // Only the message text is kept on failure; no partly read record is returned.
  if (!config) return make_unexpected(config.error().text());
  return std::move(config).value();
}

void write_client_config(json::JsonWriter& w, const ClientBootstrapConfig& config) {
  w.begin_object();
  w.key("endpoints").begin_object();
  w.key("chatOrigin").string(config.endpoints.chat_origin);
  w.key("wsUrl").string(config.endpoints.ws_url);
  w.key("downloadOrigin").string(config.endpoints.download_origin);
  w.end_object();

  w.key("limits").begin_object();
  // Limits are written as unsigned 64-bit integers, so any value that was read, up to the largest
  // uint64, writes back unchanged.
  w.key("maxKorvoBytes").u64(config.limits.max_korvo_bytes);
  w.key("chunkBytes").u64(config.limits.chunk_bytes);
  w.key("boxTtlHours").u64(config.limits.box_ttl_hours);
  w.end_object();

  // features is always written, as {} when empty. std::map iteration yields the names in ascending
  // byte order.
  w.key("features").begin_object();
  for (const auto& [name, enabled] : config.features) w.key(name).boolean(enabled);
  w.end_object();

  w.key("versions").begin_object();
  w.key("desktopLatest").string(config.versions.desktop_latest);
  w.key("desktopMin").string(config.versions.desktop_min);
  w.key("androidLatest").string(config.versions.android_latest);
  w.key("androidMin").string(config.versions.android_min);
  w.end_object();

  w.key("securityFloor").begin_object();
  w.key("e2eeRequired").boolean(config.security_floor.e2ee_required);
  w.key("korvoV1Required").boolean(config.security_floor.korvo_v1_required);
  w.key("relayOnlyCalls").boolean(config.security_floor.relay_only_calls);
  w.key("allowIpEndpoints").boolean(config.security_floor.allow_ip_endpoints);
  w.end_object();

  // issuedAt is the only member omitted when absent. It is written last, matching its declaration
  // position.
  if (config.issued_at) w.key("issuedAt").u64(*config.issued_at);
  w.end_object();
}

std::string client_config_to_json(const ClientBootstrapConfig& config) {
  json::JsonWriter writer;
  write_client_config(writer, config);
  return writer.take();
}

}  // namespace korvo
