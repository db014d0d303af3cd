/*
 * Keeps the POST screen's services behind one protocol table and starts the sign-on once the
 * consoles are there. PostRegisterConsoleNotifies attaches an event to each watched protocol;
 * PostOnProtocolArrival collects the arrivals as bits in gConsoleArrivals and, when the four
 * needed ones are in, runs the sign-on once. The PostMgr operations share gGop, gLogoShown, the
 * cursor and gPostState, test their preconditions first and then hand the work to the screen,
 * graphics or dialog code. Several of them give way to another driver's POST UI override.
 * Registration has to come first, since the arrival events are what lead to the sign-on.
 */
#include "boot/post/PostManager.h"

#include "boot/bootmgr/BootLaunch.h"
#include "boot/post/PostDialogScreen.h"
#include "boot/post/PostInternal.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/ui/Dialogs.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/DebugPort.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/SimpleTextOut.h"

// The initialiser is positional and other modules call through the slots, so an entry may not be
// moved, dropped or inserted without changing the protocol's layout for every caller.
ORN_POST_MANAGER_PROTOCOL gPostManager = {
    PostMgrRunBootFlow,      PostMgrPrintMessage,     PostMgrPrintMessageAtCursor,
    PostMgrPrintGraphicText, PostMgrShowMessageBox,   PostMgrEnterPostScreen,
    PostMgrSetCursor,        PostMgrGetCursor,        PostMgrStartProgressBar,
    PostMgrStepProgressBar,  PostMgrGetPostState,     PostMgrShowInfoBox,
    PostMgrSetTextAttribute, PostMgrShowMenu,         PostMgrShowMessageBoxEx,
    PostMgrShowProgressBox,  PostMgrGetTextAttribute, PostMgrShowTextBox,
};

ORN_LOGO_INVALIDATE_PROTOCOL gLogoInvalidate = {InvalidateLogo};

UINT32 gConsoleArrivals = 0;
// The first byte of the screen flag record the POST UI override is handed:
// what the override sets there is the engine's own flag.
BOOLEAN &gSignOnDone = gPostScreenFlags.SignOnDone;
// Tested by the two message printers and by PostMgrEnterPostScreen; the dialogs and the graphic
// text work regardless of it.
BOOLEAN gPostMessagesEnabled = TRUE;
UINT32 gPendingBootFlow = 0;
BOOLEAN gEnterSetup = FALSE;
BOOLEAN gBootBlocked = FALSE;
UINT32 gAccessLevel = 0;
BOOLEAN gSetupActive = FALSE;
EFI_EVENT gKeyPollTimer = nullptr;
EFI_EVENT gBootDelayTimer = nullptr;
EFI_CONSOLE_CONTROL_PROTOCOL *gConsoleControl = nullptr;

namespace {
/// What the open progress box covered.
POST_DIALOG_SCREEN mProgressScreen = {nullptr, 0, 0};
} // namespace

VOID PostDebugMessage(IN const CHAR8 *Text OPTIONAL) {
  DebugPortWrite(Text);
}

// Abandons a requested flow in both places it is kept, in memory and in the BootFlow variable. The
// depth is lowered only while above 0, so a call outside a running flow cannot take it below zero.
VOID PostMgrResetBootFlow(VOID) {
  gPendingBootFlow = 0;
  if (gBootFlowDepth > 0) {
    gBootFlowDepth--;
  }
  PostWriteBootFlow(0);
}

namespace {

// Target is set at registration: an address cast is no constant initialiser,
// and the firmware image runs no constructors.
CONSOLE_NOTIFY_RECORD mGopRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_GOP, &gEfiGraphicsOutputProtocolGuid, 1, nullptr,
    nullptr, nullptr};
// Only the Graphics Output record asks for a device path and has a Target; this record and the
// three after it take whichever handle comes first and keep the interface in the record alone.
CONSOLE_NOTIFY_RECORD mConsoleControlRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_CONSOLE_CONTROL, &gEfiConsoleControlProtocolGuid, 0, nullptr,
    nullptr, nullptr};
