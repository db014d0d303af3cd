/** @file
  Drawing into the screen image: strings with colour escapes, aligned
  strings, wrapped text blocks, rectangles, frames and boxes. Every routine
  clips at the geometry's right and bottom edges.
**/
#include "engine/HiiHelpers.h"
#include "engine/ui/TextScreenInternal.h"

#define CHAR_ESC 0x1B
#define CHAR_NARROW_MARK 0xFFF0
#define CHAR_WIDE_MARK 0xFFF1
// Parameter characters an escape may have before its "m".
#define ESCAPE_MAX_PARAMETERS 8
// Lies outside the colour codes and the 0 or 1 of an intensity, so it can mark a parameter the
// escape left out.
#define ESCAPE_NOT_GIVEN 0xFF

#define BOX_HORIZONTAL 0x2500
#define BOX_VERTICAL 0x2502
#define BOX_TOP_LEFT 0x250C
#define BOX_TOP_RIGHT 0x2510
#define BOX_BOTTOM_LEFT 0x2514
#define BOX_BOTTOM_RIGHT 0x2518

//
// ---- measuring ------------------------------------------------------------------------
//

UINTN ScreenCharCells(CHAR16 Character) {
  if (Character == 0 || Character == CHAR_NARROW_MARK || Character == CHAR_WIDE_MARK) {
    return 0;
  }
  // TextMeasureWidth takes a string, so the character is wrapped in one. The NUL and the two marks
  // are answered above without measuring.
  CHAR16 Text[2] = {Character, 0};
  return TextMeasureWidth(Text) / TEXT_CELL_UNITS;
}

BOOLEAN ScreenIsWideGlyph(CHAR16 Character) {
  return ScreenCharCells(Character) == 2;
}

// Colour escapes are not recognised here: their characters are measured like any others, which the
// widths used for wrapping and alignment include. With a length of 0 Text is not read.
static UINTN CellsOfN(const CHAR16 *Text, UINTN Length) {
  UINTN Cells = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Cells += ScreenCharCells(Text[Index]);
  }
  return Cells;
}

UINTN ScreenTextCells(const CHAR16 *Text) {
  return CellsOfN(Text, WideStrLen(Text));
}

// Returns characters, not cells, and stops at the first one that does not fit. For widths 2, 2, 1
// and a limit of 3 the result is 1, although the last character alone would still have fitted.
UINTN ScreenFitWidthN(const CHAR16 *Text, UINTN Length, UINT64 Cells) {
  UINT64 Used = 0;
  UINTN Count = 0;
  while (Count < Length) {
    UINTN Width = ScreenCharCells(Text[Count]);
    if (Used + Width > Cells) {
      break;
    }
    Used += Width;
    Count++;
  }
  return Count;
}

UINT16 ScreenFitWidth(const CHAR16 *Text, UINT64 Cells) {
  UINTN Count = ScreenFitWidthN(Text, WideStrLen(Text), Cells);
  return Count > 0xFFFF ? (UINT16)0xFFFF : (UINT16)Count;
}

//
// ---- colour escapes --------------------------------------------------------------------
//

UINTN ScreenEscapePrefix(const CHAR16 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  if (Text[0] == CHAR_ESC && Text[1] == u'[') {
    return 2;
  }
  // The evaluation stops at the first character that differs, so a shorter
  // text is never read past its terminator.
  if (Text[0] == u'\\' && Text[1] == u'x' && Text[2] == u'1' &&
      (Text[3] == u'b' || Text[3] == u'B') && Text[4] == u'[') {
    return 5;
  }
  return 0;
}

