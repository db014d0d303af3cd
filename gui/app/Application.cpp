#include "gui/app/Application.h"

#include "gui/app/AppServices.h"
#include "gui/core/Animation.h"
#include "gui/core/DeferredUpdate.h"
#include "gui/core/Element.h"
#include "gui/core/TimerService.h"
#include "gui/core/Widget.h"
#include "gui/input/FocusChain.h"
#include "gui/input/PointerRouter.h"
#include "gui/port/Clock.h"

CElement *gFocusedElement = nullptr;
UINT8 gModalOnePass = 0;

namespace {

GUI_APP_SERVICES mServices = {};

// The application is built on first use, after the system table exists; its
// storage is static so that it needs no pool block that would never be freed.
alignas(CApplication) UINT8 mApplicationStorage[sizeof(CApplication)];
CApplication *mApplication = nullptr;

// The animation manager and the timer service are core singletons that know
// nothing of the application; these adapters put them on its event and
// periodic lists.
class CAnimationEvent : public CEventHandler {
public:
  void OnEvent(INT32 Kind, INT32 Argument) override {
    (void)Kind, (void)Argument;
    CAnimationManager::GetInstance()->OnEvent();
  }
};

class CTimerTick : public CPeriodicHandler {
public:
  void OnPeriodic() override { CTimerService::GetInstance()->OnTick(); }
};

CAnimationEvent mAnimationEvent;
CTimerTick mTimerTick;

// A record that only reports a change of the shift or toggle state.
BOOLEAN IsStateOnly(const KEY_RECORD &Key) {
  return (Key.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Key.ScanCode == 0 &&
         Key.UnicodeChar == 0;
}

} // namespace

VOID GuiSetAppServices(IN const GUI_APP_SERVICES *Services OPTIONAL) {
  mServices = Services != nullptr ? *Services : GUI_APP_SERVICES{};
}

const GUI_APP_SERVICES *GuiAppServices(VOID) {
  return &mServices;
}

void CApplication::ElementGone(const CElement *Element) {
  if (mApplication == nullptr || Element == nullptr) {
    return;
  }
  mApplication->ForEachKeyListener(
      [Element](CKeyListener *Listener) { Listener->Forget(Element); });
  if (mApplication->lastFocused == Element) {
    mApplication->lastFocused = nullptr;
  }
  if (gFocusedElement == Element) {
    gFocusedElement = nullptr;
  }
}

CApplication *CApplication::GetInstance() {
  if (mApplication == nullptr) {
    mApplication = ::new (mApplicationStorage) CApplication();
    // Registered once the object exists: the registrations are its own operations.
    mApplication->AddEventHandler(&mAnimationEvent, GUI_EVENT_ANIMATE, 0);
    CTimerService::GetInstance()->mPeriodicIndex =
        mApplication->AddPeriodicHandler(&mTimerTick, (INT32)kTimerTickMs);
  }
  return mApplication;
}

CApplication::CApplication() {
  if (gBS == nullptr) {
    return;
  }
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiSimplePointerProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&simplePointer)))) {
    simplePointer = nullptr;
  }
  EFI_HANDLE ConIn = gST != nullptr ? gST->ConsoleInHandle : nullptr;
  if (ConIn == nullptr || EFI_ERROR(gBS->HandleProtocol(ConIn, &gOrnKeyCodeProtocolGuid,
                                                        reinterpret_cast<VOID **>(&keyCode)))) {
    keyCode = nullptr;
    if (ConIn == nullptr ||
        EFI_ERROR(gBS->HandleProtocol(ConIn, &gEfiSimpleTextInputExProtocolGuid,
                                      reinterpret_cast<VOID **>(&keyInputEx)))) {
      keyInputEx = nullptr;
    }
  }
}

// The animation manager asks for its next step through its own request flag;
// it becomes the raise-animation flag here.
void CApplication::RaisePending() {
  if (CAnimationManager::GetInstance()->TakeTickRequest()) {
    raiseAnimation = TRUE;
  }
  if (raiseLayout) {
    raiseLayout = FALSE;
    RaiseEvent(GUI_EVENT_LAYOUT);
  }
  if (raisePaint) {
    raisePaint = FALSE;
    RaiseEvent(GUI_EVENT_PAINT);
  }
  if (raiseAnimation) {
    raiseAnimation = FALSE;
    RaiseEvent(GUI_EVENT_ANIMATE);
  }
}

