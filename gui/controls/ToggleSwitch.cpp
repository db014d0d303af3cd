/*
 * Draws a two-position switch and turns clicks and the select key into requests for the other
 * position. ApplyProperties fills the image slots and the label mode, and SetValue later takes the
 * position into on. Focus, state, value and property changes end in UpdateStateVisuals, which
 * picks one look and puts its image on the track through ShowLook or, for the normal look,
 * directly. User input goes the other way, through Activate and Request to the callback, and
 * leaves on as it was until SetValue runs.
 */
#include "gui/controls/ToggleSwitch.h"

#include "gui/core/Element.h"
#include "gui/render/FrameBuffer.h"
#include "gui/text/Label.h"

namespace {

constexpr UINT32 kLabelColour = 0xfff2b700;
// A size in bytes: 100 bytes hold 49 CHAR16 characters and the terminator.
constexpr UINTN kLabelTextBytes = 100;
constexpr UINT32 kEventHoverEntered = 28;
constexpr UINT32 kEventHoverLeft = 29;

// Slot of each property, from the first of its block of ten.
constexpr UINT8 kFileSlots[TOGGLE_IMAGE_COUNT] = {0, 2, 4, 5, 6, 7, 1, 3, 8, 9}; // 501-510
constexpr UINT8 kGuidSlots[TOGGLE_IMAGE_COUNT] = {0, 2, 4, 5, 6, 7, 8, 9, 1, 3}; // 539-548
// The blocks do not share one order, so each needs its own table: the fifth property is the
// hovered on image for files (505) and packages (543), both slot 6, but the hovered and focused on
// image for ids (553), slot 8.
constexpr UINT8 kIdSlots[TOGGLE_IMAGE_COUNT] = {0, 2, 4, 5, 8, 9, 6, 7, 1, 3};   // 549-558

// Event arguments are passed by address, so these have static storage and stay valid after the
// handler returns.
const UINT32 kZero = 0;
const UINT32 kOne = 1;

CLabel *NewSwitchLabel(CElement *Parent) {
  CLabel *Label = Parent != nullptr ? PoolNew<CLabel>(Parent) : nullptr;
  if (Label == nullptr) {
    return nullptr;
  }
  Label->Release();
  Label->fontSize = (INT32)(14.0f * gScaleY);
  if (CElement *Element = Label->GetElement()) {
    Element->SetForegroundColour(kLabelColour);
    Element->SetSizeToContent(TRUE);
    Element->SetSizeHeightToContent(TRUE);
  }
  return Label;
}

CHAR16 *NewText(const CHAR16 *Text) {
  CHAR16 *Buffer = static_cast<CHAR16 *>(MemAllocZeroed(kLabelTextBytes));
  if (Buffer != nullptr) {
    // The loop stops one character short of the buffer, and the zeroed memory supplies the
    // terminator.
    for (UINTN Index = 0; Text[Index] != 0 && Index + 1 < kLabelTextBytes / 2; ++Index) {
      Buffer[Index] = Text[Index];
    }
  }
  return Buffer;
}

} // namespace

CToggleSwitch::CToggleSwitch(CElement *Parent) : CControl(Parent) {
  // Each slot starts with the default image package, so a property list can give an id alone. A
  // failed allocation leaves the slot null, which the users of packages check for.
  for (EFI_GUID *&Package : packages) {
    Package = static_cast<EFI_GUID *>(MemAlloc(sizeof(EFI_GUID)));
    if (Package != nullptr) {
      *Package = gVelkImagePackageGuid;
    }
  }
  if (mInner != nullptr) {
    track = PoolNew<CElement>(mInner);
  }
  // The labels are children of the track: without a track they stay null, and the rest of the
  // class tests for that.
  if (track != nullptr) {
    track->SetVisible(TRUE);
    leftLabel = NewSwitchLabel(track);
    rightLabel = NewSwitchLabel(track);
  }
}

CToggleSwitch::~CToggleSwitch() {
  FreeAndNull(&leftText);
  FreeAndNull(&rightText);
  for (UINT32 Slot = 0; Slot < TOGGLE_IMAGE_COUNT; ++Slot) {
    FreeAndNull(&files[Slot]);
    FreeAndNull(&packages[Slot]);
  }
}

