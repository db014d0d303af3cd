// The tree-node container. A node's children element holds the title label
// first and then the child nodes; collapsing hides the child nodes and takes
// them out of the layout, so the indent layout's content height (and with it
// the node's height) shrinks to the header. Nested nodes start hidden and
// collapsed; a node hidden by its own state stays hidden when its parent
// expands.
#include "gui/containers/TreeNodeContainer.h"

#include "gfx/SkCanvas.h"
#include "gfx/SkPaint.h"
#include "gui/app/Application.h"
#include "gui/containers/ContainerFocus.h"
#include "gui/containers/ScrollPanel.h"
#include "gui/controls/ValueFormat.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/resource/ImageCache.h"
#include "gui/text/Label.h"

// Draws a tree node's header, answers its pointer, key and event input, and keeps its inner
// heights in step with its contents. Expanding and collapsing change only the flags of the direct
// children; the layout's new content height then reaches the inner element through FollowHeight.
// Arrow keys and paging share one walk, VisibleNeighbour, which decides with CountingNode which
// nodes take part. Gaining the focus scrolls the header into the enclosing list, and Page depends
// on that: it moves the focus node by node and measures how far the list's content has moved.
const CHAR8 gTreeNodeContainerClassName[] = "CTreeNodeContainer";

namespace {

constexpr UINT32 kFocusedBar = 0x55ffffff;
constexpr UINT32 kHoveredBar = 0x33ffffff;
constexpr INT32 kIconCentreY = 11;
constexpr INT32 kActionRightGap = 5;
// A click counts in a wider zone than the one that highlights the icon: with an inner width of
// 200, x from 178 to 200 activates, while the highlight needs x from 186 to 195.
constexpr INT32 kActionZoneWidth = 23;
// The pointer is over the action icon in this box, from the inner right edge.
constexpr INT32 kActionHotLeft = 15;
constexpr INT32 kActionHotRight = 5;
constexpr INT32 kActionHotTop = 7;
constexpr INT32 kActionHotBottom = 21;
// Bounds both the page walk and the descent in DeepestLast, so neither can loop without end.
constexpr UINT32 kPageStepLimit = 0x10000;

// A node the walks over visible nodes stop at.
CTreeNodeContainer *CountingNode(const CElement *Element) {
  CTreeNodeContainer *Node = AsTreeNode(Element);
  // Every step of a walk has to land on something the user can see, so a node of zero height, an
  // invisible one or one hidden by its own state is passed over, as is an element without a tree
  // node.
  if (Node == nullptr || Element->GetHeight() == 0 || !Element->GetVisible() ||
      Node->hiddenByState) {
    return nullptr;
  }
  return Node;
}

// The last visible node of Node's open subtree: Node itself when it is closed.
CElement *DeepestLast(CTreeNodeContainer *Node) {
  // Each turn goes down one level. With A open over B and C, and C open over D, the result for A
  // is D; if C is closed, it is C.
  for (UINT32 Depth = 0; Depth < kPageStepLimit; ++Depth) {
    if (!Node->expanded || !Node->expandable || Node->childrenElement == nullptr) {
      break;
    }
    CTreeNodeContainer *Last = nullptr;
    for (CElement *Child = Node->childrenElement->GetLastChild();
         Child != nullptr && Last == nullptr; Child = Child->GetPrevSibling()) {
      // The title label is a child here too, but CountingNode rejects it, so a node with no
      // visible child nodes ends the descent and is itself the answer.
      Last = CountingNode(Child);
    }
    if (Last == nullptr) {
      break;
    }
    Node = Last;
  }
  return Node->GetElement();
}

} // namespace

CTreeNodeContainer *AsTreeNode(const CElement *Element) {
  CWidget *Widget = Element != nullptr ? Element->GetWidget() : nullptr;
  // The class test must come before the cast, since an element's widget can be of another class. A
  // null element is accepted and gives NULL, which lets callers pass the result of a search
  // straight in.
  if (Widget == nullptr || !Widget->IsKindOf(gTreeNodeContainerClassName)) {
    return nullptr;
  }
  return static_cast<CTreeNodeContainer *>(Widget);
}