// The number before the "m" is the background, however many come before it. For ESC "[1;37;44m"
// the loop stores intensity 1 at the first separator, foreground 37 at the second, then background
// 44, and returns 9, the index of the "m". An output can already be set when the result is 0, so
// callers must ignore the outputs then.
UINTN ParseColorEscape(const CHAR16 *Text, UINT8 *Intensity, UINT8 *Foreground, UINT8 *Background) {
  UINTN Prefix = ScreenEscapePrefix(Text);
  if (Prefix == 0) {
    return 0;
  }
  // An escape without parameters is valid but sets nothing, so it leaves the colours in force as
  // they are.
  if (Text[Prefix] == u'm') {
    return Prefix;
  }
  UINT8 Accumulator = ESCAPE_NOT_GIVEN;
  UINTN Separators = 0;
  for (UINTN Index = Prefix; Index < Prefix + ESCAPE_MAX_PARAMETERS; Index++) {
    CHAR16 C = Text[Index];
    if (C == 0) {
      return 0;
    }
    if (C == u';') {
      UINT8 *Target = Separators == 0 ? Intensity : (Separators == 1 ? Foreground : nullptr);
      if (Target != nullptr && Accumulator != ESCAPE_NOT_GIVEN) {
        *Target = Accumulator;
      }
      Separators++;
      // An empty parameter, as in ";37;44", stays "not given", and its output is not touched.
      Accumulator = ESCAPE_NOT_GIVEN;
    } else {
      UINT8 Digit = (UINT8)(C - u'0');
      Accumulator = Accumulator == ESCAPE_NOT_GIVEN ? Digit : (UINT8)(Accumulator * 10 + Digit);
    }
    // Reading one character ahead stays inside the text because the current one is not the
    // terminator.
    if (Text[Index + 1] == u'm') {
      if (Background != nullptr && Accumulator != ESCAPE_NOT_GIVEN) {
        *Background = Accumulator;
      }
      return Index + 1;
    }
  }
  return 0;
}

// Turns an ANSI code into the UEFI colour number: 44 is at position 1 of the background table,
// blue. A code not in the table gives 0, black.
static UINT8 ColourPosition(const UINT8 Table[8], UINT8 Code) {
  for (UINT8 Position = 0; Position < 8; Position++) {
    if (Table[Position] == Code) {
      return Position;
    }
  }
  return 0;
}

namespace {

// The escape values given so far in one drawing call.
struct ESCAPE_STATE {
  UINT8 Intensity;
  UINT8 Foreground;
  UINT8 Background;
};

// The order matters: setting the foreground replaces the whole low half, bright bit included, so
// the intensity goes last. With base 0x07 and 1;37;44 the background gives 0x17, foreground 37
// keeps 0x17, and the intensity makes it 0x1F.
UINT8 EscapeAttribute(UINT8 Base, const ESCAPE_STATE *State) {
  UINT8 Attribute = Base;
  if (State->Background != ESCAPE_NOT_GIVEN) {
    Attribute = (UINT8)((ColourPosition(gAnsiBackgroundCodes, State->Background) << 4) |
                        (Attribute & 0x0F));
  }
  if (State->Foreground != ESCAPE_NOT_GIVEN) {
    Attribute =
        (UINT8)((Attribute & 0xF0) | ColourPosition(gAnsiForegroundCodes, State->Foreground));
  }
  if (State->Intensity != ESCAPE_NOT_GIVEN) {
    // Only "bright" or not: a larger value must not reach the background bits.
    Attribute = (UINT8)((Attribute & ~0x08) | ((State->Intensity & 1) << 3));
  }
  return Attribute;
}

} // namespace

//
// ---- strings ---------------------------------------------------------------------------
//

