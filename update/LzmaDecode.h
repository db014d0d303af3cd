/** @file
  LZMA "alone" decoding for compression sections. The one file that calls
  the LZMA library, so that a build can bring its own copy of it.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/**
  Decodes LZMA "alone" data (13-byte header, then the stream) into exactly
  DestinationSize bytes, with the decoder's memory taken from the pool and
  held below a fixed limit.

  @retval EFI_SUCCESS            Destination holds DestinationSize bytes and the stream ended there.
  @retval EFI_VOLUME_CORRUPTED   The data is damaged, ends early or decodes to another size.
  @retval EFI_OUT_OF_RESOURCES   The decoder would need more memory than the limit or the pool has.
**/
EFI_STATUS LzmaDecodeAlone(IN const VOID *Source, IN UINTN SourceSize, OUT VOID *Destination,
                           IN UINTN DestinationSize);
