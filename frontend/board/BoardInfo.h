/** @file
  The board-information service the pages read: sensors, summary texts with
  colour codes, DIMM and drive texts, the memory profile choice and the
  memory-controller read-outs. Behind it stand other platform drivers'
  protocols (platform/uefi/Protocol/), PCI configuration space and CPUID.
  Every absent protocol or failed read gives 0 or "N/A"; no error reaches
  the pages.
**/
#pragma once

#include "platform/uefi/Uefi.h"

/// Colour codes of the text widgets inside display texts.
#define BOARD_TEXT_LABEL u"\x1b[;37;m"
#define BOARD_TEXT_VALUE u"\x1b[;45;m"
#define BOARD_TEXT_WARNING u"\x1b[;42;m"

/// Summary and DIMM texts hold at most this many characters (plus the terminator).
#define BOARD_TEXT_CHARS 80
/// Drive texts hold at most this many characters (plus the terminator).
#define BOARD_DRIVE_TEXT_CHARS 127
#define BOARD_DRIVE_SLOTS 7
#define BOARD_DIMM_SLOTS 4

/// The block of operations and counts the pages call through (they read the fields by name).
typedef struct {
  EFI_STATUS (*GetSensorValue)(UINTN Index, UINT64 *Value);
  UINT32 FanCount;
  UINT32 DimmCount;
  VOID (*GetDimmText)(UINTN Slot, CHAR16 **Text);
  UINTN (*GetSummaryText)(UINTN Item, CHAR16 **Text, UINT64 *RawValue);
  UINT32 MonitorFanCount;
  EFI_STATUS (*GetMemoryProfileChoice)(UINT8 *Choice, UINT8 *Count);
  EFI_STATUS (*SetMemoryProfileChoice)(UINT8 Choice);
  UINT32 DriveCount;
  UINTN (*GetDrive)(UINTN Slot, CHAR16 **Text);
  VOID *HookContext;
  BOOLEAN (*HookFunction)(VOID *Context);
  EFI_STATUS (*Reserved)(VOID);
  BOOLEAN (*ClassifyMemoryQuestion)(UINT16 PromptId, UINT8 *Flag);
  VOID (*GetMemoryStatusText)(UINT16 PromptId, UINT8 Kind, CHAR16 **Text);
} BOARD_INFO_OPS;

extern BOARD_INFO_OPS BoardInfoOps;

/// The board model and the two halves of the firmware version (build constants).
extern const CHAR8 gBoardModelText[];
extern const CHAR8 gBoardVersionMajorText[];
extern const CHAR8 gBoardVersionMinorText[];

/**
  A numeric reading by sensor index (0-19; 6 and 9 have no source).

  @param[out] Value  The reading; 0 when its source is absent or the index has none.

  @retval EFI_SUCCESS  Always (nothing is written for a NULL Value).
**/
EFI_STATUS BoardInfoGetSensorValue(UINTN Index, UINT64 *Value);

/**
  The display text of a summary item. Frees *Text, then stores a new pool
  text (none for items without text). Without the "Setup" or "RFan"
  varstore (through the setup services) *Text is left as it is.

  @param[out] RawValue  Fan items: the speed in RPM (optional).

  @return 0.
**/
UINTN BoardInfoGetSummaryText(UINTN Item, CHAR16 **Text, UINT64 *RawValue);

/**
  The display text of a DIMM slot (0-3), built once: a slot whose *Text is
  already set is left alone; the caller owns the text.
**/
VOID BoardInfoGetDimmText(UINTN Slot, CHAR16 **Text);

/**
  The text of a drive slot (0-6) as the last BoardInfoScanDrives left it;
  the table owns it. A slot outside the table gives NULL.

  @return 0.
**/
UINTN BoardInfoGetDrive(UINTN Slot, CHAR16 **Text);

/// Fills the drive table from the Disk Info handles on the board's SATA ports and M.2 socket.
VOID BoardInfoScanDrives(VOID);

/**
  Whether the PCI function nearest to the end of Path is an AHCI or NVMe
  controller other than the chipset's own SATA function.
**/
BOOLEAN IsStorageController(const EFI_DEVICE_PATH_PROTOCOL *Path);

/**
  Once, at the first entry to the setup pages: locates the setup services
  and the memory-profile protocol, loads the fan calibration, scans the
  drives and reads sensors 1 and 2 once.
**/
VOID BoardInfoInit(VOID);

/// The memory-profile protocol BoardInfoInit located (NULL when none).
extern VOID *gMemoryProfile;

/**
  Reads platform register 0x83B0 through the platform-register protocol.

  @param[out] Type  The low four bits (1-5).
  @param[out] Flag  Bit 7.

  @retval EFI_SUCCESS    Read.
  @retval EFI_NOT_FOUND  No platform-register protocol; the outputs are untouched.
  @return The protocol's read failure (outputs untouched).
**/
EFI_STATUS PlatformReadBoardType(UINT8 *Type, UINT8 *Flag);

/// CPUID 0x80000001: EAX AND 0xFF0FF0 is 0x800F80 (family 17h, model 8).
BOOLEAN IsCpuFamily17Model8(VOID);

/// The processor signature (EAX AND 0x0FFF0F00) and package type (EBX >> 28) of CPUID 0x80000001.
VOID BoardReadCpuSignature(UINT32 *Signature, UINT32 *Package);

/// A new pool text of at most BOARD_TEXT_CHARS characters from a format (NULL without memory).
CHAR16 *BoardFormatText(const CHAR16 *Format, ...);
