/** @file
  The screen images, the geometry, save and restore, text-mode selection and
  the flush of changed rows to the console.
**/
#include "engine/ui/TextScreen.h"

#include "engine/ui/TextScreenInternal.h"

// Null until ScreenAllocBuffers succeeds and again after ScreenFreeBuffers, so the routines that
// touch an image test the pointer first.
SCREEN_BUFFER *gScreen = nullptr;
// Compared with gScreen to decide what a flush writes. ScreenFlush copies written rows into it,
// ScreenReset sets it to the blank image, and ScreenRestore zeroes it to force a rewrite.
SCREEN_BUFFER *gScreenShadow = nullptr;
EFI_GRAPHICS_OUTPUT_PROTOCOL *gGop = nullptr;
// Both bounds hold SCREEN_NO_DIRTY_ROW while nothing is pending; otherwise they are an inclusive
// range.
UINT64 gScreenDirtyFirst = SCREEN_NO_DIRTY_ROW;
UINT64 gScreenDirtyLast = SCREEN_NO_DIRTY_ROW;

// The index is the UEFI colour number and the value the ANSI code, since the two orders differ:
// ANSI red is 31 but UEFI red is 4, so 31 stands at position 4. ColourPosition searches these
// tables to translate an escape.
const UINT8 gAnsiForegroundCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const UINT8 gAnsiBackgroundCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Kept private so that ScreenSetGeometry is the only writer: a geometry taken
// straight from a console mode could address cells past the image.
static UINT64 mScreenRows = SCREEN_MAX_ROWS;
static UINT64 mScreenColumns = SCREEN_MAX_COLUMNS;
// References to the private variables: readers elsewhere see each new geometry at once but cannot
// assign to it.
const UINT64 &gScreenRows = mScreenRows;
const UINT64 &gScreenColumns = mScreenColumns;

// A run this short is written whole; a longer one only where it changed.
#define FLUSH_SHORT_RUN 10

#define FALLBACK_COLUMNS 80
#define FALLBACK_ROWS 24

// The upper limits multiply to exactly SCREEN_CELLS (100 x 31 = 3100), so each cell inside the
// geometry has a place in the image. A 132 x 43 console gives 100 x 31. The lower limit of 1
// matters because other code computes gScreenRows - 1 and gScreenColumns - 1 unsigned, which would
// wrap at 0.
VOID ScreenSetGeometry(UINT64 Columns, UINT64 Rows) {
  mScreenColumns = Columns < 1 ? 1 : (Columns > SCREEN_MAX_COLUMNS ? SCREEN_MAX_COLUMNS : Columns);
  mScreenRows = Rows < 1 ? 1 : (Rows > SCREEN_MAX_ROWS ? SCREEN_MAX_ROWS : Rows);
}

EFI_STATUS ScreenSetGeometryFromConsole(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ScreenConOut();
  if (Out == nullptr || Out->Mode == nullptr) {
    ScreenSetGeometry(FALLBACK_COLUMNS, FALLBACK_ROWS);
    return EFI_NOT_FOUND;
  }
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &Columns, &Rows);
  if (EFI_ERROR(Status)) {
    ScreenSetGeometry(FALLBACK_COLUMNS, FALLBACK_ROWS);
    return Status;
  }
  ScreenSetGeometry(Columns, Rows);
  return EFI_SUCCESS;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ScreenConOut(VOID) {
  return gST != nullptr ? gST->ConOut : nullptr;
}

UINT64 ScreenCellsInUse(VOID) {
  return gScreenRows * gScreenColumns;
}

// Tests against the allocated cells, not gScreenRows, so rows below the visible screen can pass.
// With 80 columns row 37 passes (38 x 80 = 3040), while row 38 does not (3120).
BOOLEAN ScreenRowInImage(UINT64 Row) {
  return (Row + 1) * gScreenColumns <= SCREEN_CELLS;
}

