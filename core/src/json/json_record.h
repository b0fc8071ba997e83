// Record decoding: a C++ struct read from JSON by a schema that lists its fields.
//
// A record is read from an object whose members are matched by exact, case-sensitive name, or from
// an array of the field values in declaration order:
//   - object form: a repeated field fails with "duplicate field `{}`" before its value is read;
//     members of other names are skipped whatever their value and depth, and may repeat; after
//     the closing brace the first missing required field, in declaration order, fails with
//     "missing field `{}`";
//   - array form: when the array ends early, optional fields keep their default and the first
//     required field without an element fails with "invalid length {index}, expected struct {Name}
//     with {count} elements"; an element past the last field fails with "trailing characters", or
//     "trailing comma" when only a comma and the closing bracket follow;
//   - any other value fails with "invalid type: {found}, expected struct {Name}";
//   - a field's own failure ends the reading at once, before any missing-field check.
// decode_record reads one whole text: only white space may follow the record.
//
// Example:
//
//   struct Endpoints { std::string chat_origin, ws_url, download_origin; };
//   const json::RecordSchema<Endpoints>& endpoints_schema() {
//     static const auto schema = json::RecordSchema<Endpoints>("Endpoints")
//                                    .field("chatOrigin", &Endpoints::chat_origin)
//                                    .field("wsUrl", &Endpoints::ws_url)
//                                    .field("downloadOrigin", &Endpoints::download_origin);
//     return schema;
//   }
//   Result<Endpoints, json::JsonError> r = json::decode_record(text, endpoints_schema());
//   if (!r) return r.error().text();  // "missing field `wsUrl` at line 1 column 42"
//
// Field kinds come from the member's type: std::string, std::uint64_t, bool,
// std::vector<std::string>, std::vector<std::uint64_t>, std::map<std::string, bool> (a repeated
// name replaces the earlier value), JsonValue, std::optional of any of these (`null` reads as
// nullopt), and nested records (give their schema). Other kinds can be read by a custom function.
//
// A schema is built once and is then immutable and safe to share between threads. Decoding fills a
// default-constructed T and returns it whole, or returns the error and nothing of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/json_error.h"
#include "json/json_reader.h"
#include "json/json_value.h"

namespace korvo::json {

// Whether a field must be given. An optional field that is absent (or beyond the end of the array
// form) keeps the value it has in a default-constructed record.
enum class Presence { kRequired, kOptional };

namespace detail {

struct ErasedField {
  std::string key;
  Presence presence = Presence::kRequired;
  std::function<Result<void, JsonError>(JsonReader&, void* record)> read;
};

struct ErasedRecord {
  std::string name;  // as in "struct {name}"
  std::vector<ErasedField> fields;
};

// The engine behind RecordSchema::read (json_record.cpp).
Result<void, JsonError> read_record(JsonReader& reader, const ErasedRecord& record, void* out);

template <typename M>
struct FieldCodec;  // read(JsonReader&, M&) for each supported member type

template <>
struct FieldCodec<std::string> {
  static Result<void, JsonError> read(JsonReader& r, std::string& out);
};
template <>
struct FieldCodec<std::uint64_t> {
  static Result<void, JsonError> read(JsonReader& r, std::uint64_t& out);
};
template <>
struct FieldCodec<bool> {
  static Result<void, JsonError> read(JsonReader& r, bool& out);
};
template <>
struct FieldCodec<std::vector<std::string>> {
  static Result<void, JsonError> read(JsonReader& r, std::vector<std::string>& out);
};
template <>
struct FieldCodec<std::vector<std::uint64_t>> {
  static Result<void, JsonError> read(JsonReader& r, std::vector<std::uint64_t>& out);
};
template <>
struct FieldCodec<std::map<std::string, bool>> {
  static Result<void, JsonError> read(JsonReader& r, std::map<std::string, bool>& out);
};
template <>
struct FieldCodec<JsonValue> {
  static Result<void, JsonError> read(JsonReader& r, JsonValue& out);
};
template <typename M>
struct FieldCodec<std::optional<M>> {
  static Result<void, JsonError> read(JsonReader& r, std::optional<M>& out) {
    KORVO_ASSIGN_OR_RETURN(bool is_null, r.read_null());
    if (is_null) {
      out.reset();
      return {};
    }
    M value{};
    KORVO_RETURN_IF_ERROR(FieldCodec<M>::read(r, value));
    out = std::move(value);
    return {};
  }
};

}  // namespace detail

template <typename T>
class RecordSchema {
 public:
  // `name` is the record's name as messages show it ("struct {name}").
  explicit RecordSchema(std::string name)
      : record_(std::make_shared<detail::ErasedRecord>(detail::ErasedRecord{std::move(name), {}})) {
  }

