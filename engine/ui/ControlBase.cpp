/** @file
  The control family: the registration table, the slots the classes share,
  the edit base and the label.
**/
#include "engine/ui/Controls.h"
#include "engine/ifr/IfrFields.h"

#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

// Supplies what the control classes have in common and two classes built on it, the text edit base
// and the label. A table maps a control type to its class, callback and event record; classes from
// elsewhere are entered through ControlTypeRegister before controls of their type can be made.
// Drawing and focus first ask the condition evaluator whether the control is shown, greyed or
// hidden. The edit base works on Text and keeps the earlier content in SavedText, with the base's
// State telling whether an edit is under way; select reports Text through the event record held as
// the callback cookie.
UINT8 gLabelWidth = 24;
UINT8 gFrameMargin = 2;
// Taken off the label column when a prompt's height is measured in ControlGetPromptHeight.
UINT8 gPromptIndent = 2;

// Held as a pointer so the evaluator can be exchanged. With null here, ControlConditionCode
// reports every control as shown.
CONTROL_CONDITION_EVALUATOR gControlConditionEvaluator = ControlEvalConditions;

UINT8 ControlConditionCode(CONTROL *Control) {
  if (Control == nullptr || gControlConditionEvaluator == nullptr) {
    return CONDITION_SHOWN;
  }
  return gControlConditionEvaluator(&Control->Info);
}

// Info stores the opcode's address as an integer, hence the cast through UINTN. The result points
// at the opcode in place and must not be freed.
const UINT8 *ControlOpcode(const CONTROL *Control) {
  return Control == nullptr ? nullptr
                            : reinterpret_cast<const UINT8 *>((UINTN)Control->Info.Opcode);
}

EFI_HII_HANDLE ControlPackageList(const CONTROL *Control) {
  // CONTROL_HANDLE_ENGINE is a marker, not a real handle, so it has to be translated before it
  // reaches an HII call.
  if (Control->Info.HiiHandle == CONTROL_HANDLE_ENGINE) {
    return HII_HANDLE_ENGINE;
  }
  return reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->Info.HiiHandle);
}

CHAR16 *ControlFetchString(const CONTROL *Control, UINT16 StringId) {
  // Ids 0 and 0xFFFF count as no string and skip the lookup. Callers must accept null, and they
  // free what they get.
  if (StringId == 0 || StringId == 0xFFFF) {
    return nullptr;
  }
  return HiiFetchString(ControlPackageList(Control), StringId, nullptr);
}

//
// ---- the registration table ---------------------------------------------------------
//

static CONTROL_EVENT mTabEvent = {.Kind = CONTROL_EVENT_TAB, .Size = 12, .Data = {}};
static CONTROL_EVENT mSubmenuEvent = {.Kind = CONTROL_EVENT_GO_TO_PAGE, .Size = 12, .Data = {}};
// One record serves all rows that name it: string, one-of, checkbox, numeric and ordered list. It
// is therefore filled right before a report, and its content lasts only until the next control
// reports.
static CONTROL_EVENT mValueEvent = {.Kind = CONTROL_EVENT_VALUE_CHANGED, .Size = 32, .Data = {}};
static CONTROL_EVENT mPasswordEvent = {.Kind = CONTROL_EVENT_PASSWORD, .Size = 40, .Data = {}};

// Gives the label, action and reset rows a callback from the start, so they need none registered.
#define EMPTY_CALLBACK OBJECT_SLOT(OBJECT_CALLBACK, HookEmptyMethod)

