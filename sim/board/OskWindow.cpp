// The keyboard draws its picture on request; nothing here holds pool memory,
// so a test's pool balance sees only what the front end allocated.
#include "sim/board/OskWindow.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/console/Console.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

// Emulates an on-screen keyboard around one static object, mOsk, whose State holds the window's
// place, size and layout, the devices the front end gave and a record of its calls.
// InstallOskWindow resets that object and publishes its protocol; InstallOskWindowFile does so
// too, then applies the file's lines and starts the click timer. Show and a layout change draw
// through the graphics output, while the timer turns a left press into a typed key. Drawing and
// clicking both ask OskKeyAt, so the keys seen are the keys hit.
struct OSK_PRIVATE {
  OSK_WINDOW_PROTOCOL Protocol;
  EFI_HANDLE Handle;
  OskWindowState State;
};

OSK_PRIVATE mOsk;
bool mInstalled = false;
EFI_EVENT mClickTimer = nullptr;
// The left button as the last tick saw it; a press is the change from up to down.
bool mLeftHeld = false;

OskWindowState &State() {
  return mOsk.State;
}

// The keys of the layouts, row by row; a row's keys share the width evenly.
const char16_t *const kNumericRows[] = {u"789", u"456", u"123", u"0.-"};
// The last row ends in a blank, so its tenth key types a space.
const char16_t *const kFullRows[] = {u"1234567890", u"qwertyuiop", u"asdfghjkl.", u"zxcvbnm-_ "};
constexpr int32_t kRows = 4;
// Pixels left free at the left and top of each key's cell.
constexpr int32_t kGap = 4;

// Null for a layout without keys; OskKeyAt then finds no key anywhere.
const char16_t *const *RowsOf(uint32_t Layout) {
  return Layout == OSK_LAYOUT_NUMERIC ? kNumericRows
         : Layout == OSK_LAYOUT_FULL  ? kFullRows
                                      : nullptr;
}

/// Draws the whole window through the graphics output the front end gave.
void DrawPicture() {
  OskWindowState &S = State();
  // The size is scripted and may be zero, negative or huge. These bounds keep the buffer to at
  // most 4096 x 4096 pixels of four bytes, 64 MiB.
  if (S.Gop == nullptr || mOsk.Protocol.Shown == 0 || S.Width <= 0 || S.Height <= 0 ||
      S.Width > 4096 || S.Height > 4096) {
    return;
  }
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Picture((size_t)S.Width * (size_t)S.Height);
  for (int32_t Y = 0; Y < S.Height; Y++) {
    for (int32_t X = 0; X < S.Width; X++) {
      uint32_t Pixel = OskLayoutPixel(S.Layout, X, Y, S.Width, S.Height);
      // A Blt pixel is stored blue, green, red, reserved, which is a little-endian 0xFFRRGGBB:
      // 0xFF60C060 becomes the bytes 60 C0 60 FF.
      std::memcpy(&Picture[(size_t)Y * (size_t)S.Width + (size_t)X], &Pixel, sizeof(Pixel));
    }
  }
  // The final 0 tells Blt that the buffer's rows are exactly as wide as the picture.
  EFI_STATUS Status = S.Gop->Blt(S.Gop, Picture.data(), EfiBltBufferToVideo, 0, 0, (UINTN)S.Column,
                                 (UINTN)S.Row, (UINTN)S.Width, (UINTN)S.Height, 0);
  if (EFI_ERROR(Status)) {
    Log("osk", "drawing refused: " + StatusText(Status));
  }
}

// A left press over a key types it; holding the button types it once.
VOID EFIAPI OnClickTimer(EFI_EVENT, VOID *) {
  OskWindowState &S = State();
  INT32 X = 0;
  INT32 Y = 0;
  INT32 Buttons = 0;
  if (S.Pointer == nullptr || mOsk.Protocol.Shown == 0 ||
      EFI_ERROR(S.Pointer->GetState(S.Pointer, &X, &Y, &Buttons))) {
    // Forgetting the button here means that one still down when the keyboard is shown again counts
    // as a new press.
    mLeftHeld = false;
    return;
  }
  bool Left = (Buttons & ORN_POINTER_LEFT_HELD) != 0;
  if (Left && !mLeftHeld) {
    // The pointer is in screen pixels and OskKeyAt wants window pixels: with the window's left at
    // 300, X 310 becomes 10.
    char16_t Key = OskKeyAt(S.Layout, X - S.Column, Y - S.Row, S.Width, S.Height);
    if (Key != 0 && TypeKey(KeyForChar(Key))) {
      Log("osk", std::string("typed ") + (char)Key);
    }
  }
  // Kept even if the press hit no key, so sliding onto a key with the button down types nothing.
  mLeftHeld = Left;
}

