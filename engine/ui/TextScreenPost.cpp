/** @file
  The POST message window: the scrolling area in which the post-manager
  protocol prints POST messages. Its text is kept in the screen image while
  the logo is shown and flushed at once after the POST text view came up.
**/
#include "engine/ui/TextScreenInternal.h"

UINT64 gPostWindowTop = 0;
UINT64 gPostWindowBottom = 24;
UINT64 gPostWindowRight = 80;
UINT64 gPostCursorRow = 0;
UINT64 gPostCursorColumn = 0;
UINT8 gPostTextAttribute = 0;
BOOLEAN gPostRowsMoved = FALSE;

// The lowest row the window may use: the window's bottom may be the row
// just below the visible screen, but never a row past the image.
static UINT64 WindowBottomInImage(VOID) {
  UINT64 Bottom = gPostWindowBottom;
  while (Bottom > 0 && !ScreenRowInImage(Bottom)) {
    Bottom--;
  }
  return Bottom;
}

VOID ScreenScrollPostWindow(VOID) {
  if (gScreen == nullptr) {
    return;
  }
  UINT64 Bottom = WindowBottomInImage();
  if (gPostWindowTop >= Bottom) {
    return;
  }
  UINT64 Width = gPostWindowRight < gScreenColumns ? gPostWindowRight : gScreenColumns;
  for (UINT64 Row = gPostWindowTop; Row < Bottom; Row++) {
    UINT64 To = Row * gScreenColumns;
    UINT64 From = To + gScreenColumns;
    CopyMem(&gScreen->Attributes[To], &gScreen->Attributes[From], (UINTN)Width);
    CopyMem(&gScreen->Cells[To], &gScreen->Cells[From], (UINTN)Width * sizeof(CHAR16));
  }
  for (UINT64 Cell = 0; Cell < Width; Cell++) {
    gScreen->Cells[Bottom * gScreenColumns + Cell] = u' ';
  }
}

VOID ScreenPrintPostMessage(const CHAR16 *Text, BOOLEAN NewLine) {
  if (Text == nullptr || gScreen == nullptr) {
    return;
  }
  if (NewLine && gPostCursorRow > gPostWindowBottom) {
    ScreenScrollPostWindow();
    gPostCursorRow = gPostWindowBottom;
    gPostCursorColumn = 0;
  }
  UINT64 Column = gPostCursorColumn;
  UINT64 Offset = 0;
  const CHAR16 *Piece = Text;
  for (;;) {
    UINTN Length = 0;
    while (Piece[Length] != 0 && Piece[Length] != u'\r' && Piece[Length] != u'\n') {
      Length++;
    }
    UINT64 Limit = NewLine && gPostWindowRight < gScreenColumns ? gPostWindowRight : gScreenColumns;
    UINTN Fit = ScreenFitWidthN(Piece, Length, Limit > Column ? Limit - Column : 0);
    if (NewLine && gPostCursorRow + Offset >= gScreenRows) {
      ScreenScrollPostWindow();
      // More lines than the screen has rows: the oldest of them scroll away.
      if (Offset >= gScreenRows) {
        Offset = gScreenRows - 1;
      }
      gPostCursorRow = gScreenRows - Offset - 1;
    }
    UINT64 Drawn =
        ScreenDrawStringN(Column, gPostCursorRow + Offset, Piece, Fit, gPostTextAttribute);
    gPostCursorColumn = Column + Drawn;
    if (Fit < Length) {
      if (Fit == 0 && Column == 0) {
        // Not even one character fits on an empty line: the rest is dropped.
        break;
      }
      Piece += Fit;
      Column = 0;
      Offset++;
      continue;
    }
    if (Piece[Length] == 0) {
      break;
    }
    Column = 0;
    if (Piece[Length] == u'\r' && Piece[Length + 1] == u'\n') {
      Offset++;
      Piece += Length + 2;
    } else if (Piece[Length] == u'\r') {
      Piece += Length + 1;
    } else {
      Offset++;
      Piece += Length + 1;
    }
  }
  if (gPostRowsMoved) {
    ScreenMarkDirty(gPostWindowTop, gPostCursorRow + Offset);
    ScreenFlush();
  }
  if (NewLine) {
    gPostCursorColumn = 0;
    gPostCursorRow =
        gPostCursorRow + Offset + 1 < gScreenRows ? gPostCursorRow + Offset + 1 : gScreenRows;
  } else {
    if (gPostCursorColumn > gScreenColumns) {
      gPostCursorColumn %= gScreenColumns;
    }
    gPostCursorRow += Offset;
    if (gPostCursorRow > gPostWindowBottom) {
      ScreenScrollPostWindow();
      gPostCursorRow = gPostWindowBottom;
    }
  }
}

