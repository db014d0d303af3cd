/** @file
  What the POST handshake, the sign-on and the boot flows share among
  themselves: the variables and milestones they name by GUID. The
  interfaces of other platform drivers they call are laid down in
  platform/uefi/Protocol/.
**/
#pragma once

#include "platform/uefi/SetupVariable.h"

#include "platform/uefi/Protocol/FirmwareInfo.h"
#include "platform/uefi/Protocol/FlowBitmap.h"
#include "platform/uefi/Protocol/PostNotice.h"
#include "platform/uefi/Uefi.h"

//
// ---- variables ------------------------------------------------------------------
//

/// BootFlow (u32, boot-service access): the boot-flow request carried across the handshake.
inline EFI_GUID gOrnBootFlowVariableGuid = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};
/// TPMBootFlow (u32): when non-zero it overrides BootFlow.
inline EFI_GUID gOrnTpmBootFlowVariableGuid = {
    0xB6460A49, 0x0AC1, 0x484F, {0xAE, 0x58, 0xF1, 0x6E, 0xB2, 0x39, 0xDB, 0x3D}};
/// EnterZoUpdate (u8): 1 opens the flash-update page at setup entry.
inline EFI_GUID gOrnEnterZoUpdateVariableGuid = {
    0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};
/// CMOSfailflag (2 bytes).
inline EFI_GUID gOrnCmosFailFlagVariableGuid = {
    0xC89DC9C7, 0x5105, 0x472C, {0xA7, 0x43, 0xB1, 0x62, 0x1E, 0x14, 0x2B, 0x41}};

#define BOOT_FLOW_VARIABLE_NAME u"BootFlow"
#define TPM_BOOT_FLOW_VARIABLE_NAME u"TPMBootFlow"
#define ENTER_ZO_UPDATE_VARIABLE_NAME u"EnterZoUpdate"

//
// ---- milestones (a NULL interface installed and at once uninstalled) -----------------
//

inline EFI_GUID gOrnPostDecisionEventGuid = {
    0xFEF8E123, 0x4A35, 0x404C, {0x94, 0x95, 0xDC, 0xCE, 0x76, 0x37, 0x11, 0xEF}};
inline EFI_GUID gOrnBeforeTimeoutEventGuid = {
    0x1CBFC9B6, 0x7F1E, 0x4E9E, {0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D}};
inline EFI_GUID gOrnAfterTimeoutEventGuid = {
    0xCAD40D6E, 0xC871, 0x4398, {0x91, 0x0D, 0x2D, 0x74, 0xEE, 0x94, 0x71, 0x1A}};
inline EFI_GUID gOrnAfterSetupEventGuid = {
    0x03CCB061, 0xCDA8, 0x4C45, {0x96, 0x09, 0xEC, 0xDB, 0xCF, 0xD9, 0xE2, 0x39}};
inline EFI_GUID gOrnFirstBootReturnEventGuid = {
    0xC48D651C, 0x9D0E, 0x4CE7, {0xAD, 0x39, 0xED, 0xD1, 0xAB, 0x83, 0x6B, 0x30}};
/// Signalled (as an event group) before the removable-media path and the shell are booted.
inline EFI_GUID gOrnBeforeShellEventGuid = {
    0x06449BC5, 0x4494, 0x4F8C, {0x87, 0x73, 0x1D, 0x24, 0x64, 0xC0, 0xE7, 0xEC}};

//
// ---- firmware-volume files ------------------------------------------------------
//

/// The file of the sign-on record and the sub-type GUID of its freeform section.
inline EFI_GUID gOrnSignOnFileGuid = {
    0xA59A0056, 0x3341, 0x44B5, {0x9C, 0x9C, 0x6D, 0x76, 0xF7, 0x67, 0x38, 0x17}};
inline EFI_GUID gOrnSignOnSectionGuid = {
    0x2EBE0275, 0x6458, 0x4AF9, {0x91, 0xED, 0xD3, 0xF4, 0xED, 0xB1, 0x00, 0xAA}};
/// The UEFI Shell's firmware-volume file.
inline EFI_GUID gOrnShellFileGuid = {
    0xC57AD6B7, 0x0515, 0x40A8, {0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37}};

//
// ---- shared between the handshake and the boot flows ------------------------------
//

/// The current boot flow: BootFlow (absent or malformed = 0), replaced by a non-zero TPMBootFlow.
UINT32 BootFlowCurrent(VOID);

/// Reads a u32 variable of exactly 4 bytes; FALSE (and *Value 0) when absent or of another size.
BOOLEAN PostReadU32(IN CONST CHAR16 *Name, IN EFI_GUID *Guid, OUT UINT32 *Value);

/// Writes BootFlow (4 bytes, boot-service access).
EFI_STATUS PostWriteBootFlow(IN UINT32 Value);

/// The POST message window and cursor as HOOK_ENGINE_STARTED leaves them.
VOID PostResetMessageWindow(VOID);
