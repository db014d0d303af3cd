#include "platform/efi/launcher/PointerDevice.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/AbsolutePointer.h"
#include "platform/uefi/Protocol/GraphicsOutput.h"
#include "platform/uefi/Protocol/SimplePointer.h"

namespace {

// Changes a polling loop has not latched yet; the oldest go when it falls behind.
constexpr UINTN kQueueSize = 64;
// How far a millimetre of a mouse's movement takes the pointer: one pixel per
// count of the launcher's boot-protocol mouse (2 counts per millimetre), as an
// operating system moves it without acceleration. A finer mouse moves the
// pointer less per count, so that the same hand movement goes as far.
constexpr INT64 kPixelsPerMillimetre = 2;
// A resolution, a poll's movement or a speed-up beyond these is a faulty
// device or caller; the limits keep the arithmetic within 64 bits and a move
// within the pointer's 32-bit position.
constexpr UINT64 kMaxResolution = 0xFFFF;
constexpr INT32 kMaxCounts = 0xFFFF;
constexpr INT64 kMaxPixels = 0x1000000;

struct REPORT {
  INT32 X;
  INT32 Y;
  UINT32 Buttons; ///< ORN_POINTER_*_HELD bits
  INT32 Wheel;    ///< this change's wheel step: +1, -1 or 0
  BOOLEAN Move;   ///< a move only: the next move merges into it
};

struct SAVED {
  BOOLEAN Valid;
  INT32 MinX, MinY, MaxX, MaxY;
  UINT32 Mode, Visibility;
  BOOLEAN Enabled;
};

struct POINTER_DEVICE {
  ORN_POINTER_PROTOCOL Protocol; // first: This is the device
  BOOLEAN Installed;
  EFI_HANDLE Handle;
  EFI_EVENT StillEvent; // the wait of a still pointer, which nothing signals
  EFI_ABSOLUTE_POINTER_PROTOCOL *Absolute;
  EFI_SIMPLE_POINTER_PROTOCOL *Simple;
  REPORT Device; // the device as it was last read
  REPORT Queue[kQueueSize];
  UINTN Head;
  UINTN Count;
  REPORT Latched;
  INT32 LatchedZ;
  BOOLEAN Enabled;
  UINT32 Mode;
  UINT32 Visibility;
  INT32 MinX, MinY, MaxX, MaxY;
  INT32 ScreenWidth, ScreenHeight; // what an absolute device's range spans
  UINT32 SpeedNumerator, SpeedDenominator;
  // A mouse's counts that have not made a whole pixel yet, at the speed's scale.
  INT64 RestX, RestY;
  // A mouse has no position of its own: until it first moves, the pointer
  // stands in the middle of its bounds, where setup first shows its cursor.
  BOOLEAN Moved;
  SAVED Saved;
};

POINTER_DEVICE mPointer;

POINTER_DEVICE *FromThis(ORN_POINTER_PROTOCOL *This) {
  return This == &mPointer.Protocol && mPointer.Installed ? &mPointer : nullptr;
}

INT32 Clamp(INT32 Value, INT32 Min, INT32 Max) {
  return Value < Min ? Min : (Value >= Max ? Max - 1 : Value);
}

VOID Enqueue(POINTER_DEVICE *P, const REPORT &Report) {
  if (Report.Move && P->Count > 0) {
    REPORT &Last = P->Queue[(P->Head + P->Count - 1) % kQueueSize];
    if (Last.Move) {
      Last = Report;
      return;
    }
  }
  if (P->Count == kQueueSize) {
    P->Head = (P->Head + 1) % kQueueSize;
    P->Count--;
  }
  P->Queue[(P->Head + P->Count) % kQueueSize] = Report;
  P->Count++;
}

/// A new device state: a move, and a change per button and wheel step.
VOID Record(POINTER_DEVICE *P, INT32 X, INT32 Y, UINT32 Buttons, INT32 Wheel) {
  X = Clamp(X, P->MinX, P->MaxX);
  Y = Clamp(Y, P->MinY, P->MaxY);
  if (X != P->Device.X || Y != P->Device.Y) {
    P->Device.X = X;
    P->Device.Y = Y;
    REPORT Move = {X, Y, P->Device.Buttons, 0, TRUE};
    Enqueue(P, Move);
  }
  if (Buttons != P->Device.Buttons) {
    P->Device.Buttons = Buttons;
    REPORT Press = {X, Y, Buttons, 0, FALSE};
    Enqueue(P, Press);
  }
  for (; Wheel != 0; Wheel += Wheel > 0 ? -1 : 1) {
    REPORT Step = {X, Y, Buttons, Wheel > 0 ? 1 : -1, FALSE};
    Enqueue(P, Step);
  }
}

/// Maps V of the device range [Min, Max] onto [0, Size), to the nearest pixel.
INT32 Scale(UINT64 V, UINT64 Min, UINT64 Max, INT32 Size) {
  if (Max <= Min || Size <= 0) {
    return 0;
  }
  UINT64 Span = Max - Min + 1;
  UINT64 At = V < Min ? 0 : (V > Max ? Span - 1 : V - Min);
  INT32 Pixel = (INT32)((At * (UINT64)Size + Span / 2) / Span);
  return Pixel < Size ? Pixel : Size - 1;
}

/**
  The pixels a mouse's Counts on one axis move the pointer, at its
  Resolution (counts per millimetre; 0: the mouse has no such axis) and the
  pointer's speed. What the division leaves over is kept in Rest for the
  next poll, so that a slow movement of a count at a time still moves the
  pointer.
**/
INT32 CountsToPixels(POINTER_DEVICE *P, INT32 Counts, UINT64 Resolution, INT64 *Rest) {
  if (Resolution == 0) {
    return 0;
  }
  Counts = Counts < -kMaxCounts ? -kMaxCounts : (Counts > kMaxCounts ? kMaxCounts : Counts);
  INT64 Divisor =
      (INT64)(Resolution < kMaxResolution ? Resolution : kMaxResolution) * P->SpeedDenominator;
  INT64 Scaled = (INT64)Counts * kPixelsPerMillimetre * P->SpeedNumerator + *Rest;
  *Rest = Scaled % Divisor;
  INT64 Pixels = Scaled / Divisor;
  return (INT32)(Pixels < -kMaxPixels ? -kMaxPixels : (Pixels > kMaxPixels ? kMaxPixels : Pixels));
}

/**
  Reads what the devices did since the last poll. While the pointer is
  stopped (disabled, or not following that kind of device) the devices are
  still read, and what they did is dropped.
**/
VOID PollDevices(POINTER_DEVICE *P) {
  BOOLEAN Running = P->Enabled && P->Mode != 0;
  if (P->Absolute != nullptr) {
    EFI_ABSOLUTE_POINTER_STATE State;
    if (!EFI_ERROR(P->Absolute->GetState(P->Absolute, &State)) && Running &&
        (P->Mode & ORN_POINTER_MODE_ABSOLUTE) != 0) {
      const EFI_ABSOLUTE_POINTER_MODE *M = P->Absolute->Mode;
      UINT32 Buttons = ((State.ActiveButtons & EFI_ABSP_TouchActive) ? ORN_POINTER_LEFT_HELD : 0) |
                       ((State.ActiveButtons & EFI_ABS_AltActive) ? ORN_POINTER_RIGHT_HELD : 0);
      // The device's range spans the screen; setup's bounds clamp within it.
      Record(P, Scale(State.CurrentX, M->AbsoluteMinX, M->AbsoluteMaxX, P->ScreenWidth),
             Scale(State.CurrentY, M->AbsoluteMinY, M->AbsoluteMaxY, P->ScreenHeight), Buttons, 0);
    }
  }
  if (P->Simple != nullptr) {
    EFI_SIMPLE_POINTER_STATE State;
    if (!EFI_ERROR(P->Simple->GetState(P->Simple, &State)) && Running &&
        (P->Mode & ORN_POINTER_MODE_RELATIVE) != 0) {
      const EFI_SIMPLE_POINTER_MODE *M = P->Simple->Mode;
      INT32 Dx =
          CountsToPixels(P, State.RelativeMovementX, M != nullptr ? M->ResolutionX : 0, &P->RestX);
      INT32 Dy =
          CountsToPixels(P, State.RelativeMovementY, M != nullptr ? M->ResolutionY : 0, &P->RestY);
      P->Moved = P->Moved || Dx != 0 || Dy != 0;
      UINT32 Buttons = (State.LeftButton ? ORN_POINTER_LEFT_HELD : 0) |
                       (State.RightButton ? ORN_POINTER_RIGHT_HELD : 0);
      // A wheel notch moves Z one way: up is away from the user, negative Z.
      INT32 Wheel = State.RelativeMovementZ < 0 ? 1 : (State.RelativeMovementZ > 0 ? -1 : 0);
      Record(P, P->Device.X + Dx, P->Device.Y + Dy, Buttons, Wheel);
    }
  }
}

EFI_STATUS EFIAPI PointerReset(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  P->Count = 0;
  P->RestX = P->RestY = 0;
  ZeroMem(&P->Latched, sizeof(P->Latched));
  P->Latched.X = P->Device.X;
  P->Latched.Y = P->Device.Y;
  P->LatchedZ = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerUpdate(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PollDevices(P);
  if (!P->Enabled || P->Mode == 0) {
    P->Count = 0;
    return EFI_SUCCESS;
  }
  if (P->Latched.Wheel != 0) {
    P->Latched.Wheel = 0; // a wheel step reads as one change, then the buttons again
    return EFI_SUCCESS;
  }
  if (P->Count == 0) {
    return EFI_SUCCESS;
  }
  REPORT Next = P->Queue[P->Head];
  P->Head = (P->Head + 1) % kQueueSize;
  P->Count--;
  Next.X = Clamp(Next.X, P->MinX, P->MaxX);
  Next.Y = Clamp(Next.Y, P->MinY, P->MaxY);
  P->Latched = Next;
  P->LatchedZ += Next.Wheel;
  return EFI_SUCCESS;
}

VOID SetBounds(POINTER_DEVICE *P, INT32 MinX, INT32 MinY, INT32 MaxX, INT32 MaxY) {
  P->MinX = MinX;
  P->MinY = MinY;
  P->MaxX = MaxX;
  P->MaxY = MaxY;
  if (P->Simple != nullptr && !P->Moved) {
    P->Device.X = P->Latched.X = MinX + (MaxX - MinX) / 2;
    P->Device.Y = P->Latched.Y = MinY + (MaxY - MinY) / 2;
  }
  P->Latched.X = Clamp(P->Latched.X, MinX, MaxX);
  P->Latched.Y = Clamp(P->Latched.Y, MinY, MaxY);
  P->Device.X = Clamp(P->Device.X, MinX, MaxX);
  P->Device.Y = Clamp(P->Device.Y, MinY, MaxY);
}

EFI_STATUS EFIAPI PointerSetBounds(ORN_POINTER_PROTOCOL *This, INT32 MinX, INT32 MinY, INT32 MaxX,
                                   INT32 MaxY) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || MaxX <= MinX || MaxY <= MinY) {
    return EFI_INVALID_PARAMETER;
  }
  SetBounds(P, MinX, MinY, MaxX, MaxY);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSaveState(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  P->Saved = {TRUE, P->MinX, P->MinY, P->MaxX, P->MaxY, P->Mode, P->Visibility, P->Enabled};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerRestoreState(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!P->Saved.Valid) {
    return EFI_NOT_READY;
  }
  P->MinX = P->Saved.MinX;
  P->MinY = P->Saved.MinY;
  P->MaxX = P->Saved.MaxX;
  P->MaxY = P->Saved.MaxY;
  P->Mode = P->Saved.Mode;
  P->Visibility = P->Saved.Visibility;
  P->Enabled = P->Saved.Enabled;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetPosition(ORN_POINTER_PROTOCOL *This, ORN_POINTER_POSITION *Position) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Position->X = P->Latched.X;
  Position->Y = P->Latched.Y;
  Position->Z = P->LatchedZ;
  Position->Buttons = P->Latched.Buttons;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetState(ORN_POINTER_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Buttons) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || X == nullptr || Y == nullptr || Buttons == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *X = P->Latched.X;
  *Y = P->Latched.Y;
  *Buttons = (INT32)P->Latched.Buttons;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetPosition(ORN_POINTER_PROTOCOL *This, INT32 X, INT32 Y) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  P->Latched.X = P->Device.X = Clamp(X, P->MinX, P->MaxX);
  P->Latched.Y = P->Device.Y = Clamp(Y, P->MinY, P->MaxY);
  P->Moved = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetMode(ORN_POINTER_PROTOCOL *This, UINT32 Mode) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || (Mode & ~(UINT32)(ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE))) {
    return EFI_INVALID_PARAMETER;
  }
  P->Mode = Mode;
  if (Mode != 0) {
    P->Enabled = TRUE; // setup sets the mode again whenever it takes the pointer back
  }
  return EFI_SUCCESS;
}

