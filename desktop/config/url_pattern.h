// A URL pattern of the grants: "https://" + a host + "/*", where the host is a domain name or
// "*." followed by one. The first matches pages of exactly that host; the second pages of every
// subdomain at any depth, never the bare domain. Only https on its default port matches, and
// never an address with user information.
//
// Immutable after parse; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/page_origin.h"

namespace korvo::config {

class UrlPattern {
 public:
  // The pattern, or why it is not one.
  static Result<UrlPattern, std::string> parse(std::string_view text);

  bool matches(const PageOrigin& page) const;
  const std::string& text() const { return text_; }

 private:
  UrlPattern(std::string text, std::string host, bool any_subdomain)
      : text_(std::move(text)), host_(std::move(host)), any_subdomain_(any_subdomain) {}

  std::string text_;
  std::string host_;  // without the "*." of a subdomain pattern
  bool any_subdomain_ = false;
};

}  // namespace korvo::config
