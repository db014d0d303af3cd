// Fixture of the container tests: the control fixture with the pointer
// router's focus chain as the application's key listener, a desktop whose
// element is a page layer over the whole screen, focusable plain controls
// that join the chain, and a host element whose widget records the events
// that reach it (the container above a container under test).
#pragma once

#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "tests/gui/ControlFixture.h"

namespace guitest {

class ContainerTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    FocusChain = &CPointerRouter::GetInstance()->focusChain;
    Layer = Box(Root, 0, 0, kWidth, kHeight, 0);
    CDesktop *Desktop = CDesktop::GetInstance();
    ASSERT_NE(Desktop, nullptr);
    // The page layer owns the desktop from here; it goes with the tree.
    Layer->SetWidget(Desktop);
  }

  void TearDown() override {
    App->quit = TRUE;
    App->ClearFocusChains();
    App->quit = FALSE;
    CPointerRouter::GetInstance()->ReleaseRootStack();
    App->lastFocused = nullptr;
    ControlTest::TearDown();
  }

  /// An element under the root, W x H, whose widget records the events raised to it, in *Out.
  CElement *Recorder(CEventSink **Out, INT32 W = 0, INT32 H = 0) {
    CElement *Element = Box(Root, 0, 0, W, H, 0);
    *Out = PoolNew<CEventSink>();
    Element->SetWidget(*Out);
    (*Out)->Release();
    return Element;
  }

  /// A host element over the whole screen whose widget records the events raised to it, in Sink.
  CElement *Host() { return Recorder(&Sink, kWidth, kHeight); }

  /// A focusable plain control under Parent at (X, Y), W x H, in the focus chain.
  CControl *Item(CElement *Parent, INT32 X, INT32 Y, INT32 W = 20, INT32 H = 10,
                 UINT32 State = CONTROL_STATE_NORMAL) {
    CControl *C = Make<CControl>(Parent);
    CElement *E = C->GetElement();
    E->SetX(X);
    E->SetY(Y);
    E->SetWidth(W);
    E->SetHeight(H);
    C->SetFocusable(TRUE);
    C->SetState(State);
    C->JoinFocusChains();
    return C;
  }

  CFocusChain &Chain() const { return *FocusChain; }
  CElement *Focused() const { return Chain().GetFocusedElement(); }

  /// The navigation events (0x9000-0x9FFF) the host's widget received; the list is emptied.
  std::vector<UINT32> TakeNavigation() {
    std::vector<UINT32> Codes;
    if (Sink != nullptr) {
      for (UINT32 Code : Sink->Codes) {
        if ((Code & 0xF000) == 0x9000) {
          Codes.push_back(Code);
        }
      }
      Sink->Codes.clear();
    }
    return Codes;
  }

  CFocusChain *FocusChain = nullptr;
  CElement *Layer = nullptr;
  CEventSink *Sink = nullptr;
};

} // namespace guitest
