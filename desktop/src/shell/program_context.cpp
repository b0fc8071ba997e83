/*
 * Builds the application context from the embedded pages, with an icon source over the embedded
 * icons that decodes through the platform PNG decoder.
 */
#include "shell/program_context.h"

#include "config/embedded_files.h"
#include "config/png_icon_source.h"
#include "platform/png_decoder.h"

namespace korvo::shell {

Result<config::AppContext, std::string> build_program_context() {
  config::PngIconSource icons(config::embedded_icons(), &platform::decode_png_rgba);
  return config::build_app_context(config::embedded_pages(), icons);
}

}  // namespace korvo::shell
