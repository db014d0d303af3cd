/** @file
  Layouts: objects that position the children of one element. The element
  calls them when it is resized, shown, asked to lay out, or told of a child
  added or removed. The indent and list layouts keep the children's order in
  a list of their own, from which ApplyChildOrder relinks the element.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CElement;

/// The layout interface, in slot order; unused parameter slots do nothing.
class CLayout {
public:
  ORN_GUI_POOL_DELETE
  /// Positions the children of Element.
  virtual void Arrange(CElement *Element) = 0;
  /// Child was appended to Element.
  virtual void ChildAdded(CElement *Element, CElement *Child) = 0;
  /// Child was unlinked from Element; it is still alive during the call.
  virtual void ChildRemoved(CElement *Element, CElement *Child) = 0;
  virtual void SetMarginX(INT32 Value) { (void)Value; }
  virtual void SetMarginY(INT32 Value) { (void)Value; }
  virtual void SetSpacingX(INT32 Value) { (void)Value; }
  virtual void SetSpacingY(INT32 Value) { (void)Value; }
  virtual void SetOrientation(INT32 Value) { (void)Value; }
  virtual void SetStartOffset(INT32 Value) { (void)Value; }
  virtual void SetSpacing(INT32 Value) { (void)Value; }
  /// Adds one reference.
  virtual void AddRef() { ++mRefCount; }
  /// Drops one reference; the last one frees the layout.
  virtual void Release();
  /**
    Appends Child to the child-order list.

    @retval EFI_SUCCESS           Child was recorded.
    @retval EFI_INVALID_PARAMETER Child is NULL (a hole would cut the relinked list).
    @retval EFI_OUT_OF_RESOURCES  The list could not grow; it is unchanged.
    @retval EFI_UNSUPPORTED       The layout keeps no list.
  **/
  virtual EFI_STATUS RecordChild(CElement *Child) {
    (void)Child;
    return EFI_UNSUPPORTED;
  }
  /// Relinks Element's children in the recorded order, then arranges them.
  virtual void ApplyChildOrder(CElement *Element) { (void)Element; }

protected:
  virtual ~CLayout() = default;
  UINT32 mRefCount = 1;
};

/// The child-order list: always one NULL entry past the last.
struct CHILD_ORDER_LIST {
  CElement **Entries;
  UINT16 Count;
  UINT16 Capacity;
};

/// Child-order list: its first capacity and its growth step.
constexpr UINT16 kChildOrderStep = 200;

/// A layout that keeps the order of its element's children.
class COrderedLayout : public CLayout {
public:
  EFI_STATUS RecordChild(CElement *Child) override;
  void ApplyChildOrder(CElement *Element) override;
  UINT16 GetOrderCount() const { return mOrder.Count; }
  UINT16 GetOrderCapacity() const { return mOrder.Capacity; }
  /// Entry Index of the child-order list; NULL past the end.
  CElement *GetOrderEntry(UINT16 Index) const;

protected:
  ~COrderedLayout() override;
  /// Takes Child out of the list, so a removed child is never relinked.
  void ForgetChild(CElement *Child);
  /// The element a pass of this layout is arranging now, NULL between passes.
  /// A child the pass moves asks its parent to lay out again; while the pass
  /// runs, that request is the pass itself and is not run a second time.
  CElement *mArranging = nullptr;

  CHILD_ORDER_LIST mOrder = {nullptr, 0, 0};
};

/// Children in one column, indented: x = indent + 20, rows from top down.
class CIndentLayout : public COrderedLayout {
public:
  void Arrange(CElement *Element) override;
  void ChildAdded(CElement *Element, CElement *Child) override;
  void ChildRemoved(CElement *Element, CElement *Child) override;
  void SetMarginX(INT32 Value) override { mIndent = Value; }
  void SetMarginY(INT32 Value) override { mTop = Value; }
  void SetSpacingX(INT32 Value) override { mIndentExtra = Value; }
  void SetSpacingY(INT32 Value) override { mGap = Value; }

  INT32 GetContentHeight() const { return mContentHeight; }
  INT32 GetChildCount() const { return mChildCount; }
  INT32 GetFocusedIndex() const { return mFocusedIndex; }
  void SetFocusedIndex(INT32 Index) { mFocusedIndex = Index; }

private:
  INT32 mIndent = 0;
  INT32 mTop = 0;
  INT32 mIndentExtra = 0;
  INT32 mGap = 0;
  INT32 mContentHeight = -1;
  INT32 mChildCount = 0;
  INT32 mFocusedIndex = 0;
};

/// Children one after the other along one axis, from a start offset.
class CListLayout : public COrderedLayout {
public:
  void Arrange(CElement *Element) override;
  void ChildAdded(CElement *Element, CElement *Child) override;
  void ChildRemoved(CElement *Element, CElement *Child) override;
  void SetOrientation(INT32 Value) override { mOrientation = Value; }
  void SetStartOffset(INT32 Value) override { mStart = Value; }
  void SetSpacing(INT32 Value) override { mGap = Value; }

private:
  INT32 mOrientation = 0;
  INT32 mStart = 0;
  INT32 mGap = 0;
};