void CApplication::MainPass() {
  RaisePending();
  PollKeys();
  PollPointer();
  RunPeriodic();
  if (mServices.ShowRequestedPage != nullptr) {
    mServices.ShowRequestedPage();
  }
  if (mServices.ApplyHiiNotifications != nullptr) {
    // A queue kept while a driver callback runs is applied on a later pass.
    (void)mServices.ApplyHiiNotifications();
  }
  CDeferredUpdateList::GetInstance()->RunPending();
  if (pointerDevice != nullptr && pointerDevice->Device != nullptr &&
      pointerDevice->Device->Poll != nullptr) {
    pointerDevice->Device->Poll(pointerDevice);
  }
}

void CApplication::RunMainLoop() {
  quit = FALSE;
  do {
    MainPass();
  } while (!quit);
}

// The modal pass neither shows requested pages, nor applies the HII queue,
// nor calls the pointer protocol's per-pass function.
void CApplication::ModalPass() {
  RaisePending();
  PollKeys();
  PollPointer();
  RunPeriodic();
  CDeferredUpdateList::GetInstance()->RunPending();
  if (gModalOnePass == 1) {
    modalExit = TRUE;
  }
}

// modalExit is cleared only here, on entry: a nested loop that ends also ends
// the loop around it after its current pass unless the caller clears it.
void CApplication::RunModalLoop() {
  modalExit = FALSE;
  do {
    ModalPass();
  } while (!modalExit);
}

INT32 CApplication::AddEventHandler(CEventHandler *Handler, INT32 Kind, INT32 Argument) {
  for (INT32 Index = 0; Index < kEventSlotCount; ++Index) {
    if (eventSlots[Index].Handler == nullptr) {
      eventSlots[Index] = {Handler, Kind, Argument};
      return Index;
    }
  }
  return -1;
}

void CApplication::RaiseEvent(INT32 Kind) {
  for (const EVENT_SLOT &Slot : eventSlots) {
    if (Slot.Handler != nullptr && Slot.Kind == Kind) {
      Slot.Handler->OnEvent(Kind, Slot.Argument);
    }
  }
}

INT32 CApplication::AddPeriodicHandler(CPeriodicHandler *Handler, INT32 Period) {
  if (Handler == nullptr || Period <= 0) {
    return -1;
  }
  for (INT32 Index = 0; Index < kPeriodicCount; ++Index) {
    if (periodic[Index].Handler == nullptr) {
      periodic[Index] = {Handler, Period, (INT64)ReadTimeMs()};
      return Index;
    }
  }
  return -1;
}

void CApplication::RemovePeriodicHandler(CPeriodicHandler *Handler) {
  for (PERIODIC_ENTRY &Entry : periodic) {
    if (Handler != nullptr && Entry.Handler == Handler) {
      Entry = {};
    }
  }
}

INT32 CApplication::AddKeyListener(CKeyListener *Listener) {
  for (INT32 Index = 0; Listener != nullptr && Index < kKeyListenerCount; ++Index) {
    if (keyListeners[Index] == nullptr) {
      keyListeners[Index] = Listener;
      return Index;
    }
  }
  return -1;
}

INT32 CApplication::AddPointerListener(CPointerListener *Listener) {
  for (INT32 Index = 0; Listener != nullptr && Index < kPointerListenerCount; ++Index) {
    if (pointerListeners[Index] == nullptr) {
      pointerListeners[Index] = Listener;
      return Index;
    }
  }
  return -1;
}

void CApplication::RemovePointerListener(INT32 Index, const CPointerListener *Holder) {
  if (Index >= 0 && Index < kPointerListenerCount && Holder != nullptr &&
      pointerListeners[Index] == Holder) {
    pointerListeners[Index] = nullptr;
  }
}

