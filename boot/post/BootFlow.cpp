/*
 * Turns a boot flow number, read from UEFI variables, into actions described by the rows of one
 * table. BootFlowApply runs the current row's callback, message and page selection;
 * BootFlowFallback opens the row's setup page or tries the default boot files. Both look the row
 * up afresh, so a flow written in between takes effect. Their results reach other code through
 * return codes and shared globals such as gEnterSetup and gSetupStartPage. The remaining code
 * feeds the flow from the OS indications variable and shows the Secure Boot notices.
 */
#include "boot/post/BootFlow.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/image/ImageDecode.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "resources/OrnSetupStrings.h"

// Index into the page table, not a form id; BootFlowMatchOption sets it together with gEnterSetup.
UINT32 gSetupStartPage = 0;
// Number of the boot option to launch for the hotkey flow; (UINTN)-1 means none.
UINTN gHotkeyOption = (UINTN)-1;
// The open flow message, or null. It is set only once the box has been drawn, and CloseFlowMessage
// destroys it.
MESSAGE_BOX *gBootFlowMessage = nullptr;

// clang-format off
BOOT_FLOW_ENTRY gBootFlowTable[] = {
  // Flow     class   sub  form    msg secs  sel ret  noopt dflt skip callback
  {0x0,      0,      0,   0,      0,  0,    0,  1,   0,    0,   0,   nullptr},
  {0xA001,   1,      0,   0x2714, 0,  0,    1,  1,   0,    0,   0,   nullptr},
  {0xA002,   1,      0,   0x2714, 0,  0,    1,  1,   0,    0,   0,   nullptr},
  {0x1,      0xF00C, 0,   1,      0,  0,    1,  0,   0,    1,   0,   nullptr},
  {0x2,      0x40,   0,   1,      0,  0,    1,  1,   0,    1,   0,   nullptr},
  {0x9,      0x79,   0,   1,      0,  0,    1,  1,   0,    1,   0,   nullptr},
  {0x4,      1,      0,   0x2714, 0,  0,    1,  1,   0,    1,   0,   nullptr},
  {0xB,      0,      0,   0,      0,  0,    0,  1,   0,    0,   0,   BootFlowDrawBitmap},
  {0xA,      0,      0,   0,      0,  0,    0,  1,   0,    0,   0,   BootFlowBootHotkeyOption},
  {0x6,      0,      0,   0,      0,  0,    0,  1,   0,    0,   0,   BootFlowEnterSetup},
  {0x1005,   0,      0,   0,      0,  0,    0,  1,   0,    0,   0,   nullptr},
  {0x5,      0,      0,   0,      0,  0,    0,  1,   1,    0,   1,   nullptr},
  {0x7,      0,      0,   0,      0,  0,    0,  1,   0,    1,   1,   BootFlowSetBoot},
  {BOOT_FLOW_TABLE_END, 0, 0, 0,  0,  0,    0,  0,   0,    0,   0,   nullptr},
};
// clang-format on

