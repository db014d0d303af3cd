/** @file
  The date picker: a date shown as one line of text that Enter turns into an
  editor of three fields (day, month, year), each with an up and a down
  button, and the buttons "Set" and "Cancel". The time picker is the same
  editor over hour, minute and second; both share this class.
**/
#pragma once

#include "gui/controls/Control.h"

class CButton;
class CLabel;
class CPackingLayout;

/// The data of the picker's event 23: the editor opens or closes.
enum : UINT32 { PICKER_EDITOR_OPENED = 3001, PICKER_EDITOR_CLOSED = 3002 };

/// Image-package slots of the picker (up, down, "Set", "Cancel" by normal, hover, focused).
constexpr UINT32 kPickerImageSlots = 12;

/// The picker's three fields.
constexpr INT32 kPickerFields = 3;

/// A date in the picker's editor: Day, Month, Year from 1990 to 2100.
class CDatePicker : public CControl {
public:
  ORN_GUI_POOL_DELETE
  /// The value label, the hidden editor panel with its buttons and fields.
  explicit CDatePicker(CElement *Parent);
  ~CDatePicker() override;

  /// A click outside the picker while the editor is open closes it.
  void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// The picker's hover does nothing.
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Closed: Enter opens; open: arrows move and step, Enter sets, Escape closes.
  BOOLEAN OnKey(UINT32 Key) override;
  /// The arrow events a command button raises act as the arrow keys while the editor is open.
  void OnEvent(UINT32 Code) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// The control's; a value is shown formatted by the value kind.
  void SetValue(VOID *Value, UINT32 Argument) override;
  /// The control's; visible unless hidden, with the looks.
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override;
  /// While closed: the state's text colour on the value label and the fields.
  void UpdateStateVisuals() override;

  /// Opens the editor on the value (Enter while closed).
  void OpenEditor();
  /// Hides the editor and gives the focus back to the picker; event (23, 3002).
  void CloseEditor();
  /// The working value into the value (the day cut to its month), event 9, closing.
  void CommitEditor();
  /// One step of field Field, up or down, shown in the field.
  void StepField(INT32 Field, BOOLEAN Up);

  CLabel *valueLabel = nullptr;
  CHAR16 *valueText = nullptr;
  UINT8 editorOpen = 0;
  CElement *panel = nullptr;
  CPackingLayout *panelLayout = nullptr;
  INT32 lastPanelHeight = -1;
  CButton *upButtons[kPickerFields] = {};
  CButton *downButtons[kPickerFields] = {};
  CButton *setButton = nullptr;
  CButton *cancelButton = nullptr;
  CLabel *fields[kPickerFields] = {};
  CHAR16 *fieldTexts[kPickerFields] = {};
  /// Day, month, year (the time picker: hour, minute, second).
  INT32 working[kPickerFields] = {};
  CElement *fieldElements[kPickerFields] = {};
  UINT16 pickerImageIds[kPickerImageSlots] = {};
  EFI_GUID *pickerImageGuids[kPickerImageSlots] = {};

protected:
  /// The working values from the value record.
  virtual void ReadWorking(const EFI_TIME &Value);
  /// The working values into the value record.
  virtual void WriteWorking(EFI_TIME *Value) const;
  /// The format of field Field's text.
  virtual const CHAR16 *FieldFormat(INT32 Field) const;
  /// Field Field's working value after one step.
  virtual INT32 SteppedValue(INT32 Field, BOOLEAN Up) const;

  /// The field label's text colour and shadow mark: on for the field the focus is on.
  void MarkField(INT32 Field, BOOLEAN On);

private:
  void BuildEditor();
  CButton *NewButton(CONTROL_CALLBACK Callback);
  CLabel *NewLabel(CElement *Parent, UINT32 Colour);
  void ShowEditorWidgets(UINT32 State);
  void ShowField(INT32 Field);
  void PlaceCommandLabel(CButton *Button, INT32 X, const CHAR16 *Text);
  void FitToValueLabel();
  void HandleOpenKey(UINT32 Key);
  INT32 FieldOf(const CElement *Element) const;
  BOOLEAN IsEditorElement(const CElement *Element) const;
  void ApplyCommandLook(CButton *Button);
  void ApplyImageProperty(UINT32 Id, const PROPERTY_RECORD *Record);
  void ApplyPackageImage(UINT32 Slot);
  void GroupButtons(UINT32 Group, CButton *Targets[kPickerFields]) const;
  void SetGroupImage(UINT32 Group, UINT32 Look, UINT16 Length, const UINT8 *Bytes, UINT16 Id);

  template <INT32 FIELD, BOOLEAN UP>
  static VOID OnStepButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
  static VOID OnCommandButton(VOID *Context, CONTROL_EVENT_RECORD *Event, BOOLEAN Set);
  static VOID OnSetButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
  static VOID OnCancelButton(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data);
};
