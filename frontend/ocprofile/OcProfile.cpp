// The O.C. Profile page: its template, its lists and keys, and the modal run
// LaunchOcProfilePage opens. Every message box ends the modal run it was
// shown in (the loops share one exit flag), so each handler runs the loop
// again after one to keep the tool open.
#include "frontend/ocprofile/OcProfile.h"

#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/flash/FlashUtility.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/app/Application.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/DeferredUpdate.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/SetupServices.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/SimpleTextInEx.h"
#include "platform/uefi/SetupVariable.h"
#include "resources/OrnSetupStrings.h"

// Borrowed alias of mPageBlock.Root, not an allocation of its own. It is NULL while no page is
// built, which PageNode and the deferred refresh test before they touch a node, so it has to be
// cleared wherever the block is freed.
LayoutNode *gOcProfilePage = nullptr;

namespace {

// What the tool keeps between events. Path and FileLines are owned here and outlive a launch until
// OcProfileRelease; the return page and focus are borrowed from the page display.
struct OC_PROFILE_STATE {
  CHAR16 *Path; ///< the current folder, USB_PATH_MAX characters, ends with '\'
  OC_PROFILE_CALLBACK Callback;
  // The texts of the rows now in the file list. They are replaced together with FileLineCount, and
  // only once a new listing exists.
  CHAR16 **FileLines;
  UINT32 FileLineCount;
  LayoutNode *ReturnPage;
  NodeBinding *ReturnFocus;
};

// The file list's widgets are rebuilt after the pass that changed the list:
// a list reporting its own choice cannot have its rows replaced under it,
// and the tool's modal loop shows no posted page.
class COcListRefresh : public CDeferredUpdate {
public:
  // Runs later than the request, so it has to check again that the page still exists and is still
  // the one shown.
  void Update() override;
};

OC_PROFILE_STATE mState = {};
// Owns the page's node block; BuildOcProfileDialog frees the previous page through it before
// building the next.
TEMPLATE_PAGE mPageBlock = {};
COcListRefresh *mListRefresh = nullptr;
// TRUE only while OcProfileLaunch is inside its modal loop, nested loops of the handlers included.
BOOLEAN mRunning = FALSE;

// Both spellings are listed as separate filters. The calls that use this array pass its length as
// a literal 2, so a new filter means changing those calls too.
const CHAR16 *const kProfileFilters[] = {u".cmo", u".CMO"};
const CHAR8 kModelName[] = "TALON K550-C";
const CHAR8 kVersion1[] = "52";
const CHAR8 kVersion2[] = "14";
const CHAR16 kBuildDate[] = u"08/21/2019";
constexpr UINTN kItemNoSmallLogo = 9;
constexpr INTN kNoCallbackAnswer = 1;
// Smallest cached size NoSmallLogo accepts; it keeps the read at index 9 inside the buffer.
constexpr UINTN kItemControlSize = 29;

// Turns a local id into a node id by its distance from the root row: local id 700418 is 2 past
// 700416, so its node id is OC_NODE_BASE + 2. The style table is keyed by these node ids.
constexpr UINT32 OcNode(UINT32 LocalId) {
  return OC_NODE_BASE + (LocalId - OC_LOCAL_ROOT);
}

// Derives the style key from the local id, so a row cannot carry a key that disagrees with its
// number.
#define OC_ROW(Handler, Text, Value, Widget, Parent, Local)                                        \
  { Handler, Text, Value, Widget, Parent, Local, OcNode(Local) }

constexpr UINT32 kText = VALUE_KIND_TEXT;
constexpr UINT32 kList = VALUE_KIND_OPTION_TEXT;

// Siblings are linked in table order, and a row's parent is named by local id. The list rows carry
// no handler here because the Handler column only takes row handlers; SetListHandler adds theirs
// after the build. A new row also needs a style set under its node id.
NodeTemplate mRows[] = {
    OC_ROW(OnOcProfileKey, 0, 0, WIDGET_PAGE_CONTAINER, 0, 700416),
    OC_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700417),
    OC_ROW(nullptr, STR_OC_INTRO, kText, WIDGET_TEXT, 700416, 700418),
    OC_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700419),
    OC_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700420),
    OC_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700416, 700421),
    OC_ROW(nullptr, STR_OC_FLASH, kText, WIDGET_TEXT, 700416, 700422),
    OC_ROW(nullptr, STR_OC_MODEL_LINE, kText, WIDGET_TEXT, 700416, 700423),
    OC_ROW(nullptr, STR_OC_VERSION_LINE, kText, WIDGET_TEXT, 700416, 700424),
    OC_ROW(nullptr, STR_OC_DATE_LINE, kText, WIDGET_TEXT, 700416, 700425),
    OC_ROW(nullptr, STR_OC_PATH_LINE, kText, WIDGET_TEXT, 700416, 700426),
    OC_ROW(nullptr, STR_OC_DRIVE, kText, WIDGET_TEXT, 700416, 700427),
    OC_ROW(nullptr, STR_OC_FOLDER, kText, WIDGET_TEXT, 700416, 700428),
    OC_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700429),
    OC_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700430),
    OC_ROW(nullptr, 0, kList, WIDGET_LIST_BOX, 700429, 700431),
    OC_ROW(nullptr, 0, kList, WIDGET_LIST_BOX, 700430, 700432),
    OC_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700433),
    OC_ROW(nullptr, 0, 0, WIDGET_IMAGE_BOX, 700433, 700434),
    OC_ROW(nullptr, STR_OC_HELP, kText, WIDGET_TEXT, 700433, 700435),
    OC_ROW(nullptr, STR_OC_HELP_LINE, kText, WIDGET_TEXT, 700433, 700436),
    OC_ROW(nullptr, 0, 0, WIDGET_PAGE_CONTAINER, 700416, 700437),
    OC_ROW(OnOcProfileExitButton, STR_OC_EXIT, kText, WIDGET_BUTTON, 700437, 700438),
    {nullptr, 0, 0, 0, 0, 0, 0},
};
// Counts the closing zero row as well: 23 live rows and the end row make 24.
UINT32 mRowCount = sizeof(mRows) / sizeof(mRows[0]);

constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kCyan = 0xFF1CECFE;
constexpr UINT32 kGrey = 0xFFB0B0B0;
constexpr UINT32 kPanel = 0xFF2B2C2D;

// Position and size only, with no end row. Whoever uses it directly must close the set with
// StyleSetEnd, or BuildPropertyList runs on into the rows of the next key.
#define OC_BOX(Key, X, Y, Width, Height)                                                           \
  StyleRow(Key, PROP_X, X), StyleRow(Key, PROP_Y, Y), StyleRow(Key, PROP_WIDTH, Width),            \
      StyleRow(Key, PROP_HEIGHT, Height)
#define OC_FILL(Key, X, Y, Width, Height, Colour)                                                  \
  OC_BOX(Key, X, Y, Width, Height), StyleRow(Key, PROP_BACKGROUND, Colour), StyleSetEnd(Key)
#define OC_TEXT(Key, X, Y, Width, Height, Size, Colour)                                            \
  OC_BOX(Key, X, Y, Width, Height), StyleRow(Key, PROP_FONT_SIZE, Size),                           \
      StyleRow(Key, PROP_TEXT_COLOUR, Colour), StyleSetEnd(Key)
// The position is 0, 0 because a list sits inside its own container; the widths passed, 180 and
// 660, and the height of 300 repeat those of the containers 702477 and 702478.
#define OC_LIST(Key, Width)                                                                        \
  OC_BOX(Key, 0, 0, Width, 300), StyleRow(Key, PROP_FONT_SIZE, 14),                                \
      StyleRow(Key, PROP_TEXT_COLOUR, kWhite), StyleRow(Key, PROP_FOCUSED_TEXT_COLOUR, kCyan),     \
      StyleSetEnd(Key)

