#include "frontend/flash/FlashUtility.h"

#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ui/TextScreen.h"
#include "frontend/flash/FlashInternal.h"
#include "frontend/netpages/NetPages.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/shell/Shell.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/app/Application.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/SetupServices.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/SetupVariable.h"
#include "resources/OrnSetupStrings.h"

// The utility keeps its path, lists and pages from one opening to the next:
// the templates stay trimmed by the board's feature bytes, and the pages are
// built again from them at every opening.

namespace {

FLASH_UTILITY_STATE mState = {};
FLASH_PAGE_SERVICES mServices = {};

/// The running firmware's version parts and date are the build's own.
const CHAR8 kBuildVersion1[] = "52";
const CHAR8 kBuildVersion2[] = "14";
const CHAR8 kBuildDate[] = "08/21/2019";

/// The bytes of "Setup" the Bitlocker notice reads.
constexpr UINTN kSetupStoredByte = 13;
constexpr UINTN kSetupCachedByte = 18;

/// A file-list line: the time, the size or "<DIR>", and a name of up to 255 characters.
constexpr UINTN kLineChars = 320;

const CHAR16 *const kImageFilters[] = {u".cap", u".CAP"};

UINT32 BootMode() {
  return mServices.BootMode != nullptr ? mServices.BootMode() : 0;
}

/// The front end's string Id as a pool copy (NULL when it cannot be read).
CHAR16 *FetchText(UINT16 Id) {
  return HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
}

/// A line "Lead + Rest" under Id, Lead being the front end's string LeadId.
VOID StoreJoined(UINT16 Id, UINT16 LeadId, const CHAR16 *Format, ...) {
  CHAR16 *Lead = FetchText(LeadId);
  CHAR16 Rest[FLASH_PATH_CHARS + 80];
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Rest, sizeof(Rest) / sizeof(Rest[0]), Format, Args);
  va_end(Args);
  CHAR16 Line[FLASH_PATH_CHARS + 120];
  WideFormat(Line, u"%s%s", Lead != nullptr ? Lead : u"", Rest);
  FreeAndNull(&Lead);
  FlashStoreText(Id, Line);
}

VOID MarkText(UINT32 NodeId) {
  LayoutNode *Node = FlashNodeById(NodeId);
  if (Node != nullptr) {
    Node->PendingUpdate = PENDING_REBUILD;
  }
}

/// "File Path: " and the current folder in the path line.
VOID StorePathLine() {
  StoreJoined(STR_FLASH_FILE_PATH_LINE, STR_FLASH_FILE_PATH, u"%s", mState.Path);
  MarkText(FLASH_NODE_PATH_LINE);
}

VOID FreeLines(CHAR16 ***Lines, UINT32 *Count) {
  if (*Lines != nullptr) {
    for (UINT32 Index = 0; Index < *Count; Index++) {
      FreeAndNull(&(*Lines)[Index]);
    }
  }
  FreeAndNull(Lines);
  *Count = 0;
}

NodeBinding *ListBinding(UINT32 LocalId) {
  return NodeGetBinding(FlashNodeById(FLASH_NODE_BASE + (LocalId - FLASH_LOCAL_ROOT)));
}

/// The board's two feature bytes: the stored variable, else the setup's cached defaults.
VOID ReadBoardItems() {
  UINT8 Items[FLASH_ITEM_CONTROL_SIZE] = {};
  UINTN Size = sizeof(Items);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                 &gOrnBoardItemControlGuid, nullptr, &Size, Items)) ||
      Size != sizeof(Items)) {
    ZeroMem(Items, sizeof(Items));
    VELK_SETUP_SERVICES_PROTOCOL *Setup = nullptr;
    VOID *Cached = nullptr;
    UINTN CachedSize = 0;
    if (!EFI_ERROR(gBS->LocateProtocol(&gVelkSetupServicesProtocolGuid, nullptr,
                                       reinterpret_cast<VOID **>(&Setup))) &&
        Setup != nullptr && Setup->FindVariableByName != nullptr &&
        !EFI_ERROR(Setup->FindVariableByName(u"SIBoardItemControl", &gOrnBoardItemControlGuid,
                                             &Cached, &CachedSize)) &&
        Cached != nullptr && CachedSize >= sizeof(Items)) {
      CopyMem(Items, Cached, sizeof(Items));
    }
  }
  mState.NoSmallLogo = Items[FLASH_ITEM_NO_SMALL_LOGO] == 1;
  mState.Internet = Items[FLASH_ITEM_INTERNET] == 1;
}