// Reports Value as a UINT32 of 0 or 1. The numbers are static because the callback gets their
// address. Nothing is sent while the element is not focusable.
void CToggleSwitch::Request(UINT8 Value) const {
  static const UINT32 kRequested[2] = {0, 1};
  if (mCallback != nullptr && mElement != nullptr && mElement->GetFocusable()) {
    CONTROL_EVENT_RECORD Event = {CONTROL_EVENT_ACTIVATED};
    mCallback(mContext, &Event, const_cast<UINT32 *>(&kRequested[Value != 0 ? 1 : 0]));
  }
}

// The request is derived from on, which does not change here: two activations before the next
// SetValue both ask for the same position.
void CToggleSwitch::Activate() {
  Request(on ? 0 : 1);
}

void CToggleSwitch::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Y, (void)Buttons, (void)Target;
  if (IsIdle() || mElement == nullptr) {
    return;
  }
  // The left half stands for on and the right half for off, with X taken from the switch's left
  // edge. At a width of 100 an off switch reacts to X below 50 and an on switch to X above 50; X
  // of exactly 50 does nothing in either position.
  INT32 Half = mElement->GetWidth() / 2;
  if ((on && X > Half) || (!on && X < Half)) {
    Activate();
  }
}

void CToggleSwitch::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (!EnterShowing(X, Y, Buttons, Target)) {
    return;
  }
  // Entering sends 0 and leaving sends 1, and both pass on whether the element is focusable.
  RaiseEvent(kEventHoverEntered, const_cast<UINT32 *>(&kZero),
             mElement != nullptr && mElement->GetFocusable());
}

void CToggleSwitch::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (!LeaveShowing(X, Y, Buttons, Target)) {
    return;
  }
  RaiseEvent(kEventHoverLeft, const_cast<UINT32 *>(&kOne),
             mElement != nullptr && mElement->GetFocusable());
}

