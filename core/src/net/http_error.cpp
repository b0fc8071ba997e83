#include "net/http_error.h"

namespace korvo::net {

std::string_view http_error_kind_text(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::kBuilder:
      return "builder error";
    case HttpErrorKind::kSend:
      return "error sending request";
    case HttpErrorKind::kRedirect:
      return "error following redirect";
    case HttpErrorKind::kBody:
      return "request or response body error";
    case HttpErrorKind::kDecode:
      return "error decoding response body";
  }
  return "builder error";
}

std::string HttpError::text() const {
  std::string out(http_error_kind_text(kind));
  if (!url.empty()) {
    out += " for url (";
    out += url;
    out += ')';
  }
  return out;
}

}  // namespace korvo::net
