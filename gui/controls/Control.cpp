/*
 * Builds the outer and inner element pair behind a panel, paints its frame and routes presses to a
 * drag mode; on top of that it ties a control to a setting. ApplyProperties walks a linked list
 * and sorts each record into per-look tables, image slots or the outer element. Pointer and focus
 * handlers set flags, CurrentLook turns state and flags into a table index, and UpdateStateVisuals
 * fetches the colours there. Events leave by two ways: up the element tree, and through the
 * callback. A control owns its value, descriptor, font and image GUID copies, but only points to
 * the property list.
 */
#include "gui/controls/Control.h"

#include "gfx/SkBlurMaskFilter.h"
#include "gfx/SkCanvas.h"
#include "gui/app/Application.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/core/Element.h"
#include "gui/core/Layout.h"
#include "gui/input/FocusChain.h"
#include "gui/input/PointerSprite.h"
#include "gui/render/FrameBuffer.h"
#include "gui/render/Compositor.h"

const EFI_GUID gVelkImagePackageGuid = {
    0x5E1C0A77, 0x2B9D, 0x4C61, {0x9A, 0x3E, 0x71, 0x0D, 0x42, 0xB8, 0x6C, 0x15}};

namespace {

constexpr UINT32 kControlAnimationMs = 100;

// Image-package ids, their GUID properties and the file properties, by slot.
constexpr UINT32 kImageIdProperty[IMAGE_SLOT_COUNT] = {372, 373, 375, 376, 382, 383, 384, 385, 386};
// The position in each table is the slot, so the tables must keep the same order: id property 375
// and GUID property 370 both stand at index 2, the hover image. The numbers have gaps, so SlotOf
// searches instead of subtracting a base.
constexpr UINT32 kImageGuidProperty[IMAGE_SLOT_COUNT] = {367, 368, 370, 371, 377,
                                                         378, 379, 380, 381};
constexpr UINT32 kImageFileProperty[IMAGE_FILE_COUNT] = {313, 324, 326, 327};

// The caller owns the result and frees it. The block starts zeroed, so fewer than 16 bytes leave a
// zero tail, and more are cut off. NULL comes back only when the allocation fails.
EFI_GUID *CopyGuid(UINT16 Length, const UINT8 *Bytes) {
  EFI_GUID *Copy = static_cast<EFI_GUID *>(MemAllocZeroed(sizeof(EFI_GUID)));
  if (Copy != nullptr && Bytes != nullptr) {
    CopyMem(Copy, Bytes, Length < sizeof(EFI_GUID) ? Length : sizeof(EFI_GUID));
  }
  return Copy;
}

INT32 SlotOf(const UINT32 *Table, UINT32 Count, UINT32 Id) {
  for (UINT32 Index = 0; Index < Count; ++Index) {
    if (Table[Index] == Id) {
      return (INT32)Index;
    }
  }
  return -1;
}

} // namespace

// Bytes 34 12 with Length 2 give 0x1234, because Value starts at zero. A longer value, such as a
// GUID, yields just its first four bytes; ApplyProperty relies on this when it reads every record
// as a number before it looks at the id.
UINT32 PropertyU32(const PROPERTY_RECORD *Record) {
  UINT32 Value = 0;
  CopyMem(&Value, PropertyValue(Record), Record->Length < 4 ? Record->Length : 4);
  return Value;
}

// With duplicate ids the first record wins here, while ApplyProperties applies them in order and
// so lets the last one win.
const PROPERTY_RECORD *FindProperty(const PROPERTY_RECORD *List, UINT32 Id) {
  for (; List != nullptr; List = List->Next) {
    if (List->Id == Id) {
      return List;
    }
  }
  return nullptr;
}

// EditKind must be the kind the descriptor was built for, since it decides how the block is read
// and whether it is freed at all; kinds not listed below are left alone.
VOID ReleaseControlDescriptor(UINT32 EditKind, VOID *Descriptor) {
  if (Descriptor == nullptr) {
    return;
  }
  if (EditKind == EDIT_KIND_OPTION_LIST) {
    OPTION_LIST_DESCRIPTOR *List = static_cast<OPTION_LIST_DESCRIPTOR *>(Descriptor);
    if (List->Count != 0) {
      FreeAndNull(&List->Options);
    }
    // The title is the descriptor's own copy, as the option array is.
    FreeAndNull(&List->Title);
  }
  // The widget owns every descriptor the front end builds: the numeric ranges
  // (204-211, and the 2-byte range of the front end's number fields) too.
  if (EditKind == EDIT_KIND_TEXT_LIMITS || EditKind == EDIT_KIND_OPTION_LIST ||
      (EditKind >= EDIT_KIND_RANGE_8 && EditKind <= EDIT_KIND_RANGE_64_UNSIGNED) ||
      EditKind == EDIT_KIND_NUMBER_FIELD) {
    // This clears the local parameter only, so the caller has to drop its own pointer, as
    // CControl::ReleaseDescriptor does.
    FreeAndNull(&Descriptor);
  }
}

