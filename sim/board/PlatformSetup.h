// The board's platform setup driver: it publishes the board's setup form set
// (forms compiled from sim/board/forms/BoardSetup.vfr, their strings and the
// driver's device path) in the HII database and owns the storage behind it.
//
// Every buffer varstore of the forms is a UEFI variable of the same name and
// GUID. The driver's EFI_HII_CONFIG_ACCESS_PROTOCOL answers configuration
// strings for them, so the setup engine reaches the bytes through HII
// configuration routing while other drivers read the same variables with
// GetVariable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Uefi.h"

namespace sim {

/// The board's main setup form set (also the GUID of its package list).
inline constexpr EFI_GUID kBoardSetupFormSetGuid = {
    0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
/// Vendor GUID of "Setup", "RFan", "RFanConfig" and "SetupHWMFeatures".
inline constexpr EFI_GUID kSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
/// The vendor node GUID of the driver's device path.
inline constexpr EFI_GUID kPlatformSetupDriverGuid = {
    0x5D3A6E21, 0x8C47, 0x4F0B, {0x9E, 0x12, 0x6A, 0xB4, 0x30, 0xC7, 0x51, 0xE8}};

/// One buffer varstore of a forms package with the defaults its questions
/// give (bytes no question covers stay 0).
struct SetupVarStore {
  std::u16string Name;
  EFI_GUID Guid = {};
  uint16_t VarStoreId = 0;
  std::vector<uint8_t> StdDefaults; // default store 0; size is the varstore's size
  std::vector<uint8_t> MfgDefaults; // default store 0x20
};

/// What the driver needs to know of a forms package.
struct SetupFormsInfo {
  std::vector<SetupVarStore> Stores;
  std::vector<uint16_t> InteractiveQuestions; // question ids with the callback flag
};

/// Reads the buffer varstores, their defaults (option flags, checkbox flags
/// and DEFAULT opcodes of default stores 0 and 0x20) and the interactive
/// questions of a forms package.
/// @return false, with "offset 0x..: ..." in *Error, when an opcode does not
///         fit the package.
bool ReadSetupForms(const std::vector<uint8_t> &FormsPackage, SetupFormsInfo *Info,
                    std::string *Error);

/// Installs the driver on the current core: a new handle with the vendor
/// device path and the Config Access protocol, the package list registered
/// with the HII database (the hosted HII is installed first when the core has
/// none), and on first boot every varstore's standard defaults written as its
/// UEFI variable (NV+BS+RT); variables that exist are kept.
/// @retval EFI_SUCCESS           The form set is published.
/// @retval EFI_VOLUME_CORRUPTED  The built-in forms package is malformed.
/// @return The status of the protocol database, HII database or variable store.
EFI_STATUS InstallPlatformSetup();

/// The driver handle and the HII handle of the last InstallPlatformSetup
/// (NULL before it).
EFI_HANDLE PlatformSetupDriverHandle();
EFI_HII_HANDLE PlatformSetupHiiHandle();
/// The varstores the driver serves.
const std::vector<SetupVarStore> &PlatformSetupVarStores();
/// The package list the driver registers: forms, strings, device path.
std::vector<uint8_t> PlatformSetupPackageList();

} // namespace sim
