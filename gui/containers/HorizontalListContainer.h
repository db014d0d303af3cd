/** @file
  The horizontal list container (widget type 2003): children side by side in
  a horizontally scrollable strip, laid out by the list layout; Left and
  Right move the focus among them, wrapping round or stopping at the ends,
  scroll the strip so that the focused child stays in view and, when asked,
  activate each child the focus reaches. Other code recognises it by its
  class name (the page containers hand it their Left and Right events).
**/
#pragma once

#include "gui/containers/FreePositionContainer.h"

/// The class name of the horizontal list container.
extern const CHAR8 gHorizontalListContainerClassName[];

class CHorizontalListContainer : public CLineContainer {
public:
  ORN_GUI_POOL_DELETE
  /// The line container with a horizontal list layout on its content, which sizes to it.
  explicit CHorizontalListContainer(CElement *Parent);
  ~CHorizontalListContainer() override;

  void OnEvent(UINT32 Code) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Activate-on-move (388), stop-at-ends (400), start offset (346) and gap (347).
  void ApplyProperties(const PROPERTY_RECORD *List) override;

  CListLayout *GetLayout() const { return mLayout; }

  UINT8 activateOnMove = 0;
  UINT8 stopAtEnds = 0;

protected:
  /**
    The neighbour gets the focus, wrapping round unless stop-at-ends is set.

    @return FALSE at a stopping end or with nothing to focus.
  **/
  BOOLEAN MoveBeside(BOOLEAN Forward) override;
  UINT32 LineAxis() const override { return 1; }
  INT32 EndMargin() const override { return mScrollMargin; }

private:
  /// Scrolls the child of the strip that holds Focused into view when it lies partly outside.
  void KeepInView(CElement *Focused);

  CListLayout *mLayout = nullptr;
  INT32 mScrollMargin = 0;
};