VOID ShowSpriteImageFromCache(CElement *Sprite, UINT16 ImageId) {
  if (Sprite != nullptr) {
    Sprite->SetPackageImage(&gVelkImagePackageGuid, ImageId);
  }
}

// ---- CPanel -------------------------------------------------------------------------

CPanel::CPanel(CElement *Parent) {
  // Without a parent nothing would hold the element: the panel has none.
  if (Parent == nullptr) {
    return;
  }
  CElement *Outer = PoolNew<CElement>();
  if (Outer == nullptr) {
    return;
  }
  // The widget is in place before the parent's layout hears of the child,
  // so that a layout can make the new child's panel draggable.
  Outer->SetForegroundColour(Parent->GetForegroundColour());
  Outer->SetWidget(this);
  // The frame is the panel's own drawing.
  Outer->SetHasContent(TRUE);
  dragTracker.target = Outer;
  dragListener.target = Outer;
  kineticScroller.SetTarget(Outer);
  Parent->AppendChild(Outer);
  // Gives up the creator's reference once the parent has the child; the lines below go on using
  // Outer and so depend on the parent's hold.
  Outer->Release();
  // After an early return above, or when this allocation fails, mInner stays NULL, hence the tests
  // for it in the size handlers and in CControl.
  mInner = PoolNew<CElement>(Outer);
  if (mInner != nullptr) {
    mInner->SetX(insetX);
    mInner->SetY(insetY);
    mInner->SetClipChildren(TRUE);
  }
  Outer->MarkDirty();
}

CPanel::~CPanel() = default;

void CPanel::PaintFrame(SkCanvas *Canvas) {
  if (mElement == nullptr) {
    return;
  }
  SkScalar I = (SkScalar)frameInset;
  SkScalar W = (SkScalar)mElement->GetWidth();
  SkScalar H = (SkScalar)mElement->GetHeight();
  // The inset is taken from every side: an element of 100 by 40 with frameInset 10 gets a frame
  // from (10, 10) to (90, 30), which leaves room for the shadow around it.
  SkRect Frame = SkRect::MakeLTRB(I, I, I + (W - 2 * I), I + (H - 2 * I));
  SkScalar Radius = (SkScalar)cornerRadius;
  auto Draw = [&](const SkPaint &Paint) {
    if (cornerRadius > 0) {
      Canvas->drawRoundRect(Frame, Radius, Radius, Paint);
    } else {
      Canvas->drawRect(Frame, Paint);
    }
  };
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Paint.setColor(0xff000000);
  if (mElement->GetShadow()) {
    // A margin of 2 or less gives no blur radius: no shadow is drawn.
    SkMaskFilter *Blur =
        SkBlurMaskFilter::Create((SkScalar)(frameInset - 2), SkBlurMaskFilter::kOuter_BlurStyle);
    if (Blur != nullptr) {
      Paint.setMaskFilter(Blur);
      // The paint holds its own reference to the filter, so the one from Create is dropped here.
      Blur->unref();
      Paint.setColor(shadowColour);
      Draw(Paint);
      // The same paint draws the outline and the fill next; with the filter left in place they
      // would be blurred too.
      Paint.setMaskFilter(nullptr);
    }
  }
  if (mElement->GetFrame()) {
    Paint.setColor(frameColour);
    Paint.setStyle(SkPaint::kStroke_Style);
    Paint.setStrokeWidth(1);
    Draw(Paint);
  }
  if (mElement->GetFill()) {
    Paint.setColor(fillColour);
    // The outline step may have left the paint in stroke style, so the fill style has to be set
    // again.
    Paint.setStyle(SkPaint::kFill_Style);
    Draw(Paint);
  }
}

void CPanel::Paint(SkCanvas *Canvas) {
  PaintFrame(Canvas);
}

// OnLeftUp tests the three switches in the same order. They must not change between press and
// release, or the helper started here is not the one that gets ended.
void CPanel::OnLeftDown(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (dragToMove) {
    mElement->BringToFront();
    dragTracker.BeginDrag();
  } else if (dragListenerOn) {
    dragListener.Attach();
  } else if (kineticScrollOn) {
    kineticScroller.Press();
  } else {
    CWidget::OnLeftDown(X, Y, Buttons, Target);
  }
}

