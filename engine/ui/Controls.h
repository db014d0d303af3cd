/** @file
  The engine's text-mode control classes: the registration table that finds
  a class by engine control type, the slots the classes share, the one-line
  edit base EDIT_CONTROL, the label, the string control and the memo.

  Every class is a CONTROL (engine/ui/UiObject.h) followed by its own fields,
  with a method table in the OBJECT_METHODS order. The tables are writable:
  a class that calls one of its own slots calls it through its table.
**/
#pragma once

#include "engine/expr/Condition.h"
#include "engine/ui/UiObject.h"

// Engine control types (CONTROL_INFO.ControlType).
#define CONTROL_TYPE_SUBMENU 0x01
#define CONTROL_TYPE_LABEL 0x02
#define CONTROL_TYPE_TEXT 0x03
#define CONTROL_TYPE_DATE 0x04
#define CONTROL_TYPE_TIME 0x05
#define CONTROL_TYPE_ONE_OF 0x06
#define CONTROL_TYPE_MEMO 0x08
#define CONTROL_TYPE_CHECKBOX 0x0A
#define CONTROL_TYPE_NUMERIC 0x0B
#define CONTROL_TYPE_PASSWORD 0x0D
#define CONTROL_TYPE_TAB_BAR 0x0E
#define CONTROL_TYPE_ORDERED_LIST 0x0F
#define CONTROL_TYPE_STRING 0x13
#define CONTROL_TYPE_ACTION 0x1B
#define CONTROL_TYPE_RESET 0x1C

/// Foreground of a greyed-out control's text.
#define CONTROL_GRAYOUT_FOREGROUND 0x08

/// Frame kinds (the kind a control placed in a frame keeps in ClassData).
#define FRAME_KIND_CONTROLS 0
#define FRAME_KIND_TITLE 1
#define FRAME_KIND_HELP 2
#define FRAME_KIND_LEGEND 3
#define FRAME_KIND_TAB_BAR 4
#define FRAME_KIND_VERSION 5

/// One frame of the page layout.
typedef struct {
  UINT32 Kind;
  UINT32 Enabled;
  UINT8 Width;
  UINT8 Height;
  UINT8 Top;
  UINT8 Left;
  UINT8 Foreground;
  UINT8 Background;
  UINT8 Reserved[6];
} FRAME_LAYOUT_ROW;

static_assert(sizeof(FRAME_LAYOUT_ROW) == 20, "a frame layout row is 20 bytes");

/// What the control classes read of the frame that holds them (the get-height
/// slots' frame argument): the frame object's head and its layout row.
typedef struct {
  UI_OBJECT Object;
  FRAME_LAYOUT_ROW Layout;
} FRAME_HEAD;

/// Layout values the classes read: the column (from a control's left edge)
/// where values start, the columns a frame keeps free at its right, the
/// indent of a prompt's continuation lines. 80-column values until the
/// screen layout sets others.
extern UINT8 gLabelWidth;
extern UINT8 gFrameMargin;
extern UINT8 gPromptIndent;

/**
  Evaluates a control's conditions to a condition code: ControlEvalConditions,
  unless a test puts another in; NULL counts every control as shown.
**/
typedef UINT8 (*CONTROL_CONDITION_EVALUATOR)(const CONTROL_INFO *Control);
extern CONTROL_CONDITION_EVALUATOR gControlConditionEvaluator;

/// The condition code of a control (CONDITION_SHOWN without an evaluator).
UINT8 ControlConditionCode(CONTROL *Control);

/// The control's opcode (NULL when it has none).
const UINT8 *ControlOpcode(const CONTROL *Control);

/// The control's package list: the engine's own for CONTROL_HANDLE_ENGINE.
EFI_HII_HANDLE ControlPackageList(const CONTROL *Control);

/// A string of the control's package list; NULL for id 0 or 0xFFFF or a missing string.
CHAR16 *ControlFetchString(const CONTROL *Control, UINT16 StringId);

//
// ---- the registration table ---------------------------------------------------------
//

/// One row: a control type, its class, and the callback its controls get.
typedef struct {
  UINT64 ControlType;
  OBJECT_METHODS *Methods; ///< NULL: the class is not carried; no control is made
  UINT64 CallbackFlag;     ///< 1: install Callback with EventRecord
  OBJECT_CALLBACK Callback;
  CONTROL_EVENT *EventRecord;
} CONTROL_TYPE_ENTRY;

/// 15 rows and an all-zero end row.
extern CONTROL_TYPE_ENTRY gControlTypeTable[16];

/// The row of a control type; NULL when the type has none.
CONTROL_TYPE_ENTRY *ControlTypeFind(UINT64 ControlType);

