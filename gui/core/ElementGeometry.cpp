// Geometry and appearance setters of the element. A position change never
// realigns (alignment follows sizes only); a change that really moved or
// resized the element lets the parent size itself and lay out again.
#include "gui/core/Element.h"

#include "gui/core/Layout.h"
#include "gui/core/Widget.h"

void CElement::RecomputeScreenPosition() {
  mScreenX = mOrigin != nullptr ? mOrigin->GetScreenX() + mX : mX;
  mScreenY = mOrigin != nullptr ? mOrigin->GetScreenY() + mY : mY;
}

void CElement::RecomputeDescendants() {
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    Child->RecomputeScreenPosition();
    Child->RecomputeDescendants();
    if (Child->mDirty) {
      Child->Invalidate();
    }
  }
}

void CElement::DropAncestorSnapshots() {
  for (CElement *Up = this; Up != nullptr; Up = Up->mParent) {
    if (Up->mSnapshotMode) {
      Up->DropSnapshot();
    }
  }
}

void CElement::AfterPositionChange(BOOLEAN Changed, UINT32 Kind) {
  RecomputeScreenPosition();
  AddOwnDirtyRect();
  // An element still waiting to be rendered (a culled one coming back on
  // the screen) asks for the layout pass itself, as its descendants do.
  if (mDirty) {
    Invalidate();
  }
  RecomputeDescendants();
  if (mParent != nullptr) {
    mParent->DropAncestorSnapshots();
  }
  Notify(Kind);
  if (mWidget != nullptr) {
    Kind == ELEMENT_NOTIFY_X ? mWidget->OnXChanged() : mWidget->OnYChanged();
  }
  if (Changed && mParent != nullptr) {
    mParent->Relayout(!mSuppressParentRelayout);
  }
}

void CElement::SetX(INT32 X) {
  BOOLEAN Changed = X != mX;
  AddOwnDirtyRect();
  mX = X;
  AfterPositionChange(Changed, ELEMENT_NOTIFY_X);
}

void CElement::SetY(INT32 Y) {
  BOOLEAN Changed = Y != mY;
  AddOwnDirtyRect();
  mY = Y;
  AfterPositionChange(Changed, ELEMENT_NOTIFY_Y);
}

void CElement::AfterSizeChange(BOOLEAN Changed, UINT32 Kind) {
  if (mLayout != nullptr) {
    mLayout->Arrange(this);
  }
  if (mParent != nullptr) {
    mParent->RunLayout();
  }
  // The cache is made again at the new size by the next render.
  ReleaseOwnCache();
  AlignChildren(this);
  Invalidate();
  Notify(Kind);
  if (mWidget != nullptr) {
    Kind == ELEMENT_NOTIFY_WIDTH ? mWidget->OnWidthChanged() : mWidget->OnHeightChanged();
  }
  // The parent was laid out above; it only sizes itself to its content now
  // (and lays out again should that change its size).
  if (Changed && mParent != nullptr) {
    mParent->Relayout(FALSE);
  }
  if (mKeepInsideClip) {
    KeepInsideClipAncestor();
  }
}

void CElement::SetWidth(INT32 Width) {
  BOOLEAN Changed = Width != mWidth;
  AddOwnDirtyRect();
  mWidth = Width;
  AfterSizeChange(Changed, ELEMENT_NOTIFY_WIDTH);
}

void CElement::SetHeight(INT32 Height) {
  BOOLEAN Changed = Height != mHeight;
  AddOwnDirtyRect();
  mHeight = Height;
  AfterSizeChange(Changed, ELEMENT_NOTIFY_HEIGHT);
}

void CElement::AlignChildren(CElement *Element) {
  CElement *Parent = Element->mParent;
  if (Parent != nullptr) {
    switch (Element->mHAlign) {
    case ALIGN_NEAR:
      Element->SetX(Element->mMarginX);
      break;
    case ALIGN_CENTRE:
      Element->SetX((Parent->mWidth - Element->mWidth) / 2);
      break;
    case ALIGN_FAR:
      Element->SetX(Parent->mWidth - Element->mMarginX - Element->mWidth);
      break;
    default:
      break;
    }
    switch (Element->mVAlign) {
    case ALIGN_NEAR:
      Element->SetY(Element->mMarginY);
      break;
    case ALIGN_CENTRE:
      Element->SetY((Parent->mHeight - Element->mHeight) / 2);
      break;
    case ALIGN_FAR:
      Element->SetY(Parent->mHeight - Element->mMarginY - Element->mHeight);
      break;
    default:
      break;
    }
  }
  for (CElement *Child = Element->mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    AlignChildren(Child);
  }
}

