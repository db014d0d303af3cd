/** @file
  The combo box: the current option of a one-of choice as a text with a
  drop-down button beside it. Opening it shows a list box below it (above
  when there is no room below); choosing a row closes the list and reports
  the choice. The list box holds and releases the value and the option list
  the combo box shows. A hidden third option can lock the combo box into a
  custom text in a custom colour without button and frame.
**/
#pragma once

#include "gui/controls/ListBox.h"

class CComboBox : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CComboBox(CElement *Parent);
  ~CComboBox() override;

  /// A release outside the combo box, its button and its rows closes the list.
  void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Open: left and right close, the rest is the list's. Closed: Enter opens, + and - step.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  /// Events of the list's rows stop here.
  void OnEvent(UINT32 Code) override { (void)Code; }
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  void SetValueKind(UINT32 Kind) override;
  void SetEditKind(UINT32 Kind) override;
  /// The list takes the value; the display text follows it (or the lock of a third option).
  void SetValue(VOID *Value, UINT32 Argument) override;
  void SetState(UINT32 State) override;
  /// The list takes (and owns) the option list.
  void SetDescriptor(VOID *Descriptor) override;
  CElement *GetChildHost() override;
  void UpdateStateVisuals() override;

  /// Shows the list below the combo box, or above it near the bottom of its frame.
  void Open();
  void Close();
  /// The button's callback: its activation opens or closes the list.
  static VOID OnButtonEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
  /// The list's callback: a chosen row closes it and is reported; a cancel closes it.
  static VOID OnListEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);

  CLabel *label = nullptr;
  CButton *button = nullptr;
  CListBox *list = nullptr;
  CHAR16 *displayText = nullptr;
  UINT8 open = 0;
  UINT8 locked = 0;
  /// Text colours kept by ApplyProperties: normal, focused, disabled, hovered.
  UINT32 savedText[4] = {};
  UINT8 openUpward = 1;

private:
  void ShowFrame(BOOLEAN On);
  void ShowCharacters(const CHAR16 *Text, UINT16 Length);
  void TakeMarker(const struct DISPLAY_MARKER &Marker);
};
