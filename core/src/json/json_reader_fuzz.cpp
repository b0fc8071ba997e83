// Fuzzes the JSON reader: generic values, skipping and record decoding on arbitrary bytes.
//
// Checks beyond "no crash": every error has a position inside the text; a value that reads
// also skips; a value written back reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "json/json_record.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace {

using korvo::json::JsonError;
using korvo::json::JsonReader;
using korvo::json::JsonValue;
using korvo::json::Presence;
using korvo::json::RecordSchema;

// Covers the three scalar field kinds (string, u64, bool) so the nested-record paths read each of
// them.
struct Inner {
  std::string text;
  std::uint64_t number = 0;
  bool flag = false;
};
// Holds every field kind the schema supports: a nested record, both list kinds, the bool map, an
// optional scalar, an optional nested record and a generic value.
struct Outer {
  Inner inner;
  std::vector<std::string> strings;
  std::vector<std::uint64_t> numbers;
  std::map<std::string, bool> map;
  std::optional<std::uint64_t> maybe;
  std::optional<Inner> maybe_inner;
  JsonValue any;
};

// Both schemas are built once in function statics; outer keeps its own copy of inner for the two
// nested fields.
const RecordSchema<Outer>& outer_schema() {
  static const auto inner = RecordSchema<Inner>("Inner")
                                .field("t", &Inner::text)
                                .field("n", &Inner::number)
                                .field("f", &Inner::flag);
  // inner, strings and numbers are required, so any object lacking one of them ends in missing
  // field after its closing brace.
  static const auto outer =
      RecordSchema<Outer>("Outer")
          .field("inner", &Outer::inner, inner)
          .field("strings", &Outer::strings)
          .field("numbers", &Outer::numbers)
          .field("map", &Outer::map, Presence::kOptional)
          .field("maybe", &Outer::maybe, Presence::kOptional)
          .field("maybeInner", &Outer::maybe_inner, inner, Presence::kOptional)
          .field("any", &Outer::any, Presence::kOptional);
  return outer;
}

void check_position(const JsonError& error, std::string_view text) {
  // The column may equal text.size(), because an error at end of input reports every byte as read.
  if (error.line < 1 || error.column > text.size() || error.message.empty()) std::abort();
  std::string suffix =
      " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
  std::string full = error.text();
  if (full.size() < suffix.size() ||
      full.compare(full.size() - suffix.size(), suffix.size(), suffix) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // Round trip: a value that parses is written back and parsed again, and the result must compare
  // equal to the first value.
  auto value = korvo::json::parse_json_value(text);
  if (value) {
    std::string written = korvo::json::to_json(*value);
    auto again = korvo::json::parse_json_value(written);
    if (!again || !(*again == *value)) std::abort();
  } else {
    check_position(value.error(), text);
  }

  // A fresh reader starts skipping from the start of the text; finish then allows only white space
  // after the value.
  JsonReader skipper(text);
  auto skipped = skipper.skip_value();
  // finish runs only when the skip succeeded, so skipped holds whichever step failed first.
  if (skipped) skipped = skipper.finish();
  if (!skipped) {
    check_position(skipped.error(), text);
    if (value) std::abort();  // skipping is never stricter than reading
  }

  // Arbitrary bytes rarely form an Outer, so only the position of a failure is checked, not
  // whether decoding succeeds.
  auto record = korvo::json::decode_record(text, outer_schema());
  if (!record) check_position(record.error(), text);
  return 0;
}
