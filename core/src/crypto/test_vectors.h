// Test support: the public vector files of testdata/ (see its README) read with the program's JSON
// reader, and the small accessors the vector tests share. The files are part of the source tree, so
// the tests need nothing outside it. Test code only; a failure to read throws, which fails the
// test.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "json/json_value.h"

namespace korvo::test_vectors {

using json::JsonValue;

// The file at `relative_path` under testdata/, e.g. "wycheproof/aes_gcm_test.json".
inline JsonValue read_vector_file(std::string_view relative_path) {
  const std::string path = std::string(KORVO_CRYPTO_TESTDATA) + "/" + std::string(relative_path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open vector file " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto value = json::parse_json_value(buffer.str());
  if (!value) throw std::runtime_error(path + ": " + value.error().text());
  return std::move(value).value();
}

inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The member `key` of a vector file's object, of the kind the name says.
inline const JsonValue& member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) throw std::runtime_error("no member " + std::string(key));
  return *value;
}
inline const std::string& text(const JsonValue& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  if (!value.is_string()) throw std::runtime_error("no text " + std::string(key));
  return value.as_string();
}
inline const JsonValue::Array& list(const JsonValue& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  if (!value.is_array()) throw std::runtime_error("no list " + std::string(key));
  return value.as_array();
}
inline std::uint64_t number(const JsonValue& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  auto n = value.is_number() ? value.as_number().as_u64() : std::nullopt;
  if (!n) throw std::runtime_error("no number " + std::string(key));
  return *n;
}

}  // namespace korvo::test_vectors
