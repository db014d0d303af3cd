/** @file
  The firmware's pointer protocol (the graphical setup calls it the pointer
  device): one pointer position in screen pixels within bounds the caller
  sets, fed by the relative and absolute pointing devices, with a button code
  per state, a cursor visibility switch and a per-pass hook.

  The state is latched by Update: GetState, GetPosition and GetButtonCode
  report what the last Update took. Each Update takes at most one change of
  the devices (a move, a press, a release, a wheel step), so no press is lost
  between two polls; after a wheel step the next Update reports the buttons
  again, so two steps in a row read as two changes.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct ORN_POINTER_PROTOCOL ORN_POINTER_PROTOCOL;

/// Button codes of GetButtonCode: one code per state, the first that applies
/// in this order: wheel up, wheel down, left, right, third button.
#define ORN_POINTER_BUTTON_NONE 0
#define ORN_POINTER_BUTTON_RIGHT 1
#define ORN_POINTER_BUTTON_THIRD 4
#define ORN_POINTER_BUTTON_LEFT 6
#define ORN_POINTER_BUTTON_WHEEL_UP 7
#define ORN_POINTER_BUTTON_WHEEL_DOWN 10

/// Button bits of GetState and ORN_POINTER_POSITION.
#define ORN_POINTER_LEFT_HELD 0x01
#define ORN_POINTER_RIGHT_HELD 0x02
#define ORN_POINTER_THIRD_HELD 0x04

/// SetMode bits: which devices move the pointer.
#define ORN_POINTER_MODE_RELATIVE 0x01
#define ORN_POINTER_MODE_ABSOLUTE 0x02

/// SetCursorVisibility values.
#define ORN_POINTER_CURSOR_HIDDEN 0
#define ORN_POINTER_CURSOR_WHEN_MOVED 1
#define ORN_POINTER_CURSOR_SHOWN 2

typedef struct {
  INT32 X;
  INT32 Y;
  INT32 Z;        ///< wheel position: +1 per step up, -1 per step down
  UINT32 Buttons; ///< ORN_POINTER_*_HELD bits
} ORN_POINTER_POSITION;

/// Slots are numbered from 0; the graphical setup calls them by number.
struct ORN_POINTER_PROTOCOL {
  /* 0 */ EFI_STATUS(EFIAPI *Reset)(IN ORN_POINTER_PROTOCOL *This);
  /// Latches the next state of the devices.
  /* 1 */ EFI_STATUS(EFIAPI *Update)(IN ORN_POINTER_PROTOCOL *This);
  /// The pointer stays within [MinX, MaxX) x [MinY, MaxY).
  /// @retval EFI_INVALID_PARAMETER  An empty range.
  /* 2 */ EFI_STATUS(EFIAPI *SetBounds)(IN ORN_POINTER_PROTOCOL *This, IN INT32 MinX, IN INT32 MinY,
                                        IN INT32 MaxX, IN INT32 MaxY);
  /// Puts back what SaveState kept (bounds, mode, cursor, enabled).
  /* 3 */ EFI_STATUS(EFIAPI *RestoreState)(IN ORN_POINTER_PROTOCOL *This);
  /* 4 */ EFI_STATUS(EFIAPI *SaveState)(IN ORN_POINTER_PROTOCOL *This);
  /* 5 */ EFI_STATUS(EFIAPI *GetPosition)(IN ORN_POINTER_PROTOCOL *This,
                                          OUT ORN_POINTER_POSITION *Position);
  /// X, Y in pixels and the ORN_POINTER_*_HELD bits.
  /* 6 */ EFI_STATUS(EFIAPI *GetState)(IN ORN_POINTER_PROTOCOL *This, OUT INT32 *X, OUT INT32 *Y,
                                       OUT INT32 *Buttons);
  /* 7 */ EFI_STATUS(EFIAPI *SetPosition)(IN ORN_POINTER_PROTOCOL *This, IN INT32 X, IN INT32 Y);
  /// ORN_POINTER_MODE_* bits; 0 stops following every device. A non-zero mode
  /// also ends a Disable.
  /* 8 */ EFI_STATUS(EFIAPI *SetMode)(IN ORN_POINTER_PROTOCOL *This, IN UINT32 Mode);
  /* 9 */ INT32(EFIAPI *GetButtonCode)(IN ORN_POINTER_PROTOCOL *This);
  /* 10 */ EFI_STATUS(EFIAPI *GetBounds)(IN ORN_POINTER_PROTOCOL *This, OUT INT32 *MinX,
                                         OUT INT32 *MinY, OUT INT32 *MaxX, OUT INT32 *MaxY);
  /* 11 */ EFI_STATUS(EFIAPI *GetMode)(IN ORN_POINTER_PROTOCOL *This, OUT UINT32 *Mode);
  /// Stops the pointer (its state freezes, changes are dropped) and hides the cursor.
  /* 12 */ EFI_STATUS(EFIAPI *Disable)(IN ORN_POINTER_PROTOCOL *This);
  /* 13 */ EFI_STATUS(EFIAPI *Enable)(IN ORN_POINTER_PROTOCOL *This);
  /// Drops changes not yet latched and releases the buttons.
  /* 14 */ EFI_STATUS(EFIAPI *Flush)(IN ORN_POINTER_PROTOCOL *This);
  /* 15 */ EFI_STATUS(EFIAPI *GetCursorVisibility)(IN ORN_POINTER_PROTOCOL *This,
                                                   OUT UINT32 *Visibility);
  /* 16 */ EFI_STATUS(EFIAPI *SetCursorVisibility)(IN ORN_POINTER_PROTOCOL *This,
                                                   IN UINT32 Visibility);
  /// Pixels moved per device count, as Numerator / Denominator.
  /* 17 */ EFI_STATUS(EFIAPI *SetSpeed)(IN ORN_POINTER_PROTOCOL *This, IN UINT32 Numerator,
                                        IN UINT32 Denominator);
  /// TRUE when a change is waiting to be latched.
  /* 18 */ BOOLEAN(EFIAPI *HasChange)(IN ORN_POINTER_PROTOCOL *This);
  /// TRUE while a button is held (a press or drag is in progress). The
  /// argument is not used: callers pass their own device object.
  /* 19 */ BOOLEAN(EFIAPI *IsBusy)(IN VOID *Context);
  /// Once per pass of a polling loop: lets the devices deliver their input.
  /// The argument is not used.
  /* 20 */ VOID(EFIAPI *Poll)(IN VOID *Context);
  EFI_EVENT WaitForInput;
};

/// The graphical setup's name of the same protocol.
typedef ORN_POINTER_PROTOCOL POINTER_DEVICE_PROTOCOL;

inline EFI_GUID gOrnPointerProtocolGuid = {
    0xC7A7030C, 0xC3D8, 0x45EE, {0xBE, 0xD9, 0x5D, 0x9E, 0x76, 0x76, 0x29, 0x53}};
