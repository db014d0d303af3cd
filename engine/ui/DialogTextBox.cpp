/** @file
  The post-manager's text box in text mode: a framed box with one edit field
  per item, moved between with the arrow keys, Tab, Home and End.
**/
#include "engine/ui/Dialogs.h"

#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"
#include "engine/ifr/IfrFields.h"

// Shows a modal box with one edit field per item and writes the texts back when the user confirms.
// DlgShowTextBox allocates the arrays, TextBoxBuild makes the box and fields from form records
// composed in memory, and TextBoxLoop draws them and passes keys to TextBoxHandle. gTextBoxResult
// drives the loop: MSGBOX_NO_BUTTON keeps it running, 0 means confirmed and 1 cancelled. While the
// loop runs, the shared draw slot of the edit boxes holds TextBoxDrawField. TextBoxTearDown also
// clears up a box that was built in part.
UINT8 gTextBoxResult = MSGBOX_NO_BUTTON;
// Distance in columns from the left edge of the box to the opening bracket of the fields;
// TextBoxBuild computes it and TextBoxLoop applies it.
UINT16 gTextBoxLabelColumn = 0;

/// Attribute of the focused field and its brackets.
#define TEXT_BOX_FOCUS_ATTRIBUTE 0x0F

// Character classes of a field.
#define TEXT_CLASS_DIGITS 1
#define TEXT_CLASS_LETTERS 2
#define TEXT_CLASS_ALNUM 3
// The caller's Validate function decides; without one, each character is accepted.
#define TEXT_CLASS_CALLER 4

/// A STRING record (16 bytes) a field is initialised from.
typedef struct {
  UINT8 Opcode;
  UINT8 Length;
  UINT16 PromptId;
  UINT16 HelpId;
  UINT16 QuestionId;
  UINT16 VarStoreId;
  UINT16 VarOffset;
  UINT8 Flags;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 StringFlags;
} TEXT_FIELD_RECORD;

static_assert(sizeof(TEXT_FIELD_RECORD) == 16, "a STRING record is 16 bytes");

/// What one run of the text box holds.
typedef struct {
  POPUP *Box;
  // The title's subtitle opcode. The box is given its address, so it lives in the run and not on
  // the stack of TextBoxBuild.
  UINT8 Subtitle[7];
  POPUP_EDIT **Fields;
  // One record per field. The fields are given the addresses, so the array is freed after they are
  // destroyed.
  TEXT_FIELD_RECORD *Records;
  CONTROL_EVENT *Events;
  UINT16 Count;
  UINT16 Focus;
  TEXT_BOX_ITEM *Items;
  TEXT_BOX_VALIDATE Validate;
} TEXT_BOX_RUN;

static BOOLEAN IsDigit(CHAR16 C) {
  return C >= u'0' && C <= u'9';
}

// Covers the unaccented Latin letters alone; fields of the letter classes refuse accented ones.
static BOOLEAN IsLetter(CHAR16 C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z');
}

/// Whether field Index takes the character C.
static BOOLEAN FieldAccepts(const TEXT_BOX_RUN *Run, UINT16 Index, CHAR16 C) {
  // Validate sees the field's text as it is before C is added. An unknown class places no limit on
  // the character.
  switch (Run->Items[Index].Class) {
  case TEXT_CLASS_DIGITS:
    return IsDigit(C);
  case TEXT_CLASS_LETTERS:
    return IsLetter(C);
  case TEXT_CLASS_ALNUM:
    return IsDigit(C) || IsLetter(C);
  case TEXT_CLASS_CALLER:
    return Run->Validate == nullptr || Run->Validate(Index, C, Run->Fields[Index]->Text);
  default:
    return TRUE;
  }
}

