// The drawer: the corner zone that opens it, the 700 ms slide on the
// virtual clock and what reaches the screen, leaving to the left closes it,
// and its children join and leave the focus order.
#include <gtest/gtest.h>

#include "gui/containers/DrawerContainer.h"
#include "gui/core/Element.h"
#include "tests/gui/ArrangeFixture.h"

namespace {

using guitest::At;
using guitest::PropertyList;

constexpr UINT32 kChildColour = 0xffcc2200;

class DrawerContainerTest : public guitest::ArrangeTest {
protected:
  /// A drawer 100 x 80 at (40, 10), a vertical list of three 30 x 20 children.
  CDrawerContainer *Drawer() {
    CDrawerContainer *D = Make<CDrawerContainer>();
    List.U32(301, 40).U32(302, 10).U32(303, 100).U32(304, 80).U32(340, 0).U32(347, 5);
    D->ApplyProperties(List.Head());
    for (int I = 0; I < 3; ++I) {
      CControl *C = Make<CControl>(D->GetChildHost());
      C->GetElement()->SetWidth(30);
      C->GetElement()->SetHeight(20);
      C->GetElement()->SetBackgroundColour(kChildColour);
      C->GetElement()->SetFocusable(TRUE);
      C->SetState(CONTROL_STATE_NORMAL);
      Items.push_back(C->GetElement());
    }
    return D;
  }

  /// Loop passes of 10 ms for Ms milliseconds.
  void Run(UINT64 Ms) {
    for (UINT64 Done = 0; Done < Ms; Done += 10) {
      Pass(10);
    }
    Pass();
  }

  BOOLEAN InChainEnabled(CElement *E) {
    FOCUS_NODE *Node = Chain().FindNode(E);
    return Node != nullptr && Node->Enabled;
  }

  PropertyList List;
  std::vector<CElement *> Items;
};

TEST_F(DrawerContainerTest, OnlyThePointerInTheTopRightCornerZoneOpensIt) {
  struct Case {
    INT32 X, Y; // relative to the drawer
    bool Opens;
  } const Cases[] = {
      {80, 20, true}, {99, 0, true}, {79, 20, false}, {80, 21, false}, {10, 10, false},
  };
  for (const Case &C : Cases) {
    CDrawerContainer *D = Drawer();
    D->OnPointerEnter(C.X, C.Y, 0, D->GetElement());
    EXPECT_EQ(D->open == 1, C.Opens) << C.X << "," << C.Y;
    EXPECT_EQ(D->animating == 1, C.Opens) << C.X << "," << C.Y;
    Root->RemoveChild(D->GetElement());
    Items.clear();
  }
}

TEST_F(DrawerContainerTest, ItSlidesInOver700MsAndItsChildrenJoinTheFocusOrder) {
  CDrawerContainer *D = Drawer();
  CElement *Outer = D->GetElement();
  Pass();
  EXPECT_FALSE(D->GetChildHost()->GetVisible());
  EXPECT_NE(Screen(45, 15), kChildColour & 0xffffff) << "only the frame at first";
  EXPECT_EQ(Chain().FindNode(Items[0]), nullptr);
  Play({At(130, 20)});
  ASSERT_EQ(D->open, 1);
  EXPECT_TRUE(InChainEnabled(Items[0]));
  Run(350);
  // Eased in cubically: halfway through the time, an eighth of the way.
  EXPECT_GT(Outer->GetX(), 120);
  EXPECT_LT(Outer->GetX(), 140);
  // The pointer over the corner zone during the slide changes nothing.
  INT32 From = D->fromX;
  D->OnPointerEnter(90, 5, 0, Outer);
  EXPECT_EQ(D->fromX, From);
  Run(400);
  EXPECT_EQ(Outer->GetX(), 40);
  EXPECT_EQ(D->animating, 0);
  EXPECT_TRUE(D->GetChildHost()->GetVisible());
  EXPECT_EQ(Screen(45, 15), kChildColour & 0xffffff) << "the first child on the screen";
  EXPECT_EQ(Screen(45, 40), kChildColour & 0xffffff) << "the second below it";
}

TEST_F(DrawerContainerTest, LeavingLeftOfHomeClosesItAndTheKeyboardCannotReachItsChildren) {
  CDrawerContainer *D = Drawer();
  CControl *Outside = Item(Root, 10, 10);
  Play({At(130, 20)});
  Run(750);
  App->FocusElement(Items[2]);
  ASSERT_EQ(Focused(), Items[2]);
  Play({At(100, 50), At(30, 50)});
  EXPECT_EQ(D->open, 0);
  EXPECT_FALSE(InChainEnabled(Items[2]));
  Run(750);
  EXPECT_FALSE(D->GetElement()->GetVisible());
  EXPECT_FALSE(D->GetChildHost()->GetVisible());
  EXPECT_EQ(D->GetElement()->GetX(), 40) << "every slide ends at home";
  EXPECT_EQ(Focused(), Outside->GetElement()) << "the focus does not rest on a disabled child";
  App->FocusFirst();
  EXPECT_EQ(Focused(), Outside->GetElement());
  EXPECT_FALSE(D->OnKey(UI_KEY_DOWN));
  EXPECT_NE(Screen(45, 15), kChildColour & 0xffffff);
}

TEST_F(DrawerContainerTest, UpAndDownMoveAmongTheChildrenWithoutWrapping) {
  CDrawerContainer *D = Drawer();
  Play({At(130, 20)});
  Run(750);
  App->FocusElement(Items[1]);
  Chain().DispatchKey(UI_KEY_DOWN);
  EXPECT_EQ(Focused(), Items[2]);
  EXPECT_FALSE(D->OnKey(UI_KEY_DOWN)) << "the last child leaves Down to the ancestors";
  EXPECT_EQ(Focused(), Items[2]);
  EXPECT_TRUE(D->OnKey(UI_KEY_UP));
  EXPECT_TRUE(D->OnKey(UI_KEY_UP));
  EXPECT_EQ(Focused(), Items[0]);
  EXPECT_FALSE(D->OnKey(UI_KEY_UP));
  EXPECT_FALSE(D->OnKey(UI_KEY_LEFT));
}

} // namespace