void CPanel::OnLeftUp(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (dragToMove) {
    dragTracker.EndDrag();
    // Only the move mode also passes the release on to the base widget; the other two modes keep
    // it to themselves.
    CWidget::OnLeftUp(X, Y, Buttons, Target);
  } else if (dragListenerOn) {
    dragListener.Detach();
  } else if (kineticScrollOn) {
    kineticScroller.Fling();
  } else {
    CWidget::OnLeftUp(X, Y, Buttons, Target);
  }
}

namespace {

/**
  The inner element takes its size from the outer one unless its size comes
  from its own content, or the outer's comes from the inner at an offset: a
  content-sized control with a margin sized its inner element from itself
  again, every pass adding the offset, until the stack ran out.
**/
BOOLEAN InnerFollowsOuter(const CElement *Outer, const CElement *Inner, BOOLEAN Width) {
  BOOLEAN OuterFollows = Outer->GetSizeToContent() ||
                         (Width ? Outer->GetSizeWidthToContent() : Outer->GetSizeHeightToContent());
  BOOLEAN InnerFollows = Inner->GetSizeToContent() ||
                         (Width ? Inner->GetSizeWidthToContent() : Inner->GetSizeHeightToContent());
  INT32 Offset = Width ? Inner->GetX() : Inner->GetY();
  // With the inner element 100 wide at x 8, an outer element sized from it becomes 108; copying
  // that back would give 108 and then 116, and so on. At offset 0 there is nothing to add, so
  // following is allowed.
  return !InnerFollows && !(OuterFollows && Offset != 0);
}

} // namespace

void CPanel::OnWidthChanged() {
  if (mElement != nullptr && mInner != nullptr && InnerFollowsOuter(mElement, mInner, TRUE)) {
    // A panel 200 wide with the default inset of 30 gets an inner width of 140. Controls set the
    // inset to 0, so their inner element takes the full width.
    mInner->SetWidth(mElement->GetWidth() - 2 * insetX);
  }
}

void CPanel::OnHeightChanged() {
  if (mElement != nullptr && mInner != nullptr && InnerFollowsOuter(mElement, mInner, FALSE)) {
    mInner->SetHeight(mElement->GetHeight() - 2 * insetY);
  }
}

void CPanel::GetDragTracker(CDragTracker *Copy) const {
  // The copy is a record for reading; it never holds a listener entry.
  Copy->active = dragTracker.active;
  Copy->target = dragTracker.target;
  Copy->mode = dragTracker.mode;
  Copy->minX = dragTracker.minX;
  Copy->minY = dragTracker.minY;
  Copy->maxX = dragTracker.maxX;
  Copy->maxY = dragTracker.maxY;
  Copy->releaseSpeedX = dragTracker.releaseSpeedX;
  Copy->releaseSpeedY = dragTracker.releaseSpeedY;
  Copy->sampleCount = dragTracker.sampleCount;
}

// ---- CControl -----------------------------------------------------------------------

CControl::CControl(CElement *Parent) : CPanel(Parent) {
  // The base constructor has already placed the inner element with the panel's insets of 30, so
  // changing these fields is not enough; the inner element is moved to 0 further down.
  insetX = 0;
  insetY = 0;
  fillColour = 0;
  frameColour = 0;
  cornerRadius = 0;
  frameInset = 3;
  // Each slot gets its own buffer because SetSlotImage and ApplyImageProperty overwrite the GUID
  // in place; one shared copy would change all slots at once. An image id given without a GUID
  // therefore refers to the framework's package.
  for (EFI_GUID *&Package : imagePackages) {
    Package = CopyGuid(sizeof(EFI_GUID), reinterpret_cast<const UINT8 *>(&gVelkImagePackageGuid));
  }
  if (mInner != nullptr) {
    mInner->SetMarginX(0);
    mInner->SetMarginY(0);
    mInner->SetX(0);
    mInner->SetY(0);
  }
  animation = PoolNew<CAnimation>();
  if (animation != nullptr) {
    animation->mState.Duration = kControlAnimationMs;
    // The animation calls back into this control through Progress, so it is deleted with the
    // control and must not outlive it.
    animation->mSink = this;
    animation->mTag = 0;
  }
  if (mElement != nullptr) {
    mElement->SetAcceptsPointer(TRUE);
    // With all three switches off PaintFrame draws nothing, whatever the colours are, until one is
    // turned on, for example by properties 393 to 395.
    mElement->SetFill(FALSE);
    mElement->SetFrame(FALSE);
    mElement->SetShadow(FALSE);
  }
}

CControl::~CControl() {
  FreeAndNull(&mValue);
  ReleaseDescriptor();
  ReleaseCopies();
  for (EFI_GUID *&Package : imagePackages) {
    FreeAndNull(&Package);
  }
  PoolDelete(animation);
  animation = nullptr;
}

