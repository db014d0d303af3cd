// Only dirty rectangles are composited and copied. Every dirty area is
// cleared to opaque black before the tree is drawn into it: the back buffer
// keeps the last frame, and translucent elements drawn again over their own
// earlier image would grow more opaque with every repaint. Where an opaque
// cache hides the whole area, neither the clear nor anything drawn before
// that cache could be seen: the area is drawn from that cache on.
#include "gui/render/Compositor.h"

#include "gfx/SkBlitRow.h"
#include "gfx/SkMatrix.h"
#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/render/RenderCache.h"

namespace {

CScreenCompositor *mCompositor = nullptr;

BOOLEAN Overlaps(const SkRect &A, const SkRect &B) {
  return SkRect::Intersects(A, B);
}

BOOLEAN IsWhole(SkScalar Value) {
  return Value == (SkScalar)(INT32)Value;
}

/**
  Whether the element's own cache, composited over Rect, leaves none of what
  lay there: an unscaled copy of a cache that is opaque all over and holds
  all of Rect, at full alpha and without a colour matrix (the blitter then
  copies the source, or blends alpha 255, which gives the source exactly).
**/
BOOLEAN CacheHides(const CElement *Element, const SkRect &Own, const SkRect &Rect) {
  RENDER_CACHE *Cache = Element->GetRenderCache();
  if (Cache == nullptr) {
    return FALSE;
  }
  const SkBitmap &Bitmap = Cache->Bitmap;
  // The pixels are looked at last, and only for a cache that would hide Rect if opaque.
  return Bitmap.getPixels() != nullptr && Bitmap.config() == SkBitmap::kARGB_8888_Config &&
         Element->GetEffectiveAlpha() == 255 && !Element->GetColourMatrixEnabled() &&
         Own.contains(Rect) && IsWhole(Own.fLeft) && IsWhole(Own.fTop) &&
         Rect.fRight - Own.fLeft <= (SkScalar)Bitmap.width() &&
         Rect.fBottom - Own.fTop <= (SkScalar)Bitmap.height() &&
         (Bitmap.isOpaque() || RenderCacheIsOpaque(Cache));
}

/**
  Walks the tree as Element::Composite does and keeps, in *Cover, the last
  element whose cache hides Rect: whatever is drawn before it there cannot
  show. Only a subset of what Composite visits is looked at (no rotated
  subtree, no snapshot's inside, no clip that cuts into Rect), so Composite
  always comes to the element found.
**/
void FindCover(const CElement *Element, const SkRect &Rect, const SkRect &Screen,
               const CElement **Cover) {
  if (!Element->GetVisible() || Element->GetEffectiveAlpha() == 0 || Element->GetRotation() != 0 ||
      Element->GetSnapshot()) {
    return;
  }
  SkRect Own = Element->GetScreenBounds();
  SkRect Bounds = Own;
  if (!Bounds.intersect(Screen)) {
    return;
  }
  if (CacheHides(Element, Own, Rect)) {
    *Cover = Element;
  }
  if (Element->GetClipChildren() && !Bounds.contains(Rect)) {
    return;
  }
  for (const CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    FindCover(Child, Rect, Screen, Cover);
  }
}

} // namespace

void RENDER_COVERS::Add(const CElement *Element, const SkRect &Rect, UINT32 Order) {
  for (INT32 Index = 0; Index < RefusedCount; ++Index) {
    if (Refused[Index] == Element) {
      return;
    }
  }
  COVER Cover = {Rect, Order, Element, FALSE};
  if (Count < kRenderCoverMax) {
    Covers[Count++] = Cover;
    return;
  }
  INT32 Smallest = 0;
  for (INT32 Index = 1; Index < Count; ++Index) {
    if (Covers[Index].Rect.width() * Covers[Index].Rect.height() <
        Covers[Smallest].Rect.width() * Covers[Smallest].Rect.height()) {
      Smallest = Index;
    }
  }
  if (Rect.width() * Rect.height() >
      Covers[Smallest].Rect.width() * Covers[Smallest].Rect.height()) {
    Covers[Smallest] = Cover;
  }
}

BOOLEAN RENDER_COVERS::Hides(UINT32 Order, const SkRect &Bounds) {
  SkRect Rect = Bounds;
  if (!Rect.intersect(Screen)) {
    return FALSE;
  }
  // The front-most cover is taken: one further back may lie under it itself, unrendered.
  COVER *Front = nullptr;
  for (INT32 Index = 0; Index < Count; ++Index) {
    COVER &Cover = Covers[Index];
    if (Cover.Order > Order && Cover.Rect.contains(Rect) &&
        (Front == nullptr || Cover.Order > Front->Order)) {
      Front = &Cover;
    }
  }
  if (Front != nullptr) {
    Front->Used = TRUE;
  }
  return Front != nullptr;
}

