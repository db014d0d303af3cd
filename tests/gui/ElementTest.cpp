// The scene-graph element: tree ownership, geometry rules, hit tests, sizing
// to content, the listener table and notification masks.
#include "gui/core/Element.h"

#include <vector>

#include "gui/core/Layout.h"
#include "gui/core/Widget.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::CCountingListener;
using guitest::GuiTest;

/// An element that counts the rectangles it adds to the dirty list.
class CDirtyCountingElement : public CElement {
public:
  using CElement::CElement;
  void AddOwnDirtyRect() override { ++DirtyRects; }
  int DirtyRects = 0;
};

/// A layout that counts its arrange passes.
class CCountingLayout : public CLayout {
public:
  void Arrange(CElement *) override { ++Arranges; }
  void ChildAdded(CElement *, CElement *) override {}
  void ChildRemoved(CElement *, CElement *) override {}
  int Arranges = 0;
};

class ElementTest : public GuiTest {};

TEST_F(ElementTest, SameXRepaintsAndNotifiesButLeavesTheParentAlone) {
  CElement *Parent = PoolNew<CElement>();
  CCountingLayout *Layout = PoolNew<CCountingLayout>();
  Parent->SetLayout(Layout);
  Layout->Release();
  CDirtyCountingElement *Child = PoolNew<CDirtyCountingElement>(Parent);
  CCountingListener *Listener = PoolNew<CCountingListener>();
  Child->AddListener(Listener, ELEMENT_NOTIFY_X);
  CDeferredUpdateList *List = CDeferredUpdateList::GetInstance();
  List->RunPending();

  struct {
    INT32 X;
    int ArrangesAdded;
  } const Cases[] = {{0, 0}, {0, 0}, {7, 1}, {7, 0}};
  for (const auto &Case : Cases) {
    int Arranges = Layout->Arranges;
    int Dirty = Child->DirtyRects;
    int Updates = Listener->Updates;
    Child->SetX(Case.X);
    List->RunPending();
    EXPECT_GE(Child->DirtyRects - Dirty, 2) << "old and new area repainted at x " << Case.X;
    EXPECT_EQ(Listener->Updates - Updates, 1) << "x " << Case.X;
    EXPECT_EQ(Layout->Arranges - Arranges, Case.ArrangesAdded) << "x " << Case.X;
  }
  EXPECT_EQ(Child->GetScreenX(), 7);
  Listener->Release();
  Parent->Release();
}

TEST_F(ElementTest, ChildDiesWithItsParentAndReleasesItsListeners) {
  CElement *Parent = PoolNew<CElement>();
  CElement *Child = PoolNew<CElement>(Parent);
  CElement *Grandchild = PoolNew<CElement>(Child);
  EXPECT_EQ(Child->GetRefCount(), 1) << "the parent holds the only reference";
  CCountingListener *Listener = PoolNew<CCountingListener>();
  Grandchild->AddListener(Listener, ~0ull);
  EXPECT_EQ(Listener->GetRefCount(), 2u);
  Parent->Release();
  EXPECT_EQ(Listener->GetRefCount(), 1u) << "the dead grandchild released its listener";
  Listener->Release();
  // The fixture's pool balance proves the child and grandchild were freed.
}

TEST_F(ElementTest, HitTestFindsTheTopmostElementThatQualifies) {
  CElement *Root = PoolNew<CElement>();
  Root->SetWidth(100);
  Root->SetHeight(100);
  CElement *Below = PoolNew<CElement>(Root);
  Below->SetWidth(50);
  Below->SetHeight(50);
  Below->SetAcceptsPointer(TRUE);
  CElement *Above = PoolNew<CElement>(Root);
  Above->SetWidth(50);
  Above->SetHeight(50);
  CElement *Outside = PoolNew<CElement>(Root);
  Outside->SetX(150);
  Outside->SetWidth(20);
  Outside->SetHeight(20);
  Outside->SetAcceptsPointer(TRUE);

  struct {
    INT32 X, Y;
    BOOLEAN Require;
    BOOLEAN Clip;
    CElement *Expected;
  } const Cases[] = {
      {10, 10, FALSE, FALSE, Above}, // topmost child wins
      {10, 10, TRUE, FALSE, Below},  // a child refusing the pointer is skipped
      {70, 70, TRUE, FALSE, Root},   // the element itself needs no acceptsPointer
      {155, 5, TRUE, FALSE, Outside},
      {155, 5, TRUE, TRUE, nullptr}, // clipped children are hit only inside
      {-1, 5, FALSE, FALSE, nullptr},
  };
  for (const auto &Case : Cases) {
    Root->SetClipChildren(Case.Clip);
    EXPECT_EQ(Root->HitTest(Case.X, Case.Y, Case.Require), Case.Expected)
        << Case.X << "," << Case.Y << " require " << (int)Case.Require;
  }
  Root->SetVisible(FALSE);
  EXPECT_EQ(Root->HitTest(10, 10, FALSE), nullptr);
  Root->Release();
}