// The page on the 1024 x 768 design: the title strip, the board's lines,
// the drive and folder lists side by side, the help panel and the Exit button.
const StyleEntry mStyles[] = {
    OC_FILL(702464, 0, 0, 1024, 768, 0xFF161718),
    OC_FILL(702465, 0, 0, 1024, 60, kPanel),
    OC_TEXT(702466, 120, 15, 820, 30, 16, kWhite),
    OC_FILL(702467, 20, 12, 90, 36, 0xFFE0262A),
    OC_FILL(702468, 0, 60, 1024, 3, kCyan),
    OC_FILL(702469, 0, 680, 1024, 2, 0xFF3A3B3C),
    OC_TEXT(702470, 20, 72, 200, 28, 18, kCyan),
    OC_TEXT(702471, 20, 104, 320, 24, 14, kWhite),
    OC_TEXT(702472, 350, 104, 320, 24, 14, kWhite),
    OC_TEXT(702473, 680, 104, 320, 24, 14, kWhite),
    OC_TEXT(702474, 20, 134, 980, 24, 14, kGrey),
    OC_TEXT(702475, 20, 200, 180, 24, 14, kCyan),
    OC_TEXT(702476, 220, 200, 660, 24, 14, kCyan),
    OC_FILL(702477, 20, 228, 180, 300, kPanel),
    OC_FILL(702478, 220, 228, 660, 300, kPanel),
    OC_LIST(702479, 180),
    OC_LIST(702480, 660),
    OC_BOX(702481, 20, 540, 860, 100),
    StyleSetEnd(702481),
    OC_FILL(702482, 0, 4, 16, 16, kCyan),
    OC_TEXT(702483, 24, 0, 300, 24, 16, kCyan),
    OC_TEXT(702484, 0, 28, 860, 66, 12, kGrey),
    OC_BOX(702485, 870, 700, 134, 40),
    StyleSetEnd(702485),
    OC_BOX(702486, 0, 0, 130, 35),
    StyleRow(702486, PROP_FONT_SIZE, 14),
    StyleRow(702486, PROP_TEXT_COLOUR, kWhite),
    StyleRow(702486, PROP_FOCUSED_TEXT_COLOUR, kCyan),
    StyleRow(702486, PROP_FRAME_COLOUR, 0xCC1CECFE),
    StyleRow(702486, PROP_FILL_COLOUR, 0xCC1CECFE),
    StyleSetEnd(702486),
    StyleTableEnd(),
};

// Tests go from special to general: the list rows are picked by local id first, since they have no
// text id and would otherwise fall through to 0. Buttons come before the text test because the
// Exit button has a text too. A plain text row gets 0x10013, an image box without text gets 0.
UINT32 RowKind(const NodeTemplate *Row) {
  switch (Row->LocalId) {
  case OC_LOCAL_ROOT:
    return 0x41007;
  case OC_LOCAL_DRIVE_LIST:
  case OC_LOCAL_FILE_LIST:
    return 0x10029;
  default:
    break;
  }
  if (Row->WidgetType == WIDGET_BUTTON) {
    return 0x10015;
  }
  return Row->StringId != 0 ? 0x10013 : 0;
}

// The extended record form is required: SetListHandler casts each list's record to ROW_RECORD_EX.
// A record size of 0 makes the builder use that structure's own size.
const PAGE_BUILD_RULES mRules = {PAGE_RECORD_ROW_EX, 0, RowKind, mStyles};

VOID StoreText(UINT16 Id, const CHAR16 *Text) {
  // PopupStoreText takes the id by pointer, so it is given a local copy.
  UINT16 Kept = Id;
  PopupStoreText(&Kept, Text);
}

/// Lead (the front end's string LeadId) and the formatted rest under Id.
VOID StoreJoined(UINT16 Id, UINT16 LeadId, const CHAR16 *Format, ...) {
  CHAR16 *Lead = HiiFetchString(HII_HANDLE_ENGINE, LeadId, nullptr);
  // Room for a full path and a little more; Line below adds space for the lead. Both are formatted
  // with their length in characters, not bytes.
  CHAR16 Rest[USB_PATH_MAX + 40];
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Rest, sizeof(Rest) / sizeof(Rest[0]), Format, Args);
  va_end(Args);
  CHAR16 Line[USB_PATH_MAX + 120];
  // A lead string that cannot be fetched becomes an empty one, so the line still shows its value.
  WideFormatN(Line, sizeof(Line) / sizeof(Line[0]), u"%s%s", Lead != nullptr ? Lead : u"", Rest);
  FreeAndNull(&Lead);
  StoreText(Id, Line);
}

LayoutNode *PageNode(UINT32 NodeId) {
  if (gOcProfilePage == nullptr) {
    return nullptr;
  }
  // NodeFindById does not test the node it starts from, so the root is compared here.
  return gOcProfilePage->Id == NodeId ? gOcProfilePage : NodeFindById(gOcProfilePage, NodeId);
}

