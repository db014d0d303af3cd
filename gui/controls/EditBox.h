/** @file
  The edit box: the text and number entry of the setup pages (numeric and
  string questions, passwords, the front end's own input boxes). It keeps the
  committed text (the last value given to it) and the entry being typed,
  checks a number against its range and step when it is committed, steps
  numbers with + and -, masks passwords, reports changes to its callback and
  brings up the on-screen keyboard when it is clicked.
**/
#pragma once

#include "gui/controls/Control.h"

class CLabel;

/// gEditConfirmFlags: a text entry is being committed by + (bit 0) or by - (bit 1).
enum : UINT64 { EDIT_CONFIRM_PLUS = 1, EDIT_CONFIRM_MINUS = 2 };

/// Set only while + or - commits a text entry; the setup-services protocol reports it.
extern UINT64 gEditConfirmFlags;

class CEditBox : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CEditBox(CElement *Parent);
  /// Wipes the committed text, the entry, the mask and a password value before they are freed.
  ~CEditBox() override;

  /// A release elsewhere: hides the keyboard and, with commit at once, commits a changed entry.
  void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Brings up the on-screen keyboard with the layout of the value kind.
  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerEnter(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  void OnPointerLeave(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  /// Typing, backspace, + and -, Enter (commit) and the navigation keys.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;
  /// An empty entry shows the committed text again; commit at once commits a changed entry.
  void OnFocusLost() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Takes the display flags and the length limits from the descriptor held.
  void SetValueKind(UINT32 Kind) override;
  /// The value becomes the committed text and a fresh entry.
  void SetValue(VOID *Value, UINT32 Argument) override;
  CElement *GetChildHost() override;
  /// Background, text, frame and fill of the look that state, hover and focus give; hovered and
  /// focused keeps the focused frame and fill where its own colours are 0.
  void UpdateStateVisuals() override;

  CHAR16 *committedText = nullptr;
  CHAR16 maskCharacter = u'*';
  CHAR16 *entry = nullptr;
  CHAR16 *mask = nullptr;
  UINT16 entryLength = 0;
  UINT16 minimumLength = 0;
  UINT16 maximumLength = 0;
  UINT8 displayFlags = 0;
  CLabel *label = nullptr;
  UINT8 commitAtOnce = 0;
  UINT8 modified = 0;

private:
  BOOLEAN IsNumber() const;
  BOOLEAN IsPassword() const;
  BOOLEAN TypeCharacter(UINT32 Key, BOOLEAN ClearFirst);
  BOOLEAN StepKey(UINT32 Key);
  BOOLEAN StepNumber(BOOLEAN Up);
  BOOLEAN Commit();
  VOID CommitNumber();
  BOOLEAN InRange(const struct NUMERIC_RANGE &Range, UINT64 Value) const;
  BOOLEAN ParseNumber(const CHAR16 *Text, UINT64 *Value) const;
  BOOLEAN ShowNumber(UINT64 Value);
  BOOLEAN PasswordCharacter(UINT32 Key, CHAR16 *Character);
  VOID SetCommitted(CHAR16 *Text);
  VOID TakeText(const CHAR16 *Text);
  VOID ShowEntry();
  VOID ReleaseEntry();
  VOID ReleaseText(CHAR16 **Text, UINTN Characters);
  VOID ReleaseSecretValue();
  BOOLEAN ReadRange(struct NUMERIC_RANGE *Range) const;
  VOID CommitAtOnceIfModified();

  UINT16 mCapacity = 0;
};
