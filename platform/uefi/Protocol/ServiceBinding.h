/** @file
  Service binding protocol: makes and removes the children of a network
  service (DHCP4, UDP4, TCP4, IPv4, managed network) on a device handle.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct _EFI_SERVICE_BINDING_PROTOCOL EFI_SERVICE_BINDING_PROTOCOL;

struct _EFI_SERVICE_BINDING_PROTOCOL {
  /// Makes a child; *ChildHandle NULL makes a new handle for it.
  EFI_STATUS(EFIAPI *CreateChild)
  (IN EFI_SERVICE_BINDING_PROTOCOL *This, IN OUT EFI_HANDLE *ChildHandle);
  EFI_STATUS(EFIAPI *DestroyChild)
  (IN EFI_SERVICE_BINDING_PROTOCOL *This, IN EFI_HANDLE ChildHandle);
};
