// F12's screen capture. The snapshot is taken before the drive popup covers
// the screen, so the file shows the page the user pressed F12 on. The file is
// written whole from one buffer: a stick that fills up mid-way gives no file
// that looks complete.
#include "frontend/capture/ScreenCapture.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/dialog/Commands.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageBuilder.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/app/Application.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "gui/render/Compositor.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "resources/OrnSetupStrings.h"

// Points at the root owned by mCapturePage. It stays set after the popup is closed, until
// FreeCapturePopup runs, so a non-null value does not mean the popup is on screen; OnF12Key
// compares gShownPage as well.
LayoutNode *gCapturePopup = nullptr;

namespace {

constexpr UINT32 kRoot = 40960;
constexpr UINT32 kBackdrop = 40961;
constexpr UINT32 kBand = 40962;
constexpr UINT32 kPacking = 40963;
constexpr UINT32 kPrompt = 40964;
constexpr UINT32 kSeparator = 40966;
constexpr UINT32 kList = 40967;
constexpr UINT32 kCancel = 40969;
constexpr UINT32 kNodeBase = 40970;
constexpr UINT32 kBackdropNode = 40971;
constexpr UINT32 kBandNode = 40972;
constexpr UINT32 kListValueKind = 106;
constexpr UINT32 kEditKindOptionList = 202;
/// A capture's name: the volume path (at most "fs" and 20 digits, ":\"), 12 digits, ".BMP".
constexpr UINTN kNameChars = 48;

// Maps local ids 40960 to 40969 onto node ids 40970 to 40979: kPacking (40963) becomes 40973.
// kBackdropNode and kBandNode follow the same rule. A new local id of 40970 or more would run into
// the node ids.
constexpr UINT32 Node(UINT32 LocalId) {
  return kNodeBase + (LocalId - kRoot);
}

// The tree is two levels deep: backdrop, band, packing container and Cancel hang under the root,
// and prompt, separator and list under the packing container. ShowCaptureDrivePopup walks exactly
// that depth, so a deeper row would need a change there.
const NodeTemplate mCaptureRows[] = {
    {OnCaptureCancel, 0, 0, WIDGET_SLIDING_PAGE_CONTAINER, 0, kRoot, Node(kRoot)},
    {nullptr, 0, 0, WIDGET_IMAGE_BOX, kRoot, kBackdrop, kBackdropNode},
    {nullptr, 0, 0, WIDGET_IMAGE_BOX, kRoot, kBand, kBandNode},
    {nullptr, 0, 0, WIDGET_PACKING_CONTAINER, kRoot, kPacking, Node(kPacking)},
    {nullptr, STR_CAPTURE_SELECT_DRIVE, VALUE_KIND_TEXT, WIDGET_TEXT, kPacking, kPrompt,
     Node(kPrompt)},
    {nullptr, 0, 0, WIDGET_SEPARATOR, kPacking, kSeparator, Node(kSeparator)},
    {nullptr, 0, kListValueKind, WIDGET_LIST_BOX, kPacking, kList, Node(kList)},
    {CloseCapturePopup, STR_BUTTON_CANCEL, VALUE_KIND_TEXT, WIDGET_BUTTON, kRoot, kCancel,
     Node(kCancel)},
};

// Expands to four entries with no comma at the end, so a use reads like one element of the style
// table.
#define BOX_ROWS(Key, X, Y, Width, Height)                                                         \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, Width),            \
      StyleRow(Key, PROP_HEIGHT, Height)

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;

// A 512 x 340 panel at (256, 239) over a dimmed full-screen backdrop; Cancel under it.
const StyleEntry mCaptureStyles[] = {
    BOX_ROWS(Node(kRoot), 0, 0, 1024, 768),
    StyleSetEnd(Node(kRoot)),
    BOX_ROWS(kBackdropNode, 0, 0, 1024, 768),
    StyleRow(kBackdropNode, PROP_BACKGROUND, 0xFF000000),
    StyleRow(kBackdropNode, PROP_ALPHA, 70),
    StyleSetEnd(kBackdropNode),
    BOX_ROWS(kBandNode, 256, 239, 512, 340),
    StyleRow(kBandNode, PROP_BACKGROUND, 0xFF2B2C2D),
    StyleSetEnd(kBandNode),
    BOX_ROWS(Node(kPacking), 256, 239, 512, 340),
    StyleSetEnd(Node(kPacking)),
    BOX_ROWS(Node(kPrompt), 0, 0, 512, 36),
    StyleRow(Node(kPrompt), PROP_FONT_SIZE, 16),
    StyleRow(Node(kPrompt), PROP_TEXT_COLOUR, kWhite),
    StyleSetEnd(Node(kPrompt)),
    BOX_ROWS(Node(kSeparator), 0, 0, 512, 2),
    StyleRow(Node(kSeparator), PROP_BACKGROUND, kCyan),
    StyleSetEnd(Node(kSeparator)),
    BOX_ROWS(Node(kList), 0, 0, 512, 300),
    StyleRow(Node(kList), PROP_FONT_SIZE, 14),
    StyleRow(Node(kList), PROP_TEXT_COLOUR, kWhite),
    StyleRow(Node(kList), PROP_FOCUSED_TEXT_COLOUR, kCyan),
    StyleSetEnd(Node(kList)),
    BOX_ROWS(Node(kCancel), 447, 589, 130, 35),
    StyleRow(Node(kCancel), PROP_FONT_SIZE, 14),
    StyleRow(Node(kCancel), PROP_TEXT_COLOUR, kWhite),
    StyleRow(Node(kCancel), PROP_FOCUSED_TEXT_COLOUR, kCyan),
    StyleRow(Node(kCancel), PROP_FRAME_COLOUR, 0xCC1CECFE),
    StyleRow(Node(kCancel), PROP_FILL_COLOUR, 0xCC1CECFE),
    StyleSetEnd(Node(kCancel)),
    StyleTableEnd(),
};

UINT32 CaptureRowKind(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case kRoot:
    // BridgeEscape lists this value as KIND_CAPTURE_CANCEL and answers Esc by running the row
    // handler. Another value would cut Esc off from OnCaptureCancel.
    return 0x41008;
  case kPrompt:
    return 0x10013;
  case kList:
    return 0x10029;
  case kCancel:
    return 0x10015;
  default:
    return 0;
  }
}

