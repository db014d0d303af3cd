/** @file
  The text widget of the framework, and the hover tip built on it.
**/
#pragma once

#include "gfx/SkPaint.h"
#include "gui/core/Widget.h"
#include "gui/text/TextLayout.h"

class CLabel : public CWidget {
public:
  /**
    A label with its defaults on a new element under Parent; count 2 (the
    creator drops one after attaching). The element draws content of its own.
  **/
  explicit CLabel(CElement *Parent);
  ~CLabel() override;

  /**
    Keeps Text (the caller keeps it alive), sizes the element by its first
    size-to-content switch that is set and invalidates it. Nothing happens
    when both the new and the previous text are empty.
  **/
  void SetText(const CHAR16 *Text);
  /// Draws the text (with its shadow, glow and caret) into the element's cache.
  void Paint(SkCanvas *Canvas) override;

  /// The label's paint for its text: typeface of the font table, size, colour.
  SkPaint TextPaint() const;
  /// Width of the whole text without escapes; 0 without text or memory.
  INT32 MeasureTextWidth();

  INT32 fontSize = 18;
  INT32 padX = 0;
  INT32 padY = 0;
  BOOLEAN glow = FALSE;
  INT32 glowRadius = 0;
  INT32 vAlign = 1;
  INT32 hAlign = 0;
  const CHAR16 *text = nullptr;
  INT32 length = 0;
  BOOLEAN multiLine = TRUE;
  BOOLEAN wordWrap = TRUE;
  float lineFactor = 1.0f;
  float lineGap = 4.0f;
  INT32 shadowSize = 4;
  INT32 padRight = 0;
  INT32 offsetX = 0;
  UINT32 shadowColour = 0xFF000000;
  const CHAR8 *fontFamily = "Helvetica";
  const EFI_GUID *fontKey = nullptr;
  BOOLEAN caretOn = FALSE;
  UINT16 caretIndex = 0;
  SkCanvas *canvas = nullptr;
  SkPaint paint;
  SkRect area = {};
  TEXT_LAYOUT layout;

private:
  SkRect TextArea() const;
  void AlignVertically(SkRect *Area, const SkPaint &Paint);
  void DrawPass(SkCanvas *Canvas, SkRect Area, const SkPaint &Paint);
};

/**
  Gives Label a text of its owner's: New is shown and the text shown before,
  *Owned, is freed and replaced by New. A NULL New (no memory) leaves the
  label and *Owned as they are; a New the label does not take (both texts
  empty) is freed, so the label never keeps a freed text.
**/
VOID LabelTakeText(CLabel *Label, CHAR16 **Owned, CHAR16 *New);

class CTipBox : public CWidget {
public:
  /// An invisible white box under Parent with a label 3 pixels inside it.
  explicit CTipBox(CElement *Parent);
  ~CTipBox() override;

  /**
    Shows a copy of Text: the label takes it, the box becomes the label's
    size plus 3 pixels on every side.

    @retval EFI_SUCCESS           The box shows the text.
    @retval EFI_OUT_OF_RESOURCES  No memory for the copy; the box keeps its text.
  **/
  EFI_STATUS SetText(const CHAR16 *Text);
  void OnXChanged() override;
  void OnYChanged() override;
  void OnWidthChanged() override;

  CLabel *label = nullptr;
  CHAR16 *text = nullptr;
};