CONSOLE_NOTIFY_RECORD mTextInRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_TEXT_IN, &gEfiSimpleTextInProtocolGuid, 0, nullptr,
    nullptr, nullptr};
CONSOLE_NOTIFY_RECORD mTextOutRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_TEXT_OUT, &gEfiSimpleTextOutProtocolGuid, 0, nullptr,
    nullptr, nullptr};
CONSOLE_NOTIFY_RECORD mPointerRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_POINTER, &gOrnPointerProtocolGuid, 0, nullptr,
    nullptr, nullptr};

// A second watch on Graphics Output beside mGopRecord: the record counts the arrival, while this
// event makes GfxLocateGop choose gGop afresh.
EFI_EVENT mGopLookupEvent = nullptr;

// The text drawn on the graphics screen is one 19-pixel line.
constexpr UINTN kGraphicTextHeight = 19;

// The progress bar's colours: black background, light grey frame and fill.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL mBarBackground = {0x00, 0x00, 0x00, 0x00};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL mBarFrame = {0xC0, 0xC0, 0xC0, 0x00};
EFI_GRAPHICS_OUTPUT_BLT_PIXEL mBarFill = {0xC0, 0xC0, 0xC0, 0x00};
VOID *mGopLookupRegistration = nullptr;

/// CreateEvent and RegisterProtocolNotify for one protocol.
EFI_STATUS RegisterArrival(EFI_GUID *Guid, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event,
                           VOID **Registration) {
  // Both arrival handlers run at TPL_CALLBACK. A failure at either step leaves no open event
  // behind, so the caller has only the earlier registrations to undo.
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(Guid, *Event, Registration);
  if (EFI_ERROR(Status)) {
    EventClose(&*Event);
    *Registration = nullptr;
    return Status;
  }
  return EFI_SUCCESS;
}

/// Another driver's POST UI override is there and serves this member.
#define OverrideHas(Member)                                                                        \
  (!EFI_ERROR(PostUiOverrideLocate()) && gPostUiOverride->Member != nullptr)

/// The whole frame buffer in a new pool buffer, or NULL without a display.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveWholeScreen(UINTN *Width, UINTN *Height) {
  // Looks the display up afresh before reading its resolution. The buffer holds one 4-byte pixel
  // per screen position: 1024 x 768 takes 3,145,728 bytes. The caller owns it.
  GfxLocateGop();
  if (gGop == nullptr || gGop->Mode == nullptr || gGop->Mode->Info == nullptr) {
    return nullptr;
  }
  *Width = gGop->Mode->Info->HorizontalResolution;
  *Height = gGop->Mode->Info->VerticalResolution;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      MemAlloc(*Width * *Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  // A failed read gives the buffer back and returns NULL, so a caller never writes unread memory
  // to the screen as if it were the saved picture.
  if (Buffer != nullptr &&
      EFI_ERROR(gGop->Blt(gGop, Buffer, EfiBltVideoToBltBuffer, 0, 0, 0, 0, *Width, *Height, 0))) {
    FreeAndNull(&Buffer);
  }
  return Buffer;
}

BOOLEAN ConsoleOutMissing() {
  return gST == nullptr || gST->ConOut == nullptr;
}

BOOLEAN CarriesDevicePath(EFI_HANDLE Handle) {
  VOID *DevicePath = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &DevicePath));
}

/// The next handle the registration queued, skipping those the record may not take.
BOOLEAN TakeArrivedHandle(CONSOLE_NOTIFY_RECORD *Record, EFI_HANDLE *Handle) {
  // A ByRegisterNotify search yields one new handle per call and moves on past it. A handle
  // rejected for want of a device path is therefore used up, and the loop goes on until one fits
  // or the queue is empty.
  for (;;) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, Record->Registration, &Count,
                                          &Handles)) ||
        Count == 0) {
      FreeAndNull(&Handles);
      return FALSE;
    }
    *Handle = Handles[0];
    FreeAndNull(&Handles);
    if (!Record->NeedsDevicePath || CarriesDevicePath(*Handle)) {
      return TRUE;
    }
  }
}

