/** @file
  The launcher's image-package service: the board's interface images on
  OVMF, answered from the image set the build wrote into the driver's
  volume (ImageSet.h), as the hosted board's service answers them.
**/
#pragma once

#include "platform/uefi/Protocol/ImagePackageService.h"

/**
  Checks Set (Size bytes) and installs the service over a pool copy of it on
  a new handle. Its package starts unloaded: the front end loads it.

  @retval EFI_SUCCESS            The service is installed.
  @retval EFI_INVALID_PARAMETER  Set is NULL.
  @retval EFI_VOLUME_CORRUPTED   Set is not a well-formed image set (wrong signature,
                                 a record past its end or over the bounds, bytes left over).
  @retval EFI_ALREADY_STARTED    The service is installed already.
  @retval EFI_OUT_OF_RESOURCES   No pool for the copy.
  @return InstallProtocolInterface's failure (nothing stays installed).
**/
EFI_STATUS ImagePackageServiceInstall(const VOID *Set, UINTN Size);

/**
  Uninstalls the service and frees its copy of the set (the tests' way back).

  @retval EFI_SUCCESS    Uninstalled, or it was not installed.
  @return UninstallProtocolInterface's failure.
**/
EFI_STATUS ImagePackageServiceUninstall(VOID);

/// The installed service's protocol, NULL when it is not installed.
IMAGE_PACKAGE_SERVICE_PROTOCOL *ImagePackageServiceProtocol(VOID);