TEST_F(ElementTest, AlignmentPlacesTheChildInItsParent) {
  struct {
    INT32 Align, ParentSize, Size, Margin, Expected;
  } const Cases[] = {
      {ALIGN_NEAR, 100, 40, 5, 5},      {ALIGN_CENTRE, 100, 40, 5, 30},
      {ALIGN_CENTRE, 100, 140, 0, -20}, // wider than the parent: negative x
      {ALIGN_CENTRE, 100, 141, 0, -20}, // truncation toward zero
      {ALIGN_FAR, 100, 40, 5, 55},      {ALIGN_FREE, 100, 40, 5, 3},
  };
  for (const auto &Case : Cases) {
    CElement *Parent = PoolNew<CElement>();
    Parent->SetWidth(Case.ParentSize);
    Parent->SetHeight(Case.ParentSize);
    CElement *Child = PoolNew<CElement>(Parent);
    Child->SetX(3);
    Child->SetY(3);
    Child->SetMarginX(Case.Margin);
    Child->SetMarginY(Case.Margin);
    Child->SetWidth(Case.Size);
    Child->SetHeight(Case.Size);
    Child->SetHAlign(Case.Align);
    Child->SetVAlign(Case.Align);
    EXPECT_EQ(Child->GetX(), Case.Expected) << "align " << Case.Align << " size " << Case.Size;
    EXPECT_EQ(Child->GetY(), Case.Expected) << "align " << Case.Align << " size " << Case.Size;
    Parent->Release();
  }
}

TEST_F(ElementTest, SizeToContentMeasuresOnlyVisibleChildren) {
  CElement *Box = PoolNew<CElement>();
  Box->SetWidth(300);
  Box->SetHeight(300);
  Box->SetContentInsetLeft(4);
  Box->SetContentInsetRight(6);
  CElement *Hidden = PoolNew<CElement>(Box);
  Hidden->SetWidth(80);
  Hidden->SetHeight(90);
  Hidden->SetVisible(FALSE);
  Box->SetSizeToContent(TRUE);
  Box->SizeToContent();
  EXPECT_EQ(Box->GetWidth(), 10) << "no visible child: just the insets";
  EXPECT_EQ(Box->GetHeight(), 0);

  Hidden->SetVisible(TRUE);
  Box->SizeToContent();
  EXPECT_EQ(Box->GetWidth(), 90);
  EXPECT_EQ(Box->GetHeight(), 90);
  Box->Release();
}

TEST_F(ElementTest, ListenerTableGrowsKeepsEntriesAndReusesHoles) {
  CElement *Element = PoolNew<CElement>();
  CCountingListener *Listeners[kElementListenerStep + 1];
  for (int Index = 0; Index <= kElementListenerStep; ++Index) {
    Listeners[Index] = PoolNew<CCountingListener>();
    ASSERT_EQ(Element->AddListener(Listeners[Index], (UINT64)Index + 1), Listeners[Index]);
    EXPECT_EQ(Element->GetListenerCapacity(), Index < kElementListenerStep ? 100 : 200);
  }
  for (int Index = 0; Index <= kElementListenerStep; ++Index) {
    EXPECT_EQ(Element->GetListenerEntry(Index)->Listener, Listeners[Index]);
    EXPECT_EQ(Element->GetListenerEntry(Index)->Mask, (UINT64)Index + 1);
  }
  Element->RemoveListener(Listeners[5]);
  Element->RemoveListener(Listeners[5]); // not registered any more: ignored
  EXPECT_EQ(Listeners[5]->GetRefCount(), 1u);
  EXPECT_EQ(Element->GetListenerCount(), kElementListenerStep);
  CCountingListener *Late = PoolNew<CCountingListener>();
  Element->AddListener(Late, 1);
  EXPECT_EQ(Element->GetListenerEntry(5)->Listener, Late) << "the hole is reused";

  Element->Release();
  for (CCountingListener *Listener : Listeners) {
    EXPECT_EQ(Listener->GetRefCount(), 1u);
    Listener->Release();
  }
  Late->Release();
}

