/** @file
  The string control (a question whose value is a text, edited in a popup
  edit box) and the memo (read-only text wrapped to its width; the message
  box's text area).
**/
#include "engine/ui/Controls.h"
#include "engine/ifr/IfrFields.h"

#include "engine/expr/Callbacks.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/Popup.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"
#include "platform/uefi/HiiIfr.h"

/// The fixed (title, message) record of "ERROR" / "Invalid Input Range".
static const MSGBOX_STRINGS mInvalidRange = {
    .Reserved0 = 0, .TitleId = 71, .Reserved1 = {}, .MessageId = 74, .Reserved2 = 0};

// Treats a missing string like an empty one: both give 0, which the edit code accepts as a cleared
// value.
static UINTN StrLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text != nullptr && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// The refresh interval in ticks is packed into the control's flags. Zero means that the control
// takes no part in ticks.
static UINT8 RefreshByte(const CONTROL *Control) {
  return (UINT8)((Control->Info.Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

//
// ---- STRING_CONTROL ---------------------------------------------------------------------
//

OBJECT_METHODS gStringControlMethods = {
    .Create = StringCtlCreate,
    .Destroy = ControlDestroyFreeBuffer,
    .Initialise = StringCtlInitialise,
    .Draw = StringCtlDraw,
    .HandleAction = StringCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = StringCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

// Hands over the size of the whole STRING_CONTROL, since the CONTROL is just one member of it. The
// two text buffers come later, in StringCtlInitialise, once the opcode tells their size.
EFI_STATUS EFIAPI StringCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(STRING_CONTROL), &gControlMethods,
                            &gStringControlMethods);
}

/// Characters the question stores (its buffers hold one more).
static UINTN StringCapacity(const STRING_CONTROL *Self) {
  // The opcode gives the width in bytes, so a question with 40 bytes of storage holds 20
  // characters.
  return IfrGetStorageWidth(ControlOpcode(&Self->Control)) / sizeof(CHAR16);
}

/// The stored text, read into Buffer (capacity + 1 characters, zeroed first).
static VOID StringReadStored(STRING_CONTROL *Self, CHAR16 *Buffer) {
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  UINTN Capacity = StringCapacity(Self);
  // The read below covers Capacity characters, so the extra one stays zero and ends the text even
  // when the stored value fills its storage. With a capacity of 20, 42 bytes are cleared and 40
  // are read.
  ZeroMem(Buffer, (Capacity + 1) * sizeof(CHAR16));
  if (Capacity != 0) {
    VarCacheGetValue(Self->Control.Info.VariableIndex, IfrGetVarOffset(Opcode),
                     Capacity * sizeof(CHAR16), Buffer, FALSE);
  }
}

// The base has to run first, because everything after it reads the opcode and flags through the
// control's Info. A failure there is passed on before any buffer is touched.
EFI_STATUS EFIAPI StringCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  STRING_CONTROL *Self = static_cast<STRING_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  // The colours come back by position, so the order of these pointers matters. This control takes
  // six of the fifteen.
  HookGetColors(nullptr, nullptr, nullptr, nullptr, &Self->SelectedBackground,
                &Self->SelectedForeground, &Base->Background, &Base->Foreground, nullptr,
                &Self->ValueForegroundFocused, &Self->ValueForeground, nullptr, nullptr, nullptr,
                nullptr);
  Base->Info.HelpStringId = IfrGetHelpId(ControlOpcode(Base));
  Self->LabelWidth = gLabelWidth;
  Self->RefreshCountdown = RefreshByte(Base);
  UINTN Capacity = StringCapacity(Self);
  // A length that is already set is kept; zero stands for "not set" and becomes the full capacity.
  if (Self->Length == 0) {
    Self->Length = (UINT16)Capacity;
  }
  // Signed arithmetic, so a control narrower than its label gets a visible width of 0 instead of a
  // huge one. Width 60 and label 30 leave 28 cells: a length of 20 shows 20, a length of 40 shows
  // 28.
  INTN Room = (INTN)Base->Width - (INTN)Self->LabelWidth - 2;
  Self->VisibleWidth = (UINT16)(Room < 0 ? 0 : (Room < Self->Length ? Room : Self->Length));
  // Buffers of an earlier Initialise are released first, as the capacity may differ now and the
  // old pointers would be lost.
  FreeAndNull(&Self->Text);
  FreeAndNull(&Self->Spare);
  Self->Text = static_cast<CHAR16 *>(MemAllocZeroed((Capacity + 1) * sizeof(CHAR16)));
  Self->Spare = static_cast<CHAR16 *>(MemAllocZeroed((Capacity + 1) * sizeof(CHAR16)));
  // Both buffers exist or neither does. StringCtlHandleAction tests just Text before it copies
  // into Spare, so a half-built pair must not be left behind.
  if (Self->Text == nullptr || Self->Spare == nullptr) {
    FreeAndNull(&Self->Text);
    FreeAndNull(&Self->Spare);
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Draws the prompt on the left and the stored value on the right. A greyed control is still drawn
// but returns CONDITION_GREYED as its status, so a result other than EFI_SUCCESS does not mean
// that nothing was drawn. Any other condition except shown draws nothing and gives
// EFI_UNSUPPORTED.
EFI_STATUS EFIAPI StringCtlDraw(IN VOID *Control) {
  STRING_CONTROL *Self = static_cast<STRING_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  UINT8 ValueForeground = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  UINT8 Code = ControlConditionCode(Base);
  EFI_STATUS Result = EFI_SUCCESS;
  if (Code == CONDITION_GREYED) {
    ValueForeground = CONTROL_GRAYOUT_FOREGROUND;
    Result = (EFI_STATUS)CONDITION_GREYED;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Text == nullptr) {
    return EFI_NOT_READY;
  }
  // Text is filled again from the store at each draw, so an edit that did not reach the store is
  // gone from the control afterwards.
  StringReadStored(Self, Self->Text);
  BOOLEAN Empty = Self->Text[0] == 0;
  UINT8 Normal = (UINT8)(ValueForeground | Base->Background);
  UINT8 Selected = (UINT8)(Self->SelectedForeground | Self->SelectedBackground);

  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  // The prompt ends at screen column LabelWidth, while the value starts LabelWidth cells after the
  // control's own column. With Column 3 and LabelWidth 30 the prompt has columns 3 to 29 and the
  // value starts at 33. A column beyond the label gives a negative count and no prompt.
  INTN PromptCells = (INTN)Self->LabelWidth - (INTN)Base->Column;
  if (Prompt != nullptr && PromptCells > 0) {
    // An empty value draws nothing, so the prompt takes the highlight; otherwise the focus could
    // not be seen.
    UINT8 Attribute = (Base->Focus && Empty) ? Selected : Normal;
    if (Base->Height >= 2) {
      ScreenDrawTextBlock(Base->Column, Base->Row, (UINT64)PromptCells, Base->Height, Prompt,
                          Attribute);
    } else {
      // Cutting in place is fine here: the fetched prompt is this function's own string and is
      // freed below.
      Prompt[ScreenFitWidth(Prompt, (UINT64)PromptCells)] = 0;
      ScreenDrawString(Base->Column, Base->Row, Prompt, Attribute);
    }
  }
  FreeAndNull(&Prompt);

  INTN ValueCells = (INTN)Base->Width - (INTN)Self->LabelWidth;
  UINT64 ValueColumn = (UINT64)Base->Column + Self->LabelWidth;
  UINT8 ValueAttribute = Base->Focus ? Selected : Normal;
  if (!Empty && ValueCells > 0) {
    // The dots are written into a copy, so Text keeps the full value.
    CHAR16 *Shown = WideStrDup(Self->Text);
    if (Shown != nullptr && Base->Height < 2) {
      if (ScreenTextCells(Shown) > (UINTN)ValueCells) {
        UINT16 Fit = ScreenFitWidth(Shown, (UINT64)ValueCells);
        // The last three characters that fit become dots: with Fit 20, indexes 17 to 19 are dots
        // and index 20 ends the string. When fewer than three fit, all of them become dots.
        UINT16 End = Fit >= 3 ? (UINT16)(Fit - 3) : 0;
        for (UINT16 Index = End; Index < Fit; Index++) {
          Shown[Index] = u'.';
        }
        Shown[Fit] = 0;
      }
      ScreenDrawString(ValueColumn, Base->Row, Shown, ValueAttribute);
    } else if (Shown != nullptr) {
      UINT16 Lines = 0;
      // The wrap serves just to count the lines. The drawing calls get the unwrapped text, and the
      // wrapped copy is thrown away.
      CHAR16 *Wrapped = ScreenWrapText(Shown, (UINT64)ValueCells, &Lines);
      if (Lines > 1) {
        ScreenDrawTextBlock(ValueColumn, Base->Row, (UINT64)ValueCells, Base->Height, Shown,
                            ValueAttribute);
      } else {
        ScreenDrawString(ValueColumn, Base->Row, Shown, ValueAttribute);
      }
      FreeAndNull(&Wrapped);
    }
    FreeAndNull(&Shown);
  }
  ScreenMarkDirty(Base->Row, Base->Row);
  return Result;
}

// Runs the popup edit box on *Text and waits for its result. On success the old string is released
// and *Text points to a new one that the caller must free. On failure, or when the box ends with a
// nonzero result (EFI_UNSUPPORTED), *Text is left as it was and still belongs to the caller.
// Secret selects masked handling of the text.
EFI_STATUS ControlEditPrompt(CONTROL *Control, UINT64 HiiHandle, UINT16 ControlType,
                             UINT16 PromptId, BOOLEAN Secret, CHAR16 **Text) {
  if (Control == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = ControlOpcode(Control);
  if (Opcode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // A private copy of the opcode header: the box reads its prompt and
  // maximum from it, and the prompt may be another than the question's.
  UINT8 Header[64] = {};
  // At most 64 bytes are copied, and a shorter opcode leaves the rest zero. A 20-byte opcode fills
  // the first 20 bytes.
  UINTN Length = IfrOpLength(Opcode);
  CopyMem(Header, Opcode, Length < sizeof(Header) ? Length : sizeof(Header));
  IfrOpSetU16(Header, IFR_FIELD(EFI_IFR_SUBTITLE, Statement.Prompt), PromptId);
  CONTROL_INFO Head = {};
  Head.HiiHandle = HiiHandle;
  Head.ControlType = ControlType;
  Head.Flags = CONTROL_FLAG_PARSED;
  // Header and Head live on this stack frame, so the box that refers to them has to be destroyed
  // before the function returns.
  Head.Opcode = (UINT64)(UINTN)Header;

  // Taken before the box exists, because running it can change the cursor. The old visibility is
  // put back at the end, whatever the box returned.
  BOOLEAN CursorVisible = gST != nullptr && gST->ConOut != nullptr &&
                          gST->ConOut->Mode != nullptr && gST->ConOut->Mode->CursorVisible;
  POPUP_EDIT *Box = nullptr;
  EFI_STATUS Status = gPopupEditMethods.Create(reinterpret_cast<VOID **>(&Box));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  OBJECT_METHODS *Methods = Box->Popup.Control.Object.Methods;
  // The start text, and the secret switch where needed, are handed over before Initialise. A NULL
  // string starts the box with an empty text.
  Methods->Extra2(Box, (UINTN)(*Text != nullptr ? *Text : u""));
  if (Secret) {
    Methods->Extra1(Box, TRUE);
  }
  Status = Methods->Initialise(Box, &Head);
  if (!EFI_ERROR(Status)) {
    if (PopupEditRun(Box) == 0) {
      // The box's text goes away with the box, so the caller gets a copy. It is made before the
      // old string is released, which leaves the caller's text intact when memory runs out.
      CHAR16 *Copy = WideStrDup(Box->Text);
      if (Copy == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        // An old secret is wiped as well as freed, so it does not linger in released memory.
        if (Secret) {
          WipeAndFreeStr(Text);
        } else {
          FreeAndNull(Text);
        }
        *Text = Copy;
      }
    } else {
      Status = EFI_UNSUPPORTED;
    }
  }
  Methods->Destroy(Box, TRUE);
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, CursorVisible);
  }
  return Status;
}

// The plain-text case of ControlEditPrompt, with the question's own string package. It checks
// Control itself, because the HII handle is read from it before the shared function can test
// anything.
EFI_STATUS StringCtlPrompt(STRING_CONTROL *Control, UINT16 PromptId, CHAR16 **Text) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ControlEditPrompt(&Control->Control, Control->Control.Info.HiiHandle, CONTROL_TYPE_STRING,
                           PromptId, FALSE, Text);
}

// Ticks are served first; then a select key or click opens the edit box, and the result is
// checked, stored in Text, reported to the listener and offered to the driver. EFI_UNSUPPORTED
// means that the action was not for this control, EFI_ABORTED that the new text was refused.
// Closing the box without a new text counts as handled.
EFI_STATUS EFIAPI StringCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  STRING_CONTROL *Self = static_cast<STRING_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Action != nullptr && Action->Kind == ACTION_TICK) {
    UINT8 Refresh = RefreshByte(Base);
    if (Refresh == 0 || Base->State) {
      return EFI_UNSUPPORTED;
    }
    // The test for zero keeps the byte from wrapping to 255. With an interval of 3 the count goes
    // 2, 1, 0 and the third tick reloads the value and starts again at 3. Ticks in between return
    // EFI_SUCCESS too, unlike in the memo.
    if (Self->RefreshCountdown > 0) {
      Self->RefreshCountdown--;
    }
    if (Self->RefreshCountdown == 0) {
      Self->RefreshCountdown = Refresh;
      ControlRefreshFromStore(&Base->Info);
    }
    return EFI_SUCCESS;
  }
  // Tested after the tick, so a read-only string still refreshes but cannot be edited.
  if ((Base->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_UNSUPPORTED;
  }
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  BOOLEAN Chosen = Key != nullptr && HookMapKey(Key) == UI_KEY_SELECT;
  if (Click != nullptr && HookMapClick(Click) == UI_KEY_SELECT) {
    // The right and lower edges are outside: Column 10 with Width 20 accepts columns 10 to 29. The
    // sums are made in 32 bits, so they cannot wrap at the 16-bit limit.
    Chosen = Click->Column >= Base->Column && Click->Column < (UINT32)Base->Column + Base->Width &&
             Click->Row >= Base->Row && Click->Row < (UINT32)Base->Row + Base->Height;
  }
  if (!Chosen || Self->Text == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINTN Capacity = StringCapacity(Self);
  // Spare holds the text from before the edit until this call ends; both refusal paths below copy
  // it back.
  CopyMem(Self->Spare, Self->Text, (Capacity + 1) * sizeof(CHAR16));
  UINT16 BackupLength = Self->Length;
  // The prompt frees the string it is given and replaces it, so it must work on a copy. Text
  // itself has to stay the fixed-size buffer.
  CHAR16 *Edited = WideStrDup(Self->Text);
  if (Edited == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = StringCtlPrompt(Self, IfrGetPromptId(ControlOpcode(Base)), &Edited);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Edited);
    return Status == EFI_UNSUPPORTED ? EFI_SUCCESS : Status;
  }
  UINTN NewLength = StrLength(Edited);
  const UINT8 *Opcode = ControlOpcode(Base);
  // An empty text passes whatever the minimum is, so the user can clear the value. With limits 3
  // and 10, lengths 0, 3 and 10 pass while 2 and 11 are refused. The capacity test also keeps the
  // copy below inside Text.
  if (NewLength != 0 && (NewLength < IfrGetMinimum(Opcode) || NewLength > IfrGetMaximum(Opcode) ||
                         NewLength > Capacity)) {
    CopyMem(Self->Text, Self->Spare, (Capacity + 1) * sizeof(CHAR16));
    Self->Length = BackupLength;
    FreeAndNull(&Edited);
    DlgMessageBoxWait(&mInvalidRange, MSGBOX_BUTTONS_OK);
    return EFI_ABORTED;
  }
  // The listener gets the full storage width, so the rest of a longer old text must be cleared:
  // "HI" over "HELLO" would otherwise keep "LLO" behind it.
  ZeroMem(Self->Text, (Capacity + 1) * sizeof(CHAR16));
  CopyMem(Self->Text, Edited, NewLength * sizeof(CHAR16));
  Self->Length = (UINT16)NewLength;
  FreeAndNull(&Edited);
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  if (Base->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = Base->Info.VariableIndex;
    Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
    // The size is the whole storage in bytes, not the typed length, and Value points into the
    // control's own buffer. A listener that needs the text later has to copy it.
    Event->Data.Value.ValueSize = (UINT32)IfrGetStorageWidth(Opcode);
    Event->Data.Value.Value = Self->Text;
    // Called before the notification, while the listener has not yet acted on the new text.
    CallbackKeepOldValue(&Base->Info);
    ControlNotify(Base, Event);
  }
  if ((Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    // Without a page browser the control cannot be rebuilt under us, so it
    // is still the one to put back when the driver refuses the text.
    Status = ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    if (EFI_ERROR(Status)) {
      CopyMem(Self->Text, Self->Spare, (Capacity + 1) * sizeof(CHAR16));
      Self->Length = BackupLength;
      return EFI_ABORTED;
    }
  }
  return EFI_SUCCESS;
}

// The row count is the larger of the wrapped value and the wrapped prompt, and at least 1. A value
// of three lines beside a prompt of two needs 3 rows. Like drawing, measuring reloads Text from
// the store.
EFI_STATUS EFIAPI StringCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  STRING_CONTROL *Self = static_cast<STRING_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *Base = &Self->Control;
  INTN FrameWidth = Frame != nullptr ? static_cast<FRAME_HEAD *>(Frame)->Layout.Width : Base->Width;
  INTN FrameLeft = Frame != nullptr ? static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
  UINT16 ValueLines = 0;
  if (Self->Text != nullptr) {
    StringReadStored(Self, Self->Text);
    // Signed again, so a narrow frame skips the wrap. A frame of 80, a label of 30 and a margin of
    // 1 leave 47 cells.
    INTN Width = FrameWidth - (INTN)Self->LabelWidth - (INTN)gFrameMargin - 2;
    if (Width > 0 && Self->Text[0] != 0) {
      CHAR16 *Wrapped = ScreenWrapText(Self->Text, (UINT64)Width, &ValueLines);
      FreeAndNull(&Wrapped);
    }
  }
  UINT16 PromptLines = 0;
  CHAR16 *Prompt = ControlFetchString(Base, IfrGetPromptId(ControlOpcode(Base)));
  INTN PromptWidth = (INTN)Self->LabelWidth - FrameLeft - (INTN)gPromptIndent;
  if (Prompt != nullptr && PromptWidth > 0) {
    CHAR16 *Wrapped = ScreenWrapText(Prompt, (UINT64)PromptWidth, &PromptLines);
    FreeAndNull(&Wrapped);
  }
  FreeAndNull(&Prompt);
  UINT16 Lines = ValueLines > PromptLines ? ValueLines : PromptLines;
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}

//
// ---- MEMO_CONTROL -----------------------------------------------------------------------
//

OBJECT_METHODS gMemoControlMethods = {
    .Create = MemoCtlCreate,
    .Destroy = MemoCtlDestroy,
    .Initialise = MemoCtlInitialise,
    .Draw = MemoCtlDraw,
    .HandleAction = MemoCtlHandleAction,
    .SetCallback = OBJECT_SLOT(OBJECT_SET_CALLBACK, ObjectUnsupported),
    .SetFocus = OBJECT_SLOT(OBJECT_SET_FOCUS, ObjectUnsupported),
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = MemoCtlSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = MemoCtlGetHeight,
    .Extra1 = MemoCtlSetStyle,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI MemoCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(MEMO_CONTROL), &gControlMethods, &gMemoControlMethods);
}

