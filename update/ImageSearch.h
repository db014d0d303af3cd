/** @file
  Firmware image search: finds a firmware file by name, and a section of one
  type inside it, in an update image held in memory. The image is a run of
  firmware volumes whose files and sections may nest (volume-image files,
  compression and GUID-defined sections).

  Every size read from the image is held against the container it sits in;
  a size of 0, one below its own header or one past its container's end
  stops the search with EFI_VOLUME_CORRUPTED. Decompressed and extracted data
  is searched in pool buffers of its own; the one buffer that holds the
  result is handed to the caller, every other one is freed before the call
  returns.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

/// Decompressed or extracted data larger than this is refused before anything is allocated.
#define IMAGE_SEARCH_MAX_DECOMPRESSED (64u * 1024u * 1024u)

/**
  Finds a section of SectionType: with FileGuid, inside the first file of that
  name in the volumes of Buffer (FindFirmwareVolume); without, in Buffer taken
  as a run of sections.

  @param[out] Section        The section found, its header included.
  @param[out] SectionSize    Its size.
  @param[out] ResultBuffer   The pool buffer *Section lies in when it came
                             from decompression or extraction (the caller
                             frees it once done with the section), NULL when
                             it lies in Buffer. May be NULL when the caller
                             keeps the buffer for as long as the driver runs.

  @retval EFI_SUCCESS            Found; the outputs are set.
  @retval EFI_NOT_FOUND          No such file, the file is a raw or pad file,
                                 or it holds no section of that type.
  @retval EFI_VOLUME_CORRUPTED   A size field does not fit its container.
  @retval EFI_INVALID_PARAMETER  A NULL pointer, or a zero length.
  @return The failure of a volume search it could not search past.
**/
EFI_STATUS FindFfsFileInImage(IN const VOID *Buffer, IN UINTN Length,
                              IN const EFI_GUID *FileGuid OPTIONAL, IN UINT8 SectionType,
                              OUT const VOID **Section, OUT UINTN *SectionSize,
                              OUT VOID **ResultBuffer OPTIONAL);

/**
  Finds the first file named FileGuid in the volumes of Buffer, looking into
  volume-image files (nested volumes, also compressed ones). The volumes are
  looked for at every 4096-byte step; a volume whose header is not 72 bytes
  long is passed over.

  @param[out] File           The file's header.
  @param[out] FileSize       The file's size, header included.
  @param[out] ResultBuffer   As for FindFfsFileInImage.

  @retval EFI_SUCCESS            Found.
  @retval EFI_NOT_FOUND          No volume holds the file.
  @retval EFI_VOLUME_CORRUPTED   A volume, file or section size does not fit.
  @retval EFI_INVALID_PARAMETER  A NULL pointer, or a zero length.
**/
EFI_STATUS FindFirmwareVolume(IN const VOID *Buffer, IN UINTN Length, IN const EFI_GUID *FileGuid,
                              OUT const VOID **File, OUT UINTN *FileSize,
                              OUT VOID **ResultBuffer OPTIONAL);

/**
  Opens a compression section (not compressed, UEFI standard compression
  through EFI_DECOMPRESS_PROTOCOL, or LZMA) and searches its data as a run of
  sections for SectionType.

  @param[out] ResultBuffer   As for FindFfsFileInImage.

  @retval EFI_SUCCESS            Found.
  @retval EFI_NOT_FOUND          The data holds no such section.
  @retval EFI_INVALID_PARAMETER  LZMA data shorter than its 13-byte header
                                 and one byte, or a section shorter than its
                                 header; a decompressor's refusal of the data.
  @retval EFI_VOLUME_CORRUPTED   The compressed data or a section in it is damaged.
  @retval EFI_BAD_BUFFER_SIZE    The data would decompress to more than
                                 IMAGE_SEARCH_MAX_DECOMPRESSED bytes.
  @retval EFI_NOT_FOUND          Standard compression without the decompress protocol.
  @retval EFI_OUT_OF_RESOURCES   No memory for the data.
**/
EFI_STATUS ReadFvSection(IN const VOID *CompressionSection, IN UINTN Size, IN UINT8 SectionType,
                         OUT const VOID **Section, OUT UINTN *SectionSize,
                         OUT VOID **ResultBuffer OPTIONAL);
