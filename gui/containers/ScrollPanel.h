/** @file
  The scroll panel and the vertical list container. The scroll panel is a
  plain widget whose element is a clipping viewport over one content
  element that the user drags or flings; in vertical-list mode it draws a
  thin scroll thumb, and a press on the thumb scrolls the content against
  the pointer. The vertical list container is the control of the front
  end's scrolling lists: a scroll panel whose content stacks the list's
  children, with keys, paging, scroll-into-view and a remembered current
  item.
**/
#pragma once

#include "gui/containers/ContainerUpdate.h"
#include "gui/controls/Control.h"
#include "gui/core/Layout.h"

/// Scroll panel modes.
enum : INT32 { SCROLL_MODE_VERTICAL_LIST = 1, SCROLL_MODE_FREE = 2 };

/// The framework's own key code for End without moving the focus; sent only by code.
constexpr UINT32 kListKeyRememberEnd = 25;

/// The thumb's column: x from width - 10 (excluded) to width - 7 (included).
constexpr INT32 kThumbLeft = 10;
constexpr INT32 kThumbRight = 7;
constexpr UINT32 kThumbColour = 0xffffffff;

extern const CHAR8 gVerticalListContainerClassName[];

/// The scroll thumb of a viewport of height Viewport over content of height Content at y ContentY.
struct SCROLL_THUMB {
  INT32 Top;
  INT32 Length;
};

/**
  The thumb's top and length; meaningful only when Content > Viewport and
  ContentY <= 0. A viewport of 0 gives a length of 10.
**/
SCROLL_THUMB ScrollThumb(INT32 Viewport, INT32 Content, INT32 ContentY);

class CScrollPanel : public CWidget {
public:
  ORN_GUI_POOL_DELETE
  /// The viewport under Parent (clipping, pointer, own drawing) and a scroller of Mode.
  CScrollPanel(CElement *Parent, INT32 Mode);
  ~CScrollPanel() override;

  /// Content becomes the scrolled element; the range follows its size from here on.
  void SetContent(CElement *Content);
  /// The scroller's range: the content's far edge never passes the viewport's, nor its near edge.
  void SetRange();

  /// The thumb, in list mode while the content is taller than the viewport.
  void Paint(SkCanvas *Canvas) override;
  /// A press on the thumb scrolls against the pointer; either way the scroller starts.
  void OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// The fling, then the release goes to the parent element.
  void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnWidthChanged() override { SetRange(); }
  void OnHeightChanged() override { SetRange(); }
  /// Navigation, focus and order events go on to the nearest widget above; others are dropped.
  void OnEvent(UINT32 Code) override;

  /// The content is taller than the viewport (list mode shows a thumb then).
  BOOLEAN HasThumb() const;
  CElement *GetContent() const { return content; }

  INT32 mode;
  CKineticScroller kineticScroller;
  BOOLEAN thumbPressed = FALSE;
  CElement *content = nullptr;

private:
  void InvalidateViewport();

  CMemberUpdate<CScrollPanel> *mViewportUpdate = nullptr;
  CMemberUpdate<CScrollPanel> *mContentUpdate = nullptr;
};

/// The list's content element: an element as any other.
class CVerticalListElement : public CElement {
public:
  ORN_GUI_POOL_DELETE
  explicit CVerticalListElement(CElement *Parent) : CElement(Parent) {}
  ~CVerticalListElement() override = default;
};

class CVerticalListContainer : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// A scroll panel in list mode under the inner element, with a vertical list as content.
  explicit CVerticalListContainer(CElement *Parent);
  ~CVerticalListContainer() override;

  /// The inner element, the content (unless it sizes its width itself) and the viewport follow.
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Up, down, page up and down, Home, End and key 25; TRUE for the keys it serves.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnEvent(UINT32 Code) override;
  /// The base ids; then the list's start (346) and gap (347), scaled horizontally.
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  CElement *GetChildHost() override { return content; }

  /// Animates the content so that Target's top (mode 1) or bottom (mode 2) sits Margin inside.
  void ScrollElementIntoView(CElement *Target, UINT32 Mode, INT32 Margin);

  CElement *GetContent() const { return content; }
  /// The viewport the keys scroll against: the inner element.
  CElement *GetViewport() const { return mInner; }

  CScrollPanel *scrollPanel = nullptr;
  CVerticalListElement *content = nullptr;
  CListLayout *listLayout = nullptr;

private:
  INT32 MarginY() const;
  INT32 MarginX() const;
  BOOLEAN StepFocus(BOOLEAN Forward);
  void PageUp();
  void PageDown();
  void FocusFirstInside();
  BOOLEAN Edge(BOOLEAN Last, BOOLEAN MoveFocus);
  void ShowFocused();
};
