/** @file
  The two most used controls: the text control, a value shown as one label
  that can size the control to the text, and the button, a focusable,
  activatable face with a label and an optional icon beside or above it.
**/
#pragma once

#include "gui/controls/Control.h"

class CLabel;

/// Icon placement of a button.
enum : UINT32 { ICON_MODE_NONE = 0, ICON_MODE_LEFT = 1, ICON_MODE_RIGHT = 2, ICON_MODE_ABOVE = 3 };

/// A reference-counted action whose Invoke runs the owning control's activation.
class CActionThunk {
public:
  ORN_GUI_POOL_DELETE
  typedef VOID (*ACTION)(CControl *Owner);
  /// The action of a row: the owner learns which row ran it.
  typedef VOID (*ROW_ACTION)(CControl *Owner, INT32 Row);
  /// An action that runs Run (Owner) with a count of 1.
  CActionThunk(CControl *Owner, ACTION Run) : mOwner(Owner), mRun(Run) {}
  /// An action that runs Run (Owner, row) with a count of 1.
  CActionThunk(CControl *Owner, ROW_ACTION Run) : mOwner(Owner), mRun(nullptr), mRunRow(Run) {}
  virtual ~CActionThunk() = default;
  void AddRef() { ++mRefCount; }
  /// The last reference frees the action.
  void Release() {
    if (--mRefCount == 0) {
      delete this;
    }
  }
  /// Runs the owner's action; nothing once the owner has gone.
  virtual void Invoke();
  /// Runs the owner's row action for Row (the plain action when it has none).
  virtual void Invoke(INT32 Row);
  /// The owner is going: the action stays safe to call.
  void Forget() { mOwner = nullptr; }

private:
  CControl *mOwner;
  ACTION mRun;
  ROW_ACTION mRunRow = nullptr;
  UINT32 mRefCount = 1;
};

/// A value shown as one label.
class CTextControl : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CTextControl(CElement *Parent);
  ~CTextControl() override;

  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Formats the value; an empty text keeps the label's text but collapses a height that follows
  /// it.
  void SetValue(VOID *Value, UINT32 Argument) override;
  void SetState(UINT32 State) override;
  CElement *GetChildHost() override;
  /// Text colour on the label, background on the control, by the look.
  void UpdateStateVisuals() override;

  CHAR16 *text = nullptr;
  UINT16 textLength = 0;
  CLabel *label = nullptr;
  UINT16 maximumHeight = 0;
};

/// A focusable face with a label and an optional icon.
class CButton : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CButton(CElement *Parent);
  ~CButton() override;

  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Enter activates; other keys are the base's.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  /// Runs the action, then the looks.
  void Activate() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Formats the value and lays out face, label and icon by the icon mode.
  void SetValue(VOID *Value, UINT32 Argument) override;
  CElement *GetChildHost() override { return face; }
  void UpdateStateVisuals() override;

  /// The activation the action runs: event 29 with report hover, then 9.
  void RaiseActivation();

  CHAR16 *text = nullptr;
  CLabel *label = nullptr;
  CElement *face = nullptr;
  CElement *icon = nullptr;
  UINT32 iconMode = ICON_MODE_NONE;
  INT32 buttonWidth = 200;
  UINT8 activateOnFocus = 0;
  UINT32 focusedLabelBackground = 0;
  UINT32 labelBackground = 0;
  UINT16 rememberedAlpha = 255;
  UINT8 activateWhenNotFocusable = 0;
  UINT8 reportHover = 0;
  CActionThunk *action = nullptr;

private:
  BOOLEAN HasIcon() const;
  void LayOutIcon(CElement *L);
  BOOLEAN RaiseButtonEvent(UINT32 Code, VOID *Data) const;
  void ApplyLabelBackground(UINT32 Colour, BOOLEAN EvenZero);
};