/// Whether the Bitlocker notice applies: stored "Setup" byte 13 is 1 and the
/// engine's cached byte 18 is 0.
BOOLEAN NoticeApplies() {
  // The whole variable: a board's "Setup" may be longer than the bytes read here.
  UINTN Size = 0;
  UINT8 *Stored =
      static_cast<UINT8 *>(VarReadAlloc(u"Setup", &gOrnSetupVariableGuid, nullptr, &Size));
  BOOLEAN StoredSet = Stored != nullptr && Size > kSetupStoredByte && Stored[kSetupStoredByte] == 1;
  FreeAndNull(&Stored);
  static VELK_SETUP_SERVICES_PROTOCOL *Setup = nullptr;
  if (Setup == nullptr && EFI_ERROR(gBS->LocateProtocol(&gVelkSetupServicesProtocolGuid, nullptr,
                                                        reinterpret_cast<VOID **>(&Setup)))) {
    Setup = nullptr;
  }
  VOID *Cached = nullptr;
  UINTN CachedSize = 0;
  if (!StoredSet || Setup == nullptr || Setup->FindVariableByName == nullptr ||
      EFI_ERROR(
          Setup->FindVariableByName(u"Setup", &gOrnSetupVariableGuid, &Cached, &CachedSize)) ||
      Cached == nullptr || CachedSize <= kSetupCachedByte) {
    return FALSE;
  }
  return static_cast<const UINT8 *>(Cached)[kSetupCachedByte] == 0;
}

BOOLEAN AskYes(UINT16 TitleId, UINT16 TextId) {
  UINT8 Answer = 1;
  MessageBoxByIds(TitleId, TextId, MESSAGE_BOX_YES_NO, &Answer);
  return Answer == 0;
}

VOID TellByIds(UINT16 TitleId, UINT16 TextId) {
  UINT8 Answer = 0;
  MessageBoxByIds(TitleId, TextId, MESSAGE_BOX_OK, &Answer);
}

/// The file road from the notice to the core's checks, questions and flash.
VOID ChooseImageFile(const CHAR16 *Name) {
  CHAR16 FullPath[FLASH_PATH_CHARS];
  if (WideStrLen(mState.Path) + WideStrLen(Name) >= FLASH_PATH_CHARS) {
    return;
  }
  WideFormat(FullPath, u"%s%s", mState.Path, Name);
  if (NoticeApplies() && !AskYes(STR_FLASH_NOTICE_TITLE, STR_FLASH_NOTICE_TEXT)) {
    return;
  }
  if (!AskYes(STR_FLASH_BOX_TITLE, STR_FLASH_READ_THIS_FILE)) {
    FlashPageShow();
    return;
  }
  VOID *Image = nullptr;
  UINT64 Length = 0;
  if (EFI_ERROR(FlashReadImageFile(FullPath, &Image, &Length))) {
    return;
  }
  if (mServices.FlashImageBuffer != nullptr) {
    mServices.FlashImageBuffer(Image, (UINTN)Length);
  }
  // Back here the image was refused or declined: its driver no longer runs.
  FreeAndNull(&Image);
}

