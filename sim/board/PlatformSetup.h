// The board's platform setup driver: it publishes the board's setup form set
// (forms compiled from sim/board/forms/BoardSetup.vfr, their strings and the
// driver's device path) and the form sets of the board's other setup modules
// in the HII database and owns the storage behind them.
//
// Every buffer varstore of the forms is a UEFI variable of the same name and
// GUID; an EFI varstore is the variable it names; each value of a name/value
// varstore is a UEFI variable of the value's name under the varstore's GUID. The driver's
// EFI_HII_CONFIG_ACCESS_PROTOCOL answers configuration strings for them, so the setup engine
// reaches the bytes through HII configuration routing while other drivers read the same variables
// with GetVariable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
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

/// The sub-type GUID of the freeform section that carries a firmware file's
/// HII package list: what a PE image's HII resource is to a real image
/// loader. The runner installs the driver's on its image handle; the
/// platform setup driver publishes the form sets of the board's other setup
/// modules from theirs.
inline constexpr EFI_GUID kHiiPackageListSectionGuid = {
    0x8C5F7E36, 0x2A1D, 0x4B9E, {0xA4, 0xF0, 0x6D, 0x3B, 0x92, 0xC1, 0xE5, 0xA7}};

/// The board's boot-recovery form set (a boot flow's start page: class
/// 0xF00C, form 1) with its name/value varstore, and the file of the board's
/// volume that carries its package list.
inline constexpr EFI_GUID kBootRecoveryFormSetGuid = {
    0x80E1202E, 0x2697, 0x4264, {0x9C, 0xC9, 0x80, 0x76, 0x2C, 0x3E, 0x58, 0x63}};
inline constexpr EFI_GUID kBootRecoveryStoreGuid = {
    0x3F5C7A10, 0x6D2E, 0x4B81, {0x9A, 0x47, 0x0E, 0x8D, 0x51, 0xC2, 0x6B, 0x39}};
inline constexpr EFI_GUID kBootRecoveryFileGuid = {
    0x4F0C8E21, 0x9A3B, 0x4D57, {0xB6, 0xE2, 0x1C, 0x7A, 0x5D, 0x93, 0xF8, 0x01}};
/// The board's network-stack form set with its EFI varstore NetworkStackVar,
/// and the file that carries its package list.
inline constexpr EFI_GUID kNetworkStackFormSetGuid = {
    0x941BC855, 0xBF7E, 0x4FCB, {0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47}};
inline constexpr EFI_GUID kNetworkStackVarGuid = {
    0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
inline constexpr EFI_GUID kNetworkStackFileGuid = {
    0x4F0C8E21, 0x9A3B, 0x4D57, {0xB6, 0xE2, 0x1C, 0x7A, 0x5D, 0x93, 0xF8, 0x02}};

/// The kinds of varstore a forms package declares.
enum class SetupStoreKind : uint8_t {
  Buffer,   // VARSTORE: the bytes of a UEFI variable of its name
  Efi,      // VARSTORE_EFI: a UEFI variable with the attributes it names
  NameValue // VARSTORE_NAME_VALUE: named values, each a UEFI variable of its name
};

/// One named value of a name/value varstore: its name (the English text of
/// the question's VarName string) and the width its question stores.
struct SetupNamedValue {
  std::u16string Name;
  EFI_STRING_ID NameId = 0;
  std::vector<uint8_t> StdDefault; // size is the value's width
  std::vector<uint8_t> MfgDefault;
};

/// One varstore of a forms package with the defaults its questions give
/// (bytes no question covers stay 0). A name/value varstore has no name, no
/// bytes of its own and its values in Values.
struct SetupVarStore {
  std::u16string Name;
  EFI_GUID Guid = {};
  uint16_t VarStoreId = 0;
  std::vector<uint8_t> StdDefaults; // default store 0; size is the varstore's size
  std::vector<uint8_t> MfgDefaults; // default store 0x20
  SetupStoreKind Kind = SetupStoreKind::Buffer;
  uint32_t Attributes = 0x7; // of the UEFI variables that hold it
  std::vector<SetupNamedValue> Values;
  EFI_HII_HANDLE HiiHandle = nullptr; // the package list that declares it
};

/// What the driver needs to know of a forms package.
struct SetupFormsInfo {
  std::vector<SetupVarStore> Stores;
  std::vector<uint16_t> InteractiveQuestions; // question ids with the callback flag
};

/// Reads the varstores, their defaults (option flags, checkbox flags and
/// DEFAULT opcodes of default stores 0 and 0x20) and the interactive
/// questions of a forms package. Named values get their NameId and width;
/// their names are strings of the package list, filled in by the caller.
/// @return false, with "offset 0x..: ..." in *Error, when an opcode does not
///         fit the package.
bool ReadSetupForms(const std::vector<uint8_t> &FormsPackage, SetupFormsInfo *Info,
                    std::string *Error);

/// Installs the driver on the current core: a new handle with the vendor
/// device path and the Config Access protocol, the board's main package list
/// registered with the HII database (the hosted HII is installed first when
/// the core has none), then the package lists of the board's other setup
/// modules (kBootRecoveryFileGuid, kNetworkStackFileGuid) found in the
/// firmware volumes present, each with the driver's device path and the same
/// driver handle; a module file that is missing or malformed is skipped with
/// a log line. On first boot every varstore's standard defaults are written
/// as its UEFI variables; variables that exist are kept.
/// @retval EFI_SUCCESS           The form set is published.
/// @retval EFI_VOLUME_CORRUPTED  The built-in forms package is malformed.
/// @return The status of the protocol database, HII database or variable store.
EFI_STATUS InstallPlatformSetup();

/// The driver handle and the HII handle of the board's main form set of the
/// last InstallPlatformSetup (NULL before it).
EFI_HANDLE PlatformSetupDriverHandle();
EFI_HII_HANDLE PlatformSetupHiiHandle();
/// The HII handle of a form set the last InstallPlatformSetup published
/// (its package list's GUID); NULL when it published none of that GUID.
EFI_HII_HANDLE PlatformSetupFormSetHandle(const EFI_GUID &FormSet);
/// The varstores the driver serves, of every form set it published (the
/// main form set's first).
const std::vector<SetupVarStore> &PlatformSetupVarStores();

/// The HII package list in File's freeform section of sub-type
/// kHiiPackageListSectionGuid, read from a Firmware Volume 2 interface.
/// @return false when the file or the section is missing, or the data is not
///         a package list of its own length.
bool ReadFileHiiPackageList(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID &File,
                            std::vector<uint8_t> *List);
/// The package list the driver registers: forms, strings, device path.
std::vector<uint8_t> PlatformSetupPackageList();

/// Test hook on the driver's Config Access Callback: it sees every call
/// first (the driver has logged it) and may change *Value and set
/// *ActionRequest (which may be NULL). Returning a status makes that the
/// driver's answer (a refusal, say); std::nullopt lets the driver answer as
/// it always does.
using PlatformSetupCallbackHook = std::function<std::optional<EFI_STATUS>(
    EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
    EFI_BROWSER_ACTION_REQUEST *ActionRequest)>;

/// Sets (or, with an empty function, removes) the callback hook. It lives
/// until removed, across InstallPlatformSetup.
void SetPlatformSetupCallbackHook(PlatformSetupCallbackHook Hook);

} // namespace sim