const PAGE_BUILD_RULES mCaptureRules = {PAGE_RECORD_ROW_EX, 0, CaptureRowKind, mCaptureStyles};
TEMPLATE_PAGE mCapturePage = {};
// Holds its own copy of the pixels. It outlives the popup and the save, until the next capture or
// ScreenCaptureRelease frees it.
SCREEN_SNAPSHOT mSnapshot = {};
// Nonzero only while the "no drive" message is up. F12 passes through popups, so without this flag
// a second press would start another capture from inside that message.
UINT8 mBusy = 0;
// The page and focus at the time F12 was pressed, restored when the capture ends.
LayoutNode *mReturnPage = nullptr;
NodeBinding *mReturnFocus = nullptr;

VOID ShowReturnPage(VOID) {
  if (mReturnPage != nullptr) {
    ShowPage(mReturnPage, mReturnFocus);
  }
}

// The popup's cancel events do not say what caused them, so the handlers look at the last key to
// react to Esc alone.
BOOLEAN LastKeyWasEsc(VOID) {
  return CApplication::GetInstance()->keyRecord.ScanCode == SCAN_ESC;
}

/// A message box titled "Screen Capture Failed" with one of the front end's texts.
VOID CaptureFailed(EFI_STRING_ID MessageId) {
  // Either fetch may give null, in which case an empty text is shown. Both strings belong to this
  // function and are freed after the box.
  CHAR16 *Title = HiiFetchString(HII_HANDLE_ENGINE, STR_CAPTURE_FAILED, nullptr);
  CHAR16 *Message = HiiFetchString(HII_HANDLE_ENGINE, MessageId, nullptr);
  (VOID) MessageBoxText(Title != nullptr ? Title : const_cast<CHAR16 *>(u""),
                        Message != nullptr ? Message : const_cast<CHAR16 *>(u""), MESSAGE_BOX_OK,
                        nullptr);
  FreeAndNull(&Title);
  FreeAndNull(&Message);
}

