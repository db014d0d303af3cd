/** @file
  Another platform driver's picture, which boot flow 0xB draws.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct ORN_FLOW_BITMAP_PROTOCOL ORN_FLOW_BITMAP_PROTOCOL;

struct ORN_FLOW_BITMAP_PROTOCOL {
  /// Ends the flow once the picture is drawn.
  EFI_STATUS(EFIAPI *Finish)(IN ORN_FLOW_BITMAP_PROTOCOL *This);
  /// Hands over the image (a BMP file whose header gives its size) and its screen position.
  EFI_STATUS(EFIAPI *GetImage)
  (IN ORN_FLOW_BITMAP_PROTOCOL *This, OUT UINTN *X, OUT UINTN *Y, OUT VOID **Image);
};

inline EFI_GUID gOrnFlowBitmapProtocolGuid = {
    0x8FE545E5, 0xDCA9, 0x4D52, {0xBF, 0xCD, 0x8F, 0x13, 0xE7, 0x17, 0x01, 0x5F}};
