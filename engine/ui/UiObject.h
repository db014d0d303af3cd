/** @file
  The root of the engine's UI objects: the shared operations every class table
  may point at.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/**
  The operation that does nothing (initialise and draw of the root class; the
  rows of the spare object hooks).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI ObjectNoop(IN VOID *This);