// Walks the siblings in a loop and the children by recursion, so a call on the root reaches the
// whole page; the root itself has no siblings.
VOID MarkEditKinds(LayoutNode *Node) {
  for (; Node != nullptr; Node = Node->NextSibling) {
    Node->EditKind = EDIT_KIND_OPTION_LIST;
    MarkEditKinds(Node->FirstChild);
  }
}

// Puts a list handler into a built row's record. The template could not carry it, and because the
// row had no handler the builder left HasHandler 0; without setting it to 1 the widget's events
// would not reach the bridge.
VOID SetListHandler(UINT32 NodeId, NODE_LIST_HANDLER Handler) {
  LayoutNode *List = PageNode(NodeId);
  NodeBinding *Binding = NodeGetBinding(List);
  if (Binding != nullptr && Binding->Data != nullptr) {
    static_cast<ROW_RECORD_EX *>(Binding->Data)->ListHandler = Handler;
    List->HasHandler = 1;
  }
}

/// The board's "no small logo" byte, as setup's cache holds it.
BOOLEAN NoSmallLogo() {
  VELK_SETUP_SERVICES_PROTOCOL *Setup = nullptr;
  VOID *Cached = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(gBS->LocateProtocol(&gVelkSetupServicesProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Setup))) ||
      Setup == nullptr || Setup->FindVariableByName == nullptr ||
      EFI_ERROR(Setup->FindVariableByName(u"SIBoardItemControl", &gOrnBoardItemControlGuid, &Cached,
                                          &Size)) ||
      Cached == nullptr || Size < kItemControlSize) {
    // Whatever goes wrong, be it no protocol, no variable or too short a buffer, counts as "not
    // set", so the logo row stays in the page.
    return FALSE;
  }
  return static_cast<const UINT8 *>(Cached)[kItemNoSmallLogo] == 1;
}

/// Keeps the tool open after a popup ended its modal run.
VOID StayOpen() {
  // Does not return until this nested run ends, so work that must show in the open tool has to be
  // done before the call.
  CApplication::GetInstance()->RunModalLoop();
}

VOID Tell(UINT16 TitleId, UINT16 TextId) {
  UINT8 Answer = 0;
  MessageBoxByIds(TitleId, TextId, MESSAGE_BOX_OK, &Answer);
}

VOID TellText(UINT16 TitleId, const CHAR16 *Text) {
  UINT8 Answer = 0;
  MessageBoxById(TitleId, Text, MESSAGE_BOX_OK, &Answer);
}

/// A one-button box of two front-end strings shown as plain texts (the
/// post-manager's box, which names no string ids).
VOID TellPlain(UINT16 TitleId, UINT16 TextId) {
  CHAR16 *Title = HiiFetchString(HII_HANDLE_ENGINE, TitleId, nullptr);
  CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, TextId, nullptr);
  UINT8 Answer = 0;
  MessageBoxText(Title != nullptr ? Title : const_cast<CHAR16 *>(u""),
                 Text != nullptr ? Text : const_cast<CHAR16 *>(u""), MESSAGE_BOX_OK, &Answer);
  // Only the fetched strings are freed; the empty literals stand in for a NULL pointer and never
  // reach these calls.
  FreeAndNull(&Title);
  FreeAndNull(&Text);
}

BOOLEAN AskYes(UINT16 TitleId, UINT16 TextId) {
  // Yes is 0. Starting from 1 means that a box which leaves the answer untouched counts as a no.
  UINT8 Answer = 1;
  MessageBoxByIds(TitleId, TextId, MESSAGE_BOX_YES_NO, &Answer);
  return Answer == 0;
}

VOID TellSaved(const CHAR16 *Name) {
  CHAR16 *Format = HiiFetchString(HII_HANDLE_ENGINE, STR_OC_SAVED_AS, nullptr);
  CHAR16 Text[USB_PATH_MAX + 64];
  // The fetched string is itself the format and receives the file name as its one argument;
  // without it the box shows the name alone.
  WideFormatN(Text, sizeof(Text) / sizeof(Text[0]), Format != nullptr ? Format : u"%s", Name);
  FreeAndNull(&Format);
  TellText(STR_OC_SAVED, Text);
}