/**
  Registers the class and callback of a control type whose class lives
  elsewhere (the page browser's callbacks, the password control).

  @retval EFI_SUCCESS    The row holds them (a NULL argument keeps the old value).
  @retval EFI_NOT_FOUND  The type has no row.
**/
EFI_STATUS ControlTypeRegister(UINT64 ControlType, OBJECT_METHODS *Methods,
                               OBJECT_CALLBACK Callback);

//
// ---- shared slots ---------------------------------------------------------------------
//

/**
  Focus on is refused for a control whose conditions are not "shown";
  a focused control stays focused when asked again.

  @retval EFI_SUCCESS      Stored.
  @retval EFI_UNSUPPORTED  Refused.
**/
EFI_STATUS EFIAPI ControlSetFocus(IN VOID *Control, IN BOOLEAN On);
/// Rows of the prompt wrapped to the frame's width minus 2; at least 1.
EFI_STATUS EFIAPI ControlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);
/// Rows of the prompt wrapped to the label column; at least 1.
EFI_STATUS EFIAPI ControlGetPromptHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                         OUT UINT16 *Rows);
EFI_STATUS EFIAPI ControlInheritSetCallback(IN VOID *Control, IN VOID *Container,
                                            IN OBJECT_CALLBACK Callback, IN VOID *Cookie);
EFI_STATUS EFIAPI ControlInheritSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row);
EFI_STATUS EFIAPI ControlInheritSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
EFI_STATUS EFIAPI ControlInheritSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                              IN UINT8 Background);

/// The layout the destroy slots below free by: a control whose class keeps
/// one owned buffer behind its selected colour pair (string, password).
typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  CHAR16 *Buffer;
} CONTROL_WITH_BUFFER;

/// The layout ControlDestroyFreeText frees by: the buffer right after the CONTROL.
typedef struct {
  CONTROL Control;
  VOID *Buffer;
} CONTROL_WITH_TEXT;

/// CONTROL destroy; frees the first buffer (wiped first for a password
/// control); frees the instance when asked. Label, action and reset have no buffer.
EFI_STATUS EFIAPI ControlDestroyFreeBuffer(IN VOID *Control, IN BOOLEAN Free);
/// CONTROL destroy; frees the instance when asked.
EFI_STATUS EFIAPI ControlDestroyNoBuffer(IN VOID *Control, IN BOOLEAN Free);
/// CONTROL destroy; when asked, frees the buffer after the CONTROL and the instance.
EFI_STATUS EFIAPI ControlDestroyFreeText(IN VOID *Control, IN BOOLEAN Free);

//
// ---- EDIT_CONTROL -----------------------------------------------------------------------
//

typedef struct {
  CONTROL Control;
  CHAR16 *Text;      ///< Capacity + 1 characters
  CHAR16 *SavedText; ///< the value before editing began
  UINT8 LabelWidth;
  UINT16 Capacity;     ///< characters
  UINT16 VisibleWidth; ///< cells
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 SelectedForeground;
  UINT8 EditBackground;
  UINT8 EditForeground;
  CHAR16 Echo; ///< 0: the text is shown
} EDIT_CONTROL;

extern OBJECT_METHODS gEditControlMethods;

EFI_STATUS EFIAPI EditCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI EditCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
/**
  CONTROL initialise, colours, label width, capacity (4 below 2 storage
  bytes, else 3 characters per byte when not yet set), the text read from the
  variable cache, '*' echo for a PASSWORD opcode.

  @retval EFI_OUT_OF_RESOURCES  A buffer could not be allocated.
  @return CONTROL initialise's failure.
**/
EFI_STATUS EFIAPI EditCtlInitialise(IN VOID *Control, IN VOID *Info);
/// @return EFI_SUCCESS, 3 for a greyed-out control, EFI_UNSUPPORTED when hidden.
EFI_STATUS EFIAPI EditCtlDraw(IN VOID *Control);
EFI_STATUS EFIAPI EditCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI EditCtlSetFocus(IN VOID *Control, IN BOOLEAN On);

//
// ---- LABEL_CONTROL ----------------------------------------------------------------------
//

typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
} LABEL_CONTROL;

extern OBJECT_METHODS gLabelControlMethods;

EFI_STATUS EFIAPI LabelCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI LabelCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI LabelCtlDraw(IN VOID *Control);
/// Select calls the callback with the container and the cookie.
EFI_STATUS EFIAPI LabelCtlHandleAction(IN VOID *Control, IN ACTION *Action);

/**
  The one-line drawing of label, action, reset and password controls: Text
  (a single space for NULL) cut to the width or drawn as a block, in the
  selected pair when focused, foreground 8 when greyed out.

  @return EFI_SUCCESS, 3 for grayout, EFI_UNSUPPORTED when hidden.
**/
EFI_STATUS ControlDrawOneLine(CONTROL *Control, const CHAR16 *Text, UINT8 SelectedForeground,
                              UINT8 SelectedBackground);

