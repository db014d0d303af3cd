/*
 * Tracks the arrival of the console protocols and provides the operations behind gPostManager.
 * PostRegisterConsoleNotifies sets up one watch for each record in gConsoleNotifyList and a
 * further one for graphics output, and signals each once so that consoles installed earlier are
 * found too. An arrival stores its handle and interface in the record and sets a bit in
 * gConsoleArrivals, while GfxLocateGop settles gGop by a search of its own. The message operations
 * print through the text screen code, with which the cursor, attribute and POST state are shared;
 * the box, menu and progress operations draw nothing and only report a status.
 */
#include "boot/PostManager.h"

#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "platform/uefi/Protocol/SimpleTextOut.h"

// The entries are matched to the protocol's members by position. Some share a signature, such as
// PostMgrEnterPostScreen and PostMgrStepProgressBar, so swapping them would compile without
// complaint.
ORN_POST_MANAGER_PROTOCOL gPostManager = {
    PostMgrRunBootFlow,      PostMgrPrintMessage,     PostMgrPrintMessageAtCursor,
    PostMgrPrintGraphicText, PostMgrShowMessageBox,   PostMgrEnterPostScreen,
    PostMgrSetCursor,        PostMgrGetCursor,        PostMgrStartProgressBar,
    PostMgrStepProgressBar,  PostMgrGetPostState,     PostMgrShowInfoBox,
    PostMgrSetTextAttribute, PostMgrShowMenu,         PostMgrShowMessageBoxEx,
    PostMgrShowProgressBox,  PostMgrGetTextAttribute, PostMgrShowTextBox,
};

ORN_LOGO_INVALIDATE_PROTOCOL gLogoInvalidate = {InvalidateLogo};

// One bit per console kind, set at its first complete arrival. PostCloseConsoleNotifies leaves the
// bits as they are.
UINT32 gConsoleArrivals = 0;
BOOLEAN gSignOnDone = FALSE;
BOOLEAN gPostMessagesEnabled = TRUE;
UINT32 gPendingBootFlow = 0;
BOOLEAN gEnterSetup = FALSE;
BOOLEAN gBootBlocked = FALSE;
UINT32 gAccessLevel = 0;
BOOLEAN gSetupActive = FALSE;

VOID PostMgrResetBootFlow(VOID) {
  gPendingBootFlow = 0;
  // The depth stops at 0, so a reset outside a boot flow can't take it below that.
  if (gBootFlowDepth > 0) {
    gBootFlowDepth--;
  }
}