INT32 EFIAPI PointerGetButtonCode(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return ORN_POINTER_BUTTON_NONE;
  }
  const REPORT &L = P->Latched;
  if (L.Wheel != 0) {
    return L.Wheel > 0 ? ORN_POINTER_BUTTON_WHEEL_UP : ORN_POINTER_BUTTON_WHEEL_DOWN;
  }
  if (L.Buttons & ORN_POINTER_LEFT_HELD) {
    return ORN_POINTER_BUTTON_LEFT;
  }
  if (L.Buttons & ORN_POINTER_RIGHT_HELD) {
    return ORN_POINTER_BUTTON_RIGHT;
  }
  return (L.Buttons & ORN_POINTER_THIRD_HELD) ? ORN_POINTER_BUTTON_THIRD : ORN_POINTER_BUTTON_NONE;
}

EFI_STATUS EFIAPI PointerGetBounds(ORN_POINTER_PROTOCOL *This, INT32 *MinX, INT32 *MinY,
                                   INT32 *MaxX, INT32 *MaxY) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || MinX == nullptr || MinY == nullptr || MaxX == nullptr || MaxY == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MinX = P->MinX;
  *MinY = P->MinY;
  *MaxX = P->MaxX;
  *MaxY = P->MaxY;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetMode(ORN_POINTER_PROTOCOL *This, UINT32 *Mode) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = P->Mode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDisable(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  P->Enabled = FALSE;
  P->Count = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerEnable(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  P->Enabled = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerFlush(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PollDevices(P); // what the device did so far is dropped too
  P->Count = 0;
  P->Latched.Buttons = 0;
  P->Latched.Wheel = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerGetCursorVisibility(ORN_POINTER_PROTOCOL *This, UINT32 *Visibility) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || Visibility == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Visibility = P->Visibility;
  return EFI_SUCCESS;
}

// The firmware draws no cursor of its own: setup draws its cursor where the
// position says, so visibility is kept for it to read back.
EFI_STATUS EFIAPI PointerSetCursorVisibility(ORN_POINTER_PROTOCOL *This, UINT32 Visibility) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || Visibility > ORN_POINTER_CURSOR_SHOWN) {
    return EFI_INVALID_PARAMETER;
  }
  P->Visibility = Visibility;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerSetSpeed(ORN_POINTER_PROTOCOL *This, UINT32 Numerator,
                                  UINT32 Denominator) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr || Numerator == 0 || Denominator == 0) {
    return EFI_INVALID_PARAMETER;
  }
  P->SpeedNumerator = Numerator;
  P->SpeedDenominator = Denominator;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI PointerHasChange(ORN_POINTER_PROTOCOL *This) {
  POINTER_DEVICE *P = FromThis(This);
  if (P == nullptr) {
    return FALSE;
  }
  PollDevices(P);
  return P->Enabled && (P->Count > 0 || P->Latched.Wheel != 0);
}

