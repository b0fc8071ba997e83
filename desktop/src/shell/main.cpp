// korvo-desktop: the desktop client. See shell/startup.h for what start-up does.
#include "shell/program_context.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  korvo::shell::run_korvo_desktop(argc, argv, &korvo::shell::build_program_context);
}