namespace {

constexpr EFI_STRING_ID kSecureBootTitleId = STR_SECURE_BOOT_VIOLATION;
constexpr EFI_STRING_ID kSecureBootTextId = STR_SECURE_BOOT_VIOLATION_TEXT;
constexpr UINT16 kOkButtonId = 56;
constexpr UINT32 kSecureBootBoxType = 5;
constexpr UINT8 kCustomButtons = 4;

constexpr UINT64 kOsIndicationBootToFirmwareUi = 0x1;
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The picture goes exactly where the protocol says, clipped to the screen.
constexpr UINTN kPlacementExact = 9;

// A flow picture's BMP header states its size; no picture is larger.
constexpr UINT32 kMaxFlowBitmapSize = 64u * 1024 * 1024;

EFI_EVENT mBootFlowMessageTimer = nullptr;
/// The message box's strings: no title, the row's message.
MSGBOX_STRINGS mBootFlowMessageStrings = {};

OBJECT_METHODS *MessageMethods(MESSAGE_BOX *Box) {
  return Box->Popup.Control.Object.Methods;
}

/// Takes the open message down with the screen it covered, and its timer.
VOID CloseFlowMessage(VOID) {
  if (gBootFlowMessage != nullptr) {
    MessageMethods(gBootFlowMessage)->Destroy(gBootFlowMessage, TRUE);
    gBootFlowMessage = nullptr;
    ScreenFlush();
  }
  // Tested apart from the box, since a message whose row gives 0 seconds has no timer.
  if (mBootFlowMessageTimer != nullptr) {
    EventClose(&mBootFlowMessageTimer);
  }
}

/// Step 3: the row's message on the text screen, closed by its timer.
VOID ShowFlowMessage(const BOOT_FLOW_ENTRY *Row) {
  // A second pass over the table replaces the message of the first.
  CloseFlowMessage();
  GfxSetConsoleScreen(FALSE);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->Reset(gST->ConOut, FALSE);
  }
  // Read after the console reset, so the geometry is the one the reset left in force.
  ScreenSetGeometryFromConsole();
  ScreenReset();
  mBootFlowMessageStrings.TitleId = 0;
  mBootFlowMessageStrings.MessageId = Row->MessageId;
  MESSAGE_BOX *Box = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Create(reinterpret_cast<VOID **>(&Box)))) {
    return;
  }
  CONTROL_INFO Head;
  ZeroMem(&Head, sizeof(Head));
  Head.HiiHandle = CONTROL_HANDLE_ENGINE;
  Head.Flags = CONTROL_FLAG_PARSED;
  // Initialise gets the address of the strings record here. The record is a file static because
  // the box outlives this function.
  Head.Opcode = (UINT64)(UINTN)&mBootFlowMessageStrings;
  if (EFI_ERROR(MessageMethods(Box)->Initialise(Box, &Head))) {
    // gBootFlowMessage is still null here, so CloseFlowMessage would never find this box; it has
    // to be destroyed on the spot.
    MessageMethods(Box)->Destroy(Box, TRUE);
    return;
  }
  MsgBoxSetType(Box, MSGBOX_BUTTONS_NONE);
  MessageMethods(Box)->Draw(Box);
  ScreenFlush();
  gBootFlowMessage = Box;
  // Timer units are 100 ns: 5 seconds become 50,000,000, computed in 64 bits so that a large count
  // does not wrap. If the event cannot be created or started, the message simply stays up until
  // the next CloseFlowMessage.
  if (Row->MessageSeconds != 0 &&
      !EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BootFlowCloseMessage,
                                  nullptr, &mBootFlowMessageTimer)) &&
      EFI_ERROR(gBS->SetTimer(mBootFlowMessageTimer, TimerRelative,
                              (UINT64)Row->MessageSeconds * 10000000ULL))) {
    EventClose(&mBootFlowMessageTimer);
  }
}

// The first row with the number wins. The end marker is tested before the comparison, so it can
// never be returned as a row.
BOOT_FLOW_ENTRY *FindRow(UINT32 Flow) {
  for (BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
    if (Row->Flow == Flow) {
      return Row;
    }
  }
  return nullptr;
}

} // namespace

//
// ---- variables -----------------------------------------------------------------
//

BOOLEAN PostReadU32(IN CONST CHAR16 *Name, IN EFI_GUID *Guid, OUT UINT32 *Value) {
  *Value = 0;
  // Read into a local so that Value stays 0 on every failure. A shorter variable reads
  // successfully and is caught by the size test; a longer one already fails in GetVariable.
  UINT32 Data = 0;
  UINTN Size = sizeof(Data);
  if (gRT == nullptr ||
      EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Size, &Data)) ||
      Size != sizeof(Data)) {
    return FALSE;
  }
  *Value = Data;
  return TRUE;
}

