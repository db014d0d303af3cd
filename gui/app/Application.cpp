#include "gui/app/Application.h"

namespace {
CApplication mApplication;
} // namespace

CApplication *CApplication::GetInstance() {
  return &mApplication;
}

INT32 CApplication::AddEventHandler(CEventHandler *Handler, INT32 Kind, INT32 Argument) {
  if (Handler == nullptr) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < kApplicationEventSlots; ++Slot) {
    if (eventSlots[Slot].Handler == nullptr) {
      eventSlots[Slot] = {Handler, Kind, Argument};
      return Slot;
    }
  }
  return -1;
}

void CApplication::RaiseEvent(INT32 Kind) {
  for (INT32 Slot = 0; Slot < kApplicationEventSlots; ++Slot) {
    EVENT_SLOT Entry = eventSlots[Slot];
    if (Entry.Handler != nullptr && Entry.Kind == Kind) {
      Entry.Handler->OnEvent(Kind, Entry.Argument);
    }
  }
}