CTreeNodeContainer::CTreeNodeContainer(CElement *Parent) : CControl(Parent) {
  SetClassInfo(gTreeNodeContainerClassName);
  // Leaving early keeps childrenElement, indentLayout and titleLabel null, which is why the other
  // methods test them before use.
  if (mInner == nullptr) {
    return;
  }
  mInner->SetClipChildren(TRUE);
  childrenElement = PoolNew<CElement>(mInner);
  if (childrenElement == nullptr) {
    return;
  }
  // The layout comes first, so that the title is entry 0 of its order and
  // relinking the children keeps it at the top.
  indentLayout = PoolNew<CIndentLayout>();
  if (indentLayout != nullptr) {
    childrenElement->SetLayout(indentLayout);
    // Gives up the constructor's own reference once the element has the layout; indentLayout
    // remains as a plain pointer for later use and must not be released again.
    indentLayout->Release();
  }
  titleLabel = PoolNew<CLabel>(childrenElement);
  if (titleLabel != nullptr) {
    titleLabel->Release();
    // The scaled size is cut to a whole number, so a scale of 1.5 gives 30. It stays in force
    // until ApplyProperties finds a font size other than 0.
    titleLabel->fontSize = (INT32)(20.0f * gScaleY);
    titleLabel->hAlign = ALIGN_CENTRE;
    if (titleLabel->GetElement() != nullptr) {
      titleLabel->GetElement()->SetForegroundColour(0xffffffff);
      titleLabel->GetElement()->SetSizeWidthToContent(TRUE);
    }
  }
}

CTreeNodeContainer::~CTreeNodeContainer() {
  // The listener calls FollowHeight on this object, so it must be gone before the object is.
  CMemberUpdate<CTreeNodeContainer>::Drop(&mHeightUpdate);
  // The label went with the children element, before this widget: nothing
  // shows the text any more.
  FreeAndNull(&valueText);
}

CTreeNodeContainer *CTreeNodeContainer::EnclosingNode() const {
  // Starts at the parent, so a node never finds itself; elements in between that carry no tree
  // node, such as the children element, are simply passed.
  for (CElement *E = mElement != nullptr ? mElement->GetParent() : nullptr; E != nullptr;
       E = E->GetParent()) {
    CTreeNodeContainer *Node = AsTreeNode(E);
    if (Node != nullptr) {
      return Node;
    }
  }
  return nullptr;
}

CVerticalListContainer *CTreeNodeContainer::EnclosingList() const {
  for (CElement *E = mElement != nullptr ? mElement->GetParent() : nullptr; E != nullptr;
       E = E->GetParent()) {
    CWidget *Widget = E->GetWidget();
    if (Widget != nullptr && Widget->IsKindOf(gVerticalListContainerClassName)) {
      return static_cast<CVerticalListContainer *>(Widget);
    }
  }
  return nullptr;
}

// ---- painting -------------------------------------------------------------------------

void CTreeNodeContainer::DrawIcon(SkCanvas *Canvas, UINT16 Id, INT32 X, BOOLEAN RightEdge) {
  if (Id == 0) {
    return;
  }
  const SkBitmap *Icon = ImageCacheGetById(GetPlaceholderImage(), imagePackages[IMAGE_NORMAL], Id);
  // Holds the result of the latest lookup, even a null one. Paint draws the expand icon last, so
  // on an expandable node with icon ids set that is the one left here.
  currentIcon = Icon;
  if (Icon == nullptr) {
    return;
  }
  // With RightEdge, X is where the icon ends: an inner element at 0 with a width of 200 passes
  // 195, and a 16-pixel icon starts at 179.
  if (RightEdge) {
    X -= Icon->width();
  }
  // Centres the icon on the header, not on the whole node: a height of 16 gives 11 - 8 = 3 below
  // the inner element's top.
  INT32 Top = kIconCentreY - Icon->height() / 2;
  Canvas->drawBitmap(*Icon, (SkScalar)X, (SkScalar)(Top + mInner->GetY()));
}

