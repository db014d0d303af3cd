/** @file
  VELK_SETUP_SERVICES_PROTOCOL: the running setup's services for other
  drivers (and the front end's own board code): the engine's variable tables,
  whole-variable reads and writes, a lookup into the live variable cache, a
  message box, an input box, the overclocking-profile page and the default
  values.

  Drivers that call it are trusted firmware: the name lookup hands out the
  live cache buffer itself, so a write into it changes the setting at once
  (nothing is marked changed and no hook runs; it reaches NVRAM only with a
  later save), and the buffer is only good until the engine rebuilds its
  cache.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/UefiSpec.h"

/// What SetupSvcGetTables hands out: the engine's live tables.
typedef struct {
  VOID *VariableCache; ///< the current values, one {buffer, u64 size} per variable index
  VOID *VariableTable; ///< the variable table (u32 count, u32 offsets, records)
} SETUP_SVC_TABLES;

/// The texts of a message box, by string id of a package list.
typedef struct {
  UINT16 Reserved0;
  UINT16 TitleId; ///< +2
  UINT32 Reserved1;
  EFI_HII_HANDLE Handle; ///< +8
  UINT16 MessageId;      ///< +16
  UINT16 Reserved2[3];
} SETUP_SVC_TEXT_REQUEST;

/// SetupSvcMessageBox's answer when no box could be shown.
#define SETUP_SVC_MESSAGE_BOX_FAILED 255

typedef EFI_STATUS(EFIAPI *SETUP_SVC_GET_TABLES)(OUT SETUP_SVC_TABLES *Tables);
typedef EFI_STATUS(EFIAPI *SETUP_SVC_VAR_WRITE)(IN UINTN VariableIndex, IN const VOID *Buffer,
                                                IN UINTN Size);
typedef VOID *(EFIAPI *SETUP_SVC_VAR_READ)(IN UINTN VariableIndex, OUT UINTN *Size);
typedef UINT8(EFIAPI *SETUP_SVC_MESSAGE_BOX)(IN const SETUP_SVC_TEXT_REQUEST *Request,
                                             IN UINT8 BoxType);
typedef EFI_STATUS(EFIAPI *SETUP_SVC_FIND_VARIABLE)(IN const CHAR16 *Name,
                                                    IN const EFI_GUID *VendorGuid,
                                                    OUT VOID **Buffer, OUT UINTN *Size);
typedef UINT32(EFIAPI *SETUP_SVC_EDIT_CONFIRM_FLAGS)(VOID);
typedef EFI_STATUS(EFIAPI *SETUP_SVC_NOTHING)(VOID);
typedef VOID(EFIAPI *SETUP_SVC_INPUT_BOX)(IN EFI_HII_HANDLE Handle, IN UINT16 TitleId,
                                          IN UINT16 PromptId, IN OUT CHAR16 *Buffer,
                                          IN UINTN BufferChars);
typedef EFI_STATUS(EFIAPI *SETUP_SVC_OC_PROFILE_PAGE)(IN VOID *ProfileCallback);
typedef VOID(EFIAPI *SETUP_SVC_LOAD_DEFAULTS)(VOID);

typedef struct {
  SETUP_SVC_GET_TABLES GetTables;                   ///< member 0 (slot 1)
  SETUP_SVC_VAR_WRITE VarWrite;                     ///< member 1 (slot 2)
  SETUP_SVC_VAR_READ VarRead;                       ///< member 2 (slot 3)
  SETUP_SVC_MESSAGE_BOX MessageBox;                 ///< member 3 (slot 4)
  SETUP_SVC_FIND_VARIABLE FindVariableByName;       ///< member 4 (slot 5)
  SETUP_SVC_EDIT_CONFIRM_FLAGS GetEditConfirmFlags; ///< member 5 (slot 6)
  SETUP_SVC_NOTHING Nothing;                        ///< member 6 (slot 7)
  SETUP_SVC_INPUT_BOX InputBox;                     ///< member 7 (slot 8)
  SETUP_SVC_OC_PROFILE_PAGE LaunchOcProfilePage;    ///< member 8 (slot 9)
  SETUP_SVC_LOAD_DEFAULTS LoadDefaults;             ///< member 9 (slot 10)
} VELK_SETUP_SERVICES_PROTOCOL;

inline EFI_GUID gVelkSetupServicesProtocolGuid = {
    0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}};

/// The group signalled right after the protocol is installed.
inline EFI_GUID gVelkSetupServicesReadyGuid = {
    0x56A12F31, 0x1AE8, 0x47E8, {0xAB, 0x28, 0x4A, 0xAF, 0x6B, 0xDA, 0xA8, 0x34}};