//
// ---- STRING_CONTROL ---------------------------------------------------------------------
//

typedef struct {
  CONTROL Control;
  UINT8 SelectedForeground;
  UINT8 SelectedBackground;
  CHAR16 *Text;  ///< the value as last read or edited
  CHAR16 *Spare; ///< same size
  UINT8 LabelWidth;
  UINT16 Length; ///< characters
  UINT16 VisibleWidth;
  UINT8 ValueForegroundFocused;
  UINT8 ValueForeground;
  UINT8 RefreshCountdown;
} STRING_CONTROL;

static_assert(__builtin_offsetof(STRING_CONTROL, Text) ==
                  __builtin_offsetof(CONTROL_WITH_BUFFER, Buffer),
              "the string's text is its first buffer");

extern OBJECT_METHODS gStringControlMethods;

EFI_STATUS EFIAPI StringCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI StringCtlInitialise(IN VOID *Control, IN VOID *Info);
EFI_STATUS EFIAPI StringCtlDraw(IN VOID *Control);
/**
  Select opens an edit box on the text; an accepted text outside the opcode's
  length range is refused with "Invalid Input Range".

  @retval EFI_SUCCESS      Handled (also a cancelled edit).
  @retval EFI_ABORTED      The new text was refused; the old one is kept.
  @retval EFI_UNSUPPORTED  Not for this control (read-only, other keys).
**/
EFI_STATUS EFIAPI StringCtlHandleAction(IN VOID *Control, IN ACTION *Action);
EFI_STATUS EFIAPI StringCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);
/**
  One edit box on Text with the prompt PromptId; waits for OK or cancel.

  @param[in,out] Text  Pool text; replaced by a new pool copy of the typed text on OK.

  @retval EFI_SUCCESS           OK.
  @retval EFI_UNSUPPORTED       Cancelled.
  @retval EFI_OUT_OF_RESOURCES  No memory.
**/
/**
  Asks for a text in an edit box over the control's opcode with another
  prompt (PromptId), shown under HiiHandle as ControlType. *Text is the text
  the box starts with (NULL: empty) and, on Enter, is replaced by a new pool
  copy of what was typed (a secret's old text is wiped before it is freed).

  @retval EFI_UNSUPPORTED  The box was left without Enter, or the control has no opcode.
**/
EFI_STATUS ControlEditPrompt(CONTROL *Control, UINT64 HiiHandle, UINT16 ControlType,
                             UINT16 PromptId, BOOLEAN Secret, CHAR16 **Text);
EFI_STATUS StringCtlPrompt(STRING_CONTROL *Control, UINT16 PromptId, CHAR16 **Text);

//
// ---- MEMO_CONTROL -----------------------------------------------------------------------
//

#define MEMO_ALIGN_CENTRE 0
#define MEMO_ALIGN_LEFT 1
#define MEMO_ALIGN_RIGHT 2

typedef struct {
  CONTROL Control;
  UINT8 Alignment;
  UINT8 LinesDrawn;
  CHAR16 *BlankLine; ///< Width spaces
  UINT16 ScrollOffset;
  UINT8 RefreshCountdown;
} MEMO_CONTROL;

extern OBJECT_METHODS gMemoControlMethods;

EFI_STATUS EFIAPI MemoCtlCreate(IN OUT VOID **Control);
EFI_STATUS EFIAPI MemoCtlDestroy(IN VOID *Control, IN BOOLEAN Free);
EFI_STATUS EFIAPI MemoCtlInitialise(IN VOID *Control, IN VOID *Info);
/**
  Draws the title string of the memo's opcode wrapped to its width.

  @retval EFI_SUCCESS           Drawn (3 when greyed out).
  @retval EFI_UNSUPPORTED       Hidden.
  @retval EFI_OUT_OF_RESOURCES  No text, or no memory.
**/
EFI_STATUS EFIAPI MemoCtlDraw(IN VOID *Control);
/// Ticks count the refresh down; help keys scroll in a help frame; keys stay unconsumed.
EFI_STATUS EFIAPI MemoCtlHandleAction(IN VOID *Control, IN ACTION *Action);
/// Stores the size and rebuilds the blank line (EFI_OUT_OF_RESOURCES when that fails).
EFI_STATUS EFIAPI MemoCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height);
/// Rows of the text wrapped to the width (the frame's, with a frame).
EFI_STATUS EFIAPI MemoCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows);
/// Slot 11: alignment 0, 1 or 2; EFI_INVALID_PARAMETER for another value.
EFI_STATUS EFIAPI MemoCtlSetStyle(IN VOID *Control, IN UINTN Alignment);
