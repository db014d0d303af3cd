/** @file
  One include for driver code: base types, the service tables and the
  protocols every subsystem uses.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"
#include "platform/uefi/UefiSpec.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/SimpleTextOut.h"