EFI_STATUS ScreenAllocBuffers(VOID) {
  // Releasing first makes a repeated call possible without losing the old images, and also resets
  // the dirty range.
  ScreenFreeBuffers();
  // Zeroed because no cleared cell is zero in the active image (space, attribute 7): the first
  // flush of a row therefore finds it changed.
  gScreenShadow = static_cast<SCREEN_BUFFER *>(MemAllocZeroed(sizeof(SCREEN_BUFFER)));
  gScreen = static_cast<SCREEN_BUFFER *>(MemAlloc(sizeof(SCREEN_BUFFER)));
  if (gScreen == nullptr || gScreenShadow == nullptr) {
    ScreenFreeBuffers();
    return EFI_OUT_OF_RESOURCES;
  }
  ScreenClear();
  return EFI_SUCCESS;
}

VOID ScreenFreeBuffers(VOID) {
  FreeAndNull(&gScreen);
  FreeAndNull(&gScreenShadow);
  // A range left over from the old images must not apply to new ones.
  gScreenDirtyFirst = SCREEN_NO_DIRTY_ROW;
  gScreenDirtyLast = SCREEN_NO_DIRTY_ROW;
}

static VOID ClearImage(SCREEN_BUFFER *Image) {
  Image->Tag = SCREEN_TAG_ACTIVE;
  // Covers the full image instead of the current geometry, so cells that a later, larger geometry
  // brings into use are blank too.
  for (UINTN Index = 0; Index < SCREEN_CELLS; Index++) {
    Image->Attributes[Index] = EFI_LIGHTGRAY;
    Image->Cells[Index] = u' ';
  }
}

// Changes only the image. The caller has to mark rows dirty and flush before the console follows,
// as ScreenReset does.
VOID ScreenClear(VOID) {
  if (gScreen != nullptr) {
    ClearImage(gScreen);
  }
}

// Keeps one range, not a set of rows: with 3..5 dirty, marking 10..12 gives 3..12. The rows
// between cost only a comparison, because ScreenFlush skips those equal to the shadow.
VOID ScreenMarkDirty(UINT64 First, UINT64 Last) {
  gScreenDirtyFirst = gScreenDirtyFirst == SCREEN_NO_DIRTY_ROW || First < gScreenDirtyFirst
                          ? First
                          : gScreenDirtyFirst;
  gScreenDirtyLast =
      gScreenDirtyLast == SCREEN_NO_DIRTY_ROW || Last > gScreenDirtyLast ? Last : gScreenDirtyLast;
}

VOID ScreenReset(VOID) {
  ScreenClear();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ScreenConOut();
  if (Out != nullptr) {
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, EFI_LIGHTGRAY);
    Out->ClearScreen(Out);
    // The console now shows exactly the cleared image.
    if (gScreenShadow != nullptr) {
      ClearImage(gScreenShadow);
    }
  }
  // With both images and a console present, image and shadow are equal here, so the flush writes
  // no text and only empties the range. Without a console the range stays dirty for a later flush.
  ScreenMarkDirty(0, gScreenRows - 1);
  ScreenFlush();
}

SCREEN_BUFFER *ScreenSave(VOID) {
  if (gScreen == nullptr) {
    return nullptr;
  }
  SCREEN_BUFFER *Copy = static_cast<SCREEN_BUFFER *>(MemAlloc(sizeof(SCREEN_BUFFER)));
  if (Copy != nullptr) {
    CopyMem(Copy, gScreen, sizeof(SCREEN_BUFFER));
    // The tag is what ScreenRestore accepts, so the active image can never be passed to it and
    // freed by mistake.
    Copy->Tag = SCREEN_TAG_SAVED;
  }
  return Copy;
}

// Ownership passes to this routine only when it gets beyond the checks; on an early return the
// copy still belongs to the caller. After a restore the caller's own pointer is stale, since only
// the local parameter is cleared.
VOID ScreenRestore(SCREEN_BUFFER *Saved) {
  if (Saved == nullptr || Saved->Tag != SCREEN_TAG_SAVED || gScreen == nullptr ||
      gScreenShadow == nullptr) {
    return;
  }
  // A zeroed shadow differs from every row, so the whole screen is rewritten:
  // whatever a popup drew outside the image's knowledge goes too.
  ZeroMem(gScreenShadow, sizeof(SCREEN_BUFFER));
  CopyMem(gScreen, Saved, sizeof(SCREEN_BUFFER));
  // The copied tag says "saved" and must be turned back, or the live image would pass for a saved
  // one.
  gScreen->Tag = SCREEN_TAG_ACTIVE;
  ScreenMarkDirty(0, gScreenRows - 1);
  ScreenFlush();
  FreeAndNull(&Saved);
}

