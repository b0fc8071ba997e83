/*
 * Reads a bootstrap envelope text into a BootstrapEnvelope by decoding it against a record schema
 * that maps each JSON member name to a struct field. On failure it returns only the decoder's
 * error text.
 */
#include "bootstrap/bootstrap_envelope.h"

#include "json/json_record.h"

namespace korvo {
namespace {

const json::RecordSchema<BootstrapEnvelope>& envelope_schema() {
  using E = BootstrapEnvelope;
  // The schema is a function-local static, so it is built once on the first call and every later
  // call gets the same reference.
  static const auto schema = json::RecordSchema<E>("BootstrapEnvelope")
                                 .field("schemaVersion", &E::schema_version)
                                 .field("alg", &E::alg)
                                 .field("publicKey", &E::public_key)
                                 .field("configJson", &E::config_json)
                                 .field("signature", &E::signature);
  return schema;
}

}  // namespace

Result<BootstrapEnvelope, std::string> read_bootstrap_envelope(std::string_view text) {
  auto envelope = json::decode_record(text, envelope_schema());
  if (!envelope) return make_unexpected(envelope.error().text());
  return std::move(envelope).value();
}

}  // namespace korvo