// A record that only reports a modifier or lock change reads as no key.
BOOLEAN CApplication::ReadKeyCode(KEY_RECORD *Key) {
  if (EFI_ERROR(keyCode->ReadKey(keyCode, Key))) {
    return FALSE;
  }
  return !IsStateOnly(*Key);
}

INT32 CApplication::PollKeys() {
  if (keyCode != nullptr) {
    if (!ReadKeyCode(&keyRecord)) {
      return -1;
    }
    // One key per pass: keys typed ahead are dropped.
    KEY_RECORD Scratch;
    while (ReadKeyCode(&Scratch)) {
    }
  } else {
    if (keyInputEx == nullptr || EFI_ERROR(keyInputEx->ReadKeyStrokeEx(keyInputEx, &keyDataEx))) {
      return -1;
    }
    keyRecord.ScanCode = keyDataEx.Key.ScanCode;
    keyRecord.UnicodeChar = keyDataEx.Key.UnicodeChar;
    keyRecord.KeyShiftState = keyDataEx.KeyState.KeyShiftState;
    keyRecord.KeyToggleState = keyDataEx.KeyState.KeyToggleState;
  }
  DispatchKey();
  return 0;
}

void CApplication::DispatchKey() {
  if (mServices.MapKey == nullptr) {
    return;
  }
  // The hook may change the record it is given.
  KEY_RECORD Copy = keyRecord;
  UINT32 Code = mServices.MapKey(&Copy);
  ForEachKeyListener([&](CKeyListener *Listener) { Listener->DispatchKey(Code); });
}

void CApplication::SendToPointerListeners(INT32 Operation) {
  for (CPointerListener *Listener : pointerListeners) {
    if (Listener == nullptr) {
      continue;
    }
    switch (Operation) {
    case POINTER_OP_MOVE:
      Listener->OnMove(pointerX, pointerY, 0);
      break;
    case POINTER_OP_LEFT_DOWN:
      Listener->OnLeftDown(pointerX, pointerY, 0);
      break;
    case POINTER_OP_LEFT_UP:
      Listener->OnLeftUp(pointerX, pointerY, 0);
      break;
    case POINTER_OP_RIGHT_DOWN:
      Listener->OnRightDown(pointerX, pointerY, 0);
      break;
    case POINTER_OP_RIGHT_UP:
      Listener->OnRightUp(pointerX, pointerY, 0);
      break;
    default:
      Listener->OnThirdButton(pointerX, pointerY, 0);
      break;
    }
  }
}

// Left and right alike: a move while the button is held, else its press; then
// the release of the other one.
void CApplication::HandlePress(BOOLEAN Left) {
  BOOLEAN &Held = Left ? leftHeld : rightHeld;
  BOOLEAN &Other = Left ? rightHeld : leftHeld;
  SendToPointerListeners(Held   ? POINTER_OP_MOVE
                         : Left ? POINTER_OP_LEFT_DOWN
                                : POINTER_OP_RIGHT_DOWN);
  if (Other) {
    SendToPointerListeners(Left ? POINTER_OP_RIGHT_UP : POINTER_OP_LEFT_UP);
  }
  Held = TRUE;
  Other = FALSE;
  thirdHeld = FALSE;
}

void CApplication::ReleaseHeldButtons() {
  if (leftHeld) {
    SendToPointerListeners(POINTER_OP_LEFT_UP);
  }
  if (rightHeld) {
    SendToPointerListeners(POINTER_OP_RIGHT_UP);
  }
  leftHeld = FALSE;
  rightHeld = FALSE;
  thirdHeld = FALSE;
}

void CApplication::HandleLeftButton() {
  HandlePress(TRUE);
}

void CApplication::HandleRightButton() {
  HandlePress(FALSE);
}

// The third button has no press edge: it is reported on every poll while down.
void CApplication::HandleThirdButton() {
  SendToPointerListeners(POINTER_OP_THIRD);
  ReleaseHeldButtons();
  thirdHeld = TRUE;
}

void CApplication::HandleNoButton() {
  ReleaseHeldButtons();
  SendToPointerListeners(POINTER_OP_MOVE);
}