// Written without the non-volatile attribute and for boot services only: the request is gone after
// a reset and the OS cannot see it.
EFI_STATUS PostWriteBootFlow(IN UINT32 Value) {
  if (gRT == nullptr) {
    return EFI_NOT_READY;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(BOOT_FLOW_VARIABLE_NAME), &gOrnBootFlowVariableGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
}

// A nonzero TPM flow overrides the ordinary one: 0x1 with a TPM flow of 0xA001 gives 0xA001. With
// neither variable readable the result is 0, which has a row of its own that does nothing.
UINT32 BootFlowCurrent(VOID) {
  UINT32 Flow = 0;
  PostReadU32(BOOT_FLOW_VARIABLE_NAME, &gOrnBootFlowVariableGuid, &Flow);
  UINT32 TpmFlow = 0;
  if (PostReadU32(TPM_BOOT_FLOW_VARIABLE_NAME, &gOrnTpmBootFlowVariableGuid, &TpmFlow) &&
      TpmFlow != 0) {
    Flow = TpmFlow;
  }
  return Flow;
}

//
// ---- the two steps --------------------------------------------------------------------
//

EFI_STATUS BootFlowApply(VOID) {
  BOOT_FLOW_ENTRY *Row = FindRow(BootFlowCurrent());
  if (Row == nullptr) {
    return EFI_SUCCESS;
  }
  // The status is only kept for the return below; a failed callback does not stop the message or
  // the page selection.
  EFI_STATUS CallbackStatus = Row->Callback != nullptr ? Row->Callback(Row) : EFI_SUCCESS;
  if (Row->MessageId != 0) {
    ShowFlowMessage(Row);
  }
  if (Row->SelectPage && Row->PageClass != 0) {
    BootFlowMatchOption(Row);
  }
  if (!Row->SkipWait) {
    // Flow 0x6 passes on its callback's status, while flow 0x1 reports EFI_UNSUPPORTED whatever
    // happened.
    return Row->ReturnCallbackStatus ? CallbackStatus : EFI_UNSUPPORTED;
  }
  // Comes after the page selection and the callback, so it also cancels a setup request either of
  // them made.
  gEnterSetup = FALSE;
  return EFI_NOT_STARTED;
}

EFI_STATUS BootFlowFallback(VOID) {
  BOOT_FLOW_ENTRY *Row = FindRow(BootFlowCurrent());
  if (Row == nullptr) {
    return EFI_SUCCESS;
  }
  // A row with a page class ends here even if no page matched, so its BootDefaultPaths is not
  // looked at. In the table above only flow 0x7 gets as far as the default files.
  if (Row->PageClass != 0) {
    BootFlowMatchOption(Row);
    return EFI_NOT_STARTED;
  }
  if (Row->BootDefaultPaths) {
    // Control comes back if the launch fails or the started program returns; either way the shell
    // is tried next, after its event has been signalled.
    BootLaunchFilePath(u"\\EFI\\BOOT\\BOOTX64.EFI");
    FireProtocolNotify(&gOrnBeforeShellEventGuid);
    BootLaunchFvFile(&gOrnShellFileGuid);
  }
  return Row->NoOptionMessage ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
}

// Class, subclass and form id must all match, and the first such page is taken. Flow 0x1 looks for
// class 0xF00C, subclass 0, form 1. Without a match both globals keep their values.
VOID BootFlowMatchOption(IN BOOT_FLOW_ENTRY *Row) {
  if (Row == nullptr) {
    return;
  }
  UINT32 Count = PageTableGetCount();
  for (UINT32 I = 0; I < Count; I++) {
    PAGE_INFO *Page = PageTableGetRecord(I);
    if (Page == nullptr) {
      continue;
    }
    FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
    if (FormSet != nullptr && FormSet->Class == Row->PageClass &&
        FormSet->SubClass == Row->PageSubclass && Page->FormId == Row->PageFormId) {
      gEnterSetup = TRUE;
      gSetupStartPage = I;
      return;
    }
  }
}

VOID EFIAPI BootFlowCloseMessage(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Context;
  // CloseFlowMessage closes only the current timer, so another event is closed here. Closing the
  // current one here as well would close it twice.
  if (Event != mBootFlowMessageTimer) {
    EventClose(&Event);
  }
  CloseFlowMessage();
}

//
// ---- row callbacks ----------------------------------------------------------------------
//

EFI_STATUS BootFlowEnterSetup(IN BOOT_FLOW_ENTRY *Row) {
  (VOID) Row;
  UINT32 Mask = PwdGetSetMask();
  // A user-only password, or both passwords with the user's level verified,
  // keeps the user out of setup.
  if (Mask == 1 || (Mask == 3 && gAccessLevel == 1)) {
    // A refusal also reports success; only the untouched gEnterSetup shows that setup was not
    // granted.
    return EFI_SUCCESS;
  }
  gPostState = POST_STATE_FLOW_SETUP;
  gEnterSetup = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS BootFlowBootHotkeyOption(IN BOOT_FLOW_ENTRY *Row) {
  (VOID) Row;
  // Boot option numbers have 16 bits. Without the range test the cast below would turn 0x10001
  // into option 1.
  if (gHotkeyOption == (UINTN)-1 || gHotkeyOption > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  return BootLaunchByNumber((UINT16)gHotkeyOption, nullptr, 0);
}

EFI_STATUS BootFlowSetBoot(IN BOOT_FLOW_ENTRY *Row) {
  (VOID) Row;
  // Only leaves the request in gPendingBootFlow; nothing is booted from here.
  gPendingBootFlow = BOOT_FLOW_BOOT_AT_ONCE;
  return EFI_SUCCESS;
}

EFI_STATUS BootFlowDrawBitmap(IN BOOT_FLOW_ENTRY *Row) {
  (VOID) Row;
  ORN_FLOW_BITMAP_PROTOCOL *Bitmap = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(&gOrnFlowBitmapProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Bitmap));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Bitmap == nullptr || Bitmap->GetImage == nullptr || Bitmap->Finish == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN X = 0;
  UINTN Y = 0;
  VOID *Image = nullptr;
  Status = Bitmap->GetImage(Bitmap, &X, &Y, &Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  // An image that is missing or not a BMP is not drawn, but Finish is still called, as it is after
  // each successful GetImage.
  if (Bytes != nullptr && Bytes[0] == 'B' && Bytes[1] == 'M') {
    // The file header's size field is the only bound the interface gives.
    UINT32 FileSize = (UINT32)Bytes[2] | ((UINT32)Bytes[3] << 8) | ((UINT32)Bytes[4] << 16) |
                      ((UINT32)Bytes[5] << 24);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN Height = 0;
    UINTN Width = 0;
    // The size bytes are stored lowest first: 36 10 0E 00 give 0x000E1036, or 921,654 bytes, which
    // is within the limit.
    if (FileSize <= kMaxFlowBitmapSize &&
        !EFI_ERROR(
            ImageDecodeWithin(Image, FileSize, GfxImagePixelLimit(), &Blt, &Width, &Height))) {
      GfxDrawBlt(Blt, kPlacementExact, Width, Height, (INTN)X, (INTN)Y, Width);
    }
    FreeAndNull(&Blt);
  }
  return Bitmap->Finish(Bitmap);
}

//
// ---- OS indications and the start-up request ---------------------------------------------
//

EFI_STATUS PostCheckOsIndications(VOID) {
  UINT64 Supported = kOsIndicationBootToFirmwareUi;
  EFI_STATUS Status = gRT->SetVariable(
      const_cast<CHAR16 *>(u"OsIndicationsSupported"), &gEfiGlobalVariableGuid,
      EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Supported), &Supported);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Indications = 0;
  UINT32 Attributes = 0;
  UINTN Size = sizeof(Indications);
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                            &Attributes, &Size, &Indications);
  // A value of the wrong size shows up in two ways: a shorter one is read with a smaller Size, a
  // longer one fails with EFI_BUFFER_TOO_SMALL.
  BOOLEAN Malformed =
      !EFI_ERROR(Status) ? Size != sizeof(Indications) : Status == EFI_BUFFER_TOO_SMALL;
  // Any failed read, a variable that does not exist included, resets it to 0. An absent variable
  // then counts as success, a malformed one as EFI_COMPROMISED_DATA once it has been rewritten.
  if (EFI_ERROR(Status) || Malformed) {
    UINT64 Zero = 0;
    Status = gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                              kNvBsRt, sizeof(Zero), &Zero);
    return Malformed && !EFI_ERROR(Status) ? EFI_COMPROMISED_DATA : Status;
  }
  if ((Indications & kOsIndicationBootToFirmwareUi) == 0) {
    return EFI_SUCCESS;
  }
  // The flow is written before the bit is cleared, so if this fails the OS's request is still
  // there on the next boot.
  Status = PostWriteBootFlow(BOOT_FLOW_SETUP_FROM_OS);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the handled bit goes: 0x5 becomes 0x4. The attributes are those just read, because
  // SetVariable refuses to change the attributes of an existing variable.
  Indications &= ~kOsIndicationBootToFirmwareUi;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                          Attributes, sizeof(Indications), &Indications);
}

