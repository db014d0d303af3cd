/** @file
  HII Database protocol: registers package lists, exports them, tells
  registered drivers about packages that come and go, and keeps the keyboard
  layouts. Members in the specification's order.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/UefiSpec.h"

// A table of function pointers through which a driver publishes its package lists and follows
// changes to them. NewPackageList comes first: it yields the EFI_HII_HANDLE that the remove,
// update, export and driver lookup calls take. RegisterPackageNotify yields a plain EFI_HANDLE
// instead, and only UnregisterPackageNotify takes that one.
typedef struct EFI_HII_DATABASE_PROTOCOL EFI_HII_DATABASE_PROTOCOL;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;

// NEW_PACK reports packages that arrive with a new list, ADD_PACK those that an update adds to an
// existing list.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

/// Called once per matching package. PackageGuid is set for GUID packages only.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(IN UINT8 PackageType,
                                                    IN CONST EFI_GUID *PackageGuid,
                                                    IN CONST EFI_HII_PACKAGE_HEADER *Package,
                                                    IN EFI_HII_HANDLE Handle,
                                                    IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// Callers built separately reach each service by its offset, so inserting or reordering a member
// breaks them.
struct EFI_HII_DATABASE_PROTOCOL {
  EFI_STATUS(EFIAPI *NewPackageList)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
   IN CONST EFI_HANDLE DriverHandle OPTIONAL, OUT EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *RemovePackageList)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle);
  // Handle stays valid; packages of a type present in PackageList replace the list's packages of
  // that type.
  EFI_STATUS(EFIAPI *UpdatePackageList)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle,
   IN CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength counts bytes, not handles: three handles of 8 bytes need 24. When the
  // buffer is too small, it returns the size needed.
  EFI_STATUS(EFIAPI *ListPackageLists)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
   IN OUT UINTN *HandleBufferLength, OUT EFI_HII_HANDLE *Handle);
  // A NULL Handle exports every list, one after another.
  EFI_STATUS(EFIAPI *ExportPackageLists)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE Handle, IN OUT UINTN *BufferSize,
   OUT EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS(EFIAPI *RegisterPackageNotify)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN UINT8 PackageType, IN CONST EFI_GUID *PackageGuid,
   IN CONST EFI_HII_DATABASE_NOTIFY PackageNotifyFn, IN EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
   OUT EFI_HANDLE *NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterPackageNotify)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HANDLE NotificationHandle);
  // The length is in bytes and 16 bits wide, so one call can return at most 4095 GUIDs of 16
  // bytes.
  EFI_STATUS(EFIAPI *FindKeyboardLayouts)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN OUT UINT16 *KeyGuidBufferLength,
   OUT EFI_GUID *KeyGuidBuffer);
  // A NULL KeyGuid asks for the current layout.
  EFI_STATUS(EFIAPI *GetKeyboardLayout)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_GUID *KeyGuid,
   IN OUT UINT16 *KeyboardLayoutLength, OUT EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
  EFI_STATUS(EFIAPI *SetKeyboardLayout)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN CONST EFI_GUID *KeyGuid);
  EFI_STATUS(EFIAPI *GetPackageListHandle)
  (IN CONST EFI_HII_DATABASE_PROTOCOL *This, IN EFI_HII_HANDLE PackageListHandle,
   OUT EFI_HANDLE *DriverHandle);
};

inline EFI_GUID gEfiHiiDatabaseProtocolGuid = {
    0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
/// Event group signalled when the current keyboard layout changes.
inline EFI_GUID gEfiHiiKeyBoardLayoutGuid = {
    0x14982A4F, 0xB0ED, 0x45B8, {0xA8, 0x11, 0x5A, 0x7A, 0x9B, 0xC2, 0x32, 0xDF}};
