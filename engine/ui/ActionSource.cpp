/** @file
  The action source: a 100 ms tick counter and the keyboard, turned into
  one pending ACTION at a time.
**/
#include "engine/ui/UiObject.h"

#include "engine/ui/KeyCode.h"
#include "engine/ui/TextScreenTimer.h"
#include "platform/Memory.h"

// Turns timer ticks and key presses into a single pending action stored in the source. The timer
// callback raises TickCount; ActionSourceGetAction folds the count into one tick action and reads
// the keyboard when no tick is waiting. Kind and Payload hold the result until ActionSourceClear,
// so a consumer has to clear after handling, or the next fetch returns success with the same
// action still in place.
ACTION_SOURCE_METHODS gActionSourceMethods = {
    .Create = ActionSourceCreate,
    .Destroy = ActionSourceDestroy,
    .GetAction = ActionSourceGetAction,
    .Clear = ActionSourceClear,
};

/// Runs at TPL_CALLBACK: only counts, so it never races the flow that draws.
static VOID EFIAPI ActionSourceTick(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  ACTION_SOURCE *Source = static_cast<ACTION_SOURCE *>(Context);
  Source->TickCount = Source->TickCount + 1;
}

EFI_STATUS EFIAPI ActionSourceCreate(IN OUT ACTION_SOURCE **Source) {
  if (Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A caller may bring its own storage. It must be zeroed, because a stale Timer value would be
  // taken for a running timer below.
  if (*Source == nullptr) {
    *Source = static_cast<ACTION_SOURCE *>(MemAllocZeroed(sizeof(ACTION_SOURCE)));
    if (*Source == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  ACTION_SOURCE *Self = *Source;
  Self->Methods = &gActionSourceMethods;
  if (Self->Timer == nullptr) {
    // A source without its tick still delivers keys; the failure is not the caller's.
    EventStartTimer(&Self->Timer, ActionSourceTick, Self, TimerPeriodic, ACTION_TICK_PERIOD,
                    TPL_CALLBACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ActionSourceDestroy(IN ACTION_SOURCE *Source, IN BOOLEAN Free) {
  if (Source == nullptr) {
    return EFI_SUCCESS;
  }
  // The timer is closed before the memory goes, because its callback writes through Source.
  EventClose(&Source->Timer);
  if (Free) {
    FreeAndNull(&Source);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ActionReadKey(OUT KEY_RECORD *Key) {
  return DlgReadKey(Key);
}

EFI_STATUS EFIAPI ActionSourceGetAction(IN ACTION_SOURCE *Source) {
  if (Source == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Source->Kind != ACTION_NONE) {
    return EFI_SUCCESS;
  }
  UINT32 Ticks = Source->TickCount;
  if (Ticks != 0) {
    Source->TickCount = 0;
    Source->Kind = ACTION_TICK;
    // Ticks that piled up are merged: three periods since the last fetch give one action with
    // Ticks 3, not three actions.
    Source->Payload.Tick.Ticks = Ticks;
    return EFI_SUCCESS;
  }
  KEY_RECORD Key = {};
  if (EFI_ERROR(ActionReadKey(&Key))) {
    return EFI_UNSUPPORTED;
  }
  Source->Kind = ACTION_KEY;
  Source->Payload.Key = Key;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ActionSourceClear(IN ACTION_SOURCE *Source) {
  if (Source != nullptr) {
    Source->Kind = ACTION_NONE;
    ZeroMem(&Source->Payload, sizeof(Source->Payload));
  }
  return EFI_SUCCESS;
}

// The result points into the action itself, so it is good only until the action is cleared.
KEY_RECORD *ActionKey(IN ACTION *Action) {
  return (Action != nullptr && Action->Kind == ACTION_KEY) ? &Action->Payload.Key : nullptr;
}

CLICK_RECORD *ActionClick(IN ACTION *Action) {
  return (Action != nullptr && Action->Kind == ACTION_CLICK) ? &Action->Payload.Click : nullptr;
}

VOID ActionClear(IN ACTION *Action) {
  if (Action != nullptr && Action->Methods != nullptr) {
    Action->Methods->Clear(Action);
  }
}