EFI_STATUS EFIAPI MemoCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  // The base is told not to free the record, because BlankLine is still read from it below. The
  // record goes last.
  gControlMethods.Destroy(Control, FALSE);
  if (Free) {
    FreeAndNull(&static_cast<MEMO_CONTROL *>(Control)->BlankLine);
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

// Alignment, colours and scroll position are reset here, so a caller that wants another alignment
// or other colours has to set them after Initialise.
EFI_STATUS EFIAPI MemoCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MEMO_CONTROL *Self = static_cast<MEMO_CONTROL *>(Control);
  HookGetColors(&Self->Control.Background, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  Self->Control.Foreground = 0;
  Self->Alignment = MEMO_ALIGN_LEFT;
  Self->ScrollOffset = 0;
  Self->RefreshCountdown = RefreshByte(&Self->Control);
  return EFI_SUCCESS;
}

/// The memo's text: the title string of its opcode; NULL when missing or empty.
static CHAR16 *MemoText(MEMO_CONTROL *Self) {
  CHAR16 *Text = ControlFetchString(&Self->Control, IfrGetTitleId(ControlOpcode(&Self->Control)));
  // An empty string is freed and turned into NULL, so callers need a single test. A string that is
  // returned belongs to the caller.
  if (Text != nullptr && Text[0] == 0) {
    FreeAndNull(&Text);
  }
  return Text;
}

EFI_STATUS EFIAPI MemoCtlDraw(IN VOID *Control) {
  MEMO_CONTROL *Self = static_cast<MEMO_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  UINT8 Code = ControlConditionCode(Base);
  if (Code == CONDITION_GREYED) {
    Base->Foreground = CONTROL_GRAYOUT_FOREGROUND;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = MemoText(Self);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 Attribute = ControlAttribute(Base);
  // The rectangle is cleared first, since a shorter or scrolled text would leave old characters
  // standing. BlankLine is made by MemoCtlSetDimensions and is NULL when that allocation failed.
  for (UINT16 Row = 0; Row < Base->Height && Self->BlankLine != nullptr; Row++) {
    ScreenDrawString(Base->Column, (UINT64)Base->Row + Row, Self->BlankLine, Attribute);
  }
  UINT16 Lines = 0;
  CHAR16 *Wrapped = ScreenWrapText(Text, Base->Width, &Lines);
  FreeAndNull(&Text);
  if (Wrapped == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN HelpFrame = Base->ClassData == FRAME_KIND_HELP;
  // Just the help frame scrolls. Elsewhere the whole text is drawn, even past Height.
  BOOLEAN Scrolling = HelpFrame && Lines > Base->Height;
  if (!Scrolling) {
    // The offset is limited here and not in the key handler. With 12 lines and a height of 5 the
    // largest offset is 7, which puts the last line on the last row.
    Self->ScrollOffset = 0;
  } else if (Self->ScrollOffset > Lines - Base->Height) {
    Self->ScrollOffset = (UINT16)(Lines - Base->Height);
  }
  UINT16 Drawn = 0;
  UINT16 LineIndex = 0;
  CHAR16 *Line = Wrapped;
  while (*Line != 0 && (!Scrolling || Drawn < Base->Height)) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\n' && *End != u'\r') {
      End++;
    }
    // Each line is ended in place for the draw call, then the character is put back, because the
    // code below must see which break it was.
    CHAR16 Saved = *End;
    *End = 0;
    // LineIndex counts the lines passed and Drawn those on screen. With an offset of 2 the third
    // line lands on the first row.
    if (LineIndex >= Self->ScrollOffset) {
      ScreenDrawAligned(Base->Column, (UINT64)Base->Column + Base->Width, (UINT64)Base->Row + Drawn,
                        Self->Alignment, Line, Attribute);
      Drawn++;
    }
    LineIndex++;
    *End = Saved;
    Line = End;
    // CR LF counts as one break, and a lone CR or LF also ends a line. Two breaks in a row give an
    // empty line that takes up a row. At the terminator nothing is skipped, so the loop ends.
    if (*Line == u'\r' && Line[1] == u'\n') {
      Line++;
    }
    if (*Line != 0) {
      Line++;
    }
  }
  FreeAndNull(&Wrapped);
  if (HelpFrame && !Scrolling) {
    // This column lies just right of the memo, outside the width that BlankLine covers.
    for (UINT16 Row = 0; Row < Base->Height; Row++) {
      ScreenDrawString((UINT64)Base->Column + Base->Width, (UINT64)Base->Row + Row, u" ",
                       Attribute);
    }
  }
  Self->LinesDrawn = (UINT8)Drawn;
  // Text that does not scroll can run past Height, so the larger count is marked: height 5 with 8
  // lines drawn marks 8 rows.
  UINT16 Rows = Base->Height > Drawn ? Base->Height : Drawn;
  ScreenMarkDirty(Base->Row, (UINT64)Base->Row + (Rows > 0 ? Rows - 1 : 0));
  // The scroll keys draw from within the key handler, which then reports the key as unhandled, so
  // the new rows are flushed here.
  if (Scrolling) {
    ScreenFlush();
  }
  return Code == CONDITION_GREYED ? (EFI_STATUS)CONDITION_GREYED : EFI_SUCCESS;
}

// EFI_SUCCESS comes back just for a tick that completes the interval; the memo does not redraw
// itself then. Scroll keys work in the help frame alone and draw at once.
EFI_STATUS EFIAPI MemoCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  MEMO_CONTROL *Self = static_cast<MEMO_CONTROL *>(Control);
  if (Action != nullptr && Action->Kind == ACTION_TICK) {
    UINT8 Refresh = RefreshByte(&Self->Control);
    if (Refresh == 0) {
      return EFI_UNSUPPORTED;
    }
    if (Self->RefreshCountdown > 0) {
      Self->RefreshCountdown--;
    }
    if (Self->RefreshCountdown == 0) {
      Self->RefreshCountdown = Refresh;
      return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
  }
  KEY_RECORD *Key = ActionKey(Action);
  if (Key == nullptr || Self->Control.ClassData != FRAME_KIND_HELP) {
    return EFI_UNSUPPORTED;
  }
  UI_KEY Code = HookMapKey(Key);
  if (Code == UI_KEY_HELP_UP) {
    if (Self->ScrollOffset > 0) {
      Self->ScrollOffset--;
    }
    Self->Control.Object.Methods->Draw(Control);
  } else if (Code == UI_KEY_HELP_DOWN) {
    // Raised without a limit, because the draw that follows pulls it back to the last full screen.
    Self->ScrollOffset++;
    Self->Control.Object.Methods->Draw(Control);
  }
  // The holder still sees the key.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI MemoCtlSetDimensions(IN VOID *Control, IN UINT16 Width, IN UINT16 Height) {
  MEMO_CONTROL *Self = static_cast<MEMO_CONTROL *>(Control);
  gControlMethods.SetDimensions(Control, Width, Height);
  FreeAndNull(&Self->BlankLine);
  // One string of spaces as wide as the memo, rebuilt at each resize: width 10 needs 11 characters
  // with the terminator.
  Self->BlankLine = static_cast<CHAR16 *>(MemAlloc(((UINTN)Width + 1) * sizeof(CHAR16)));
  if (Self->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 Index = 0; Index < Width; Index++) {
    Self->BlankLine[Index] = u' ';
  }
  Self->BlankLine[Width] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL, OUT UINT16 *Rows) {
  MEMO_CONTROL *Self = static_cast<MEMO_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Frame != nullptr) {
    // Measuring against a frame also changes the control's width, so a later draw wraps at the
    // same place. A frame of 80 with a margin of 1 gives 77; a negative result becomes 0.
    INTN Width = (INTN) static_cast<FRAME_HEAD *>(Frame)->Layout.Width - (INTN)gFrameMargin - 2;
    Self->Control.Width = (UINT16)(Width < 0 ? 0 : Width);
  }
  CHAR16 *Text = MemoText(Self);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Lines = 0;
  CHAR16 *Wrapped = ScreenWrapText(Text, Self->Control.Width, &Lines);
  FreeAndNull(&Text);
  if (Wrapped == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeAndNull(&Wrapped);
  *Rows = Lines;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoCtlSetStyle(IN VOID *Control, IN UINTN Alignment) {
  // The test relies on MEMO_ALIGN_RIGHT being the highest alignment value. This method is reached
  // through the Extra1 slot.
  if (Alignment > MEMO_ALIGN_RIGHT) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<MEMO_CONTROL *>(Control)->Alignment = (UINT8)Alignment;
  return EFI_SUCCESS;
}
