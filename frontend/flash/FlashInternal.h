/** @file
  What the flash utility's page building and its handlers share: the one
  utility state and the page helpers.
**/
#pragma once

#include "frontend/flash/FlashUtility.h"
#include "frontend/nodes/StyleTable.h"

/// The utility's state (one instance).
typedef struct {
  CHAR16 *Path;             ///< the current folder, FLASH_PATH_CHARS characters, ends with '\'
  BOOLEAN UsbPresent;       ///< a file-system volume exists: the lists are built
  BOOLEAN NoSmallLogo;      ///< SIBoardItemControl byte 9
  BOOLEAN Internet;         ///< SIBoardItemControl byte 24
  LayoutNode *ReturnPage;   ///< the page current when the utility opened
  NodeBinding *ReturnFocus; ///< and its focus
  LayoutNode *ReturnMain;   ///< setup's main page, while the flash page stands in for it
  NodeBinding *ReturnMainFocus;
  UINT8 Method;       ///< FLASH_METHOD_*
  CHAR16 **FileLines; ///< the file list's lines (FileLineCount of them)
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
/// Makes setup's main page and its focus, which the flash page stood in for, current again.
VOID FlashGiveBackMainPage(VOID);
/// Releases the update-method page; gUpdateMethodPage becomes NULL.
VOID FreeUpdateMethodPage(VOID);

/// The flash page's node with NodeId (the root included); NULL when none.
LayoutNode *FlashNodeById(UINT32 NodeId);
/// The update-method page's node with NodeId; NULL when none.
LayoutNode *MethodNodeById(UINT32 NodeId);

// Style rows of the utility's pages (the flash page, the update-method page and the
// network page): a box, a box in one colour, a text and a button.
#define BOX_ROWS(Key, X, Y, Width, Height)                                                         \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, Width),            \
      StyleRow(Key, PROP_HEIGHT, Height)
/// A panel or image box: a box in one colour.
#define FILLED_BOX(Key, X, Y, Width, Height, Colour)                                               \
  BOX_ROWS(Key, X, Y, Width, Height), StyleRow(Key, PROP_BACKGROUND, Colour), StyleSetEnd(Key)
#define PLAIN_BOX(Key, X, Y, Width, Height) BOX_ROWS(Key, X, Y, Width, Height), StyleSetEnd(Key)
#define TEXT_BOX(Key, X, Y, Width, Height, Size, Colour)                                           \
  BOX_ROWS(Key, X, Y, Width, Height), StyleRow(Key, PROP_FONT_SIZE, Size),                         \
      StyleRow(Key, PROP_TEXT_COLOUR, Colour), StyleSetEnd(Key)
#define BUTTON_BOX(Key, X, Y, Width)                                                               \
  BOX_ROWS(Key, X, Y, Width, 35), StyleRow(Key, PROP_FONT_SIZE, 14),                               \
      StyleRow(Key, PROP_TEXT_COLOUR, 0xFFFFFFFF),                                                 \
      StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, 0xFF1CECFE),                                         \
      StyleRow(Key, PROP_DISABLED_TEXT_COLOUR, 0xFF727271),                                        \
      StyleRow(Key, PROP_FRAME_COLOUR, 0xCC1CECFE), StyleRow(Key, PROP_FILL_COLOUR, 0xCC1CECFE),   \
      StyleSetEnd(Key)