VOID ScreenRepackRows(UINT64 NewColumns) {
  if (gScreen == nullptr || NewColumns == 0 || NewColumns >= gScreenColumns) {
    return;
  }
  UINT64 OldColumns = gScreenColumns;
  UINT64 Rows = gPostCursorRow;
  // Rows at the old stride that the image does not hold are not moved.
  while (Rows > 0 && Rows * OldColumns > SCREEN_CELLS) {
    Rows--;
  }
  for (UINT64 Row = 0; Row < Rows; Row++) {
    for (UINT64 Cell = 0; Cell < NewColumns; Cell++) {
      gScreen->Attributes[Row * NewColumns + Cell] = gScreen->Attributes[Row * OldColumns + Cell];
      gScreen->Cells[Row * NewColumns + Cell] = gScreen->Cells[Row * OldColumns + Cell];
    }
  }
  UINT64 Start = Rows * NewColumns;
  UINT64 End = Start + (OldColumns - NewColumns) * Rows;
  for (UINT64 Index = Start; Index < End && Index < SCREEN_CELLS; Index++) {
    gScreen->Cells[Index] = u' ';
  }
}

VOID ScreenMoveMessageRows(UINT64 FirstFreeRow) {
  if (gScreen == nullptr) {
    return;
  }
  UINT64 Free = FirstFreeRow < gScreenRows ? FirstFreeRow : gScreenRows;
  if (!gPostRowsMoved) {
    UINT64 Used = gPostCursorRow > gPostWindowTop ? gPostCursorRow - gPostWindowTop : 0;
    if (Used >= gScreenRows - Free && gPostCursorRow + Free >= gScreenRows) {
      gPostWindowTop = gPostCursorRow + Free - gScreenRows;
    }
    if (Free > gPostWindowTop) {
      UINT64 Distance = Free - gPostWindowTop;
      if (gPostCursorRow > gPostWindowTop) {
        UINT64 Shift = Distance * gScreenColumns;
        UINT64 First = gPostWindowTop * gScreenColumns;
        UINT64 Last = gPostCursorRow * gScreenColumns; // one past the last cell moved
        for (UINT64 Index = Last; Index > First; Index--) {
          UINT64 From = Index - 1;
          if (From + Shift < SCREEN_CELLS && From < SCREEN_CELLS) {
            gScreen->Attributes[From + Shift] = gScreen->Attributes[From];
            gScreen->Cells[From + Shift] = gScreen->Cells[From];
          }
          if (From < SCREEN_CELLS) {
            gScreen->Attributes[From] = EFI_LIGHTGRAY;
            gScreen->Cells[From] = u' ';
          }
        }
      }
      gPostCursorRow += Distance;
      gPostWindowTop = Free;
    }
    gPostWindowBottom = gPostWindowBottom < gScreenRows ? gPostWindowBottom : gScreenRows;
    gPostWindowRight = gPostWindowRight < gScreenColumns ? gPostWindowRight : gScreenColumns;
  }
  gPostRowsMoved = TRUE;
  if (gPostCursorRow > gPostWindowTop) {
    ScreenMarkDirty(gPostWindowTop, gPostCursorRow - 1);
    ScreenFlush();
  }
}
