// Fixture of the rearranging containers: the container fixture with the
// pointer router over its root, a scripted pointer device that plays
// presses, moves and releases through the application's pointer path, and
// focusable item controls of a given size.
#pragma once

#include <vector>

#include "gui/input/FocusChain.h"
#include "gui/input/PointerRouter.h"
#include "tests/gui/ContainerFixture.h"
#include "tests/gui/InputFixture.h"

namespace guitest {

class ArrangeTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    Router = CPointerRouter::GetInstance();
    Router->root = Root;
    CurrentPointer() = &Pointer;
    Pointer.Ops.ReadState = ScriptedRead;
    Pointer.Protocol.Poll = ScriptedPoll;
    Pointer.Filter.Ops = &Pointer.Ops;
    Pointer.Filter.Device = &Pointer.Protocol;
  }

  void TearDown() override {
    App->pointerDevice = nullptr;
    Router->root = nullptr;
    ContainerTest::TearDown();
  }

  /// A focusable control of W x H in Host, enabled in the focus chain, with Id.
  CControl *Item(CElement *Host, INT32 W, INT32 H, INT32 Id = 0) {
    CControl *C = ContainerTest::Item(Host, 0, 0, W, H);
    C->GetElement()->SetId(Id);
    return C;
  }

  /// Plays the pointer states (screen coordinates), a loop pass of 10 ms after each.
  void Play(std::initializer_list<POINTER_STATE> States) {
    App->pointerDevice = &Pointer.Filter;
    for (const POINTER_STATE &S : States) {
      Pointer.States.push_back(S);
      App->PollPointer();
      Pass(10);
    }
  }

  /// Presses at (X0, Y0), moves in Steps even steps to (X1, Y1) and releases there.
  void Drag(INT32 X0, INT32 Y0, INT32 X1, INT32 Y1, INT32 Steps = 8) {
    Play({At(X0, Y0), At(X0, Y0, "L")});
    for (INT32 Step = 1; Step <= Steps; ++Step) {
      Play({At(X0 + (X1 - X0) * Step / Steps, Y0 + (Y1 - Y0) * Step / Steps, "L")});
    }
    Play({At(X1, Y1)});
  }

  /// The children of Host, in list order.
  static std::vector<CElement *> Children(CElement *Host) {
    std::vector<CElement *> Result;
    for (CElement *C = Host->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
      Result.push_back(C);
    }
    return Result;
  }

  /// The focus chain's elements, in chain order.
  std::vector<CElement *> ChainOrder() {
    std::vector<CElement *> Result;
    for (FOCUS_NODE *N = Chain().first; N != nullptr; N = N->After) {
      Result.push_back(N->Element);
    }
    return Result;
  }

  CPointerRouter *Router = nullptr;
  ScriptedPointer Pointer;
};

} // namespace guitest
