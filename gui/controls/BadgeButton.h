/** @file
  The badge button: a button with a 10 x 10 badge on its right edge that
  shows while the pointer is over the button and lights up while it is over
  the badge. A click on the badge's strip or Delete reports 0; the third
  button, F4 or the button's action report 3.
**/
#pragma once

#include "gui/controls/TextControl.h"

/// Values a badge button reports with event 9.
enum : UINT32 { BADGE_VALUE_BADGE = 0, BADGE_VALUE_BUTTON = 3 };

class CBadgeButton : public CButton {
public:
  ORN_GUI_POOL_DELETE
  explicit CBadgeButton(CElement *Parent);

  /// Only a click in the right 23 pixels of the inner element reports 0.
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Hover handling runs again only when the pointer crosses the badge zone's edge.
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Enter does nothing; F4 reports 3, Delete 0; others are the control's.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusLost() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  void SetValue(VOID *Value, UINT32 Argument) override;
  void SetState(UINT32 State) override;
  void UpdateStateVisuals() override;

  CElement *badge = nullptr;
  UINT16 badgeImage = 0;
  UINT16 badgeImageHot = 0;
  BOOLEAN badgeOn = FALSE;
  BOOLEAN overBadge = FALSE;
  UINT32 flag392 = 0;
  UINT32 value397 = 0;

private:
  void Report(UINT32 Value) const;
};