UINT64 ScreenDrawStringN(UINT64 Column, UINT64 Row, const CHAR16 *Text, UINTN Length,
                         UINT8 Attribute) {
  if (gScreen == nullptr || Text == nullptr || Length == 0 || Row >= gScreenRows ||
      Column >= gScreenColumns) {
    return 0;
  }
  UINTN Width = CellsOfN(Text, Length);
  if (Width == 0) {
    return 0;
  }
  UINT64 Base = Row * gScreenColumns;
  // Attribute 0 means that the cells keep their colours, so nothing is laid down in that case.
  if (Attribute != 0) {
    UINT64 Room = gScreenColumns - Column;
    for (UINT64 Cell = 0; Cell < Width && Cell < Room; Cell++) {
      gScreen->Attributes[Base + Column + Cell] = Attribute;
    }
  }
  ESCAPE_STATE State = {ESCAPE_NOT_GIVEN, ESCAPE_NOT_GIVEN, ESCAPE_NOT_GIVEN};
  UINT8 Current = Attribute;
  UINT64 At = Column;
  for (UINTN Index = 0; Index < Length; Index++) {
    CHAR16 C = Text[Index];
    if (C == CHAR_NARROW_MARK || C == CHAR_WIDE_MARK) {
      continue;
    }
    // Parsed into a separate set because ParseColorEscape may fill some outputs and then reject
    // the escape; only an accepted one is merged into State.
    ESCAPE_STATE Given = {ESCAPE_NOT_GIVEN, ESCAPE_NOT_GIVEN, ESCAPE_NOT_GIVEN};
    UINTN Escape =
        ParseColorEscape(Text + Index, &Given.Intensity, &Given.Foreground, &Given.Background);
    // The closing "m" must lie inside the given length too, otherwise the characters are drawn as
    // plain text.
    if (Escape != 0 && Index + Escape < Length) {
      State.Intensity = Given.Intensity != ESCAPE_NOT_GIVEN ? Given.Intensity : State.Intensity;
      State.Foreground = Given.Foreground != ESCAPE_NOT_GIVEN ? Given.Foreground : State.Foreground;
      State.Background = Given.Background != ESCAPE_NOT_GIVEN ? Given.Background : State.Background;
      // Built from the caller's attribute each time, not from Current, since State already holds
      // everything earlier escapes gave.
      Current = EscapeAttribute(Attribute, &State);
      Index += Escape; // onto the "m"
      continue;
    }
    UINT64 Cells = ScreenCharCells(C);
    // A character that measures zero still gets a cell of its own, so the next one does not
    // overwrite it.
    Cells = Cells == 0 ? 1 : Cells;
    // A wide glyph with only one column left ends the string instead of being split at the edge.
    if (At + Cells > gScreenColumns) {
      break;
    }
    // Only the first cell of a wide glyph receives the character; the second keeps its old one,
    // and the flush steps over it. The attribute below goes to both.
    gScreen->Cells[Base + At] = C;
    if (Current != 0) {
      for (UINT64 Cell = 0; Cell < Cells; Cell++) {
        gScreen->Attributes[Base + At + Cell] = Current;
      }
    }
    At += Cells;
  }
  return At - Column;
}

VOID ScreenDrawString(UINT64 Column, UINT64 Row, const CHAR16 *Text, UINT8 Attribute) {
  ScreenDrawStringN(Column, Row, Text, WideStrLen(Text), Attribute);
}

VOID ScreenDrawAligned(UINT64 Left, UINT64 Right, UINT64 Row, UINTN Alignment, const CHAR16 *Text,
                       UINT8 Attribute) {
  // Works on a copy because centring may cut the text, and the caller's string is constant.
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == nullptr) {
    return;
  }
  UINT64 Width = ScreenTextCells(Copy);
  UINT64 Span = Right > Left ? Right - Left : 0;
  UINT64 Start = Left;
  if (Width != 0) {
    if (Alignment == SCREEN_ALIGN_RIGHT) {
      // Right is exclusive: with Right 50 and a width of 6 the text starts at 44 and ends in
      // column 49. Text wider than the span starts at Left instead and may run past Right.
      Start = Width < Right ? Right - Width : Left;
      Start = Start < Left ? Left : Start;
    } else if (Alignment == SCREEN_ALIGN_CENTRE) {
      if (Width < Span) {
        // With Left 10, Right 50 and a width of 6 the text starts at 10 + 34 / 2 = 27. An odd
        // remainder leaves the extra cell on the right.
        Start = Left + (Span - Width) / 2;
      } else if (Span < WideStrLen(Copy)) {
        Copy[Span] = 0;
      }
    }
    ScreenDrawString(Start, Row, Copy, Attribute);
  }
  FreeAndNull(&Copy);
}

