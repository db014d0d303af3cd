/** @file
  The scene-graph element: a node of the retained tree the compositor draws.
  It owns its geometry, tree links, appearance switches, listeners and layout;
  behaviour belongs to the widget that owns it, to which input, focus, timer,
  geometry and event calls are forwarded.
**/
#pragma once

#include "gfx/SkBitmap.h"
#include "gfx/SkRect.h"
#include "gui/core/DeferredUpdate.h"

class CWidget;
class CLayout;
class SkCanvas;
struct RENDER_CACHE;
struct RENDER_COVERS;

/// Notification kinds of CElement::Notify; a listener's mask is matched bitwise.
enum : UINT32 {
  ELEMENT_NOTIFY_X = 1,
  ELEMENT_NOTIFY_Y = 2,
  ELEMENT_NOTIFY_WIDTH = 4,
  ELEMENT_NOTIFY_HEIGHT = 8,
  ELEMENT_NOTIFY_REPAINT = 16,
  ELEMENT_NOTIFY_RAISED = 17,
  ELEMENT_NOTIFY_LAID_OUT = 18,
};

/// Alignment of an element in its parent (hAlign, vAlign).
enum : INT32 { ALIGN_NEAR = 0, ALIGN_CENTRE = 1, ALIGN_FAR = 2, ALIGN_FREE = 3 };

/// One entry of an element's listener table.
struct ELEMENT_LISTENER {
  CDeferredUpdate *Listener;
  UINT64 Mask;
};

/// Listener table: its first size and its growth step.
constexpr INT32 kElementListenerStep = 100;

class CElement {
public:
  ORN_GUI_POOL_DELETE
  /**
    A new element with the defaults; with a parent it is appended to it, the
    construction reference is dropped (the parent holds the only one) and it
    takes the parent's foreground colour.
  **/
  explicit CElement(CElement *Parent = nullptr);
  /// Releases the layout, removes every child, leaves the parent, releases
  /// the widget and every listener still registered.
  virtual ~CElement();

  /// Adds one reference.
  void AddRef() { ++mRefCount; }
  /// Drops one reference; the last one destroys the element.
  void Release();
  INT32 GetRefCount() const { return mRefCount; }

