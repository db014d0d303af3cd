// Simple Text Output over a cell grid. The grid is what a person would see on
// a text console: each cell holds a character and its attribute, and a wide
// glyph takes its cell and a continuation cell to its right. When the console
// has a Graphics Output device the grid is also painted into its frame buffer;
// a cell is painted only when what it shows changes, so pictures that Blt put
// over unchanged cells (a logo beside the text) stay.
#include "sim/console/ConsoleInternal.h"

#include <algorithm>
#include <cstring>

#include "sim/console/Glyphs.h"

namespace sim {

namespace {

// Text sent to the console is laid out in a grid in memory, and what people see is brought up to
// date from that grid afterwards. A protocol call checks its table pointer, changes the grid,
// cursor or mode held in mOut, adds a log entry and, if the picture may have changed, calls
// Present. Present compares the grid with a record of what was last drawn, renders the cells that
// differ and then feeds the terminal mirror. TextOutInstall has to come first, since it sizes the
// grid and publishes the protocol. Standard error bypasses the grid and is gathered into log
// lines.
constexpr uint64_t kTextOutSignature = 0x54554F5458455431ULL;
// When the log holds this many entries, AddLog drops the oldest tenth, 20000 entries, in one go,
// so that the costly erase at the front of the vector is rare.
constexpr size_t kLogLimit = 200000;
// Four bits of foreground and three of background: 0x7F is the highest value SetAttribute accepts,
// and 0x80 is refused.
constexpr UINTN kMaxAttribute = 0x7F;

// What the frame buffer last received for one grid cell. While Known is false the other fields
// mean nothing and the next Present that paints will draw the cell.
struct PAINTED_CELL {
  bool Known = false;
  bool Cursor = false; // painted with the cursor's underline
  TextCell Cell;
};

// Cells and Painted are parallel arrays of Columns * Rows entries, row by row, so one index serves
// both. Resize sets all four together; changing one of them alone would break the indexing in
// CellAt and Present.
struct TEXT_OUT_DEVICE {
  // Holds kTextOutSignature between install and shutdown. Zero makes FromThis turn down calls
  // through a protocol pointer that a caller has kept.
  uint64_t Signature = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol = {};
  SIMPLE_TEXT_OUTPUT_MODE Mode = {};
  std::vector<TextModeSize> Modes;
  // Makes QueryMode report a device error, so that callers can be tried against a console that
  // fails.
  bool FailQuery = false;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
  std::vector<TextCell> Cells;
  std::vector<PAINTED_CELL> Painted;
  // True while a graphics picture owns the screen: text still goes into the grid and the mirror,
  // but Present leaves the frame buffer alone.
  bool GraphicsScreen = false;
  std::vector<std::string> Log;
};

// The one console. Protocol and Mode lie inside it and callers hold pointers to them, so it has to
// stay at a fixed address.
TEXT_OUT_DEVICE mOut;

// Standard error goes to the log, never onto the screen.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mErr = {};
SIMPLE_TEXT_OUTPUT_MODE mErrMode = {};
// The public accessors answer with null, zero or empty values while this is false, so they can be
// called before install and after shutdown.
bool mInstalled = false;

// Maps the caller's protocol pointer to the device. The address is compared before anything is
// read, so a foreign or null This is not dereferenced.
TEXT_OUT_DEVICE *FromThis(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (This != &mOut.Protocol || mOut.Signature != kTextOutSignature) {
    return nullptr;
  }
  return &mOut;
}

// A status is appended only if it is an error; warnings such as EFI_WARN_UNKNOWN_GLYPH leave the
// line as it is.
void AddLog(const std::string &Line, EFI_STATUS Status) {
  if (mOut.Log.size() >= kLogLimit) {
    mOut.Log.erase(mOut.Log.begin(), mOut.Log.begin() + (long)(kLogLimit / 10));
  }
  mOut.Log.push_back(EFI_ERROR(Status) ? Line + " -> " + StatusText(Status) : Line);
}

// Does no range check; callers keep Column and Row inside the grid. With 80 columns, column 5 of
// row 2 is index 2 * 80 + 5 = 165.
TextCell &CellAt(uint32_t Column, uint32_t Row) {
  return mOut.Cells[(size_t)Row * mOut.Columns + Column];
}

TextCell Blank(uint8_t Attribute) {
  TextCell Cell;
  Cell.Char = u' ';
  Cell.Attribute = Attribute;
  return Cell;
}

uint8_t CurrentAttribute() {
  return (uint8_t)mOut.Mode.Attribute;
}

// Compares each field that affects the drawing. A new visible property of TextCell has to be added
// here too, or a change to it would not reach the screen.
bool SamePainting(const PAINTED_CELL &Painted, const TextCell &Cell, bool Cursor) {
  return Painted.Known && Painted.Cursor == Cursor && Painted.Cell.Char == Cell.Char &&
         Painted.Cell.Attribute == Cell.Attribute && Painted.Cell.Wide == Cell.Wide &&
         Painted.Cell.Continuation == Cell.Continuation;
}

// Brings the frame buffer and the terminal up to date with the grid. The
// cursor, while visible, is an underline in the cell it stands on.
void Present() {
  // While the graphics screen is up the Painted records are not touched either, so cells written
  // meanwhile still count as changed later.
  if (GraphicsOutputInstalled() && !mOut.GraphicsScreen) {
    bool Drew = false;
    // A hidden cursor gets the largest size_t, which no cell index equals, so the cell that
    // carried the underline differs from its record and is redrawn without it.
    size_t CursorIndex = mOut.Mode.CursorVisible
                             ? (size_t)mOut.Mode.CursorRow * mOut.Columns + mOut.Mode.CursorColumn
                             : (size_t)-1;
    for (uint32_t Row = 0; Row < mOut.Rows; Row++) {
      for (uint32_t Column = 0; Column < mOut.Columns; Column++) {
        size_t Index = (size_t)Row * mOut.Columns + Column;
        const TextCell &Cell = mOut.Cells[Index];
        PAINTED_CELL &Painted = mOut.Painted[Index];
        bool Cursor = Index == CursorIndex;
        if (SamePainting(Painted, Cell, Cursor)) {
          continue;
        }
        Painted.Known = true;
        Painted.Cursor = Cursor;
        Painted.Cell = Cell;
        if (!Cell.Continuation) {
          RenderTextCell(mOut.Columns, mOut.Rows, Column, Row, Cell, Cursor);
          Drew = true;
        } else if (Column > 0) {
          // The cursor came to or left the right half of a wide glyph.
          RenderTextCell(mOut.Columns, mOut.Rows, Column - 1, Row, mOut.Cells[Index - 1], Cursor);
          Drew = true;
        }
      }
    }
    if (Drew) {
      // Reported once per pass, however many cells were drawn, and not at all when the grid
      // already matched.
      MarkFrameChanged();
    }
  }
  if (MirrorActive()) {
    MirrorUpdate(mOut.Cells, mOut.Columns, mOut.Rows);
  }
}

// Drops the old text and marks each cell as not yet painted. The blanks take the current
// attribute, so that has to be set beforehand.
void Resize(uint32_t Columns, uint32_t Rows) {
  mOut.Columns = Columns;
  mOut.Rows = Rows;
  mOut.Cells.assign((size_t)Columns * Rows, Blank(CurrentAttribute()));
  mOut.Painted.assign((size_t)Columns * Rows, PAINTED_CELL());
}

// Homes the cursor but leaves its visibility and the attribute alone. Nothing is drawn until the
// caller runs Present.
void Clear() {
  for (TextCell &Cell : mOut.Cells) {
    Cell = Blank(CurrentAttribute());
  }
  mOut.Mode.CursorColumn = 0;
  mOut.Mode.CursorRow = 0;
}

// Moves all rows but the first up by one and blanks the last. Source and destination overlap,
// hence memmove. With 80 x 25 cells, 1920 move and indexes 1920 to 1999 become blanks in the
// current attribute.
void ScrollUp() {
  size_t RowCells = mOut.Columns;
  std::memmove(static_cast<void *>(mOut.Cells.data()), mOut.Cells.data() + RowCells,
               (mOut.Cells.size() - RowCells) * sizeof(TextCell));
  for (size_t I = mOut.Cells.size() - RowCells; I < mOut.Cells.size(); I++) {
    mOut.Cells[I] = Blank(CurrentAttribute());
  }
}

// Moves down and keeps the column; returning to column 0 is left to the caller. With 25 rows, row
// 23 goes to 24, while on row 24 the text scrolls and the cursor stays there.
void LineFeed() {
  if ((uint32_t)mOut.Mode.CursorRow + 1 >= mOut.Rows) {
    ScrollUp();
    mOut.Mode.CursorRow = (INT32)mOut.Rows - 1;
  } else {
    mOut.Mode.CursorRow++;
  }
}

// Half a wide glyph must not stay behind when the other half is overwritten.
void BreakWide(uint32_t Column, uint32_t Row) {
  if (Column >= mOut.Columns) {
    return;
  }
  // Example: wide glyphs stand at columns 9-10 and 11-12 and a new one goes to column 10. The call
  // for column 10 blanks 9, the call for column 11 blanks 12, and the new glyph then fills 10-11.
  // The blanked halves keep their own attribute.
  TextCell &Cell = CellAt(Column, Row);
  if (Cell.Continuation && Column > 0) {
    TextCell &Lead = CellAt(Column - 1, Row);
    Lead = Blank(Lead.Attribute);
  } else if (Cell.Wide && Column + 1 < mOut.Columns) {
    TextCell &Rest = CellAt(Column + 1, Row);
    Rest = Blank(Rest.Attribute);
  }
  // The character itself is left in place, because PutGlyph overwrites this cell straight
  // afterwards.
  Cell.Wide = false;
  Cell.Continuation = false;
}

void PutGlyph(CHAR16 C) {
  // A one-column grid has no room for a continuation cell, so there a wide glyph is stored as a
  // narrow one.
  bool Wide = GlyphIsWide(C) && mOut.Columns >= 2;
  uint32_t Width = Wide ? 2 : 1;
  // A wide glyph is not split over two lines. In 80 columns at column 79, 79 + 2 is more than 80,
  // so it goes to column 0 of the next line and column 79 keeps what it had. A narrow one still
  // fits, as 79 + 1 is exactly 80.
  if ((uint32_t)mOut.Mode.CursorColumn + Width > mOut.Columns) {
    mOut.Mode.CursorColumn = 0;
    LineFeed();
  }
  uint32_t Column = (uint32_t)mOut.Mode.CursorColumn;
  uint32_t Row = (uint32_t)mOut.Mode.CursorRow;
  // Both target cells are cleared of old pairs before anything is stored; afterwards the flags of
  // the old glyphs would be lost and their other halves would remain.
  BreakWide(Column, Row);
  if (Wide) {
    BreakWide(Column + 1, Row);
  }
  TextCell &Cell = CellAt(Column, Row);
  Cell.Char = C;
  Cell.Attribute = CurrentAttribute();
  Cell.Wide = Wide;
  Cell.Continuation = false;
  if (Wide) {
    TextCell &Rest = CellAt(Column + 1, Row);
    Rest = Blank(CurrentAttribute());
    // Set after Blank, which returns a cell without this flag. Row strings and BreakWide rely on
    // it to recognise the right half.
    Rest.Continuation = true;
  }
  mOut.Mode.CursorColumn += (INT32)Width;
  // Writing the last column moves to the next line at once, so the
  // bottom-right cell scrolls the screen.
  if ((uint32_t)mOut.Mode.CursorColumn >= mOut.Columns) {
    mOut.Mode.CursorColumn = 0;
    LineFeed();
  }
}

/// Whether a blank cell of Attribute draws as black pixels only.
bool BlankIsBlack(uint8_t Attribute) {
  uint16_t Bits[kGlyphHeight];
  GlyphRows(u' ', Bits);
  // The foreground does not matter as long as the space glyph has no pixels set. Attribute 0x07
  // has background 0 and passes; 0x17 has background 1 and does not.
  return ((Attribute >> 4) & 0x07) == EFI_BLACK &&
         std::all_of(std::begin(Bits), std::end(Bits), [](uint16_t B) { return B == 0; });
}

// Expects a mode number already checked by ModeUsable or TextOutInstall, since it indexes Modes
// directly. Selecting the mode already in use also clears the text.
void SelectMode(uint32_t ModeNumber) {
  mOut.Mode.Mode = (INT32)ModeNumber;
  // A new text geometry moves the text area: the screen starts black.
  bool Black = GraphicsOutputInstalled() && !mOut.GraphicsScreen && FramePixels() != nullptr;
  if (Black) {
    ClearFrame();
  }
  // Comes before Clear and the loop below, which work on the arrays in their new size.
  Resize(mOut.Modes[ModeNumber].Columns, mOut.Modes[ModeNumber].Rows);
  Clear();
  if (Black && BlankIsBlack(CurrentAttribute())) {
    // The black frame already shows every blank cell (the cursor aside) as
    // it would be drawn: the first Present draws only what was written since.
    for (size_t Index = 0; Index < mOut.Cells.size(); Index++) {
      // The records say "no cursor", so if the cursor is visible its home cell still differs and
      // the first Present draws the underline there.
      mOut.Painted[Index] = PAINTED_CELL{true, false, mOut.Cells[Index]};
    }
  }
}

// The range test comes first and guards the indexing after it. An entry can be in the list and
// still be unusable, so callers may meet gaps below MaxMode.
bool ModeUsable(UINTN ModeNumber) {
  return ModeNumber < mOut.Modes.size() && mOut.Modes[ModeNumber].Valid &&
         mOut.Modes[ModeNumber].Columns > 0 && mOut.Modes[ModeNumber].Rows > 0;
}

// Restores light grey on black and clears, but keeps the current mode and the cursor's visibility.
// ExtendedVerification only shows up in the log.
EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  if (FromThis(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mOut.Mode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  Clear();
  AddLog("Reset(" + std::to_string(ExtendedVerification ? 1 : 0) + ")", EFI_SUCCESS);
  Present();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (FromThis(This) == nullptr || String == nullptr) {
    EFI_STATUS Status = EFI_INVALID_PARAMETER;
    AddLog("OutputString(NULL)", Status);
    return Status;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (const CHAR16 *P = String; *P != 0; P++) {
    switch (*P) {
    case CHAR_BACKSPACE:
      // Backspace moves left without erasing and stops at column 0; it does not climb to the line
      // above.
      if (mOut.Mode.CursorColumn > 0) {
        mOut.Mode.CursorColumn--;
      }
      break;
    // Line feed alone keeps the column: "ab\ncd" from column 0 puts "cd" at column 2, and a
    // carriage return is needed to start at the left.
    case CHAR_LINEFEED:
      LineFeed();
      break;
    case CHAR_CARRIAGE_RETURN:
      mOut.Mode.CursorColumn = 0;
      break;
    case 0xFFF0: // narrow / wide markers of HII strings: a glyph's width is its own
    case 0xFFF1:
      break;
    default:
      if (!GlyphExists(*P)) {
        // Only a warning: the character still goes into the grid and the rest of the string is
        // written.
        Status = EFI_WARN_UNKNOWN_GLYPH;
      }
      PutGlyph(*P);
      break;
    }
  }
  AddLog("OutputString(" + QuoteText(String) + ")", EFI_SUCCESS);
  // Once after the whole string, so the intermediate steps of a long text that scrolls are not
  // drawn.
  Present();
  return Status;
}

EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (FromThis(This) == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (const CHAR16 *P = String; *P != 0; P++) {
    bool Control = *P == CHAR_BACKSPACE || *P == CHAR_LINEFEED || *P == CHAR_CARRIAGE_RETURN ||
                   *P == 0xFFF0 || *P == 0xFFF1;
    if (!Control && !GlyphExists(*P)) {
      // Stricter than OutputString: one missing glyph makes the test fail, though the string could
      // still be written with a warning.
      Status = EFI_UNSUPPORTED;
    }
  }
  AddLog("TestString(" + QuoteText(String) + ")", Status);
  return Status;
}

EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                               UINTN *Columns, UINTN *Rows) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (FromThis(This) == nullptr || Columns == nullptr || Rows == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (mOut.FailQuery) {
    // Tested before the mode number, so an unusable mode gives this error too. Columns and Rows
    // are written only on success.
    Status = EFI_DEVICE_ERROR;
  } else if (!ModeUsable(ModeNumber)) {
    Status = EFI_UNSUPPORTED;
  } else {
    *Columns = mOut.Modes[ModeNumber].Columns;
    *Rows = mOut.Modes[ModeNumber].Rows;
  }
  AddLog("QueryMode(" + std::to_string(ModeNumber) + ")", Status);
  return Status;
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (FromThis(This) == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!ModeUsable(ModeNumber)) {
    Status = EFI_UNSUPPORTED;
  } else {
    SelectMode((uint32_t)ModeNumber);
  }
  AddLog("SetMode(" + std::to_string(ModeNumber) + ")", Status);
  if (!EFI_ERROR(Status)) {
    Present();
  }
  return Status;
}

// Affects only what is written or cleared from now on. Existing cells keep their attribute, so
// there is nothing to present.
EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (FromThis(This) == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Attribute > kMaxAttribute) {
    Status = EFI_UNSUPPORTED;
  } else {
    mOut.Mode.Attribute = (INT32)Attribute;
  }
  char Text[40];
  std::snprintf(Text, sizeof(Text), "SetAttribute(0x%02llX)", (unsigned long long)Attribute);
  AddLog(Text, Status);
  return Status;
}

EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (FromThis(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Clear();
  AddLog("ClearScreen()", EFI_SUCCESS);
  Present();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column,
                                       UINTN Row) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (FromThis(This) == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Column >= mOut.Columns || Row >= mOut.Rows) {
    Status = EFI_UNSUPPORTED;
  } else {
    mOut.Mode.CursorColumn = (INT32)Column;
    mOut.Mode.CursorRow = (INT32)Row;
  }
  AddLog("SetCursorPosition(" + std::to_string(Column) + "," + std::to_string(Row) + ")", Status);
  if (!EFI_ERROR(Status)) {
    Present();
  }
  return Status;
}

EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  if (FromThis(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Any nonzero value becomes TRUE, so readers of the mode see one of two values.
  mOut.Mode.CursorVisible = Visible ? TRUE : FALSE;
  AddLog(std::string("EnableCursor(") + (Visible ? "1" : "0") + ")", EFI_SUCCESS);
  Present();
  return EFI_SUCCESS;
}

// ---- standard error ------------------------------------------------------------

std::string mErrLine;

EFI_STATUS EFIAPI ErrReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) {
  return EFI_SUCCESS;
}

// Text is held in mErrLine until a line feed arrives, so one line may be built from several calls.
// Carriage returns are dropped.
EFI_STATUS EFIAPI ErrOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (This != &mErr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *P = String; *P != 0; P++) {
    if (*P == CHAR_LINEFEED) {
      Log("stderr", mErrLine);
      mErrLine.clear();
    } else if (*P != CHAR_CARRIAGE_RETURN) {
      CHAR16 One[2] = {*P, 0};
      mErrLine += Utf16ToUtf8(One);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ErrTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String) {
  return String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI ErrQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber, UINTN *Columns,
                               UINTN *Rows) {
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Standard error has a single mode, reported as 80 x 25; ErrSetMode and ErrSetCursorPosition
  // hold callers to the same limits though nothing is displayed.
  if (ModeNumber != 0) {
    return EFI_UNSUPPORTED;
  }
  *Columns = 80;
  *Rows = 25;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ErrSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber) {
  return ModeNumber == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ErrSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
  if (Attribute > kMaxAttribute) {
    return EFI_UNSUPPORTED;
  }
  mErrMode.Attribute = (INT32)Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ErrClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ErrSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Column, UINTN Row) {
  return Column < 80 && Row < 25 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ErrEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) {
  return EFI_SUCCESS;
}

} // namespace

// The position in the list is the mode number. At 8 x 19 pixels per cell, 100 x 31 takes 800 x 589
// pixels and 128 x 40 takes 1024 x 760.
std::vector<TextModeSize> DefaultTextModes() {
  return {{80, 25, true}, {80, 50, true}, {100, 31, true}, {128, 40, true}};
}

// Nothing is changed if the start mode is unusable. Otherwise the previous device state, its log
// included, is replaced.
EFI_STATUS TextOutInstall(const ConsoleOptions &Options, EFI_HANDLE *Handle) {
  if (Options.TextModes.empty() || Options.TextStartMode >= Options.TextModes.size() ||
      !Options.TextModes[Options.TextStartMode].Valid ||
      Options.TextModes[Options.TextStartMode].Columns == 0 ||
      Options.TextModes[Options.TextStartMode].Rows == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Has to precede the assignments below, as it wipes the function table and the Mode pointer as
  // well.
  mOut = TEXT_OUT_DEVICE();
  mOut.Signature = kTextOutSignature;
  mOut.Modes = Options.TextModes;
  mOut.FailQuery = Options.FailTextQueryMode;
  mOut.Protocol.Reset = OutReset;
  mOut.Protocol.OutputString = OutOutputString;
  mOut.Protocol.TestString = OutTestString;
  mOut.Protocol.QueryMode = OutQueryMode;
  mOut.Protocol.SetMode = OutSetMode;
  mOut.Protocol.SetAttribute = OutSetAttribute;
  mOut.Protocol.ClearScreen = OutClearScreen;
  mOut.Protocol.SetCursorPosition = OutSetCursorPosition;
  mOut.Protocol.EnableCursor = OutEnableCursor;
  mOut.Protocol.Mode = &mOut.Mode;
  mOut.Mode.MaxMode = (INT32)mOut.Modes.size();
  mOut.Mode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mOut.Mode.CursorVisible = TRUE;
  // Needs Modes and the attribute set above: the grid takes its size from one and its blanks their
  // colours from the other.
  SelectMode(Options.TextStartMode);

  mErr.Reset = ErrReset;
  mErr.OutputString = ErrOutputString;
  mErr.TestString = ErrTestString;
  mErr.QueryMode = ErrQueryMode;
  mErr.SetMode = ErrSetMode;
  mErr.SetAttribute = ErrSetAttribute;
  mErr.ClearScreen = ErrClearScreen;
  mErr.SetCursorPosition = ErrSetCursorPosition;
  mErr.EnableCursor = ErrEnableCursor;
  mErr.Mode = &mErrMode;
  mErrMode = SIMPLE_TEXT_OUTPUT_MODE();
  mErrMode.MaxMode = 1;
  mErrMode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mErrLine.clear();

  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      Handle, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, &mOut.Protocol);
  if (EFI_ERROR(Status)) {
    // Without a published protocol the device counts as absent, and FromThis rejects calls to it.
    mOut.Signature = 0;
    return Status;
  }
  mInstalled = true;
  if (Options.TextMirror) {
    // Started before the Present below, so the mirror receives the initial screen as well.
    MirrorStart(Options.MirrorOut != nullptr ? Options.MirrorOut : stdout, mOut.Columns, mOut.Rows);
  }
  Present();
  return EFI_SUCCESS;
}

void TextOutShutdown(EFI_HANDLE Handle) {
  if (mInstalled && Handle != nullptr) {
    BootServices()->UninstallProtocolInterface(Handle, &gEfiSimpleTextOutProtocolGuid,
                                               &mOut.Protocol);
  }
  // A last line that had no line feed would otherwise be lost.
  if (!mErrLine.empty()) {
    Log("stderr", mErrLine);
    mErrLine.clear();
  }
  MirrorStop();
  // The grid, mode and log stay in memory, so TextLog and TextMode can still be read after
  // shutdown.
  mOut.Signature = 0;
  mInstalled = false;
}

// Only the change from graphics to text redraws. Going to graphics, or repeating the current
// state, just stores the flag.
void TextOutSetGraphicsMode(bool Graphics) {
  bool ToText = mOut.GraphicsScreen && !Graphics;
  mOut.GraphicsScreen = Graphics;
  if (ToText && mInstalled) {
    // As a firmware console splitter does, the screen is cleared and the text
    // written while the graphics screen was up is drawn whole: it replaces
    // the picture, also around the text area.
    if (uint32_t *Pixels = FramePixels(); Pixels != nullptr) {
      std::fill(Pixels, Pixels + (size_t)FrameWidth() * FrameHeight(),
                TextColour((CurrentAttribute() >> 4) & 0x07));
      MarkFrameChanged();
    }
    // The fill has wiped the text, but the records still describe it as drawn; without this
    // Present would skip the unchanged cells.
    TextOutInvalidatePainting();
    Present();
  }
}

void TextOutInvalidatePainting() {
  for (PAINTED_CELL &Painted : mOut.Painted) {
    Painted.Known = false;
  }
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErrProtocol() {
  return &mErr;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOutProtocol() {
  return mInstalled ? &mOut.Protocol : nullptr;
}

uint32_t TextColumns() {
  return mInstalled ? mOut.Columns : 0;
}
uint32_t TextRows() {
  return mInstalled ? mOut.Rows : 0;
}

// The checked counterpart of CellAt: positions outside the grid, or no console, give a default
// cell.
TextCell TextCellAt(uint32_t Column, uint32_t Row) {
  if (!mInstalled || Column >= mOut.Columns || Row >= mOut.Rows) {
    return TextCell();
  }
  return CellAt(Column, Row);
}

std::string TextRowString(uint32_t Row) {
  std::u16string Text;
  if (mInstalled && Row < mOut.Rows) {
    for (uint32_t Column = 0; Column < mOut.Columns; Column++) {
      const TextCell &Cell = CellAt(Column, Row);
      // A wide glyph adds one character for two cells, so a position in the result is not always a
      // column number.
      if (!Cell.Continuation) {
        Text += Cell.Char;
      }
    }
  }
  return Utf16ToUtf8(Text);
}

std::string TextScreenString() {
  std::string Out;
  for (uint32_t Row = 0; Row < TextRows(); Row++) {
    std::string Line = TextRowString(Row);
    // Trailing spaces are cut, but empty rows keep their line break: a 25-row screen gives 24 of
    // them, none after the last row.
    size_t End = Line.find_last_not_of(' ');
    Out += End == std::string::npos ? "" : Line.substr(0, End + 1);
    if (Row + 1 < TextRows()) {
      Out += "\n";
    }
  }
  return Out;
}

// Searches row by row, so text that wrapped onto the next line is not found as a whole.
bool TextScreenContains(const std::string &Text) {
  for (uint32_t Row = 0; Row < TextRows(); Row++) {
    if (TextRowString(Row).find(Text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

const SIMPLE_TEXT_OUTPUT_MODE &TextMode() {
  return mOut.Mode;
}

const std::vector<std::string> &TextLog() {
  return mOut.Log;
}

void ClearTextLog() {
  mOut.Log.clear();
}

} // namespace sim
