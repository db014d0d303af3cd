/** @file
  The screen a POST dialog is drawn on. Over the quiet-boot logo the console
  shows its graphics screen, where text output stays hidden; a dialog that
  waits for the user switches the console to text first, and the logo comes
  back when the dialog is done.
**/
#pragma once

#include "platform/uefi/Protocol/GraphicsOutput.h"

/// What a dialog took down to be seen: the logo's pixels (NULL when none).
typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Logo;
  UINTN Width;
  UINTN Height;
} POST_DIALOG_SCREEN;

/**
  Switches the console control to text when it shows the graphics screen, and
  marks the boot graphics table not displayed then (the logo is covered).

  @retval TRUE   The console was on the graphics screen and now shows text.
  @retval FALSE  No console control, or it already showed text.
**/
BOOLEAN GfxShowTextScreen(VOID);

/**
  Prepares the screen for a dialog: with the logo shown, keeps its pixels in
  Screen and switches the console to text (GfxShowTextScreen).

  @param[out] Screen  Receives what PostDialogScreenClose puts back.
**/
VOID PostDialogScreenOpen(OUT POST_DIALOG_SCREEN *Screen);

/**
  Puts back what PostDialogScreenOpen took down: the graphics screen with the
  logo's pixels (GfxRestoreScreen); nothing when it took nothing.

  @param[in,out] Screen  Emptied on return.
**/
VOID PostDialogScreenClose(IN OUT POST_DIALOG_SCREEN *Screen);