BOOLEAN EFIAPI PointerIsBusy(VOID *) {
  return mPointer.Installed && mPointer.Latched.Buttons != 0;
}

VOID EFIAPI PointerPoll(VOID *) {
  if (mPointer.Installed) {
    PollDevices(&mPointer);
  }
}

/// The protocol of Guid on the first handle that has a device path: a real device.
VOID *FindDevice(EFI_GUID *Guid) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  VOID *Found = nullptr;
  for (UINTN I = 0; I < Count && Found == nullptr; I++) {
    VOID *Path = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiDevicePathProtocolGuid, &Path))) {
      gBS->HandleProtocol(Handles[I], Guid, &Found);
    }
  }
  gBS->FreePool(Handles);
  return Found;
}

} // namespace

EFI_STATUS PointerDeviceInstall(POINTER_DEVICE_SOURCE *Source) {
  if (mPointer.Installed) {
    return EFI_ALREADY_STARTED;
  }
  *Source = PointerDeviceStill;
  POINTER_DEVICE *P = &mPointer;
  ZeroMem(P, sizeof(*P));
  P->Absolute =
      static_cast<EFI_ABSOLUTE_POINTER_PROTOCOL *>(FindDevice(&gEfiAbsolutePointerProtocolGuid));
  if (P->Absolute == nullptr) {
    P->Simple =
        static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(FindDevice(&gEfiSimplePointerProtocolGuid));
  }
  *Source = P->Absolute != nullptr
                ? PointerDeviceAbsolute
                : (P->Simple != nullptr ? PointerDeviceRelative : PointerDeviceStill);
  P->Enabled = TRUE;
  P->Mode = ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE;
  P->Visibility = ORN_POINTER_CURSOR_SHOWN;
  P->ScreenWidth = 1024;
  P->ScreenHeight = 768;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr,
                                     reinterpret_cast<VOID **>(&Gop))) &&
      Gop->Mode != nullptr && Gop->Mode->Info != nullptr) {
    P->ScreenWidth = (INT32)Gop->Mode->Info->HorizontalResolution;
    P->ScreenHeight = (INT32)Gop->Mode->Info->VerticalResolution;
  }
  P->SpeedNumerator = 1;
  P->SpeedDenominator = 1;
  SetBounds(P, 0, 0, P->ScreenWidth > 0 ? P->ScreenWidth : 1024,
            P->ScreenHeight > 0 ? P->ScreenHeight : 768);
  ORN_POINTER_PROTOCOL &Protocol = P->Protocol;
  Protocol.Reset = PointerReset;
  Protocol.Update = PointerUpdate;
  Protocol.SetBounds = PointerSetBounds;
  Protocol.RestoreState = PointerRestoreState;
  Protocol.SaveState = PointerSaveState;
  Protocol.GetPosition = PointerGetPosition;
  Protocol.GetState = PointerGetState;
  Protocol.SetPosition = PointerSetPosition;
  Protocol.SetMode = PointerSetMode;
  Protocol.GetButtonCode = PointerGetButtonCode;
  Protocol.GetBounds = PointerGetBounds;
  Protocol.GetMode = PointerGetMode;
  Protocol.Disable = PointerDisable;
  Protocol.Enable = PointerEnable;
  Protocol.Flush = PointerFlush;
  Protocol.GetCursorVisibility = PointerGetCursorVisibility;
  Protocol.SetCursorVisibility = PointerSetCursorVisibility;
  Protocol.SetSpeed = PointerSetSpeed;
  Protocol.HasChange = PointerHasChange;
  Protocol.IsBusy = PointerIsBusy;
  Protocol.Poll = PointerPoll;
  // A still pointer's wait never ends by itself; a device's is the device's.
  EFI_STATUS Status = EFI_SUCCESS;
  if (P->Absolute != nullptr) {
    Protocol.WaitForInput = P->Absolute->WaitForInput;
  } else if (P->Simple != nullptr) {
    Protocol.WaitForInput = P->Simple->WaitForInput;
  } else {
    Status = gBS->CreateEvent(0, TPL_NOTIFY, nullptr, nullptr, &P->StillEvent);
    Protocol.WaitForInput = P->StillEvent;
  }
  if (!EFI_ERROR(Status)) {
    P->Installed = TRUE;
    Status = gBS->InstallProtocolInterface(&P->Handle, &gOrnPointerProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Protocol);
    P->Installed = !EFI_ERROR(Status);
  }
  if (EFI_ERROR(Status) && P->StillEvent != nullptr) {
    gBS->CloseEvent(P->StillEvent);
    P->StillEvent = nullptr;
  }
  return Status;
}

EFI_STATUS PointerDeviceUninstall(VOID) {
  POINTER_DEVICE *P = &mPointer;
  if (!P->Installed) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(P->Handle, &gOrnPointerProtocolGuid, &P->Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (P->StillEvent != nullptr) {
    gBS->CloseEvent(P->StillEvent);
  }
  ZeroMem(P, sizeof(*P));
  return EFI_SUCCESS;
}

ORN_POINTER_PROTOCOL *PointerDeviceProtocol(VOID) {
  return mPointer.Installed ? &mPointer.Protocol : nullptr;
}
