/*
 * These controls show pictures on child elements of the inner element, with a second element
 * stacked over the first for a highlight or for a picture that is going away. The hover, focus and
 * toggle flags decide in UpdateStateVisuals what the elements show. The button sends clicks and
 * the select key through one action, and the labelled image adds text that borrows the value's
 * buffer. The animated image brings its new picture in over 400 ms, saving its place or width
 * first and restoring it at the end.
 */
#include "gui/controls/ImageControls.h"

#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {
constexpr UINT32 kChangeMs = 400;
constexpr UINT32 kChangeTag = 1;
constexpr UINT32 kLabelDefaultColour = 0xffffffff;
constexpr INT32 kLabelWidth = 50;

CElement *NewImageElement(CElement *Parent) {
  CElement *Element = Parent != nullptr ? PoolNew<CElement>(Parent) : nullptr;
  if (Element != nullptr) {
    Element->SetShowImage(TRUE);
  }
  return Element;
}

// The two image elements take the inner element's width (or height).
void FollowInner(const CElement *Inner, CElement *First, CElement *Second, BOOLEAN Width) {
  if (Inner == nullptr) {
    return;
  }
  CElement *Both[] = {First, Second};
  for (CElement *Element : Both) {
    if (Element != nullptr && Width) {
      Element->SetWidth(Inner->GetWidth());
    } else if (Element != nullptr) {
      Element->SetHeight(Inner->GetHeight());
    }
  }
}
} // namespace

// ---- CImageBox ----------------------------------------------------------------------

CImageBox::CImageBox(CElement *Parent) : CControl(Parent) {
  image = NewImageElement(mInner);
  // Created second, so that it lies over the image; UpdateStateVisuals depends on this order.
  overlay = NewImageElement(mInner);
}

void CImageBox::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  EnterShowing(X, Y, Buttons, Target);
}

void CImageBox::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  LeaveShowing(X, Y, Buttons, Target);
}

void CImageBox::OnWidthChanged() {
  CControl::OnWidthChanged();
  FollowInner(mInner, image, overlay, TRUE);
}

void CImageBox::OnHeightChanged() {
  CControl::OnHeightChanged();
  FollowInner(mInner, image, overlay, FALSE);
}

void CImageBox::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (HasImage(IMAGE_HOVER)) {
    hoverImageSet = 1;
  } else if (overlay != nullptr) {
    overlay->SetAlpha(0);
  }
  if (image != nullptr && backgroundColours[LOOK_NORMAL] != 0) {
    image->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
  }
}

void CImageBox::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

void CImageBox::UpdateStateVisuals() {
  if (state == CONTROL_STATE_DISABLED || image == nullptr || overlay == nullptr) {
    return;
  }
  // While hovered only the overlay changes, and the image below keeps its picture. A disabled box
  // does not get this far and stays as it was.
  if (hovered) {
    if (hoverImageSet) {
      ShowSlotImage(overlay, IMAGE_HOVER);
    } else if (overlay->GetBackgroundColour() != 0xffffffff) {
      overlay->SetBackgroundColour(0xffffffff);
    }
    return;
  }
  // The hover image goes with the pointer: the overlay lies above the image.
  if (hoverImageSet && overlay->GetShowImage()) {
    overlay->SetShowImage(FALSE);
    overlay->Invalidate();
  }
  ShowSlotImage(image, IMAGE_NORMAL);
}

// ---- CImageButton -------------------------------------------------------------------

CImageButton::CImageButton(CElement *Parent) : CImageBox(Parent) {
  // Both a click and the select key end here through Activate. The flag on the event tells whether
  // the button's element can take focus.
  action = PoolNew<CActionThunk>(this, [](CControl *Owner) {
    CElement *Element = Owner->GetElement();
    Owner->RaiseEvent(CONTROL_EVENT_ACTIVATED, nullptr,
                      Element != nullptr && Element->GetFocusable());
  });
}

CImageButton::~CImageButton() {
  if (action != nullptr) {
    // The thunk was made with this button as its owner, so it must forget it before the reference
    // is given up: another holder could keep the thunk alive longer than the button.
    action->Forget();
    action->Release();
    action = nullptr;
  }
}

void CImageButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (!IsIdle()) {
    Activate();
  }
}

