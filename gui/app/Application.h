/** @file
  The run time of the graphical setup: one application object that owns the
  input devices, the registries of key and pointer listeners, periodic
  handlers and event handlers, and the two polling loops.

  Nothing here waits: every pass polls the keyboard and the pointer, runs what
  is due and returns, so the loops spin for as long as setup is open. Modal
  dialogs nest a second loop inside a handler of the first.
**/
#pragma once

#include "gui/core/GuiObject.h"
#include "gui/input/PointerListener.h"
#include "platform/uefi/Protocol/KeyCode.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "platform/uefi/Protocol/SimplePointer.h"
#include "platform/uefi/Protocol/SimpleTextInEx.h"

class CKeyListener;
class CElement;

/// Event kinds of the application's event slots.
enum : INT32 { GUI_EVENT_LAYOUT = 1, GUI_EVENT_PAINT = 2, GUI_EVENT_ANIMATE = 3 };

constexpr INT32 kKeyListenerCount = 5;
constexpr INT32 kPointerListenerCount = 5;
constexpr INT32 kPeriodicCount = 20;
constexpr INT32 kEventSlotCount = 10;

/// Receives the events of the kind it was registered for.
class CEventHandler {
public:
  virtual void OnEvent(INT32 Kind, INT32 Argument) = 0;

protected:
  ~CEventHandler() = default;
};

/// Called once for every whole period that passed.
class CPeriodicHandler {
public:
  virtual void OnPeriodic() = 0;

protected:
  ~CPeriodicHandler() = default;
};

struct PERIODIC_ENTRY {
  CPeriodicHandler *Handler; ///< NULL = free
  INT32 Period;              ///< milliseconds
  INT64 LastRun;             ///< GetTimeMs of the last run
};

struct EVENT_SLOT {
  CEventHandler *Handler; ///< NULL = free
  INT32 Kind;
  INT32 Argument;
};

/// What the pointer device reports on a poll.
struct POINTER_STATE {
  INT32 X;
  INT32 Y;
  UINT8 Left;
  UINT8 Right;
  UINT8 Third;
  UINT8 WheelUp;
  UINT8 WheelDown;
};

struct POINTER_FILTER;

/// Reads the pointer's state; EFI_NOT_READY when nothing changed since the last read.
typedef EFI_STATUS(EFIAPI *POINTER_READ_STATE)(POINTER_FILTER *Filter, POINTER_STATE *State);

struct POINTER_FILTER_OPS {
  POINTER_READ_STATE ReadState;
};

/// The pointer device the front end makes over the firmware's pointer protocol.
struct POINTER_FILTER {
  const POINTER_FILTER_OPS *Ops;
  POINTER_DEVICE_PROTOCOL *Device;
  INT32 LastButtonCode;
  INT32 LastX;
  INT32 LastY;
  UINT32 ScreenWidth;
  UINT32 ScreenHeight;
};

/// The element that last gained the focus (the controls set it).
extern CElement *gFocusedElement;

/// A caller that wants one pass of RunModalLoop (to let a box repaint) sets this to 1.
extern UINT8 gModalOnePass;

class CApplication {
public:
  /**
    The one application, constructed on the first call: it opens the
    key-code protocol on the console-input handle (Simple Text Input Ex
    when that fails), locates Simple Pointer, and registers the animation
    manager for event kind 3 and the timer service's 100 ms tick.

    @return The application; never destroyed.
  **/
  static CApplication *GetInstance();

  /**
    An element is being destroyed (its destructor calls this): it leaves
    every key listener's focus chain, and the most recently focused
    element and gFocusedElement stop naming it. Nothing when no application
    was made yet; never makes one.
  **/
  static void ElementGone(const CElement *Element);

  /// Clears quit and runs main passes until a pass ends with quit set.
  void RunMainLoop();
  /// Clears modalExit and runs modal passes until a pass ends with it set.
  void RunModalLoop();
  /// One pass of the main loop; the loop's body, for callers that step it.
  void MainPass();
  /// One pass of the modal loop; sets modalExit when gModalOnePass is 1.
  void ModalPass();

  /**
    Fills the first free event slot.

    @return The slot index; -1 when all 10 are in use (the handler is never called).
  **/
  INT32 AddEventHandler(CEventHandler *Handler, INT32 Kind, INT32 Argument);
  /// OnEvent (Kind, argument) of every slot of that kind, in slot order.
  void RaiseEvent(INT32 Kind);

