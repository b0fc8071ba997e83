// The drive commands, answered on the main thread for the local pages (no arguments):
//
//   korvo_desktop_info    the DesktopInfo record; never fails
//   korvo_drive_mount     the DesktopInfo taken after the mapping is made, or the mount's error
//   korvo_drive_unmount   the DesktopInfo taken after the mapping is removed, or the removal's
//   error korvo_drive_open      null, or the error of opening the drive
//
// Mounting here starts no vault watcher; only the start-up mount does.
#pragma once

#include "app/command.h"
#include "app/command_call.h"

namespace korvo::drive {

app::CommandResult korvo_desktop_info(app::CommandCall& call);
app::CommandResult korvo_drive_mount(app::CommandCall& call);
app::CommandResult korvo_drive_unmount(app::CommandCall& call);
app::CommandResult korvo_drive_open(app::CommandCall& call);

}  // namespace korvo::drive
