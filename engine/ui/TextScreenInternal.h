/** @file
  What the text screen's source files share and its callers need not see.
**/
#pragma once

#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"

/// ConOut of the system table, or NULL.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ScreenConOut(VOID);

/// gScreenRows x gScreenColumns.
UINT64 ScreenCellsInUse(VOID);

/// TRUE when every cell of Row (at the current stride) lies inside the image.
BOOLEAN ScreenRowInImage(UINT64 Row);

/// Cells one character takes: 2 for a wide glyph, else 1 (0 when nothing can
/// be measured).
UINTN ScreenCharCells(CHAR16 Character);

/// Characters of the colour-escape opening at Text: 2 for ESC "[", 5 for the
/// written-out form, 0 when there is none.
UINTN ScreenEscapePrefix(const CHAR16 *Text);

/// ScreenFitWidth over the first Length characters of Text.
UINTN ScreenFitWidthN(const CHAR16 *Text, UINTN Length, UINT64 Cells);

/**
  ScreenDrawString over the first Length characters of Text (no terminator
  needed within them).

  @return The cells drawn.
**/
UINT64 ScreenDrawStringN(UINT64 Column, UINT64 Row, const CHAR16 *Text, UINTN Length,
                         UINT8 Attribute);
