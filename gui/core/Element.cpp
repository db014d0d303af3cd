// The element's geometry rules: positions are relative to an origin element
// (normally the parent), and every move or resize repaints the old and the new
// area, tells the listeners and lets the parent lay out again. Invalidation
// reaches the compositor through Invalidate and AddOwnDirtyRect, which the
// rendering side of the framework fills in.
#include "gui/core/Element.h"

#include "gui/app/Application.h"
#include "gui/core/Layout.h"
#include "gui/core/TimerService.h"
#include "gui/core/Widget.h"
#include "gui/render/Compositor.h"
#include "gui/render/RenderCache.h"
#include "gui/input/PointerRouter.h"

CElement::CElement(CElement *Parent) {
  if (Parent != nullptr) {
    mForegroundColour = Parent->GetForegroundColour();
    // The parent's layout hears of the child while it is still being constructed, so virtual calls
    // on it reach CElement's own versions.
    Parent->AppendChild(this);
    // AppendChild took a reference for the parent, so the count goes 1, 2, 1 and this cannot
    // delete the object.
    Release();
  }
}

CElement::~CElement() {
  // A timer of this element must not fire into freed memory.
  CTimerService::GetInstance()->StopElementTimers(this);
  // Nor may a press, drag or hover reach it afterwards, nor a key through a
  // focus chain or a remembered focus.
  CPointerRouter::ElementGone(this);
  CApplication::ElementGone(this);
  // The layout goes before the children: with mLayout null, the RemoveChild calls below no longer
  // report each child to it.
  if (mLayout != nullptr) {
    CLayout *Layout = mLayout;
    mLayout = nullptr;
    Layout->Release();
  }
  // Each pass unlinks the current first child, so the loop ends. A child referenced elsewhere
  // lives on without a parent.
  while (mFirstChild != nullptr) {
    RemoveChild(mFirstChild);
  }
  ReleaseOwnCache();
  ReleaseImageHolds();
  mSnapshot.reset();
  // Unlinks directly, because RemoveChild would also call Release on an object already being
  // destroyed. The children left while mParent was still set, so the ancestors have forgotten them
  // already and only this element remains to be forgotten.
  if (mParent != nullptr) {
    CElement *Parent = mParent;
    Parent->UnlinkChild(this);
    Parent->ForgetInAncestors(this);
  }
  if (mWidget != nullptr) {
    CWidget *Widget = mWidget;
    // Cleared before Attach, so anything that calls back into this element finds no widget.
    mWidget = nullptr;
    Widget->Attach(nullptr);
  }
  // Goes through the whole capacity rather than mListenerCount entries, since RemoveListener
  // leaves holes between used entries.
  for (INT32 Index = 0; Index < mListenerCapacity; ++Index) {
    if (mListeners[Index].Listener != nullptr) {
      mListeners[Index].Listener->Release();
    }
  }
  FreeAndNull(&mListeners);
}

void CElement::Release() {
  if (--mRefCount == 0) {
    delete this;
  }
}

// ---- position and tree ----------------------------------------------------------

INT32 CElement::GetOffsetXTo(const CElement *Other) const {
  return Other->GetScreenX() - GetScreenX();
}

INT32 CElement::GetOffsetYTo(const CElement *Other) const {
  return Other->GetScreenY() - GetScreenY();
}

// Two nested elements of alpha 128 give 128 * 128 / 255 = 64, and a third ancestor of 128 gives
// 32. The value never rises above 255, so the cast loses nothing.
UINT8 CElement::GetEffectiveAlpha() const {
  UINT32 Alpha = mAlpha;
  for (const CElement *Up = mParent; Up != nullptr; Up = Up->mParent) {
    Alpha = Alpha * Up->mAlpha / 255;
  }
  return (UINT8)Alpha;
}