void CElement::SizeToContent() {
  if (!mSizeToContent && !mSizeWidthToContent && !mSizeHeightToContent) {
    return;
  }
  INT32 Right = 0;
  INT32 Bottom = 0;
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    if (Child->mVisible) {
      Right = Child->mX + Child->mWidth > Right ? Child->mX + Child->mWidth : Right;
      Bottom = Child->mY + Child->mHeight > Bottom ? Child->mY + Child->mHeight : Bottom;
    }
  }
  INT32 Wanted = Right + mContentInsetLeft + mContentInsetRight;
  if (Wanted != mWidth && (mSizeToContent || mSizeWidthToContent)) {
    SetWidth(Wanted);
  }
  if (Bottom != mHeight && (mSizeToContent || mSizeHeightToContent)) {
    SetHeight(Bottom);
  }
}

void CElement::Relayout(BOOLEAN Layout) {
  SizeToContent();
  if (Layout) {
    RunLayout();
  }
}

void CElement::RunLayout() {
  if (mLayout != nullptr) {
    mLayout->Arrange(this);
  }
  Notify(ELEMENT_NOTIFY_LAID_OUT);
}

CLayout *CElement::SetLayout(CLayout *Layout) {
  if (Layout == nullptr) {
    return mLayout;
  }
  Layout->AddRef();
  CLayout *Old = mLayout;
  mLayout = Layout;
  if (Old != nullptr) {
    Old->Release();
  }
  Layout->Arrange(this);
  return mLayout;
}

void CElement::SetOrigin(CElement *Origin) {
  mOrigin = Origin;
  Invalidate();
  SetX(mX);
  SetY(mY);
}

// ---- appearance -------------------------------------------------------------------

// A paint switch turned on gives the element something of its own to draw.
void CElement::SetContentSwitch(BOOLEAN *Switch, BOOLEAN On) {
  *Switch = On;
  mHasContent = On ? TRUE : mHasContent;
  Invalidate();
}

void CElement::SetRotation(INT32 Degrees) {
  AddOwnDirtyRect();
  mRotation = Degrees;
  AddOwnDirtyRect();
  DropAncestorSnapshots();
}

void CElement::SetPivotX(INT32 Value) {
  AddOwnDirtyRect();
  mPivotX = Value;
  AddOwnDirtyRect();
}

void CElement::SetPivotY(INT32 Value) {
  AddOwnDirtyRect();
  mPivotY = Value;
  AddOwnDirtyRect();
}

void CElement::SetAlpha(UINT8 Alpha) {
  mAlpha = Alpha;
  AddOwnDirtyRect();
}

void CElement::SetBackgroundColour(UINT32 Colour) {
  mBackgroundColour = Colour;
  mHasContent = TRUE;
  Invalidate();
}

void CElement::SetForegroundColour(UINT32 Colour) {
  mForegroundColour = Colour;
  mHasContent = TRUE;
  Invalidate();
}

void CElement::SetSnapshot(BOOLEAN On) {
  mSnapshotMode = On;
  DropSnapshot();
  AddOwnDirtyRect();
}

void CElement::SetClipChildren(BOOLEAN On) {
  mClipChildren = On;
  Invalidate();
}

void CElement::SetShadow(BOOLEAN On) {
  SetContentSwitch(&mShadow, On);
}

void CElement::SetFrame(BOOLEAN On) {
  SetContentSwitch(&mFrame, On);
}

void CElement::SetFill(BOOLEAN On) {
  SetContentSwitch(&mFill, On);
}

void CElement::SetHAlign(INT32 Align) {
  mHAlign = Align;
  AlignChildren(this);
  Invalidate();
}

void CElement::SetVAlign(INT32 Align) {
  mVAlign = Align;
  AlignChildren(this);
  Invalidate();
}

void CElement::SetVisible(BOOLEAN On) {
  mVisible = On;
  Invalidate();
  if (mLayout != nullptr) {
    mLayout->Arrange(this);
  }
  if (mParent != nullptr) {
    mParent->RunLayout();
  }
}

// The glow reaches past the element, so the area is repainted with the old
// glow and with the new one, and the parent's flattened images are stale.
void CElement::ChangeGlow(BOOLEAN On, INT32 Size) {
  AddOwnDirtyRect();
  mGlow = On;
  mGlowSize = Size;
  AddOwnDirtyRect();
  if (mParent != nullptr) {
    mParent->DropAncestorSnapshots();
  }
}

void CElement::SetGlow(BOOLEAN On) {
  ChangeGlow(On, mGlowSize);
}

void CElement::SetGlowSize(INT32 Size) {
  ChangeGlow(mGlow, Size);
}

void CElement::SetShowImage(BOOLEAN On) {
  SetContentSwitch(&mShowImage, On);
}

void CElement::SetScale(float Scale) {
  mScale = Scale;
  Invalidate();
}
