// The root certificates compiled into the program: the PEM bundle of the build machine's public
// root authorities, read when the program is built. The HTTP client trusts exactly these (or the
// roots its settings name instead); the system's certificate store is never read at run time.
//
// Static, immutable data: any thread may read it.
#pragma once

#include <string_view>

namespace korvo::net {

// The whole bundle, PEM text of every root certificate one after the other.
std::string_view compiled_root_pem();

}  // namespace korvo::net