void CTreeNodeContainer::Paint(SkCanvas *Canvas) {
  PaintFrame(Canvas);
  if (mInner == nullptr) {
    return;
  }
  INT32 Left = mInner->GetX();
  INT32 Width = mInner->GetWidth();
  // The bar goes over the frame but under the icons, and covers the header alone. Focus wins over
  // hover when both hold.
  if (focused || hovered) {
    SkPaint Bar;
    Bar.setColor(focused ? kFocusedBar : kHoveredBar);
    Canvas->drawRectCoords((SkScalar)Left, (SkScalar)mInner->GetY(), (SkScalar)(Left + Width),
                           (SkScalar)(mInner->GetY() + kTreeHeaderHeight), Bar);
  }
  // Both icon ids must be set; a node given only one of them shows no action icon.
  if (hovered && iconAction != 0 && iconActionHot != 0) {
    DrawIcon(Canvas, overAction ? iconActionHot : iconAction, Left + Width - kActionRightGap, TRUE);
  }
  if (expandable) {
    DrawIcon(Canvas, expanded ? iconExpanded : iconCollapsed, Left, FALSE);
  }
}

// ---- pointer --------------------------------------------------------------------------

void CTreeNodeContainer::Fire(UINT32 Cell) {
  // The callback gets the address of this local, so the cell is valid only until RaiseEvent
  // returns.
  UINT32 Result = Cell;
  RaiseEvent(CONTROL_EVENT_ACTIVATED, &Result, mElement != nullptr && mElement->GetFocusable());
}

void CTreeNodeContainer::Toggle() {
  if (!expandable) {
    return;
  }
  if (expanded) {
    Collapse();
  } else {
    Expand();
  }
}

void CTreeNodeContainer::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Buttons, (void)Target;
  if (mInner == nullptr) {
    return;
  }
  INT32 Width = mInner->GetWidth();
  // The toggle zone is tested first and so wins where the two zones overlap, which happens when
  // the inner width is below 43.
  if (X <= kTreeToggleWidth) {
    Toggle();
  } else if (X > Width - kActionZoneWidth && X <= Width && Y >= 1 && Y <= kTreeHeaderHeight) {
    Fire(TREE_CELL_ACTIVATE);
  }
}

void CTreeNodeContainer::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle() || mInner == nullptr || mElement == nullptr) {
    return;
  }
  INT32 Width = mInner->GetWidth();
  // For an inner width of 200 this is x from 186 to 195 and y from 7 to 21.
  BOOLEAN Over = X > Width - kActionHotLeft && X <= Width - kActionHotRight && Y >= kActionHotTop &&
                 Y <= kActionHotBottom;
  // The hovered test is needed for the first arrival: overAction is FALSE then, so a pointer
  // entering away from the icon would otherwise look like no change and never be reported.
  if (Over == overAction && hovered) {
    return;
  }
  overAction = Over;
  // Read before the base handler runs, because that handler may change hovered.
  BOOLEAN Entering = !hovered;
  CControl::OnPointerEnter(X, Y, Buttons, Target);
  mElement->Invalidate();
  // Moving within the header only moves the action zone's highlight; the
  // callback hears of the node once per arrival of the pointer.
  if (Entering) {
    Fire(TREE_CELL_HOVERED);
  }
}

void CTreeNodeContainer::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle() || mElement == nullptr) {
    return;
  }
  overAction = FALSE;
  CControl::OnPointerLeave(X, Y, Buttons, Target);
  mElement->Invalidate();
}

// ---- expanding and state -----------------------------------------------------------------

void CTreeNodeContainer::SetChildrenShown(BOOLEAN Shown) {
  if (childrenElement == nullptr) {
    return;
  }
  // The first child is the title label, which must stay visible when the node is collapsed, so the
  // loop starts at the second.
  CElement *First = childrenElement->GetFirstChild();
  for (CElement *Child = First != nullptr ? First->GetNextSibling() : nullptr; Child != nullptr;
       Child = Child->GetNextSibling()) {
    CWidget *Widget = Child->GetWidget();
    CTreeNodeContainer *Node = AsTreeNode(Child);
    if (Widget == nullptr || (Node != nullptr && Node->hiddenByState)) {
      continue;
    }
    // The three settings move together: a hidden child takes no part in the layout, gets no
    // pointer input and is not drawn. Only direct children are touched; deeper nodes keep their
    // own expanded flags and reappear as they were.
    Child->SetSuppressParentRelayout(!Shown);
    Child->SetAcceptsPointer(Shown);
    Child->SetVisible(Shown);
  }
}

