/** @file
  FLASH_UPDATE_PROTOCOL: the platform's flash-update service. Every update
  image carries the driver that installs it; the board runs one instance of
  its own from power-on.

  FLASH_UPDATE_INFO is packed, and its pointers sit at odd byte offsets, so
  callers read them with CopyMem at the FLASH_INFO_* offsets below rather
  than through a structure.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct FLASH_UPDATE_PROTOCOL FLASH_UPDATE_PROTOCOL;

/// Called repeatedly while the flash operation runs.
typedef VOID(EFIAPI *FLASH_PROGRESS_CALLBACK)(VOID);

/**
  Flashes or validates the image at Image.

  @param Image     The firmware image (after any capsule wrapper).
  @param Progress  Called while the operation proceeds; may be an empty routine.
  @param Flags     Passed as the service expects it (16).

  @return 0 on success (flash written, or the image suits this board); any
          other value is a failure whose reason the flash operation leaves
          in the information record.
**/
typedef UINTN(EFIAPI *FLASH_UPDATE_OPERATION)(IN VOID *Image, IN FLASH_PROGRESS_CALLBACK Progress,
                                              IN UINTN Flags);

struct FLASH_UPDATE_PROTOCOL {
  UINT64 Revision;
  /// The packed information record (FLASH_INFO_* offsets).
  UINT8 *Info;
  FLASH_UPDATE_OPERATION Flash;
  FLASH_UPDATE_OPERATION Validate;
};

/// Byte offsets of the pointers in the packed information record.
#define FLASH_INFO_VERSION1_OFFSET 25 ///< ASCII: first part of the image's version
#define FLASH_INFO_VERSION2_OFFSET 33 ///< ASCII: second part of the version
#define FLASH_INFO_DATE_OFFSET 49     ///< ASCII: the image's build date
#define FLASH_INFO_OPTION_OFFSET 61   ///< UINT32: the flash option word
#define FLASH_INFO_PROGRESS_OFFSET 69 ///< UINT32: counts down while flashing
#define FLASH_INFO_MODEL_OFFSET 77    ///< ASCII: the board model
#define FLASH_INFO_REASON_OFFSET 85   ///< ASCII: why the last flash failed
/// Bytes of the record up to and including its last pointer.
#define FLASH_INFO_SIZE 93

/// The option word stored before validating and before flashing.
#define FLASH_OPTION_WORD 0x40101
/// The third argument of both operations.
#define FLASH_OPERATION_FLAGS 16

inline EFI_GUID gFlashUpdateProtocolGuid = {
    0x87D4C966, 0x0B3D, 0x486B, {0x8D, 0x53, 0xE5, 0xD1, 0xC9, 0xD8, 0x2E, 0x40}};
