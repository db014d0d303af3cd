/** @file
  The launcher's check of the graphics kit on the firmware: the check scene
  (KitScene.h) drawn on the firmware's screen with the built-in font read
  through the firmware's own volumes, the decoders' checksums of the test
  images and the kit's peak pool use, each reported on the debug console.
  The qemu harness asks for it by putting the test images on the ESP.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// TRUE when the ESP holds the check's test images (the harness asked for the check).
BOOLEAN KitCheckRequested(VOID);

/**
  Runs the check: reads the font and the images, reports the decoders'
  checksums, draws the scene at the top left of the screen, reports the
  kit's peak pool use and waits (at most a minute) for a key, so the
  harness can take the screen; meanwhile it reports each change the pointer
  device latches.

  @retval EFI_SUCCESS    The scene is on the screen.
  @retval EFI_NOT_FOUND  No font in any firmware volume, no test image, or no Graphics Output.
  @return The scene's failure (KitSceneDraw).
**/
EFI_STATUS KitCheckRun(VOID);