VOID PostResetMessageWindow(VOID) {
  gPostWindowTop = 0;
  gPostWindowBottom = 24;
  gPostWindowRight = 80;
  gPostRowsMoved = FALSE;
  gPostCursorColumn = 0;
  gPostCursorRow = 0;
}

EFI_STATUS EFIAPI PostInitBootRequest(VOID) {
  PostResetMessageWindow();
  return PostCheckOsIndications();
}

//
// ---- Secure Boot notices ------------------------------------------------------------------
//

VOID BootShowFailure(IN EFI_STATUS Status) {
  if (Status != EFI_SECURITY_VIOLATION) {
    return;
  }
  ScreenSelectTextMode();
  CHAR16 *Title = HiiFetchString(gEngineHiiHandle, kSecureBootTitleId, nullptr);
  CHAR16 *Text = HiiFetchString(gEngineHiiHandle, kSecureBootTextId, nullptr);
  ScreenReset();
  UINT16 Buttons[1] = {kOkButtonId};
  UINT8 Chosen = 0;
  // With a single button there is nothing to decide, so Chosen is not examined.
  PostMgrShowMessageBoxEx(Title, Text, nullptr, kSecureBootBoxType, kCustomButtons, Buttons, 1,
                          nullptr, 0, &Chosen, nullptr);
  FreeAndNull(&Title);
  FreeAndNull(&Text);
}

VOID BootShowLoadFailure(IN EFI_STATUS Status) {
  if (Status != EFI_SECURITY_VIOLATION && Status != EFI_ACCESS_DENIED) {
    return;
  }
  // The POST state is switched only while the notice is up and put back afterwards.
  UINTN Saved = gPostState;
  gPostState = POST_STATE_SETUP_RUNNING;
  // The notice itself is the same for both refusals.
  BootShowFailure(EFI_SECURITY_VIOLATION);
  // The notice has reset the screen, so the OS must no longer be told that the logo is displayed.
  BgrtUpdateStatus();
  gPostState = Saved;
}