void CElement::SetParent(CElement *Parent) {
  mParent = Parent;
  // The parent's child origin is used only by an element that has no origin yet and does not
  // ignore it; otherwise the parent itself becomes the origin. RemoveChild resets the origin, so a
  // child that changes parents is judged afresh.
  if (Parent != nullptr && Parent->mChildOrigin != nullptr && mOrigin == nullptr &&
      !mIgnoreParentOrigin) {
    SetOrigin(Parent->mChildOrigin);
  } else {
    SetOrigin(Parent);
  }
}

void CElement::SetWidget(CWidget *Widget) {
  if (mWidget != nullptr && mWidget != Widget) {
    mWidget->Attach(nullptr); // the old widget lets go of this element
  }
  // Stored before Attach, so the widget already finds itself here when it is told of the element.
  // Setting the same widget again attaches it a second time without detaching it first.
  mWidget = Widget;
  if (Widget != nullptr) {
    Widget->Attach(this);
  }
}

// Changes sibling links only; the caller sets mParent and accounts for the reference. The last
// child is the topmost one, which HitTest relies on.
void CElement::LinkChildLast(CElement *Child) {
  Child->mPrevSibling = mLastChild;
  Child->mNextSibling = nullptr;
  if (mLastChild != nullptr) {
    mLastChild->mNextSibling = Child;
  } else {
    mFirstChild = Child;
  }
  mLastChild = Child;
}

void CElement::LinkChildFirst(CElement *Child) {
  Child->mNextSibling = mFirstChild;
  Child->mPrevSibling = nullptr;
  if (mFirstChild != nullptr) {
    mFirstChild->mPrevSibling = Child;
  } else {
    mLastChild = Child;
  }
  mFirstChild = Child;
}

// An ancestor's remembered focus (its linked element) and chain end may
// point into a subtree that leaves the tree and may be freed next; every
// ancestor of the old place forgets them, so no focus search reads freed
// memory. Only ancestors are walked: they are the containers that remember
// descendants.
void CElement::ForgetInAncestors(CElement *Child) {
  // Starts at this element, not at Child's parent, because callers have already unlinked Child and
  // cleared its mParent.
  for (CElement *Up = this; Up != nullptr; Up = Up->mParent) {
    if (Child->HoldsInSubtree(Up->mLinkedElement)) {
      Up->mLinkedElement = nullptr;
    }
    if (Child->HoldsInSubtree(Up->mChainEnd)) {
      // Writing through mChainEnd is possible here because HoldsInSubtree has just met that
      // element in Child's subtree.
      Up->mChainEnd->mIsChainEnd = FALSE;
      Up->mChainEnd = nullptr;
    }
  }
}