/// Shows Page with the node of Focus focused, for the loop to do once the list stopped reporting.
VOID RefreshAfterListChange() {
  LayoutNode *Files = FlashNodeById(FLASH_NODE_BASE + (FLASH_LOCAL_FILE_LIST - FLASH_LOCAL_ROOT));
  if (Files == nullptr || Files->Widget == nullptr) {
    return;
  }
  StorePathLine();
  Files->PendingUpdate = PENDING_REBUILD;
  PostPageRefresh(gFlashPage, ListBinding(FLASH_LOCAL_FILE_LIST));
}

/// The drive list's binding once it has a widget (there is none without a volume).
NodeBinding *DriveListFocus() {
  LayoutNode *Drives = FlashNodeById(FLASH_NODE_BASE + (FLASH_LOCAL_DRIVE_LIST - FLASH_LOCAL_ROOT));
  return Drives != nullptr && Drives->Widget != nullptr ? NodeGetBinding(Drives) : nullptr;
}

/// The list event's index: its first word (a list box's activation hands only a 16-bit row).
INT32 EventIndex(const ROW_LIST_EVENT *Event) {
  INT16 Index = -1;
  CopyMem(&Index, Event, sizeof(Index));
  return Index;
}

BOOLEAN IsDotDot(const CHAR16 *Name) {
  return Name[0] == u'.' && Name[1] == u'.' && Name[2] == 0;
}

} // namespace

FLASH_UTILITY_STATE *FlashState(VOID) {
  return &mState;
}

VOID FlashStoreText(UINT16 Id, const CHAR16 *Text) {
  UINT16 Kept = Id;
  PopupStoreText(&Kept, Text);
}

EFI_STATUS FlashReadImageFile(IN const CHAR16 *FullPath, OUT VOID **Image, OUT UINT64 *Length) {
  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, FullPath, EFI_FILE_MODE_READ);
  if (File == nullptr) {
    return EFI_LOAD_ERROR;
  }
  // An image past the limit is refused before anything is allocated for it.
  UINT64 Size = 0;
  BOOLEAN Fits = !EFI_ERROR(UsbGetFileSize(File, &Size, 0)) && Size <= FLASH_IMAGE_LIMIT;
  if (!Fits || UsbReadFile(File, Image, Length, 0) == 0) {
    File->Close(File);
    TellByIds(STR_FLASH_BOX_TITLE, STR_FLASH_READING_FAILED);
    return EFI_LOAD_ERROR;
  }
  File->Close(File);
  return EFI_SUCCESS;
}

VOID FlashPageSetServices(IN const FLASH_PAGE_SERVICES *Services OPTIONAL) {
  mServices = Services != nullptr ? *Services : FLASH_PAGE_SERVICES{};
}

BOOLEAN FlashPathEnter(IN OUT CHAR16 *Path, IN const CHAR16 *Name) {
  if (Path == nullptr || Name == nullptr || Name[0] == 0) {
    return FALSE;
  }
  UINTN Length = WideStrLen(Path);
  if (IsDotDot(Name)) {
    // Up one level: cut after the backslash before the last component.
    if (Length < 2) {
      return FALSE;
    }
    UINTN Cut = Length - 1;
    while (Cut > 0 && Path[Cut - 1] != u'\\') {
      Cut--;
    }
    if (Cut == 0) {
      return FALSE; // already at the volume's root
    }
    Path[Cut] = 0;
    return TRUE;
  }
  UINTN NameLength = WideStrLen(Name);
  if (Length + NameLength + 1 > FLASH_PATH_CHARS - 1) {
    return FALSE;
  }
  CopyMem(Path + Length, Name, NameLength * sizeof(CHAR16));
  Path[Length + NameLength] = u'\\';
  Path[Length + NameLength + 1] = 0;
  return TRUE;
}

VOID FlashFormatListLine(OUT CHAR16 *Line, IN UINTN Chars, IN const EFI_TIME *Time,
                         IN BOOLEAN IsDirectory, IN UINT64 Size, IN const CHAR16 *Name) {
  CHAR16 When[32];
  WideFormat(When, u"%02d/%02d/%d %02d:%02d", Time->Month, Time->Day, Time->Year, Time->Hour,
             Time->Minute);
  if (IsDirectory) {
    WideFormatN(Line, Chars, u"%s          %s        %s", When, u"<DIR>", Name);
  } else {
    WideFormatN(Line, Chars, u"%s     %10ld        %s", When, Size, Name);
  }
}

