// The widget base: class identity, attaching, lifetime with the element, and
// pointer calls bubbling to the parent.
#include "gui/core/Widget.h"

#include "gui/core/Element.h"
#include "tests/gui/GuiFixture.h"

namespace {

using guitest::GuiTest;

// Two named arrays have different addresses even when their text is equal. Pointers to literals
// would not do here, because equal literals may share one address.
const CHAR8 mPageContainerName[] = "CPageContainer";
const CHAR8 mSameText[] = "CPageContainer";

// The destructor reports through a flag outside the object, since the widget's own memory is gone
// when a test asks. The flag must outlive the widget.
class CDyingWidget : public CWidget {
public:
  explicit CDyingWidget(bool *Died) : mDied(Died) {}
  ~CDyingWidget() override { *mDied = true; }
  // Records the X of the press; -1 means that no press has arrived.
  void OnLeftDown(INT32 X, INT32, UINT32, CElement *) override { LastX = X; }
  INT32 LastX = -1;

private:
  bool *mDied;
};

class WidgetTest : public GuiTest {};

TEST_F(WidgetTest, IsKindOfComparesClassNameAddresses) {
  // This widget gets no class info, so asking it for a null name checks that two missing names do
  // not count as a match.
  CWidget *Plain = PoolNew<CWidget>();
  CWidget *Page = PoolNew<CWidget>();
  Page->SetClassInfo(mPageContainerName);
  struct {
    CWidget *Widget;
    const CHAR8 *Asked;
    BOOLEAN Expected;
  } const Cases[] = {
      {Plain, nullptr, FALSE},          {Plain, mPageContainerName, FALSE},
      {Page, mPageContainerName, TRUE}, {Page, mSameText, FALSE}, // same text, other address
      {Page, nullptr, FALSE},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Case.Widget->IsKindOf(Case.Asked), Case.Expected);
  }
  PoolDelete(Plain);
  PoolDelete(Page);
}

TEST_F(WidgetTest, AttachWithAnElementKeepsTheCount) {
  CElement *First = PoolNew<CElement>();
  CElement *Second = PoolNew<CElement>();
  bool Died = false;
  CDyingWidget *Widget = PoolNew<CDyingWidget>(&Died);
  // SetWidget takes a reference of its own, so the count goes from 1 to 2, and the Release below
  // gives back the creator's. From then on the first element alone keeps the widget alive.
  First->SetWidget(Widget);
  Widget->Release();
  EXPECT_EQ(Widget->GetRefCount(), 1u);
  // Attach changes which element the widget points to and leaves the count at 1, so releasing the
  // second element cannot destroy the widget.
  Widget->Attach(Second);
  EXPECT_EQ(Widget->GetRefCount(), 1u);
  EXPECT_EQ(Widget->GetElement(), Second);
  Second->Release();
  EXPECT_FALSE(Died) << "the second element never held a reference";
  First->Release();
  EXPECT_TRUE(Died);
}

TEST_F(WidgetTest, WidgetDiesWithItsElement) {
  CElement *Parent = PoolNew<CElement>();
  // A parent given at creation takes over the child, so releasing the parent destroys the element
  // and, through it, the widget.
  CElement *Element = PoolNew<CElement>(Parent);
  bool Died = false;
  CDyingWidget *Widget = PoolNew<CDyingWidget>(&Died);
  Element->SetWidget(Widget);
  Widget->Release();
  EXPECT_EQ(Element->GetWidget(), Widget);
  Parent->Release();
  EXPECT_TRUE(Died);
}

TEST_F(WidgetTest, PointerCallsBubbleToTheNearestWidgetAbove) {
  CElement *Top = PoolNew<CElement>();
  bool Died = false;
  CDyingWidget *Catcher = PoolNew<CDyingWidget>(&Died);
  Top->SetWidget(Catcher);
  Catcher->Release();
  // This element has no widget, so the press must pass through it on its way up.
  CElement *Plain = PoolNew<CElement>(Top);
  CElement *Leaf = PoolNew<CElement>(Plain);
  CWidget *LeafWidget = PoolNew<CWidget>();
  Leaf->SetWidget(LeafWidget);
  LeafWidget->Release();
  // The leaf's widget is a bare CWidget, whose handler passes the press to the parent with its X
  // unchanged.
  Leaf->OnLeftDown(12, 3, 1, Leaf);
  EXPECT_EQ(Catcher->LastX, 12) << "leaf widget -> plain element -> top widget";
  Top->Release();
  EXPECT_TRUE(Died);
}

TEST_F(WidgetTest, DesktopIsMadeOnceAndFreedOnItsLastRelease) {
  CDesktop *Desktop = CDesktop::GetInstance();
  ASSERT_NE(Desktop, nullptr);
  // Asking again returns the same object and adds no reference, so callers of GetInstance have
  // nothing to give back for it.
  EXPECT_EQ(CDesktop::GetInstance(), Desktop);
  EXPECT_EQ(Desktop->GetRefCount(), 1u);
  EXPECT_EQ(Desktop->GetClassInfo(), nullptr);
  Desktop->mScreenRoot = PoolNew<CElement>();
  CElement *PageLayer = PoolNew<CElement>(Desktop->mScreenRoot);
  // An ordinary widget would go to a count of 2 here. The desktop stays at 1, so the single
  // Release below destroys it.
  PageLayer->SetWidget(Desktop);
  EXPECT_EQ(Desktop->GetRefCount(), 1u) << "the page layer holds the desktop's one reference";
  Desktop->Release();
  EXPECT_NE(CDesktop::GetInstance(), Desktop) << "a new desktop after the old one died";
  // The check above created another desktop, which this releases to keep the pool balanced.
  CDesktop::GetInstance()->Release();
  // The pool balance at tear-down shows the screen root and page layer went with it.
}

} // namespace