VOID CaptureSucceeded(const CHAR16 *Name) {
  CHAR16 *SavedIn = HiiFetchString(HII_HANDLE_ENGINE, STR_CAPTURE_SAVED_IN, nullptr);
  // 112 characters hold a name of up to 47, the space and the terminator, which leaves 63 for the
  // text before it. WideFormatN is given the size in characters, not bytes.
  CHAR16 Text[kNameChars + 64];
  WideFormatN(Text, sizeof(Text) / sizeof(Text[0]), u"%s %s", SavedIn != nullptr ? SavedIn : u"",
              Name);
  FreeAndNull(&SavedIn);
  (VOID) MessageBoxById(STR_CAPTURE_SUCCESS, Text, MESSAGE_BOX_OK, nullptr);
}

/**
  Opens Name for a fresh write: an older file of that name is deleted first,
  so a smaller picture never keeps the tail of a larger one.
**/
EFI_FILE_PROTOCOL *OpenFreshFile(const CHAR16 *Name) {
  const UINT64 Mode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, Name, Mode);
  if (File == nullptr) {
    return nullptr;
  }
  // Delete closes the handle whatever its result, so neither path may close or use File again. A
  // failed delete is reported as a warning, which EFI_ERROR would not catch; hence the comparison
  // with EFI_SUCCESS.
  if (File->Delete(File) != EFI_SUCCESS) {
    // A file that cannot be deleted cannot be written either.
    return nullptr;
  }
  // The old file is gone, so the create flag makes a new, empty one.
  return UsbOpenFile(&gUsbVolumes, Name, Mode);
}

VOID WriteToVolume(UINT64 UsbIndex) {
  EFI_TIME Time = {};
  // Without a working clock all fields are 0 and the year is 2000, so the name's twelve digits are
  // all zeros.
  if (gRT == nullptr || EFI_ERROR(gRT->GetTime(&Time, nullptr))) {
    ZeroMem(&Time, sizeof(Time));
    Time.Year = 2000;
  }
  // The list counts USB drives only, so its row is translated to an index into all volumes. The
  // caller has checked UsbIndex against UsbVolumeCount.
  UINT64 Volume = gUsbVolumes.UsbToVolume[UsbIndex];
  // The longest name takes 24 characters of path, 12 digits and 4 for the extension; with the
  // terminator that is 41 of the 48.
  CHAR16 Name[kNameChars];
  CaptureFileName(Name, kNameChars, gUsbVolumes.VolumePaths[Volume], &Time);
  EFI_STATUS Status = SaveScreenCapture(Name);
  // The user's page comes back before the result box opens, so the box appears over that page and
  // not over the drive list.
  ShowReturnPage();
  // SaveScreenCapture returns this code when the file could not be opened or replaced. Every other
  // failure, a short write included, gets the second message.
  if (Status == EFI_ACCESS_DENIED) {
    CaptureFailed(STR_CAPTURE_NTFS);
  } else if (EFI_ERROR(Status)) {
    CaptureFailed(STR_CAPTURE_OUT_OF_RESOURCES);
  } else {
    CaptureSucceeded(Name);
  }
}

VOID FreeCapturePopup(VOID) {
  if (gCapturePopup != nullptr) {
    // Nothing may keep pointing at the widgets that go now.
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ForgetHover();
  }
  PopupFreePage(&mCapturePage);
  // PopupFreePage has released the node this pointed to, so the alias must go with it.
  gCapturePopup = nullptr;
}

// The size is cleared with the pixels, so EncodeScreenBmp refuses an empty snapshot as an invalid
// parameter.
VOID FreeSnapshot(VOID) {
  FreeAndNull(&mSnapshot.Pixels);
  mSnapshot.Width = 0;
  mSnapshot.Height = 0;
}

} // namespace

