// The tables generated from the repository's files at build time (library korvo_config_files):
// the pages of ui/ and the icons of desktop/config/icons/.
//
// Static data; any thread.
#pragma once

#include "config/embedded_assets.h"

namespace korvo::config {

// "/control-center.html" and "/index.html", Brotli-compressed.
EmbeddedAssets embedded_pages();
// "/32x32.png", "/64x64.png", "/128x128.png" and "/256x256.png", as they are.
EmbeddedAssets embedded_icons();

}  // namespace korvo::config
