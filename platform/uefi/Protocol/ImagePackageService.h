/** @file
  The image-package service of the board's interface-image driver: the
  encoded bytes (PNG, JPEG or BMP) of an interface image by package GUID and
  image id. The table has twenty operations; the setup front end uses four of
  them (load and unload a package, a plain and a typed image fetch), the
  others belong to the service's other clients.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

#define IMAGE_PACKAGE_SERVICE_OPERATIONS 20

/// Makes the package's images available (the front end loads its package when setup starts).
typedef EFI_STATUS(EFIAPI *IMAGE_PACKAGE_LOAD)(IN const EFI_GUID *Package);
/// Drops a loaded package again.
typedef EFI_STATUS(EFIAPI *IMAGE_PACKAGE_UNLOAD)(IN const EFI_GUID *Package);
/// *Data: a pool copy of the image's bytes, freed by the caller; *Size its length.
typedef EFI_STATUS(EFIAPI *IMAGE_PACKAGE_GET)(IN const EFI_GUID *Package, IN UINT16 ImageId,
                                              OUT VOID **Data, OUT UINTN *Size);
/// An image of a series (Type) by its index in the series; *Data as for IMAGE_PACKAGE_GET.
typedef EFI_STATUS(EFIAPI *IMAGE_PACKAGE_GET_TYPED)(IN const EFI_GUID *Package, IN UINT16 ImageId,
                                                    IN UINT32 Type, IN INT32 Index, OUT VOID **Data,
                                                    OUT UINTN *Size);
/// The operations of other clients; they answer EFI_UNSUPPORTED to the front end.
typedef EFI_STATUS(EFIAPI *IMAGE_PACKAGE_OTHER)(VOID);

typedef struct {
  IMAGE_PACKAGE_OTHER Other[16];    ///< operations 0 to 15
  IMAGE_PACKAGE_LOAD Load;          ///< operation 16
  IMAGE_PACKAGE_GET Get;            ///< operation 17 (the 18th)
  IMAGE_PACKAGE_UNLOAD Unload;      ///< operation 18
  IMAGE_PACKAGE_GET_TYPED GetTyped; ///< operation 19 (the 20th)
} IMAGE_PACKAGE_SERVICE_PROTOCOL;

static_assert(sizeof(IMAGE_PACKAGE_SERVICE_PROTOCOL) ==
                  IMAGE_PACKAGE_SERVICE_OPERATIONS * sizeof(VOID *),
              "twenty operations");

inline EFI_GUID gImagePackageServiceProtocolGuid = {
    0xDE97C321, 0x8C29, 0x4AA7, {0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18}};