VOID FlashFormatTargetLine(OUT CHAR16 *Line, IN UINTN Chars, IN const CHAR16 *Path,
                           IN const CHAR8 *Model, IN const CHAR8 *Version1,
                           IN const CHAR8 *Version2) {
  CHAR16 *Lead = FetchText(STR_FLASH_FILE_PATH);
  WideFormatN(Line, Chars, u"%s%s%a-VELK-%a%a.CAP", Lead != nullptr ? Lead : u"File Path: ", Path,
              Model, Version1, Version2);
  FreeAndNull(&Lead);
}

EFI_STATUS FlashUtilityOpen(VOID) {
  mState.UsbPresent = TRUE;
  if (EFI_ERROR(UsbRefreshVolumes()) || gUsbVolumes.VolumeCount == 0) {
    UsbFreeVolumes();
    mState.UsbPresent = FALSE;
  }
  ReadBoardItems();
  if (mState.Path == nullptr) {
    mState.Path = static_cast<CHAR16 *>(MemAllocZeroed(FLASH_PATH_CHARS * sizeof(CHAR16)));
  }
  if (mState.Path != nullptr) {
    WideFormatN(mState.Path, FLASH_PATH_CHARS, u"fs0:\\");
    StoreJoined(STR_FLASH_FILE_PATH_LINE, STR_FLASH_FILE_PATH, u"%s", mState.Path);
  }
  // A new opening shows no image yet: the lines carry their leads alone.
  FlashStoreText(STR_FLASH_STATUS_LINE, nullptr);
  FlashPageShowImageInfo("", "", "", "");
  if (!EFI_ERROR(BuildZoFlashPage())) {
    FillCurrentBiosInfo();
    if (mState.UsbPresent && mState.Path != nullptr) {
      FillFlashFileList();
    }
    mState.ReturnPage = gShownPage;
    mState.ReturnFocus = gShownPageBinding;
    ShowPage(gFlashPage, nullptr);
    ShowFlashProgress(2);
    // The flash page is the page that closing pages return to: Esc on the
    // update-method page comes back here, not to setup's main page.
    mState.ReturnMain = gMainPage;
    mState.ReturnMainFocus = gReturnBinding;
    gMainPage = gFlashPage;
    gReturnBinding = DriveListFocus();
    if (mServices.FlashFromCapsule != nullptr) {
      mServices.FlashFromCapsule();
    }
    UINT32 Mode = BootMode();
    if (mState.Internet && Mode != SHELL_BOOT_MODE_FLASH_UPDATE &&
        Mode != SHELL_BOOT_MODE_RECOVERY && !EFI_ERROR(BuildUpdateMethodPage())) {
      ShowPage(gUpdateMethodPage, nullptr);
    }
  }
  // The request is consumed once, whatever it was.
  return FlashWriteEnterZoUpdate(0);
}

EFI_STATUS FlashWriteEnterZoUpdate(IN UINT8 Value) {
  // A request an OS tool left with runtime access keeps its attributes: a
  // write with others would be refused and the request would never change.
  UINT8 Enter = 0;
  UINTN Size = sizeof(Enter);
  UINT32 Attributes = 0;
  UINT32 Wanted = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"EnterZoUpdate"),
                                  &gEnterZoUpdateVariableGuid, &Attributes, &Size, &Enter)) &&
      (Attributes & Wanted) == Wanted) {
    Wanted = Attributes;
  }
  Enter = Value;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"EnterZoUpdate"), &gEnterZoUpdateVariableGuid,
                          Wanted, sizeof(Enter), &Enter);
}

