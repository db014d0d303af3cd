/*
 * Turns polled pointer state into change reports. PointerFilterInit stores the device with its
 * current position and button code; each PointerGetStateFilter call latches a new state, compares
 * it with the remembered one and, when it reports, remembers the new one. Init has to run first,
 * since the read works on the device it stored.
 */
#include "gui/input/PointerFilter.h"

#include "gui/app/AppServices.h"

const POINTER_FILTER_OPS gPointerFilterOps = {PointerGetStateFilter};

VOID PointerFilterInit(OUT POINTER_FILTER *Filter, IN POINTER_DEVICE_PROTOCOL *Device OPTIONAL,
                       IN UINT32 Width, IN UINT32 Height) {
  *Filter = {};
  Filter->Ops = &gPointerFilterOps;
  Filter->Device = Device;
  Filter->ScreenWidth = Width;
  Filter->ScreenHeight = Height;
  if (Device == nullptr) {
    return;
  }
  // A device that cannot report yet leaves (0, 0) and no button as the state to compare with.
  INT32 Buttons = 0;
  INT32 X = 0;
  INT32 Y = 0;
  if (!EFI_ERROR(Device->Update(Device)) &&
      !EFI_ERROR(Device->GetState(Device, &X, &Y, &Buttons))) {
    Filter->LastX = X;
    Filter->LastY = Y;
    Filter->LastButtonCode = Device->GetButtonCode(Device);
  }
}

EFI_STATUS EFIAPI PointerGetStateFilter(IN POINTER_FILTER *Filter, OUT POINTER_STATE *State) {
  if (Filter == nullptr || Filter->Device == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  POINTER_DEVICE_PROTOCOL *Device = Filter->Device;
  INT32 X = 0;
  INT32 Y = 0;
  INT32 Buttons = 0;
  EFI_STATUS Status = Device->Update(Device);
  if (!EFI_ERROR(Status)) {
    Status = Device->GetState(Device, &X, &Y, &Buttons);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Over the on-screen keyboard the keyboard reads the buttons itself: the
  // pages see the position only, so a press on a key clicks nothing below it.
  const GUI_APP_SERVICES *Services = GuiAppServices();
  // Tested before the unchanged check, so each poll over the keyboard succeeds even when nothing
  // moved. Remembering no button makes one still held when the pointer leaves count as a change.
  if (Services->PointerInKeyboard != nullptr && Services->PointerInKeyboard(X, Y)) {
    Filter->LastX = X;
    Filter->LastY = Y;
    Filter->LastButtonCode = ORN_POINTER_BUTTON_NONE;
    *State = {};
    State->X = X;
    State->Y = Y;
    return EFI_SUCCESS;
  }
  INT32 Code = Device->GetButtonCode(Device);
  // A held button is reported once per position: after (100, 50) with left, the same state again
  // gives EFI_NOT_READY, while (101, 50) reports left again.
  if (X == Filter->LastX && Y == Filter->LastY && Code == Filter->LastButtonCode) {
    return EFI_NOT_READY;
  }
  Filter->LastX = X;
  Filter->LastY = Y;
  Filter->LastButtonCode = Code;
  *State = {};
  State->X = X;
  State->Y = Y;
  // The flags follow the button code, not the Buttons value of GetState.
  State->Left = Code == ORN_POINTER_BUTTON_LEFT;
  State->Right = Code == ORN_POINTER_BUTTON_RIGHT;
  State->Third = Code == ORN_POINTER_BUTTON_THIRD;
  State->WheelUp = Code == ORN_POINTER_BUTTON_WHEEL_UP;
  State->WheelDown = Code == ORN_POINTER_BUTTON_WHEEL_DOWN;
  return EFI_SUCCESS;
}
