/** @file
  The on-screen keyboard window of another driver: a keyboard that draws into
  a window of its own through a graphics output it is given, reads a pointer
  device it is given, and reports and moves that window. The setup front end
  shows the window inside its widget tree.

  Members are 8-byte slots numbered from 0; the front end calls them by that
  number. Slots the front end never calls are the keyboard driver's own.
**/
#pragma once

#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/Pointer.h"

typedef struct OSK_WINDOW_PROTOCOL OSK_WINDOW_PROTOCOL;

/// Layouts of SetLayout.
#define OSK_LAYOUT_NONE 0
#define OSK_LAYOUT_NUMERIC 1
#define OSK_LAYOUT_FULL 3

typedef EFI_STATUS(EFIAPI *OSK_WINDOW_OPERATION)(IN OSK_WINDOW_PROTOCOL *This);

struct OSK_WINDOW_PROTOCOL {
  /* 0 */ OSK_WINDOW_OPERATION Start;
  /* 1 */ OSK_WINDOW_OPERATION Reserved1;
  /* 2 */ OSK_WINDOW_OPERATION Reserved2;
  /* 3 */ OSK_WINDOW_OPERATION Show;
  /* 4 */ OSK_WINDOW_OPERATION Hide;
  /* 5 */ OSK_WINDOW_OPERATION Reserved5;
  /* 6 */ OSK_WINDOW_OPERATION Reserved6;
  /// OSK_LAYOUT_NONE, OSK_LAYOUT_NUMERIC or OSK_LAYOUT_FULL.
  /* 7 */ EFI_STATUS(EFIAPI *SetLayout)(IN OSK_WINDOW_PROTOCOL *This, IN UINT32 Layout);
  /* 8 */ EFI_STATUS(EFIAPI *GetSize)(IN OSK_WINDOW_PROTOCOL *This, OUT INT32 *Width,
                                      OUT INT32 *Height);
  /// The vertical position comes first, the horizontal one second.
  /* 9 */ EFI_STATUS(EFIAPI *Move)(IN OSK_WINDOW_PROTOCOL *This, IN UINTN Reserved, IN INT32 Row,
                                   IN INT32 Column);
  /// The vertical position comes through Row, the horizontal one through Column.
  /* 10 */ EFI_STATUS(EFIAPI *GetPosition)(IN OSK_WINDOW_PROTOCOL *This, IN UINTN Reserved,
                                           OUT INT32 *Row, OUT INT32 *Column);
  /// The pointer device the keyboard reads; NULL for none.
  /* 11 */ EFI_STATUS(EFIAPI *UsePointer)(IN OSK_WINDOW_PROTOCOL *This,
                                          IN POINTER_DEVICE_PROTOCOL *Pointer OPTIONAL);
  /// 1 while the window is shown (the slot's first byte).
  /* 12 */ UINT64 Shown;
  /* 13 */ OSK_WINDOW_OPERATION Release;
  /// The graphics output the keyboard draws through; NULL detaches it.
  /* 14 */ EFI_STATUS(EFIAPI *UseGraphicsOutput)(IN OSK_WINDOW_PROTOCOL *This,
                                                 IN EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop OPTIONAL,
                                                 IN UINTN Flag);
  /* 15 */ OSK_WINDOW_OPERATION Reserved15;
  /**
    The window's picture: *Pixels points to a zeroed buffer of width x height
    32-bit ARGB pixels that the caller allocated for the size GetSize
    reported; the keyboard fills it. The caller frees the buffer *Pixels
    holds afterwards.
  **/
  /* 16 */ EFI_STATUS(EFIAPI *GetPixels)(IN OSK_WINDOW_PROTOCOL *This, IN OUT UINT32 **Pixels);
};

static_assert(sizeof(OSK_WINDOW_PROTOCOL) == 17 * 8, "one 8-byte slot per member");

inline EFI_GUID gOskWindowProtocolGuid = {
    0x96FD60F3, 0x0BC8, 0x4A11, {0x84, 0xF1, 0x2E, 0xB1, 0xCB, 0x5B, 0xA5, 0xA3}};