EFI_STATUS ScreenSelectTextMode(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ScreenConOut();
  if (Out == nullptr || Out->Mode == nullptr) {
    return EFI_NOT_FOUND;
  }
  Out->Reset(Out, FALSE);
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (UINTN Mode = 0; Mode < (UINTN)Out->Mode->MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (!EFI_ERROR(Out->QueryMode(Out, Mode, &Columns, &Rows)) && Columns == gScreenColumns &&
        Rows == gScreenRows) {
      Status = Out->SetMode(Out, Mode);
      break;
    }
  }
  // Reached both when no mode matches and when the matching mode cannot be set. The geometry
  // shrinks first so that drawing fits mode 0, which UEFI defines as 80 x 25.
  if (EFI_ERROR(Status)) {
    ScreenSetGeometry(FALLBACK_COLUMNS, FALLBACK_ROWS);
    Status = Out->SetMode(Out, 0);
  }
  return Status;
}

VOID GfxClearScreen(VOID) {
  if (gGop == nullptr || gGop->Mode == nullptr || gGop->Mode->Info == nullptr) {
    return;
  }
  // A video fill reads a single pixel from the buffer, so one structure is enough for the whole
  // resolution.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  gGop->Blt(gGop, &Black, EfiBltVideoFill, 0, 0, 0, 0, gGop->Mode->Info->HorizontalResolution,
            gGop->Mode->Info->VerticalResolution, 0);
}

//
// ---- flush ---------------------------------------------------------------------------
//

