/** @file
  Text layout of the labels: UTF-16 text measured on the glyph cache with
  the hinting-aware kerning correction, broken into lines at word or
  character boundaries, drawn character by character so that colour escapes
  can change the colour at any character.
**/
#pragma once

#include "gfx/SkPaint.h"
#include "gfx/SkRect.h"
#include "gui/core/GuiObject.h"

class SkCanvas;

constexpr INT32 kTextLayoutMaxLines = 50;

/// How lines are made: one line or several, measured by words or by characters.
enum : UINT8 {
  TEXT_WRAP_LINE_WORDS = 0,
  TEXT_WRAP_WORDS = 1,
  TEXT_WRAP_LINE_CHARS = 2,
  TEXT_WRAP_CHARS = 3,
};

/// Where the block of lines sits in the rectangle.
enum : UINT8 { TEXT_VALIGN_TOP = 0, TEXT_VALIGN_CENTRE = 1, TEXT_VALIGN_BOTTOM = 2 };

struct TEXT_LAYOUT {
  SkRect rect;
  float lineFactor;
  float lineGap;
  UINT8 wrapMode;
  UINT8 vAlignMode;
  CHAR16 *strippedText; ///< owned copy of text without its colour escapes
  INT32 strippedLength;
  const CHAR16 *text; ///< the caller's text, escapes included
  INT32 length;
  SkPaint paint;
  BOOLEAN caretOn;
  UINT16 caretIndex;
  UINT16 lineCount;
  UINT64 lineEnd[kTextLayoutMaxLines];
  UINT64 lineStart[kTextLayoutMaxLines];
  float lineY[kTextLayoutMaxLines];
};

/// wrapMode for a label's multiLine and wordWrap switches.
UINT8 TextWrapModeFor(BOOLEAN MultiLine, BOOLEAN WordWrap);

/// A layout with no text, line factor 1, line gap 4, one line by words, top aligned.
void TextLayoutInit(TEXT_LAYOUT *Layout);
/// Frees the stripped copy.
void TextLayoutRelease(TEXT_LAYOUT *Layout);

/**
  Keeps Text (not copied), Length and Paint and replaces the stripped copy by
  a fresh one of the first Length characters of Text.

  @retval EFI_SUCCESS           The layout holds the text.
  @retval EFI_OUT_OF_RESOURCES  No memory for the copy; the layout has no stripped text.
**/
EFI_STATUS TextLayoutSetText(TEXT_LAYOUT *Layout, const CHAR16 *Text, INT32 Length,
                             const SkPaint &Paint);

/**
  Characters of a colour escape starting at Text[Index] (of Length): its
  prefix ESC "[" or the five characters "\x1b[" up to and including its "m",
  or to the end when there is no "m".

  @return 0 when no escape starts there.
**/
INT32 TextEscapeLength(const CHAR16 *Text, INT32 Index, INT32 Length);

/**
  The colour an escape of Count characters at Text selects: its second
  number 30 to 45 picks one of sixteen colours, any other second number
  black. A missing second number (an empty one counts as missing) or an
  escape without an "m" within eight characters selects nothing.

  @retval TRUE   *Colour is set.
  @retval FALSE  The colour stays as it was.
**/
BOOLEAN TextEscapeColour(const CHAR16 *Text, INT32 Count, SkColor *Colour);

/// Width in whole pixels of the first End characters of Text (surrogate pairs are one glyph).
INT32 TextLayoutMeasureRun(const CHAR16 *Text, INT32 End, const SkPaint &Paint);

/**
  How many of the first End characters fit on one line of Width pixels,
  broken at a word start where one was seen, a newline always ending the
  line (and belonging to it). At least one character when End > 0.
**/
INT32 TextWrapWords(const CHAR16 *Text, INT32 End, const SkPaint &Paint, INT32 Width);

/// The characters up to and including the first at which the width reaches Width, or all End.
INT32 TextWrapChars(const CHAR16 *Text, INT32 End, const SkPaint &Paint, INT32 Width);

/// Height of every wrapped line of the stripped text; 0 for a rectangle of width 0 or less.
float TextMeasureHeight(const TEXT_LAYOUT *Layout);

/**
  Draws Text (Length characters, stripped of escapes) into the layout's
  rectangle with Paint, the colour changing where the layout's unstripped
  text has an escape, recording the lines and drawing the caret.
**/
void TextLayoutDraw(TEXT_LAYOUT *Layout, SkCanvas *Canvas, const CHAR16 *Text, INT32 Length,
                    const SkPaint &Paint);

/**
  Draws the caret of a line that starts at character LineStart of the
  stripped text, IndexInLine characters into it: a line 16 pixels upwards
  from the baseline Y, at the start of the next line when the caret stands
  right after a blank or newline that ended the line.
**/
void TextDrawCaret(TEXT_LAYOUT *Layout, SkCanvas *Canvas, INT32 LineStart, INT32 IndexInLine,
                   INT32 LineLength, float X0, float Y, float LineHeight, const SkPaint &Paint);