/// The field drawing put into the edit box's draw slot while a text box runs.
static EFI_STATUS EFIAPI TextBoxDrawField(IN VOID *Field) {
  POPUP_EDIT *Self = static_cast<POPUP_EDIT *>(Field);
  CONTROL *Base = &Self->Popup.Control;
  UINT8 Attribute = Base->Focus ? (UINT8)TEXT_BOX_FOCUS_ATTRIBUTE : ControlAttribute(Base);
  UINT64 Column = Base->Column;
  if (Self->Popup.Title != nullptr) {
    // The label ends to the left of the opening bracket. The columns are unsigned, so the test
    // keeps a field at column 0 or 1 from wrapping to a huge value.
    ScreenDrawAligned(0, Column >= 2 ? Column - 2 : 0, Base->Row, SCREEN_ALIGN_RIGHT,
                      Self->Popup.Title, Attribute);
  }
  ScreenDrawString(Column, Base->Row, u"[", Attribute);
  // The brackets enclose Maximum cells: at column 20 with Maximum 8 they stand at 20 and 29, and
  // the text has columns 21 to 28.
  ScreenDrawString(Column + Self->Maximum + 1, Base->Row, u"]", Attribute);
  if (Base->Focus) {
    ScreenFillRect(Column + 1, Base->Row, Self->Maximum, 1, Base->Foreground);
  }
  UINTN Length = PopupEditLength(Self);
  // One element more than the longest text copied, so the zeroed array keeps its terminator.
  CHAR16 Shown[SCREEN_MAX_COLUMNS + 1] = {};
  UINTN Limit = Length < SCREEN_MAX_COLUMNS ? Length : SCREEN_MAX_COLUMNS;
  for (UINTN Index = 0; Index < Limit; Index++) {
    Shown[Index] = Self->Secret ? (Self->Echo != 0 ? Self->Echo : u'*') : Self->Text[Index];
  }
  UINT64 Width = Base->Width > 1 ? Base->Width - 1 : 1;
  ScreenDrawTextBlock(Column + 1, Base->Row, Width, 1, Shown, Attribute);
  // The stack copy may hold what the user typed, so it is wiped before the function returns.
  SecureZeroMem(Shown, sizeof(Shown));
  ScreenMarkDirty(0, 24);
  return EFI_SUCCESS;
}

// Puts the cursor behind the last character; the extra 1 steps over the opening bracket. The
// cursor is switched off when the field is full.
static VOID TextBoxPlaceCursor(POPUP_EDIT *Field) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST != nullptr ? gST->ConOut : nullptr;
  if (ConOut == nullptr) {
    return;
  }
  UINTN Length = PopupEditLength(Field);
  CONTROL *Base = &Field->Popup.Control;
  ConOut->SetAttribute(ConOut, ControlAttribute(Base));
  ConOut->SetCursorPosition(ConOut, Base->Column + Length + 1, Base->Row);
  ConOut->EnableCursor(ConOut, Length < Field->Maximum);
}

/// One action of the run loop: focus moves, cancel, or a key for the field.
static VOID TextBoxHandle(TEXT_BOX_RUN *Run) {
  KEY_RECORD *Key = ActionKey(gActionSource);
  if (Key == nullptr) {
    return;
  }
  UI_KEY Code = HookMapKey(Key);
  switch (Code) {
  case UI_KEY_UP:
    // Focus stops at the first and last field and does not wrap round.
    Run->Focus = Run->Focus > 0 ? (UINT16)(Run->Focus - 1) : 0;
    break;
  case UI_KEY_DOWN:
  case UI_KEY_NEXT:
    Run->Focus = Run->Focus + 1 < Run->Count ? (UINT16)(Run->Focus + 1) : Run->Focus;
    break;
  case UI_KEY_HOME:
    Run->Focus = 0;
    break;
  case UI_KEY_END:
    // Count is at least 1 here, because DlgShowTextBox rejects an empty item list.
    Run->Focus = (UINT16)(Run->Count - 1);
    break;
  case UI_KEY_ESCAPE:
    gTextBoxResult = 1;
    break;
  default:
    break;
  }
  for (UINT16 Index = 0; Index < Run->Count; Index++) {
    Run->Fields[Index]->Popup.Control.Focus = Index == Run->Focus;
  }
  // Taken after the focus has moved, so an arrow key is handed to the field that was just entered.
  POPUP_EDIT *Field = Run->Fields[Run->Focus];
  // Every character goes through the field's class, control characters too
  // (Shift+Tab's TAB, Ctrl+A's 0x01): none of them is text.
  CHAR16 C = Key->UnicodeChar;
  BOOLEAN Filtered = C != CHAR_NULL && Code != UI_KEY_BACKSPACE && Code != UI_KEY_ESCAPE &&
                     Code != UI_KEY_NEXT && Code != UI_KEY_NONE;
  // Keys without a character and Backspace reach the field unfiltered, so editing works in each
  // class. A filtered character must be 0x20 or above and fit the class: in a digits field '7' is
  // passed on and 'x' is dropped.
  if (!Filtered || (C >= 0x20 && FieldAccepts(Run, Run->Focus, C))) {
    Field->Popup.Control.Object.Methods->HandleAction(Field, gActionSource);
  }
  TextBoxPlaceCursor(Field);
  if (Code == UI_KEY_SELECT) {
    if (Run->Focus + 1 < Run->Count) {
      Run->Focus++;
    } else {
      gTextBoxResult = 0;
    }
  }
}

