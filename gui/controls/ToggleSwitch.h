/** @file
  The toggle switch: a track that shows the on or off image of its look and
  two small labels at a quarter and three quarters of its width. It never
  changes its own value: a click on the other half, or select, reports the
  requested value and the front end sets it back.
**/
#pragma once

#include "gui/controls/TextControl.h"

class CLabel;

/// Image slots of a switch: by look and position.
enum : UINT32 {
  TOGGLE_NORMAL_ON = 0,
  TOGGLE_FOCUSED_ON,
  TOGGLE_NORMAL_OFF,
  TOGGLE_FOCUSED_OFF,
  TOGGLE_DISABLED_ON,
  TOGGLE_DISABLED_OFF,
  TOGGLE_HOVERED_ON,
  TOGGLE_HOVERED_OFF,
  TOGGLE_HOVERED_FOCUSED_ON,
  TOGGLE_HOVERED_FOCUSED_OFF,
  TOGGLE_IMAGE_COUNT,
};

class CToggleSwitch : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CToggleSwitch(CElement *Parent);
  ~CToggleSwitch() override;

  /// A click on the half of the other position asks for it.
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Select asks for the other position; other keys are the control's.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void OnXChanged() override;
  void OnYChanged() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Reports the requested value: not the current one.
  void Activate() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The first byte of the value gives the position.
  void SetValue(VOID *Value, UINT32 Argument) override;
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override { return track; }
  void UpdateStateVisuals() override;

  UINT32 labelMode = 1;
  CLabel *leftLabel = nullptr;
  CLabel *rightLabel = nullptr;
  CHAR16 *leftText = nullptr;
  CHAR16 *rightText = nullptr;
  CElement *track = nullptr;
  EFI_GUID *files[TOGGLE_IMAGE_COUNT] = {};
  UINT16 ids[TOGGLE_IMAGE_COUNT] = {};
  EFI_GUID *packages[TOGGLE_IMAGE_COUNT] = {};
  UINT8 on = 0;

private:
  void MakeTexts(BOOLEAN Upper);
  void Request(UINT8 Value) const;
  /// Shows the image of the look whose on and off slots are On and Off; FALSE when it has none.
  BOOLEAN ShowLook(UINT32 On, UINT32 Off);
  void UpdateImageFlags();
};