EFI_STATUS EFIAPI OskStart(OSK_WINDOW_PROTOCOL *) {
  State().Starts++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskShow(OSK_WINDOW_PROTOCOL *This) {
  State().Shows++;
  // Must come before DrawPicture, which returns at once while the window is not shown.
  This->Shown = 1;
  DrawPicture();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskHide(OSK_WINDOW_PROTOCOL *This) {
  State().Hides++;
  // Only the flag changes; nothing is drawn, so the picture stays on the screen until something
  // else paints over it.
  This->Shown = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUnsupported(OSK_WINDOW_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI OskRelease(OSK_WINDOW_PROTOCOL *This) {
  State().Releases++;
  // The pointer and graphics output stay stored, but the timer and DrawPicture test this flag
  // before they use them.
  This->Shown = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskSetLayout(OSK_WINDOW_PROTOCOL *, UINT32 Layout) {
  // Every request is recorded, but setting the same layout again does not redraw.
  bool Changed = State().Layout != Layout;
  State().Layout = Layout;
  State().Layouts.push_back(Layout);
  if (Changed) {
    DrawPicture();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskGetSize(OSK_WINDOW_PROTOCOL *, INT32 *Width, INT32 *Height) {
  if (Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Width = State().Width;
  *Height = State().Height;
  return EFI_SUCCESS;
}

// Only notes the new place; the picture appears there at the next Show or change of layout.
EFI_STATUS EFIAPI OskMove(OSK_WINDOW_PROTOCOL *, UINTN, INT32 Row, INT32 Column) {
  State().Row = Row;
  State().Column = Column;
  State().Moves.push_back({Row, Column});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskGetPosition(OSK_WINDOW_PROTOCOL *, UINTN, INT32 *Row, INT32 *Column) {
  if (Row == nullptr || Column == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Row = State().Row;
  *Column = State().Column;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUsePointer(OSK_WINDOW_PROTOCOL *, POINTER_DEVICE_PROTOCOL *Pointer) {
  State().Pointer = Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OskUseGraphicsOutput(OSK_WINDOW_PROTOCOL *, EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop,
                                       UINTN) {
  State().Gop = Gop;
  return EFI_SUCCESS;
}

// The caller allocated the buffer for the size GetSize reported; a keyboard
// that is told a size it cannot draw answers its scripted status.
EFI_STATUS EFIAPI OskGetPixels(OSK_WINDOW_PROTOCOL *, UINT32 **Pixels) {
  // Counted before the checks, so refused reads show in the record too.
  State().PixelReads++;
  if (Pixels == nullptr || *Pixels == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(State().PixelStatus)) {
    return State().PixelStatus;
  }
  int32_t W = State().Width;
  int32_t H = State().Height;
  size_t Bytes = MemoryBytesFrom(*Pixels);
  // Four bytes a pixel: the default 400 x 150 window needs 240000. The check comes before the
  // first write, so a short buffer is left untouched.
  if (W <= 0 || H <= 0 || Bytes < (size_t)W * (size_t)H * 4) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (int32_t Y = 0; Y < H; Y++) {
    for (int32_t X = 0; X < W; X++) {
      (*Pixels)[(size_t)Y * (size_t)W + (size_t)X] = OskPicturePixel(X, Y, W);
    }
  }
  return EFI_SUCCESS;
}

} // namespace

uint32_t OskPicturePixel(int32_t X, int32_t Y, int32_t Width) {
  // Keys of 30 x 30 with a 4-pixel gap, in rows from the top left.
  (void)Width;
  // The pattern repeats every 34 pixels, 4 of gap and then 30 of key: X 3 is gap, 4 to 33 are key
  // and 34 is gap again. Both directions must fall on a key.
  bool Key = X % 34 >= 4 && Y % 34 >= 4;
  return Key ? 0xFFE0E0E0u : 0xFF303840u;
}

char16_t OskKeyAt(uint32_t Layout, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  const char16_t *const *Rows = RowsOf(Layout);
  // Besides refusing points outside the window, this keeps Row and Column below within the tables
  // and the divisors above zero.
  if (Rows == nullptr || Width <= 0 || Height <= 0 || X < 0 || Y < 0 || X >= Width || Y >= Height) {
    return 0;
  }
  // In layout 1 at 400 x 150, the point (140, 45) gives row 45 * 4 / 150 = 1, "456", and column
  // 140 * 3 / 400 = 1. That cell starts at 133 and 37, so the point lies 7 and 8 pixels inside,
  // past the gap, and the key is '5'.
  int32_t Row = Y * kRows / Height;
  std::u16string Keys = Rows[Row];
  int32_t Count = (int32_t)Keys.size();
  int32_t Column = X * Count / Width;
  // The gaps between keys belong to no key.
  int32_t KeyLeft = Column * Width / Count;
  int32_t KeyTop = Row * Height / kRows;
  if (X - KeyLeft < kGap || Y - KeyTop < kGap) {
    return 0;
  }
  return Keys[(size_t)Column];
}

uint32_t OskLayoutPixel(uint32_t Layout, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // Number keys are green, letter keys grey, so a screenshot tells the layouts apart.
  char16_t Key = OskKeyAt(Layout, X, Y, Width, Height);
  // Gaps and layouts without keys get the board's colour, so layout 0 is one plain dark area.
  if (Key == 0) {
    return 0xFF303840u;
  }
  return Layout == OSK_LAYOUT_NUMERIC ? 0xFF60C060u : 0xFFE0E0E0u;
}

EFI_STATUS InstallOskWindowFile(const std::string &File) {
  std::ifstream In(File);
  if (!In) {
    return EFI_NOT_FOUND;
  }
  // Installing resets the state, so it has to happen before the lines below set the window.
  EFI_STATUS Status = InstallOskWindow();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::string Line;
  for (int Number = 1; std::getline(In, Line); Number++) {
    std::istringstream Words(Line);
    std::string Key;
    int32_t A = 0;
    int32_t B = 0;
    if (!(Words >> Key) || Key[0] == '#') {
      continue;
    }
    // Both numbers must be readable, but their range is not checked: a zero or negative size goes
    // through and GetSize reports it.
    if (!(Words >> A >> B) || (Key != "position" && Key != "size")) {
      Log("osk", "line " + std::to_string(Number) + ": not understood; line ignored");
      continue;
    }
    if (Key == "position") {
      State().Row = A;
      State().Column = B;
    } else {
      State().Width = A;
      State().Height = B;
    }
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  Status = Bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnClickTimer, nullptr,
                           &mClickTimer);
  if (!EFI_ERROR(Status)) {
    // The period counts units of 100 ns, so 100000 is 10 ms.
    Status = Bs->SetTimer(mClickTimer, TimerPeriodic, 100000);
  }
  Log("osk", "keyboard installed: " + StatusText(Status));
  return Status;
}

EFI_STATUS InstallOskWindow() {
  // Clearing the handle too makes InstallProtocolInterface create a new one. The protocol's
  // address stays the same across installs.
  mOsk = OSK_PRIVATE{};
  mClickTimer = nullptr;
  mLeftHeld = false;
  OSK_WINDOW_PROTOCOL &P = mOsk.Protocol;
  P.Start = OskStart;
  // The reserved slots get a function that answers EFI_UNSUPPORTED, so a call through one does not
  // jump to a null pointer.
  P.Reserved1 = OskUnsupported;
  P.Reserved2 = OskUnsupported;
  P.Show = OskShow;
  P.Hide = OskHide;
  P.Reserved5 = OskUnsupported;
  P.Reserved6 = OskUnsupported;
  P.SetLayout = OskSetLayout;
  P.GetSize = OskGetSize;
  P.Move = OskMove;
  P.GetPosition = OskGetPosition;
  P.UsePointer = OskUsePointer;
  P.Release = OskRelease;
  P.UseGraphicsOutput = OskUseGraphicsOutput;
  P.Reserved15 = OskUnsupported;
  P.GetPixels = OskGetPixels;
  mInstalled = true;
  return BootServices()->InstallProtocolInterface(&mOsk.Handle, &gOskWindowProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mOsk.Protocol);
}

OskWindowState &OskWindow() {
  return State();
}

OSK_WINDOW_PROTOCOL *OskWindowProtocol() {
  return mInstalled ? &mOsk.Protocol : nullptr;
}

} // namespace sim
