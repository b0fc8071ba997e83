// EnvelopeBody: the body of a bootstrap answer as it arrives, held in bounded memory.
//
// A server decides how much it sends; we keep at most `limit` bytes and only count the rest. The
// size that a refusal reports is that of the whole body as text (each ill-formed UTF-8 sequence
// replaced by U+FFFD, three bytes), worked out piece by piece, so "too large (N bytes)" names the
// same N whether the body was kept or not.
//
// One owner, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace korvo::bootstrap {

class EnvelopeBody {
 public:
  explicit EnvelopeBody(std::size_t limit) : limit_(limit) {}

  // The next piece of the body, in order.
  void append(ByteView piece);

  // The whole body was kept: more than `limit` bytes arrived otherwise.
  bool complete() const { return byte_count_ <= limit_; }
  // The size of the whole body as text, once every piece has been appended.
  std::uint64_t text_size() const;
  // The body as text; only when complete().
  std::string text() const;

 private:
  std::size_t limit_;
  Bytes kept_;                      // the first `limit_` bytes
  std::uint64_t byte_count_ = 0;    // every byte received
  std::uint64_t counted_text_ = 0;  // text size of the bytes before `pending_`
  std::string pending_;             // an unfinished UTF-8 sequence at the end, up to 3 bytes
};

}  // namespace korvo::bootstrap