// Pointers are only compared, never followed: an ancestor may remember an
// element outside the subtree that is already gone.
BOOLEAN CElement::HoldsInSubtree(const CElement *Element) const {
  if (Element == nullptr) {
    return FALSE;
  }
  if (Element == this) {
    return TRUE;
  }
  for (const CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    if (Child->HoldsInSubtree(Element)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Leaves the reference count and the origin alone, but clears mParent; a caller that only reorders
// children must set it again.
void CElement::UnlinkChild(CElement *Child) {
  if (Child->mPrevSibling != nullptr) {
    Child->mPrevSibling->mNextSibling = Child->mNextSibling;
  } else {
    mFirstChild = Child->mNextSibling;
  }
  if (Child->mNextSibling != nullptr) {
    Child->mNextSibling->mPrevSibling = Child->mPrevSibling;
  } else {
    mLastChild = Child->mPrevSibling;
  }
  Child->mPrevSibling = Child->mNextSibling = nullptr;
  Child->mParent = nullptr;
}

CElement *CElement::AppendChild(CElement *Child) {
  if (Child == nullptr || Child == this) {
    return nullptr;
  }
  // Two parents would share one sibling chain; the old one lets go first.
  Child->AddRef();
  // The reference taken above keeps the child alive while the old parent drops its own. A child
  // that already belongs to this element takes the same path and ends up last.
  if (Child->mParent != nullptr) {
    Child->mParent->RemoveChild(Child);
  }
  LinkChildLast(Child);
  Child->SetParent(this);
  // Comes last, so the layout sees the child with its links, parent and origin in place.
  OnChildAdded(Child);
  return Child;
}

void CElement::OnChildAdded(CElement *Child) {
  if (mLayout != nullptr) {
    mLayout->ChildAdded(this, Child);
  }
}

void CElement::RemoveChild(CElement *Child) {
  // UnlinkChild clears mParent, so a repeated removal stops here and the reference is dropped only
  // once.
  if (Child == nullptr || Child->mParent != this) {
    return;
  }
  UnlinkChild(Child);
  ForgetInAncestors(Child);
  Child->SetOrigin(nullptr);
  // The layout may look at the child, so it hears of the removal first.
  if (mLayout != nullptr) {
    mLayout->ChildRemoved(this, Child);
  }
  // May destroy the child, so it has to be the final step; a caller that goes on using the child
  // needs its own reference.
  Child->Release();
}

BOOLEAN CElement::RelinkChildren(CElement *const *Order, UINT32 Count) {
  UINT32 Children = 0;
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    ++Children;
  }
  if (Order == nullptr || Count == 0 || Count != Children) {
    return FALSE;
  }
  // Every entry is checked before the first link is written, so a refused order leaves the chain
  // untouched.
  for (UINT32 Index = 0; Index < Count; ++Index) {
    if (Order[Index] == nullptr || Order[Index]->mParent != this) {
      return FALSE;
    }
  }
  for (UINT32 Index = 0; Index < Count; ++Index) {
    CElement *Entry = Order[Index];
    Entry->mPrevSibling = Index > 0 ? Order[Index - 1] : nullptr;
    Entry->mNextSibling = Index + 1 < Count ? Order[Index + 1] : nullptr;
  }
  mFirstChild = Order[0];
  mLastChild = Order[Count - 1];
  return TRUE;
}

void CElement::MoveChildToTop(CElement *Child) {
  if (Child == nullptr || Child->mParent != this || Child == mLastChild) {
    return;
  }
  // Relinks without RemoveChild and AppendChild, so the reference count, the origin and any
  // remembered focus stay as they are and the layout hears nothing.
  UnlinkChild(Child);
  Child->mParent = this;
  LinkChildLast(Child);
}

void CElement::MoveChildToBottom(CElement *Child) {
  if (Child == nullptr || Child->mParent != this || Child == mFirstChild) {
    return;
  }
  UnlinkChild(Child);
  Child->mParent = this;
  LinkChildFirst(Child);
}

void CElement::BringToFront() {
  if (mParent != nullptr) {
    mParent->MoveChildToTop(this);
  }
  // Sent even when there is no parent or the element was already on top.
  Notify(ELEMENT_NOTIFY_RAISED);
}

void CElement::SendToBack() {
  if (mParent != nullptr) {
    mParent->MoveChildToBottom(this);
  }
}

void CElement::Invalidate() {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr) {
    Compositor->Invalidate(this);
  } else {
    // Without a compositor the change is still recorded in the dirty flag and reported to the
    // listeners.
    MarkDirty();
  }
}

void CElement::AddOwnDirtyRect() {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr) {
    Compositor->AddDirtyRect(this);
  }
}

void CElement::MarkDirty() {
  Notify(ELEMENT_NOTIFY_REPAINT);
  mDirty = TRUE;
  // Opens a new round for the covered-area flag, which holds only until the next MarkDirty.
  mCoveredAreaAdded = FALSE;
}

