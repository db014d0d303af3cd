/** @file
  Simple Text Input Ex protocol: key strokes with their shift and toggle
  state, the key-state bits and key notifications.
**/
#pragma once

#include "platform/uefi/Protocol/SimpleTextIn.h"

// Describes an extended keyboard interface as a C function table plus the records it passes. A key
// stroke travels as EFI_KEY_DATA, which pairs the basic key with its shift and toggle state;
// ReadKeyStrokeEx fills one, and RegisterKeyNotify takes one as the stroke to watch for.
// Registration yields a handle that UnregisterKeyNotify later needs. Each state field carries its
// own valid bit, so a reader tests that bit before relying on the others.
typedef struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

typedef UINT8 EFI_KEY_TOGGLE_STATE;

typedef struct {
  UINT32 KeyShiftState;
  EFI_KEY_TOGGLE_STATE KeyToggleState;
} EFI_KEY_STATE;

typedef struct {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
} EFI_KEY_DATA;

// The sum is 4 bytes of key, 4 of shift state, 1 of toggle state and 3 of tail padding. Another
// driver fills this record, so its layout is part of the binary interface.
static_assert(sizeof(EFI_KEY_DATA) == 12, "EFI_KEY_DATA is 12 bytes");

// KeyShiftState bits.
#define EFI_SHIFT_STATE_VALID 0x80000000
// Left and right keys have separate bits, so a test for either Shift uses the mask 0x3. Right
// Shift with left Control held reads as 0x80000009, valid bit included.
#define EFI_RIGHT_SHIFT_PRESSED 0x00000001
#define EFI_LEFT_SHIFT_PRESSED 0x00000002
#define EFI_RIGHT_CONTROL_PRESSED 0x00000004
#define EFI_LEFT_CONTROL_PRESSED 0x00000008
#define EFI_RIGHT_ALT_PRESSED 0x00000010
#define EFI_LEFT_ALT_PRESSED 0x00000020
#define EFI_RIGHT_LOGO_PRESSED 0x00000040
#define EFI_LEFT_LOGO_PRESSED 0x00000080
#define EFI_MENU_KEY_PRESSED 0x00000100
#define EFI_SYS_REQ_PRESSED 0x00000200

// KeyToggleState bits.
#define EFI_TOGGLE_STATE_VALID 0x80
// Passed to SetState, this asks for partial key strokes too, such as a modifier pressed alone; a
// reader must then expect records with no scan code and no character.
#define EFI_KEY_STATE_EXPOSED 0x40
#define EFI_SCROLL_LOCK_ACTIVE 0x01
#define EFI_NUM_LOCK_ACTIVE 0x02
#define EFI_CAPS_LOCK_ACTIVE 0x04

// Scan codes beyond those of Simple Text Input.
#define SCAN_PAUSE 0x0048
// F13 to F24 are consecutive, so Fn is SCAN_F13 + (n - 13); F20 gives 0x68 + 7 = 0x6F.
#define SCAN_F13 0x0068
#define SCAN_F14 0x0069
#define SCAN_F15 0x006A
#define SCAN_F16 0x006B
#define SCAN_F17 0x006C
#define SCAN_F18 0x006D
#define SCAN_F19 0x006E
#define SCAN_F20 0x006F
#define SCAN_F21 0x0070
#define SCAN_F22 0x0071
#define SCAN_F23 0x0072
#define SCAN_F24 0x0073
#define SCAN_MUTE 0x007F
#define SCAN_VOLUME_UP 0x0080
#define SCAN_VOLUME_DOWN 0x0081

typedef EFI_STATUS(EFIAPI *EFI_KEY_NOTIFY_FUNCTION)(IN EFI_KEY_DATA *KeyData);

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_STATUS(EFIAPI *Reset)
  (IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
  EFI_STATUS(EFIAPI *ReadKeyStrokeEx)
  (IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, OUT EFI_KEY_DATA *KeyData);
  EFI_EVENT WaitForKeyEx;
  EFI_STATUS(EFIAPI *SetState)
  (IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, IN EFI_KEY_TOGGLE_STATE *KeyToggleState);
  // The caller must keep *NotifyHandle, as it is the only thing UnregisterKeyNotify accepts to
  // identify the registration.
  EFI_STATUS(EFIAPI *RegisterKeyNotify)
  (IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, IN EFI_KEY_DATA *KeyData,
   IN EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, OUT VOID **NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterKeyNotify)
  (IN EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, IN VOID *NotificationHandle);
};

inline EFI_GUID gEfiSimpleTextInputExProtocolGuid = {
    0xDD9E7534, 0x7762, 0x4698, {0x8C, 0x14, 0xF5, 0x85, 0x17, 0xA6, 0x25, 0xAA}};