/// A typed name, or an empty one when the user gave none; refused names are told.
BOOLEAN AskName(UINT16 PromptId, CHAR16 (&Name)[OC_NAME_CHARS]) {
  ZeroMem(Name, sizeof(Name));
  EditBoxPopup(HII_HANDLE_ENGINE, STR_OC_BOX_TITLE, PromptId, Name, OC_NAME_CHARS - 1);
  // The popup was given one character less than the array holds, and the last one is set to 0
  // here, so the name is terminated at any length.
  Name[OC_NAME_CHARS - 1] = 0;
  if (Name[0] == 0) {
    return FALSE;
  }
  if (!OcProfileNameAllowed(Name)) {
    Tell(STR_OC_BOX_TITLE, STR_OC_NAME_REFUSED);
    return FALSE;
  }
  return TRUE;
}

/**
  F2 and Ctrl+F2: a typed name in the current folder with Suffix, holding
  the callback's profile bytes or, for Report, the settings report (a report
  without lines writes nothing).
**/
VOID SaveAs(UINT16 PromptId, const CHAR16 *Suffix, BOOLEAN Report) {
  CHAR16 Name[OC_NAME_CHARS];
  CHAR16 FileName[USB_PATH_MAX];
  if (!AskName(PromptId, Name)) {
    return;
  }
  // Joined before any data is gathered, so a path that is too long costs no callback call and no
  // report.
  if (!OcProfileJoinName(FileName, USB_PATH_MAX, mState.Path, Name, Suffix)) {
    Tell(STR_OC_BOX_TITLE, STR_OC_PATH_TOO_LONG);
    return;
  }
  VOID *Bytes = nullptr;
  UINTN Size = 0;
  CHAR16 *Text = nullptr;
  CHAR16 **Lines = nullptr;
  UINTN Count = 0;
  if (Report) {
    if (EFI_ERROR(WriteSettingsReport(&Text, &Size, &Lines, &Count)) || Count == 0) {
      return;
    }
    // Bytes only borrows the report text; Text stays the owner and is freed after the write.
    Bytes = Text;
  } else if (mState.Callback != nullptr) {
    // The callback supplies the profile through Size and Bytes. With no callback both keep their
    // empty values and the save ends in the failure message below.
    mState.Callback(OC_PROFILE_MODE_SAVE, &Size, &Bytes);
  }
  // Empty data never reaches the file code, so an existing file of that name is not deleted for
  // nothing.
  EFI_STATUS Status =
      Bytes != nullptr && Size != 0 ? OcProfileWriteFile(FileName, Bytes, Size) : EFI_DEVICE_ERROR;
  FreeAndNull(&Text);
  OcProfileFreeLines(&Lines, Count);
  // OcProfileWriteFile returns this status only when the file could not be opened for writing,
  // which gets its own message; a short write is reported as a general failure.
  if (Status == EFI_NOT_STARTED) {
    TellPlain(STR_OC_NOT_WRITABLE_TITLE, STR_OC_NOT_WRITABLE);
  } else if (EFI_ERROR(Status)) {
    Tell(STR_OC_BOX_TITLE, STR_OC_SAVE_FAILED);
  } else {
    TellSaved(FileName);
  }
}

/// A chosen profile: asked, read whole, handed to the callback, its answer shown.
VOID LoadProfile(const CHAR16 *Name) {
  CHAR16 FileName[USB_PATH_MAX];
  // The suffix is empty because the name comes from the directory listing and already has its
  // extension.
  if (!OcProfileJoinName(FileName, USB_PATH_MAX, mState.Path, Name, u"")) {
    Tell(STR_OC_BOX_TITLE, STR_OC_PATH_TOO_LONG);
    return;
  }
  if (!AskYes(STR_OC_BOX_TITLE, STR_OC_LOAD_QUESTION)) {
    return;
  }
  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, FileName, EFI_FILE_MODE_READ);
  if (File == nullptr) {
    return;
  }
  UINT64 FileSize = 0;
  VOID *Bytes = nullptr;
  UINT64 Read = 0;
  // The size is checked before the read, so a file over the limit is never loaded into the pool.
  // Bytes then stays NULL, and the one test below covers an unknown size, an oversized file, a
  // failed read and an empty file.
  if (!EFI_ERROR(UsbGetFileSize(File, &FileSize, 0)) && FileSize <= OC_PROFILE_FILE_LIMIT) {
    UsbReadFile(File, &Bytes, &Read, 0);
  }
  // Closed before any message box or the callback runs, since either may take a while.
  File->Close(File);
  if (Bytes == nullptr || Read == 0) {
    Tell(STR_OC_BOX_TITLE, STR_OC_READ_FAILED);
    return;
  }
  UINTN Size = (UINTN)Read;
  // Without a callback nothing can take the profile: a plain failure.
  INTN Answer = mState.Callback != nullptr ? mState.Callback(OC_PROFILE_MODE_LOAD, &Size, &Bytes)
                                           : kNoCallbackAnswer;
  FreeAndNull(&Bytes);
  // The callback's answer is only translated into a message; the buffer is already released, so
  // the message cannot depend on the profile's bytes.
  Tell(STR_OC_BOX_TITLE, OcProfileLoadMessageId(Answer));
}

