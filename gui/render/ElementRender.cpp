// The two passes that bring an element tree to the screen: dirty elements
// with content render into their own caches, and the caches are copied into
// the screen image, limited to the dirty rectangles. Elements wholly off the
// screen give their caches back; a subtree in snapshot mode is flattened once
// and then copied like one cache until something inside it changes.
#include "gfx/SkCanvas.h"
#include "gfx/SkColorMatrixFilter.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "gui/render/Compositor.h"
#include "gui/render/RenderCache.h"
#include "gui/resource/ImageCache.h"

void CElement::ReleaseOwnCache() {
  ReleaseRenderCache(mRenderCache);
  mRenderCache = nullptr;
}

void CElement::ReleaseRenderCaches() {
  if (mRenderCache != nullptr) {
    // What the cache last put on the screen stays there until its area is
    // composited again without it: a hidden element asks for nothing else (its
    // parent's area need not hold it), and a flattened ancestor still shows it.
    AddOwnDirtyRect();
    if (mParent != nullptr) {
      mParent->DropAncestorSnapshots();
    }
    ReleaseOwnCache();
    mDirty = TRUE;
    mCoveredAreaAdded = FALSE;
  }
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    Child->ReleaseRenderCaches();
  }
}

BOOLEAN CElement::IsOffRoot() const {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor == nullptr || Compositor->root == nullptr) {
    return FALSE;
  }
  INT32 RootWidth = Compositor->root->GetWidth();
  INT32 RootHeight = Compositor->root->GetHeight();
  return (mScreenX < 0 && mScreenX + mWidth < 0) || mScreenX > RootWidth ||
         (mScreenY < 0 && mScreenY + mHeight < 0) || mScreenY > RootHeight;
}

BOOLEAN CElement::IsCulled() {
  BOOLEAN Culled = !mVisible || IsOffRoot();
  if (Culled) {
    ReleaseRenderCaches();
  }
  return Culled;
}

BOOLEAN CElement::IsOnScreen() const {
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  return Compositor != nullptr && Compositor->root != nullptr &&
         SkRect::Intersects(GetScreenBounds(), Compositor->root->GetScreenBounds());
}

UINT32 *CElement::GetCachePixels() {
  mHasContent = TRUE;
  if (mRenderCache == nullptr) {
    mRenderCache = NewRenderCache(mWidth, mHeight);
    // A cache without pixels would draw nothing; the element is left without one.
    if (mRenderCache != nullptr && mRenderCache->Pixels == nullptr) {
      ReleaseOwnCache();
    }
  }
  return mRenderCache != nullptr ? mRenderCache->Pixels : nullptr;
}

void CElement::SetImageBitmap(const SkBitmap *Image) {
  // The raw bitmap held until now is given back only after the new image is
  // in place, so the element never points at a freed bitmap.
  SkBitmap *Held = mRawImage;
  mRawImage = nullptr;
  if (Held != nullptr && Held != Image) {
    ImageCacheReleaseRaw(Held);
  } else if (Held != nullptr) {
    mRawImage = Held;
  }
  mImage = Image;
  mImageWidth = Image != nullptr ? Image->width() : 0;
  mImageHeight = Image != nullptr ? Image->height() : 0;
  Invalidate();
}

void CElement::ReleaseImageHolds() {
  if (mRawImage != nullptr) {
    ImageCacheReleaseRaw(mRawImage);
    mRawImage = nullptr;
  }
  FreeAndNull(&mImageName);
}

void CElement::SetImageName(const CHAR8 *Name) {
  FreeAndNull(&mImageName);
  if (Name == nullptr) {
    SetImageBitmap(nullptr);
    return;
  }
  UINTN Length = 0;
  while (Name[Length] != 0) {
    ++Length;
  }
  mImageName = static_cast<CHAR8 *>(MemAlloc(Length + 1));
  if (mImageName != nullptr) {
    CopyMem(mImageName, Name, Length + 1);
  }
  SetImageBitmap(ImageCacheGetByName(GetPlaceholderImage(), Name));
}

void CElement::SetPackageImage(const EFI_GUID *Package, UINT16 Id) {
  SetImageBitmap(Package != nullptr ? ImageCacheGetById(GetPlaceholderImage(), Package, Id)
                                    : nullptr);
}

void CElement::SetRawImage(const VOID *Pixels, UINTN ByteLength, const UINT8 *CacheId) {
  SkBitmap *Bitmap =
      ImageCacheGetRaw(GetPlaceholderImage(), Pixels, ByteLength, mWidth, mHeight, CacheId);
  SetImageBitmap(Bitmap);
  // The release ignores anything that is not a raw bitmap (the placeholder).
  mRawImage = Bitmap;
}

