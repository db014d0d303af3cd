/** @file
  The engine's text screen: every text the engine shows on the console is
  drawn into an in-memory image of the screen (gScreen) and copied to ConOut
  by ScreenFlush, which writes only what changed since the last flush. A
  second image (gScreenShadow) holds what the console shows.

  The image holds SCREEN_CELLS cells; the geometry (gScreenColumns x
  gScreenRows) is set only through ScreenSetGeometry, which keeps it inside
  the image, and every drawing routine clips at the right and bottom edges,
  so nothing is ever written past the image whatever a caller passes.

  Widths are in character cells: TextMeasureWidth / TEXT_CELL_UNITS; a wide
  glyph takes its cell and the next one.

  Colour escapes inside texts set the attribute of the characters after
  them: ESC "[" parameters "m", or the same written out with the five
  characters '\' 'x' '1' 'b' '[' in place of ESC "[" (as string sources
  carry them). Parameters: one number is a background code; two are
  intensity and background; three are intensity, foreground and background
  (ANSI codes 30-37 / 40-47).

  This header needs no HII definitions, so that console code and tests can
  include it beside the key-code protocol; the one HII helper is in
  engine/ui/TextScreenHii.h.
**/
#pragma once

#include "engine/ui/TextScreenTimer.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"

#define SCREEN_MAX_COLUMNS 100
#define SCREEN_MAX_ROWS 31
#define SCREEN_CELLS 3100

/// The four ASCII letters of a tag, in memory order.
#define SCREEN_TAG(A, B, C, D)                                                                     \
  ((UINT32)(UINT8)(A) | ((UINT32)(UINT8)(B) << 8) | ((UINT32)(UINT8)(C) << 16) |                   \
   ((UINT32)(UINT8)(D) << 24))
#define SCREEN_TAG_ACTIVE SCREEN_TAG('S', 'A', 'C', 'T')
#define SCREEN_TAG_SAVED SCREEN_TAG('S', 'S', 'A', 'V')

/// A dirty bound of 0xFFFF means that no row is dirty.
#define SCREEN_NO_DIRTY_ROW 0xFFFF

/// Characters a buffered colour escape may take, terminator included (the
/// longest escape is the written-out form with eight parameter characters).
#define COLOUR_ESCAPE_BUFFER_CHARS 16

/// Alignments of ScreenDrawAligned (any other value is left).
#define SCREEN_ALIGN_CENTRE 0
#define SCREEN_ALIGN_LEFT 1
#define SCREEN_ALIGN_RIGHT 2

/// Base codes of WideStrParseNumber.
#define NUMBER_BASE_DECIMAL 10
#define NUMBER_BASE_HEX 16
#define NUMBER_BASE_SIGNED 32

/// The text screen image. The cell of (column, row) is at
/// row x gScreenColumns + column.
typedef struct {
  UINT32 Tag;                     ///< SCREEN_TAG_ACTIVE, or SCREEN_TAG_SAVED in a saved copy
  UINT8 Attributes[SCREEN_CELLS]; ///< UEFI text attribute per cell
  CHAR16 Cells[SCREEN_CELLS];     ///< character per cell
} SCREEN_BUFFER;

static_assert(sizeof(SCREEN_BUFFER) == 9304, "the screen image is 9304 bytes");

extern SCREEN_BUFFER *gScreen;
extern SCREEN_BUFFER *gScreenShadow;
/// Current geometry; read-only here, written by ScreenSetGeometry alone.
extern const UINT64 &gScreenRows;
extern const UINT64 &gScreenColumns;
extern UINT64 gScreenDirtyFirst;
extern UINT64 gScreenDirtyLast;
extern const UINT8 gAnsiForegroundCodes[8];
extern const UINT8 gAnsiBackgroundCodes[8];

/// The engine's Graphics Output interface, or NULL (refreshed by the POST
/// screen's lookup).
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGop;

// POST message window (columns 0 .. gPostWindowRight - 1).
extern UINT64 gPostWindowTop;
extern UINT64 gPostWindowBottom;
extern UINT64 gPostWindowRight;
extern UINT64 gPostCursorRow;
extern UINT64 gPostCursorColumn;
extern UINT8 gPostTextAttribute;
extern BOOLEAN gPostRowsMoved;