VOID CaptureFileName(OUT CHAR16 *Name, IN UINTN Size, IN const CHAR16 *VolumePath,
                     IN const EFI_TIME *Time) {
  if (Name == nullptr || Size == 0) {
    return;
  }
  if (VolumePath == nullptr || Time == nullptr) {
    // Missing input gives an empty, terminated name rather than an untouched buffer.
    Name[0] = 0;
    return;
  }
  // On volume "fs0:\", year 2031, month 4, day 9 at 16:05:07 gives "fs0:\310409160507.BMP". The
  // casts keep the subtraction signed and match the width of the arguments.
  WideFormatN(Name, Size, u"%s%02d%02d%02d%02d%02d%02d.BMP", VolumePath, (INTN)Time->Year - 2000,
              (INTN)Time->Month, (INTN)Time->Day, (INTN)Time->Hour, (INTN)Time->Minute,
              (INTN)Time->Second);
}

EFI_STATUS EncodeScreenBmp(IN EFI_FILE_PROTOCOL *File, IN const SCREEN_SNAPSHOT *Snapshot) {
  if (File == nullptr || Snapshot == nullptr || Snapshot->Pixels == nullptr ||
      Snapshot->Width == 0 || Snapshot->Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast makes the product 64 bits wide; two sizes of 1024 and 768 give 3145728 bytes. The
  // limit on each side tested next also keeps the product itself from wrapping.
  const UINT64 PixelBytes = (UINT64)Snapshot->Width * Snapshot->Height * 4;
  // Every size field of the header is 32 bits; width and height are signed.
  if (Snapshot->Width > 0x7FFFFFFF || Snapshot->Height > 0x7FFFFFFF ||
      PixelBytes > 0xFFFFFFFFull - CAPTURE_BMP_HEADER_SIZE) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const UINT64 FileSize = CAPTURE_BMP_HEADER_SIZE + PixelBytes;
  // Header fields not written below rely on the zeroed memory, among them the compression field,
  // where 0 means plain pixels.
  auto *Buffer = static_cast<UINT8 *>(MemAllocZeroed((UINTN)FileSize));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pairs of byte offset and value: file size, start of the pixels, size of the info header,
  // width, height and size of the pixel data.
  const UINT32 Fields[][2] = {
      {2, (UINT32)FileSize}, {10, CAPTURE_BMP_HEADER_SIZE}, {14, 40},
      {18, Snapshot->Width}, {22, Snapshot->Height},        {34, (UINT32)PixelBytes},
  };
  Buffer[0] = 'B';
  Buffer[1] = 'M';
  for (const auto &Field : Fields) {
    // Offsets such as 2 and 10 are not aligned for 32-bit access, so the values are copied as
    // bytes. BMP is little-endian, as UEFI platforms are.
    CopyMem(Buffer + Field[0], &Field[1], sizeof(UINT32));
  }
  const UINT16 Planes = 1;
  const UINT16 Bits = 32;
  CopyMem(Buffer + 26, &Planes, sizeof(Planes));
  CopyMem(Buffer + 28, &Bits, sizeof(Bits));
  // A positive height means bottom-up rows: the screen's last row comes first.
  const UINTN RowBytes = (UINTN)Snapshot->Width * 4;
  UINT8 *Out = Buffer + CAPTURE_BMP_HEADER_SIZE;
  // The test reads Row before lowering it, so a height of 768 visits 767 down to 0 and the
  // unsigned counter never wraps inside the body. Rows of 4-byte pixels already meet BMP's 4-byte
  // row alignment and need no padding.
  for (UINT32 Row = Snapshot->Height; Row-- > 0; Out += RowBytes) {
    CopyMem(Out, Snapshot->Pixels + (UINTN)Row * Snapshot->Width, RowBytes);
  }
  UINT64 Written = 0;
  // The write call gets the address of this second pointer, so Buffer still holds the start of the
  // allocation when it is freed.
  VOID *Data = Buffer;
  UINT64 Count = UsbWriteFile(File, &Data, &Written, FileSize);
  FreeAndNull(&Buffer);
  // Both the returned count and the reported one must equal the whole file; a full drive therefore
  // ends as an error.
  return Count == FileSize && Written == FileSize ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS TakeScreenSnapshot(VOID) {
  // The old picture goes first, so a failure below leaves no snapshot rather than a stale one.
  FreeSnapshot();
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor == nullptr || Compositor->backBuffer.getPixels() == nullptr) {
    return EFI_NOT_READY;
  }
  // Width, height and row bytes all come from the back buffer itself.
  const SkBitmap &Back = Compositor->backBuffer;
  const INT32 Width = Back.width();
  const INT32 Height = Back.height();
  const INT32 Stride = Back.rowBytes();
  // Pixels are copied as 4 bytes each, so a shorter row would make the copy read past its end.
  if (Width <= 0 || Height <= 0 || Stride < Width * 4) {
    return EFI_NOT_READY;
  }
  mSnapshot.Pixels =
      static_cast<UINT32 *>(MemAllocZeroed((UINTN)Width * (UINTN)Height * sizeof(UINT32)));
  if (mSnapshot.Pixels == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const auto *Source = static_cast<const UINT8 *>(Back.getPixels());
  for (INT32 Row = 0; Row < Height; ++Row) {
    // The back buffer's rows may be wider than the picture, so the source moves by Stride bytes,
    // while the destination is packed and moves by Width pixels.
    CopyMem(mSnapshot.Pixels + (UINTN)Row * (UINTN)Width, Source + (UINTN)Row * (UINTN)Stride,
            (UINTN)Width * 4);
  }
  mSnapshot.Width = (UINT32)Width;
  mSnapshot.Height = (UINT32)Height;
  return EFI_SUCCESS;
}

EFI_STATUS SaveScreenCapture(IN const CHAR16 *Name) {
  EFI_FILE_PROTOCOL *File = OpenFreshFile(Name);
  if (File == nullptr) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = EncodeScreenBmp(File, &mSnapshot);
  // The file is closed whether or not the picture was written, and the caller gets the encoder's
  // status.
  File->Close(File);
  return Status;
}

// The result is never null; Pixels is null while there is no snapshot. The next TakeScreenSnapshot
// frees the pixels it points to.
const SCREEN_SNAPSHOT *ScreenSnapshot(VOID) {
  return &mSnapshot;
}

VOID ShowCaptureDrivePopup(VOID) {
  // Closing the popup keeps its nodes, so the earlier tree is freed here before a new one is
  // built. If the build fails, gCapturePopup is left null.
  FreeCapturePopup();
  if (EFI_ERROR(BuildTemplatePage(mCaptureRows, sizeof(mCaptureRows) / sizeof(mCaptureRows[0]),
                                  &mCaptureRules, &mCapturePage))) {
    return;
  }
  gCapturePopup = mCapturePage.Root;
  gCapturePopup->Binding->Kind = 0x41008;
  // The loop visits the root, then steps down to its children and along them; the inner loop
  // covers the grandchildren. It skips the root, whose children the outer loop reaches anyway.
  for (LayoutNode *Node = gCapturePopup; Node != nullptr;
       Node = Node == gCapturePopup ? Node->FirstChild : Node->NextSibling) {
    Node->EditKind = kEditKindOptionList;
    for (LayoutNode *Child = Node == gCapturePopup ? nullptr : Node->FirstChild; Child != nullptr;
         Child = Child->NextSibling) {
      Child->EditKind = kEditKindOptionList;
    }
  }
  LayoutNode *List = NodeFindById(gCapturePopup, Node(kList));
  NodeBinding *Binding = NodeGetBinding(List);
  if (Binding != nullptr && Binding->Data != nullptr) {
    // The list's template row names no handler, so it is attached here, before the widgets are
    // created and bound.
    static_cast<ROW_RECORD_EX *>(Binding->Data)->ListHandler = OnCaptureDriveChosen;
    List->HasHandler = 1;
  }
  NodeTreeCreateWidgets(gCapturePopup);
  NodeTreeBind(gCapturePopup, NODE_BIND_PASS_BIND);
  ShowPage(gCapturePopup, Binding);
}

VOID OnCaptureDriveChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (Event == nullptr) {
    return;
  }
  // A list box reports its row as a 16-bit index: only those bytes are read.
  INT16 Index = 0;
  CopyMem(&Index, Event, sizeof(Index));
  // Index -1 asks for the list's content, -2 says the list was left, and 0 or more is the chosen
  // row.
  if (Index == -1) {
    ROW_RECORD_EX *Record = Binding != nullptr && Binding != NODE_NO_BINDING
                                ? static_cast<ROW_RECORD_EX *>(Binding->Data)
                                : nullptr;
    if (Record != nullptr) {
      // The volume list owns the titles; the list only shows them.
      Record->TextList = gUsbVolumes.UsbTitles;
      Record->TextCount = (UINT32)gUsbVolumes.UsbVolumeCount;
    }
    return;
  }
  if (Index == -2) {
    if (LastKeyWasEsc()) {
      CloseCapturePopup(Binding, nullptr);
    }
    return;
  }
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. An index equal to the drive count is refused too.
  if (Index < 0 || (UINT64)Index >= gUsbVolumes.UsbVolumeCount) {
    return;
  }
  // The write looks up the drive in gUsbVolumes, so the volumes may be freed only after it.
  WriteToVolume((UINT64)Index);
  ModalPopupFlag = 0;
  RestoreCaptureScreen();
  UsbFreeVolumes();
  ShowReturnPage();
}

// Moves the popup behind the other elements and has its area redrawn; its nodes stay allocated.
// Without a popup element nothing happens.
VOID RestoreCaptureScreen(VOID) {
  CElement *Popup = NodeElement(gCapturePopup);
  if (Popup == nullptr) {
    return;
  }
  Popup->SendToBack();
  CScreenCompositor::GetInstance()->Invalidate(Popup);
}

// Serves the Cancel button as well as both Esc paths. Neither argument is read, so callers may
// pass null.
VOID CloseCapturePopup(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  ModalPopupFlag = 0;
  RestoreCaptureScreen();
  UsbFreeVolumes();
  ShowReturnPage();
}

VOID OnCaptureCancel(IN NodeBinding *Binding, IN VOID *Data) {
  if (LastKeyWasEsc()) {
    CloseCapturePopup(Binding, Data);
  }
}

VOID ScreenCaptureRelease(VOID) {
  FreeCapturePopup();
  FreeSnapshot();
  mReturnPage = nullptr;
  mReturnFocus = nullptr;
  mBusy = 0;
}

EFI_STATUS EFIAPI OnF12Key(IN VOID *Container, IN VOID *HotKey, IN VOID *Cookie) {
  (void)Container, (void)HotKey, (void)Cookie;
  if (mBusy != 0 || (gCapturePopup != nullptr && gShownPage == gCapturePopup)) {
    return EFI_SUCCESS;
  }
  // Recorded before any message box or popup can change the shown page, since ShowReturnPage
  // relies on it.
  mReturnPage = gShownPage;
  mReturnFocus = gShownPageBinding;
  // A failed refresh and a refresh that finds no drive are handled alike: the list is freed and
  // the user is told that there is no drive.
  if (EFI_ERROR(UsbRefreshVolumes()) || gUsbVolumes.UsbVolumeCount == 0) {
    UsbFreeVolumes();
    mBusy = 1;
    (VOID) MessageBoxByIds(STR_CAPTURE_FAILED, STR_CAPTURE_NO_DRIVE, MESSAGE_BOX_OK, nullptr);
    mBusy = 0;
    ShowReturnPage();
    return EFI_SUCCESS;
  }
  // A failed snapshot ends the key press without a message, leaving the page as it was. On success
  // the volume list stays allocated until a drive is chosen or the popup is closed.
  if (EFI_ERROR(TakeScreenSnapshot())) {
    UsbFreeVolumes();
    return EFI_SUCCESS;
  }
  ShowCaptureDrivePopup();
  return EFI_SUCCESS;
}
