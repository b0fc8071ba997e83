// The application data folder and the drive tree inside it.
//
//   {app data}/KorvoChat/                 app_data_dir(): the cached bootstrap envelope lives here
//   {app data}/KorvoChat/KorvoDrive/      drive_root(): the folder the drive letter maps
//       Inbox/  Vault/  DropToEncrypt/    made by ensure_drive_layout()
//       README-KORVO.txt                  written by ensure_drive_layout() whenever it is missing
//
// {app data} is $LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share, else the working
// folder. Nothing is held in memory: every call reads the environment and the disk afresh. Safe to
// call from any thread (folder creation treats an existing folder as success, and two writers of
// the read-me write the same bytes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::appdata {

inline constexpr std::string_view kAppDataFolderName = "KorvoChat";
inline constexpr std::string_view kDriveFolderName = "KorvoDrive";
inline constexpr std::string_view kInboxFolderName = "Inbox";
inline constexpr std::string_view kVaultFolderName = "Vault";
inline constexpr std::string_view kDropFolderName = "DropToEncrypt";
inline constexpr std::string_view kReadmeFileName = "README-KORVO.txt";

// The read-me of the drive root: 13 lines ending in CR LF, 475 bytes, no byte-order mark. Once
// written on users' disks these bytes are a format constant; do not edit them.
inline constexpr std::string_view kReadmeText =
    "=== KORVO DRIVE (E2EE Virtual Drive) ===\r\n"
    "\r\n"
    "1. DropToEncrypt\\\r\n"
    "   Keo tha bat ky file nao vao thu muc nay: nhan C++ korvo::core se tu dong\r\n"
    "   ma hoa thanh file .korvo v1 (AES-256-GCM + HKDF-SHA256), luu vao Vault\\\r\n"
    "   va xoa sach ban goc dang ro khoi DropToEncrypt\\.\r\n"
    "\r\n"
    "2. Vault\\\r\n"
    "   Kho chua cac file .korvo da ma hoa dau cuoi san sang gui qua Korvo Chat\r\n"
    "   hoac dong bo len Google Drive / OneDrive.\r\n"
    "\r\n"
    "3. Inbox\\\r\n"
    "   Noi luu cac file ban da tai va giai ma tu Korvo Chat.\r\n";

// The application data folder. Never fails; creates nothing. May be relative (to the working
// folder) when no usable variable is set, or when LOCALAPPDATA is set but empty.
std::filesystem::path app_data_dir();

// app_data_dir() joined with KorvoDrive. Never fails; creates nothing.
std::filesystem::path drive_root();

// Creates Inbox, Vault and DropToEncrypt under `root` in this order, each with its missing parent
// folders, stopping at the first failure with the system's error text ("... (os error N)"). Then
// writes the read-me when its path cannot be queried (following links); a failed write is ignored.
// Folders it makes are open to their owner only (mode 0700); existing ones are left as they are.
Result<void, std::string> ensure_drive_layout(const std::filesystem::path& root);

}  // namespace korvo::appdata