/// A register-notify search yields only handles installed after the
/// registration, so the signal at registration would find nothing of the
/// consoles that came before the driver; until a record has its handle the
/// installed ones are searched by protocol.
BOOLEAN FindInstalledHandle(CONSOLE_NOTIFY_RECORD *Record, EFI_HANDLE *Handle) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Record->Guid, nullptr, &Count, &Handles))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  // Stops at the first handle that meets the record's device-path rule; the remaining installed
  // handles are not looked at.
  for (UINTN I = 0; I < Count && !Found; I++) {
    if (!Record->NeedsDevicePath || CarriesDevicePath(Handles[I])) {
      *Handle = Handles[I];
      Found = TRUE;
    }
  }
  FreeAndNull(&Handles);
  return Found;
}

} // namespace

// The loops over this list stop at the null entry, so a new record must go before it. The order is
// also the order of registering and signalling.
CONSOLE_NOTIFY_RECORD *gConsoleNotifyList[] = {
    &mGopRecord, &mConsoleControlRecord, &mTextInRecord, &mTextOutRecord, &mPointerRecord, nullptr};

EFI_STATUS EFIAPI InvalidateLogo(VOID) {
  BgrtUpdateStatus();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostRegisterConsoleNotifies(VOID) {
  EFI_STATUS Status = EFI_SUCCESS;
  // Has to be set before any event can be signalled, or the first Graphics Output arrival would
  // not reach gGop.
  mGopRecord.Target = reinterpret_cast<VOID **>(&gGop);
  for (UINTN I = 0; gConsoleNotifyList[I] != nullptr && !EFI_ERROR(Status); I++) {
    CONSOLE_NOTIFY_RECORD *Record = gConsoleNotifyList[I];
    Status = RegisterArrival(Record->Guid, PostOnProtocolArrival, Record, &Record->Event,
                             &Record->Registration);
  }
  // Registered after the records and signalled after them too; a failure here undoes the records'
  // registrations as well.
  if (!EFI_ERROR(Status)) {
    Status = RegisterArrival(&gEfiGraphicsOutputProtocolGuid, PostOnGopArrival, nullptr,
                             &mGopLookupEvent, &mGopLookupRegistration);
  }
  if (EFI_ERROR(Status)) {
    // Can run after a partial registration, because records whose event was never made still hold
    // a null Event and are passed over.
    PostCloseConsoleNotifies();
    return Status;
  }
  // Signalled only once all are registered: the consoles already there bring
  // up the sign-on from these signals, and an entry that fails half-way must
  // not have started it (its key poll would call into an unloaded driver).
  // SignalEvent fails only for a handle that is not an event; these were just made.
  for (UINTN I = 0; gConsoleNotifyList[I] != nullptr; I++) {
    gBS->SignalEvent(gConsoleNotifyList[I]->Event);
  }
  gBS->SignalEvent(mGopLookupEvent);
  return EFI_SUCCESS;
}

VOID PostCloseConsoleNotifies(VOID) {
  for (UINTN I = 0; gConsoleNotifyList[I] != nullptr; I++) {
    CONSOLE_NOTIFY_RECORD *Record = gConsoleNotifyList[I];
    if (Record->Event != nullptr) {
      EventClose(&Record->Event);
    }
    // With Handle null again, a later registration may once more search the consoles already
    // installed, which PostOnProtocolArrival does only for a record without a handle.
    Record->Registration = nullptr;
    Record->Handle = nullptr;
    Record->Interface = nullptr;
  }
  if (mGopLookupEvent != nullptr) {
    EventClose(&mGopLookupEvent);
  }
  mGopLookupRegistration = nullptr;
}

VOID EFIAPI PostOnProtocolArrival(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  CONSOLE_NOTIFY_RECORD *Record = static_cast<CONSOLE_NOTIFY_RECORD *>(Context);
  if (Record == nullptr || gPostState >= POST_STATE_SETUP_ENTERED) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  // The first signal usually finds the queue empty, as the console was there before the
  // registration; Handle is still null then, so the installed handles are searched. Once the
  // record has a handle, a signal with an empty queue ends here.
  if (!TakeArrivedHandle(Record, &Handle) &&
      !(Record->Handle == nullptr && FindInstalledHandle(Record, &Handle))) {
    return;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, Record->Guid, &Interface))) {
    return;
  }
  Record->Handle = Handle;
  Record->Interface = Interface;
  // Runs for later arrivals too, ahead of the test of the bit, so the record and its target follow
  // the newest handle although the sign-on is not tried again.
  if (Record->Target != nullptr) {
    *Record->Target = Interface;
  }
  if ((gConsoleArrivals & Record->Bit) != 0) {
    return;
  }
  if (Record->Bit == CONSOLE_ARRIVED_TEXT_IN) {
    // Leaves before the bit is set: without ConIn no key could be read, so text input does not
    // count as arrived. As the record now has its handle, it takes another text-input arrival to
    // get past this point.
    if (gST->ConIn == nullptr) {
      return;
    }
    // Key reads go through ConIn from now on; its handle follows the console
    // output's so that the key-code protocol is looked for where the console is.
    if (gST->ConsoleInHandle != gST->ConsoleOutHandle) {
      gST->ConsoleInHandle = gST->ConsoleOutHandle;
      UINT32 Crc = 0;
      // The table's CRC is defined over the header size with the CRC field itself at 0. The handle
      // just changed lies within that range, so the old value would no longer match.
      gST->Hdr.CRC32 = 0;
      if (!EFI_ERROR(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc))) {
        gST->Hdr.CRC32 = Crc;
      }
    }
  }
  gConsoleArrivals |= Record->Bit;
  // The pointer is not needed for the POST screen.
  const UINT32 Consoles = CONSOLE_ARRIVED_GOP | CONSOLE_ARRIVED_CONSOLE_CONTROL |
                          CONSOLE_ARRIVED_TEXT_IN | CONSOLE_ARRIVED_TEXT_OUT;
  // The mask is 0x01 + 0x02 + 0x04 + 0x08 = 0x0F. Arrivals of 0x17 (everything but text output)
  // leave 0x07 and wait; 0x0F and 0x1F both pass, with or without the pointer. gSignOnDone is
  // shared with the UI override, so an override that sets it keeps the engine's sign-on from
  // running.
  if ((gConsoleArrivals & Consoles) == Consoles && gST->ConIn != nullptr && !gSignOnDone) {
    PostShowSignOn();
    BootLoadHotkeys();
    // Set only after both calls, so code they run still sees the sign-on as not done.
    gSignOnDone = TRUE;
  }
}