TEST_F(ElementTest, NotificationKindsReachTheMasksThatShareABit) {
  struct {
    UINT32 Kind;
    UINT64 MasksTold; // bit i set: the listener with mask 1 << i was told
  } const Cases[] = {
      {ELEMENT_NOTIFY_RAISED, (1u << 0) | (1u << 4)},
      {ELEMENT_NOTIFY_LAID_OUT, (1u << 1) | (1u << 4)},
      {ELEMENT_NOTIFY_WIDTH, 1u << 2},
  };
  for (const auto &Case : Cases) {
    CElement *Element = PoolNew<CElement>();
    CCountingListener *Listeners[5];
    for (int Bit = 0; Bit < 5; ++Bit) {
      Listeners[Bit] = PoolNew<CCountingListener>();
      Element->AddListener(Listeners[Bit], 1ull << Bit);
    }
    CDeferredUpdateList::GetInstance()->RunPending();
    Element->Notify(Case.Kind);
    CDeferredUpdateList::GetInstance()->RunPending();
    for (int Bit = 0; Bit < 5; ++Bit) {
      EXPECT_EQ(Listeners[Bit]->Updates, (Case.MasksTold >> Bit) & 1 ? 1 : 0)
          << "kind " << Case.Kind << " mask " << (1 << Bit);
    }
    Element->Release();
    for (CCountingListener *Listener : Listeners) {
      Listener->Release();
    }
  }
}

TEST_F(ElementTest, BringToFrontAndSendToBackReorderTheSiblings) {
  CElement *Parent = PoolNew<CElement>();
  CElement *A = PoolNew<CElement>(Parent);
  CElement *B = PoolNew<CElement>(Parent);
  CElement *C = PoolNew<CElement>(Parent);
  A->BringToFront();
  EXPECT_EQ(Parent->GetFirstChild(), B);
  EXPECT_EQ(Parent->GetLastChild(), A);
  EXPECT_EQ(C->GetNextSibling(), A);
  C->SendToBack();
  EXPECT_EQ(Parent->GetFirstChild(), C);
  EXPECT_EQ(C->GetNextSibling(), B);
  EXPECT_EQ(B->GetPrevSibling(), C);
  EXPECT_EQ(A->GetPrevSibling(), B);
  Parent->Release();
}

/// An element that can take the focus: a widget, focusable and enabled.
CElement *FocusTarget(CElement *Parent) {
  CElement *Element = PoolNew<CElement>(Parent);
  CWidget *Widget = PoolNew<CWidget>();
  Element->SetWidget(Widget);
  Widget->Release();
  Element->SetFocusable(TRUE);
  Element->SetEnabled(TRUE);
  return Element;
}

TEST_F(ElementTest, FocusSearchSkipsHiddenSubtreesAndFollowsLinkedElements) {
  CElement *Root = PoolNew<CElement>();
  CElement *Hidden = PoolNew<CElement>(Root);
  CElement *InHidden = FocusTarget(Hidden);
  Hidden->SetVisible(FALSE);
  CElement *Group = PoolNew<CElement>(Root);
  CElement *Disabled = FocusTarget(Group);
  Disabled->SetEnabled(FALSE);
  CElement *First = FocusTarget(Group);
  CElement *Second = FocusTarget(Group);
  CElement *Holder = PoolNew<CElement>(Root);
  CElement *Outside = PoolNew<CElement>(); // not a child: reached only as the linked element
  CElement *Linked = FocusTarget(Outside);
  Holder->SetLinkedElement(Outside);

  struct {
    CElement *Start;
    BOOLEAN Forward;
    CElement *Expected;
  } const Cases[] = {
      {Hidden, TRUE, First},   // the hidden subtree and the disabled element are passed over
      {Holder, TRUE, Linked},  // into the linked element
      {Holder, FALSE, Linked}, // backward tests the linked element before the siblings
      {Group, FALSE, Second},  // backward from the last child
      {Disabled, FALSE, nullptr},
  };
  for (const auto &Case : Cases) {
    CElement *Found =
        Case.Forward ? Root->FindNextFocusable(Case.Start) : Root->FindPrevFocusable(Case.Start);
    EXPECT_EQ(Found, Case.Expected);
  }
  EXPECT_NE(InHidden, nullptr);
  Outside->Release();
  Root->Release();
}