BOOLEAN CImageButton::OnKey(UINT32 Key) {
  if (Key == UI_KEY_SELECT) {
    Activate();
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CImageButton::OnFocusGained() {
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CImageButton::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

void CImageButton::Activate() {
  if (action != nullptr) {
    // The action runs first, so that a change it makes to toggled or held already counts when the
    // pictures are chosen.
    action->Invoke();
    UpdateStateVisuals();
  }
}

// Every image of the button is a package image of the normal GUID, by id.
void CImageButton::ShowPackage(CElement *Element, UINT32 Slot) const {
  if (Element != nullptr && imagePackages[IMAGE_NORMAL] != nullptr) {
    Element->SetShowImage(TRUE);
    Element->SetPackageImage(imagePackages[IMAGE_NORMAL], imageIds[Slot]);
  }
}

void CImageButton::UpdateStateVisuals() {
  if (image == nullptr || overlay == nullptr) {
    return;
  }
  // The slot names do not match their use here: IMAGE_NORMAL and IMAGE_HOVER are the resting
  // pictures for toggle off and on, IMAGE_FOCUSED is the highlight, and IMAGE_HOVERED_FOCUSED the
  // highlight of a toggled button under the pointer. Disabled or held counts as resting, whatever
  // the pointer and focus do.
  BOOLEAN Resting = state == CONTROL_STATE_DISABLED || held || (!hovered && !focused);
  if (Resting) {
    ShowPackage(image, toggled ? IMAGE_HOVER : IMAGE_NORMAL);
    overlay->SetShowImage(FALSE);
  } else if (hovered) {
    if (!hoverImageSet) {
      return;
    }
    ShowPackage(image, toggled ? IMAGE_HOVERED_FOCUSED : IMAGE_FOCUSED);
    overlay->SetShowImage(FALSE);
  } else if (!toggled) {
    ShowPackage(image, IMAGE_FOCUSED);
    overlay->SetShowImage(FALSE);
  } else {
    // A toggled button with focus alone needs two layers: the toggled picture below and the focus
    // picture over it. The other branches that set a picture hide the overlay.
    ShowPackage(image, IMAGE_HOVER);
    ShowPackage(overlay, IMAGE_FOCUSED);
  }
}

// ---- CLabeledImage ------------------------------------------------------------------

CLabeledImage::CLabeledImage(CElement *Parent) : CImageBox(Parent) {
  if (image != nullptr) {
    label = PoolNew<CLabel>(image);
    if (label != nullptr) {
      label->Release();
    }
  }
}

void CLabeledImage::ApplyProperties(const PROPERTY_RECORD *List) {
  CImageBox::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    if (Record->Id == 403) {
      labelX = (INT32)PropertyU32(Record);
    } else if (Record->Id == 404) {
      labelY = (INT32)PropertyU32(Record);
    }
  }
  CElement *L = label != nullptr ? label->GetElement() : nullptr;
  if (L == nullptr) {
    return;
  }
  if (backgroundColours[LOOK_NORMAL] != 0) {
    L->SetBackgroundColour(backgroundColours[LOOK_NORMAL]);
  }
  label->fontSize = (INT32)((fontSize != 0 ? (float)fontSize : 9.0f) * gScaleY);
  label->hAlign = 1;
  L->SetSizeToContent(TRUE);
  L->SetWidth(kLabelWidth);
  // The label shows the normal text colour; white when none is given.
  UINT32 Colour = FindProperty(List, 305) != nullptr ? textColours[LOOK_NORMAL] : 0;
  // Only a colour in this very list counts: a later list without record 305 turns the label white
  // again, and so does a colour of 0.
  L->SetForegroundColour(Colour != 0 ? Colour : kLabelDefaultColour);
}

void CLabeledImage::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  CElement *L = label != nullptr ? label->GetElement() : nullptr;
  if (mValue == nullptr || Argument == 0 || L == nullptr || mInner == nullptr) {
    // The label shows the value's own buffer, which the replaced value took with it.
    if (label != nullptr) {
      label->SetText(nullptr);
    }
    return;
  }
  // The label borrows mValue, so its text is set anew with each value. This also comes before the
  // placing below, which reads the size of a label fitted to its content.
  label->SetText(static_cast<const CHAR16 *>(mValue));
  // -1 for both coordinates asks for centring; a single -1 is taken as a position. An inner width
  // of 103 and a label width of 50 give x = 100 / 2 - 25 = 25.
  if (labelX == -1 && labelY == -1) {
    L->SetX((mInner->GetWidth() - 3) / 2 - L->GetWidth() / 2);
    L->SetY(mInner->GetHeight() / 2 - L->GetHeight() / 2);
  } else {
    L->SetX(labelX);
    L->SetY(labelY);
  }
}

void CLabeledImage::SetState(UINT32 State) {
  CImageBox::SetState(State);
  if (label != nullptr && label->GetElement() != nullptr) {
    label->GetElement()->SetVisible(State != CONTROL_STATE_HIDDEN);
  }
}

// ---- CAnimatedImage -----------------------------------------------------------------

CAnimatedImage::CAnimatedImage(CElement *Parent) : CControl(Parent) {
  incoming = NewImageElement(mInner);
  // The second element lies over the first, so fading it out uncovers the incoming picture.
  outgoing = NewImageElement(mInner);
  change = PoolNew<CAnimation>();
  if (change != nullptr) {
    change->mState.Duration = kChangeMs;
    change->mSink = this;
    change->mTag = kChangeTag;
  }
}

CAnimatedImage::~CAnimatedImage() {
  PoolDelete(change);
}

void CAnimatedImage::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (!IsIdle()) {
    RaiseEvent(CONTROL_EVENT_ACTIVATED, nullptr, TRUE);
  }
}