namespace {

// Target is set at registration: an address cast is no constant initialiser,
// and the firmware image runs no constructors.
CONSOLE_NOTIFY_RECORD mGopRecord = {
    nullptr, nullptr, CONSOLE_ARRIVED_GOP, &gEfiGraphicsOutputProtocolGuid, 1, nullptr,
    nullptr, nullptr};
// The number after the GUID is NeedsDevicePath. It is 0 for this record and the three below, which
// take any handle, while the graphics record's 1 passes over handles without a device path.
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

// A second watch on graphics output besides mGopRecord's. It belongs to no record, so
// PostCloseConsoleNotifies closes it separately.
EFI_EVENT mGopLookupEvent = nullptr;
VOID *mGopLookupRegistration = nullptr;

/// CreateEvent, RegisterProtocolNotify and one signal for one protocol.
EFI_STATUS RegisterArrival(EFI_GUID *Guid, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event,
                           VOID **Registration) {
  // On failure Event is left null, which is how PostCloseConsoleNotifies knows that there is
  // nothing to close.
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(Guid, *Event, Registration);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(*Event);
    *Event = nullptr;
    *Registration = nullptr;
    return Status;
  }
  // Runs the notify once without an arrival, so that protocols installed before the registration
  // are looked for. It must follow the registration, because the notify searches with the key
  // stored there.
  gBS->SignalEvent(*Event);
  return EFI_SUCCESS;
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
  // A search by registration hands out the next new handle on each call, so each pass uses one up.
  // The loop ends at a handle that fits the record or when none is left.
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
    // The buffer belongs to the caller of LocateHandleBuffer, so the handle is taken out before it
    // is freed.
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
  // The first suitable handle wins. Leaving through the loop condition instead of a return lets
  // the buffer be freed in every case.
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

// The closing nullptr ends the loops that register and close the watches, so new records go before
// it.
CONSOLE_NOTIFY_RECORD *gConsoleNotifyList[] = {
    &mGopRecord, &mConsoleControlRecord, &mTextInRecord, &mTextOutRecord, &mPointerRecord, nullptr};

EFI_STATUS EFIAPI InvalidateLogo(VOID) {
  // Nothing claims the logo as displayed until the boot graphics table is
  // published with the POST screen; then this clears its status bit.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostRegisterConsoleNotifies(VOID) {
  EFI_STATUS Status = EFI_SUCCESS;
  // Has to come before the loop: RegisterArrival signals at once, and the notify may already store
  // the interface through Target.
  mGopRecord.Target = reinterpret_cast<VOID **>(&gGop);
  for (UINTN I = 0; gConsoleNotifyList[I] != nullptr && !EFI_ERROR(Status); I++) {
    CONSOLE_NOTIFY_RECORD *Record = gConsoleNotifyList[I];
    Status = RegisterArrival(Record->Guid, PostOnProtocolArrival, Record, &Record->Event,
                             &Record->Registration);
  }
  // Registered after the records so that, on the first signals, GfxLocateGop runs after
  // PostOnProtocolArrival and has the last word on gGop.
  if (!EFI_ERROR(Status)) {
    Status = RegisterArrival(&gEfiGraphicsOutputProtocolGuid, PostOnGopArrival, nullptr,
                             &mGopLookupEvent, &mGopLookupRegistration);
  }
  if (EFI_ERROR(Status)) {
    // Some watches may already stand when a later one fails. They are all taken down, so the
    // caller gets either the full set or none.
    PostCloseConsoleNotifies();
  }
  return Status;
}

VOID PostCloseConsoleNotifies(VOID) {
  // Copes with a partly registered list, since a record without an event is only cleared. Closing
  // an event also ends its registration, so the key is simply dropped.
  for (UINTN I = 0; gConsoleNotifyList[I] != nullptr; I++) {
    CONSOLE_NOTIFY_RECORD *Record = gConsoleNotifyList[I];
    if (Record->Event != nullptr) {
      gBS->CloseEvent(Record->Event);
      Record->Event = nullptr;
    }
    Record->Registration = nullptr;
    Record->Handle = nullptr;
    Record->Interface = nullptr;
  }
  if (mGopLookupEvent != nullptr) {
    gBS->CloseEvent(mGopLookupEvent);
    mGopLookupEvent = nullptr;
  }
  mGopLookupRegistration = nullptr;
}

VOID EFIAPI PostOnProtocolArrival(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  CONSOLE_NOTIFY_RECORD *Record = static_cast<CONSOLE_NOTIFY_RECORD *>(Context);
  // Once setup has been entered, arrivals are ignored and the records keep the consoles they have.
  if (Record == nullptr || gPostState >= POST_STATE_SETUP_ENTERED) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  // A newly arrived handle comes first. The search among installed ones is only for a record that
  // has no handle yet; otherwise a signal without a new arrival could swap a later console for the
  // first one installed.
  if (!TakeArrivedHandle(Record, &Handle) &&
      !(Record->Handle == nullptr && FindInstalledHandle(Record, &Handle))) {
    return;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, Record->Guid, &Interface))) {
    return;
  }
  // Done for repeated arrivals too, so the record and its target follow the newest console. The
  // bit test below holds back only the work meant for the first arrival.
  Record->Handle = Handle;
  Record->Interface = Interface;
  if (Record->Target != nullptr) {
    *Record->Target = Interface;
  }
  if ((gConsoleArrivals & Record->Bit) != 0) {
    return;
  }
  if (Record->Bit == CONSOLE_ARRIVED_TEXT_IN) {
    // Leaves before the bit is set, so text input doesn't count as arrived and a later signal goes
    // through these steps again.
    if (gST->ConIn == nullptr) {
      return;
    }
    // Key reads go through ConIn from now on; its handle follows the console
    // output's so that the key-code protocol is looked for where the console is.
    if (gST->ConsoleInHandle != gST->ConsoleOutHandle) {
      gST->ConsoleInHandle = gST->ConsoleOutHandle;
      UINT32 Crc = 0;
      // The system table's checksum covers its header, handles included, and is defined with its
      // own field taken as 0. The changed handle makes the old value wrong, so the field is
      // cleared before the new one is computed.
      gST->Hdr.CRC32 = 0;
      if (!EFI_ERROR(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc))) {
        gST->Hdr.CRC32 = Crc;
      }
    }
  }
  gConsoleArrivals |= Record->Bit;
  // The sign-on set-up (POST screen geometry, password and logo hooks, the
  // key-poll timer) joins here, once, when the four consoles are all in.
}

VOID EFIAPI PostOnGopArrival(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  GfxLocateGop();
}

VOID GfxLocateGop(VOID) {
  // Cleared first, so gGop stays null when the search fails or no graphics handle has a device
  // path.
  gGop = nullptr;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr,
                                        &Count, &Handles))) {
    return;
  }
  // The loop only answers whether some graphics handle has a device path. The interface then comes
  // from LocateProtocol, which may pick a different handle from the one that ended the loop.
  BOOLEAN Physical = FALSE;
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

