/** @file
  The static text control: a prompt and an optional second text in the
  value column, fetched again on every draw (drivers update them).
**/
#include "engine/SupportLib.h"
#include "engine/ifr/IfrFields.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

// Shows a prompt and an optional second text side by side, and keeps private copies of both.
// TextFetch reads the strings named by the TEXT opcode and stores them through TextCtlSetTexts;
// Initialise, Draw and GetHeight all go through it, so measuring and painting follow the current
// strings. Texts can also be supplied through the Extra1 slot, and these last for a control
// without a TEXT opcode. A tick only counts down to the next refresh, as the drawing itself
// fetches the strings.
OBJECT_METHODS gTextControlMethods = {
    .Create = TextCtlCreate,
    .Destroy = TextCtlDestroy,
    .Initialise = TextCtlInitialise,
    .Draw = TextCtlDraw,
    .HandleAction = TextCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, ObjectUnsupported),
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = TextCtlGetHeight,
    .Extra1 = TextCtlSetTextsSlot,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI TextCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(TEXT_CONTROL), &gControlMethods, &gTextControlMethods);
}

EFI_STATUS EFIAPI TextCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  TEXT_CONTROL *Self = static_cast<TEXT_CONTROL *>(Control);
  // The base is torn down with Free FALSE so that the instance survives long enough for its two
  // text pointers to be read and freed.
  gControlMethods.Destroy(Control, FALSE);
  FreeAndNull(&Self->FirstText);
  FreeAndNull(&Self->SecondText);
  if (Free) {
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

/// Fetches both texts of a TEXT opcode; FALSE when a string it names is missing.
static BOOLEAN TextFetch(TEXT_CONTROL *Self) {
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  // Not a failure: a control without a TEXT opcode keeps the texts it was given through
  // TextCtlSetTexts.
  if (Opcode == nullptr || IfrOpCode(Opcode) != EFI_IFR_TEXT_OP) {
    return TRUE;
  }
  UINT16 FirstId = IfrStatementPrompt(Opcode);
  UINT16 SecondId = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_TEXT, TextTwo));
  CHAR16 *First = ControlFetchString(&Self->Control, FirstId);
  CHAR16 *Second = ControlFetchString(&Self->Control, SecondId);
  // Id 0 means that no string was asked for, so only a non-zero id that yields nothing makes the
  // fetch incomplete.
  BOOLEAN Complete = (First != nullptr || FirstId == 0) && (Second != nullptr || SecondId == 0);
  // A text that did arrive is stored even when the other is missing; the missing one keeps its
  // previous copy.
  if (First != nullptr || Second != nullptr) {
    TextCtlSetTexts(Self, First, Second);
  }
  // TextCtlSetTexts made its own copies, so the fetched strings are released here.
  FreeAndNull(&First);
  FreeAndNull(&Second);
  return Complete;
}

EFI_STATUS EFIAPI TextCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TEXT_CONTROL *Self = static_cast<TEXT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  Base->Background = UiColour(1);
  Base->Foreground = CONTROL_GRAYOUT_FOREGROUND;
  // Has to follow the base initialise, which supplies the Info that the opcode is found through.
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  Self->LabelWidth = gLabelWidth;
  Self->RefreshCountdown = BrowserRefreshInterval(Base);
  // The result is ignored on purpose of control flow: a missing string does not stop creation, and
  // Draw fetches again and reports it.
  TextFetch(Self);
  return EFI_SUCCESS;
}

