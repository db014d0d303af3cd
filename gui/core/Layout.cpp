// The indent and list layouts. Both keep the order their element's children
// were added in; a removed child leaves the list at once, so relinking from
// the list can never bring back an element that is gone.
#include "gui/core/Layout.h"

#include "gui/core/Element.h"

void CLayout::Release() {
  if (--mRefCount == 0) {
    delete this;
  }
}

COrderedLayout::~COrderedLayout() {
  FreeAndNull(&mOrder.Entries);
}

EFI_STATUS COrderedLayout::RecordChild(CElement *Child) {
  if (Child == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mOrder.Entries == nullptr || mOrder.Count >= mOrder.Capacity) {
    // One entry more than the capacity keeps a NULL after the last child.
    UINT32 Capacity = (UINT32)mOrder.Capacity + kChildOrderStep;
    if (Capacity >= 0xFFFF) {
      return EFI_OUT_OF_RESOURCES;
    }
    VOID *Grown = PoolRealloc(mOrder.Entries, ((UINTN)mOrder.Capacity + 1) * sizeof(CElement *),
                              ((UINTN)Capacity + 1) * sizeof(CElement *));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    mOrder.Entries = static_cast<CElement **>(Grown);
    mOrder.Capacity = (UINT16)Capacity;
  }
  mOrder.Entries[mOrder.Count++] = Child;
  return EFI_SUCCESS;
}

CElement *COrderedLayout::GetOrderEntry(UINT16 Index) const {
  return Index < mOrder.Count ? mOrder.Entries[Index] : nullptr;
}

void COrderedLayout::ForgetChild(CElement *Child) {
  UINT16 Kept = 0;
  for (UINT16 Index = 0; Index < mOrder.Count; ++Index) {
    if (mOrder.Entries[Index] != Child) {
      mOrder.Entries[Kept++] = mOrder.Entries[Index];
    }
  }
  for (UINT16 Index = Kept; Index < mOrder.Count; ++Index) {
    mOrder.Entries[Index] = nullptr;
  }
  mOrder.Count = Kept;
}

void COrderedLayout::ApplyChildOrder(CElement *Element) {
  if (Element == nullptr || mOrder.Count == 0) {
    return;
  }
  // Children added before the layout was set are not in the list; the
  // relink leaves such a chain as it is rather than orphan them.
  Element->RelinkChildren(mOrder.Entries, mOrder.Count);
  Arrange(Element);
}

// ---- indent layout ------------------------------------------------------------------

void CIndentLayout::Arrange(CElement *Element) {
  if (Element == mArranging) {
    return;
  }
  CElement *Outer = mArranging;
  mArranging = Element;
  INT32 Y = mTop;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (Child->GetVisible()) {
      Child->SetX(mIndent + 20);
      Child->SetY(Y);
      Y += Child->GetHeight() + mGap;
    }
  }
  CElement *First = Element->GetFirstChild();
  BOOLEAN FirstShown = First != nullptr && First->GetVisible();
  INT32 MinTop = FirstShown ? First->GetY() : 0;
  INT32 MaxBottom = FirstShown ? First->GetY() + First->GetHeight() : 0;
  for (CElement *Child = First; Child != nullptr; Child = Child->GetNextSibling()) {
    if (Child->GetVisible()) {
      MinTop = Child->GetY() < MinTop ? Child->GetY() : MinTop;
      INT32 Bottom = Child->GetY() + Child->GetHeight();
      MaxBottom = Bottom > MaxBottom ? Bottom : MaxBottom;
    }
  }
  mContentHeight = MaxBottom == MinTop ? 0 : MaxBottom - MinTop + 2 * mTop;
  mArranging = Outer;
}

void CIndentLayout::ChildAdded(CElement *Element, CElement *Child) {
  RecordChild(Child);
  Arrange(Element);
  ++mChildCount;
}

void CIndentLayout::ChildRemoved(CElement *Element, CElement *Child) {
  ForgetChild(Child);
  Arrange(Element);
  --mChildCount;
}

// ---- list layout --------------------------------------------------------------------

void CListLayout::Arrange(CElement *Element) {
  if (Element == mArranging) {
    return;
  }
  CElement *Outer = mArranging;
  mArranging = Element;
  INT32 Pos = mStart;
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (!Child->GetVisible() || Child->GetSuppressParentRelayout()) {
      continue;
    }
    if (mOrientation == 0) {
      Child->SetX(Pos);
      Pos += Child->GetWidth();
    } else {
      Child->SetY(Pos);
      Pos += Child->GetHeight();
    }
    Pos += mGap;
  }
  mArranging = Outer;
}

void CListLayout::ChildAdded(CElement *Element, CElement *Child) {
  RecordChild(Child);
  Arrange(Element);
}

void CListLayout::ChildRemoved(CElement *Element, CElement *Child) {
  ForgetChild(Child);
  Arrange(Element);
}