void COcListRefresh::Update() {
  LayoutNode *Files = PageNode(OC_NODE_FILE_LIST);
  // Between the request and this call the user may have left the tool or the page may have been
  // released; showing it then would bring back the wrong page.
  if (gOcProfilePage != nullptr && gShownPage == gOcProfilePage) {
    ShowPage(gOcProfilePage, Files != nullptr ? NodeGetBinding(Files) : nullptr);
  }
}

VOID ShowWithFileFocus() {
  if (mListRefresh == nullptr) {
    // Made at the first request and reused until OcProfileRelease. Without pool the refresh is
    // skipped and the list keeps its old widgets for now.
    mListRefresh = PoolNew<COcListRefresh>();
  }
  if (mListRefresh != nullptr) {
    mListRefresh->RequestUpdate();
  }
}

} // namespace

// Replaces the named file by Size bytes. EFI_NOT_STARTED means it could not be opened,
// EFI_DEVICE_ERROR that fewer bytes were written than asked.
EFI_STATUS OcProfileWriteFile(IN const CHAR16 *Name, IN const VOID *Bytes, IN UINTN Size) {
  UINT64 Create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  // An older, longer file of the name would keep its tail: it goes first.
  EFI_FILE_PROTOCOL *Old = UsbOpenFile(&gUsbVolumes, Name, Create);
  if (Old != nullptr) {
    // Delete also closes the handle, so Old must not be closed or used afterwards. As the open
    // creates missing files, this step also runs for a new name.
    Old->Delete(Old);
  }
  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, Name, Create);
  if (File == nullptr) {
    return EFI_NOT_STARTED;
  }
  VOID *Buffer = const_cast<VOID *>(Bytes);
  UINT64 Written = 0;
  UINT64 Count = UsbWriteFile(File, &Buffer, &Written, Size);
  File->Close(File);
  // Both the returned count and the reported one must match Size, so a full medium is not taken
  // for success.
  return Count == Size && Written == Size ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Frees the old page and builds a new one, then adds what the template cannot express: the root's
// kind, the edit kinds and the list handlers. Node pointers fetched before the call are invalid
// after it.
EFI_STATUS BuildOcProfileDialog(VOID) {
  PopupFreePage(&mPageBlock);
  gOcProfilePage = nullptr;
  NodeTemplate Rows[sizeof(mRows) / sizeof(mRows[0])];
  UINT32 Count = mRowCount;
  // Works on a copy, because removing the logo row shifts the rows below it; trimming mRows itself
  // would lose that row for later builds.
  CopyMem(Rows, mRows, Count * sizeof(NodeTemplate));
  if (NoSmallLogo()) {
    static const UINT32 kLogoRow[] = {OC_LOCAL_SMALL_LOGO};
    // Count drops from 24 to 23, the remaining 22 live rows and the end row, which the builder
    // skips.
    NodeTemplateRemoveRows(Rows, &Count, kLogoRow, 1);
  }
  EFI_STATUS Status = BuildTemplatePage(Rows, Count, &mRules, &mPageBlock);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gOcProfilePage = mPageBlock.Root;
  // The builder gives every root row kind 0x10100 without asking RowKind, so the page's own kind
  // is set afterwards.
  gOcProfilePage->Binding->Kind = 0x41007;
  MarkEditKinds(gOcProfilePage);
  SetListHandler(OC_NODE_DRIVE_LIST, OnOcProfileDrive);
  SetListHandler(OC_NODE_FILE_LIST, OnOcProfileFile);
  return EFI_SUCCESS;
}