// A frosted element blurs everything behind it, so what lies behind must be
// drawn afresh over the whole screen, not blurred once more on each pass.
BOOLEAN HasFrostedElement(const CElement *Element) {
  if (!Element->GetVisible()) {
    return FALSE;
  }
  if (Element->GetFrosted()) {
    return TRUE;
  }
  for (const CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    if (HasFrostedElement(Child)) {
      return TRUE;
    }
  }
  return FALSE;
}

CScreenCompositor *CScreenCompositor::GetInstance() {
  if (mCompositor == nullptr) {
    mCompositor = PoolNew<CScreenCompositor>();
  }
  return mCompositor;
}

CScreenCompositor *CScreenCompositor::Existing() {
  return mCompositor;
}

void CScreenCompositor::Shutdown() {
  if (mCompositor == nullptr) {
    return;
  }
  // The application must not raise an event into the freed compositor.
  CApplication *App = CApplication::GetInstance();
  for (INT32 Slot = 0; Slot < kEventSlotCount; ++Slot) {
    if (App->eventSlots[Slot].Handler == mCompositor) {
      App->eventSlots[Slot] = {};
    }
  }
  PoolDelete(mCompositor);
  mCompositor = nullptr;
}

BOOLEAN CScreenCompositor::AllocateBackBuffer(INT32 Width, INT32 Height) {
  if (Width <= 0 || Height <= 0) {
    return FALSE;
  }
  SkBitmap Bitmap;
  Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height);
  if (Bitmap.empty() || !Bitmap.allocPixels()) {
    return FALSE;
  }
  Bitmap.eraseColor(SK_ColorBLACK);
  if (canvas.setBitmapDevice(Bitmap) == nullptr) {
    return FALSE;
  }
  backBuffer = Bitmap;
  return TRUE;
}

// The canvas would take a large opaque copy past the caches, but the back
// buffer is read again at once (the blends over the cover, the copy to the
// display): plain row copies leave it cached for them.
void CScreenCompositor::CopyCover(const CElement *Cover, const SkRect &Rect) {
  RENDER_CACHE *Cache = Cover->GetRenderCache();
  if (Cache == nullptr || Cache->Bitmap.getPixels() == nullptr ||
      backBuffer.getPixels() == nullptr) {
    return;
  }
  const SkBitmap &Source = Cache->Bitmap;
  INT32 X = Cover->GetScreenX(), Y = Cover->GetScreenY();
  SkIRect Area;
  Rect.round(&Area);
  if (!Area.intersect(X, Y, X + Source.width(), Y + Source.height()) ||
      !Area.intersect(0, 0, backBuffer.width(), backBuffer.height())) {
    return;
  }
  for (INT32 Row = Area.fTop; Row < Area.fBottom; ++Row) {
    SkBlitRow::Copy32(backBuffer.getAddr32(Area.fLeft, Row),
                      Source.getAddr32(Area.fLeft - X, Row - Y), Area.width());
  }
}

void CScreenCompositor::Invalidate(CElement *Element) {
  Element->MarkDirty();
  if (!layoutPending) {
    CApplication::GetInstance()->raiseLayout = TRUE;
    layoutPending = TRUE;
  }
}

void CScreenCompositor::AddDirtyRect(CElement *Element) {
  if (root == nullptr || Element == nullptr) {
    return;
  }
  areaAddedSinceRender = areaAddedSinceRender || !rendering;
  SkRect R = Element->GetScreenBounds();
  if (Element->GetGlow()) {
    SkScalar Grow = (SkScalar)Element->GetGlowSize();
    R.set(R.fLeft - Grow, R.fTop - Grow, R.fRight + Grow, R.fBottom + Grow);
  }
  if (Element->GetRotation() != 0) {
    SkMatrix Rotation;
    Rotation.setRotate((SkScalar)Element->GetRotation(),
                       (SkScalar)(Element->GetScreenX() + Element->GetPivotX()),
                       (SkScalar)(Element->GetScreenY() + Element->GetPivotY()));
    SkRect Turned;
    Rotation.mapRect(&Turned, R);
    Turned.set((SkScalar)((INT32)Turned.fLeft - 1), (SkScalar)((INT32)Turned.fTop - 1),
               (SkScalar)((INT32)Turned.fRight + 1), (SkScalar)((INT32)Turned.fBottom + 1));
    R.join(Turned);
  }
  if (!Overlaps(R, screenRect)) {
    return;
  }
  R.intersect(screenRect);
  INT32 First = 0;
  while (First < dirtyCount && !Overlaps(dirty[First], R)) {
    ++First;
  }
  if (First < dirtyCount) {
    SkRect &D = dirty[First];
    D.join(R);
    D.intersect(screenRect);
    for (INT32 Later = First + 1; Later < dirtyCount; ++Later) {
      if (Overlaps(dirty[Later], D)) {
        D.join(dirty[Later]);
        dirty[Later].setEmpty();
      }
    }
  } else if (dirtyCount == kDirtyRectMax) {
    dirty[0] = screenRect;
    dirtyCount = 1;
  } else {
    dirty[dirtyCount++] = R;
  }
  if (!paintPending) {
    CApplication::GetInstance()->raisePaint = TRUE;
    paintPending = TRUE;
  }
}