namespace {

// What this flush has told the console so far.
struct FLUSH_STATE {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  // Holds one row plus the terminator; ScreenFlush allocates and frees it.
  CHAR16 *Line;
  // False at the start of each flush, because other code may have changed the console's attribute
  // since the last one.
  BOOLEAN AttributeKnown;
  UINT8 Attribute;
  BOOLEAN CursorKnown;
  UINT64 CursorColumn;
  UINT64 CursorRow;
  BOOLEAN CursorHidden;
};

// Cells the glyph at Index takes.
UINT64 GlyphCells(const SCREEN_BUFFER *Image, UINT64 Index) {
  // Anything not wide counts as one cell, even a character that measures zero, so the loops that
  // step by this value always advance.
  return ScreenIsWideGlyph(Image->Cells[Index]) ? 2 : 1;
}

BOOLEAN CellsEqual(UINT64 Index, UINT64 Count) {
  for (UINT64 I = Index; I < Index + Count; I++) {
    if (gScreen->Cells[I] != gScreenShadow->Cells[I] ||
        gScreen->Attributes[I] != gScreenShadow->Attributes[I]) {
      return FALSE;
    }
  }
  return TRUE;
}

// Writes cells Start .. End - 1 as one string. The run must have a single attribute, since only
// the one at Start is sent.
VOID WriteRun(FLUSH_STATE *State, UINT64 Row, UINT64 RowBase, UINT64 Start, UINT64 End) {
  UINTN Length = 0;
  // Steps over the second cell of a wide glyph, which the console fills itself: a run of six cells
  // with one wide glyph becomes five characters.
  for (UINT64 Cell = Start; Cell < End; Cell += GlyphCells(gScreen, RowBase + Cell)) {
    State->Line[Length++] = gScreen->Cells[RowBase + Cell];
  }
  State->Line[Length] = 0;
  if (Length == 0) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = State->Out;
  if (!State->CursorHidden) {
    Out->EnableCursor(Out, FALSE);
    State->CursorHidden = TRUE;
  }
  UINT8 Attribute = gScreen->Attributes[RowBase + Start];
  if (!State->AttributeKnown || State->Attribute != Attribute) {
    Out->SetAttribute(Out, Attribute);
    State->AttributeKnown = TRUE;
    State->Attribute = Attribute;
  }
  if (!State->CursorKnown || State->CursorColumn != Start || State->CursorRow != Row ||
      (Start == 0 && Row == 0)) {
    Out->SetCursorPosition(Out, Start, Row);
  }
  Out->OutputString(Out, State->Line);
  State->CursorKnown = TRUE;
  State->CursorColumn = End;
  State->CursorRow = Row;
  if (End >= gScreenColumns) {
    State->CursorColumn = 0;
    State->CursorRow = Row + 1;
  }
}

// A run of one attribute: written whole when short or when an attribute
// changed, else trimmed to the stretch whose characters changed.
VOID FlushRun(FLUSH_STATE *State, UINT64 Row, UINT64 RowBase, UINT64 Start, UINT64 End) {
  // Trims the front, then scans again, because the shorter run may now be short enough to write
  // whole. Example: run 0..39 with changes in 20..22. The first pass moves Start to 20; the second
  // finds 40 - 22 = 18, above the limit, and stops after column 22, so three cells are written
  // instead of forty.
  for (;;) {
    if (End - Start <= FLUSH_SHORT_RUN) {
      WriteRun(State, Row, RowBase, Start, End);
      return;
    }
    BOOLEAN AttributeChanged = FALSE;
    BOOLEAN Found = FALSE;
    UINT64 FirstChanged = 0;
    UINT64 LastChanged = 0;
    UINT64 LastCells = 1;
    for (UINT64 Cell = Start; Cell < End;) {
      UINT64 Cells = GlyphCells(gScreen, RowBase + Cell);
      for (UINT64 I = Cell; I < Cell + Cells; I++) {
        if (gScreen->Attributes[RowBase + I] != gScreenShadow->Attributes[RowBase + I]) {
          AttributeChanged = TRUE;
        }
      }
      if (!CellsEqual(RowBase + Cell, Cells)) {
        FirstChanged = Found ? FirstChanged : Cell;
        LastChanged = Cell;
        LastCells = Cells;
        Found = TRUE;
      }
      Cell += Cells;
    }
    if (!Found) {
      return;
    }
    // A colour change makes the trimming below unsuitable, so the entire run goes out in its one
    // attribute.
    if (AttributeChanged) {
      WriteRun(State, Row, RowBase, Start, End);
      return;
    }
    if (FirstChanged - Start > FLUSH_SHORT_RUN) {
      Start = FirstChanged;
      continue;
    }
    if (End - LastChanged > FLUSH_SHORT_RUN) {
      UINT64 Stop = LastChanged + LastCells;
      // The console breaks a wide glyph that is half overwritten: take the
      // character over its other half along so that it is drawn again.
      BOOLEAN WasWide = ScreenIsWideGlyph(gScreenShadow->Cells[RowBase + LastChanged]);
      BOOLEAN SecondWasWide =
          LastCells == 2 && ScreenIsWideGlyph(gScreenShadow->Cells[RowBase + LastChanged + 1]);
      // Comparison alone may miss this neighbour: drawing a wide glyph stores no character in its
      // second cell, so that cell can look unchanged. If column 22 was wide and is now narrow,
      // Stop moves from 23 to at least 24.
      if (((LastCells == 1 && WasWide) || SecondWasWide) && Stop < End) {
        Stop += GlyphCells(gScreen, RowBase + Stop);
      }
      End = Stop;
    }
    WriteRun(State, Row, RowBase, Start, End);
    return;
  }
}

// The fallback without a line buffer: one OutputString per cell. The dirty
// range and the shadow are kept, so a later flush writes the rows again.
VOID FlushCellByCell(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINT64 First, UINT64 Last) {
  BOOLEAN AttributeKnown = FALSE;
  UINT8 Attribute = 0;
  for (UINT64 Row = First; Row <= Last; Row++) {
    // Once per row: the console may be wider than the geometry.
    Out->SetCursorPosition(Out, 0, Row);
    UINT64 RowBase = Row * gScreenColumns;
    UINT64 End = Row + 1 == gScreenRows ? gScreenColumns - 1 : gScreenColumns;
    for (UINT64 Cell = 0; Cell < End;) {
      UINT64 Cells = GlyphCells(gScreen, RowBase + Cell);
      CHAR16 Text[2] = {gScreen->Cells[RowBase + Cell], 0};
      // A wide glyph that would cross the end is skipped, but its cells are still stepped over.
      if (Cell + Cells <= End) {
        if (!AttributeKnown || Attribute != gScreen->Attributes[RowBase + Cell]) {
          Attribute = gScreen->Attributes[RowBase + Cell];
          AttributeKnown = TRUE;
          Out->SetAttribute(Out, Attribute);
        }
        Out->OutputString(Out, Text);
      }
      Cell += Cells;
    }
  }
}

} // namespace

