/*
 * Decodes one record from a JsonReader through a type-erased list of fields. RecordReading::read
 * checks the first non-white byte, counts one nesting level, fills the fields from the array or
 * the object form, and then seeks the closing bracket or brace. Each ErasedField callback casts
 * the void pointer back to the record type. The FieldCodec specializations send each member kind
 * to the matching JsonReader function and store the result through one shared helper.
 */
#include "json/json_record.h"

#include <utility>

#include "json/json_messages.h"

namespace korvo::json {

// The record engine: reads the object or the array form of one record. A friend of JsonReader.
class RecordReading {
 public:
  // The reader must be positioned just before the record. Only `[` or `{` start one; any other
  // value fails as an invalid type naming the struct.
  static Result<void, JsonError> read(JsonReader& r, const detail::ErasedRecord& record,
                                      void* out) {
    std::optional<char> c = r.skip_white_space();
    if (!c) return make_unexpected(r.error_peeked(JsonSyntax::kEofWhileParsingValue));
    if (*c != '[' && *c != '{') {
      return make_unexpected(r.peek_invalid_type(record_kind_text(record.name)));
    }
    // enter can fail on the nesting limit before anything is consumed; once it succeeds, leave
    // runs before any result is examined, so every later path is paired.
    KORVO_RETURN_IF_ERROR(r.enter());
    r.eat();
    Result<void, JsonError> ret =
        *c == '[' ? read_fields(r, record, out) : read_members(r, record, out);
    r.leave();
    // The end is looked for even after a failure: errors without a position take the one
    // reached there (a duplicate field, for one, points past the white space after its name).
    Result<void, JsonError> end = *c == '[' ? r.end_array() : r.end_object();
    // The error from the fields or members wins over one found at the closing bracket.
    if (!ret) return make_unexpected(r.fix_position(std::move(ret).error()));
    if (!end) return make_unexpected(r.fix_position(std::move(end).error()));
    return {};
  }

 private:
  // Array form: the field values in declaration order.
  static Result<void, JsonError> read_fields(JsonReader& r, const detail::ErasedRecord& record,
                                             void* out) {
    // `ended` latches once has_next_element reports no more elements, so the end is not asked for
    // twice and every later field is treated as absent.
    bool first = true;
    bool ended = false;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const detail::ErasedField& field = record.fields[i];
      if (!ended) {
        KORVO_ASSIGN_OR_RETURN(bool more, r.has_next_element(first));
        ended = !more;
      }
      if (ended) {
        if (field.presence == Presence::kOptional) continue;
        // The index counts the elements present: a record with two required fields given [] fails
        // with invalid length 0, expected struct Name with 2 elements.
        return make_unexpected(JsonReader::unpositioned(
            invalid_length_message(i, record_length_text(record.name, record.fields.size()))));
      }
      KORVO_RETURN_IF_ERROR(field.read(r, out));
    }
    // Elements beyond the last field are not read here; end_array, called by read, reports them.
    return {};
  }

  // Object form: members in text order, then the missing-field check in declaration order.
  static Result<void, JsonError> read_members(JsonReader& r, const detail::ErasedRecord& record,
                                              void* out) {
    // seen is indexed like record.fields. It catches a repeated field before its value is read and
    // drives the missing-field check.
    std::vector<bool> seen(record.fields.size(), false);
    bool first = true;
    while (true) {
      KORVO_ASSIGN_OR_RETURN(std::optional<std::string> key, r.next_key(first));
      if (!key) break;
      std::size_t index = find_field(record, *key);
      // An unknown name is skipped whatever its value, and it may repeat because it never touches
      // seen.
      if (index == record.fields.size()) {
        KORVO_RETURN_IF_ERROR(r.parse_colon());
        KORVO_RETURN_IF_ERROR(r.skip_value());
        continue;
      }
      if (seen[index]) {
        return make_unexpected(JsonReader::unpositioned(duplicate_field_message(*key)));
      }
      KORVO_RETURN_IF_ERROR(r.parse_colon());
      KORVO_RETURN_IF_ERROR(record.fields[index].read(r, out));
      seen[index] = true;
    }
    // Absent required fields are checked in declaration order, so when several are absent the
    // first declared one is named.
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (!seen[i] && record.fields[i].presence == Presence::kRequired) {
        return make_unexpected(
            JsonReader::unpositioned(missing_field_message(record.fields[i].key)));
      }
    }
    return {};
  }

  // Exact, case-sensitive linear search that returns fields.size() when no key matches.
  static std::size_t find_field(const detail::ErasedRecord& record, std::string_view key) {
    std::size_t i = 0;
    while (i < record.fields.size() && record.fields[i].key != key) ++i;
    return i;
  }
};

namespace detail {

// Out-of-line entry that RecordSchema::read calls, so the engine's code stays in this file.
Result<void, JsonError> read_record(JsonReader& reader, const ErasedRecord& record, void* out) {
  return RecordReading::read(reader, record, out);
}

// The target is overwritten only when the read succeeds, so a failed read leaves it unchanged.
template <typename T, typename ReadFn>
static Result<void, JsonError> assign(T& out, ReadFn read) {
  auto value = read();
  if (!value) return make_unexpected(std::move(value).error());
  out = std::move(value).value();
  return {};
}

Result<void, JsonError> FieldCodec<std::string>::read(JsonReader& r, std::string& out) {
  return assign(out, [&] { return r.read_string(); });
}

Result<void, JsonError> FieldCodec<std::uint64_t>::read(JsonReader& r, std::uint64_t& out) {
  return assign(out, [&] { return r.read_u64(); });
}

Result<void, JsonError> FieldCodec<bool>::read(JsonReader& r, bool& out) {
  return assign(out, [&] { return r.read_bool(); });
}

Result<void, JsonError> FieldCodec<std::vector<std::string>>::read(JsonReader& r,
                                                                   std::vector<std::string>& out) {
  return assign(out, [&] { return r.read_string_list(); });
}

Result<void, JsonError> FieldCodec<std::vector<std::uint64_t>>::read(
    JsonReader& r, std::vector<std::uint64_t>& out) {
  return assign(out, [&] { return r.read_u64_list(); });
}

Result<void, JsonError> FieldCodec<std::map<std::string, bool>>::read(
    JsonReader& r, std::map<std::string, bool>& out) {
  return assign(out, [&] { return r.read_bool_map(); });
}

Result<void, JsonError> FieldCodec<JsonValue>::read(JsonReader& r, JsonValue& out) {
  return assign(out, [&] { return r.read_value(); });
}

}  // namespace detail
}  // namespace korvo::json
