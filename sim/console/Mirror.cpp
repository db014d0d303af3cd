// The text screen drawn on a terminal with ANSI colours: every row that
// changed is rewritten whole at its place.
#include "sim/console/ConsoleInternal.h"

namespace sim {

namespace {

// ANSI colour numbers of the UEFI colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Shown is a copy of the cells last sent, against which the next update is compared. Fresh forces
// a clear and a full redraw.
struct MIRROR {
  FILE *Out = nullptr;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
  std::vector<TextCell> Shown;
  bool Fresh = true;
};

MIRROR mMirror;

bool Same(const TextCell &A, const TextCell &B) {
  return A.Char == B.Char && A.Attribute == B.Attribute && A.Wide == B.Wide &&
         A.Continuation == B.Continuation;
}

// Bit 3 selects the bright foreground range. Attribute 0x1F gives foreground 7 + 90 = 97 and
// background 4 + 40 = 44.
std::string Sgr(uint8_t Attribute) {
  int Foreground = kAnsiColour[Attribute & 0x07] + ((Attribute & 0x08) ? 90 : 30);
  int Background = kAnsiColour[(Attribute >> 4) & 0x07] + 40;
  return "\x1b[0;" + std::to_string(Foreground) + ";" + std::to_string(Background) + "m";
}

} // namespace

// Draws nothing yet; Fresh is still set, so the first MirrorUpdate clears the terminal.
void MirrorStart(FILE *Out, uint32_t Columns, uint32_t Rows) {
  mMirror = MIRROR();
  mMirror.Out = Out;
  mMirror.Columns = Columns;
  mMirror.Rows = Rows;
}

// Resets the colours and leaves the cursor below the mirrored rows. The stream is flushed but not
// closed.
void MirrorStop() {
  if (mMirror.Out != nullptr) {
    std::fprintf(mMirror.Out, "\x1b[0m\x1b[%u;1H\n", mMirror.Rows + 1);
    std::fflush(mMirror.Out);
  }
  mMirror = MIRROR();
}

bool MirrorActive() {
  return mMirror.Out != nullptr;
}

void MirrorUpdate(const std::vector<TextCell> &Cells, uint32_t Columns, uint32_t Rows) {
  if (mMirror.Out == nullptr) {
    return;
  }
  if (Columns != mMirror.Columns || Rows != mMirror.Rows || mMirror.Fresh) {
    mMirror.Columns = Columns;
    mMirror.Rows = Rows;
    mMirror.Shown.assign(Cells.size(), TextCell());
    mMirror.Fresh = false;
    std::fputs("\x1b[0m\x1b[2J", mMirror.Out);
    for (TextCell &Cell : mMirror.Shown) {
      Cell.Char = 0; // every row differs from a fresh terminal
    }
  }
  std::string Out;
  for (uint32_t Row = 0; Row < Rows; Row++) {
    size_t First = (size_t)Row * Columns;
    bool Changed = false;
    for (uint32_t Column = 0; Column < Columns && !Changed; Column++) {
      Changed = !Same(Cells[First + Column], mMirror.Shown[First + Column]);
    }
    if (!Changed) {
      continue;
    }
    Out += "\x1b[" + std::to_string(Row + 1) + ";1H";
    // Starts at -1 so that the first cell drawn in the row sends its colours.
    int Attribute = -1;
    std::u16string Run;
    for (uint32_t Column = 0; Column < Columns; Column++) {
      const TextCell &Cell = Cells[First + Column];
      mMirror.Shown[First + Column] = Cell;
      // The wide glyph before this cell already covers it on the terminal. The cell was copied to
      // Shown first, so it does not count as changed next time.
      if (Cell.Continuation) {
        continue;
      }
      if (Cell.Attribute != Attribute) {
        // Text gathered so far goes out before the new colour code, or it would take the wrong
        // colours.
        Out += Utf16ToUtf8(Run);
        Run.clear();
        Attribute = Cell.Attribute;
        Out += Sgr(Cell.Attribute);
      }
      // Control characters become spaces, since they could move the terminal's cursor.
      Run += Cell.Char < 0x20 ? u' ' : Cell.Char;
    }
    Out += Utf16ToUtf8(Run);
    Out += "\x1b[0m";
  }
  if (!Out.empty()) {
    std::fputs(Out.c_str(), mMirror.Out);
    std::fflush(mMirror.Out);
  }
}

} // namespace sim