BOOLEAN CToggleSwitch::OnKey(UINT32 Key) {
  if (Key == UI_KEY_SELECT) {
    Activate();
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CToggleSwitch::OnFocusGained() {
  CControl::OnFocusGained();
  // The base handler has to run first, since the look is chosen from the focus state it leaves
  // behind.
  UpdateStateVisuals();
}

void CToggleSwitch::OnFocusLost() {
  CControl::OnFocusLost();
  UpdateStateVisuals();
}

void CToggleSwitch::OnXChanged() {
  if (track == nullptr) {
    return;
  }
  track->SetX(0);
  if (labelMode != 0 && leftLabel != nullptr && rightLabel != nullptr) {
    // Centres each label on its quarter point. With a track of 200 and labels 40 wide the left
    // edges are 50 - 20 = 30 and 150 - 20 = 130. At the half-track width of 100 set by
    // OnWidthChanged they become 0 and 100, so the labels meet in the middle.
    INT32 W = track->GetWidth();
    leftLabel->GetElement()->SetX(W / 4 - leftLabel->GetElement()->GetWidth() / 2);
    rightLabel->GetElement()->SetX(3 * W / 4 - rightLabel->GetElement()->GetWidth() / 2);
  }
}

void CToggleSwitch::OnYChanged() {
  if (track == nullptr) {
    return;
  }
  track->SetY(0);
  if (labelMode != 0 && leftLabel != nullptr && rightLabel != nullptr) {
    INT32 H = track->GetHeight();
    leftLabel->GetElement()->SetY(H / 2 - leftLabel->GetElement()->GetHeight() / 2);
    rightLabel->GetElement()->SetY(H / 2 - rightLabel->GetElement()->GetHeight() / 2);
  }
}

void CToggleSwitch::OnWidthChanged() {
  CControl::OnWidthChanged();
  if (track == nullptr || mInner == nullptr) {
    return;
  }
  track->SetWidth(mInner->GetWidth());
  if (labelMode != 0 && leftLabel != nullptr && rightLabel != nullptr) {
    leftLabel->GetElement()->SetWidth(track->GetWidth() / 2);
    rightLabel->GetElement()->SetWidth(track->GetWidth() / 2);
  }
}

void CToggleSwitch::OnHeightChanged() {
  CControl::OnHeightChanged();
  if (track != nullptr && mInner != nullptr) {
    track->SetHeight(mInner->GetHeight());
  }
}

// Sets the flags that let UpdateStateVisuals try the hovered and disabled images. A look counts
// when both of its positions have a file or an id; packages are not asked, as the constructor
// fills them for every slot. The flags are never cleared here, so a later property list can add a
// look but not withdraw it.
void CToggleSwitch::UpdateImageFlags() {
  auto Given = [&](UINT32 Slot) { return files[Slot] != nullptr || ids[Slot] != 0; };
  if (Given(TOGGLE_HOVERED_ON) && Given(TOGGLE_HOVERED_OFF)) {
    hoverImageSet = 1;
  }
  if (Given(TOGGLE_DISABLED_ON) && Given(TOGGLE_DISABLED_OFF)) {
    disabledImagesSet = 1;
  }
}

// Texts that exist are kept, so the first call decides the spelling: after ApplyProperties has
// made "On" and "Off", the upper-case request from SetValue changes nothing. Mode 1 gives the on
// and off words, any other mode reaching this point gives PWM and DC.
void CToggleSwitch::MakeTexts(BOOLEAN Upper) {
  if (leftText == nullptr) {
    leftText = NewText(labelMode == 1 ? (Upper ? u"ON" : u"On") : u"PWM");
  }
  if (rightText == nullptr) {
    rightText = NewText(labelMode == 1 ? (Upper ? u"OFF" : u"Off") : u"DC");
  }
  if (leftLabel != nullptr && leftText != nullptr) {
    leftLabel->SetText(leftText);
  }
  if (rightLabel != nullptr && rightText != nullptr) {
    rightLabel->SetText(rightText);
  }
}

void CToggleSwitch::ApplyProperties(const PROPERTY_RECORD *List) {
  CControl::ApplyProperties(List);
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Id = Record->Id;
    if (Id == 398) {
      // Only the low byte counts: 0x101 is mode 1, and 0x100 is mode 0, which hides the labels.
      labelMode = PropertyU32(Record) & 0xFF;
    } else if (Id >= 501 && Id <= 510) {
      UINT32 Slot = kFileSlots[Id - 501];
      // A repeated property replaces the earlier file, so the old block is freed first. The new
      // one is zeroed because a record shorter than a GUID fills only its front.
      FreeAndNull(&files[Slot]);
      files[Slot] = static_cast<EFI_GUID *>(MemAllocZeroed(sizeof(EFI_GUID)));
      if (files[Slot] != nullptr) {
        CopyMem(files[Slot], PropertyValue(Record),
                Record->Length < sizeof(EFI_GUID) ? Record->Length : sizeof(EFI_GUID));
      }
    } else if (Id >= 539 && Id <= 548) {
      UINT32 Slot = kGuidSlots[Id - 539];
      if (packages[Slot] != nullptr) {
        // Overwrites the package in place: a record shorter than a GUID leaves the remaining bytes
        // of the previous one.
        CopyMem(packages[Slot], PropertyValue(Record),
                Record->Length < sizeof(EFI_GUID) ? Record->Length : sizeof(EFI_GUID));
      }
    } else if (Id >= 549 && Id <= 558) {
      ids[kIdSlots[Id - 549]] = (UINT16)PropertyU32(Record);
    }
  }
  // Must follow the loop, which fills the slots, and precede UpdateStateVisuals, which reads the
  // flags.
  UpdateImageFlags();
  if (labelMode == 0) {
    if (leftLabel != nullptr && rightLabel != nullptr) {
      leftLabel->GetElement()->SetVisible(FALSE);
      rightLabel->GetElement()->SetVisible(FALSE);
    }
    return;
  }
  MakeTexts(FALSE);
  UpdateStateVisuals();
  OnXChanged();
  OnYChanged();
  OnWidthChanged();
  OnHeightChanged();
}

void CToggleSwitch::SetValue(VOID *Value, UINT32 Argument) {
  CControl::SetValue(Value, Argument);
  if (mValue != nullptr) {
    // The base call above has to come first, as mValue is read here. With no value the switch
    // keeps its last position.
    on = static_cast<const UINT8 *>(mValue)[0] != 0 ? 1 : 0;
  }
  if (labelMode != 0) {
    MakeTexts(TRUE);
  }
  UpdateStateVisuals();
}

void CToggleSwitch::SetState(UINT32 State) {
  CControl::SetState(State);
  if (track != nullptr) {
    track->SetVisible(State != CONTROL_STATE_HIDDEN);
  }
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

// A package image needs its id: an id of 0 names no image of the package.
BOOLEAN CToggleSwitch::ShowLook(UINT32 On, UINT32 Off) {
  UINT32 Slot = on ? On : Off;
  if (track == nullptr) {
    return FALSE;
  }
  // Files win over package images, but only as a pair: with a file for just one position the look
  // falls through to the packages. There only the id of the current position has to be set.
  if (files[On] != nullptr && files[Off] != nullptr) {
    track->SetShowImage(TRUE);
    track->SetPackageImage(files[Slot], 0);
    return TRUE;
  }
  if (packages[On] != nullptr && packages[Off] != nullptr && ids[Slot] != 0) {
    track->SetShowImage(TRUE);
    track->SetPackageImage(packages[Slot], ids[Slot]);
    return TRUE;
  }
  return FALSE;
}

// Disabled or held comes before hovered, hovered before focused, and normal is what remains. Look
// selects the text colour even when no image is found; in that case the track keeps the image it
// already shows.
void CToggleSwitch::UpdateStateVisuals() {
  UINT32 Look;
  if (state == CONTROL_STATE_DISABLED || held) {
    Look = LOOK_DISABLED;
    if (disabledImagesSet) {
      ShowLook(TOGGLE_DISABLED_ON, TOGGLE_DISABLED_OFF);
    }
  } else if (hovered) {
    Look = focused ? LOOK_HOVERED_FOCUSED : LOOK_HOVERED;
    // The combined image is tried only with focus; without focus, or when that look has no image,
    // the plain hovered one takes its place.
    BOOLEAN Shown = focused && ShowLook(TOGGLE_HOVERED_FOCUSED_ON, TOGGLE_HOVERED_FOCUSED_OFF);
    if (!Shown && hoverImageSet) {
      ShowLook(TOGGLE_HOVERED_ON, TOGGLE_HOVERED_OFF);
    }
  } else if (focused) {
    Look = LOOK_FOCUSED;
    ShowLook(TOGGLE_FOCUSED_ON, TOGGLE_FOCUSED_OFF);
  } else {
    Look = LOOK_NORMAL;
    // One normal file serves both positions.
    EFI_GUID *File = on && files[TOGGLE_NORMAL_ON] != nullptr ? files[TOGGLE_NORMAL_ON]
                                                              : files[TOGGLE_NORMAL_OFF];
    // When the switch is on but has no normal on id, the off slot's package and id are used
    // together.
    UINT32 Slot = on && ids[TOGGLE_NORMAL_ON] != 0 ? TOGGLE_NORMAL_ON : TOGGLE_NORMAL_OFF;
    if (track != nullptr && File != nullptr) {
      track->SetShowImage(TRUE);
      track->SetPackageImage(File, 0);
    } else if (track != nullptr && packages[Slot] != nullptr && ids[Slot] != 0) {
      track->SetShowImage(TRUE);
      track->SetPackageImage(packages[Slot], ids[Slot]);
    }
  }
  UINT32 Colour = textColours[Look];
  CLabel *Labels[] = {leftLabel, rightLabel};
  for (CLabel *Label : Labels) {
    CElement *Element = Label != nullptr ? Label->GetElement() : nullptr;
    // A colour of 0 means none was given and leaves the label alone; an equal colour is not set
    // again.
    if (Element != nullptr && Colour != 0 && Element->GetForegroundColour() != Colour) {
      Element->SetForegroundColour(Colour);
    }
  }
}