// The release goes by the edit kind stored at this moment. A descriptor must therefore be released
// or replaced while mEditKind still names its kind; SetEditKind stores the new kind without
// looking at the held descriptor.
void CControl::ReleaseDescriptor() {
  ReleaseControlDescriptor(mEditKind, mDescriptor);
  mDescriptor = nullptr;
}

// The package GUID buffers are not released here: they live as long as the control, so package
// GUIDs and image ids survive a new property list while the font and file copies do not.
void CControl::ReleaseCopies() {
  FreeAndNull(&font);
  for (EFI_GUID *&File : imageFiles) {
    FreeAndNull(&File);
  }
}

BOOLEAN CControl::HasRealCallback() const {
  return mCallback != nullptr && mContext != nullptr && mContext != (VOID *)~(UINTN)0;
}

CPanel *PanelOf(const CElement *Element) {
  CWidget *Widget = Element != nullptr ? Element->GetWidget() : nullptr;
  return Widget != nullptr ? Widget->AsPanel() : nullptr;
}

void CControl::ApplyLayoutSpacing(CLayout *Layout) const {
  // The index is the property id less 340, so 342 to 345 are entries 2 to 5. They default to 0,
  // which means no margin and no gap.
  Layout->SetMarginX(ScaledX((float)layoutParameters[342 - 340]));
  Layout->SetMarginY(ScaledY((float)layoutParameters[343 - 340]));
  Layout->SetSpacingX(ScaledX((float)layoutParameters[344 - 340]));
  Layout->SetSpacingY(ScaledY((float)layoutParameters[345 - 340]));
}

// TRUE says that the callback was called, not what it made of the event.
BOOLEAN CControl::RaiseEvent(UINT32 Code, VOID *Data, BOOLEAN Focusable) const {
  if (!HasRealCallback() || !Focusable) {
    return FALSE;
  }
  // The record lives on this stack frame, so a callback may read it during the call but must not
  // keep the pointer.
  CONTROL_EVENT_RECORD Event = {Code};
  mCallback(mContext, &Event, Data);
  return TRUE;
}

// The sprite follows only controls that can react: without a usable callback, or when the element
// is not focusable, the pointer image stays as it is.
void CControl::ShowSprite(UINT16 ImageId) const {
  if (!HasRealCallback() || mElement == nullptr || !mElement->GetFocusable()) {
    return;
  }
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  CElement *Cursor = Compositor != nullptr ? Compositor->cursor : nullptr;
  if (Cursor != nullptr) {
    PointerSpriteShowImage(Cursor->GetWidget(), ImageId);
  }
}

void CControl::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  // Repeated entries stop here, so the ancestor hears of one entry until a leave has cleared the
  // flag.
  if (hovered == 1) {
    return;
  }
  hovered = 1;
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(CONTROL_EVENT_POINTER_ENTERED);
  }
  ShowSprite(kSpriteHandImage);
}

void CControl::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  hovered = 0;
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(CONTROL_EVENT_POINTER_LEFT);
  }
  ShowSprite(kSpriteArrowImage);
}

BOOLEAN CControl::EnterShowing(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle() || hovered) {
    return FALSE;
  }
  // The qualified call runs the base code even when a subclass overrides OnPointerEnter. A virtual
  // call from such an override would come straight back here with hovered still 0 and never end.
  // The flag must be set before the visuals are updated, because CurrentLook reads it.
  CControl::OnPointerEnter(X, Y, Buttons, Target);
  UpdateStateVisuals();
  return TRUE;
}

BOOLEAN CControl::LeaveShowing(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle()) {
    return FALSE;
  }
  CControl::OnPointerLeave(X, Y, Buttons, Target);
  UpdateStateVisuals();
  return TRUE;
}

void CControl::FitToInner(CElement *Child, BOOLEAN Width) const {
  if (Child == nullptr || mInner == nullptr) {
    return;
  }
  if (Width && !Child->GetSizeWidthToContent()) {
    Child->SetWidth(mInner->GetWidth());
  } else if (!Width && !Child->GetSizeHeightToContent()) {
    Child->SetHeight(mInner->GetHeight());
  }
}