// Classes and page-browser callbacks that live outside this file are put in
// with ControlTypeRegister; a row without a class makes no control.
CONTROL_TYPE_ENTRY gControlTypeTable[16] = {
    {CONTROL_TYPE_TAB_BAR, nullptr, 1, nullptr, &mTabEvent},
    {CONTROL_TYPE_SUBMENU, nullptr, 1, nullptr, &mSubmenuEvent},
    {CONTROL_TYPE_LABEL, &gLabelControlMethods, 1, EMPTY_CALLBACK, nullptr},
    {CONTROL_TYPE_TEXT, nullptr, 0, nullptr, nullptr},
    {CONTROL_TYPE_STRING, &gStringControlMethods, 1, nullptr, &mValueEvent},
    {CONTROL_TYPE_DATE, nullptr, 0, nullptr, nullptr},
    {CONTROL_TYPE_TIME, nullptr, 0, nullptr, nullptr},
    {CONTROL_TYPE_ONE_OF, nullptr, 1, nullptr, &mValueEvent},
    {CONTROL_TYPE_CHECKBOX, nullptr, 1, nullptr, &mValueEvent},
    {CONTROL_TYPE_MEMO, &gMemoControlMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_NUMERIC, nullptr, 1, nullptr, &mValueEvent},
    {CONTROL_TYPE_ORDERED_LIST, nullptr, 1, nullptr, &mValueEvent},
    {CONTROL_TYPE_PASSWORD, nullptr, 1, nullptr, &mPasswordEvent},
    {CONTROL_TYPE_ACTION, nullptr, 1, EMPTY_CALLBACK, nullptr},
    {CONTROL_TYPE_RESET, nullptr, 1, EMPTY_CALLBACK, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};

CONTROL_TYPE_ENTRY *ControlTypeFind(UINT64 ControlType) {
  // The row with type 0 ends the table. It must stay last, and a search for type 0 finds nothing.
  for (CONTROL_TYPE_ENTRY *Row = gControlTypeTable; Row->ControlType != 0; Row++) {
    if (Row->ControlType == ControlType) {
      return Row;
    }
  }
  return nullptr;
}

EFI_STATUS ControlTypeRegister(UINT64 ControlType, OBJECT_METHODS *Methods,
                               OBJECT_CALLBACK Callback) {
  // Registration fills in an existing row and cannot add one; an unknown type gives EFI_NOT_FOUND.
  CONTROL_TYPE_ENTRY *Row = ControlTypeFind(ControlType);
  if (Row == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A null argument leaves the field as it is, so the class and the callback of one type can be
  // registered by separate calls in either order.
  if (Methods != nullptr) {
    Row->Methods = Methods;
  }
  if (Callback != nullptr) {
    Row->Callback = Callback;
  }
  return EFI_SUCCESS;
}

//
// ---- shared slots ---------------------------------------------------------------------
//

EFI_STATUS EFIAPI ControlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  // Focus is refused to greyed and hidden controls alike. Taking focus away is not tested, so a
  // control that became hidden while focused can still lose it.
  if (On && ControlConditionCode(Self) != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  if (On && Self->Focus) {
    return EFI_SUCCESS;
  }
  Self->Focus = On ? TRUE : FALSE;
  return EFI_SUCCESS;
}

/// Lines of a string of the control wrapped to Width cells; 0 when none.
static UINT16 ControlWrappedLines(CONTROL *Control, UINT16 StringId, INTN Width) {
  CHAR16 *Text = ControlFetchString(Control, StringId);
  // A narrow frame can make Width zero or negative. This must be caught before the cast to UINT64
  // below, where -1 would become an enormous width.
  if (Text == nullptr || Width <= 0) {
    FreeAndNull(&Text);
    return 0;
  }
  UINT16 Lines = 0;
  // The wrapped copy is made for its line count alone and is thrown away at once.
  CHAR16 *Wrapped = ScreenWrapText(Text, (UINT64)Width, &Lines);
  FreeAndNull(&Wrapped);
  FreeAndNull(&Text);
  return Lines;
}

// Signed on purpose of the callers' arithmetic: they subtract margins from the result, which may
// then fall below zero. Without a frame the control's own width is used.
static INTN FrameWidth(CONTROL *Control, VOID *Frame) {
  return Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Width
                          : (INTN)Control->Width;
}

static INTN FrameLeft(VOID *Frame) {
  return Frame != nullptr ? (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
}

// Wraps the prompt to the width less 2 cells: a frame 80 wide leaves 78, so a prompt of 100 cells
// needs at least two rows. A control with no prompt, or no room for it, still takes one row, so it
// keeps a place in the layout.
EFI_STATUS EFIAPI ControlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Lines =
      ControlWrappedLines(Self, IfrGetPromptId(ControlOpcode(Self)), FrameWidth(Self, Frame) - 2);
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlGetPromptHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                         OUT UINT16 *Rows) {
  CONTROL *Self = static_cast<CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The prompt has to fit in the label column, counted from the left screen edge. With the default
  // label width of 24 and a frame starting at column 4, 24 - 4 - 2 leaves 18 cells. A frame at
  // column 22 or beyond leaves none and the height falls back to one row.
  INTN Width = (INTN)gLabelWidth - FrameLeft(Frame) - (INTN)gPromptIndent;
  UINT16 Lines = ControlWrappedLines(Self, IfrGetPromptId(ControlOpcode(Self)), Width);
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlInheritSetCallback(IN VOID *Control, IN VOID *Container,
                                            IN OBJECT_CALLBACK Callback, IN VOID *Cookie) {
  // The slot is looked up in gControlMethods at call time, so a change to the base table reaches
  // all classes that list this wrapper. The same holds for the three wrappers below.
  return gControlMethods.SetCallback(Control, Container, Callback, Cookie);
}

EFI_STATUS EFIAPI ControlInheritSetPosition(IN VOID *Control, IN UINT16 Column, IN UINT16 Row) {
  return gControlMethods.SetPosition(Control, Column, Row);
}

EFI_STATUS EFIAPI ControlInheritSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  return gControlMethods.SetDimensions(Control, Width, Height);
}

EFI_STATUS EFIAPI ControlInheritSetAttributes(IN VOID *Control, IN UINT8 Foreground,
                                              IN UINT8 Background) {
  return gControlMethods.SetAttributes(Control, Foreground, Background);
}

EFI_STATUS EFIAPI ControlDestroyFreeBuffer(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  CONTROL_WITH_BUFFER *Self = static_cast<CONTROL_WITH_BUFFER *>(Control);
  // The type is read before the base is torn down, so the choice below does not depend on what
  // Destroy leaves in Info.
  UINT16 Type = Self->Control.Info.ControlType;
  // FALSE keeps the object's memory, since the buffers hanging on it are still to be released.
  gControlMethods.Destroy(Control, FALSE);
  if (Type == CONTROL_TYPE_PASSWORD) {
    // Password text is wiped before it is freed, so it does not linger in pool memory. Types other
    // than password and string leave here with Buffer untouched.
    WipeAndFreeStr(&Self->Buffer);
  } else if (Type == CONTROL_TYPE_STRING) {
    FreeAndNull(&Self->Buffer);
    // Spare exists only in STRING_CONTROL, so this cast is valid only under the type test above.
    FreeAndNull(&static_cast<STRING_CONTROL *>(Control)->Spare);
  }
  if (Free) {
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlDestroyNoBuffer(IN VOID *Control, IN BOOLEAN Free) {
  return gControlMethods.Destroy(Control, Free);
}

EFI_STATUS EFIAPI ControlDestroyFreeText(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(Control, FALSE);
  if (Free) {
    // The buffer goes together with the object and before it, because its pointer is stored
    // inside. With Free FALSE both stay.
    FreeAndNull(&static_cast<CONTROL_WITH_TEXT *>(Control)->Buffer);
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

//
// ---- one-line drawing -------------------------------------------------------------------
//

/// Draws Text cut to Cells (Height below 2) or as a block of Cells x Height.
static VOID DrawFitted(UINT64 Column, UINT64 Row, UINT64 Cells, UINT64 Height, const CHAR16 *Text,
                       UINT8 Attribute) {
  if (Height >= 2) {
    ScreenDrawTextBlock(Column, Row, Cells, Height, Text, Attribute);
    return;
  }
  // Room is measured in screen cells, not in characters, as a wide glyph takes two cells.
  if (ScreenTextCells(Text) <= Cells) {
    ScreenDrawString(Column, Row, Text, Attribute);
    return;
  }
  // Text is const and may be a literal, so the cut is made on a copy. When there is no memory for
  // one, nothing is drawn.
  CHAR16 *Cut = WideStrDup(Text);
  if (Cut == nullptr) {
    return;
  }
  Cut[ScreenFitWidth(Cut, Cells)] = 0;
  ScreenDrawString(Column, Row, Cut, Attribute);
  FreeAndNull(&Cut);
}

static VOID MarkControlRows(const CONTROL *Control) {
  // Heights 0 and 1 both mean a single row. Row 5 with height 3 marks rows 5 to 7; without the
  // test, height 0 would end at row 4, before it starts.
  UINT64 Last = Control->Row + (Control->Height > 1 ? Control->Height - 1 : 0);
  ScreenMarkDirty(Control->Row, Last);
}

EFI_STATUS ControlDrawOneLine(CONTROL *Control, const CHAR16 *Text, UINT8 SelectedForeground,
                              UINT8 SelectedBackground) {
  // The code is evaluated once and kept, so the colour and the returned status agree.
  UINT8 Code = ControlConditionCode(Control);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return EFI_UNSUPPORTED;
  }
  // Foreground and background are simply combined with OR, so background values must already sit
  // in the high four bits.
  UINT8 Attribute =
      Control->Focus ? (UINT8)(SelectedForeground | SelectedBackground) : ControlAttribute(Control);
  if (Code == CONDITION_GREYED) {
    // The mask keeps the background and drops the foreground: 0x1F becomes 0x10 before the
    // greyed-out colour is put in. A focused control thus keeps its selected background while
    // greyed.
    Attribute = (UINT8)((Attribute & 0xF0) | CONTROL_GRAYOUT_FOREGROUND);
  }
  DrawFitted(Control->Column, Control->Row, Control->Width, Control->Height,
             Text != nullptr ? Text : u" ", Attribute);
  MarkControlRows(Control);
  // The greyed status has no error bit, so EFI_ERROR treats it as success. Callers that care must
  // compare the value itself.
  return Code == CONDITION_GREYED ? (EFI_STATUS)CONDITION_GREYED : EFI_SUCCESS;
}

//
// ---- EDIT_CONTROL -----------------------------------------------------------------------
//

OBJECT_METHODS gEditControlMethods = {
    .Create = EditCtlCreate,
    .Destroy = EditCtlDestroy,
    .Initialise = EditCtlInitialise,
    .Draw = EditCtlDraw,
    .HandleAction = EditCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = EditCtlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = OBJECT_SLOT(OBJECT_GET_HEIGHT, ObjectUnsupported),
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI EditCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(EDIT_CONTROL), &gControlMethods, &gEditControlMethods);
}

EFI_STATUS EFIAPI EditCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  EDIT_CONTROL *Self = static_cast<EDIT_CONTROL *>(Control);
  gControlMethods.Destroy(Control, FALSE);
  // Echo is set for password questions, so it also tells which texts must be wiped. The object is
  // still readable here because the base was destroyed with FALSE.
  if (Self->Echo != 0) {
    WipeAndFreeStr(&Self->Text);
    WipeAndFreeStr(&Self->SavedText);
  } else {
    FreeAndNull(&Self->Text);
    FreeAndNull(&Self->SavedText);
  }
  if (Free) {
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EDIT_CONTROL *Self = static_cast<EDIT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  HookGetColors(nullptr, nullptr, nullptr, nullptr, nullptr, &Self->SelectedForeground,
                &Base->Background, &Base->Foreground, nullptr, &Self->ValueForegroundFocused,
                &Self->ValueForeground, &Self->EditBackground, &Self->EditForeground, nullptr,
                nullptr);
  Self->LabelWidth = gLabelWidth;
  const UINT8 *Opcode = ControlOpcode(Base);
  UINTN StorageWidth = IfrGetStorageWidth(Opcode);
  // A capacity set beforehand is kept. Otherwise it follows from the storage size, with room for
  // the decimal digits: 1 byte gives 4 characters, 2 bytes give 6 (65535 needs 5) and 8 bytes give
  // 24.
  if (Self->Capacity == 0) {
    Self->Capacity = StorageWidth < 2 ? 4 : (UINT16)(StorageWidth * 3);
  }
  // Width 60 with a label of 24 leaves 34 cells, so a capacity of 6 shows 6. A negative room is
  // turned into 0 before the cast, which would otherwise wrap it to a large width.
  INTN Room = (INTN)Base->Width - (INTN)Self->LabelWidth - 2;
  Self->VisibleWidth = (UINT16)(Room < 0 ? 0 : (Room < Self->Capacity ? Room : Self->Capacity));
  // The extra character is for the terminator: capacity 6 takes 14 bytes.
  UINTN Bytes = ((UINTN)Self->Capacity + 1) * sizeof(CHAR16);
  // Initialise may run again on the same control, so earlier buffers are released before new ones
  // replace them.
  FreeAndNull(&Self->Text);
  FreeAndNull(&Self->SavedText);
  Self->Text = static_cast<CHAR16 *>(MemAllocZeroed(Bytes));
  Self->SavedText = static_cast<CHAR16 *>(MemAllocZeroed(Bytes));
  // The two buffers exist together or not at all; the key handling copies between them without a
  // test.
  if (Self->Text == nullptr || Self->SavedText == nullptr) {
    FreeAndNull(&Self->Text);
    FreeAndNull(&Self->SavedText);
    return EFI_OUT_OF_RESOURCES;
  }
  if (Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_PASSWORD_OP) {
    Self->Echo = u'*';
  }
  // The read stops one character short of the buffer, so the final zero from the allocation always
  // ends the text. With capacity 6 at most 12 of the 14 bytes are filled.
  UINTN ReadSize = StorageWidth < Bytes - sizeof(CHAR16) ? StorageWidth : Bytes - sizeof(CHAR16);
  if (ReadSize != 0) {
    VarCacheGetValue(Base->Info.VariableIndex, IfrGetVarOffset(Opcode), ReadSize, Self->Text,
                     FALSE);
  }
  return EFI_SUCCESS;
}

static UINTN TextLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text != nullptr && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

EFI_STATUS EFIAPI EditCtlDraw(IN VOID *Control) {
  EDIT_CONTROL *Self = static_cast<EDIT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  UINT8 ValueForeground = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  UINT8 FieldForeground = Base->Foreground;
  UINT8 FieldBackground = Base->Background;
  // With focus, State picks between two looks: the edit colours during an edit, and the selected
  // foreground on the normal background before one.
  if (Base->Focus) {
    FieldBackground = Base->State ? Self->EditBackground : Base->Background;
    FieldForeground = Base->State ? Self->EditForeground : Self->SelectedForeground;
  }
  // The condition is settled before anything is drawn, so a hidden control leaves the screen as it
  // was. Greyed colours override those chosen for focus.
  UINT8 Code = ControlConditionCode(Base);
  EFI_STATUS Result = EFI_SUCCESS;
  if (Code == CONDITION_GREYED) {
    ValueForeground = CONTROL_GRAYOUT_FOREGROUND;
    FieldForeground = CONTROL_GRAYOUT_FOREGROUND;
    Result = (EFI_STATUS)CONDITION_GREYED;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  // Worked out again on each draw, because the width may have been changed by SetDimensions since
  // initialise.
  INTN Room = (INTN)Base->Width - (INTN)Self->LabelWidth - 2;
  Self->VisibleWidth = (UINT16)(Room < 0 ? 0 : (Room < Self->Capacity ? Room : Self->Capacity));

  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  // The prompt ends at the label width counted from column 0: a control at column 4 with label
  // width 24 has 20 cells for it. At or past the label width no prompt is drawn.
  INTN PromptCells = (INTN)Self->LabelWidth - (INTN)Base->Column;
  if (PromptCells > 0) {
    DrawFitted(Base->Column, Base->Row, (UINT64)PromptCells, Base->Height,
               Prompt != nullptr ? Prompt : u" ", (UINT8)(ValueForeground | Base->Background));
  }
  FreeAndNull(&Prompt);

  UINT8 FieldAttribute = (UINT8)(FieldForeground | FieldBackground);
  UINT64 FieldColumn = (UINT64)Base->Column + Self->LabelWidth;
  // The whole field is cleared first, so a text that became shorter leaves no old characters
  // behind.
  ScreenFillRect(FieldColumn, Base->Row, Self->VisibleWidth, 1, FieldAttribute);
  UINTN Length = TextLength(Self->Text);
  if (Length > Self->VisibleWidth) {
    Length = Self->VisibleWidth;
  }
  CHAR16 Shown[SCREEN_MAX_COLUMNS + 1];
  // The second limit protects the fixed stack array and leaves its last element for the
  // terminator, however wide the field is.
  if (Length > SCREEN_MAX_COLUMNS) {
    Length = SCREEN_MAX_COLUMNS;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // For a password each character is replaced before it reaches the screen, so just the length
    // can be seen.
    Shown[Index] = Self->Echo != 0 ? Self->Echo : Self->Text[Index];
  }
  Shown[Length] = 0;
  ScreenDrawString(FieldColumn, Base->Row, Shown, FieldAttribute);
  SecureZeroMem(Shown, sizeof(Shown));
  MarkControlRows(Base);
  // Flushed here, unlike in ControlDrawOneLine, so each key press shows at once.
  ScreenFlush();
  return Result;
}

/// Reports the text through the control's event record.
static VOID EditCtlReport(EDIT_CONTROL *Self) {
  CONTROL *Base = &Self->Control;
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  // Without a callback or an event record there is nobody to tell, and the select simply ends the
  // edit.
  if (Base->Object.Callback == nullptr || Event == nullptr) {
    return;
  }
  const UINT8 *Opcode = ControlOpcode(Base);
  Event->Data.Value.VariableIndex = Base->Info.VariableIndex;
  Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
  Event->Data.Value.ValueSize = (UINT32)IfrGetStorageWidth(Opcode);
  // The event points at the live buffer, not at a copy, so a receiver has to take the value before
  // the text is edited again. ValueSize above is the question's storage width, not the length of
  // the text.
  Event->Data.Value.Value = Self->Text;
  ControlNotify(Base, Event);
}

EFI_STATUS EFIAPI EditCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  EDIT_CONTROL *Self = static_cast<EDIT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  KEY_RECORD *Key = ActionKey(Action);
  if (Key == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Whole buffers are copied, terminator included, so saving and restoring never depend on the
  // current length.
  UINTN CopyBytes = ((UINTN)Self->Capacity + 1) * sizeof(CHAR16);
  UINTN Length = TextLength(Self->Text);
  switch (HookMapKey(Key)) {
  case UI_KEY_LEFT:
  case UI_KEY_RIGHT:
    // During an edit these keys are swallowed without effect, so they cannot be used for moving
    // elsewhere. Outside one they are handed back as unsupported.
    return Base->State ? EFI_SUCCESS : EFI_UNSUPPORTED;
  case UI_KEY_UP:
  case UI_KEY_DOWN:
  case UI_KEY_ESCAPE:
    // Leaving by up, down or escape abandons the edit: the saved text comes back. With no edit
    // under way the key is left to the caller.
    if (!Base->State) {
      return EFI_UNSUPPORTED;
    }
    CopyMem(Self->Text, Self->SavedText, CopyBytes);
    Base->State = 0;
    // Drawn through the object's own table, so a class derived from this one gets its own Draw.
    Base->Object.Methods->Draw(Control);
    return EFI_SUCCESS;
  case UI_KEY_SELECT:
    // Select reports the text even when nothing was edited. State is cleared afterwards, and Text
    // keeps its content.
    EditCtlReport(Self);
    Base->State = 0;
    Base->Object.Methods->Draw(Control);
    return EFI_SUCCESS;
  case UI_KEY_BACKSPACE:
    if (Length == 0) {
      return EFI_UNSUPPORTED;
    }
    // The first backspace starts an edit and must save the text before shortening it: "12" becomes
    // "1", and escape brings "12" back.
    if (!Base->State) {
      CopyMem(Self->SavedText, Self->Text, CopyBytes);
      Base->State = 1;
    }
    Self->Text[Length - 1] = 0;
    Base->Object.Methods->Draw(Control);
    return EFI_SUCCESS;
  default:
    break;
  }
  // Typed characters are accepted for numeric controls alone; other types must handle theirs in
  // their own class. A printable key has a null scan code and a non-null character.
  if (Key->ScanCode != SCAN_NULL || Key->UnicodeChar == CHAR_NULL ||
      Base->Info.ControlType != CONTROL_TYPE_NUMERIC) {
    return EFI_UNSUPPORTED;
  }
  // The limit matters during an edit only, since the first typed key empties the field. With
  // capacity 4 the last accepted character goes to index 3 and its terminator to index 4, the end
  // of the buffer.
  if (Base->State && Length >= Self->Capacity) {
    return EFI_UNSUPPORTED;
  }
  if (!Base->State) {
    // Typing replaces the value; escape brings the saved one back.
    CopyMem(Self->SavedText, Self->Text, CopyBytes);
    ZeroMem(Self->Text, CopyBytes);
    Base->State = 1;
    Length = 0;
  }
  Self->Text[Length] = Key->UnicodeChar;
  Self->Text[Length + 1] = 0;
  Base->Object.Methods->Draw(Control);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditCtlSetFocus(IN VOID *Control, IN BOOLEAN On) {
  EDIT_CONTROL *Self = static_cast<EDIT_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  EFI_STATUS Status = ControlSetFocus(Base, On);
  // Losing focus ends the edit state, so the next key after a return starts a new edit and saves
  // the text afresh. A refused focus change leaves State alone.
  if (!EFI_ERROR(Status) && !On) {
    Base->State = 0;
  }
  return Status;
}

//
// ---- LABEL_CONTROL ----------------------------------------------------------------------
//

OBJECT_METHODS gLabelControlMethods = {
    .Create = LabelCtlCreate,
    .Destroy = ControlDestroyFreeBuffer,
    .Initialise = LabelCtlInitialise,
    .Draw = LabelCtlDraw,
    .HandleAction = LabelCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = ControlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI LabelCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(LABEL_CONTROL), &gControlMethods,
                            &gLabelControlMethods);
}

/// A field of the control's opcode, 0 without one.
static UINT16 OpcodeU16(const UINT8 *Opcode, UINTN Offset) {
  // A control may have no opcode, and ControlOpcode then gives null, which must not be read from.
  return Opcode == nullptr ? 0 : IfrOpU16(Opcode, Offset);
}

EFI_STATUS EFIAPI LabelCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LABEL_CONTROL *Self = static_cast<LABEL_CONTROL *>(Control);
  // The help id is always taken from the subtitle opcode, replacing one already in Info; the
  // buttons' ButtonColours keeps an existing id instead.
  Self->Control.Info.HelpStringId =
      OpcodeU16(ControlOpcode(&Self->Control), IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Help));
  // The colours are told apart by position alone, and null skips one. Positions 5 to 8 are wanted
  // here, in the same order as the numbers ButtonColours passes to UiColour.
  HookGetColors(nullptr, nullptr, nullptr, nullptr, &Self->SelectedBackground,
                &Self->SelectedForeground, &Self->Control.Background, &Self->Control.Foreground,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelCtlDraw(IN VOID *Control) {
  LABEL_CONTROL *Self = static_cast<LABEL_CONTROL *>(Control);
  // Id 0 from a missing opcode makes the fetch return null, so such a label is drawn as a blank.
  CHAR16 *Prompt =
      ControlFetchString(&Self->Control, OpcodeU16(ControlOpcode(&Self->Control),
                                                   IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt)));
  EFI_STATUS Status = ControlDrawOneLine(&Self->Control, Prompt, Self->SelectedForeground,
                                         Self->SelectedBackground);
  FreeAndNull(&Prompt);
  return Status;
}

EFI_STATUS EFIAPI LabelCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  LABEL_CONTROL *Self = static_cast<LABEL_CONTROL *>(Control);
  KEY_RECORD *Key = ActionKey(Action);
  // Only the select key is taken. ActionKey gives null for ticks and clicks, so a label does not
  // respond to the mouse.
  if (Key == nullptr || HookMapKey(Key) != UI_KEY_SELECT) {
    return EFI_UNSUPPORTED;
  }
  ControlNotify(&Self->Control, Self->Control.Object.Cookie);
  return EFI_SUCCESS;
}
