// The pointing device and its three faces: the firmware pointer protocol
// (which the graphical setup polls), Simple Pointer and Absolute Pointer.
//
// The window and scripts feed one device. Its changes queue up for the
// firmware pointer protocol, which latches one per Update, so a click made
// between two polls is still seen as a press and a release. Simple Pointer
// and Absolute Pointer compare the device's latest state with what they
// reported last, as mouse and touch drivers do.
#include "sim/console/ConsoleInternal.h"

#include <algorithm>

#include "platform/uefi/Protocol/AbsolutePointer.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/SimplePointer.h"

namespace sim {

namespace {
/// Virtual time one pass of a polling loop takes (InstallConsoles sets it).
uint64_t mPollPassTime = 0;

// When the queue is full, Enqueue drops the oldest report to admit the newest.
constexpr size_t kQueueLimit = 1024;
/// A reader that has not read the device for this long (virtual time) is gone;
/// the graphical setup reads it on every pass of its loop.
constexpr uint64_t kReaderGone = 20000000; // 2 s
// Scaled positions run from 0 to 32767, one less than this range.
constexpr uint64_t kAbsoluteRange = 32768; // Absolute Pointer units across the screen

// A report is a whole snapshot of position and buttons, not a difference. A reader that misses
// some reports therefore still ends at the right position and buttons with the last one.
struct REPORT {
  int32_t X = 0;
  int32_t Y = 0;
  uint32_t Buttons = 0;
  int32_t Wheel = 0; // this change's wheel step: +1, -1 or 0
  bool Move = false; // a move only: the next move may merge into it
};

// A single slot: a second save replaces the first. OrnSaveState fills the members by position in a
// braced list, so their order here matters.
struct SAVED {
  bool Valid = false;
  int32_t MinX, MinY, MaxX, MaxY;
  uint32_t Mode, Visibility;
  bool Enabled;
};

// Device is shared by the three faces, while Latched, SimpleLast and AbsoluteLast are what each
// face has reported. The protocol structures are embedded, and their addresses are what the
// methods check This against.
struct POINTER {
  bool Installed = false;
  // The device as the window or the script left it.
  REPORT Device;
  // Running total of wheel steps. It is kept apart from Device because the Wheel of a report holds
  // just one step.
  int32_t DeviceZ = 0;
  std::deque<REPORT> Pending;
  // When the firmware pointer protocol last read the device (virtual time);
  // UINT64_MAX before its first read.
  uint64_t LastUpdate = UINT64_MAX;
  // Firmware pointer protocol.
  ORN_POINTER_PROTOCOL Orn = {};
  // What the getters of the firmware pointer protocol return until the next OrnUpdate, however far
  // the device has moved on.
  REPORT Latched;
  int32_t LatchedZ = 0;
  bool Enabled = true;
  uint32_t Mode = ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE;
  uint32_t Visibility = ORN_POINTER_CURSOR_SHOWN;
  // The maxima are exclusive. PointerInstall replaces these defaults with the frame size when
  // there is a frame.
  int32_t MinX = 0, MinY = 0, MaxX = 1024, MaxY = 768;
  uint32_t SpeedNumerator = 1, SpeedDenominator = 1;
  SAVED Saved;
  // Simple Pointer.
  EFI_SIMPLE_POINTER_PROTOCOL Simple = {};
  EFI_SIMPLE_POINTER_MODE SimpleMode = {};
  REPORT SimpleLast;
  int32_t SimpleLastZ = 0;
  // Absolute Pointer.
  EFI_ABSOLUTE_POINTER_PROTOCOL Absolute = {};
  EFI_ABSOLUTE_POINTER_MODE AbsoluteMode = {};
  EFI_ABSOLUTE_POINTER_STATE AbsoluteLast = {};
};

POINTER mPointer;

// A USB mouse behind the root bridge: ACPI(PNP0A03,0)/PCI(0x14,0x0)/USB(3,0).
const uint8_t kMousePath[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00,
                              0x00, 0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x14, 0x03, 0x05,
                              0x06, 0x00, 0x03, 0x00, 0x7F, 0xFF, 0x04, 0x00};

void Enqueue(const REPORT &Report) {
  if (mPointer.Pending.size() >= kQueueLimit) {
    mPointer.Pending.pop_front();
  }
  mPointer.Pending.push_back(Report);
}

// The range is half open: with bounds 0 to 1024 a value of 1024 becomes 1023. Min has to be below
// Max, which OrnSetBounds enforces.
int32_t Clamp(int32_t Value, int32_t Min, int32_t Max) {
  return Value < Min ? Min : (Value >= Max ? Max - 1 : Value);
}

// Gives a single code even when several buttons are down: the wheel comes first, then left, right
// and middle. HeldBits reports all held buttons together.
INT32 ButtonCode(const REPORT &Report) {
  if (Report.Wheel > 0) {
    return ORN_POINTER_BUTTON_WHEEL_UP;
  }
  if (Report.Wheel < 0) {
    return ORN_POINTER_BUTTON_WHEEL_DOWN;
  }
  if (Report.Buttons & PointerLeft) {
    return ORN_POINTER_BUTTON_LEFT;
  }
  if (Report.Buttons & PointerRight) {
    return ORN_POINTER_BUTTON_RIGHT;
  }
  if (Report.Buttons & PointerMiddle) {
    return ORN_POINTER_BUTTON_THIRD;
  }
  return ORN_POINTER_BUTTON_NONE;
}

uint32_t HeldBits(uint32_t Buttons) {
  return ((Buttons & PointerLeft) ? ORN_POINTER_LEFT_HELD : 0) |
         ((Buttons & PointerRight) ? ORN_POINTER_RIGHT_HELD : 0) |
         ((Buttons & PointerMiddle) ? ORN_POINTER_THIRD_HELD : 0);
}

// Rejects foreign pointers, and also the real instance before installation finishes and after
// shutdown.
bool IsOrn(ORN_POINTER_PROTOCOL *This) {
  return This == &mPointer.Orn && mPointer.Installed;
}

// ---- firmware pointer protocol -----------------------------------------------------

EFI_STATUS EFIAPI OrnReset(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  // Drops unread history and takes the position straight from the device, clamped to the bounds.
  // The buttons read as released even if the device still holds one, until a later report is
  // latched.
  mPointer.Pending.clear();
  mPointer.Latched = REPORT();
  mPointer.Latched.X = Clamp(mPointer.Device.X, mPointer.MinX, mPointer.MaxX);
  mPointer.Latched.Y = Clamp(mPointer.Device.Y, mPointer.MinY, mPointer.MaxY);
  mPointer.LatchedZ = 0;
  return EFI_SUCCESS;
}

// Takes at most one report per call. With a press and a release queued, the first call latches the
// press and the second the release, so both are seen.
EFI_STATUS EFIAPI OrnUpdate(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  // Polling comes first, so that input it delivers is already queued when the front report is
  // taken.
  ConsolePoll();
  // Stamped even when the pointer is disabled, because PointerReportsAwaitReader uses it to tell
  // whether anyone still reads.
  mPointer.LastUpdate = Now100ns();
  // Reports that arrive while the pointer is off are thrown away here, so they cannot play back
  // once it is on again.
  if (!mPointer.Enabled || mPointer.Mode == 0) {
    mPointer.Pending.clear();
    return EFI_SUCCESS;
  }
  // This uses up a whole call without taking a report. Two queued steps up read as +1, 0, +1, so
  // the reader can tell them from one long step.
  if (mPointer.Latched.Wheel != 0) {
    mPointer.Latched.Wheel = 0; // a wheel step reads as one change, then the buttons again
    return EFI_SUCCESS;
  }
  if (mPointer.Pending.empty()) {
    return EFI_SUCCESS;
  }
  REPORT Next = mPointer.Pending.front();
  mPointer.Pending.pop_front();
  // Clamping happens on leaving the queue, so bounds set after the report was queued still apply
  // to it.
  Next.X = Clamp(Next.X, mPointer.MinX, mPointer.MaxX);
  Next.Y = Clamp(Next.Y, mPointer.MinY, mPointer.MaxY);
  mPointer.Latched = Next;
  mPointer.LatchedZ += Next.Wheel;
  return EFI_SUCCESS;
}

// An empty or reversed range is refused before anything changes. The latched position is pulled
// inside at once; queued reports are clamped when OrnUpdate takes them.
EFI_STATUS EFIAPI OrnSetBounds(ORN_POINTER_PROTOCOL *This, INT32 MinX, INT32 MinY, INT32 MaxX,
                               INT32 MaxY) {
  if (!IsOrn(This) || MaxX <= MinX || MaxY <= MinY) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.MinX = MinX;
  mPointer.MinY = MinY;
  mPointer.MaxX = MaxX;
  mPointer.MaxY = MaxY;
  mPointer.Latched.X = Clamp(mPointer.Latched.X, MinX, MaxX);
  mPointer.Latched.Y = Clamp(mPointer.Latched.Y, MinY, MaxY);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnSaveState(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  // Position, buttons and queued reports are not part of the saved state.
  mPointer.Saved = {true,          mPointer.MinX, mPointer.MinY,       mPointer.MaxX,
                    mPointer.MaxY, mPointer.Mode, mPointer.Visibility, mPointer.Enabled};
  return EFI_SUCCESS;
}

// Declared ahead because OrnRestoreState calls it before its definition.
EFI_STATUS EFIAPI OrnSetCursorVisibility(ORN_POINTER_PROTOCOL *This, UINT32 Visibility);

// Returns EFI_NOT_READY if nothing was saved. The slot stays valid afterwards, so the same state
// can be restored again.
EFI_STATUS EFIAPI OrnRestoreState(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mPointer.Saved.Valid) {
    return EFI_NOT_READY;
  }
  const SAVED &Saved = mPointer.Saved;
  mPointer.MinX = Saved.MinX;
  mPointer.MinY = Saved.MinY;
  mPointer.MaxX = Saved.MaxX;
  mPointer.MaxY = Saved.MaxY;
  mPointer.Mode = Saved.Mode;
  mPointer.Enabled = Saved.Enabled;
  // Has to come after Enabled is restored, because the call combines both values to decide whether
  // the window shows its cursor.
  OrnSetCursorVisibility(This, Saved.Visibility);
  return EFI_SUCCESS;
}

// Reads the latched state without polling, so repeated calls agree until OrnUpdate or a setter
// changes it.
EFI_STATUS EFIAPI OrnGetPosition(ORN_POINTER_PROTOCOL *This, ORN_POINTER_POSITION *Position) {
  if (!IsOrn(This) || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Position->X = mPointer.Latched.X;
  Position->Y = mPointer.Latched.Y;
  Position->Z = mPointer.LatchedZ;
  Position->Buttons = HeldBits(mPointer.Latched.Buttons);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnGetState(ORN_POINTER_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Buttons) {
  if (!IsOrn(This) || X == nullptr || Y == nullptr || Buttons == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *X = mPointer.Latched.X;
  *Y = mPointer.Latched.Y;
  *Buttons = (INT32)HeldBits(mPointer.Latched.Buttons);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnSetPosition(ORN_POINTER_PROTOCOL *This, INT32 X, INT32 Y) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Latched.X = Clamp(X, mPointer.MinX, mPointer.MaxX);
  mPointer.Latched.Y = Clamp(Y, mPointer.MinY, mPointer.MaxY);
  // The device takes the clamped position too; otherwise the next button or wheel report, which
  // copies Device, would jump back to the old place.
  mPointer.Device.X = mPointer.Latched.X;
  mPointer.Device.Y = mPointer.Latched.Y;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnSetMode(ORN_POINTER_PROTOCOL *This, UINT32 Mode) {
  // Unknown bits are refused. Zero is accepted and makes OrnUpdate discard reports while Enabled
  // keeps its value.
  if (!IsOrn(This) || (Mode & ~(UINT32)(ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE))) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Mode = Mode;
  if (Mode != 0 && !mPointer.Enabled) {
    // The graphical setup sets the mode again whenever it takes the pointer
    // back (at its start, after a boot attempt or a text popup).
    mPointer.Enabled = true;
    WindowShowCursor(mPointer.Visibility != ORN_POINTER_CURSOR_HIDDEN);
  }
  return EFI_SUCCESS;
}

// There is no status to return, so a wrong instance reads the same as no button.
INT32 EFIAPI OrnGetButtonCode(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return ORN_POINTER_BUTTON_NONE;
  }
  return ButtonCode(mPointer.Latched);
}

EFI_STATUS EFIAPI OrnGetBounds(ORN_POINTER_PROTOCOL *This, INT32 *MinX, INT32 *MinY, INT32 *MaxX,
                               INT32 *MaxY) {
  if (!IsOrn(This) || MinX == nullptr || MinY == nullptr || MaxX == nullptr || MaxY == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MinX = mPointer.MinX;
  *MinY = mPointer.MinY;
  *MaxX = mPointer.MaxX;
  *MaxY = mPointer.MaxY;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnGetMode(ORN_POINTER_PROTOCOL *This, UINT32 *Mode) {
  if (!IsOrn(This) || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = mPointer.Mode;
  return EFI_SUCCESS;
}

// The last latched position and buttons stay readable; just the unread reports are dropped.
EFI_STATUS EFIAPI OrnDisable(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Enabled = false;
  mPointer.Pending.clear();
  WindowShowCursor(false);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnEnable(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Enabled = true;
  // Enabling does not override visibility: a cursor set to hidden stays hidden.
  WindowShowCursor(mPointer.Visibility != ORN_POINTER_CURSOR_HIDDEN);
  return EFI_SUCCESS;
}

// Unlike OrnReset, this keeps the latched position and the wheel total and does not look at the
// device.
EFI_STATUS EFIAPI OrnFlush(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Pending.clear();
  mPointer.Latched.Buttons = 0;
  mPointer.Latched.Wheel = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnGetCursorVisibility(ORN_POINTER_PROTOCOL *This, UINT32 *Visibility) {
  if (!IsOrn(This) || Visibility == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Visibility = mPointer.Visibility;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnSetCursorVisibility(ORN_POINTER_PROTOCOL *This, UINT32 Visibility) {
  if (!IsOrn(This) || Visibility > ORN_POINTER_CURSOR_SHOWN) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.Visibility = Visibility;
  // While the pointer is disabled the choice is stored but the cursor stays off; OrnEnable applies
  // it later.
  WindowShowCursor(mPointer.Enabled && Visibility != ORN_POINTER_CURSOR_HIDDEN);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnSetSpeed(ORN_POINTER_PROTOCOL *This, UINT32 Numerator, UINT32 Denominator) {
  if (!IsOrn(This) || Numerator == 0 || Denominator == 0) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.SpeedNumerator = Numerator;
  mPointer.SpeedDenominator = Denominator;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI OrnHasChange(ORN_POINTER_PROTOCOL *This) {
  if (!IsOrn(This)) {
    return FALSE;
  }
  // A latched wheel step counts as a change because one more OrnUpdate is needed to clear it. A
  // reader that updates only on a change would otherwise keep seeing the wheel code.
  return mPointer.Enabled && (!mPointer.Pending.empty() || mPointer.Latched.Wheel != 0);
}

// Busy means that a button is held in the latched report, not that the device holds one now.
BOOLEAN EFIAPI OrnIsBusy(VOID *) {
  return mPointer.Latched.Buttons != 0 ? TRUE : FALSE;
}

VOID EFIAPI OrnPoll(VOID *) {
  // With a virtual clock, a loop that only polls needs time to be moved on for it. A real clock
  // runs by itself, and a zero pass time turns the step off.
  if (mPollPassTime != 0 && !UsesRealClock()) {
    Step(mPollPassTime);
  }
  ConsolePoll();
}

// ---- Simple Pointer ---------------------------------------------------------------

bool SimpleChanged() {
  const REPORT &D = mPointer.Device;
  const REPORT &L = mPointer.SimpleLast;
  // Compares end states and not the queue, so a press and release between two reads goes unnoticed
  // here. The wheel is compared by its running total.
  return D.X != L.X || D.Y != L.Y || D.Buttons != L.Buttons ||
         mPointer.DeviceZ != mPointer.SimpleLastZ;
}

EFI_STATUS EFIAPI SimpleReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN) {
  if (This != &mPointer.Simple) {
    return EFI_INVALID_PARAMETER;
  }
  // The current state becomes the new baseline, so movement before the reset is not reported.
  mPointer.SimpleLast = mPointer.Device;
  mPointer.SimpleLastZ = mPointer.DeviceZ;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimpleGetState(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                 EFI_SIMPLE_POINTER_STATE *State) {
  if (This != &mPointer.Simple || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsolePoll();
  if (!SimpleChanged()) {
    return EFI_NOT_READY;
  }
  // Movement is the net difference since the last successful read: from 512 to 520 and back to 515
  // reports +3.
  State->RelativeMovementX = mPointer.Device.X - mPointer.SimpleLast.X;
  State->RelativeMovementY = mPointer.Device.Y - mPointer.SimpleLast.Y;
  State->RelativeMovementZ = mPointer.DeviceZ - mPointer.SimpleLastZ;
  State->LeftButton = (mPointer.Device.Buttons & PointerLeft) ? TRUE : FALSE;
  State->RightButton = (mPointer.Device.Buttons & PointerRight) ? TRUE : FALSE;
  // The baseline moves only after a reported change, so no movement is lost between reads.
  mPointer.SimpleLast = mPointer.Device;
  mPointer.SimpleLastZ = mPointer.DeviceZ;
  return EFI_SUCCESS;
}

// ---- Absolute Pointer -----------------------------------------------------------

EFI_ABSOLUTE_POINTER_STATE AbsoluteNow() {
  EFI_ABSOLUTE_POINTER_STATE State = {};
  // Falls back to 1024 by 768 while the frame has no size, as PointerInstall does, which also
  // avoids dividing by zero.
  uint64_t Width = FrameWidth() != 0 ? FrameWidth() : 1024;
  uint64_t Height = FrameHeight() != 0 ? FrameHeight() : 768;
  uint64_t X = (uint64_t)std::max<int32_t>(0, mPointer.Device.X);
  uint64_t Y = (uint64_t)std::max<int32_t>(0, mPointer.Device.Y);
  // At width 1024, X = 512 gives 512 * 32768 / 1024 = 16384. X = 1024 would give 32768 and is cut
  // to 32767. The product is computed in 64 bits because it can exceed 32.
  State.CurrentX = std::min<uint64_t>(X * kAbsoluteRange / Width, kAbsoluteRange - 1);
  State.CurrentY = std::min<uint64_t>(Y * kAbsoluteRange / Height, kAbsoluteRange - 1);
  State.ActiveButtons = ((mPointer.Device.Buttons & PointerLeft) ? EFI_ABSP_TouchActive : 0) |
                        ((mPointer.Device.Buttons & PointerRight) ? EFI_ABS_AltActive : 0);
  return State;
}

bool AbsoluteChanged() {
  EFI_ABSOLUTE_POINTER_STATE Now = AbsoluteNow();
  const EFI_ABSOLUTE_POINTER_STATE &Last = mPointer.AbsoluteLast;
  // The scaled values are compared, so a new frame size can count as a change while the device
  // stands still.
  return Now.CurrentX != Last.CurrentX || Now.CurrentY != Last.CurrentY ||
         Now.ActiveButtons != Last.ActiveButtons;
}

EFI_STATUS EFIAPI AbsoluteReset(EFI_ABSOLUTE_POINTER_PROTOCOL *This, BOOLEAN) {
  if (This != &mPointer.Absolute) {
    return EFI_INVALID_PARAMETER;
  }
  mPointer.AbsoluteLast = AbsoluteNow();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AbsoluteGetState(EFI_ABSOLUTE_POINTER_PROTOCOL *This,
                                   EFI_ABSOLUTE_POINTER_STATE *State) {
  if (This != &mPointer.Absolute || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsolePoll();
  if (!AbsoluteChanged()) {
    return EFI_NOT_READY;
  }
  *State = AbsoluteNow();
  // Keeps exactly what the caller was given, so the next comparison starts from the reported
  // state.
  mPointer.AbsoluteLast = *State;
  return EFI_SUCCESS;
}

// One wait notification for the three faces; the context says which.
VOID EFIAPI PointerWaitNotify(EFI_EVENT Event, VOID *Context) {
  ConsolePoll();
  // The values 0, 1 and 2 are the contexts that PointerInstall passes to CreateWaitEvent, and the
  // two places have to agree.
  uintptr_t Face = (uintptr_t)Context;
  bool Ready = Face == 0 ? OrnHasChange(&mPointer.Orn) != FALSE
                         : (Face == 1 ? SimpleChanged() : AbsoluteChanged());
  if (Ready) {
    BootServices()->SignalEvent(Event);
  }
}

} // namespace

// Sets up the state and method tables, then creates the events, then publishes the protocols, so a
// client never finds a half-filled interface. A failure undoes the work through PointerShutdown
// and returns the first error.
EFI_STATUS PointerInstall(EFI_HANDLE *Handle, uint64_t PollPassTime) {
  mPollPassTime = PollPassTime;
  // This overwrites the event handles too, so an earlier installation has to be shut down before
  // calling again.
  mPointer = POINTER();
  int32_t Width = FrameWidth() != 0 ? (int32_t)FrameWidth() : 1024;
  int32_t Height = FrameHeight() != 0 ? (int32_t)FrameHeight() : 768;
  mPointer.MaxX = Width;
  mPointer.MaxY = Height;
  mPointer.Device.X = Width / 2;
  mPointer.Device.Y = Height / 2;
  // The latched state and the Simple Pointer baseline start at the centre with the device, so no
  // movement is reported before the first input.
  mPointer.Latched = mPointer.Device;
  mPointer.SimpleLast = mPointer.Device;

  ORN_POINTER_PROTOCOL &Orn = mPointer.Orn;
  Orn.Reset = OrnReset;
  Orn.Update = OrnUpdate;
  Orn.SetBounds = OrnSetBounds;
  Orn.RestoreState = OrnRestoreState;
  Orn.SaveState = OrnSaveState;
  Orn.GetPosition = OrnGetPosition;
  Orn.GetState = OrnGetState;
  Orn.SetPosition = OrnSetPosition;
  Orn.SetMode = OrnSetMode;
  Orn.GetButtonCode = OrnGetButtonCode;
  Orn.GetBounds = OrnGetBounds;
  Orn.GetMode = OrnGetMode;
  Orn.Disable = OrnDisable;
  Orn.Enable = OrnEnable;
  Orn.Flush = OrnFlush;
  Orn.GetCursorVisibility = OrnGetCursorVisibility;
  Orn.SetCursorVisibility = OrnSetCursorVisibility;
  Orn.SetSpeed = OrnSetSpeed;
  Orn.HasChange = OrnHasChange;
  Orn.IsBusy = OrnIsBusy;
  Orn.Poll = OrnPoll;

  mPointer.Simple.Reset = SimpleReset;
  mPointer.Simple.GetState = SimpleGetState;
  mPointer.Simple.Mode = &mPointer.SimpleMode;
  mPointer.SimpleMode.ResolutionX = 1;
  mPointer.SimpleMode.ResolutionY = 1;
  mPointer.SimpleMode.ResolutionZ = 1;
  mPointer.SimpleMode.LeftButton = TRUE;
  mPointer.SimpleMode.RightButton = TRUE;

  mPointer.Absolute.Reset = AbsoluteReset;
  mPointer.Absolute.GetState = AbsoluteGetState;
  mPointer.Absolute.Mode = &mPointer.AbsoluteMode;
  mPointer.AbsoluteMode.AbsoluteMaxX = kAbsoluteRange - 1;
  mPointer.AbsoluteMode.AbsoluteMaxY = kAbsoluteRange - 1;
  mPointer.AbsoluteMode.Attributes = EFI_ABSP_SupportsAltActive;
  // Has to follow the placing of the device, because AbsoluteNow reads its position.
  mPointer.AbsoluteLast = AbsoluteNow();

  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_STATUS Status = CreateWaitEvent(PointerWaitNotify, (VOID *)0, &Orn.WaitForInput);
  if (!EFI_ERROR(Status)) {
    Status = CreateWaitEvent(PointerWaitNotify, (VOID *)1, &mPointer.Simple.WaitForInput);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreateWaitEvent(PointerWaitNotify, (VOID *)2, &mPointer.Absolute.WaitForInput);
  }
  if (!EFI_ERROR(Status)) {
    // If *Handle is null, the first installation creates the handle, and the later ones add their
    // protocols to it.
    Status = Bs->InstallProtocolInterface(Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                          const_cast<uint8_t *>(kMousePath));
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallProtocolInterface(Handle, &gEfiSimplePointerProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &mPointer.Simple);
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallProtocolInterface(Handle, &gEfiAbsolutePointerProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &mPointer.Absolute);
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallProtocolInterface(Handle, &gOrnPointerProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &mPointer.Orn);
  }
  // Set before the error check on purpose: PointerShutdown removes protocols only when this is
  // true, and a partial installation needs that too.
  mPointer.Installed = true;
  if (EFI_ERROR(Status)) {
    PointerShutdown(*Handle);
  }
  return Status;
}

// Protocols are removed in the reverse order of installation, and before the events that clients
// reach through them are closed.
void PointerShutdown(EFI_HANDLE Handle) {
  if (mPointer.Installed && Handle != nullptr) {
    EFI_BOOT_SERVICES *Bs = BootServices();
    Bs->UninstallProtocolInterface(Handle, &gOrnPointerProtocolGuid, &mPointer.Orn);
    Bs->UninstallProtocolInterface(Handle, &gEfiAbsolutePointerProtocolGuid, &mPointer.Absolute);
    Bs->UninstallProtocolInterface(Handle, &gEfiSimplePointerProtocolGuid, &mPointer.Simple);
    Bs->UninstallProtocolInterface(Handle, &gEfiDevicePathProtocolGuid,
                                   const_cast<uint8_t *>(kMousePath));
  }
  EFI_EVENT *Events[] = {&mPointer.Orn.WaitForInput, &mPointer.Simple.WaitForInput,
                         &mPointer.Absolute.WaitForInput};
  for (EFI_EVENT *Event : Events) {
    // Events that were never created are null and skipped. Closed ones are set to null, so a
    // second call closes nothing twice.
    if (*Event != nullptr) {
      BootServices()->CloseEvent(*Event);
      *Event = nullptr;
    }
  }
  mPointer.Installed = false;
  mPointer.Pending.clear();
}

bool PointerCursorVisible() {
  return mPointer.Installed && mPointer.Enabled && mPointer.Visibility != ORN_POINTER_CURSOR_HIDDEN;
}

void PointerMoveTo(int32_t X, int32_t Y) {
  mPointer.Device.X = X;
  mPointer.Device.Y = Y;
  // Only the newest report can absorb a move, so a click keeps its place. Moves to 10 and 20, a
  // press, then a move to 30 leave three reports: the move to 20, the press at 20 and the move to
  // 30.
  if (!mPointer.Pending.empty() && mPointer.Pending.back().Move) {
    mPointer.Pending.back().X = X; // moves between two polls merge into one
    mPointer.Pending.back().Y = Y;
    return;
  }
  // Copying the device carries the held buttons along, so a drag reads as a move with the button
  // down.
  REPORT Report = mPointer.Device;
  Report.Wheel = 0;
  Report.Move = true;
  Enqueue(Report);
}

void PointerButton(uint32_t Button, bool Down) {
  uint32_t Buttons =
      Down ? (mPointer.Device.Buttons | Button) : (mPointer.Device.Buttons & ~Button);
  // Repeating a state the button already has queues nothing.
  if (Buttons == mPointer.Device.Buttons) {
    return;
  }
  mPointer.Device.Buttons = Buttons;
  // Move stays false in this copy, so a later PointerMoveTo cannot shift the place of the click.
  REPORT Report = mPointer.Device;
  Report.Wheel = 0;
  Enqueue(Report);
}

// Queues one report per step: -3 gives three reports of -1 and lowers DeviceZ by 3. Zero steps
// queue nothing, because the loop ends at once.
void PointerWheel(int32_t Steps) {
  int32_t Step = Steps > 0 ? 1 : -1;
  for (int32_t I = 0; I != Steps; I += Step) {
    mPointer.DeviceZ += Step;
    REPORT Report = mPointer.Device;
    Report.Wheel = Step;
    Enqueue(Report);
  }
}

// Unlike PointerMoveTo, this queues every move as its own report and leaves Move false, so later
// moves do not merge into it and each point is read separately.
void PointerMoveQueued(int32_t X, int32_t Y) {
  mPointer.Device.X = X;
  mPointer.Device.Y = Y;
  REPORT Report = mPointer.Device;
  Report.Wheel = 0;
  Enqueue(Report);
}

size_t PendingPointerReports() {
  return mPointer.Pending.size();
}

bool PointerReportsAwaitReader() {
  // A reader that has never called OrnUpdate is not waited for.
  if (!mPointer.Installed || !mPointer.Enabled || mPointer.Pending.empty() ||
      mPointer.LastUpdate == UINT64_MAX) {
    return false;
  }
  // Text screens and POST never read this protocol: their reports stay queued
  // without holding anyone up.
  uint64_t Now = Now100ns();
  // The first test covers a clock that reads earlier than the last update, where the unsigned
  // subtraction would wrap to a huge value. After a read at 50000000 the answer stays true up to
  // 69999999 and turns false at 70000000.
  return Now < mPointer.LastUpdate || Now - mPointer.LastUpdate < kReaderGone;
}

} // namespace sim
