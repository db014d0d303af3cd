/*
 * Turns a button's pointer, key and action input into activation events carrying one of two
 * values, one for the badge and one for the button as a whole. The pointer and focus handlers keep
 * an over-badge flag, and UpdateStateVisuals combines it with the hover state to pick the badge's
 * picture, so a handler that changes the flag does so before it asks for the redraw.
 * ApplyProperties must supply the image ids and the badge's size before SetValue can place it.
 */
#include "gui/controls/BadgeButton.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/text/Label.h"

namespace {
constexpr INT32 kBadgeSize = 10;
constexpr INT32 kBadgeStrip = 23;
constexpr UINT16 kScanF4 = 0x0E;
constexpr UINT16 kScanDelete = 0x08;
} // namespace

CBadgeButton::CBadgeButton(CElement *Parent) : CButton(Parent) {
  if (mInner != nullptr) {
    badge = PoolNew<CElement>(mInner);
  }
  // The badge button's action reports the button's own value.
  if (action != nullptr) {
    // An action already in the slot is given up first, since overwriting the pointer would lose
    // it.
    action->Forget();
    action->Release();
  }
  action = PoolNew<CActionThunk>(this, [](CControl *Owner) {
    static_cast<CBadgeButton *>(Owner)->Report(BADGE_VALUE_BUTTON);
  });
}

void CBadgeButton::Report(UINT32 Value) const {
  // The value travels in the pointer itself: a receiver casts it back and must not dereference it.
  // The badge's 0 arrives as a null pointer.
  RaiseEvent(CONTROL_EVENT_ACTIVATED, reinterpret_cast<VOID *>((UINTN)Value),
             mElement != nullptr && mElement->GetFocusable());
}

void CBadgeButton::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)Buttons, (void)Target;
  if (IsIdle() || mInner == nullptr) {
    return;
  }
  INT32 W = mInner->GetWidth();
  INT32 H = mInner->GetHeight();
  // With W = 100 the strip is X 78 to 100 over the full height, wider than the hover zone in
  // OnPointerEnter.
  if (W - kBadgeStrip < X && X <= W && 0 < Y && Y <= H) {
    Report(BADGE_VALUE_BADGE);
  }
}

void CBadgeButton::OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  (void)X, (void)Y, (void)Buttons, (void)Target;
  if (IsIdle()) {
    return;
  }
  Report(BADGE_VALUE_BUTTON);
  UpdateStateVisuals();
}

void CBadgeButton::OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle() || mInner == nullptr) {
    return;
  }
  INT32 W = mInner->GetWidth();
  INT32 H = mInner->GetHeight();
  // With W = 100 and H = 30 the zone is X 86 to 95 and Y 11 to 25.
  BOOLEAN Over = W - 15 < X && X <= W - 5 && H / 2 - 5 < Y && Y <= H / 2 + 10;
  // The test of hovered lets the first entry through: off the badge, Over already equals the
  // cleared flag.
  if (Over == overBadge && hovered) {
    return;
  }
  overBadge = Over;
  CControl::OnPointerEnter(X, Y, Buttons, Target);
  UpdateStateVisuals();
  CWidget::OnPointerEnter(X, Y, Buttons, Target);
}

void CBadgeButton::OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) {
  if (IsIdle()) {
    return;
  }
  CControl::OnPointerLeave(X, Y, Buttons, Target);
  overBadge = FALSE;
  UpdateStateVisuals();
  CWidget::OnPointerLeave(X, Y, Buttons, Target);
}

BOOLEAN CBadgeButton::OnKey(UINT32 Key) {
  if (Key == UI_KEY_SELECT) {
    return TRUE;
  }
  // F4 and Delete are told apart by the application's key record, not by Key, so the record must
  // still describe this key press.
  UINT16 Scan = CApplication::GetInstance()->keyRecord.ScanCode;
  if (Scan == kScanF4 || Scan == kScanDelete) {
    Report(Scan == kScanF4 ? BADGE_VALUE_BUTTON : BADGE_VALUE_BADGE);
    return TRUE;
  }
  return CControl::OnKey(Key);
}

void CBadgeButton::OnFocusLost() {
  CControl::OnFocusLost();
  overBadge = FALSE;
  UpdateStateVisuals();
}

void CBadgeButton::ApplyProperties(const PROPERTY_RECORD *List) {
  // The button's ids are the badge button's too, but 392 and 397 are only stored.
  CButton::ApplyProperties(List);
  // Cleared after the base has read the list, so no record in it can leave these set.
  activateOnFocus = 0;
  focusedLabelBackground = 0;
  for (const PROPERTY_RECORD *Record = List; Record != nullptr; Record = Record->Next) {
    UINT32 Value = PropertyU32(Record);
    if (Record->Id == 392) {
      flag392 = Value;
    } else if (Record->Id == 397) {
      value397 = Value;
    } else if (Record->Id == 604) {
      badgeImage = (UINT16)Value;
    } else if (Record->Id == 605) {
      badgeImageHot = (UINT16)Value;
      if (badge != nullptr) {
        badge->SetWidth(kBadgeSize);
        badge->SetHeight(kBadgeSize);
      }
    }
  }
  // Both pictures are needed. An id missing from this list keeps its earlier value.
  badgeOn = badgeImage != 0 && badgeImageHot != 0;
}

void CBadgeButton::SetValue(VOID *Value, UINT32 Argument) {
  CButton::SetValue(Value, Argument);
  if (badge != nullptr && mInner != nullptr) {
    // A 10 x 10 badge in a 100 x 30 inner element lands at 85, 10.
    badge->SetX(mInner->GetWidth() - 5 - badge->GetWidth());
    badge->SetY(mInner->GetHeight() / 2 - badge->GetHeight() / 2);
  }
}

void CBadgeButton::SetState(UINT32 State) {
  CControl::SetState(State);
  if (State != CONTROL_STATE_HIDDEN) {
    UpdateStateVisuals();
  }
}

void CBadgeButton::UpdateStateVisuals() {
  CButton::UpdateStateVisuals();
  if (badge == nullptr) {
    return;
  }
  // Both badge pictures come from the hover image's package; without that package the badge stays
  // off.
  if (hovered && badgeOn && imagePackages[IMAGE_HOVER] != nullptr) {
    badge->SetShowImage(TRUE);
    badge->SetPackageImage(imagePackages[IMAGE_HOVER], overBadge ? badgeImageHot : badgeImage);
  } else {
    badge->SetShowImage(FALSE);
  }
}
