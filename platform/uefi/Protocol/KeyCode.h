/** @file
  The firmware's key-code protocol: every key with its shift and toggle
  state, the physical key position and the PS/2 scan code, in the 20-byte
  KEY_RECORD. It lives on the console-input handle.
**/
#pragma once

#include "platform/uefi/EfiKey.h"
#include "platform/uefi/Protocol/SimpleTextInEx.h"

typedef struct ORN_KEY_CODE_PROTOCOL ORN_KEY_CODE_PROTOCOL;

static_assert(EfiKeyCapsLock == 31 && EfiKeyNLck == 85 && EfiKeySLck == 103,
              "key positions follow the HII keyboard layout");

/// One key as the key-code protocol reports it. The first 12 bytes are laid
/// out as EFI_KEY_DATA. A record whose toggle state has EFI_KEY_STATE_EXPOSED
/// set while scan code and character are both 0 reports only a change of the
/// shift or toggle state (a modifier pressed or released alone).
typedef struct {
  UINT16 ScanCode;      ///< SCAN_* code, SCAN_NULL for keys with a character
  CHAR16 UnicodeChar;   ///< the character, CHAR_NULL for keys without one
  UINT32 KeyShiftState; ///< EFI_SHIFT_STATE_VALID and the modifier bits held
  UINT8 KeyToggleState; ///< EFI_TOGGLE_STATE_VALID, EFI_KEY_STATE_EXPOSED and the locks
  UINT8 Reserved1[3];
  UINT32 KeyPosition;     ///< EFI_KEY of the physical key
  UINT8 KeyPositionValid; ///< TRUE when KeyPosition names the key
  UINT8 Ps2ScanCode;      ///< PS/2 set-1 make code (without the E0 prefix)
  UINT8 Ps2ScanCodeValid; ///< TRUE when Ps2ScanCode is set
  UINT8 Reserved2;
} KEY_RECORD;

static_assert(sizeof(KEY_RECORD) == 20, "KEY_RECORD is 20 bytes");
static_assert(offsetof(KEY_RECORD, KeyToggleState) == 8, "toggle state at byte 8");
static_assert(offsetof(KEY_RECORD, KeyPosition) == 12, "key position at byte 12");

typedef EFI_STATUS(EFIAPI *ORN_KEY_CODE_NOTIFY_FUNCTION)(IN KEY_RECORD *Key);

struct ORN_KEY_CODE_PROTOCOL {
  EFI_STATUS(EFIAPI *Reset)(IN ORN_KEY_CODE_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
  /// @retval EFI_SUCCESS      A record was delivered (possibly a state-only record).
  /// @retval EFI_NOT_READY    No key is pending.
  /// @retval EFI_INVALID_PARAMETER  This or Key is NULL.
  EFI_STATUS(EFIAPI *ReadKey)(IN ORN_KEY_CODE_PROTOCOL *This, OUT KEY_RECORD *Key);
  /// Signalled while a record is pending.
  EFI_EVENT WaitForKey;
  /// As Simple Text Input Ex SetState.
  EFI_STATUS(EFIAPI *SetState)
  (IN ORN_KEY_CODE_PROTOCOL *This, IN EFI_KEY_TOGGLE_STATE *KeyToggleState);
  /// As Simple Text Input Ex RegisterKeyNotify, with the whole record.
  EFI_STATUS(EFIAPI *RegisterKeyNotify)
  (IN ORN_KEY_CODE_PROTOCOL *This, IN KEY_RECORD *Key, IN ORN_KEY_CODE_NOTIFY_FUNCTION Notify,
   OUT VOID **NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterKeyNotify)(IN ORN_KEY_CODE_PROTOCOL *This, IN VOID *NotifyHandle);
};

inline EFI_GUID gOrnKeyCodeProtocolGuid = {
    0x0ADFB62D, 0xFF74, 0x484C, {0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8}};