  // ---- position and tree ----------------------------------------------------
  virtual INT32 GetScreenX() const { return mScreenX; }
  virtual INT32 GetScreenY() const { return mScreenY; }
  /// Other's screen x minus this element's.
  virtual INT32 GetOffsetXTo(const CElement *Other) const;
  virtual INT32 GetOffsetYTo(const CElement *Other) const;
  /// Own alpha times each ancestor's, every step divided by 255 with truncation.
  virtual UINT8 GetEffectiveAlpha() const;
  virtual CElement *GetParent() const { return mParent; }
  /// Sets the parent and picks the origin the position is relative to.
  virtual void SetParent(CElement *Parent);
  virtual CWidget *GetWidget() const { return mWidget; }
  /// Stores the widget and attaches it to this element.
  virtual void SetWidget(CWidget *Widget);
  /**
    Links Child last (topmost) with one reference for this element and tells
    the layout. A child that has another parent leaves it first.

    @return Child; NULL when Child is NULL or this element itself.
  **/
  virtual CElement *AppendChild(CElement *Child);
  /// Tells the layout object that Child was added.
  virtual void OnChildAdded(CElement *Child);
  /// Unlinks Child, tells the layout while Child is still alive, then drops
  /// this element's reference on it. A stranger's element is ignored.
  virtual void RemoveChild(CElement *Child);
  virtual void MoveChildToTop(CElement *Child);
  /// The parent moves this element to the top; then notification 17.
  virtual void BringToFront();
  virtual void MoveChildToBottom(CElement *Child);
  /// The parent moves this element to the bottom; no notification.
  virtual void SendToBack();
  /// Adds the element's screen rectangle to the compositor's dirty list.
  virtual void AddOwnDirtyRect();
  /// Marks the element dirty and asks the compositor for a layout pass.
  virtual void Invalidate();
  /**
    Renders every dirty element of the subtree that draws something into its
    own render cache (made on demand); culled subtrees are passed over. An
    element whose cache cannot be had stays dirty.
  **/
  virtual void RenderToCache();
  /**
    RenderToCache, except that a dirty element wholly under one of Covers'
    opaque elements in front of it is left dirty and without new content
    (nothing of it could show); Covers notes that one was left.
  **/
  void RenderToCacheUncovered(RENDER_COVERS *Covers);
  /**
    Numbers the subtree in drawing order, as the render pass walks it, and
    adds to Covers each element that will hide its whole drawn area: full
    alpha, an opaque background, no colour matrix, neither rotated nor in a
    snapshot. Clip is the area the ancestors' clips leave; Alpha theirs.
  **/
  void CollectCovers(RENDER_COVERS *Covers, const SkRect &Clip, UINT32 Alpha, BOOLEAN Plain);
  /**
    Copies the caches of the subtree into Canvas, limited to the Count dirty
    rectangles Rects (screen coordinates) and to Clip, with alpha, rotation,
    clipping, colour matrix, frosted background and snapshots. Dx, Dy: the
    screen position of the canvas's origin.
  **/
  virtual void Composite(SkCanvas *Canvas, INT32 Count, SkRect *Rects, const SkRect &Clip, INT32 Dx,
                         INT32 Dy);
  /// Notification 16, then the dirty flag.
  virtual void MarkDirty();
  virtual void DropSnapshot() { mSnapshotValid = FALSE; }
  virtual BOOLEAN IsDirty() const { return mDirty; }
  /**
    Registers Listener for the notification kinds that share a bit with Mask.
    The table starts at 100 entries and grows by 100 keeping every entry.

    @return Listener; NULL when Listener is NULL or the table cannot grow
            (nothing is registered then).
  **/
  virtual CDeferredUpdate *AddListener(CDeferredUpdate *Listener, UINT64 Mask);
  /// Unregisters and releases Listener; one not registered is ignored.
  virtual void RemoveListener(CDeferredUpdate *Listener);
  /// Requests an update of every listener whose mask shares a bit with Kind.
  virtual void Notify(UINT32 Kind);
  /// Frees the render cache of this element and of every descendant, marking each dirty and
  /// asking for the area each freed cache was shown in to be repainted.
  virtual void ReleaseRenderCaches();
  /// Invisible or wholly off the screen; the subtree's caches are freed when it is.
  virtual BOOLEAN IsCulled();
  /// Wholly off the compositor's root (the culling test, without freeing anything).
  BOOLEAN IsOffRoot() const;
  /// {screen x, screen y, screen x + width, screen y + height}.
  virtual SkRect GetScreenBounds() const;
  virtual RENDER_CACHE *GetRenderCache() const { return mRenderCache; }
  /**
    Gives the element something of its own to draw and its render cache, so
    that a widget can write pixels directly.

    @return The cache's pixels; NULL when the cache cannot be had.
  **/
  virtual UINT32 *GetCachePixels();
  /// The point (in screen coordinates) lies inside the element.
  virtual BOOLEAN ContainsPoint(INT32 Px, INT32 Py) const;
  /// The screen bounds intersect the bounds of the compositor's root element.
  virtual BOOLEAN IsOnScreen() const;
  virtual CElement *GetNextSibling() const { return mNextSibling; }
  virtual void SetNextSibling(CElement *Element) { mNextSibling = Element; }
  virtual CElement *GetPrevSibling() const { return mPrevSibling; }
  virtual void SetPrevSibling(CElement *Element) { mPrevSibling = Element; }
  virtual CElement *GetFirstChild() const { return mFirstChild; }
  virtual void SetFirstChild(CElement *Element) { mFirstChild = Element; }
  virtual CElement *GetLastChild() const { return mLastChild; }
  virtual void SetLastChild(CElement *Element) { mLastChild = Element; }
  /**
    Relinks the children in the order of Order (Count entries). Only an
    order that names exactly this element's children is applied: a child
    left out of it would drop out of the sibling chain.

    @retval TRUE   The children were relinked.
    @retval FALSE  Order does not name exactly the children; nothing changed.
  **/
  BOOLEAN RelinkChildren(CElement *const *Order, UINT32 Count);
  /// This element or the first of its subtree (depth first) with Id; NULL when none.
  virtual CElement *FindById(INT32 Id);

