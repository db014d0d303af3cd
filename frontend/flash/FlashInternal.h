/** @file
  What the flash utility's page building and its handlers share: the one
  utility state and the page helpers.
**/
#pragma once

#include "frontend/flash/FlashUtility.h"

/// The utility's state (one instance).
typedef struct {
  CHAR16 *Path;             ///< the current folder, FLASH_PATH_CHARS characters, ends with '\'
  BOOLEAN UsbPresent;       ///< a file-system volume exists: the lists are built
  BOOLEAN NoSmallLogo;      ///< SIBoardItemControl byte 9
  BOOLEAN Internet;         ///< SIBoardItemControl byte 24
  LayoutNode *ReturnPage;   ///< the page current when the utility opened
  NodeBinding *ReturnFocus; ///< and its focus
  UINT8 Method;             ///< FLASH_METHOD_*
  CHAR16 **FileLines;       ///< the file list's lines (FileLineCount of them)
  UINT32 FileLineCount;
  CHAR16 **DriveLines; ///< the drive list's lines
  UINT32 DriveLineCount;
} FLASH_UTILITY_STATE;

/// The utility's state.
FLASH_UTILITY_STATE *FlashState(VOID);

/// Stores Text (NULL: empty) under the front end's string Id in every language.
VOID FlashStoreText(UINT16 Id, const CHAR16 *Text);

/// Releases the flash page's nodes and widgets; gFlashPage becomes NULL.
VOID FreeFlashPage(VOID);
/// Releases the update-method page; gUpdateMethodPage becomes NULL.
VOID FreeUpdateMethodPage(VOID);

/// The flash page's node with NodeId (the root included); NULL when none.
LayoutNode *FlashNodeById(UINT32 NodeId);
/// The update-method page's node with NodeId; NULL when none.
LayoutNode *MethodNodeById(UINT32 NodeId);