  /**
    Fills the first free periodic entry with the handler, its period and
    the current time.

    @return The entry index; -1 when Handler is NULL, Period is not positive
            or all 20 entries are in use.
  **/
  INT32 AddPeriodicHandler(CPeriodicHandler *Handler, INT32 Period);
  /// Frees every entry of Handler; a handler not registered is ignored.
  void RemovePeriodicHandler(CPeriodicHandler *Handler);

  /**
    Takes the lowest free key-listener entry.

    @return The entry index; -1 when Listener is NULL or all 5 are in use.
  **/
  INT32 AddKeyListener(CKeyListener *Listener);
  /**
    Takes the lowest free pointer-listener entry.

    @return The entry index; -1 when Listener is NULL or all 5 are in use.
  **/
  INT32 AddPointerListener(CPointerListener *Listener);
  /// Empties entry Index only while Holder holds it, so a listener whose
  /// entry was taken from it cannot free its successor's.
  void RemovePointerListener(INT32 Index, const CPointerListener *Holder);

  /**
    Reads one key (one per pass: the rest of the buffer is dropped) and dispatches it.

    @retval 0   A key was dispatched.
    @retval -1  No key was read.
  **/
  INT32 PollKeys();
  /// Maps keyRecord through the key-mapping seam and hands the code to every key listener.
  void DispatchKey();
  /**
    Reads the pointer device and routes what changed.

    @retval 0   A state was handled.
    @retval -1  No device, no change or a read error.
  **/
  INT32 PollPointer();
  /**
    Calls every periodic handler once for every whole period since its last run.

    @retval 0  Always.
  **/
  INT32 RunPeriodic();

  /// Insert (Element, Enabled) on every key listener.
  void AddToFocusChains(CElement *Element, BOOLEAN Enabled);
  /// FocusFirst on every key listener.
  void FocusFirst();
  /// Clear on every key listener.
  void ClearFocusChains();
  /// SetFocus (Element) on every key listener.
  void FocusElement(CElement *Element);
  /// ForgetHover on every pointer listener.
  void ResetPointerHover();
  /// Ends every press and drag in progress without a click; drag listeners
  /// are told that their entries are gone.
  void CancelPointerInput();

  BOOLEAN quit = FALSE;
  BOOLEAN modalExit = FALSE;
  EFI_SIMPLE_POINTER_PROTOCOL *simplePointer = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *keyInputEx = nullptr;
  ORN_KEY_CODE_PROTOCOL *keyCode = nullptr;
  EFI_KEY_DATA keyDataEx = {};
  KEY_RECORD keyRecord = {};
  /// The control that gained the focus last (containers put their own element here).
  CElement *lastFocused = nullptr;
  BOOLEAN raiseLayout = FALSE;
  BOOLEAN raisePaint = FALSE;
  BOOLEAN raiseAnimation = FALSE;
  INT32 pointerX = 0;
  INT32 pointerY = 0;
  BOOLEAN leftHeld = FALSE;
  BOOLEAN thirdHeld = FALSE;
  BOOLEAN rightHeld = FALSE;
  CKeyListener *keyListeners[kKeyListenerCount] = {};
  CPointerListener *pointerListeners[kPointerListenerCount] = {};
  PERIODIC_ENTRY periodic[kPeriodicCount] = {};
  EVENT_SLOT eventSlots[kEventSlotCount] = {};
  POINTER_STATE pointerState = {};
  POINTER_FILTER *pointerDevice = nullptr;

private:
  CApplication();
  void RaisePending();
  void SendToPointerListeners(INT32 Operation);
  void HandlePress(BOOLEAN Left);
  void ReleaseHeldButtons();
  void HandleLeftButton();
  void HandleRightButton();
  void HandleThirdButton();
  void HandleNoButton();
  BOOLEAN ReadKeyCode(KEY_RECORD *Key);
  /// Op on every key listener that is set, in array order.
  template <typename OPERATION> void ForEachKeyListener(OPERATION Op) {
    for (CKeyListener *Listener : keyListeners) {
      if (Listener != nullptr) {
        Op(Listener);
      }
    }
  }
};