// Sets the start folder, builds the page and stores its header texts. The file list comes last
// because it looks up nodes of the page just built.
EFI_STATUS FillOcProfileHeader(VOID) {
  if (mState.Path == nullptr) {
    // Allocated once and reused by later launches; OcProfileRelease frees it.
    mState.Path = static_cast<CHAR16 *>(MemAllocZeroed(USB_PATH_MAX * sizeof(CHAR16)));
    if (mState.Path == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  WideFormatN(mState.Path, USB_PATH_MAX, u"%s",
              gUsbVolumes.UsbVolumeCount != 0 ? gUsbVolumes.UsbPaths[0] : u"fs0:\\");
  StoreJoined(STR_OC_PATH_LINE, STR_OC_FILE_PATH, u"%s", mState.Path);
  EFI_STATUS Status = BuildOcProfileDialog();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  StoreJoined(STR_OC_MODEL_LINE, STR_OC_MODEL, u" %a", kModelName);
  // The two version parts are joined without a separator, so the line ends in " 5214".
  StoreJoined(STR_OC_VERSION_LINE, STR_OC_VERSION, u" %a%a", kVersion1, kVersion2);
  StoreJoined(STR_OC_DATE_LINE, STR_OC_DATE, u"%s", kBuildDate);
  FillOcProfileFileList();
  return EFI_SUCCESS;
}

// Lists the current folder again and marks what changed. Called after each change of Path and
// after a save, so that a new file appears.
VOID FillOcProfileFileList(VOID) {
  if (mState.Path == nullptr) {
    return;
  }
  UINT32 Count = 0;
  CHAR16 **Lines = FlashListLines(mState.Path, kProfileFilters, 2, &Count);
  if (Lines == nullptr) {
    // The new listing is taken before the old one is freed, so a failed listing leaves the shown
    // rows valid.
    return;
  }
  FlashFreeLines(&mState.FileLines, &mState.FileLineCount);
  mState.FileLines = Lines;
  mState.FileLineCount = Count;
  StoreJoined(STR_OC_PATH_LINE, STR_OC_FILE_PATH, u"%s", mState.Path);
  LayoutNode *PathLine = PageNode(OC_NODE_PATH_LINE);
  if (PathLine != nullptr) {
    PathLine->PendingUpdate = PENDING_REBUILD;
  }
  LayoutNode *Files = PageNode(OC_NODE_FILE_LIST);
  if (Files != nullptr) {
    Files->PendingUpdate = PENDING_REBUILD;
    // While the header is being filled the list has no widget yet, and the launch's own ShowPage
    // will create it; only a list already on screen needs the deferred refresh.
    if (Files->Widget != nullptr) {
      ShowWithFileFocus();
    }
  }
}

VOID OcProfileExit(VOID) {
  // The key that asked must not answer the question too.
  if (gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  UINT8 Answer = 1;
  MessageBoxById(STR_OC_LEAVE, u"", MESSAGE_BOX_YES_NO, &Answer);
  if (Answer == 0) {
    // Ends the loops still running beneath this handler, since they all watch this flag;
    // OcProfileLaunch then restores the earlier page.
    CApplication::GetInstance()->modalExit = TRUE;
    return;
  }
  StayOpen();
}

BOOLEAN OcProfileRunning(VOID) {
  return mRunning;
}

// Frees what a launch leaves behind, as OcProfileLaunch itself keeps the page, path and lines when
// it returns. The refresh object goes first because its Update uses the page. It must not be
// called while the tool is running.
VOID OcProfileRelease(VOID) {
  if (mListRefresh != nullptr) {
    mListRefresh->Release();
    mListRefresh = nullptr;
  }
  PopupFreePage(&mPageBlock);
  gOcProfilePage = nullptr;
  FlashFreeLines(&mState.FileLines, &mState.FileLineCount);
  FreeAndNull(&mState.Path);
  mState = OC_PROFILE_STATE{};
}

// Blocks until the user leaves. EFI_SUCCESS says only that the tool was opened and closed, not
// that a profile was saved or loaded.
EFI_STATUS EFIAPI OcProfileLaunch(IN VOID *ProfileCallback) {
  if (EFI_ERROR(UsbRefreshVolumes()) || gUsbVolumes.UsbVolumeCount == 0) {
    UsbFreeVolumes();
    TellPlain(STR_OC_LAUNCH_TITLE, STR_OC_LAUNCH_NO_USB);
    return EFI_LOAD_ERROR;
  }
  EFI_STATUS Status = FillOcProfileHeader();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mState.Callback = reinterpret_cast<OC_PROFILE_CALLBACK>(ProfileCallback);
  // Taken before ShowPage, while these globals still name the page the tool was opened from.
  mState.ReturnPage = gShownPage;
  mState.ReturnFocus = gShownPageBinding;
  LayoutNode *Drives = PageNode(OC_NODE_DRIVE_LIST);
  ShowPage(gOcProfilePage, Drives != nullptr ? NodeGetBinding(Drives) : nullptr);
  mRunning = TRUE;
  CApplication::GetInstance()->RunModalLoop();
  mRunning = FALSE;
  if (mState.ReturnPage != nullptr) {
    ShowPage(mState.ReturnPage, mState.ReturnFocus);
  }
  return EFI_SUCCESS;
}

VOID OnOcProfileDrive(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  INT32 Index = FlashListEventRow(Binding, Event, gUsbVolumes.UsbPaths,
                                  (UINT32)gUsbVolumes.UsbVolumeCount, OcProfileExit);
  // A negative index means the event chose no row. The upper bound is tested against the current
  // volume count before UsbPaths is indexed.
  if (Index < 0 || (UINT64)Index >= gUsbVolumes.UsbVolumeCount || mState.Path == nullptr) {
    return;
  }
  // The drive's path replaces the whole folder: choosing the second drive from a deep folder sets
  // Path to UsbPaths[1], with nothing of the old folder kept.
  WideFormatN(mState.Path, USB_PATH_MAX, u"%s", gUsbVolumes.UsbPaths[Index]);
  FillOcProfileFileList();
}

VOID OnOcProfileFile(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (mState.Path == nullptr) {
    return;
  }
  INT32 Index =
      FlashListEventRow(Binding, Event, mState.FileLines, mState.FileLineCount, OcProfileExit);
  if (Index < 0) {
    return;
  }
  // The stored lines are only display texts, so the folder is listed again for names and directory
  // flags. The row number is used as an index into this listing, which therefore has to use the
  // same path and filters as FillOcProfileFileList.
  DIRECTORY_LISTING *Listing = UsbListDirectory(&gUsbVolumes, mState.Path, kProfileFilters, 2);
  if (Listing == nullptr || (UINT64)Index >= Listing->Count) {
    UsbFreeDirectoryListing(&Listing);
    return;
  }
  if (Listing->IsDirectory[Index] != 0) {
    // A folder too deep for the path is refused; the path stays where it was.
    if (FlashPathEnter(mState.Path, Listing->Names[Index])) {
      // No StayOpen here: entering a folder opens no message box, so the modal run is still going.
      FillOcProfileFileList();
    } else {
      Tell(STR_OC_BOX_TITLE, STR_OC_PATH_TOO_LONG);
      StayOpen();
    }
  } else {
    LoadProfile(Listing->Names[Index]);
    StayOpen();
  }
  UsbFreeDirectoryListing(&Listing);
}

// The root row's handler. It reads the key from the application's record instead of Data, and
// ignores keys other than Esc and F2.
VOID OnOcProfileKey(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  const KEY_RECORD &Key = CApplication::GetInstance()->keyRecord;
  BOOLEAN Ctrl = (Key.KeyShiftState & (EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED)) != 0;
  if (Key.ScanCode == SCAN_ESC) {
    OcProfileExit();
    return;
  }
  if (Key.ScanCode != SCAN_F2) {
    return;
  }
  if (Ctrl) {
    SaveAs(STR_OC_REPORT_PROMPT, u"_setting.txt", TRUE);
  } else {
    SaveAs(STR_OC_SAVE_PROMPT, u".CMO", FALSE);
  }
  // Must come before StayOpen, which returns only when the nested run ends; the other way round
  // the saved file would be missing from the list.
  FillOcProfileFileList();
  StayOpen();
}

VOID OnOcProfileExitButton(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  OcProfileExit();
}
