/** @file
  EFI_DECOMPRESS_PROTOCOL: UEFI (EFI 1.1) decompression of standard
  compression sections.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_DECOMPRESS_PROTOCOL EFI_DECOMPRESS_PROTOCOL;

/**
  The sizes Decompress needs for Source.

  @retval EFI_SUCCESS            *DestinationSize and *ScratchSize are set.
  @retval EFI_INVALID_PARAMETER  Source is too short for its header, or its
                                 compressed size does not fit SourceSize.
**/
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_GET_INFO)(IN EFI_DECOMPRESS_PROTOCOL *This,
                                                    IN VOID *Source, IN UINT32 SourceSize,
                                                    OUT UINT32 *DestinationSize,
                                                    OUT UINT32 *ScratchSize);

/**
  Decompresses Source into Destination.

  @retval EFI_SUCCESS            Destination holds the data.
  @retval EFI_INVALID_PARAMETER  Source is corrupted or the buffers are too small.
**/
typedef EFI_STATUS(EFIAPI *EFI_DECOMPRESS_DECOMPRESS)(IN EFI_DECOMPRESS_PROTOCOL *This,
                                                      IN VOID *Source, IN UINT32 SourceSize,
                                                      IN OUT VOID *Destination,
                                                      IN UINT32 DestinationSize,
                                                      IN OUT VOID *Scratch, IN UINT32 ScratchSize);

struct EFI_DECOMPRESS_PROTOCOL {
  EFI_DECOMPRESS_GET_INFO GetInfo;
  EFI_DECOMPRESS_DECOMPRESS Decompress;
};

inline EFI_GUID gEfiDecompressProtocolGuid = {
    0xD8117CFE, 0x94A6, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