VOID ScreenPutChar(CHAR16 Character, UINT64 Index) {
  if (gScreen != nullptr && Index < ScreenCellsInUse()) {
    gScreen->Cells[Index] = Character;
    gScreen->Attributes[Index] = 0x0F;
  }
}

//
// ---- wrapping ----------------------------------------------------------------------------
//

namespace {

// Counts what it is given and stores what fits: the first pass runs without
// a buffer to learn the size, the second fills the block.
struct TEXT_SINK {
  CHAR16 *Buffer;
  UINTN Capacity;
  UINTN Length;
  UINTN Lines;
};

// Length grows even when nothing is stored, which is how the first pass learns the size to
// allocate.
VOID SinkPut(TEXT_SINK *Sink, const CHAR16 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Sink->Buffer != nullptr && Sink->Length < Sink->Capacity) {
      Sink->Buffer[Sink->Length] = Text[Index];
    }
    Sink->Length++;
  }
}

VOID CopyLastColourN(const CHAR16 *Text, UINTN Length, CHAR16 *Escape) {
  for (UINTN Index = 0; Index < Length; Index++) {
    UINTN Prefix = ScreenEscapePrefix(Text + Index);
    if (Prefix == 0 || Index + Prefix > Length) {
      continue;
    }
    UINTN End = Index + Prefix;
    while (End < Length && Text[End] != u'm') {
      End++;
    }
    // Longer escapes are ignored, so at most 15 characters are copied and the terminator still
    // fits the buffer.
    if (End >= Length || End - Index + 1 >= COLOUR_ESCAPE_BUFFER_CHARS) {
      continue;
    }
    UINTN Count = End - Index + 1;
    CopyMem(Escape, Text + Index, Count * sizeof(CHAR16));
    Escape[Count] = 0;
    // Continues behind the "m"; a later escape overwrites this one, so the last remains. With none
    // found, Escape keeps its earlier content.
    Index = End;
  }
}

// Puts the colour in force before the part, unless the part opens with an escape of its own.
// Escape is updated only after the line is out, so a colour set inside this line first affects the
// next one. The colour carries over source line ends as well.
VOID EmitLine(TEXT_SINK *Sink, CHAR16 *Escape, const CHAR16 *Part, UINTN Length) {
  if (Escape[0] != 0 && (Length == 0 || ScreenEscapePrefix(Part) == 0)) {
    SinkPut(Sink, Escape, WideStrLen(Escape));
  }
  SinkPut(Sink, Part, Length);
  static const CHAR16 LineFeed = u'\n';
  SinkPut(Sink, &LineFeed, 1);
  Sink->Lines++;
  CopyLastColourN(Part, Length, Escape);
}

// Text holds NUL-terminated source lines, Length characters in all.
VOID WrapLines(const CHAR16 *Text, UINTN Length, UINT64 Width, TEXT_SINK *Sink) {
  CHAR16 Escape[COLOUR_ESCAPE_BUFFER_CHARS] = {};
  UINTN Position = 0;
  while (Position < Length) {
    const CHAR16 *Line = Text + Position;
    UINTN LineLength = WideStrLen(Line);
    if (CellsOfN(Line, LineLength) <= Width) {
      EmitLine(Sink, Escape, Line, LineLength);
      // The extra 1 passes the NUL. A line break at the very end of the text therefore adds no
      // empty line, while two in a row give one.
      Position += LineLength + 1;
      continue;
    }
    UINTN Fit = ScreenFitWidthN(Line, LineLength, Width);
    if (Fit == 0) {
      // Not one character fits: stopping here is the only way forward.
      break;
    }
    // Looks backwards for a space to break at. "hello world" at width 8 fits "hello wo"; the
    // search stops at index 5, "hello" is emitted, the space is dropped and "world" follows.
    UINTN Space = Fit - 1;
    while (Space > 0 && Line[Space] != u' ') {
      Space--;
    }
    // A space at index 0 does not count, since breaking there would emit an empty line; the text
    // is then cut after the characters that fit and none is dropped.
    if (Space > 0) {
      EmitLine(Sink, Escape, Line, Space);
      Position += Space + 1;
    } else {
      EmitLine(Sink, Escape, Line, Fit);
      Position += Fit;
    }
  }
}

} // namespace

