/*
 * Picks the box API base in this order: the given text, then the verified chat origin, then the
 * built-in one.
 */
#include "transfer/base_url.h"

#include "bootstrap/service_identity.h"

namespace korvo::transfer {

std::string choose_base_url(const std::optional<std::string>& base_url,
                            app::VerifiedBootstrapState& state) {
  // The verified origin is read before the given text is checked, so the lock is taken on every
  // call.
  std::optional<std::string> verified = app::verified_chat_origin(state);
  if (base_url) return *base_url;
  if (verified) return std::move(*verified);
  return std::string(kChatOrigin);
}

}  // namespace korvo::transfer
