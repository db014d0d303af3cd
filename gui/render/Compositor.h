/** @file
  The screen compositor: the screen canvas over a back buffer, the list of
  dirty screen rectangles, and the layout and paint passes the application
  raises (render invalidated elements into their caches; composite the dirty
  rectangles and copy them to the display).
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkCanvas.h"
#include "gui/app/Application.h"

class CElement;

constexpr INT32 kDirtyRectMax = 40;

/**
  Whether a visible element of the subtree (the element included) is frosted.

  @retval TRUE   A frosted element is visible in the subtree.
  @retval FALSE  None is, or the element is hidden.
**/
BOOLEAN HasFrostedElement(const CElement *Element);

constexpr INT32 kRenderCoverMax = 8;

/**
  The opaque elements of one render pass that hide whatever lies behind them
  in their drawn area, by drawing order; the largest are kept.
**/
struct RENDER_COVERS {
  struct COVER {
    SkRect Rect;
    UINT32 Order;
    const CElement *Element;
    BOOLEAN Used;
  };
  COVER Covers[kRenderCoverMax];
  INT32 Count;
  UINT32 NextOrder;
  /// The screen: what lies outside it is never drawn.
  SkRect Screen;
  /// Elements found not to hide their area after all: never taken again.
  const CElement *Refused[kRenderCoverMax];
  INT32 RefusedCount;
  /// A dirty element was left unrendered under a cover.
  BOOLEAN Left;

  /// Takes Element (drawing order Order, drawn area Rect) as a cover, unless refused.
  void Add(const CElement *Element, const SkRect &Rect, UINT32 Order);
  /// Whether a cover drawn after Order holds all of Rect on the screen; the front-most one is
  /// marked used.
  BOOLEAN Hides(UINT32 Order, const SkRect &Rect);
};

class CScreenCompositor final : public CEventHandler {
public:
  ORN_GUI_POOL_DELETE
  /// The one compositor, made on first use: no root, no back buffer, no dirty rectangle.
  static CScreenCompositor *GetInstance();
  /// The compositor when one was made, else NULL: elements reach it without making one.
  static CScreenCompositor *Existing();
  /// Drops the compositor with its back buffer (the driver's end); the next use makes a new one.
  static void Shutdown();

  /**
    Allocates a Width x Height 32-bit back buffer (rows of Width x 4 bytes,
    opaque black) and points the canvas at it, replacing an earlier one.

    @retval TRUE   The canvas draws into the new back buffer.
    @retval FALSE  An empty size or no memory; the canvas keeps the earlier back buffer
                  unless its new device could not be made (then it draws nothing).
  **/
  BOOLEAN AllocateBackBuffer(INT32 Width, INT32 Height);

  /// The element's MarkDirty, then a layout pass is asked for once.
  void Invalidate(CElement *Element);
  /**
    Adds the element's screen area (with its glow and rotated bounds) to the
    dirty list, merged with the rectangles it overlaps; an area wholly off
    the screen adds nothing. A 41st disjoint area makes the list the whole
    screen. A paint pass is asked for once.
  **/
  void AddDirtyRect(CElement *Element);
  /// Puts the hover tip behind everything (a tip shown for what is under a popup or another
  /// page would stand over it).
  void HideTip();
  /**
    Draws Rect of the back buffer from the cache of Cover, the element the paint
    pass found to hide it: the cache's pixels under Rect are copied as they are.
  **/
  void CopyCover(const CElement *Cover, const SkRect &Rect);
  /// Kind 1: the root renders into the caches; kind 2: the paint pass; others: nothing.
  void OnEvent(INT32 Kind, INT32 Argument) override;

  BOOLEAN paintPending = FALSE;
  BOOLEAN layoutPending = FALSE;
  INT32 layoutSlot = -1;
  INT32 paintSlot = -1;
  CElement *root = nullptr;
  CElement *cursor = nullptr;
  CElement *tip = nullptr;
  CElement *globalKey = nullptr;
  SkBitmap backBuffer;
  SkCanvas canvas;
  INT32 dirtyCount = 0;
  SkRect dirty[kDirtyRectMax] = {};
  SkRect screenRect = {};
  /// During a paint pass: the element whose cache hides the rectangle being
  /// composited; the elements before it draw nothing there.
  const CElement *hiddenUntil = nullptr;

  /// The last render pass left dirty elements under covers: a paint pass after an area was
  /// added from outside a render pass (a move, a change of alpha or order) looks at them again.
  BOOLEAN coveredLeft = FALSE;
  BOOLEAN areaAddedSinceRender = FALSE;
  BOOLEAN rendering = FALSE;

private:
  void PaintPass();
  void RenderDirty();
};