// A container remembers a descendant (its linked element) and the end of the
// remembered chain; a row that leaves the tree, or one whose subtree holds
// the remembered element, must not stay remembered after it is freed.
TEST_F(ElementTest, RemovedSubtreesAreForgottenByTheAncestorsThatRememberThem) {
  CElement *Root = PoolNew<CElement>();
  CElement *Container = PoolNew<CElement>(Root);
  CElement *Row = PoolNew<CElement>(Container);
  CElement *Cell = PoolNew<CElement>(Row);
  CElement *Other = PoolNew<CElement>(Container);
  Container->SetMarkChainEnd(TRUE);

  // The container remembers the cell (inside the row) and Root the container.
  Container->SetLinkedElement(Cell);
  Container->UpdateChainEnd();
  Root->SetLinkedElement(Cell);
  ASSERT_EQ(Container->GetChainEnd(), Cell);

  // Moving a sibling or removing an unrelated child changes nothing.
  Container->MoveChildToTop(Row);
  Container->MoveChildToBottom(Row);
  Container->RemoveChild(Other);
  EXPECT_EQ(Container->GetLinkedElement(), Cell);
  EXPECT_EQ(Root->GetLinkedElement(), Cell);

  // The row holding the cell goes (and is freed): every ancestor forgets it.
  Container->RemoveChild(Row);
  EXPECT_EQ(Container->GetLinkedElement(), nullptr);
  EXPECT_EQ(Container->GetChainEnd(), nullptr);
  EXPECT_EQ(Root->GetLinkedElement(), nullptr);

  Root->Release();
}

TEST_F(ElementTest, RelinkingFollowsAnOrderOnlyWhenItNamesEveryChild) {
  CElement *Parent = PoolNew<CElement>();
  CElement *A = PoolNew<CElement>(Parent);
  CElement *B = PoolNew<CElement>(Parent);
  CElement *C = PoolNew<CElement>(Parent);
  CElement *Stranger = PoolNew<CElement>();
  auto Order = [&] {
    std::vector<CElement *> Names;
    for (CElement *E = Parent->GetFirstChild(); E != nullptr; E = E->GetNextSibling()) {
      Names.push_back(E);
    }
    return Names;
  };
  CElement *const Short[] = {C, A};
  CElement *const WithStranger[] = {C, Stranger, A};
  CElement *const Full[] = {C, A, B};
  EXPECT_FALSE(Parent->RelinkChildren(Short, 2));
  EXPECT_FALSE(Parent->RelinkChildren(WithStranger, 3));
  EXPECT_EQ(Order(), std::vector<CElement *>({A, B, C}));
  EXPECT_TRUE(Parent->RelinkChildren(Full, 3));
  EXPECT_EQ(Order(), std::vector<CElement *>({C, A, B}));
  EXPECT_EQ(Parent->GetLastChild(), B);
  EXPECT_EQ(A->GetPrevSibling(), C);
  EXPECT_EQ(C->GetPrevSibling(), nullptr);
  Stranger->Release();
  Parent->Release();
}

TEST_F(ElementTest, ASubtreeThatLeavesTakesTheFocusItsAncestorsRememberedThereAlong) {
  // Root > Page > Group > Leaf; Root and Page remember Leaf, Page's chain ends
  // there, and Group remembers an element outside the tree.
  CElement *Root = PoolNew<CElement>();
  CElement *Page = PoolNew<CElement>(Root);
  CElement *Group = PoolNew<CElement>(Page);
  CElement *Leaf = PoolNew<CElement>(Group);
  CElement *Other = PoolNew<CElement>(Page);
  CElement *Outside = PoolNew<CElement>();
  Root->SetLinkedElement(Leaf);
  Page->SetLinkedElement(Leaf);
  Page->SetChainEnd(Leaf);
  Group->SetLinkedElement(Outside);
  Other->SetLinkedElement(Leaf);

  Group->AddRef();
  Page->RemoveChild(Group);
  EXPECT_EQ(Root->GetLinkedElement(), nullptr);
  EXPECT_EQ(Page->GetLinkedElement(), nullptr);
  EXPECT_EQ(Page->GetChainEnd(), nullptr);
  EXPECT_EQ(Group->GetLinkedElement(), Outside) << "what the subtree itself remembers stays";
  EXPECT_EQ(Other->GetLinkedElement(), Leaf) << "only ancestors are told";

  // Put back and removed for good (it dies with the removal): the same.
  Other->SetLinkedElement(nullptr);
  Page->AppendChild(Group);
  Group->Release();
  Page->SetLinkedElement(Group);
  CElement *Kept = PoolNew<CElement>(Page);
  Root->SetLinkedElement(Kept);
  Page->RemoveChild(Group);
  EXPECT_EQ(Page->GetLinkedElement(), nullptr);
  EXPECT_EQ(Root->GetLinkedElement(), Kept) << "a focus outside the subtree is kept";

  // A remembered element elsewhere that is already gone is compared, never read.
  CElement *Gone = PoolNew<CElement>();
  Root->SetLinkedElement(Gone);
  Gone->Release();
  Page->RemoveChild(Kept);
  EXPECT_EQ(Root->GetLinkedElement(), Gone);
  Root->SetLinkedElement(nullptr);
  Outside->Release();
  Root->Release();
}

} // namespace
