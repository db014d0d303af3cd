/** @file
  HII Package List protocol: installed on a driver's image handle by the
  loader, it points at the package list linked into the image. The interface
  is the package list header itself, not a table of functions.
**/
#pragma once

#include "platform/uefi/HiiPackages.h"

typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;

inline EFI_GUID gEfiHiiPackageListProtocolGuid = {
    0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}};