BOOLEAN CElement::RenderOwnContent() {
  // An opaque background replaces every pixel (the fill ignores the matrix),
  // so what lay in the cache before cannot show through: it is not cleared.
  // Without such a background, a cache made just now is clear already.
  BOOLEAN Replaced = (mBackgroundColour >> 24) == 0xFF;
  BOOLEAN Fresh = mRenderCache == nullptr;
  if (Fresh && Replaced) {
    mRenderCache = NewRenderCache(mWidth, mHeight, FALSE);
  }
  if (GetCachePixels() == nullptr) {
    // A cache without pixels would draw nothing; the element is left without one.
    ReleaseOwnCache();
    return FALSE;
  }
  mRenderCache->Bitmap.setIsOpaque(mOpaque != FALSE);
  if (!mKeepContent && !Fresh && !Replaced) {
    mRenderCache->Bitmap.eraseColor(0);
  }
  SkCanvas *Canvas = &mRenderCache->Canvas;
  // The matrix is set and reset directly rather than saved: a save that
  // found no memory would make every draw below a silent no-op, and the
  // element would be taken as rendered.
  INT32 Depth = Canvas->getSaveCount();
  Canvas->resetMatrix();
  if (mScale != 1.0f) {
    Canvas->scale(mScale, mScale);
  }
  if (mBackgroundColour != 0) {
    SkPaint Fill;
    Fill.setColor(mBackgroundColour);
    Canvas->drawPaint(Fill);
  }
  if (mShowImage && mImage != nullptr) {
    Canvas->drawBitmapRect(*mImage, nullptr, SkRect::MakeWH((SkScalar)mWidth, (SkScalar)mHeight));
  }
  if (mWidget != nullptr) {
    mWidget->Paint(Canvas);
  }
  Canvas->restoreToCount(Depth);
  Canvas->resetMatrix();
  mRenderCache->Opacity = RENDER_CACHE_OPACITY_UNKNOWN;
  // A background alone, over a cache that started clear or that it replaced
  // all of, is one colour throughout (the panels most screens are made of).
  mRenderCache->Solid = mWidget == nullptr && !(mShowImage && mImage != nullptr) &&
                        (Fresh || Replaced || !mKeepContent);
  mRenderCache->SolidColour = mRenderCache->Pixels[0];
  return TRUE;
}

void CElement::RenderToCache() {
  RenderToCacheUncovered(nullptr);
}

void CElement::RenderToCacheUncovered(RENDER_COVERS *Covers) {
  if (IsCulled()) {
    return;
  }
  // Content kept from one render to the next must see every render.
  if (mDirty && mHasContent && Covers != nullptr && mPaintOrder != 0 && !mKeepContent &&
      Covers->Hides(mPaintOrder, GetScreenBounds())) {
    Covers->Left = TRUE;
    // Whoever made it dirty asked for its area to be drawn again, as a render
    // would have: once, from what covers it now.
    if (!mCoveredAreaAdded) {
      AddOwnDirtyRect();
      mCoveredAreaAdded = TRUE;
    }
  } else if (mDirty && mHasContent && RenderOwnContent()) {
    AddOwnDirtyRect();
    mDirty = FALSE;
    DropAncestorSnapshots();
  }
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    Child->RenderToCacheUncovered(Covers);
  }
}

void CElement::CollectCovers(RENDER_COVERS *Covers, const SkRect &Clip, UINT32 Alpha,
                             BOOLEAN Plain) {
  mPaintOrder = 0;
  // The render pass passes over these subtrees as well.
  if (!mVisible || IsOffRoot()) {
    return;
  }
  Alpha = Alpha * mAlpha / 255;
  // A rotated or flattened subtree draws elsewhere than its bounds say.
  Plain = Plain && mRotation == 0 && !mSnapshotMode;
  SkRect Own = GetScreenBounds();
  SkRect Drawn = Own;
  if (Plain && Drawn.intersect(Clip)) {
    mPaintOrder = ++Covers->NextOrder;
    if (Alpha == 255 && (mBackgroundColour >> 24) == 0xFF && mHasContent && !mColourMatrixEnabled &&
        (mDirty || mRenderCache != nullptr)) {
      Covers->Add(this, Drawn, mPaintOrder);
    }
  }
  SkRect Inner = Clip;
  if (mClipChildren && !Inner.intersect(Own)) {
    Inner.setEmpty();
  }
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    Child->CollectCovers(Covers, Inner, Alpha, Plain);
  }
}