// Does not test expandable. Toggle and OnKey do so beforehand, but the expand event does not, so
// expanded can be TRUE on a node that is not expandable; the walks therefore check both flags.
void CTreeNodeContainer::Expand() {
  SetChildrenShown(TRUE);
  expanded = TRUE;
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CTreeNodeContainer::Collapse() {
  SetChildrenShown(FALSE);
  expanded = FALSE;
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CTreeNodeContainer::SetState(UINT32 State) {
  CControl::SetState(State);
  if (mElement == nullptr) {
    return;
  }
  BOOLEAN Shown = State == CONTROL_STATE_NORMAL && EnclosingNode() == nullptr;
  // Separates the two reasons for being hidden. A nested node in the normal state is hidden now
  // but has FALSE here, so its parent's Expand may show it; in any other state it has TRUE and
  // SetChildrenShown leaves it alone.
  hiddenByState = State != CONTROL_STATE_NORMAL;
  mElement->SetSuppressParentRelayout(!Shown);
  mElement->SetAcceptsPointer(Shown);
  mElement->SetVisible(Shown);
  expanded = FALSE;
}

void CTreeNodeContainer::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  if (mValue == nullptr || titleLabel == nullptr) {
    return;
  }
  CHAR16 *Text = nullptr;
  FormatValue(nullptr, mValue, &Text, mValueKind, VALUE_DISPLAY_SIGNED);
  if (Text == nullptr) {
    return;
  }
  // The label keeps the pointer: the old text goes only once it has the new one.
  titleLabel->SetText(Text);
  // Comparing pointers tells whether the label took the new text. If it did not, it may still show
  // the old one, so valueText has to stay alive and the new text is freed instead.
  if (titleLabel->text == Text) {
    FreeAndNull(&valueText);
    valueText = Text;
  } else {
    FreeAndNull(&Text);
  }
}

// ---- geometry --------------------------------------------------------------------------

void CTreeNodeContainer::OnWidthChanged() {
  CElement *Parent = mElement != nullptr ? mElement->GetParent() : nullptr;
  if (Parent == nullptr || mInner == nullptr) {
    return;
  }
  // Each level loses 20 pixels: under a parent 300 wide the inner and children elements become
  // 280, and a node nested in them gets 260.
  mInner->SetWidth(Parent->GetWidth() - kTreeToggleWidth);
  if (childrenElement != nullptr) {
    childrenElement->SetWidth(mInner->GetWidth());
  }
}

void CTreeNodeContainer::FollowHeight() {
  if (mElement == nullptr || mInner == nullptr || childrenElement == nullptr) {
    return;
  }
  if (childrenElement->GetSizeHeightToContent()) {
    INT32 Height = indentLayout != nullptr ? indentLayout->GetContentHeight() : -1;
    // Setting the heights below can notify this method again through the listener. The new height
    // is stored before they are set, so such a nested call finds no change and stops. A value of
    // -1 stands for no layout and is applied as 0.
    if (Height != lastContentHeight) {
      lastContentHeight = Height;
      mInner->SetHeight(Height == -1 ? 0 : Height);
      childrenElement->SetHeight(Height == -1 ? 0 : Height);
    }
    return;
  }
  // With a fixed height the content does not count: a node 100 high with an insetY of 4 leaves 92
  // for the inner element.
  mInner->SetHeight(mElement->GetHeight() - 2 * insetY);
  childrenElement->SetHeight(mInner->GetHeight());
}

void CTreeNodeContainer::ApplyProperties(const PROPERTY_RECORD *List) {
  // The base class goes first because font and fontSize, read after the loop, are inherited
  // members. In the loop a repeated id overwrites the earlier value, and an id not listed is
  // ignored.
  CControl::ApplyProperties(List);
  CElement *Title = titleLabel != nullptr ? titleLabel->GetElement() : nullptr;
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    switch (Record->Id) {
    case 312:
      if (Title != nullptr) {
        Title->SetHAlign((UINT8)Value);
      }
      break;
    case 328:
      if (Title != nullptr) {
        Title->SetVAlign((UINT8)Value);
      }
      break;
    case 332:
      if (Title != nullptr) {
        Title->SetSizeToContent((UINT8)Value != 0);
      }
      break;
    case 333:
      if (Title != nullptr) {
        Title->SetX((INT32)Value);
      }
      break;
    case 348:
      expandable = Value != 0;
      break;
    case 599:
      iconExpanded = (UINT16)Value;
      break;
    case 600:
      iconCollapsed = (UINT16)Value;
      break;
    case 601:
      iconReserved = (UINT16)Value;
      break;
    case 602:
      iconAction = (UINT16)Value;
      break;
    case 603:
      iconActionHot = (UINT16)Value;
      break;
    default:
      break;
    }
  }
  if (titleLabel != nullptr) {
    if (font != nullptr) {
      titleLabel->fontKey = font;
    }
    // A font size of 0 keeps the size set by the constructor. Otherwise the title is held at the
    // header's height, whatever size the font has.
    if (fontSize != 0 && Title != nullptr) {
      titleLabel->fontSize = fontSize;
      Title->Invalidate();
      Title->SetHeight(kTreeHeaderHeight);
    }
  }
  if (indentLayout != nullptr && childrenElement != nullptr) {
    ApplyLayoutSpacing(indentLayout);
    // Arranging here gives FollowHeight, called further down, a content height that already
    // includes the new spacing.
    indentLayout->Arrange(childrenElement);
  }
  if (mElement == nullptr || childrenElement == nullptr) {
    return;
  }
  if (mElement->GetSizeHeightToContent()) {
    childrenElement->SetSizeHeightToContent(TRUE);
    // Properties can be applied more than once, but only one listener may be registered, since the
    // destructor drops just one.
    if (mHeightUpdate == nullptr) {
      mHeightUpdate = CMemberUpdate<CTreeNodeContainer>::Listen(
          childrenElement, ELEMENT_NOTIFY_Y | ELEMENT_NOTIFY_REPAINT, this,
          &CTreeNodeContainer::FollowHeight);
    }
    // Called directly as well, because the layout was arranged before the listener was in place.
    FollowHeight();
  } else if (mInner != nullptr) {
    mInner->SetHeight(mElement->GetHeight());
    childrenElement->SetHeight(mInner->GetHeight());
  }
}

