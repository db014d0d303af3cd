/** @file
  Packing: CPackingLayout puts every child at the first free spot, scanning
  from the top-left corner row by row around the fixed children (those that
  suppress the parent's relayout keep their own position); in mode 3 it
  packs from the bottom-right corner to the left instead, each further row
  above the last. CPackingContainer (widget type 2004) carries it on its
  content element, shows a highlight while a child is hovered or focused,
  reports focus changes to its callback, cycles the focus with Left, Right
  and Tab by its mode and passes layout requests up the tree.
**/
#pragma once

#include "gui/containers/ContainerUpdate.h"
#include "gui/containers/FlowContainer.h"

/// Packing modes: 3 packs from the bottom-right corner.
enum : INT32 { PACKING_MODE_BOTTOM_RIGHT = 3 };

class CPackingLayout : public COrderedLayout {
public:
  /// Packs every child that is not fixed, by the mode, and measures the content height.
  void Arrange(CElement *Element) override;
  /// Records the child in the item list, then arranges.
  void ChildAdded(CElement *Element, CElement *Child) override;
  /// The child leaves the item list, then the rest is arranged.
  void ChildRemoved(CElement *Element, CElement *Child) override;
  void SetMarginX(INT32 Value) override { leftMargin = Value; }
  void SetMarginY(INT32 Value) override { topMargin = Value; }
  void SetSpacingX(INT32 Value) override { horizontalGap = Value; }
  void SetSpacingY(INT32 Value) override { verticalGap = Value; }

  INT32 leftMargin = 0;
  INT32 topMargin = 0;
  INT32 horizontalGap = 0;
  INT32 verticalGap = 0;
  INT32 contentHeight = -1;
  INT32 mode = 0;

private:
  void Pack(CElement *Element, CElement **Obstacles);
  void MeasureHeight(CElement *Element);
};

class CPackingContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The control, its highlight and content elements, and the packing layout on the content.
  explicit CPackingContainer(CElement *Parent);
  ~CPackingContainer() override;

  /// The container never handles a key itself; its events do the moving.
  BOOLEAN OnKey(UINT32 Key) override {
    (void)Key;
    return FALSE;
  }
  void OnYChanged() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void OnEvent(UINT32 Code) override;
  /// The control's properties, mode (407), margins (342, 343) and gaps (344, 345).
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  CElement *GetChildHost() override { return mContent; }

  CPackingLayout *GetLayout() const { return mLayout; }
  CElement *GetHighlight() const { return mHighlight; }

  INT32 lastContentHeight = -1;
  INT32 mode = 0;
  UINT8 hoverFlag = 0;
  UINT8 focusFlag = 0;

private:
  void ReportFocus(VOID *Data);
  void ShowFocusLook();

  CElement *mHighlight = nullptr;
  CElement *mContent = nullptr;
  CPackingLayout *mLayout = nullptr;
  CMemberUpdate<CPackingContainer> *mHeightUpdate = nullptr;
};
