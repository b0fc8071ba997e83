#include "base/base64.h"

#include <fmt/format.h>

#include <array>

namespace korvo {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr DecodeTable kStandardTable = make_decode_table(kStandardAlphabet);
constexpr DecodeTable kUrlTable = make_decode_table(kUrlAlphabet);

enum class Padding { kRequired, kRefused };

std::string encode(ByteView in, std::string_view alphabet, Padding padding) {
  const std::size_t full = in.size() / 3;
  const std::size_t rest = in.size() % 3;
  std::string out;
  out.resize(full * 4 + (rest == 0 ? 0 : (padding == Padding::kRequired ? 4 : rest + 1)));
  const std::uint8_t* p = in.data();
  char* o = out.data();
  for (std::size_t i = 0; i < full; ++i, p += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 0x3F];
    o[2] = alphabet[(v >> 6) & 0x3F];
    o[3] = alphabet[v & 0x3F];
  }
  if (rest == 1) {
    o[0] = alphabet[p[0] >> 2];
    o[1] = alphabet[(p[0] & 0x03) << 4];
    if (padding == Padding::kRequired) o[2] = o[3] = kPad;
  } else if (rest == 2) {
    o[0] = alphabet[p[0] >> 2];
    o[1] = alphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    o[2] = alphabet[(p[1] & 0x0F) << 2];
    if (padding == Padding::kRequired) o[3] = kPad;
  }
  return out;
}

Base64Error invalid_symbol(std::size_t offset, char symbol) {
  return {Base64Error::Kind::kInvalidSymbol, static_cast<std::uint8_t>(symbol), offset, 0};
}

// Decodes with the strict rules of the header. Checks, in order:
//   1. a text of 4k+1 characters whose last character is outside the alphabet names that character
//      (it is most likely a stray byte at the end, not a lost one);
//   2. every character of the complete groups before the last group, in order;
//   3. the last group (one to four characters): its characters in order, "=" only in third or
//      fourth place and nothing after it; a single character is an invalid length;
//   4. the padding: exactly what the encoder writes, or none at all;
//   5. the unused low bits of the last character.
Result<Bytes, Base64Error> decode(std::string_view in, const DecodeTable& table, Padding padding) {
  const std::size_t n = in.size();
  if (n == 0) return Bytes{};
  const auto at = [&](std::size_t i) { return table[static_cast<std::uint8_t>(in[i])]; };

  const std::size_t rem = n % 4;
  if (rem == 1 && in[n - 1] != kPad && at(n - 1) == kInvalid) {
    return make_unexpected(invalid_symbol(n - 1, in[n - 1]));
  }

  // The last group may hold padding, so it is decoded apart even when it is complete.
  const std::size_t body = n - rem - (rem == 0 ? 4 : 0);
  Bytes out(body / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < body; i += 4, o += 3) {
    const std::uint32_t a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
    if (((a | b | c | d) & 0x80) != 0) {
      for (std::size_t j = i;; ++j) {
        if (at(j) == kInvalid) return make_unexpected(invalid_symbol(j, in[j]));
      }
    }
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }

  std::uint32_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last = 0;
  for (std::size_t i = body; i < n; ++i) {
    const char ch = in[i];
    if (ch == kPad) {
      if (i - body < 2) return make_unexpected(invalid_symbol(i, ch));
      if (pads++ == 0) first_pad = i;
      continue;
    }
    if (pads > 0) return make_unexpected(invalid_symbol(first_pad, kPad));
    if (at(i) == kInvalid) return make_unexpected(invalid_symbol(i, ch));
    last = ch;
    morsels[count++] = at(i);
  }
  if (count < 2) {
    return make_unexpected(Base64Error{Base64Error::Kind::kInvalidLength, 0, 0, body + count});
  }

  const bool padding_ok = padding == Padding::kRequired ? (count + pads) % 4 == 0 : pads == 0;
  if (!padding_ok) return make_unexpected(Base64Error{Base64Error::Kind::kInvalidPadding});

  const std::uint32_t v = (morsels[0] << 18) | (morsels[1] << 12) | (morsels[2] << 6) | morsels[3];
  const std::size_t tail = count * 6 / 8;  // whole bytes the last group carries
  const std::uint32_t unused = v & (0xFFFFFFu >> (tail * 8));
  if (unused != 0) {
    return make_unexpected(Base64Error{Base64Error::Kind::kInvalidLastSymbol,
                                       static_cast<std::uint8_t>(last), body + count - 1, 0});
  }
  for (std::size_t k = 0; k < tail; ++k) o[k] = static_cast<std::uint8_t>(v >> (16 - 8 * k));
  out.resize(body / 4 * 3 + tail);
  return out;
}

}  // namespace

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::kInvalidSymbol:
      return fmt::format("Invalid symbol {}, offset {}.", symbol, offset);
    case Kind::kInvalidLength:
      return fmt::format("Invalid input length: {}", length);
    case Kind::kInvalidLastSymbol:
      return fmt::format("Invalid last symbol {}, offset {}.", symbol, offset);
    case Kind::kInvalidPadding:
      break;
  }
  return "Invalid padding";
}

std::string base64_encode(ByteView bytes) {
  return encode(bytes, kStandardAlphabet, Padding::kRequired);
}

Result<Bytes, Base64Error> base64_decode(std::string_view text) {
  return decode(text, kStandardTable, Padding::kRequired);
}

std::string base64url_encode(ByteView bytes) {
  return encode(bytes, kUrlAlphabet, Padding::kRefused);
}

Result<Bytes, Base64Error> base64url_decode(std::string_view text) {
  return decode(text, kUrlTable, Padding::kRefused);
}

}  // namespace korvo