// ---- focus and keys ----------------------------------------------------------------------

CElement *CTreeNodeContainer::VisibleNeighbour(BOOLEAN Forward) const {
  if (mElement == nullptr) {
    return nullptr;
  }
  // Going back from a node leads to the end of the previous sibling's open subtree, or to the
  // parent if no sibling counts. With A open over B and C, followed by D, D leads to C and B leads
  // to A.
  if (!Forward) {
    for (CElement *S = mElement->GetPrevSibling(); S != nullptr; S = S->GetPrevSibling()) {
      CTreeNodeContainer *Node = CountingNode(S);
      if (Node != nullptr) {
        return DeepestLast(Node);
      }
    }
    CTreeNodeContainer *Up = EnclosingNode();
    return Up != nullptr ? Up->GetElement() : nullptr;
  }
  if (expanded && expandable && childrenElement != nullptr) {
    for (CElement *C = childrenElement->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) {
      if (CountingNode(C) != nullptr) {
        return C;
      }
    }
  }
  // With no visible child to enter, the search tries the later siblings of this node, then those
  // of each enclosing node in turn: from C, the last child of A, it reaches D. NULL means the end
  // of the tree.
  for (const CTreeNodeContainer *Node = this; Node != nullptr; Node = Node->EnclosingNode()) {
    for (CElement *S = Node->GetElement()->GetNextSibling(); S != nullptr;
         S = S->GetNextSibling()) {
      if (CountingNode(S) != nullptr) {
        return S;
      }
    }
  }
  return nullptr;
}

