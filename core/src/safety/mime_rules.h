// The two fixed lists of MIME types: those of executables (a received file of such a type is
// flagged as executable) and those already compressed (not worth compressing again).
//
// Both tests compare byte for byte, case-sensitive, with no parameter stripping. Pure; any thread.
#pragma once

#include <string_view>

namespace korvo {

// "application/x-elf", "text/x-shellscript", "application/x-msdownload",
// "application/x-mach-binary".
bool is_dangerous_mime(std::string_view mime);

// Images, audio, video and archives whose content is already compressed (21 types).
bool is_incompressible_mime(std::string_view mime);

}  // namespace korvo