// Keys outside the table return FALSE and are left to a subclass or the caller. A listed key
// counts as handled even when there is no element to send its event from.
BOOLEAN CControl::OnKey(UINT32 Key) {
  static const UINT32 kKeyEvents[][2] = {
      {UI_KEY_LEFT, CONTROL_EVENT_LEFT},       {UI_KEY_RIGHT, CONTROL_EVENT_RIGHT},
      {UI_KEY_UP, CONTROL_EVENT_UP},           {UI_KEY_DOWN, CONTROL_EVENT_DOWN},
      {UI_KEY_PAGE_UP, CONTROL_EVENT_PAGE_UP}, {UI_KEY_PAGE_DOWN, CONTROL_EVENT_PAGE_DOWN},
      {UI_KEY_NEXT, CONTROL_EVENT_NEXT},       {UI_KEY_HOME, CONTROL_EVENT_HOME},
      {UI_KEY_END, CONTROL_EVENT_END},
  };
  for (const UINT32 *Entry : kKeyEvents) {
    if (Entry[0] == Key) {
      if (mElement != nullptr) {
        mElement->SendEventToAncestor(Entry[1]);
      }
      return TRUE;
    }
  }
  return FALSE;
}

void CControl::OnFocusGained() {
  focused = 1;
  // OnFocusLost leaves this pointer alone, so it still names this element after the focus has
  // gone, until another control gains it.
  CApplication::GetInstance()->lastFocused = mElement;
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(CONTROL_EVENT_FOCUS_GAINED);
  }
}

void CControl::OnFocusLost() {
  focused = 0;
  if (mElement != nullptr) {
    mElement->SendEventToAncestor(CONTROL_EVENT_FOCUS_LOST);
  }
}

// Passing these codes on lets them climb through nested controls one widget at a time. Other
// codes, such as pointer entry, end at the first control that does not override this.
void CControl::OnEvent(UINT32 Code) {
  if ((Code == CONTROL_EVENT_SHOW_FOCUSED || Code == CONTROL_EVENT_FOCUS_GAINED ||
       Code == CONTROL_EVENT_FOCUS_LOST) &&
      mElement != nullptr) {
    mElement->SendEventToAncestor(Code);
  }
}

void CControl::SetValue(VOID *Value, UINT32 Argument) {
  (void)Argument;
  // Setting the pointer already held must not free it, or mValue would point to released memory.
  // Passing NULL just releases the old value.
  if (mValue != Value) {
    FreeAndNull(&mValue);
  }
  mValue = Value;
}

void CControl::SetState(UINT32 State) {
  state = State;
  if (mElement != nullptr) {
    mElement->SetVisible(State != CONTROL_STATE_HIDDEN);
    // Hidden counts as not enabled too, since only the normal state enables the element.
    mElement->SetEnabled(State == CONTROL_STATE_NORMAL);
  }
}

void CControl::SetDescriptor(VOID *Descriptor) {
  if (Descriptor != mDescriptor) {
    ReleaseDescriptor();
  }
  mDescriptor = Descriptor;
}

void CControl::SetFocusable(BOOLEAN On) {
  if (mElement != nullptr) {
    mElement->SetFocusable(On != FALSE);
  }
}

// The enabled flag is taken from the state at the time of the call, and an element that is not
// focusable yet is skipped, so the state and property 335 need to be set beforehand.
void CControl::JoinFocusChains() {
  if (mElement != nullptr && mElement->GetFocusable()) {
    CApplication::GetInstance()->AddToFocusChains(mElement, state == CONTROL_STATE_NORMAL);
  }
}

CHAR16 CControl::GetLastKeyChar() const {
  return CApplication::GetInstance()->keyRecord.UnicodeChar;
}

UINT16 CControl::GetLastKeyScanCode() const {
  return CApplication::GetInstance()->keyRecord.ScanCode;
}

namespace {
// Entries of the listener array can be NULL and are skipped, so the operations need no test of
// their own.
template <typename OPERATION> void ForEachFocusChain(OPERATION Op) {
  for (CKeyListener *Chain : CApplication::GetInstance()->keyListeners) {
    if (Chain != nullptr) {
      Op(Chain);
    }
  }
}
} // namespace

void CControl::NavigateFocus(UINT8 Kind, CElement **Out) {
  ForEachFocusChain([&](CKeyListener *Chain) { Chain->Navigate(Kind, Out); });
}

void CControl::ReorderFocus(CElement *const *Elements, INT32 Count) {
  ForEachFocusChain([&](CKeyListener *Chain) { Chain->Reorder(Elements, Count); });
}

void CControl::InsertFocusAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
  ForEachFocusChain([&](CKeyListener *Chain) { Chain->InsertAfter(Anchor, Elements, Count); });
}

void CControl::RemoveFocusAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
  ForEachFocusChain([&](CKeyListener *Chain) { Chain->RemoveAfter(Anchor, Elements, Count); });
}

KEY_RECORD *CControl::GetLastKeyRecord(UINT32 WithShiftState) const {
  CApplication *App = CApplication::GetInstance();
  if (WithShiftState == 1 && App->keyCode == nullptr) {
    return nullptr;
  }
  // This points into the application's own record, not to a copy, so a caller that needs the key
  // later has to save it.
  return &App->keyRecord;
}