VOID FillCurrentBiosInfo(VOID) {
  CHAR8 Model[64];
  if (mServices.RunningModel == nullptr || !mServices.RunningModel(Model, sizeof(Model))) {
    return; // no flash service: the lines stay empty
  }
  StoreJoined(STR_FLASH_CURRENT_MODEL, STR_FLASH_MODEL, u" %a", Model);
  StoreJoined(STR_FLASH_CURRENT_VERSION, STR_FLASH_VERSION, u" %a%a", kBuildVersion1,
              kBuildVersion2);
  StoreJoined(STR_FLASH_CURRENT_DATE, STR_FLASH_DATE, u"%a", kBuildDate);
}

CHAR16 **FlashListLines(IN const CHAR16 *Path, IN const CHAR16 *const *Filters,
                        IN UINTN FilterCount, OUT UINT32 *Count) {
  *Count = 0;
  DIRECTORY_LISTING *Listing = UsbListDirectory(&gUsbVolumes, Path, Filters, FilterCount);
  if (Listing == nullptr) {
    return nullptr;
  }
  UINT32 Lines = (UINT32)Listing->Count;
  CHAR16 **Texts = static_cast<CHAR16 **>(MemAllocZeroed((Lines + 1) * sizeof(CHAR16 *)));
  for (UINT32 Index = 0; Texts != nullptr && Index < Lines; Index++) {
    CHAR16 Line[kLineChars];
    FlashFormatListLine(Line, kLineChars, &Listing->Times[Index], Listing->IsDirectory[Index] != 0,
                        Listing->Sizes[Index], Listing->Names[Index]);
    Texts[Index] = WideStrDup(Line);
  }
  UsbFreeDirectoryListing(&Listing);
  if (Texts != nullptr) {
    *Count = Lines;
  }
  return Texts;
}

VOID FlashFreeLines(IN OUT CHAR16 ***Lines, IN OUT UINT32 *Count) {
  FreeLines(Lines, Count);
}

VOID FillFlashFileList(VOID) {
  UINT32 Count = 0;
  CHAR16 **Lines = FlashListLines(mState.Path, kImageFilters, 2, &Count);
  if (Lines == nullptr) {
    return;
  }
  FreeLines(&mState.FileLines, &mState.FileLineCount);
  mState.FileLines = Lines;
  mState.FileLineCount = Count;
  RefreshAfterListChange();
}

VOID ShowFlashProgress(IN UINT8 Mode) {
  LayoutNode *Bar = FlashNodeById(FLASH_NODE_PROGRESS);
  if (Bar != nullptr && Bar->Widget != nullptr) {
    static_cast<CControl *>(Bar->Widget)
        ->SetState(Mode == 2 ? NODE_STATE_HIDDEN : NODE_STATE_NORMAL);
  }
}

VOID ShowFlashProcessing(VOID) {
  CHAR16 *Text = FetchText(STR_FLASH_PROCESSING);
  FlashStoreText(STR_FLASH_STATUS_LINE, Text);
  FreeAndNull(&Text);
  MarkText(FLASH_NODE_STATUS_LINE);
  LayoutNode *Help = FlashNodeById(FLASH_NODE_HELP_PANEL);
  if (Help != nullptr && Help->Widget != nullptr) {
    NodeTreeReleaseWidgets(Help);
  }
  FlashPageShow();
  ShowFlashProgress(1);
  FlashPageModalPass();
}

VOID ZoFlashExitConfirm(VOID) {
  // The key that asked (Esc reaches the key-code and the text input alike)
  // must not answer the question too.
  if (gST->ConIn != nullptr) {
    gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  if (!AskYes(STR_FLASH_BOX_TITLE, STR_FLASH_LEAVE)) {
    return; // the box showed the page it came from again
  }
  mState.Method = FLASH_METHOD_NONE;
  FlashGiveBackMainPage();
  if (mState.ReturnPage != nullptr) {
    ShowPage(mState.ReturnPage, mState.ReturnFocus);
  }
  if (BootMode() == SHELL_BOOT_MODE_RECOVERY) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    for (;;) {
    }
  }
  if (!gSetupPagesReady) {
    // Opened before any setup page (a flash update boot): leaving ends setup.
    CApplication::GetInstance()->quit = TRUE;
  }
}

