// korvo-desktop: the desktop client. See shell/startup.h for what start-up does.
#include "config/app_context.h"
#include "config/embedded_files.h"
#include "config/png_icon_source.h"
#include "platform/png_decoder.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  korvo::shell::run_korvo_desktop(
      argc, argv, []() -> korvo::Result<korvo::config::AppContext, std::string> {
        korvo::config::PngIconSource icons(korvo::config::embedded_icons(),
                                           &korvo::platform::decode_png_rgba);
        return korvo::config::build_app_context(korvo::config::embedded_pages(), icons);
      });
}