// Node by node until the list has scrolled by a page; a step that finds no
// node, or whose node does not take the focus, ends the walk.
BOOLEAN CTreeNodeContainer::Page(BOOLEAN Down) {
  CVerticalListContainer *List = EnclosingList();
  CElement *Content = List != nullptr ? List->GetContent() : nullptr;
  CElement *View = List != nullptr ? List->GetViewport() : nullptr;
  if (Content == nullptr || View == nullptr) {
    return FALSE;
  }
  INT32 StartY = Content->GetY();
  // The distance left to scroll, limited to one view height. With content 1000 high at y -600 and
  // a view of 300, down leaves 1000 - 600 - 300 = 100, while up leaves 600 and is cut to 300. If
  // nothing is left, the focus does not move.
  INT32 Wanted = Down ? Content->GetHeight() + StartY - View->GetHeight() : -StartY;
  if (Wanted > View->GetHeight()) {
    Wanted = View->GetHeight();
  }
  CTreeNodeContainer *Current = this;
  for (UINT32 Steps = 0; Wanted > 0 && Steps < kPageStepLimit; ++Steps) {
    // Steps between nodes already in view scroll nothing, so the walk goes on past them until the
    // content has really moved far enough.
    INT32 Scrolled = Down ? StartY - Content->GetY() : Content->GetY() - StartY;
    if (Scrolled >= Wanted) {
      break;
    }
    CTreeNodeContainer *Next = AsTreeNode(Current->VisibleNeighbour(Down));
    if (Next == nullptr) {
      break;
    }
    CApplication::GetInstance()->FocusElement(Next->GetElement());
    // Pending updates are run at once so that the next turn reads current positions.
    CDeferredUpdateList::GetInstance()->RunPending();
    if (!Next->focused) {
      break;
    }
    Current = Next;
  }
  // The key counts as served even when nothing moved; only a tree outside a list returns FALSE.
  return TRUE;
}

BOOLEAN CTreeNodeContainer::OnKey(UINT32 Key) {
  switch (Key) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
    if (!expandable) {
      return CControl::OnKey(Key);
    }
    if (Key == UI_KEY_LEFT) {
      Collapse();
    } else {
      Expand();
    }
    return TRUE;
  case UI_KEY_UP:
  case UI_KEY_DOWN: {
    // At either end of the tree there is no neighbour, and the key is still reported as served.
    CElement *Next = VisibleNeighbour(Key == UI_KEY_DOWN);
    if (Next != nullptr) {
      CApplication::GetInstance()->FocusElement(Next);
    }
    return TRUE;
  }
  case UI_KEY_PAGE_UP:
  case UI_KEY_PAGE_DOWN:
    return Page(Key == UI_KEY_PAGE_DOWN);
  case UI_KEY_NEXT:
    if (mElement != nullptr) {
      mElement->SendEventToAncestor(CONTROL_EVENT_NEXT);
    }
    return TRUE;
  case UI_KEY_SELECT:
    Fire(TREE_CELL_ACTIVATE);
    return TRUE;
  default:
    return FALSE;
  }
}

// The header is scrolled at once (not animated), so that a page walk sees
// each step's scroll before the next.
void CTreeNodeContainer::ShowHeaderInList() {
  CVerticalListContainer *List = EnclosingList();
  CElement *Content = List != nullptr ? List->GetContent() : nullptr;
  CElement *View = List != nullptr ? List->GetViewport() : nullptr;
  if (Content == nullptr || View == nullptr || mElement == nullptr) {
    return;
  }
  // Screen coordinates are used because the node may lie several levels below the list's content,
  // so its own y cannot be compared with the viewport.
  INT32 Top = mElement->GetScreenY();
  INT32 ViewBottom = View->GetScreenY() + View->GetHeight();
  INT32 Move = 0;
  // With a view from 100 to 400, a header at 390 ends at 413 and moves the content by -13; a
  // header at 80 moves it by +20. Only the header has to fit, not the open children below it.
  if (ViewBottom < Top + kTreeHeaderHeight) {
    Move = ViewBottom - (Top + kTreeHeaderHeight);
  } else if (Top < View->GetScreenY()) {
    Move = View->GetScreenY() - Top;
  }
  if (Move == 0) {
    return;
  }
  moveFromX = Content->GetX();
  moveFromY = Content->GetY();
  moveToY = moveFromY + Move;
  Content->SetY(moveToY);
}