VOID FlashGiveBackMainPage(VOID) {
  if (gFlashPage != nullptr && gMainPage == gFlashPage) {
    gMainPage = mState.ReturnMain;
    gReturnBinding = mState.ReturnMainFocus;
  }
  mState.ReturnMain = nullptr;
  mState.ReturnMainFocus = nullptr;
}

VOID FlashUtilityRelease(VOID) {
  FreeUpdateMethodPage();
  FreeFlashPage();
  FreeLines(&mState.FileLines, &mState.FileLineCount);
  FreeLines(&mState.DriveLines, &mState.DriveLineCount);
  FreeAndNull(&mState.Path);
  UsbFreeVolumes();
  mState = FLASH_UTILITY_STATE{};
}

UINTN FlashPageMessageBox(IN UINT16 TitleId, IN const CHAR16 *Title, IN UINT16 TextId,
                          IN const CHAR16 *Text, IN BOOLEAN YesNo) {
  UINT8 Type = YesNo ? MESSAGE_BOX_YES_NO : MESSAGE_BOX_OK;
  UINT8 Answer = 1;
  if (TitleId != 0 && TextId != 0) {
    MessageBoxByIds(TitleId, TextId, Type, &Answer);
  } else if (TitleId != 0) {
    MessageBoxById(TitleId, Text, Type, &Answer);
  } else {
    MessageBoxText(const_cast<CHAR16 *>(Title != nullptr ? Title : u""),
                   const_cast<CHAR16 *>(Text != nullptr ? Text : u""), Type, &Answer);
  }
  return Answer == 0 ? 0 : 1;
}

VOID FlashPageModalPass(VOID) {
  if (gFlashPage == nullptr) {
    return; // no screen of setup's yet (the POST handshake's capsule road)
  }
  CApplication *App = CApplication::GetInstance();
  UINT8 Saved = gModalOnePass;
  gModalOnePass = 1;
  App->RunModalLoop();
  gModalOnePass = Saved;
}

VOID FlashPageShow(VOID) {
  if (gFlashPage != nullptr) {
    ShowPage(gFlashPage, nullptr);
  }
}

VOID FlashPageSetProgress(IN UINT32 Done, IN UINT32 Total) {
  LayoutNode *Bar = FlashNodeById(FLASH_NODE_PROGRESS);
  if (Bar != nullptr && Bar->Widget != nullptr) {
    static_cast<CControl *>(Bar->Widget)->SetValue(&Done, Total);
  }
}

VOID FlashPageShowImageInfo(IN const CHAR8 *Model, IN const CHAR8 *Version1,
                            IN const CHAR8 *Version2, IN const CHAR8 *Date) {
  StoreJoined(STR_FLASH_IMAGE_MODEL, STR_FLASH_MODEL, u"%a", Model);
  StoreJoined(STR_FLASH_IMAGE_VERSION, STR_FLASH_VERSION, u"%a%a", Version1, Version2);
  StoreJoined(STR_FLASH_IMAGE_DATE, STR_FLASH_DATE, u"%a", Date);
  LayoutNode *Panel = FlashNodeById(FLASH_NODE_INFO_PANEL);
  if (Panel != nullptr) {
    Panel->PendingUpdate = PENDING_REBUILD;
  }
}

VOID FlashPageShowFlashName(IN const CHAR8 *Model, IN const CHAR8 *Version1,
                            IN const CHAR8 *Version2) {
  CHAR16 Line[FLASH_PATH_CHARS + 120];
  FlashFormatTargetLine(Line, sizeof(Line) / sizeof(Line[0]), mState.Path, Model, Version1,
                        Version2);
  FlashStoreText(STR_FLASH_FILE_PATH_LINE, Line);
  LayoutNode *PathLine = FlashNodeById(FLASH_NODE_PATH_LINE);
  if (PathLine != nullptr) {
    PathLine->PendingUpdate = PENDING_REBUILD;
    if (PathLine->Widget != nullptr) {
      NodeTreeApplyPending(PathLine);
    }
  }
}

