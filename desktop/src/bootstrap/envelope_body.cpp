#include "bootstrap/envelope_body.h"

#include <algorithm>

#include "base/utf8.h"

namespace korvo::bootstrap {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where `text` may be cut so that the lossy text of the two sides, joined, is the lossy text of
// the whole whatever bytes follow: before a lead byte in the last three bytes (its sequence may
// go on in the next piece), else at the end. A sequence never spans a byte that is not a
// continuation byte, and none is longer than four bytes.
std::size_t safe_cut(std::string_view text) {
  const std::size_t first = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t i = text.size(); i > first; --i) {
    const char c = text[i - 1];
    if (is_continuation(c)) continue;
    return static_cast<unsigned char>(c) >= 0xC0 ? i - 1 : text.size();
  }
  return text.size();
}

}  // namespace

void EnvelopeBody::append(ByteView piece) {
  const std::size_t room = limit_ - std::min<std::size_t>(kept_.size(), limit_);
  kept_.insert(kept_.end(), piece.begin(), piece.begin() + std::min(room, piece.size()));
  byte_count_ += piece.size();

  std::string work = std::move(pending_);
  work.append(as_text(piece));
  const std::size_t cut = safe_cut(work);
  counted_text_ += to_utf8_lossy(std::string_view(work).substr(0, cut)).size();
  pending_ = work.substr(cut);
}

std::uint64_t EnvelopeBody::text_size() const {
  return counted_text_ + to_utf8_lossy(pending_).size();
}

std::string EnvelopeBody::text() const { return to_utf8_lossy(as_text(kept_)); }

}  // namespace korvo::bootstrap