// Disabled outranks hover and focus: a disabled control that is hovered and focused still gives
// LOOK_DISABLED. Hidden has no look of its own and falls through to the flags.
UINT32 CControl::CurrentLook() const {
  if (state == CONTROL_STATE_DISABLED) {
    return LOOK_DISABLED;
  }
  if (hovered && focused) {
    return LOOK_HOVERED_FOCUSED;
  }
  if (hovered) {
    return LOOK_HOVERED;
  }
  return focused ? LOOK_FOCUSED : LOOK_NORMAL;
}

// A table entry of 0 means "keep the present colour". With the default tables, focus turns the
// frame to 0xfff2b700; hovering as well selects LOOK_HOVERED_FOCUSED, whose entry is 0, so the
// frame keeps that colour. Returning from a look to one with a 0 entry does not restore anything
// either.
void CControl::UpdateStateVisuals() {
  UINT32 Look = CurrentLook();
  UINT32 Frame = frameColours[Look];
  UINT32 Fill = fillColours[Look];
  BOOLEAN Changed = FALSE;
  if (Frame != 0 && Frame != frameColour) {
    frameColour = Frame;
    Changed = TRUE;
  }
  if (Fill != 0 && Fill != fillColour) {
    fillColour = Fill;
    Changed = TRUE;
  }
  if (Changed && mElement != nullptr) {
    mElement->Invalidate();
  }
}

// The bound on Slot comes first because there are four file slots but nine ids. Slot itself must
// be below IMAGE_SLOT_COUNT; unlike ShowSlotImage, this does not test it.
BOOLEAN CControl::HasImage(UINT32 Slot) const {
  return (Slot < IMAGE_FILE_COUNT && imageFiles[Slot] != nullptr) || imageIds[Slot] != 0;
}

BOOLEAN CControl::ShowSlotImage(CElement *Element, UINT32 Slot) const {
  if (Element == nullptr || Slot >= IMAGE_SLOT_COUNT) {
    return FALSE;
  }
  if (Slot < IMAGE_FILE_COUNT && imageFiles[Slot] != nullptr) {
    Element->SetShowImage(TRUE);
    Element->SetPackageImage(imageFiles[Slot], 0);
    return TRUE;
  }
  if (imageIds[Slot] != 0 && imagePackages[Slot] != nullptr) {
    Element->SetShowImage(TRUE);
    Element->SetPackageImage(imagePackages[Slot], imageIds[Slot]);
    return TRUE;
  }
  // Nothing has been touched on this path, so the element goes on showing what it had, and the
  // caller can choose a fallback.
  return FALSE;
}

void CControl::SetSlotImage(UINT32 Slot, UINT16 Length, const UINT8 *Bytes, UINT16 Id) {
  if (Id != 0) {
    // Without Bytes the slot keeps its present package GUID and only the id changes. A file copy
    // in the same slot is not removed and still takes precedence in ShowSlotImage.
    if (imagePackages[Slot] != nullptr && Bytes != nullptr) {
      CopyMem(imagePackages[Slot], Bytes, Length < sizeof(EFI_GUID) ? Length : sizeof(EFI_GUID));
    }
    imageIds[Slot] = Id;
  } else if (Slot < IMAGE_FILE_COUNT) {
    FreeAndNull(&imageFiles[Slot]);
    imageFiles[Slot] = CopyGuid(Length, Bytes);
  }
}

void CControl::SetNormalImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id) {
  SetSlotImage(IMAGE_NORMAL, Length, Bytes, Id);
}

void CControl::SetFocusedImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id) {
  SetSlotImage(IMAGE_FOCUSED, Length, Bytes, Id);
  // The flag is raised only when the slot holds an image after the call, so a failed copy into an
  // empty slot does not raise it.
  if (HasImage(IMAGE_FOCUSED)) {
    focusedImageSet = 1;
  }
}

void CControl::SetHoverImage(UINT16 Length, const UINT8 *Bytes, UINT16 Id) {
  SetSlotImage(IMAGE_HOVER, Length, Bytes, Id);
  if (HasImage(IMAGE_HOVER)) {
    hoverImageSet = 1;
  }
}

void CControl::SetFont(UINT16 Length, const UINT8 *Bytes) {
  // The old copy is freed before the new one is made, so Bytes must not point into the current
  // font buffer.
  FreeAndNull(&font);
  font = CopyGuid(Length, Bytes);
}

void CControl::ApplyProperties(const PROPERTY_RECORD *List) {
  ReleaseCopies();
  // The list is kept by pointer, not copied, so it has to stay valid for as long as mProperties is
  // used. Settings that the new list does not mention keep their earlier values, apart from the
  // font and file copies released above.
  mProperties = List;
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    ApplyProperty(Record);
  }
}

