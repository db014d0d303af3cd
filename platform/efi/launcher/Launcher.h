/** @file
  What the launcher's parts share: the files of the ESP it was loaded from.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/**
  Reads the whole of Name (a path on the file system the launcher was loaded
  from) into a new pool buffer; the caller frees it with FreePool.

  @retval EFI_SUCCESS           *Data holds the *Size bytes of the file.
  @retval EFI_VOLUME_CORRUPTED  The file is empty or larger than 64 MiB.
  @retval EFI_END_OF_FILE       The file gave fewer bytes than its size.
  @return HandleProtocol's, Open's, GetInfo's, AllocatePool's or Read's failure.
**/
EFI_STATUS LauncherReadOwnFile(const CHAR16 *Name, VOID **Data, UINTN *Size);