EFI_STATUS EFIAPI PostMgrRunBootFlow(VOID) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrPrintMessage(IN CHAR16 *Text) {
  // The checks have a fixed order that decides the status: no console gives EFI_NOT_READY even
  // when messages are off, and messages off gives EFI_UNSUPPORTED even when Text is null.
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
  // Only Mode 1 is accepted. Other values get the same answer as switched-off messages, before
  // Text is looked at.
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
  (VOID) Text;
  (VOID) X;
  (VOID) Y;
  (VOID) Placement;
  (VOID) Foreground;
  (VOID) Background;
  // The two results let a caller tell a console that isn't there yet from an operation that isn't
  // offered.
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrShowMessageBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                        OUT UINT8 *Button OPTIONAL) {
  (VOID) Title;
  (VOID) Message;
  (VOID) Type;
  (VOID) Button;
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrEnterPostScreen(VOID) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrSetCursor(IN UINTN Column, IN UINTN Row) {
  // Positions count from 0: on an 80 by 25 screen column 79 is accepted and 80 refused. Both
  // values are tested before either is stored, so a refused call leaves the old cursor whole.
  if (Column >= gScreenColumns || Row >= gScreenRows) {
    return EFI_UNSUPPORTED;
  }
  gPostCursorColumn = Column;
  gPostCursorRow = Row;
  return EFI_SUCCESS;
}

// Limits the answer, not the stored cursor: a cursor at column 100 on a screen that shrank to 80
// columns is reported as 79, and as 100 again once the screen is wide enough. If either pointer is
// null, neither is written.
EFI_STATUS EFIAPI PostMgrGetCursor(OUT UINTN *Column, OUT UINTN *Row) {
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
  (VOID) X;
  (VOID) Y;
  (VOID) Width;
  (VOID) Height;
  (VOID) Delta;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrStepProgressBar(VOID) {
  return EFI_UNSUPPORTED;
}

UINT32 EFIAPI PostMgrGetPostState(VOID) {
  return (UINT32)gPostState;
}

EFI_STATUS EFIAPI PostMgrShowInfoBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                     OUT EFI_EVENT *Event OPTIONAL) {
  (VOID) Title;
  (VOID) Message;
  (VOID) Seconds;
  (VOID) Event;
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrSetTextAttribute(IN UINT8 Attribute) {
  // The value is only stored, without a range check; the console's own attribute isn't changed
  // here.
  gPostTextAttribute = Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrShowMenu(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                                  IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                                  IN OUT UINT16 *Selection) {
  (VOID) PackageList;
  (VOID) TitleId;
  (VOID) HelpId;
  (VOID) Items;
  (VOID) Count;
  (VOID) Selection;
  // Besides a console this needs the POST state to have reached POST_STATE_READY, a condition that
  // the message boxes don't have.
  if (ConsoleOutMissing() || gPostState < POST_STATE_READY) {
    return EFI_NOT_READY;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrShowMessageBoxEx(IN CHAR16 *Title, IN CHAR16 *Message,
                                          IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
                                          IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL,
                                          IN UINT16 ButtonCount, IN MSGBOX_KEY *CloseKeys OPTIONAL,
                                          IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
                                          OUT MSGBOX_KEY *Key OPTIONAL) {
  (VOID) Title;
  (VOID) Message;
  (VOID) StatusText;
  (VOID) ColourType;
  (VOID) Kind;
  (VOID) ButtonIds;
  (VOID) ButtonCount;
  (VOID) CloseKeys;
  (VOID) CloseKeyCount;
  (VOID) Button;
  (VOID) Key;
  // Button and Key aren't written, so a caller must go by the status and not read them.
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrShowProgressBox(IN UINT8 State, IN CHAR16 *Title, IN CHAR16 *Message,
                                         IN CHAR16 *StatusText OPTIONAL, IN UINT8 Percent,
                                         IN OUT VOID **Box, OUT MSGBOX_KEY *Key OPTIONAL) {
  (VOID) State;
  (VOID) Title;
  (VOID) Message;
  (VOID) StatusText;
  (VOID) Percent;
  (VOID) Box;
  (VOID) Key;
  // Box is left as it came in, so a caller that starts with a null box still has null afterwards.
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PostMgrGetTextAttribute(OUT UINT8 *Attribute) {
  // The null test is the only way to fail: the attribute can be read without a console and in any
  // POST state.
  if (Attribute == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attribute = gPostTextAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrShowTextBox(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                     IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                     IN TEXT_BOX_VALIDATE Validate OPTIONAL) {
  (VOID) PackageList;
  (VOID) TitleId;
  (VOID) Items;
  (VOID) Count;
  (VOID) Validate;
  return ConsoleOutMissing() ? EFI_NOT_READY : EFI_UNSUPPORTED;
}