CDeferredUpdate *CElement::AddListener(CDeferredUpdate *Listener, UINT64 Mask) {
  if (Listener == nullptr) {
    return nullptr;
  }
  INT32 Free = 0;
  // Takes the first hole left by RemoveListener; Free reaches the capacity only when the table is
  // full or not yet allocated. A listener added twice gets two entries and two references.
  while (Free < mListenerCapacity && mListeners[Free].Listener != nullptr) {
    ++Free;
  }
  if (Free == mListenerCapacity) {
    INT32 Capacity = mListenerCapacity + kElementListenerStep;
    // Loops over the table test Listener for null up to mListenerCapacity, so the added tail has
    // to read as zero. The fields change only once the growth has succeeded.
    VOID *Grown = PoolRealloc(mListeners, (UINTN)mListenerCapacity * sizeof(ELEMENT_LISTENER),
                              (UINTN)Capacity * sizeof(ELEMENT_LISTENER));
    if (Grown == nullptr) {
      return nullptr;
    }
    mListeners = static_cast<ELEMENT_LISTENER *>(Grown);
    mListenerCapacity = Capacity;
  }
  mListeners[Free] = {Listener, Mask};
  ++mListenerCount;
  Listener->AddRef();
  return Listener;
}

void CElement::RemoveListener(CDeferredUpdate *Listener) {
  for (INT32 Index = 0; Listener != nullptr && Index < mListenerCapacity; ++Index) {
    if (mListeners[Index].Listener == Listener) {
      // The entry is emptied before Release, which may destroy the listener. Later entries are not
      // moved up, so their indices stay valid, and only the first match is removed.
      mListeners[Index] = {nullptr, 0};
      --mListenerCount;
      Listener->Release();
      return;
    }
  }
}

// Kinds are matched by bits, not by equality: 17 is 16 + 1 and so also reaches listeners for
// repaint or x, while 18 is 16 + 2 and reaches those for repaint or y. With the base RequestUpdate
// nothing runs here; several notifications before the next RunPending lead to one Update.
void CElement::Notify(UINT32 Kind) {
  for (INT32 Index = 0; Index < mListenerCapacity; ++Index) {
    if (mListeners[Index].Listener != nullptr && (mListeners[Index].Mask & Kind) != 0) {
      mListeners[Index].Listener->RequestUpdate();
    }
  }
}

const ELEMENT_LISTENER *CElement::GetListenerEntry(INT32 Index) const {
  // Points into the table itself, so a later AddListener that grows the table can make the pointer
  // stale.
  return Index >= 0 && Index < mListenerCapacity ? &mListeners[Index] : nullptr;
}

SkRect CElement::GetScreenBounds() const {
  return SkRect::MakeLTRB((SkScalar)mScreenX, (SkScalar)mScreenY, (SkScalar)(mScreenX + mWidth),
                          (SkScalar)(mScreenY + mHeight));
}

BOOLEAN CElement::ContainsPoint(INT32 Px, INT32 Py) const {
  // The right and bottom edges are excluded: x 10 with width 20 covers 10 to 29, so neighbours
  // never share a point and an element of zero width contains none.
  return mScreenX <= Px && Px < mScreenX + mWidth && mScreenY <= Py && Py < mScreenY + mHeight;
}