  // Adds the next field in declaration order; its kind follows from the member's type.
  template <typename M>
  RecordSchema& field(std::string key, M T::*member, Presence presence = Presence::kRequired) {
    return add(std::move(key), presence, [member](JsonReader& r, T& record) {
      return detail::FieldCodec<M>::read(r, record.*member);
    });
  }

  // Adds a nested record.
  template <typename M>
  RecordSchema& field(std::string key, M T::*member, const RecordSchema<M>& nested,
                      Presence presence = Presence::kRequired) {
    return add(std::move(key), presence, [member, nested](JsonReader& r, T& record) {
      return nested.read(r, record.*member);
    });
  }

  // Adds a nested record that may be `null` (read as nullopt).
  template <typename M>
  RecordSchema& field(std::string key, std::optional<M> T::*member, const RecordSchema<M>& nested,
                      Presence presence = Presence::kRequired) {
    return add(std::move(key), presence,
               [member, nested](JsonReader& r, T& record) -> Result<void, JsonError> {
                 KORVO_ASSIGN_OR_RETURN(bool is_null, r.read_null());
                 if (is_null) {
                   (record.*member).reset();
                   return {};
                 }
                 M value{};
                 KORVO_RETURN_IF_ERROR(nested.read(r, value));
                 record.*member = std::move(value);
                 return {};
               });
  }

  // Adds a field read by `read`, a callable Result<void, JsonError>(JsonReader&, M&) that reads
  // exactly one value with the reader's functions.
  template <typename M, typename ReadFn>
  RecordSchema& custom_field(std::string key, M T::*member, ReadFn read,
                             Presence presence = Presence::kRequired) {
    return add(std::move(key), presence,
               [member, read](JsonReader& r, T& record) { return read(r, record.*member); });
  }

  // Reads one record at the reader's position into `out` (which should be default-constructed).
  Result<void, JsonError> read(JsonReader& reader, T& out) const {
    return detail::read_record(reader, *record_, &out);
  }

  const std::string& name() const { return record_->name; }
  std::size_t field_count() const { return record_->fields.size(); }

 private:
  template <typename Fn>
  RecordSchema& add(std::string key, Presence presence, Fn fn) {
    if (record_.use_count() > 1) {  // copies share the fields: never change them behind a copy
      record_ = std::make_shared<detail::ErasedRecord>(*record_);
    }
    record_->fields.push_back(detail::ErasedField{
        std::move(key), presence,
        [fn](JsonReader& r, void* record) { return fn(r, *static_cast<T*>(record)); }});
    return *this;
  }

  std::shared_ptr<detail::ErasedRecord> record_;
};

// Reads `text` as one record: the value, then only white space.
template <typename T>
Result<T, JsonError> decode_record(std::string_view text, const RecordSchema<T>& schema) {
  static_assert(std::is_default_constructible_v<T>, "records are filled from their default state");
  JsonReader reader(text);
  T out{};
  KORVO_RETURN_IF_ERROR(schema.read(reader, out));
  KORVO_RETURN_IF_ERROR(reader.finish());
  return out;
}

}  // namespace korvo::json
