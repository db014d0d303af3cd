// Fixture of the input tests: the framework fixture with the hosted consoles
// (keyboard with or without the key-code protocol), the application with the
// engine's key table behind its key seam, a scripted pointer device, and
// elements that write every event they get into one log.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/ui/KeyMap.h"
#include "gui/app/AppServices.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "sim/console/Console.h"
#include "tests/gui/GuiFixture.h"

namespace guitest {

/// Every event of the logging elements, in order, as "A.OnLeftUp(3,4,B)".
inline std::vector<std::string> &EventLog() {
  static std::vector<std::string> Log;
  return Log;
}

inline std::map<const CElement *, std::string> &ElementNames() {
  static std::map<const CElement *, std::string> Names;
  return Names;
}

inline std::string NameOf(const CElement *Element) {
  if (Element == nullptr) {
    return "null";
  }
  auto It = ElementNames().find(Element);
  return It != ElementNames().end() ? It->second : "?";
}

/// An element that accepts the pointer and logs what reaches it; OnKey
/// handles the codes in Handles.
class CLogElement : public CElement {
public:
  CLogElement(CElement *Parent, const std::string &Name, INT32 X, INT32 Y, INT32 W, INT32 H)
      : CElement(Parent) {
    ElementNames()[this] = Name;
    SetAcceptsPointer(TRUE);
    SetX(X);
    SetY(Y);
    SetWidth(W);
    SetHeight(H);
  }
  ~CLogElement() override { ElementNames().erase(this); }

#define LOG_POINTER_EVENT(Event)                                                                   \
  void Event(INT32 X, INT32 Y, UINT32, CElement *Target) override {                                \
    Log(#Event "(" + std::to_string(X) + "," + std::to_string(Y) + "," + NameOf(Target) + ")");    \
  }
  LOG_POINTER_EVENT(OnLeftDown)
  LOG_POINTER_EVENT(OnLeftUp)
  LOG_POINTER_EVENT(OnClick)
  LOG_POINTER_EVENT(OnLeftUpOutside)
  LOG_POINTER_EVENT(OnRightDown)
  LOG_POINTER_EVENT(OnRightUp)
  LOG_POINTER_EVENT(OnThirdButton)
  LOG_POINTER_EVENT(OnDragMove)
  LOG_POINTER_EVENT(OnPointerEnter)
  LOG_POINTER_EVENT(OnPointerLeave)
#undef LOG_POINTER_EVENT
  BOOLEAN OnKey(UINT32 Key) override {
    Log("OnKey(" + std::to_string(Key) + ")");
    for (UINT32 Code : Handles) {
      if (Code == Key) {
        return TRUE;
      }
    }
    return FALSE;
  }
  void OnFocusGained() override {
    Log("OnFocusGained");
  }
  void OnFocusLost() override {
    Log("OnFocusLost");
  }

  std::vector<UINT32> Handles;

private:
  void Log(const std::string &Text) {
    EventLog().push_back(NameOf(this) + "." + Text);
  }
};

/// A pointer device that reports the states a test queued, one per read.
struct ScriptedPointer {
  POINTER_FILTER Filter = {};
  POINTER_FILTER_OPS Ops = {};
  ORN_POINTER_PROTOCOL Protocol = {};
  std::deque<POINTER_STATE> States;
  int Reads = 0;
  int Polls = 0;
};

inline ScriptedPointer *&CurrentPointer() {
  static ScriptedPointer *Pointer = nullptr;
  return Pointer;
}

inline EFI_STATUS EFIAPI ScriptedRead(POINTER_FILTER *, POINTER_STATE *State) {
  ScriptedPointer *Pointer = CurrentPointer();
  Pointer->Reads++;
  if (Pointer->States.empty()) {
    return EFI_NOT_READY;
  }
  *State = Pointer->States.front();
  Pointer->States.pop_front();
  return EFI_SUCCESS;
}

inline VOID EFIAPI ScriptedPoll(VOID *) {
  CurrentPointer()->Polls++;
}

/// A state at (X, Y) with the buttons ("L", "R", "T") and wheel ("U", "D") of Flags.
inline POINTER_STATE At(INT32 X, INT32 Y, const std::string &Flags = "") {
  POINTER_STATE S = {};
  S.X = X;
  S.Y = Y;
  S.Left = Flags.find('L') != std::string::npos;
  S.Right = Flags.find('R') != std::string::npos;
  S.Third = Flags.find('T') != std::string::npos;
  S.WheelUp = Flags.find('U') != std::string::npos;
  S.WheelDown = Flags.find('D') != std::string::npos;
  return S;
}

/// A key listener that logs the codes it is given.
class CLogKeys : public CKeyListener {
public:
  void DispatchKey(UINT32 Code) override { EventLog().push_back("key " + std::to_string(Code)); }
};

class InputTest : public GuiTest {
protected:
  /// The consoles the test starts with.
  virtual sim::ConsoleOptions Consoles() const {
    sim::ConsoleOptions Options;
    Options.Graphics = false;
    Options.Pointer = false;
    return Options;
  }

  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(sim::InstallConsoles(Consoles()), EFI_SUCCESS);
    EventLog().clear();
    GUI_APP_SERVICES Services = {};
    Services.MapKey = KeyToUiKey;
    GuiSetAppServices(&Services);
    App = CApplication::GetInstance();
    CurrentPointer() = &Pointer;
    Pointer.Ops.ReadState = ScriptedRead;
    Pointer.Protocol.Poll = ScriptedPoll;
    Pointer.Filter.Ops = &Pointer.Ops;
    Pointer.Filter.Device = &Pointer.Protocol;
  }

  /// The router over a root of 400 x 300 at the origin.
  CPointerRouter *Router() {
    CPointerRouter *R = CPointerRouter::GetInstance();
    if (Root == nullptr) {
      Root = PoolNew<CElement>();
      Root->SetWidth(400);
      Root->SetHeight(300);
      ElementNames()[Root] = "root";
      R->root = Root;
    }
    return R;
  }

  CLogElement *Add(const std::string &Name, INT32 X, INT32 Y, INT32 W = 50, INT32 H = 50) {
    Router();
    return PoolNew<CLogElement>(Root, Name, X, Y, W, H);
  }

  /// Queues the states and polls once per state.
  void Poll(std::initializer_list<POINTER_STATE> States) {
    App->pointerDevice = &Pointer.Filter;
    for (const POINTER_STATE &S : States) {
      Pointer.States.push_back(S);
      App->PollPointer();
    }
  }

  std::vector<std::string> TakeLog() {
    std::vector<std::string> Log = EventLog();
    EventLog().clear();
    return Log;
  }

  void TearDown() override {
    App->quit = TRUE;
    App->ClearFocusChains();
    App->quit = FALSE;
    App->pointerDevice = nullptr;
    if (CPointerRouter *R = CPointerRouter::GetInstance()) {
      R->ReleaseRootStack();
      R->root = nullptr;
    }
    if (Root != nullptr) {
      ElementNames().erase(Root);
      Root->Release();
    }
    // The pointer poll makes the desktop (it moves the desktop's sprite).
    CDesktop::GetInstance()->Release();
    GuiSetAppServices(nullptr);
    sim::ShutdownConsoles();
    GuiTest::TearDown();
  }

  CApplication *App = nullptr;
  ScriptedPointer Pointer;
  CElement *Root = nullptr;
};

} // namespace guitest