INT32 CApplication::PollPointer() {
  if (pointerDevice == nullptr || pointerDevice->Ops == nullptr ||
      pointerDevice->Ops->ReadState == nullptr ||
      pointerDevice->Ops->ReadState(pointerDevice, &pointerState) != EFI_SUCCESS) {
    return -1;
  }
  // A wheel step is a key: the pointer does not move and no pointer event goes out.
  if (pointerState.WheelUp || pointerState.WheelDown) {
    keyRecord.ScanCode = pointerState.WheelUp ? SCAN_UP : SCAN_DOWN;
    keyRecord.UnicodeChar = 0;
    DispatchKey();
    return 0;
  }
  pointerX = pointerState.X;
  pointerY = pointerState.Y;
  if (pointerState.Left) {
    HandleLeftButton();
  } else if (pointerState.Right) {
    HandleRightButton();
  } else if (pointerState.Third) {
    HandleThirdButton();
  } else {
    HandleNoButton();
  }
  CDesktop *Desktop = CDesktop::GetInstance();
  CElement *Sprite = Desktop != nullptr && Desktop->mPointerSprite != nullptr
                         ? Desktop->mPointerSprite->GetElement()
                         : nullptr;
  if (Sprite != nullptr) {
    Sprite->SetX(pointerX);
    Sprite->SetY(pointerY);
  }
  return 0;
}

// Time is kept in unsigned 32-bit arithmetic: the wrap of the millisecond
// count at 2^32 keeps every handler's phase, and nothing overflows.
INT32 CApplication::RunPeriodic() {
  UINT32 Now = (UINT32)ReadTimeMs();
  for (PERIODIC_ENTRY &Entry : periodic) {
    if (Entry.Handler == nullptr || Entry.Period <= 0) {
      continue;
    }
    UINT32 Elapsed = Now - (UINT32)Entry.LastRun;
    UINT32 Period = (UINT32)Entry.Period;
    if (Elapsed < Period) {
      continue;
    }
    UINT32 Count = Elapsed / Period;
    CPeriodicHandler *Handler = Entry.Handler;
    Entry.LastRun = (INT64)((UINT64)Entry.LastRun + (UINT64)Period * Count);
    for (UINT32 Call = 0; Call < Count && Entry.Handler == Handler; ++Call) {
      Handler->OnPeriodic();
    }
  }
  return 0;
}

void CApplication::AddToFocusChains(CElement *Element, BOOLEAN Enabled) {
  ForEachKeyListener([&](CKeyListener *Listener) { Listener->Insert(Element, Enabled); });
}

void CApplication::FocusFirst() {
  ForEachKeyListener([](CKeyListener *Listener) { Listener->FocusFirst(); });
}

void CApplication::ClearFocusChains() {
  ForEachKeyListener([](CKeyListener *Listener) { Listener->Clear(); });
}

void CApplication::FocusElement(CElement *Element) {
  ForEachKeyListener([&](CKeyListener *Listener) { Listener->SetFocus(Element); });
}

void CApplication::ResetPointerHover() {
  for (CPointerListener *Listener : pointerListeners) {
    if (Listener != nullptr) {
      Listener->ForgetHover();
    }
  }
}

// The press position is moved far from (0, 0) so that none of the releases
// below can count as a click.
void CApplication::CancelPointerInput() {
  CPointerRouter *Router = CPointerRouter::GetInstance();
  INT32 SavedX = Router->pressX;
  INT32 SavedY = Router->pressY;
  Router->pressX = 100;
  Router->pressY = 100;
  Router->rightCapture = FALSE;
  if (pointerListeners[0] != nullptr) {
    pointerListeners[0]->OnLeftUp(0, 0, 0);
  }
  for (INT32 Index = 1; Index < kPointerListenerCount; ++Index) {
    CPointerListener *Listener = pointerListeners[Index];
    if (Listener == nullptr) {
      continue;
    }
    Router->pressX = 100;
    Router->pressY = 100;
    Listener->OnLeftUp(0, 0, 0);
    // Emptied before the holder hears of it, so it cannot free the entry again.
    pointerListeners[Index] = nullptr;
    Listener->OnListenerDropped();
  }
  Router->pressX = SavedX;
  Router->pressY = SavedY;
}