//
// ---- image and console ----------------------------------------------------------
//

/**
  Frees and reallocates both images (the shadow zero-filled), then clears
  the active one.

  @retval EFI_SUCCESS           Both images exist.
  @retval EFI_OUT_OF_RESOURCES  An allocation failed; neither image is left.
**/
EFI_STATUS ScreenAllocBuffers(VOID);

/// Frees both images (engine clean-up).
VOID ScreenFreeBuffers(VOID);

/**
  The one place the geometry is set. Columns are limited to 1 ..
  SCREEN_MAX_COLUMNS and rows to 1 .. SCREEN_MAX_ROWS, so a console mode
  larger than the image uses its top-left part.
**/
VOID ScreenSetGeometry(UINT64 Columns, UINT64 Rows);

/**
  Sets the geometry from ConOut's current mode; 80 x 24 when there is no
  ConOut or QueryMode fails.

  @retval EFI_SUCCESS  The mode was read.
  @return EFI_NOT_FOUND without ConOut, else QueryMode's failure.
**/
EFI_STATUS ScreenSetGeometryFromConsole(VOID);

/// Tag "SACT", every attribute 7, every cell a space.
VOID ScreenClear(VOID);

/// ScreenClear; with ConOut also hides the cursor, sets attribute 7, clears
/// the console and records that the console is blank. Marks every row dirty.
VOID ScreenReset(VOID);

/// A pool copy of the active image tagged "SSAV"; NULL when out of memory.
SCREEN_BUFFER *ScreenSave(VOID);

/**
  Puts a saved image back on the screen (the whole screen is rewritten) and
  frees the copy. A NULL copy or one not tagged "SSAV" is ignored and not
  freed.
**/
VOID ScreenRestore(SCREEN_BUFFER *Saved);

/// Marks rows First .. Last dirty (the dirty range grows to cover them).
VOID ScreenMarkDirty(UINT64 First, UINT64 Last);

/**
  Writes the dirty rows to ConOut, only the stretches that changed, and
  makes the shadow equal to the image. Nothing without ConOut or without
  dirty rows. The bottom-right cell of the screen is never written (the
  console would scroll).
**/
VOID ScreenFlush(VOID);

/**
  Puts ConOut into the mode whose size equals the geometry; when none does
  or SetMode fails, the geometry becomes 80 x 24 and mode 0 is set.

  @return The status of the last SetMode; EFI_NOT_FOUND without ConOut.
**/
EFI_STATUS ScreenSelectTextMode(VOID);

/// Fills the whole current resolution of gGop with black; nothing without gGop.
VOID GfxClearScreen(VOID);

//
// ---- drawing (attribute 0: the cells keep their attributes) --------------------
//

/// Draws Text with its colour escapes from (Column, Row); clipped at the right
/// edge; nothing on a row at or below gScreenRows.
VOID ScreenDrawString(UINT64 Column, UINT64 Row, const CHAR16 *Text, UINT8 Attribute);

/// Draws Text between columns Left and Right: SCREEN_ALIGN_CENTRE, _RIGHT, or left.
VOID ScreenDrawAligned(UINT64 Left, UINT64 Right, UINT64 Row, UINTN Alignment, const CHAR16 *Text,
                       UINT8 Attribute);

/// Wraps Text to Width cells and draws at most MaxLines of its lines, one per
/// row from Row. Nothing for NULL or when the wrap fails.
VOID ScreenDrawTextBlock(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 MaxLines,
                         const CHAR16 *Text, UINT8 Attribute);

/// The cell at a linear index gets Character with attribute 0x0F; nothing for
/// an index past the cells in use.
VOID ScreenPutChar(CHAR16 Character, UINT64 Index);

/// Spaces in Attribute over a rectangle; a rectangle that reaches the right or
/// bottom edge leaves the last column or row of the screen untouched.
VOID ScreenFillRect(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINT8 Attribute);

/// A single-line frame in the cells' own attributes; nothing for a height of 0
/// or a width below 2; clipped at the edges.
VOID ScreenDrawFrame(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height);