VOID ScreenFlush(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ScreenConOut();
  if (gScreenDirtyFirst == SCREEN_NO_DIRTY_ROW || gScreenDirtyLast == SCREEN_NO_DIRTY_ROW ||
      Out == nullptr || gScreen == nullptr || gScreenShadow == nullptr) {
    return;
  }
  UINT64 First = gScreenDirtyFirst;
  UINT64 Last = gScreenDirtyLast;
  // ScreenMarkDirty does not order its arguments, so a caller passing them reversed is handled
  // here.
  if (First > Last) {
    UINT64 Swap = First;
    First = Last;
    Last = Swap;
  }
  if (First >= gScreenRows) {
    return;
  }
  Last = Last < gScreenRows - 1 ? Last : gScreenRows - 1;

  FLUSH_STATE State = {};
  State.Out = Out;
  State.Line = static_cast<CHAR16 *>(MemAlloc((UINTN)(gScreenColumns + 1) * sizeof(CHAR16)));
  if (State.Line == nullptr) {
    FlushCellByCell(Out, First, Last);
    return;
  }
  for (UINT64 Row = First; Row <= Last; Row++) {
    UINT64 RowBase = Row * gScreenColumns;
    // Compares the full row, including the bottom-right cell that is never written; the shadow
    // copy at the end keeps that cell from making the row differ again.
    if (CellsEqual(RowBase, gScreenColumns)) {
      continue;
    }
    UINT64 RowEnd = Row + 1 == gScreenRows ? gScreenColumns - 1 : gScreenColumns;
    // Splits the row into runs of equal attribute, measured at the first cell of each glyph,
    // because WriteRun sends one attribute per string.
    for (UINT64 Start = 0; Start < RowEnd;) {
      UINT8 Attribute = gScreen->Attributes[RowBase + Start];
      UINT64 End = Start;
      BOOLEAN Cut = FALSE;
      while (End < RowEnd && gScreen->Attributes[RowBase + End] == Attribute) {
        UINT64 Cells = GlyphCells(gScreen, RowBase + End);
        // A wide glyph whose second half would be past the row (or the
        // bottom-right cell) is not written: the console would wrap it.
        if (End + Cells > RowEnd) {
          Cut = TRUE;
          break;
        }
        End += Cells;
      }
      if (End > Start) {
        FlushRun(&State, Row, RowBase, Start, End);
      }
      // After a cut nothing more in this row can be written. Going on from End would meet the same
      // glyph again and never finish.
      Start = Cut ? RowEnd : End;
    }
  }
  // Must follow the row loop: FlushRun and CellsEqual need the shadow's old content to find what
  // changed.
  UINT64 Base = First * gScreenColumns;
  UINT64 Count = (Last - First + 1) * gScreenColumns;
  CopyMem(&gScreenShadow->Attributes[Base], &gScreen->Attributes[Base], (UINTN)Count);
  CopyMem(&gScreenShadow->Cells[Base], &gScreen->Cells[Base], (UINTN)Count * sizeof(CHAR16));
  gScreenDirtyFirst = SCREEN_NO_DIRTY_ROW;
  gScreenDirtyLast = SCREEN_NO_DIRTY_ROW;
  FreeAndNull(&State.Line);
}