namespace {

/// Whether Bounds meets one of the Count rectangles.
BOOLEAN TouchesAny(const SkRect &Bounds, INT32 Count, const SkRect *Rects) {
  for (INT32 Index = 0; Index < Count; ++Index) {
    if (Rects[Index].width() > 0 && SkRect::Intersects(Rects[Index], Bounds)) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

// Copies the parts of Source (element-sized) under each dirty rectangle.
void CElement::CompositeRects(SkCanvas *Canvas, const SkBitmap &Source, INT32 Count,
                              const SkRect *Rects, const SkRect &Bounds, INT32 Dx, INT32 Dy,
                              BOOLEAN WithMatrix) {
  UINT8 Alpha = GetEffectiveAlpha();
  SkPaint Paint;
  Paint.setAlpha(Alpha);
  SkColorFilter *Filter = WithMatrix ? SkColorMatrixFilter::Create(mColourMatrix) : nullptr;
  if (Filter != nullptr) {
    Paint.setColorFilter(Filter);
    Filter->unref();
  }
  const SkPaint *Use = Alpha == 255 && !WithMatrix ? nullptr : &Paint;
  // A cache of one colour is drawn as a fill of it, without reading its pixels.
  BOOLEAN Solid = !WithMatrix && mRenderCache != nullptr && mRenderCache->Solid &&
                  &Source == &mRenderCache->Bitmap;
  for (INT32 Index = 0; Index < Count; ++Index) {
    SkRect R = Rects[Index];
    if (!(R.width() > 0) || !SkRect::Intersects(R, Bounds)) {
      continue;
    }
    R.intersect(Bounds);
    INT32 Left = (INT32)(R.fLeft - (SkScalar)mScreenX);
    INT32 Top = (INT32)(R.fTop - (SkScalar)mScreenY);
    SkIRect Src = SkIRect::MakeLTRB(Left, Top, Left + (INT32)R.width(), Top + (INT32)R.height());
    R.offset((SkScalar)-Dx, (SkScalar)-Dy);
    SkIRect Whole;
    R.round(&Whole);
    if (Solid && SkRect::Make(Whole) == R && Src.fLeft >= 0 && Src.fTop >= 0 &&
        Src.fRight <= Source.width() && Src.fBottom <= Source.height() &&
        Canvas->drawSolidBitmapRect(Whole, mRenderCache->SolidColour, Source.isOpaque(), Alpha)) {
      continue;
    }
    Canvas->drawBitmapRect(Source, &Src, R, Use);
  }
}

void CElement::BuildSnapshot() {
  mSnapshot.reset();
  mSnapshot.setConfig(SkBitmap::kARGB_8888_Config, mWidth, mHeight);
  if (mSnapshot.empty() || !mSnapshot.allocPixels()) {
    mSnapshot.reset();
    return;
  }
  mSnapshot.eraseColor(0);
  SkCanvas Canvas(mSnapshot);
  if (mRenderCache != nullptr) {
    Canvas.drawBitmap(mRenderCache->Bitmap, 0, 0);
  }
  for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
    SkRect Own = GetScreenBounds();
    Child->Composite(&Canvas, 1, &Own, GetScreenBounds(), mScreenX, mScreenY);
  }
  mSnapshotValid = TRUE;
}

void CElement::Composite(SkCanvas *Canvas, INT32 Count, SkRect *Rects, const SkRect &Clip, INT32 Dx,
                         INT32 Dy) {
  // A subtree at no opacity blends to the pixels under it exactly, so it is
  // passed over, unless a frosted element in it still blurs what is behind.
  if (!mVisible || (GetEffectiveAlpha() == 0 && !HasFrostedElement(this))) {
    return;
  }
  // Before the element whose cache hides the screen's rectangle, nothing
  // drawn there could show: the walk only goes on to find that element.
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  BOOLEAN Hidden =
      Compositor != nullptr && Compositor->hiddenUntil != nullptr && Canvas == &Compositor->canvas;
  BOOLEAN Covers = Hidden && Compositor->hiddenUntil == this;
  if (Covers) {
    Compositor->hiddenUntil = nullptr;
    Hidden = FALSE;
  }
  if (mFrosted && !Hidden) {
    if (Compositor != nullptr && Compositor->root != nullptr && Count > 0) {
      // The back buffer is the screen-sized image behind the root element;
      // its own size bounds the blur so that no row is read past its end.
      SkBitmap &Screen = Compositor->backBuffer;
      BlurBackground(static_cast<UINT32 *>(Screen.getPixels()), Screen.width(), Screen.height());
      Rects[0] = Compositor->root->GetScreenBounds();
      Count = 1;
    }
  }
  SkRect Bounds = GetScreenBounds();
  if (!Bounds.intersect(Clip)) {
    return;
  }
  if (mClipChildren && !TouchesAny(Bounds, Count, Rects)) {
    // Its clip keeps the whole subtree out of every rectangle.
    return;
  }
  Canvas->save();
  if (mClipChildren) {
    SkRect Local = Bounds;
    Local.offset((SkScalar)-Dx, (SkScalar)-Dy);
    Canvas->clipRect(Local);
  }
  if (mRotation != 0) {
    Canvas->rotate((SkScalar)mRotation, (SkScalar)(mScreenX + mPivotX - Dx),
                   (SkScalar)(mScreenY + mPivotY - Dy));
  }
  if (mSnapshotMode) {
    if (!Hidden) {
      if (!mSnapshotValid) {
        BuildSnapshot();
      }
      CompositeRects(Canvas, mSnapshot, Count, Rects, Bounds, Dx, Dy, FALSE);
    }
  } else {
    if (Covers && !mFrosted) {
      // Its cache hides the rectangle: an unscaled copy of opaque pixels.
      Compositor->CopyCover(this, Rects[0]);
    } else if (mRenderCache != nullptr && !Hidden) {
      CompositeRects(Canvas, mRenderCache->Bitmap, Count, Rects, Bounds, Dx, Dy,
                     mColourMatrixEnabled);
    }
    for (CElement *Child = mFirstChild; Child != nullptr; Child = Child->mNextSibling) {
      Child->Composite(Canvas, Count, Rects, Clip, Dx, Dy);
    }
  }
  Canvas->restore();
}