  // ---- forwarded to the widget ------------------------------------------------
  virtual INT32 GetWidgetValue1() const;
  virtual void SetWidgetValue1(INT32 Value);
  virtual INT32 GetWidgetValue2() const;
  virtual void SetWidgetValue2(INT32 Value);
  virtual void OnFocusGained();
  virtual void OnFocusLost();
  /// Moves the element back inside its clipping ancestor.
  virtual void KeepInsideClipAncestor();
  /**
    The topmost element under the screen point (Px, Py). With
    RequireAcceptsPointer a child's result counts only when it accepts the
    pointer; the element itself is the last resort either way.

    @return The element hit; NULL when the point misses or the element is invisible.
  **/
  virtual CElement *HitTest(INT32 Px, INT32 Py, BOOLEAN RequireAcceptsPointer);
  /// The nearest ancestor that clips its children, else the root of the tree.
  virtual CElement *GetClipAncestor() const;
  /// Sizes the element to its visible children when a size-to-content switch is on.
  virtual void SizeToContent();
  /// SizeToContent, then RunLayout when Layout is TRUE.
  virtual void Relayout(BOOLEAN Layout);
  /// The layout arranges this element; then notification 18.
  virtual void RunLayout();
  virtual CLayout *GetLayout() const { return mLayout; }
  /**
    Attaches Layout (with a reference) and lets it arrange this element at
    once; a layout attached before is released. NULL changes nothing.

    @return The current layout.
  **/
  virtual CLayout *SetLayout(CLayout *Layout);
  virtual void SendEventToSubtree(UINT32 Code);
  virtual void SendEventToWidget(UINT32 Code);
  /// Sends Code to the nearest ancestor (from the parent up) with a widget.
  virtual void SendEventToAncestor(UINT32 Code);
  /// The first focusable element from Start on (siblings, linked elements, subtrees).
  virtual CElement *FindNextFocusable(CElement *Start);
  virtual CElement *FindPrevFocusable(CElement *Start);
  virtual CElement *GetLinkedElement() const { return mLinkedElement; }
  virtual void SetLinkedElement(CElement *Element) { mLinkedElement = Element; }
  /// Copies a 4 x 5 colour matrix.
  virtual void SetColourMatrix(const float Matrix[20]);
  /// The background image bitmap (owned by the image cache), or NULL.
  virtual const SkBitmap *GetImage() const { return mImage; }
  /**
    The common end of the image lookups: Image (owned by the image cache,
    NULL for none) becomes the background image with its size; the element
    is invalidated. It is drawn while showImage is on.
  **/
  void SetImageBitmap(const SkBitmap *Image);
  /**
    The image of a file name through the image cache (the placeholder when it
    cannot be had); the element keeps the name, which GetImageName returns.
    NULL drops the image and the name.
  **/
  void SetImageName(const CHAR8 *Name);
  const CHAR8 *GetImageName() const { return mImageName; }
  /**
    The image Id of the image package Package through the image cache; id 0
    is the firmware-volume file whose name is Package. A NULL Package drops
    the image.
  **/
  void SetPackageImage(const EFI_GUID *Package, UINT16 Id);
  /**
    A bitmap of the element's current width x height made from the 32-bit
    ARGB buffer Pixels (ByteLength bytes), cached under the 16-byte CacheId.
    The element holds the bitmap until its image is replaced or it goes.
  **/
  void SetRawImage(const VOID *Pixels, UINTN ByteLength, const UINT8 *CacheId);
  INT32 GetImageWidth() const { return mImageWidth; }
  INT32 GetImageHeight() const { return mImageHeight; }
  virtual BOOLEAN OnKey(UINT32 Key);
  virtual void OnPointerSignal(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  /// Without a widget these reach the parent instead.
  virtual void OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnRightDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnRightUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnDragMove(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target);
  virtual void OnTimer(UINT32 TimerId);
  /// Moves the chain-end mark to the last element of the linked chain.
  virtual void UpdateChainEnd();

  // ---- properties ---------------------------------------------------------------
  INT32 GetId() const { return mId; }
  void SetId(INT32 Id) { mId = Id; }
  INT32 GetX() const { return mX; }
  /// Repaints and notifies always; the parent relayouts only when x changed.
  virtual void SetX(INT32 X);
  INT32 GetY() const { return mY; }
  virtual void SetY(INT32 Y);
  INT32 GetWidth() const { return mWidth; }
  /// Rearranges, realigns and repaints; the parent relayouts when it changed.
  virtual void SetWidth(INT32 Width);
  INT32 GetHeight() const { return mHeight; }
  virtual void SetHeight(INT32 Height);
  INT32 GetRotation() const { return mRotation; }
  void SetRotation(INT32 Degrees);
  INT32 GetPivotX() const { return mPivotX; }
  void SetPivotX(INT32 Value);
  INT32 GetPivotY() const { return mPivotY; }
  void SetPivotY(INT32 Value);
  UINT8 GetAlpha() const { return mAlpha; }
  void SetAlpha(UINT8 Alpha);
  UINT32 GetBackgroundColour() const { return mBackgroundColour; }
  void SetBackgroundColour(UINT32 Colour);
  UINT32 GetForegroundColour() const { return mForegroundColour; }
  void SetForegroundColour(UINT32 Colour);
  BOOLEAN GetSnapshot() const { return mSnapshotMode; }
  void SetSnapshot(BOOLEAN On);
  BOOLEAN GetFocusable() const { return mFocusable; }
  void SetFocusable(BOOLEAN On) { mFocusable = On; }
  BOOLEAN GetPassKeysOn() const { return mPassKeysOn; }
  void SetPassKeysOn(BOOLEAN On) { mPassKeysOn = On; }
  BOOLEAN GetClipChildren() const { return mClipChildren; }
  void SetClipChildren(BOOLEAN On);
  BOOLEAN GetEnabled() const { return mEnabled; }
  void SetEnabled(BOOLEAN On) { mEnabled = On; }
  BOOLEAN GetShadow() const { return mShadow; }
  void SetShadow(BOOLEAN On);
  BOOLEAN GetFrame() const { return mFrame; }
  void SetFrame(BOOLEAN On);
  BOOLEAN GetFill() const { return mFill; }
  void SetFill(BOOLEAN On);
  INT32 GetHAlign() const { return mHAlign; }
  void SetHAlign(INT32 Align);
  INT32 GetVAlign() const { return mVAlign; }
  void SetVAlign(INT32 Align);
  BOOLEAN GetVisible() const { return mVisible; }
  void SetVisible(BOOLEAN On);
  BOOLEAN GetIgnoreParentOrigin() const { return mIgnoreParentOrigin; }
  void SetIgnoreParentOrigin(BOOLEAN On) { mIgnoreParentOrigin = On; }
  CElement *GetChildOrigin() const { return mChildOrigin; }
  void SetChildOrigin(CElement *Element) { mChildOrigin = Element; }
  CElement *GetOrigin() const { return mOrigin; }
  /// Positions become relative to Origin; the screen position is recomputed.
  void SetOrigin(CElement *Origin);
  BOOLEAN GetGlow() const { return mGlow; }
  void SetGlow(BOOLEAN On);
  INT32 GetGlowStyle() const { return mGlowStyle; }
  void SetGlowStyle(INT32 Style) { mGlowStyle = Style; }
  INT32 GetGlowSize() const { return mGlowSize; }
  void SetGlowSize(INT32 Size);
  INT32 GetMarginX() const { return mMarginX; }
  void SetMarginX(INT32 Margin) { mMarginX = Margin; }
  INT32 GetMarginY() const { return mMarginY; }
  void SetMarginY(INT32 Margin) { mMarginY = Margin; }
  BOOLEAN GetAcceptsPointer() const { return mAcceptsPointer; }
  void SetAcceptsPointer(BOOLEAN On) { mAcceptsPointer = On; }
  BOOLEAN GetFrosted() const { return mFrosted; }
  void SetFrosted(BOOLEAN On) { mFrosted = On; }
  BOOLEAN GetShowImage() const { return mShowImage; }
  void SetShowImage(BOOLEAN On);
  BOOLEAN GetHasContent() const { return mHasContent; }
  void SetHasContent(BOOLEAN On) { mHasContent = On; }
  BOOLEAN GetOpaque() const { return mOpaque; }
  void SetOpaque(BOOLEAN On) { mOpaque = On; }
  BOOLEAN GetSuppressParentRelayout() const { return mSuppressParentRelayout; }
  void SetSuppressParentRelayout(BOOLEAN On) { mSuppressParentRelayout = On; }
  INT32 GetContentInsetLeft() const { return mContentInsetLeft; }
  void SetContentInsetLeft(INT32 Inset) { mContentInsetLeft = Inset; }
  INT32 GetContentInsetRight() const { return mContentInsetRight; }
  void SetContentInsetRight(INT32 Inset) { mContentInsetRight = Inset; }
  BOOLEAN GetSizeToContent() const { return mSizeToContent; }
  void SetSizeToContent(BOOLEAN On) { mSizeToContent = On; }
  BOOLEAN GetSizeWidthToContent() const { return mSizeWidthToContent; }
  void SetSizeWidthToContent(BOOLEAN On) { mSizeWidthToContent = On; }
  BOOLEAN GetSizeHeightToContent() const { return mSizeHeightToContent; }
  void SetSizeHeightToContent(BOOLEAN On) { mSizeHeightToContent = On; }
  BOOLEAN GetKeepInsideClip() const { return mKeepInsideClip; }
  void SetKeepInsideClip(BOOLEAN On) { mKeepInsideClip = On; }
  BOOLEAN GetColourMatrixEnabled() const { return mColourMatrixEnabled; }
  void SetColourMatrixEnabled(BOOLEAN On) { mColourMatrixEnabled = On; }
  float GetScale() const { return mScale; }
  void SetScale(float Scale);
  BOOLEAN GetKeepContent() const { return mKeepContent; }
  void SetKeepContent(BOOLEAN On) { mKeepContent = On; }
  CElement *GetChainEnd() const { return mChainEnd; }
  void SetChainEnd(CElement *Element) { mChainEnd = Element; }
  BOOLEAN GetMarkChainEnd() const { return mMarkChainEnd; }
  void SetMarkChainEnd(BOOLEAN On) { mMarkChainEnd = On; }
  BOOLEAN GetIsChainEnd() const { return mIsChainEnd; }
  void SetIsChainEnd(BOOLEAN On) { mIsChainEnd = On; }
  INT32 GetListenerCapacity() const { return mListenerCapacity; }
  INT32 GetListenerCount() const { return mListenerCount; }
  /// Entry Index of the listener table (NULL listener for a hole).
  const ELEMENT_LISTENER *GetListenerEntry(INT32 Index) const;

  /// Runs the alignment of this element in its parent, then of every descendant.
  static void AlignChildren(CElement *Element);

private:
  void RecomputeScreenPosition();
  void RecomputeDescendants();
  void DropAncestorSnapshots();
  void AfterPositionChange(BOOLEAN Changed, UINT32 Kind);
  void AfterSizeChange(BOOLEAN Changed, UINT32 Kind);
  void UnlinkChild(CElement *Child);
  /// This element and its ancestors forget Child's subtree as remembered focus and chain end.
  void ForgetInAncestors(CElement *Child);
  /// Element is this element or lies below it (pointers compared, never followed).
  BOOLEAN HoldsInSubtree(const CElement *Element) const;
  void LinkChildLast(CElement *Child);
  void LinkChildFirst(CElement *Child);
  BOOLEAN IsFocusTarget() const;
  CElement *FindFocusable(CElement *Start, BOOLEAN Forward);
  void SetContentSwitch(BOOLEAN *Switch, BOOLEAN On);
  void ChangeGlow(BOOLEAN On, INT32 Size);
  void ReleaseOwnCache();
  BOOLEAN RenderOwnContent();
  void CompositeRects(SkCanvas *Canvas, const SkBitmap &Source, INT32 Count, const SkRect *Rects,
                      const SkRect &Bounds, INT32 Dx, INT32 Dy, BOOLEAN WithMatrix);
  void BuildSnapshot();
  void ReleaseImageHolds();

  CElement *mParent = nullptr;
  CElement *mFirstChild = nullptr;
  CElement *mLastChild = nullptr;
  CElement *mNextSibling = nullptr;
  CElement *mPrevSibling = nullptr;
  BOOLEAN mDirty = FALSE;
  CWidget *mWidget = nullptr;
  RENDER_CACHE *mRenderCache = nullptr;
  BOOLEAN mSnapshotValid = FALSE;
  SkBitmap mSnapshot;
  INT32 mScreenX = 0;
  INT32 mScreenY = 0;
  CLayout *mLayout = nullptr;
  CElement *mLinkedElement = nullptr;
  INT32 mId = 0;
  INT32 mX = 0;
  INT32 mY = 0;
  INT32 mWidth = 0;
  INT32 mHeight = 0;
  INT32 mRotation = 0;
  INT32 mPivotX = 0;
  INT32 mPivotY = 0;
  UINT8 mAlpha = 255;
  UINT32 mBackgroundColour = 0;
  UINT32 mForegroundColour = 0;
  BOOLEAN mSnapshotMode = FALSE;
  BOOLEAN mFocusable = FALSE;
  BOOLEAN mPassKeysOn = FALSE;
  BOOLEAN mClipChildren = FALSE;
  BOOLEAN mEnabled = FALSE;
  BOOLEAN mShadow = FALSE;
  BOOLEAN mFrame = TRUE;
  BOOLEAN mFill = TRUE;
  INT32 mHAlign = ALIGN_FREE;
  INT32 mVAlign = ALIGN_FREE;
  BOOLEAN mVisible = TRUE;
  BOOLEAN mIgnoreParentOrigin = FALSE;
  CElement *mChildOrigin = nullptr;
  CElement *mOrigin = nullptr;
  BOOLEAN mGlow = FALSE;
  INT32 mGlowStyle = 0;
  INT32 mGlowSize = 0;
  INT32 mMarginX = 0;
  INT32 mMarginY = 0;
  BOOLEAN mAcceptsPointer = FALSE;
  BOOLEAN mFrosted = FALSE;
  BOOLEAN mShowImage = FALSE;
  BOOLEAN mHasContent = FALSE;
  BOOLEAN mOpaque = FALSE;
  BOOLEAN mSuppressParentRelayout = FALSE;
  INT32 mContentInsetLeft = 0;
  INT32 mContentInsetRight = 0;
  BOOLEAN mSizeToContent = FALSE;
  BOOLEAN mSizeWidthToContent = FALSE;
  BOOLEAN mSizeHeightToContent = FALSE;
  BOOLEAN mKeepInsideClip = FALSE;
  BOOLEAN mColourMatrixEnabled = FALSE;
  float mScale = 1.0f;
  BOOLEAN mKeepContent = FALSE;
  CElement *mChainEnd = nullptr;
  BOOLEAN mMarkChainEnd = FALSE;
  BOOLEAN mIsChainEnd = FALSE;
  INT32 mListenerCapacity = 0;
  INT32 mListenerCount = 0;
  ELEMENT_LISTENER *mListeners = nullptr;
  /// Place in drawing order at the last cover collection; 0: never left unrendered.
  UINT32 mPaintOrder = 0;
  /// Left dirty under a cover since the last MarkDirty, its area already repainted once.
  BOOLEAN mCoveredAreaAdded = FALSE;
  const SkBitmap *mImage = nullptr;
  SkBitmap *mRawImage = nullptr;
  CHAR8 *mImageName = nullptr;
  INT32 mImageWidth = 0;
  INT32 mImageHeight = 0;
  float mColourMatrix[20] = {};
  INT32 mRefCount = 1;
};