EFI_STATUS TextCtlSetTexts(TEXT_CONTROL *Control, const CHAR16 *First, const CHAR16 *Second) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (First != nullptr) {
    // Copied before the old text is freed, so a failed allocation leaves the old text in place,
    // and passing the control's own text is harmless. NULL means keep what is there. If the second
    // copy fails, the first text has already been replaced.
    CHAR16 *Copy = WideStrDup(First);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreeAndNull(&Control->FirstText);
    Control->FirstText = Copy;
  }
  if (Second != nullptr) {
    CHAR16 *Copy = WideStrDup(Second);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreeAndNull(&Control->SecondText);
    Control->SecondText = Copy;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextCtlSetTextsSlot(IN VOID *Control, IN UINTN Argument) {
  // The slot's integer argument carries the address of an array of two string pointers, first text
  // then second; either entry may be NULL to keep the current text.
  const CHAR16 *const *Texts = reinterpret_cast<const CHAR16 *const *>(Argument);
  if (Texts == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return TextCtlSetTexts(static_cast<TEXT_CONTROL *>(Control), Texts[0], Texts[1]);
}

/// Text cut to Cells (Height below 2) or as a block Cells wide.
static VOID DrawPart(UINT64 Column, UINT64 Row, INTN Cells, UINT16 Height, const CHAR16 *Text,
                     UINT8 Attribute) {
  if (Cells <= 0 || Text == nullptr) {
    return;
  }
  if (Height >= 2) {
    ScreenDrawTextBlock(Column, Row, (UINT64)Cells, Height, Text, Attribute);
    return;
  }
  CHAR16 *Cut = WideStrDup(Text);
  if (Cut == nullptr) {
    return;
  }
  // Cutting writes a terminator into the string, hence the private copy; the caller's text stays
  // whole for later drawing and measuring.
  Cut[ScreenFitWidth(Cut, (UINT64)Cells)] = 0;
  ScreenDrawString(Column, Row, Cut, Attribute);
  FreeAndNull(&Cut);
}

EFI_STATUS EFIAPI TextCtlDraw(IN VOID *Control) {
  TEXT_CONTROL *Self = static_cast<TEXT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  UINT8 Code = ControlConditionCode(Base);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_UNSUPPORTED;
  }
  if (!TextFetch(Self)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Reached when the prompt has id 0 and no text was set earlier; a second text alone is not
  // drawn.
  if (Self->FirstText == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Only the background comes from the control. The foreground is fixed, so a change to
  // Base->Foreground has no effect here.
  UINT8 Attribute = (UINT8)(CONTROL_GRAYOUT_FOREGROUND | Base->Background);
  // The prompt ends at the label column: label width 30 and column 2 leave 28 cells. DrawPart
  // skips a result of 0 or less, which is why the sum is signed.
  DrawPart(Base->Column, Base->Row, (INTN)Self->LabelWidth - (INTN)Base->Column, Base->Height,
           Self->FirstText, Attribute);
  if (Self->SecondText != nullptr) {
    // Width 50, column 2 and label width 30 give 50 + 2 - 30 - 2 = 20 cells, drawn from column 32.
    INTN Cells = (INTN)Base->Width + (INTN)Base->Column - (INTN)Self->LabelWidth - 2;
    DrawPart((UINT64)Base->Column + Self->LabelWidth, Base->Row, Cells, Base->Height,
             Self->SecondText, Attribute);
  }
  // Both row numbers are inclusive: height 3 at row 5 marks rows 5 to 7, while height 0 or 1 marks
  // one row.
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + (Base->Height > 1 ? Base->Height - 1 : 0));
  return Code == CONDITION_GREYED ? (EFI_STATUS)CONDITION_GREYED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  TEXT_CONTROL *Self = static_cast<TEXT_CONTROL *>(Control);
  if (Action == nullptr || Action->Kind != ACTION_TICK) {
    return EFI_UNSUPPORTED;
  }
  // EFI_SUCCESS tells the caller that the refresh is due; other ticks look the same as an
  // unhandled action.
  return BrowserRefreshTickDue(&Self->Control, &Self->RefreshCountdown) ? EFI_SUCCESS
                                                                        : EFI_UNSUPPORTED;
}

static UINT16 WrappedLines(const CHAR16 *Text, INTN Width) {
  if (Text == nullptr || Width <= 0) {
    return 0;
  }
  UINT16 Lines = 0;
  // Only the line count is wanted, so the wrapped copy is dropped at once.
  CHAR16 *Wrapped = ScreenWrapText(Text, (UINT64)Width, &Lines);
  FreeAndNull(&Wrapped);
  return Lines;
}

EFI_STATUS EFIAPI TextCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  TEXT_CONTROL *Self = static_cast<TEXT_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Fetched first because a changed string may need a different number of rows.
  TextFetch(Self);
  INTN FrameWidth = Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Width
                                     : (INTN)Self->Control.Width;
  INTN FrameLeft = Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
  // A frame 60 wide with label width 30 leaves 60 - 30 - 2 = 28 cells for the second text. No room
  // at all counts as 0 lines.
  UINT16 Second = WrappedLines(Self->SecondText, FrameWidth - (INTN)Self->LabelWidth - 2);
  UINT16 First = WrappedLines(Self->FirstText, (INTN)Self->LabelWidth - FrameLeft - gFrameMargin);
  // The texts stand side by side, so the taller one decides: 3 and 2 lines need 3 rows. With no
  // text the control still takes one row.
  UINT16 Lines = Second > First ? Second : First;
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}