/// A filled box, with a frame and a black shadow two columns right and one row
/// down when asked.
VOID ScreenDrawBox(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINT8 Attribute,
                   BOOLEAN Frame, BOOLEAN Shadow);

//
// ---- measuring and wrapping -------------------------------------------------------
//

/// Cells of Text: each character's TextMeasureWidth / TEXT_CELL_UNITS, the
/// string controls 0xFFF0 and 0xFFF1 none; 0 for NULL.
UINTN ScreenTextCells(const CHAR16 *Text);

/// The number of leading characters whose widths add up to at most Cells.
UINT16 ScreenFitWidth(const CHAR16 *Text, UINT64 Cells);

/// TRUE when Character measures two cells.
BOOLEAN ScreenIsWideGlyph(CHAR16 Character);

/**
  Text broken into lines of at most Width cells, each ending in a line feed;
  CR LF, LF and a lone CR end source lines; a line breaks at its last space
  that fits, else after the characters that fit; the colour escape in force
  is repeated at the start of each continuation line. When not even one
  character of a line fits, the wrap ends there.

  @param[out] LineCount  Lines in the result.

  @return A new pool text; NULL for a NULL Text or LineCount, or when out of memory.
**/
CHAR16 *ScreenWrapText(const CHAR16 *Text, UINT64 Width, UINT16 *LineCount);

/**
  Reads one colour escape at the start of Text. Each output is set only when
  the escape gives it and is left alone otherwise.

  @return The characters before the escape's closing "m"; 0 when Text does
          not begin with an escape (also for one longer than eight parameter
          characters or cut by the terminator).
**/
UINTN ParseColorEscape(const CHAR16 *Text, UINT8 *Intensity, UINT8 *Foreground, UINT8 *Background);

//
// ---- POST message window -----------------------------------------------------------
//

/// Prints a POST text into the window: with NewLine each call starts a new
/// line; without it the text goes on at the cursor, and the cursor column
/// ends behind the last cell drawn. A piece that cannot fit even on an empty
/// line ends the print.
VOID ScreenPrintPostMessage(const CHAR16 *Text, BOOLEAN NewLine);

/// The window loses its top line and gains an empty bottom line.
VOID ScreenScrollPostWindow(VOID);

/// Re-lays the POST lines for a narrower console (NewColumns below the
/// current column count); the caller sets the new geometry afterwards.
VOID ScreenRepackRows(UINT64 NewColumns);

/// Shows the POST text view: the window moves below row FirstFreeRow (under
/// the logo) and from now on every POST print is flushed at once.
VOID ScreenMoveMessageRows(UINT64 FirstFreeRow);

//
// ---- text and event helpers ------------------------------------------------------------
//

/// A pool copy; NULL for NULL or when out of memory.
CHAR16 *WideStrDup(const CHAR16 *Text);
CHAR8 *StrDup(const CHAR8 *Text);
/// Each byte widened.
CHAR16 *StrDupToWide(const CHAR8 *Text);
/// The low byte of each character.
CHAR8 *WideStrDupToAscii(const CHAR16 *Text);
/// A copy without the colour escapes (both forms, each up to its "m"; one
/// without "m" runs to the end); NULL for NULL.
CHAR16 *WideStrStripColour(const CHAR16 *Text);

/**
  Copies the last colour escape of Text (up to and including its "m") into
  Escape; Escape is left as it was when Text has none.

  @param Escape  COLOUR_ESCAPE_BUFFER_CHARS characters.
**/
VOID WideStrCopyLastColour(const CHAR16 *Text, CHAR16 *Escape);

/**
  Base NUMBER_BASE_DECIMAL: decimal digits; NUMBER_BASE_HEX: hex digits;
  NUMBER_BASE_SIGNED: decimal with an optional leading '-'. Stops at the
  first character that is not a digit; wraps on overflow.

  @return The value; 0 for another base code or NULL.
**/
UINT64 WideStrParseNumber(const CHAR16 *Text, UINTN Base);

/// Number as at least two digits ("07", "12") into a 10-character buffer.
CHAR16 *FormatTwoDigits(UINTN Number, CHAR16 *Buffer);