VOID EFIAPI PostOnGopArrival(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  // Searches all installed handles instead of taking one from the registration's queue, so neither
  // the event nor a context is needed.
  GfxLocateGop();
}

VOID GfxLocateGop(VOID) {
  // Cleared first, so each failure below leaves NULL and never a stale interface. Callers must
  // test gGop after every call.
  gGop = nullptr;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr,
                                        &Count, &Handles))) {
    return;
  }
  BOOLEAN Physical = FALSE;
  // The loop only answers whether some handle has a device path. It does not choose the interface:
  // LocateProtocol below returns the first one in the system, which may sit on another handle.
  for (UINTN I = 0; I < Count && !Physical; I++) {
    VOID *DevicePath = nullptr;
    Physical =
        !EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &DevicePath));
  }
  FreeAndNull(&Handles);
  VOID *Interface = nullptr;
  if (Physical &&
      !EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &Interface))) {
    gGop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  }
}

//
// ---- post-manager operations ------------------------------------------------------
//

// PostMgrRunBootFlow, the handshake, is in PostHandshake.cpp.

EFI_STATUS EFIAPI PostMgrPrintMessage(IN CHAR16 *Text) {
  // The checks go from console to permission to argument, so a null Text is reported as such only
  // when printing is possible at all.
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  if (!gPostMessagesEnabled) {
    return EFI_UNSUPPORTED;
  }
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ScreenPrintPostMessage(Text, TRUE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrPrintMessageAtCursor(IN CHAR16 *Text, IN UINTN Mode) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  // Mode 1 is the one value served; any other is refused before Text is looked at.
  if (!gPostMessagesEnabled || Mode != 1) {
    return EFI_UNSUPPORTED;
  }
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ScreenPrintPostMessage(Text, FALSE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrPrintGraphicText(IN CHAR16 *Text, IN UINTN X, IN UINTN Y,
                                          IN UINTN Placement,
                                          IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground,
                                          IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  GfxLocateGop();
  // Graphic text is drawn only while the logo is up, and needs both the HII protocols and a
  // display.
  if (EFI_ERROR(HiiLocateProtocols()) || gGop == nullptr || !gLogoShown) {
    return EFI_UNSUPPORTED;
  }
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty string is a success with nothing to draw, and skips the renderer.
  if (Text[0] == 0) {
    return EFI_SUCCESS;
  }
  UINTN Width = 0;
  UINTN RowLength = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap = nullptr;
  EFI_STATUS Status =
      HiiRenderStringImage(Text, Foreground, Background, &Width, &Bitmap, &RowLength);
  if (!EFI_ERROR(Status)) {
    // The casts let a caller pass a negative offset through the unsigned parameters: (UINTN)-8
    // arrives as -8.
    Status = GfxDrawBlt(Bitmap, Placement, Width, kGraphicTextHeight, (INTN)X, (INTN)Y, RowLength);
  }
  // Reached after a failed rendering or drawing too, so the bitmap is released on every path.
  FreeAndNull(&Bitmap);
  return Status;
}

EFI_STATUS EFIAPI PostMgrShowMessageBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                        OUT UINT8 *Button OPTIONAL) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  // Tested before anything on the screen is saved or changed. An override that serves the box
  // deals with the screen itself, and its status goes straight back to the caller.
  if (OverrideHas(ShowMessageBox)) {
    return gPostUiOverride->ShowMessageBox(Title, Message, Type, Button);
  }
  // Over the POST text view the box would leave its frame in the picture:
  // the whole screen goes back as it was. With the logo shown the dialog
  // screen already keeps the whole screen; a second copy would only be
  // written over it again.
  UINTN Width = 0;
  UINTN Height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Saved = gPostState == POST_STATE_TEXT_VIEW && !gLogoShown
                                             ? SaveWholeScreen(&Width, &Height)
                                             : nullptr;
  POST_DIALOG_SCREEN Screen;
  PostDialogScreenOpen(&Screen);
  EFI_STATUS Status = DlgShowMessageBox(Title, Message, Type, Button);
  PostDialogScreenClose(&Screen);
  // Comes after PostDialogScreenClose so that the saved picture is the last thing drawn and covers
  // whatever closing the dialog left.
  if (Saved != nullptr) {
    gGop->Blt(gGop, Saved, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
    FreeAndNull(&Saved);
  }
  return Status;
}

EFI_STATUS EFIAPI PostMgrEnterPostScreen(VOID) {
  if (!gPostMessagesEnabled || !gLogoShown) {
    return EFI_UNSUPPORTED;
  }
  GfxLocateGop();
  if (gGop == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Changed only once all checks have passed, so a refused call leaves the logo as it was. The
  // calls below already run with the logo counted as gone.
  gLogoShown = FALSE;
  GfxClearScreen();
  BgrtUpdateStatus();
  // Marks every row, 0 to 24 on a 25-row screen, so that the flush brings the text back onto the
  // cleared display. The test keeps the last row from becoming 0 - 1 when there are no rows.
  ScreenMarkDirty(0, gScreenRows > 0 ? gScreenRows - 1 : 0);
  ScreenFlush();
  GfxShowPostScreen();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrSetCursor(IN UINTN Column, IN UINTN Row) {
  // Positions count from 0: on 80 x 25 the last valid one is column 79, row 24. A refused position
  // leaves the old cursor untouched.
  if (Column >= gScreenColumns || Row >= gScreenRows) {
    return EFI_UNSUPPORTED;
  }
  gPostCursorColumn = Column;
  gPostCursorRow = Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrGetCursor(OUT UINTN *Column, OUT UINTN *Row) {
  // Both pointers are required; with either one null, neither value is written. The stored cursor
  // is not changed by the clamping below: column 90 on a screen now 80 wide is reported as 79.
  if (Column == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The geometry can shrink after the cursor was set (a smaller console mode).
  *Column = gPostCursorColumn < gScreenColumns ? gPostCursorColumn : gScreenColumns - 1;
  *Row = gPostCursorRow < gScreenRows ? gPostCursorRow : gScreenRows - 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrStartProgressBar(IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height,
                                          IN UINTN Delta) {
  if (OverrideHas(StartProgressBar)) {
    return gPostUiOverride->StartProgressBar(X, Y, Width, Height, Delta);
  }
  // Delta is the number of steps and the divisor below, so 0 is refused.
  if (Delta == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (gProgressBar == nullptr) {
    return EFI_NOT_READY;
  }
  gProgressBar->X = X;
  gProgressBar->Y = Y;
  gProgressBar->Height = Height;
  // The width is cut to a whole number of steps so that the last step ends exactly at the frame:
  // Width 205 with Delta 10 gives Step 20 and a bar of 200 pixels.
  gProgressBar->Step = Width / Delta;
  gProgressBar->Width = gProgressBar->Step * Delta;
  // The bar keeps pointers to its colours, which is why they are static objects and not locals of
  // this method.
  gProgressBar->Background = &mBarBackground;
  gProgressBar->Frame = &mBarFrame;
  gProgressBar->Fill = &mBarFill;
  // The fill position stays where the previous bar left it (0 for the first).
  gProgressBar->Drawable = 0;
  // PostMgrStepProgressBar refuses to draw until this is set, so a step without a preceding start
  // draws nothing.
  gProgressBar->Started = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrStepProgressBar(VOID) {
  if (OverrideHas(StepProgressBar)) {
    return gPostUiOverride->StepProgressBar();
  }
  if (gProgressBar == nullptr || !gProgressBar->Started) {
    return EFI_UNSUPPORTED;
  }
  GfxDrawProgressBar();
  return EFI_SUCCESS;
}

UINT32 EFIAPI PostMgrGetPostState(VOID) {
  // The numeric order of the states matters as well as their values: PostOnProtocolArrival and
  // PostMgrShowMenu compare them with >= and <.
  return (UINT32)gPostState;
}

EFI_STATUS EFIAPI PostMgrShowInfoBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                     OUT EFI_EVENT *Event OPTIONAL) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  if (OverrideHas(ShowInfoBox)) {
    return gPostUiOverride->ShowInfoBox(Title, Message, Seconds, Event);
  }
  // The box outlives the call (its timer closes it), so the logo does not come back.
  GfxShowTextScreen();
  return DlgShowInfoBox(Title, Message, Seconds, Event);
}

EFI_STATUS EFIAPI PostMgrSetTextAttribute(IN UINT8 Attribute) {
  // Only stores the value, without checking it or redrawing anything; PostMgrGetTextAttribute
  // reads it back.
  gPostTextAttribute = Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrShowMenu(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                                  IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                                  IN OUT UINT16 *Selection) {
  // Unlike the other dialogs, the menu also needs POST to have reached the ready state, and this
  // holds for an override's menu too.
  if (ConsoleOutMissing() || gPostState < POST_STATE_READY) {
    return EFI_NOT_READY;
  }
  if (OverrideHas(ShowMenu)) {
    return gPostUiOverride->ShowMenu(PackageList, TitleId, HelpId, Items, Count, Selection);
  }
  POST_DIALOG_SCREEN Screen;
  PostDialogScreenOpen(&Screen);
  // The status is held in a local so that the screen is closed after a failed or cancelled menu as
  // well.
  EFI_STATUS Status = DlgShowMenu(PackageList, TitleId, HelpId, Items, Count, Selection);
  PostDialogScreenClose(&Screen);
  return Status;
}

EFI_STATUS EFIAPI PostMgrShowMessageBoxEx(IN CHAR16 *Title, IN CHAR16 *Message,
                                          IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
                                          IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL,
                                          IN UINT16 ButtonCount, IN MSGBOX_KEY *CloseKeys OPTIONAL,
                                          IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
                                          OUT MSGBOX_KEY *Key OPTIONAL) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  if (OverrideHas(ShowMessageBoxEx)) {
    return gPostUiOverride->ShowMessageBoxEx(Title, Message, StatusText, ColourType, Kind,
                                             ButtonIds, ButtonCount, CloseKeys, CloseKeyCount,
                                             Button, Key);
  }
  // A record on the stack is enough because the dialog is over before the method returns; the
  // progress box, which spans several calls, needs mProgressScreen instead.
  POST_DIALOG_SCREEN Screen;
  PostDialogScreenOpen(&Screen);
  EFI_STATUS Status = DlgShowMessageBoxEx(Title, Message, StatusText, ColourType, Kind, ButtonIds,
                                          ButtonCount, CloseKeys, CloseKeyCount, Button, Key);
  PostDialogScreenClose(&Screen);
  return Status;
}

EFI_STATUS EFIAPI PostMgrShowProgressBox(IN UINT8 State, IN CHAR16 *Title, IN CHAR16 *Message,
                                         IN CHAR16 *StatusText OPTIONAL, IN UINT8 Percent,
                                         IN OUT VOID **Box, OUT MSGBOX_KEY *Key OPTIONAL) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  if (OverrideHas(ShowProgressBox)) {
    return gPostUiOverride->ShowProgressBox(State, Title, Message, StatusText, Percent, Box, Key);
  }
  // The box stays up between its opening and its closing call; the logo it
  // covered comes back when it closes.
  if (State == PROGRESS_BOX_OPEN && mProgressScreen.Logo == nullptr) {
    PostDialogScreenOpen(&mProgressScreen);
  }
  EFI_STATUS Status = DlgShowProgressBox(State, Title, Message, StatusText, Percent, Box, Key);
  // A failed open is undone at once, since no box is there to be closed later. A failed update
  // leaves the screen alone until the closing call, which restores it whatever its own status.
  if (State == PROGRESS_BOX_CLOSE || (State == PROGRESS_BOX_OPEN && EFI_ERROR(Status))) {
    PostDialogScreenClose(&mProgressScreen);
  }
  return Status;
}

EFI_STATUS EFIAPI PostMgrGetTextAttribute(OUT UINT8 *Attribute) {
  if (Attribute == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attribute = gPostTextAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrShowTextBox(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                     IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                     IN TEXT_BOX_VALIDATE Validate OPTIONAL) {
  if (ConsoleOutMissing()) {
    return EFI_NOT_READY;
  }
  // An override's answer is final: even when it fails, the built-in text box is not tried in its
  // place.
  if (OverrideHas(ShowTextBox)) {
    return gPostUiOverride->ShowTextBox(PackageList, TitleId, Items, Count, Validate);
  }
  POST_DIALOG_SCREEN Screen;
  PostDialogScreenOpen(&Screen);
  EFI_STATUS Status = DlgShowTextBox(PackageList, TitleId, Items, Count, Validate);
  PostDialogScreenClose(&Screen);
  return Status;
}
