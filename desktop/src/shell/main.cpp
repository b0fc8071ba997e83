// korvo-desktop: the desktop client. See shell/startup.h for what start-up does.
#include "config/app_context.h"
#include "config/embedded_files.h"
#include "shell/png_icon_source.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  korvo::shell::run_korvo_desktop(
      argc, argv, []() -> korvo::Result<korvo::config::AppContext, std::string> {
        korvo::shell::PngIconSource icons(korvo::config::embedded_icons());
        return korvo::config::build_app_context(korvo::config::embedded_pages(), icons);
      });
}