void CScreenCompositor::HideTip() {
  if (tip != nullptr) {
    tip->SendToBack();
    tip->Invalidate();
  }
}

void CScreenCompositor::OnEvent(INT32 Kind, INT32 Argument) {
  (void)Argument;
  if (Kind == GUI_EVENT_LAYOUT) {
    if (root != nullptr) {
      RenderDirty();
    }
    layoutPending = FALSE;
  } else if (Kind == GUI_EVENT_PAINT) {
    PaintPass();
  }
}

// Pages stacked behind the one in front (setup keeps its shared pages built)
// would otherwise each fill a screen-sized cache that nobody sees. What lies
// wholly under an opaque element drawn later is left dirty, and rendered once
// something uncovers it; an element taken for opaque whose pixels are not
// (a widget drew transparent ones) is refused and the pass runs again.
void CScreenCompositor::RenderDirty() {
  RENDER_COVERS Covers = {};
  rendering = TRUE;
  areaAddedSinceRender = FALSE;
  for (INT32 Pass = 0; Pass <= kRenderCoverMax; ++Pass) {
    Covers.Count = 0;
    Covers.NextOrder = 0;
    Covers.Left = FALSE;
    Covers.Screen = screenRect;
    root->CollectCovers(&Covers, screenRect, 255, TRUE);
    root->RenderToCacheUncovered(&Covers);
    BOOLEAN Refused = FALSE;
    for (INT32 Index = 0; Index < Covers.Count; ++Index) {
      const RENDER_COVERS::COVER &Cover = Covers.Covers[Index];
      if (Cover.Used && !CacheHides(Cover.Element, Cover.Element->GetScreenBounds(), Cover.Rect) &&
          Covers.RefusedCount < kRenderCoverMax) {
        Covers.Refused[Covers.RefusedCount++] = Cover.Element;
        Refused = TRUE;
      }
    }
    if (!Refused) {
      break;
    }
  }
  rendering = FALSE;
  coveredLeft = Covers.Left;
}

void CScreenCompositor::PaintPass() {
  // A move or a change of alpha may have uncovered what the last pass left.
  if (root != nullptr && coveredLeft && areaAddedSinceRender) {
    RenderDirty();
  }
  if (root != nullptr && !backBuffer.isNull() && dirtyCount > 0) {
    if (HasFrostedElement(root)) {
      dirty[0] = screenRect;
      dirtyCount = 1;
    }
    SkPaint Black;
    Black.setColor(SK_ColorBLACK);
    Black.setXfermodeMode(SkXfermode::kSrc_Mode);
    // One rectangle at a time, each drawn from the element that hides it
    // (the page or wallpaper most screens start with), else from black.
    for (INT32 Index = 0; Index < dirtyCount; ++Index) {
      SkRect &Rect = dirty[Index];
      if (Rect.isEmpty()) {
        continue;
      }
      const CElement *Cover = nullptr;
      if (IsWhole(Rect.fLeft) && IsWhole(Rect.fTop) && IsWhole(Rect.fRight) &&
          IsWhole(Rect.fBottom)) {
        FindCover(root, Rect, screenRect, &Cover);
      }
      if (Cover == nullptr) {
        canvas.drawRect(Rect, Black);
      }
      hiddenUntil = Cover;
      root->Composite(&canvas, 1, &Rect, screenRect, 0, 0);
      hiddenUntil = nullptr;
    }
    CFrameBuffer::GetInstance()->BltRects(dirtyCount, dirty,
                                          static_cast<const UINT32 *>(backBuffer.getPixels()));
  }
  dirtyCount = 0;
  paintPending = FALSE;
}