void CTreeNodeContainer::OnFocusGained() {
  CControl::OnFocusGained();
  ShowHeaderInList();
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

void CTreeNodeContainer::OnFocusLost() {
  CControl::OnFocusLost();
  if (mElement != nullptr) {
    mElement->Invalidate();
  }
}

// ---- events ------------------------------------------------------------------------------

void CTreeNodeContainer::NoteFocusedDescendant() {
  // The entry is the focused element's ancestor (or itself) right below
  // the children's element: one walk up, then one pass over the order.
  CElement *Entry = CApplication::GetInstance()->lastFocused;
  // Ends with null when the focus lies outside this node's children; the layout's focused index
  // then stays as it was.
  while (Entry != nullptr && Entry->GetParent() != childrenElement) {
    Entry = Entry->GetParent();
  }
  if (indentLayout != nullptr && Entry != nullptr && childrenElement != nullptr) {
    for (UINT16 Index = 0; Index < indentLayout->GetOrderCount(); ++Index) {
      if (indentLayout->GetOrderEntry(Index) == Entry) {
        indentLayout->SetFocusedIndex(Index);
        break;
      }
    }
  }
  RememberFocusedDescendant(mElement, FALSE);
}

void CTreeNodeContainer::SendToChildNodes(UINT32 Code) {
  if (childrenElement == nullptr) {
    return;
  }
  for (CElement *Child = childrenElement->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (AsTreeNode(Child) != nullptr) {
      // Only direct child nodes are addressed; each passes the event on from its own OnEvent,
      // which is how it reaches the whole subtree.
      Child->SendEventToWidget(Code);
    }
  }
}

void CTreeNodeContainer::OnEvent(UINT32 Code) {
  if (mElement == nullptr) {
    return;
  }
  switch (Code) {
  case 3:
    ApplyParentChildOrder(mElement, FALSE);
    return;
  case CONTROL_EVENT_UP:
  case CONTROL_EVENT_DOWN:
    OnKey(Code == CONTROL_EVENT_UP ? UI_KEY_UP : UI_KEY_DOWN);
    return;
  case CONTROL_EVENT_SHOW_FOCUSED:
  case CONTROL_EVENT_NEXT:
    mElement->SendEventToAncestor(Code);
    return;
  case TREE_EVENT_COLLAPSE:
  case TREE_EVENT_EXPAND: {
    CVerticalListContainer *List = EnclosingList();
    CElement *Content = List != nullptr ? List->GetContent() : nullptr;
    CElement *First = Content != nullptr ? Content->GetFirstChild() : nullptr;
    while (First != nullptr && !First->GetVisible()) {
      First = First->GetNextSibling();
    }
    // Only the first visible entry of the list's content matches, so a fold or unfold of the whole
    // tree brings the top header into view. The handler is called directly, without asking the
    // application to move the focus.
    if (First == mElement) {
      OnFocusGained();
    }
    // The whole subtree follows, so that the event at the root folds or
    // opens every node.
    if (Code == TREE_EVENT_COLLAPSE) {
      // Collapsing runs from the deepest nodes upwards and expanding from the top down, so a node
      // changes its children before its parent hides it, or after its parent has shown it.
      SendToChildNodes(Code);
      Collapse();
    } else {
      Expand();
      SendToChildNodes(Code);
    }
    return;
  }
  case CONTROL_EVENT_FOCUS_GAINED:
    NoteFocusedDescendant();
    return;
  default:
    mElement->Invalidate();
    return;
  }
}
