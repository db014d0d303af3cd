/** @file
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL: opens a GUID-defined section; the
  protocol is installed under the section's definition GUID.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL;

/**
  Extracts the data of the GUID-defined section InputSection.

  @retval EFI_SUCCESS            *OutputBuffer (pool, the caller frees it)
                                 holds *OutputSize bytes.
  @retval EFI_INVALID_PARAMETER  The section is not one this extractor opens.
  @retval EFI_OUT_OF_RESOURCES   No memory for the result.
**/
typedef EFI_STATUS(EFIAPI *EFI_EXTRACT_GUIDED_SECTION)(
    IN const EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *This, IN const VOID *InputSection,
    OUT VOID **OutputBuffer, OUT UINTN *OutputSize, OUT UINT32 *AuthenticationStatus);

struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL {
  EFI_EXTRACT_GUIDED_SECTION ExtractSection;
};