void CAnimatedImage::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  EnterShowing(X, Y, Buttons, Target);
}

void CAnimatedImage::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  LeaveShowing(X, Y, Buttons, Target);
}

void CAnimatedImage::OnFocusGained() {
  CControl::OnFocusGained();
  UpdateStateVisuals();
}

void CAnimatedImage::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

void CAnimatedImage::OnWidthChanged() {
  CControl::OnWidthChanged();
  FollowInner(mInner, incoming, outgoing, TRUE);
}

void CAnimatedImage::OnHeightChanged() {
  CControl::OnHeightChanged();
  FollowInner(mInner, incoming, outgoing, FALSE);
}

void CAnimatedImage::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  if (mElement != nullptr) {
    mElement->SetShowImage(FALSE);
  }
  if (incoming != nullptr && outgoing != nullptr) {
    ShowSlotImage(incoming, IMAGE_NORMAL);
    ShowSlotImage(outgoing, IMAGE_NORMAL);
    outgoing->SetShowImage(FALSE);
  }
}

void CAnimatedImage::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

void CAnimatedImage::UpdateStateVisuals() {
  if (state != CONTROL_STATE_DISABLED && !hovered && imageIds[IMAGE_NORMAL] != 0) {
    ShowSlotImage(incoming, IMAGE_NORMAL);
  }
}

void CAnimatedImage::SetImageId(UINT16 Id) {
  // An id of 0 is stored but leaves the shown picture in place. The outgoing element is not
  // touched.
  imageIds[IMAGE_NORMAL] = Id;
  if (imagePackages[IMAGE_NORMAL] != nullptr && Id != 0 && incoming != nullptr) {
    incoming->SetShowImage(TRUE);
    incoming->SetPackageImage(imagePackages[IMAGE_NORMAL], Id);
  }
}

void CAnimatedImage::Start(UINT32 Unused) {
  (void)Unused;
  if (incoming == nullptr || outgoing == nullptr || change == nullptr) {
    return;
  }
  if (running) {
    // A change still under way is finished first, which puts the incoming element back in place.
    // Otherwise the lines below would save a half-moved position or a half-grown width as the
    // final one.
    change->Stop();
    Finished(kChangeTag);
  }
  incoming->SetShowImage(TRUE);
  outgoing->SetShowImage(TRUE);
  running = 1;
  alphaFrom = 0;
  alphaTo = 255;
  if (grow == 0) {
    savedX = incoming->GetX();
    savedY = incoming->GetY();
    // The slide starts one width to the right: at x = 10 and width 200 it goes from 210 to 10,
    // passing 110 at Value 0.5, while y stays the same.
    slideFromX = savedX + incoming->GetWidth();
    slideFromY = savedY;
    slideToX = savedX;
    slideToY = savedY;
  } else {
    savedWidth = incoming->GetWidth();
    savedHeight = incoming->GetHeight();
  }
  change->Start();
}

void CAnimatedImage::Progress(UINT32 Tag, double Value) {
  if (Tag != kChangeTag) {
    CControl::Progress(Tag, Value);
    return;
  }
  incoming->SetAlpha(255);
  // At Value 0.5, E is 127 and the outgoing picture keeps an alpha of 128. When growing, this is
  // overridden with 0, so the old picture is gone from the first step.
  INT32 E = (INT32)(alphaFrom + (alphaTo - alphaFrom) * Value);
  outgoing->SetAlpha((UINT8)(255 - E));
  if (grow != 0) {
    outgoing->SetAlpha(0);
    incoming->SetWidth((INT32)(savedWidth * Value));
  } else {
    incoming->SetX((INT32)(slideFromX + (slideToX - slideFromX) * Value));
    incoming->SetY((INT32)(slideFromY + (slideToY - slideFromY) * Value));
  }
}

void CAnimatedImage::Finished(UINT32 Tag) {
  if (Tag != kChangeTag) {
    return;
  }
  incoming->SetAlpha(255);
  outgoing->SetAlpha(0);
  running = 0;
  incoming->SetShowImage(TRUE);
  outgoing->SetShowImage(FALSE);
  // The saved geometry is written back as it is, so the end state does not depend on the last
  // Progress value or its rounding.
  if (grow != 0) {
    incoming->SetWidth(savedWidth);
  } else {
    incoming->SetX(savedX);
    incoming->SetY(savedY);
  }
}