VOID WideStrCopyLastColour(const CHAR16 *Text, CHAR16 *Escape) {
  if (Text != nullptr && Escape != nullptr) {
    CopyLastColourN(Text, WideStrLen(Text), Escape);
  }
}

CHAR16 *ScreenWrapText(const CHAR16 *Text, UINT64 Width, UINT16 *LineCount) {
  if (Text == nullptr || LineCount == nullptr) {
    return nullptr;
  }
  *LineCount = 0;
  CHAR16 *Copy = WideStrDup(Text);
  if (Copy == nullptr) {
    return nullptr;
  }
  // Each source line ends in a NUL: CR LF, LF and a lone CR all end one.
  UINTN Length = 0;
  // Compacts in place, which works because Length never gets ahead of Read. In a CR LF pair the CR
  // is dropped and the LF becomes the NUL, so the pair ends one line, not two.
  for (UINTN Read = 0; Copy[Read] != 0; Read++) {
    CHAR16 C = Copy[Read];
    if (C == u'\r' && Copy[Read + 1] == u'\n') {
      continue;
    }
    Copy[Length++] = C == u'\r' || C == u'\n' ? (CHAR16)0 : C;
  }
  Copy[Length] = 0;

  TEXT_SINK Count = {};
  WrapLines(Copy, Length, Width, &Count);
  // The extra zeroed character ends the text. For an empty Text the result is an empty string with
  // a line count of 0, not NULL, and the caller has to free it.
  CHAR16 *Result = static_cast<CHAR16 *>(MemAllocZeroed((Count.Length + 1) * sizeof(CHAR16)));
  if (Result != nullptr) {
    TEXT_SINK Fill = {Result, Count.Length, 0, 0};
    WrapLines(Copy, Length, Width, &Fill);
    *LineCount = Fill.Lines > 0xFFFF ? (UINT16)0xFFFF : (UINT16)Fill.Lines;
  }
  FreeAndNull(&Copy);
  return Result;
}

VOID ScreenDrawTextBlock(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 MaxLines,
                         const CHAR16 *Text, UINT8 Attribute) {
  UINT16 Lines = 0;
  CHAR16 *Wrapped = ScreenWrapText(Text, Width, &Lines);
  if (Wrapped == nullptr) {
    return;
  }
  const CHAR16 *Cursor = Wrapped;
  for (UINT64 Line = 0; Line < Lines && Line < MaxLines && *Cursor != 0; Line++) {
    const CHAR16 *Start = Cursor;
    while (*Cursor != 0 && *Cursor != u'\n' && *Cursor != u'\r') {
      Cursor++;
    }
    // Each line is a slice without a NUL, hence the version with a length. Every call starts again
    // from Attribute, so the colour reaches later lines only because the wrap repeats the escape
    // in them.
    ScreenDrawStringN(Column, Row + Line, Start, (UINTN)(Cursor - Start), Attribute);
    if (*Cursor != 0) {
      Cursor++;
      if (*Cursor == u'\r' || *Cursor == u'\n') {
        Cursor++;
      }
    }
  }
  FreeAndNull(&Wrapped);
}

//
// ---- rectangles --------------------------------------------------------------------------
//