static VOID TextBoxLoop(TEXT_BOX_RUN *Run) {
  POPUP *Box = Run->Box;
  CONTROL *BoxBase = &Box->Control;
  // A result left by an earlier text box would otherwise end the loop before it began.
  gTextBoxResult = MSGBOX_NO_BUTTON;
  // The box centres itself when drawn; the fields follow it.
  Box->Control.Object.Methods->Draw(Box);
  for (UINT16 Index = 0; Index < Run->Count; Index++) {
    POPUP_EDIT *Field = Run->Fields[Index];
    // One row per field, starting below the top row of the box. With the box at row 8, column 20
    // and a label column of 16, field 0 lies at row 9, column 36. Maximum + 2 leaves room for the
    // brackets.
    Field->Popup.Control.Row = (UINT16)(BoxBase->Row + 1 + Index);
    Field->Popup.Control.Height = 1;
    Field->Popup.Control.Column = (UINT16)(BoxBase->Column + gTextBoxLabelColumn);
    Field->Popup.Control.Width = (UINT16)(Field->Maximum + 2);
    Field->Popup.Control.Focus = Index == Run->Focus;
  }
  TextBoxPlaceCursor(Run->Fields[Run->Focus]);
  while (gTextBoxResult == MSGBOX_NO_BUTTON) {
    gActionSource->Methods->Clear(gActionSource);
    // The box comes first because the fields lie inside it and would be painted over.
    Box->Control.Object.Methods->Draw(Box);
    for (UINT16 Index = 0; Index < Run->Count; Index++) {
      Run->Fields[Index]->Popup.Control.Object.Methods->Draw(Run->Fields[Index]);
    }
    // The two rows above the box are redrawn as well; for a box at row 0 or 1 the range starts at
    // 0 instead of wrapping.
    UINT64 Top = BoxBase->Row >= 2 ? BoxBase->Row - 2 : 0;
    ScreenMarkDirty(Top, (UINT64)BoxBase->Row + BoxBase->Height);
    ScreenFlush();
    if (EFI_ERROR(gActionSource->Methods->GetAction(gActionSource))) {
      continue;
    }
    TextBoxHandle(Run);
  }
  gActionSource->Methods->Clear(gActionSource);
}

