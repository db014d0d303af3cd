/** @file
  The GUID of the driver's own string package list. The build stamps it into
  the package list it compiles from strings/OrnSetup.str (resources/
  CMakeLists.txt reads ORN_SETUP_STRINGS_GUID_TEXT below), and the driver
  registers that list with the HII database under it.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

// Both forms name the same GUID; the text form is what the build reads.
#define ORN_SETUP_STRINGS_GUID_TEXT "17D6031D-F31E-4892-84C4-75C32FFA8089"
// clang-format off
#define ORN_SETUP_STRINGS_GUID \
  {0x17D6031D, 0xF31E, 0x4892, {0x84, 0xC4, 0x75, 0xC3, 0x2F, 0xFA, 0x80, 0x89}}
// clang-format on

/// The package list's GUID, for HII database lookups.
inline EFI_GUID gOrnSetupStringsGuid = ORN_SETUP_STRINGS_GUID;