VOID ScreenFillRect(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINT8 Attribute) {
  if (gScreen == nullptr || gScreenShadow == nullptr || Column >= gScreenColumns ||
      Row >= gScreenRows) {
    return;
  }
  // A rectangle that reaches the bottom or right edge stops one short of it:
  // the bottom-right cell must never be written, and the text UI keeps the
  // edge free on every side alike.
  if (Height >= gScreenRows - Row) {
    Height = gScreenRows - 1 - Row;
  }
  // With 80 columns, a rectangle at column 70 of width 20 is cut to 9 and ends at column 78.
  if (Width >= gScreenColumns - Column) {
    Width = gScreenColumns - Column - 1;
  }
  for (UINT64 Line = Row; Line < Row + Height; Line++) {
    UINT64 Base = Line * gScreenColumns;
    // Half a wide glyph must not remain left of the rectangle.
    if (Column != 0 && ScreenIsWideGlyph(gScreenShadow->Cells[Base + Column - 1])) {
      gScreen->Cells[Base + Column - 1] = u' ';
    }
    for (UINT64 Cell = Column; Cell < Column + Width; Cell++) {
      gScreen->Cells[Base + Cell] = u' ';
      gScreen->Attributes[Base + Cell] = Attribute;
    }
  }
}

// Sets only the character, so a frame takes the colours of the cells under it. The image pointer
// is not tested here; ScreenDrawFrame has done so.
static VOID PutFrameChar(UINT64 Column, UINT64 Row, CHAR16 Character) {
  if (Column < gScreenColumns && Row < gScreenRows) {
    gScreen->Cells[Row * gScreenColumns + Column] = Character;
  }
}

static VOID FrameLine(UINT64 Column, UINT64 Row, UINT64 Width, CHAR16 Left, CHAR16 Right) {
  PutFrameChar(Column, Row, Left);
  // Written as Offset + 1 < Width so that no subtraction from Width can wrap.
  for (UINT64 Offset = 1; Offset + 1 < Width && Column + Offset < gScreenColumns; Offset++) {
    PutFrameChar(Column + Offset, Row, BOX_HORIZONTAL);
  }
  // The right corner is left out when it lies past the edge. Testing the distance first avoids
  // Column + Width - 1 wrapping round to a column on the screen.
  if (Width - 1 < gScreenColumns - Column) {
    PutFrameChar(Column + Width - 1, Row, Right);
  }
}

VOID ScreenDrawFrame(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height) {
  if (gScreen == nullptr || Height == 0 || Width < 2 || Column >= gScreenColumns ||
      Row >= gScreenRows) {
    return;
  }
  FrameLine(Column, Row, Width, BOX_TOP_LEFT, BOX_TOP_RIGHT);
  for (UINT64 Offset = 1; Offset + 1 < Height && Row + Offset < gScreenRows; Offset++) {
    PutFrameChar(Column, Row + Offset, BOX_VERTICAL);
    if (Width - 1 < gScreenColumns - Column) {
      PutFrameChar(Column + Width - 1, Row + Offset, BOX_VERTICAL);
    }
  }
  // For a height of 1 this line falls on the same row as the top one and replaces it, so the
  // bottom corners show.
  if (Height - 1 < gScreenRows - Row) {
    FrameLine(Column, Row + Height - 1, Width, BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT);
  }
}

VOID ScreenDrawBox(UINT64 Column, UINT64 Row, UINT64 Width, UINT64 Height, UINT8 Attribute,
                   BOOLEAN Frame, BOOLEAN Shadow) {
  // The shadow goes first so that the box covers their overlap, leaving only the strip at the
  // right and below visible. The frame comes last because the fill would blank it.
  if (Shadow) {
    ScreenFillRect(Column + 2, Row + 1, Width, Height, 0);
  }
  ScreenFillRect(Column, Row, Width, Height, Attribute);
  if (Frame && Width > 0) {
    ScreenDrawFrame(Column, Row, Width, Height);
  }
}