/// Makes the box and its fields; sizes them.
static EFI_STATUS TextBoxBuild(TEXT_BOX_RUN *Run, EFI_HII_HANDLE PackageList, UINT16 TitleId) {
  // On failure this returns at once and leaves what it made in Run, where TextBoxTearDown finds
  // it. One CONTROL_INFO serves the box and the fields in turn; just its Opcode changes.
  CONTROL_INFO Head = {};
  Head.HiiHandle = (UINT64)(UINTN)PackageList;
  Head.ControlType = CONTROL_TYPE_STRING;
  Head.Flags = CONTROL_FLAG_PARSED;
  IfrOpSetHeader(Run->Subtitle, EFI_IFR_SUBTITLE_OP, sizeof(Run->Subtitle));
  IfrOpSetU16(Run->Subtitle, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), TitleId);
  Head.Opcode = (UINT64)(UINTN)Run->Subtitle;
  EFI_STATUS Status = gPopupMethods.Create(reinterpret_cast<VOID **>(&Run->Box));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  POPUP *Box = Run->Box;
  Status = Box->Control.Object.Methods->Initialise(Box, &Head);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The null arguments skip the colours that are not needed; the box takes the last two as
  // foreground and background.
  HookGetColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, &Box->Control.Foreground,
                &Box->Control.Background);
  Box->Frame = TRUE;
  Box->Title = HiiFetchString(PackageList, TitleId, nullptr);
  Box->Style = POPUP_STYLE_TITLE_BAR;
  if (Box->Title == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINT64 LabelCells = 0;
  UINT64 Longest = 0;
  for (UINT16 Index = 0; Index < Run->Count; Index++) {
    TEXT_BOX_ITEM *Item = &Run->Items[Index];
    if (Item->Text == nullptr || Item->MaxLength < 1) {
      return EFI_INVALID_PARAMETER;
    }
    TEXT_FIELD_RECORD *Record = &Run->Records[Index];
    Record->Opcode = EFI_IFR_STRING_OP;
    Record->Length = sizeof(*Record);
    Record->PromptId = Item->PromptId;
    Record->MaxSize = Item->MaxLength;
    Head.Opcode = (UINT64)(UINTN)Record;
    Status = gPopupEditMethods.Create(reinterpret_cast<VOID **>(&Run->Fields[Index]));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    POPUP_EDIT *Field = Run->Fields[Index];
    OBJECT_METHODS *Methods = Field->Popup.Control.Object.Methods;
    // The starting text and the hidden flag are handed over before Initialise.
    Methods->Extra2(Field, (UINTN)Item->Text);
    Methods->Extra1(Field, Item->Hidden != 0 ? 1 : 0);
    Status = Methods->Initialise(Field, &Head);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Field->Popup.Frame = FALSE;
    Field->Popup.Style = POPUP_STYLE_PLAIN;
    Run->Events[Index].Kind = CONTROL_EVENT_VALUE_CHANGED;
    Run->Events[Index].Size = 32;
    // A change of value needs no reaction: the texts are read from the fields when the box has
    // ended.
    Methods->SetCallback(Field, nullptr, OBJECT_SLOT(OBJECT_CALLBACK, ObjectNoop),
                         &Run->Events[Index]);
    UINT64 Cells = ScreenTextCells(Field->Popup.Title);
    LabelCells = Cells > LabelCells ? Cells : LabelCells;
    Longest = Item->MaxLength > Longest ? Item->MaxLength : Longest;
  }
  // With labels of 10 cells and a longest field of 20 the box is 42 wide and the fields start at
  // column 16, taking 22 cells with brackets and leaving 4 free on the right.
  UINT64 Width = LabelCells + Longest + 12;
  UINT64 TitleCells = ScreenTextCells(Box->Title);
  if (TitleCells > Width) {
    // A long title sets the width instead, and the spare cells are shared between both sides. For
    // a title of 50 cells and the same fields the width is 58 and the label column is 10 + (58 -
    // 20 - 10 - 2) / 2 = 23.
    Width = TitleCells + 8;
    gTextBoxLabelColumn = (UINT16)(LabelCells + (Width - Longest - LabelCells - 2) / 2);
  } else {
    gTextBoxLabelColumn = (UINT16)(LabelCells + 6);
  }
  UINT64 Height = (UINT64)Run->Count + 2;
  // The box must leave at least two screen columns and two rows free; three items need 5 rows.
  if (Width > gScreenColumns - 2 || Height > gScreenRows - 2) {
    return EFI_UNSUPPORTED;
  }
  return Box->Control.Object.Methods->SetDimensions(Box, (UINT16)Width, (UINT16)Height);
}

// Works on a run at any stage: Fields may be NULL after a failed allocation, and single entries
// are NULL where building stopped. The arrays go last, since the controls were given addresses
// inside them.
static VOID TextBoxTearDown(TEXT_BOX_RUN *Run) {
  // Each field saved the screen when it was made; the first one's copy is
  // what lay below the box, so they go back last to first.
  for (UINT16 Index = Run->Count; Index > 0 && Run->Fields != nullptr; Index--) {
    POPUP_EDIT *Field = Run->Fields[Index - 1];
    if (Field != nullptr) {
      Field->Popup.Control.Object.Methods->Destroy(Field, TRUE);
    }
  }
  if (Run->Box != nullptr) {
    Run->Box->Control.Object.Methods->Destroy(Run->Box, TRUE);
  }
  FreeAndNull(&Run->Fields);
  FreeAndNull(&Run->Records);
  FreeAndNull(&Run->Events);
}

