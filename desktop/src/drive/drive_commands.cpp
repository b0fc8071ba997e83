/*
 * Implements the four drive commands. Each takes the drive platform from the call and returns the
 * call's error when there is none. Mount and unmount run their operation first and, on success,
 * answer with freshly collected DesktopInfo JSON. Open answers null.
 */
#include "drive/drive_commands.h"

#include "drive/desktop_info.h"
#include "drive/drive_mapping.h"

namespace korvo::drive {
namespace {

app::JsonText reply_desktop_info(platform::DrivePlatform& platform) {
  return app::JsonText{to_json(collect_desktop_info(platform))};
}

}  // namespace

app::CommandResult korvo_desktop_info(app::CommandCall& call) {
  // Fails with the call's error before anything runs when no drive platform was given.
  KORVO_ASSIGN_OR_RETURN(platform::DrivePlatform * platform, call.drive());
  return reply_desktop_info(*platform);
}

app::CommandResult korvo_drive_mount(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::DrivePlatform * platform, call.drive());
  KORVO_RETURN_IF_ERROR(mount_drive(*platform));
  return reply_desktop_info(*platform);
}

app::CommandResult korvo_drive_unmount(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::DrivePlatform * platform, call.drive());
  KORVO_RETURN_IF_ERROR(unmount_drive(*platform));
  return reply_desktop_info(*platform);
}

app::CommandResult korvo_drive_open(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::DrivePlatform * platform, call.drive());
  KORVO_RETURN_IF_ERROR(open_drive(*platform));
  return app::null_json();
}

}  // namespace korvo::drive
