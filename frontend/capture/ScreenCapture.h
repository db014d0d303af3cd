/** @file
  F12's screen capture: the screen as it stands at F12 is kept, a popup
  lists the USB drives, and the one chosen receives a 32-bit BMP named by
  the firmware clock ("fs3:\190821134501.BMP") in its root.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "platform/uefi/UefiSpec.h"

/// The BMP header's size: file header and information header.
#define CAPTURE_BMP_HEADER_SIZE 54

/// The screen as F12 found it: rows top to bottom, Width x 4 bytes each (B, G, R, reserved).
typedef struct {
  UINT32 *Pixels;
  UINT32 Width;
  UINT32 Height;
} SCREEN_SNAPSHOT;

/// The capture drive popup's root, or NULL before the first F12.
extern LayoutNode *gCapturePopup;

/**
  Writes Snapshot to File from its start as a bottom-up 32-bit BMP.

  @retval EFI_SUCCESS            The whole file was written.
  @retval EFI_INVALID_PARAMETER  File or Snapshot is NULL, or the snapshot has no pixels.
  @retval EFI_BAD_BUFFER_SIZE    The picture does not fit a BMP's 32-bit sizes.
  @retval EFI_OUT_OF_RESOURCES   The file buffer could not be allocated.
  @retval EFI_UNSUPPORTED        Nothing was written.
**/
EFI_STATUS EncodeScreenBmp(IN EFI_FILE_PROTOCOL *File, IN const SCREEN_SNAPSHOT *Snapshot);

/**
  The capture file's name: VolumePath, then year - 2000, month, day, hour,
  minute and second as two digits each, then ".BMP".

  @param Name  At least Size characters; the name is cut to fit.
**/
VOID CaptureFileName(OUT CHAR16 *Name, IN UINTN Size, IN const CHAR16 *VolumePath,
                     IN const EFI_TIME *Time);

/**
  Copies the compositor's back buffer into the snapshot (the earlier one is freed).

  @retval EFI_SUCCESS           The snapshot holds the screen.
  @retval EFI_NOT_READY         No back buffer.
  @retval EFI_OUT_OF_RESOURCES  No pool for the copy; the snapshot is empty.
**/
EFI_STATUS TakeScreenSnapshot(VOID);

/**
  Writes the snapshot to Name (a volume path of gUsbVolumes) as a new file:
  an older file of that name is deleted first.

  @retval EFI_SUCCESS        The file holds the picture.
  @retval EFI_ACCESS_DENIED  The file could not be opened (or the old one deleted) for writing.
  @return EncodeScreenBmp's failure.
**/
EFI_STATUS SaveScreenCapture(IN const CHAR16 *Name);

/// The current snapshot (empty before the first F12).
const SCREEN_SNAPSHOT *ScreenSnapshot(VOID);

/// Builds the capture drive popup into gCapturePopup, releasing the earlier one.
VOID ShowCaptureDrivePopup(VOID);

/// The drive list's handler: -1 fills the list, -2 (Esc) closes, n writes to USB volume n.
VOID OnCaptureDriveChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event);

/// Cancel: the popup goes behind and the page of F12 comes back.
VOID CloseCapturePopup(IN NodeBinding *Binding, IN VOID *Data);
/// The popup page's handler: Esc does what Cancel does.
VOID OnCaptureCancel(IN NodeBinding *Binding, IN VOID *Data);
/// Sends the popup's element behind its siblings and has it repainted.
VOID RestoreCaptureScreen(VOID);
/// Frees the popup, the snapshot and the volume list (setup's end).
VOID ScreenCaptureRelease(VOID);