// Returns EFI_ABORTED when the user cancels, leaving the caller's texts as they were. Each Text
// buffer must hold MaxLength + 1 characters.
EFI_STATUS EFIAPI DlgShowTextBox(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                 IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                 IN TEXT_BOX_VALIDATE Validate OPTIONAL) {
  if (PackageList == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Items == nullptr || Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  DlgInfoBoxPoll();
  // The box waits for keys and ticks, which a caller at TPL_CALLBACK would
  // hold back: it runs at TPL_APPLICATION and gives the caller's TPL back.
  EFI_TPL CallerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // RaiseTPL is used above to learn the current level, which it returns; this call then lowers it
  // to TPL_APPLICATION.
  gBS->RestoreTPL(TPL_APPLICATION);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST != nullptr ? gST->ConOut : nullptr;
  BOOLEAN CursorVisible =
      ConOut != nullptr && ConOut->Mode != nullptr && ConOut->Mode->CursorVisible;
  TEXT_BOX_RUN Run = {};
  Run.Items = Items;
  Run.Count = Count;
  Run.Validate = Validate;
  // Zeroed, so that TextBoxTearDown can tell the fields that were made from those that were not.
  Run.Fields = static_cast<POPUP_EDIT **>(MemAllocZeroed((UINTN)Count * sizeof(POPUP_EDIT *)));
  Run.Records =
      static_cast<TEXT_FIELD_RECORD *>(MemAllocZeroed((UINTN)Count * sizeof(TEXT_FIELD_RECORD)));
  Run.Events = static_cast<CONTROL_EVENT *>(MemAllocZeroed((UINTN)Count * sizeof(CONTROL_EVENT)));
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Run.Fields != nullptr && Run.Records != nullptr && Run.Events != nullptr) {
    Status = TextBoxBuild(&Run, PackageList, TitleId);
  }
  BOOLEAN Made = FALSE;
  if (!EFI_ERROR(Status)) {
    Status = DlgAcquireActionSource(&Made);
  }
  if (!EFI_ERROR(Status)) {
    // gPopupEditMethods is one global table, so the old drawing function has to be back in place
    // before other edit boxes are drawn.
    OBJECT_DRAW EditDraw = gPopupEditMethods.Draw;
    gPopupEditMethods.Draw = TextBoxDrawField;
    if (ConOut != nullptr) {
      ConOut->SetAttribute(ConOut, ControlAttribute(&Run.Box->Control));
      ConOut->EnableCursor(ConOut, TRUE);
    }
    TextBoxLoop(&Run);
    gPopupEditMethods.Draw = EditDraw;
    if (ConOut != nullptr) {
      ConOut->EnableCursor(ConOut, CursorVisible);
    }
    DlgReleaseActionSource(Made);
    if (gTextBoxResult == 0) {
      for (UINT16 Index = 0; Index < Count; Index++) {
        UINTN Length = PopupEditLength(Run.Fields[Index]);
        // Bounds the copy to the caller's buffer. With MaxLength 8 a text of 5 characters puts the
        // terminator at index 5, and a full one at index 8.
        Length = Length < Items[Index].MaxLength ? Length : Items[Index].MaxLength;
        CopyMem(Items[Index].Text, Run.Fields[Index]->Text, Length * sizeof(CHAR16));
        Items[Index].Text[Length] = 0;
      }
    } else {
      Status = EFI_ABORTED;
    }
  }
  TextBoxTearDown(&Run);
  // A caller already at TPL_APPLICATION needs nothing; a higher level is raised again after the
  // box and its fields are gone.
  if (CallerTpl > TPL_APPLICATION) {
    gBS->RaiseTPL(CallerTpl);
  }
  return Status;
}