INT32 FlashListEventRow(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event, IN CHAR16 **Lines,
                        IN UINT32 Count, IN VOID (*Leave)(VOID)) {
  if (Event == nullptr) {
    return -1;
  }
  INT32 Index = EventIndex(Event);
  if (Index == -1) {
    ROW_RECORD_EX *Record =
        Binding != nullptr ? static_cast<ROW_RECORD_EX *>(Binding->Data) : nullptr;
    if (Record != nullptr) {
      Record->TextList = Lines;
      Record->TextCount = Count;
    }
    return -1;
  }
  if (Index == -2 && Leave != nullptr) {
    Leave();
  }
  return Index < 0 ? -1 : Index;
}

VOID OnFlashDriveChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  INT32 Index = FlashListEventRow(Binding, Event, gUsbVolumes.VolumeTitles,
                                  (UINT32)gUsbVolumes.VolumeCount, ZoFlashExitConfirm);
  if (Index < 0 || (UINT64)Index >= gUsbVolumes.VolumeCount || mState.Path == nullptr) {
    return;
  }
  WideFormatN(mState.Path, FLASH_PATH_CHARS, u"fs%d:\\", Index);
  FillFlashFileList();
}

VOID OnFlashFileChosen(IN NodeBinding *Binding, IN ROW_LIST_EVENT *Event) {
  if (Event == nullptr || mState.Path == nullptr) {
    return;
  }
  if (gUsbVolumes.VolumeCount == 0) {
    UsbRefreshVolumes();
  }
  INT32 Index =
      FlashListEventRow(Binding, Event, mState.FileLines, mState.FileLineCount, ZoFlashExitConfirm);
  if (Index < 0) {
    return;
  }
  DIRECTORY_LISTING *Listing = UsbListDirectory(&gUsbVolumes, mState.Path, kImageFilters, 2);
  if (Listing == nullptr || (UINT64)Index >= Listing->Count) {
    UsbFreeDirectoryListing(&Listing);
    return;
  }
  const CHAR16 *Name = Listing->Names[Index];
  if (Listing->IsDirectory[Index] != 0) {
    if (FlashPathEnter(mState.Path, Name)) {
      FillFlashFileList();
    }
  } else {
    ChooseImageFile(Name);
  }
  UsbFreeDirectoryListing(&Listing);
}

VOID OnFlashExit(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  ZoFlashExitConfirm();
}

VOID OnFlashEsc(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  if (CApplication::GetInstance()->keyRecord.ScanCode == SCAN_ESC) {
    ZoFlashExitConfirm();
  }
}

VOID OnUpdateMethodStorage(IN NodeBinding *Binding, IN VOID *Data) {
  (void)Binding, (void)Data;
  if (mState.Method != FLASH_METHOD_STORAGE) {
    mState.Method = FLASH_METHOD_STORAGE;
    return;
  }
  mState.Method = FLASH_METHOD_NONE;
  if (gFlashPage != nullptr) {
    ShowPage(gFlashPage, DriveListFocus());
  }
}

VOID OnUpdateMethodInternet(IN NodeBinding *Binding, IN VOID *Data) {
  if (mState.Method != FLASH_METHOD_INTERNET) {
    mState.Method = FLASH_METHOD_INTERNET;
    return;
  }
  mState.Method = FLASH_METHOD_NONE;
  SelectUpdateServer(Binding, Data);
}

VOID OnUpdateMethodNext(IN NodeBinding *Binding, IN VOID *Data) {
  if (mState.Method == FLASH_METHOD_STORAGE) {
    OnUpdateMethodStorage(Binding, Data);
  } else if (mState.Method == FLASH_METHOD_INTERNET) {
    OnUpdateMethodInternet(Binding, Data);
  }
}
