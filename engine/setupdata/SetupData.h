/** @file
  The setup data: the compiled description of the built-in pages, controls,
  setting variables and GUIDs, read in place from a freeform section of the
  driver's own firmware file.

  LoadSetupData finds the section; ParseSetupData checks the blob against
  its size and turns the header's offsets into the engine's table pointers.
  The section buffer stays allocated for the life of the driver.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "engine/setupdata/Tables.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Uefi.h"

/// The POST progress bar's state; allocated zeroed by ParseSetupData.
typedef struct {
  UINTN X;
  UINTN Y;
  UINTN Width; // rounded down to whole steps
  UINTN Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Frame;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Fill;
  UINTN Step;     // pixels per step
  UINTN Position; // current fill position
  UINT8 Drawable; // set once the logo hook has run
  UINT8 Started;  // set by StartProgressBar
} POST_PROGRESS_BAR;

//
// Set by LoadSetupData (besides gPageArea, Tables.h).
//
extern UINTN gSetupDataSize; ///< Bytes of the blob at gPageArea (the section data after its GUID).

//
// Set by ParseSetupData. gPageTable, gControlArea, gVariableTable,
// gFormSetGuidTable and gFormSetGuidFirst (Tables.h) are set to the same
// copies; the form-set loader later replaces those, never these.
//
extern UINT8 *gSetupData;                            ///< The blob start.
extern SETUP_DATA_HEADER *gSetupDataHeader;          ///< Same address, typed.
extern SCREEN_INFO *gScreenInfo;                     ///< Title and version string ids.
extern PAGE_TABLE *gSetupPageTable;                  ///< The built-in page table.
extern UINT8 *gSetupControlArea;                     ///< The built-in control area.
extern VARIABLE_TABLE *gSetupVariableTable;          ///< The built-in variable table.
extern FORM_PACKAGE_LENGTH *gFormPackageLengthTable; ///< One entry per form set after the first.
extern UINT32 gFormPackageLengthTableSize;           ///< In bytes.
extern GUID_TABLE *gGuidTable;                       ///< Varstore GUID records (GUID_INFO).
extern FORM_SET_GUID_TABLE *gSetupFormSetGuidTable;  ///< The built-in form-set GUID table.
extern FORM_SET_GUID_INFO *gSetupFormSetGuidFirst;   ///< Its first record.
extern POST_PROGRESS_BAR *gProgressBar;

/**
  Finds the setup-data section of the driver's own firmware file: the first
  freeform section (type 0x18) whose sub-type GUID is
  ORN_SETUP_DATA_SECTION_GUID. On success gPageArea is the blob start and
  gSetupDataSize its size; the section buffer is kept.

  @retval EFI_SUCCESS            Found.
  @retval EFI_INVALID_PARAMETER  ImageHandle is NULL, or the image's file path
                                 does not name a firmware-volume file.
  @retval EFI_NOT_FOUND          No such section (the volume's status for the
                                 first missing instance is returned as it is).
  @return The HandleProtocol status when the image has no Loaded Image
          protocol or its device no Firmware Volume 2.
**/
EFI_STATUS LoadSetupData(EFI_HANDLE ImageHandle);

/**
  Checks the blob at gPageArea (gSetupDataSize bytes) and sets the engine's
  table pointers from its header, then allocates gProgressBar zeroed. Every
  offset, count and record is checked against the blob before anything is set.

  @retval EFI_SUCCESS               Pointers set.
  @retval EFI_NOT_READY             No blob loaded.
  @retval EFI_INCOMPATIBLE_VERSION  The signature or format version is not ours.
  @retval EFI_VOLUME_CORRUPTED      An offset, count or record lies outside the
                                    blob; nothing set.
  @retval EFI_OUT_OF_RESOURCES      gProgressBar could not be allocated; nothing set.
**/
EFI_STATUS ParseSetupData(VOID);

/**
  The rebuild run before booting when the engine settings variable
  (VARIDX_ENGINE_SETTINGS) holds fewer than ENGINE_SETTINGS_SIZE bytes: loads
  the form sets, the defaults and the cache. A record the store does not
  have at all is then written from the cache (81 bytes); a short or long
  password record is never written over: it is left as the store has it.
  The cache's NVRAM copy is freed in every case.

  @retval EFI_SUCCESS  Rebuilt.
  @return The failure of the form-set load, the default build or the cache
          load.
**/
EFI_STATUS VarEnsureEngineSettings(VOID);

/// Frees the section buffer and gProgressBar and clears every pointer set above (engine clean-up).
VOID SetupDataFree(VOID);