CElement *CElement::FindById(INT32 Id) {
  // Ids start at 0, so a search for 0 finds the first element whose id was never set.
  if (mId == Id) {
    return this;
  }
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    CElement *Found = Child->FindById(Id);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// ---- forwarded to the widget ------------------------------------------------------

INT32 CElement::GetWidgetValue1() const {
  return mWidget != nullptr ? mWidget->GetValue1() : 0;
}

void CElement::SetWidgetValue1(INT32 Value) {
  if (mWidget != nullptr) {
    mWidget->SetValue1(Value);
  }
}

INT32 CElement::GetWidgetValue2() const {
  return mWidget != nullptr ? mWidget->GetValue2() : 0;
}

void CElement::SetWidgetValue2(INT32 Value) {
  if (mWidget != nullptr) {
    mWidget->SetValue2(Value);
  }
}

void CElement::OnFocusGained() {
  if (mWidget != nullptr) {
    mWidget->OnFocusGained();
  }
}

void CElement::OnFocusLost() {
  if (mWidget != nullptr) {
    mWidget->OnFocusLost();
  }
}

BOOLEAN CElement::OnKey(UINT32 Key) {
  return mWidget != nullptr && mWidget->OnKey(Key);
}

void CElement::OnTimer(UINT32 TimerId) {
  if (mWidget != nullptr) {
    mWidget->OnTimer(TimerId);
  }
}

// Pointer calls without a widget: the bubbling ones go to the parent, the rest stop.
#define ELEMENT_POINTER_FORWARD(Name, Bubbles)                                                     \
  void CElement::Name(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {                        \
    if (mWidget != nullptr) {                                                                      \
      mWidget->Name(X, Y, Buttons, Target);                                                        \
    } else if (Bubbles && mParent != nullptr) {                                                    \
      mParent->Name(X, Y, Buttons, Target);                                                        \
    }                                                                                              \
  }
// The second argument decides what happens without a widget: with true the call climbs until an
// ancestor has one, or ends silently at the root. X, Y and Target are handed up unchanged, so
// Target still names the element the call began with.
ELEMENT_POINTER_FORWARD(OnPointerSignal, false)
ELEMENT_POINTER_FORWARD(OnLeftDown, true)
ELEMENT_POINTER_FORWARD(OnLeftUp, true)
ELEMENT_POINTER_FORWARD(OnClick, false)
ELEMENT_POINTER_FORWARD(OnLeftUpOutside, true)
ELEMENT_POINTER_FORWARD(OnThirdButton, false)
ELEMENT_POINTER_FORWARD(OnRightDown, false)
ELEMENT_POINTER_FORWARD(OnRightUp, false)
ELEMENT_POINTER_FORWARD(OnDragMove, false)
ELEMENT_POINTER_FORWARD(OnPointerEnter, true)
ELEMENT_POINTER_FORWARD(OnPointerLeave, true)
#undef ELEMENT_POINTER_FORWARD

void CElement::SendEventToWidget(UINT32 Code) {
  if (mWidget != nullptr) {
    mWidget->OnEvent(Code);
  }
}

void CElement::SendEventToSubtree(UINT32 Code) {
  SendEventToWidget(Code);
  // The next sibling is read only after the child's subtree has handled the event, so a handler
  // must not unlink or free the child being visited.
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    Child->SendEventToSubtree(Code);
  }
}

void CElement::SendEventToAncestor(UINT32 Code) {
  for (CElement *Up = mParent; Up != nullptr; Up = Up->mParent) {
    if (Up->mWidget != nullptr) {
      Up->SendEventToWidget(Code);
      return;
    }
  }
}

// ---- hit testing, focus and chains ----------------------------------------------

CElement *CElement::HitTest(INT32 Px, INT32 Py, BOOLEAN RequireAcceptsPointer) {
  // An invisible element hides its whole subtree, whatever the children's own switches say.
  if (!mVisible) {
    return nullptr;
  }
  // A clipping element can be hit only within its bounds. Without clipping, a child that hangs
  // over the edge is found even where this element is missed.
  if (!mClipChildren || ContainsPoint(Px, Py)) {
    for (CElement *Child = mLastChild; Child != nullptr; Child = Child->mPrevSibling) {
      CElement *Found = Child->HitTest(Px, Py, RequireAcceptsPointer);
      // A child can return itself as last resort without accepting the pointer. Such a result is
      // refused here and the search goes on with the sibling beneath.
      if (Found != nullptr && (!RequireAcceptsPointer || Found->mAcceptsPointer)) {
        return Found;
      }
    }
  }
  return ContainsPoint(Px, Py) ? this : nullptr;
}

CElement *CElement::GetClipAncestor() const {
  const CElement *Root = this;
  for (CElement *Up = mParent; Up != nullptr; Up = Up->mParent) {
    if (Up->mClipChildren) {
      return Up;
    }
    Root = Up;
  }
  // Root still equals this only when there is no parent, so a null result means a detached element
  // or the root itself.
  return Root == this ? nullptr : const_cast<CElement *>(Root);
}

void CElement::KeepInsideClipAncestor() {
  CElement *Clip = GetClipAncestor();
  if (Clip == nullptr) {
    return;
  }
  SkRect A = Clip->GetScreenBounds();
  SkRect B = GetScreenBounds();
  if (!A.isEmpty() && !B.isEmpty() && A.contains(B)) {
    return;
  }
  // With a clip from 0 to 100 and an element from 90 to 120, the left edge is inside and the right
  // edge gives 100 - 120 = -20, which moves the element to 70 to 100. The near edge is tested
  // first, so it wins when both sides stick out.
  float Dx =
      B.fLeft < A.fLeft ? A.fLeft - B.fLeft : (B.fRight > A.fRight ? A.fRight - B.fRight : 0);
  float Dy =
      B.fTop < A.fTop ? A.fTop - B.fTop : (B.fBottom > A.fBottom ? A.fBottom - B.fBottom : 0);
  SetX(mX + (INT32)Dx);
  SetY(mY + (INT32)Dy);
}

// New elements start neither focusable nor enabled, so both must be switched on, besides having a
// widget, before focus can land here.
BOOLEAN CElement::IsFocusTarget() const {
  return mWidget != nullptr && mFocusable && mVisible && mEnabled;
}

// Forward: from Start through its following siblings, each subtree from its
// first child; backward mirrors it. Either way an element is tested before
// its linked element and its children.
CElement *CElement::FindFocusable(CElement *Start, BOOLEAN Forward) {
  // Start itself is tested first, so a caller looking beyond the current element must not pass
  // that element.
  for (CElement *E = Start; E != nullptr; E = Forward ? E->mNextSibling : E->mPrevSibling) {
    // Skips the linked element and the children of an invisible element as well.
    if (!E->mVisible) {
      continue;
    }
    if (E->IsFocusTarget()) {
      return E;
    }
    // The recursion also walks the linked element's siblings, so the result may lie outside this
    // subtree. Children are tried only when the linked side yields nothing.
    CElement *Found =
        E->mLinkedElement != nullptr ? FindFocusable(E->mLinkedElement, Forward) : nullptr;
    CElement *Inner = Forward ? E->mFirstChild : E->mLastChild;
    if (Found == nullptr && Inner != nullptr) {
      Found = FindFocusable(Inner, Forward);
    }
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

CElement *CElement::FindNextFocusable(CElement *Start) {
  return FindFocusable(Start, TRUE);
}

CElement *CElement::FindPrevFocusable(CElement *Start) {
  return FindFocusable(Start, FALSE);
}

void CElement::UpdateChainEnd() {
  if (!mMarkChainEnd) {
    return;
  }
  // The controls' chain-end handlers read the flag through their element.
  if (mChainEnd != nullptr) {
    mChainEnd->mIsChainEnd = FALSE;
    mChainEnd = nullptr;
  }
  // With links from this element to a first, second and third one, the mark lands on the third. If
  // the third links back to the first, the walk still stops at the third; a loop that bypasses the
  // first is cut off after 65536 steps. With no linked element the old mark is cleared and none is
  // set.
  CElement *Last = mLinkedElement;
  // A chain that loops back on itself ends where it would repeat.
  for (UINT32 Steps = 0; Last != nullptr && Last->mLinkedElement != nullptr &&
                         Last->mLinkedElement != mLinkedElement && Steps < 0x10000;
       ++Steps) {
    Last = Last->mLinkedElement;
  }
  if (Last != nullptr) {
    mChainEnd = Last;
    Last->mIsChainEnd = TRUE;
  }
}

void CElement::SetColourMatrix(const float Matrix[20]) {
  // Always reads 20 floats, 80 bytes, since the array size in the parameter is not enforced. It
  // neither switches the matrix on nor repaints; mColourMatrixEnabled is set separately.
  CopyMem(mColourMatrix, Matrix, sizeof(mColourMatrix));
}
