/** @file
  The drawer container (widget type 2005): a slide-in panel. At first only
  its frame shows; when the pointer rests in the 20-pixel zone at its
  top-right corner it slides in from the right over 700 ms with its children
  shown, and they join the focus order. When the pointer leaves it to the
  left of its home position it slides out to the right, disappears and its
  children leave the focus order. Up and Down move the focus among them.
**/
#pragma once

#include "gui/containers/FlowContainer.h"

/// The corner zone that opens the drawer, and the length of a slide.
constexpr INT32 kDrawerCornerZone = 20;
constexpr UINT32 kDrawerSlideMs = 700;

class CDrawerContainer;

/// What the drawer's slide reports to: its own sink, apart from the control's.
class CDrawerSlideSink : public CAnimationSink {
public:
  void Started(UINT32 Tag) override { (void)Tag; }
  /// The drawer is at home again; after a closing slide it disappears.
  void Finished(UINT32 Tag) override;
  /// The outer element moves to the eased point between the slide's ends.
  void Progress(UINT32 Tag, double Value) override;

  CDrawerContainer *Owner = nullptr;
};

class CDrawerContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The control, its hidden content with a list layout, and the 700 ms slide eased in cubically.
  explicit CDrawerContainer(CElement *Parent);
  ~CDrawerContainer() override;

  /// Opens the drawer when the pointer is in the top-right corner zone.
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Closes an open drawer when the pointer leaves it left of its home x.
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /**
    Up and Down move the focus to the previous or next focusable element
    beside the remembered descendant; there is no wrap-around.

    @return TRUE when the focus moved.
  **/
  BOOLEAN OnKey(UINT32 Key) override;
  void OnEvent(UINT32 Code) override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// The direction of the list (340), its start (346) and gap (347), and the content's image.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  CElement *GetChildHost() override { return mContent; }

  CListLayout *GetLayout() const { return mLayout; }
  CAnimation *GetSlide() const { return mSlide; }

  UINT8 opening = 0;
  UINT8 animating = 0;
  INT32 fromX = 0;
  INT32 fromY = 0;
  INT32 toX = 0;
  INT32 toY = 0;
  INT32 homeX = 0;
  INT32 homeY = 0;
  UINT8 open = 0;
  UINT8 homeNotRecorded = 1;

private:
  friend class CDrawerSlideSink;
  void Slide(BOOLEAN Opening);
  void SetChildrenInFocusOrder(BOOLEAN Enabled);

  CElement *mContent = nullptr;
  CListLayout *mLayout = nullptr;
  CAnimation *mSlide = nullptr;
  CDrawerSlideSink mSink;
};
