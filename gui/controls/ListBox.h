/** @file
  The list box: the options of a one-of choice as a column of text rows in a
  clipped viewport that a drag scrolls and flings. The keyboard moves a highlight over the rows,
Enter or a click reports the chosen row, + and - step the choice at once, Escape cancels. Each row
is a CListBoxItem, a text control that reports its activation through an action carrying its row
index; CListItem is the same row standing alone in a page list.

  Option texts are other drivers' strings: the two conventions read from
  them (the hidden third option and the colour tag) only look inside the
  text, and a text too short for its tag is shown as it stands.
**/
#pragma once

#include "gui/controls/TextControl.h"

class CListLayout;
class CScrollPanel;

/// The look a colour tag gives its row.
struct COLOUR_TAG {
  UINT16 Length;       ///< characters shown, from position 25 on
  UINT32 TextColour;   ///< ARGB
  UINT32 Background;   ///< ARGB
  const CHAR16 *Shown; ///< the first character shown, inside the tagged text
};

/// What the third option of a three-option list asks of the combo box.
struct DISPLAY_MARKER {
  UINT8 Kind;           ///< 1 show normally, 2 the locked custom display
  UINT16 Length;        ///< characters of the custom text, cut to the text's end and to 128
  UINT32 Colour;        ///< the custom text's colour
  const CHAR16 *Custom; ///< the custom text, inside the marker's text
};

/// Characters of an option text read at most: longer texts count as this long.
#define OPTION_TEXT_SCAN_LIMIT 4096

/**
  Reads a colour tag: "[:C", two hexadecimal digits n at 4-5, the text colour
  at 7-14, the background at 16-23 and n characters from 25 on.

  @retval TRUE   Text carries a whole tag; Tag holds it.
  @retval FALSE  NULL, no tag, or a text shorter than its tag (shown as it stands).
**/
BOOLEAN ReadColourTag(const CHAR16 *Text, COLOUR_TAG *Tag);

/**
  Whether Text is the 13-character marker that hides a third option: "[" and
  ":" first, "]" at position 12.

  @retval TRUE   The marker.
  @retval FALSE  NULL, shorter than 13 characters or another text.
**/
BOOLEAN IsHiddenOptionMarker(const CHAR16 *Text);

/**
  Reads the display marker of a third option; a text that is no marker gives
  kind 1.

  @param[in]  Text    The third option's text; NULL gives kind 1.
  @param[out] Marker  The marker.
**/
VOID ReadDisplayMarker(const CHAR16 *Text, DISPLAY_MARKER *Marker);

/// A row of a list box.
class CListBoxItem : public CTextControl {
public:
  ORN_GUI_POOL_DELETE
  /// A focusable white text row of Width under Parent, its label indented.
  CListBoxItem(CElement *Parent, INT32 Width);
  ~CListBoxItem() override;

  void OnClick(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  BOOLEAN OnKey(UINT32 Key) override { return CControl::OnKey(Key); }
  void OnFocusGained() override;
  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Runs the held action with the row's index.
  void Activate() override;
  CElement *GetChildHost() override { return nullptr; }
  /// Keeps Action (with a reference of its own) and Index; returns Action.
  virtual CActionThunk *SetActivation(CActionThunk *Action, INT32 Index);

  CActionThunk *action = nullptr;
  INT32 rowIndex = 0;
};

/// A row standing alone in a page list: select activates it.
class CListItem : public CListBoxItem {
public:
  ORN_GUI_POOL_DELETE
  /// A row whose action reports event 9 with no argument.
  CListItem(CElement *Parent, INT32 Width);
  /// Next is not taken; select activates.
  BOOLEAN OnKey(UINT32 Key) override;
  void OnFocusGained() override;

private:
  static VOID Report(CControl *Owner, INT32 Row);
};

/// Row colour overrides, by look: normal, focused, hovered, hovered and focused.
enum : UINT32 { ROW_LOOK_COUNT = 4 };

class CListBox : public CControl {
public:
  ORN_GUI_POOL_DELETE
  explicit CListBox(CElement *Parent);
  ~CListBox() override;

  void ApplyProperties(const PROPERTY_RECORD *List) override;
  /// Fills the rows from an option list (edit kind 202).
  void SetDescriptor(VOID *Descriptor) override;
  /// A 16-bit index (value kind 106) becomes the current value.
  void SetValue(VOID *Value, UINT32 Argument) override;
  void OnFocusGained() override;
  void OnFocusLost() override;
  /// With cancel on outside release, event 13.
  void OnLeftUpOutside(INT32 X, INT32 Y, UINT32 Buttons, CElement *Target) override;
  BOOLEAN OnKey(UINT32 Key) override;
  CElement *GetChildHost() override { return content; }
  void OnXChanged() override;
  void OnYChanged() override;
  void OnWidthChanged() override;
  void OnHeightChanged() override;

  /// The rows' action: reports Row, or ends the modal popup with it.
  static VOID ActivateRow(CControl *Owner, INT32 Row);
  /// The option count of the descriptor held; 0 without one.
  UINT16 OptionCount() const;
  /// The options of the descriptor held; NULL without them.
  struct OPTION_ENTRY *Options() const;
  /// 1 when a hidden third option was found.
  INT32 HiddenOptions() const { return mHidden; }
  /// Moves the highlight from row From to row To (focus lost, then gained).
  void MoveHighlight(INT32 From, INT32 To);
  /**
    Applies one of the colour properties 1010-1023: the list's own normal,
    focused and hovered text and background (1010-1015), then the row
    overrides (1016-1023).

    @retval TRUE   Id is one of them.
    @retval FALSE  Another id; nothing changed.
  **/
  BOOLEAN ApplyColourProperty(UINT32 Id, UINT32 Value);

  INT16 currentValue = 0;
  INT16 highlight = 0;
  INT16 pageRows = 10;
  INT32 rowCount = 0;
  CElement *content = nullptr;
  /// The scroll panel: its element is the viewport, its kinetic scroller drags the content.
  CScrollPanel *scroller = nullptr;
  CElement *viewport = nullptr;
  CListLayout *layout = nullptr;
  CControl **rows = nullptr;
  UINT32 rowText[ROW_LOOK_COUNT] = {};
  UINT32 rowBackground[ROW_LOOK_COUNT] = {};
  UINT8 cancelOnOutsideRelease = 0;

private:
  CListBoxItem *NewRow(INT32 Index);
  void FillRow(CControl *Row, const struct OPTION_ENTRY *Option);
  void ReleaseKeptTexts();
  CControl *Row(INT32 Index) const;
  BOOLEAN AboveView(INT32 Index) const;
  BOOLEAN BelowView(INT32 Index) const;
  void ScrollRow(INT32 Index, UINT32 Mode);
  void StepChoice(BOOLEAN Up);

  CActionThunk *mRowAction = nullptr;
  INT32 mHidden = 0;
  /// Option texts no row owns (the hidden option, colour tags): freed with the descriptor.
  CHAR16 **mKeptTexts = nullptr;
  INT32 mKeptCount = 0;
};