// Image files, package GUIDs and ids; the outer element shows a state image at once.
void CControl::ApplyImageProperty(const PROPERTY_RECORD *Record) {
  const UINT8 *Bytes = PropertyValue(Record);
  INT32 Slot = SlotOf(kImageFileProperty, IMAGE_FILE_COUNT, Record->Id);
  if (Slot >= 0) {
    FreeAndNull(&imageFiles[Slot]);
    imageFiles[Slot] = CopyGuid(Record->Length, Bytes);
    if (imageFiles[Slot] != nullptr && mElement != nullptr) {
      mElement->SetPackageImage(imageFiles[Slot], 0);
    }
    return;
  }
  BOOLEAN StateImage = FALSE;
  Slot = SlotOf(kImageGuidProperty, IMAGE_SLOT_COUNT, Record->Id);
  if (Slot >= 0) {
    // A buffer that could not be had at construction skips its GUID; the id stays.
    if (imagePackages[Slot] != nullptr) {
      // Clearing first keeps the tail of the former GUID from surviving under a shorter value.
      ZeroMem(imagePackages[Slot], sizeof(EFI_GUID));
      CopyMem(imagePackages[Slot], Bytes,
              Record->Length < sizeof(EFI_GUID) ? Record->Length : sizeof(EFI_GUID));
    }
    StateImage = Slot < (INT32)IMAGE_FILE_COUNT;
  } else {
    Slot = SlotOf(kImageIdProperty, IMAGE_SLOT_COUNT, Record->Id);
    if (Slot < 0) {
      return;
    }
    imageIds[Slot] = (UINT16)PropertyU32(Record);
    StateImage = Slot < (INT32)IMAGE_FILE_COUNT;
  }
  // GUID and id arrive as separate records in either order. If 375 sets id 12 first, the image is
  // shown from the package held so far; a later 370 changes that GUID and shows id 12 again from
  // the new package. The extra slots, 4 and up, are only stored.
  if (StateImage && imageIds[Slot] != 0 && imagePackages[Slot] != nullptr && mElement != nullptr) {
    mElement->SetPackageImage(imagePackages[Slot], imageIds[Slot]);
  }
}

void CControl::ApplyProperty(const PROPERTY_RECORD *Record) {
  CElement *Outer = mElement;
  if (Outer == nullptr) {
    return;
  }
  UINT32 Id = Record->Id;
  UINT32 Value = PropertyU32(Record);
  BOOLEAN Flag = Value != 0;
  // The offset from the first id is the look: 1003 sets frameColours[3], the hovered frame, and
  // 1007 below sets fillColours[2], the disabled fill. These are stored only and take effect at
  // the next UpdateStateVisuals.
  if (Id >= 1000 && Id <= 1004) {
    frameColours[Id - 1000] = Value;
    return;
  }
  if (Id >= 1005 && Id <= 1009) {
    fillColours[Id - 1005] = Value;
    return;
  }
  if (Id >= 340 && Id <= 347) {
    layoutParameters[Id - 340] = (INT32)Value;
    return;
  }
  switch (Id) {
  case 301:
    Outer->SetX((INT32)Value);
    break;
  case 302:
    Outer->SetY((INT32)Value);
    break;
  case 303:
    Outer->SetWidth((INT32)Value);
    break;
  case 304:
    Outer->SetHeight((INT32)Value);
    break;
  case 305:
    // The normal text colour is stored and applied at once; those of the other looks, 314 to 317,
    // are just stored.
    textColours[LOOK_NORMAL] = Value;
    Outer->SetForegroundColour(Value);
    break;
  case 306:
    backgroundColours[LOOK_NORMAL] = Value;
    Outer->SetBackgroundColour(Value);
    break;
  case 309:
    SetFont(Record->Length, PropertyValue(Record));
    break;
  case 310:
    fontSize = (INT32)Value;
    break;
  case 312:
    textVAlign = (UINT8)Value;
    break;
  case 314:
    textColours[LOOK_FOCUSED] = Value;
    break;
  case 315:
    textColours[LOOK_DISABLED] = Value;
    break;
  case 316:
    textColours[LOOK_HOVERED] = Value;
    break;
  case 317:
    textColours[LOOK_HOVERED_FOCUSED] = Value;
    break;
  case 322:
    Outer->SetMarginX((INT32)Value);
    // An outer element sized to its content keeps the margin on its far side too.
    Outer->SetContentInsetRight((INT32)Value);
    if (mInner != nullptr) {
      mInner->SetMarginX((INT32)Value);
      // This position is the offset InnerFollowsOuter tests, so a margin here stops the inner
      // element from following an outer one that is sized to its content.
      mInner->SetX((INT32)Value);
    }
    break;
  case 323:
    Outer->SetMarginY((INT32)Value);
    if (mInner != nullptr) {
      mInner->SetMarginY((INT32)Value);
      mInner->SetY((INT32)Value);
    }
    break;
  case 329:
    // Only the low byte is kept: 255 passes unchanged, but 256 would become 0.
    Outer->SetAlpha((UINT8)Value);
    break;
  case 330:
    Outer->SetSizeHeightToContent(Flag);
    break;
  case 331:
    Outer->SetSizeWidthToContent(Flag);
    break;
  case 332:
    Outer->SetSizeToContent(Flag);
    break;
  case 335:
    Outer->SetFocusable(Flag);
    break;
  case 336:
    backgroundColours[LOOK_FOCUSED] = Value;
    break;
  case 337:
    backgroundColours[LOOK_HOVERED] = Value;
    break;
  case 338:
    backgroundColours[LOOK_HOVERED_FOCUSED] = Value;
    break;
  case 339:
    backgroundColours[LOOK_DISABLED] = Value;
    break;
  case 393:
    Outer->SetFill(Flag);
    break;
  case 394:
    Outer->SetFrame(Flag);
    break;
  case 395:
    Outer->SetShadow(Flag);
    break;
  case 409:
    Outer->SetPassKeysOn(Flag);
    break;
  case 1024:
    extraColour = Value;
    break;
  default:
    // Ids unknown to this switch end here, and those that are no image property either are
    // ignored.
    ApplyImageProperty(Record);
    break;
  }
}

void CControl::ScrollIntoView(CElement *Target, CElement *Reference, CElement *View, INT32 Offset,
                              UINT32 Axis, UINT32 Mode) {
  if (Target == nullptr || Reference == nullptr || View == nullptr) {
    return;
  }
  // There is one set of move fields per control, so a new call replaces the move in progress and
  // starts from where Target is now.
  movedElement = Target;
  moveFromX = Target->GetX();
  moveFromY = Target->GetY();
  moveToX = moveFromX;
  moveToY = moveFromY;
  if (Axis == 0 && Mode == 1) {
    // Target at y -100, Offset 5, View at screen y 50 and Reference at 20 give -100 + 5 + 50 - 20
    // = -65. Target moves down by 35 and takes Reference to 55, five pixels inside the view's top
    // edge.
    moveToY = moveFromY + Offset + View->GetScreenY() - Reference->GetScreenY();
  } else if (Axis == 0 && Mode == 2) {
    // Here the far edges are matched: View at 50 with height 200 and Offset 5 ends at 245,
    // Reference at 300 with height 40 ends at 340, so Target moves up by 95.
    moveToY = moveFromY + (View->GetScreenY() + View->GetHeight() - Offset) -
              (Reference->GetScreenY() + Reference->GetHeight());
  } else if (Axis == 1 && Mode == 1) {
    moveToX = moveFromX + Offset + View->GetScreenX() - Reference->GetScreenX();
  } else if (Axis == 1 && Mode == 2) {
    moveToX = moveFromX + (View->GetScreenX() + View->GetWidth() - Offset) -
              (Reference->GetScreenX() + Reference->GetWidth());
  }
  if (animation != nullptr) {
    animation->Start();
  }
}

void CControl::ScrollIntoViewNow(CElement *Target, CElement *Reference, CElement *View,
                                 INT32 Offset, UINT32 Mode) {
  if (Target == nullptr || Reference == nullptr || View == nullptr || (Mode != 1 && Mode != 2)) {
    return;
  }
  INT32 OldY = Target->GetY();
  INT32 NewY = Mode == 1 ? OldY + Offset + View->GetScreenY() - Reference->GetScreenY()
                         : OldY + View->GetScreenY() + View->GetHeight() - Offset -
                               Reference->GetScreenY() - Reference->GetHeight();
  Target->SetY(NewY);
  // Progress reads these fields at every step, so an animation still running continues with this
  // vertical range instead of its former one.
  moveFromY = OldY;
  moveToY = NewY;
}

void CControl::Progress(UINT32 Tag, double Value) {
  (void)Tag;
  if (movedElement == nullptr) {
    return;
  }
  // Each step is worked out from the start point, not from the last position, so rounding does not
  // add up and a Value of 1 lands exactly on the goal. From -100 to -65 at 0.5 the result is
  // -82.5, which the cast cuts to -82.
  movedElement->SetX((INT32)(moveFromX + (double)(moveToX - moveFromX) * Value));
  movedElement->SetY((INT32)(moveFromY + (double)(moveToY - moveFromY) * Value));
}
