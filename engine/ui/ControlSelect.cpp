/** @file
  The popup select: a one-of or checkbox question shown as "[option]",
  changed through a list popup or by cycling with + and -. The controls that
  stand for one position of the boot, driver or legacy order move their
  entry instead of cycling.
**/
#include "engine/ui/ValueControls.h"

#include "engine/expr/Callbacks.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/SupportLib.h"
#include "engine/vars/VariableCache.h"
#include "engine/vars/Varstore.h"
#include "engine/ui/TextScreen.h"
#include "platform/Memory.h"

/// Set by ListPopupDone when the popup reported a choice (not a cancel).
static BOOLEAN mPopupChoiceMade = FALSE;

// ControlOrdered.cpp builds on this table and calls its slots directly. Redraws after a change go
// through Object.Methods instead, so that a derived control's own Draw is the one that runs.
OBJECT_METHODS gPopupSelControlMethods = {
    .Create = PopupSelCtlCreate,
    .Destroy = PopupSelCtlDestroy,
    .Initialise = PopupSelCtlInitialise,
    .Draw = PopupSelCtlDraw,
    .HandleAction = PopupSelCtlHandleAction,
    .SetCallback = ControlInheritSetCallback,
    .SetFocus = ControlSetFocus,
    .SetPosition = ControlInheritSetPosition,
    .SetDimensions = ControlInheritSetDimensions,
    .SetAttributes = ControlInheritSetAttributes,
    .GetHeight = PopupSelCtlGetHeight,
    .Extra1 = nullptr,
    .Extra2 = nullptr,
};

EFI_STATUS EFIAPI PopupSelCtlCreate(IN OUT VOID **Control) {
  return ObjectDeriveCreate(Control, sizeof(POPUP_SEL_CONTROL), &gControlMethods,
                            &gPopupSelControlMethods);
}

// For these variables a question stands for one position in a list of numbers, so + and - go to
// PopupSelMoveOrder rather than to the next option.
static BOOLEAN IsOrderVariable(UINTN Index) {
  return Index == VARIDX_BOOT_ORDER || Index == VARIDX_LEGACY_DEV_ORDER ||
         Index == VARIDX_DRIVER_ORDER;
}

// A null control counts as success. Without Free the popup is still closed, but the option array
// and the control itself are kept.
EFI_STATUS EFIAPI PopupSelCtlDestroy(IN VOID *Control, IN BOOLEAN Free) {
  if (Control == nullptr) {
    return EFI_SUCCESS;
  }
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  // Called with FALSE so that Self can still be read for the popup and the options; the control's
  // memory goes last.
  gControlMethods.Destroy(Control, FALSE);
  if (Self->Popup != nullptr) {
    OBJECT_CALL(Self->Popup, Destroy, TRUE);
    Self->Popup = nullptr;
  }
  if (Free) {
    FreeAndNull(&Self->Options);
    FreeAndNull(&Control);
  }
  return EFI_SUCCESS;
}

// Refreshes the options from the question and puts them back in the order the lookup returns, so a
// caller that sorts them must do it again after each load. Ids and Values belong to this method
// and are freed on every path. If the lookup or the allocation fails, the earlier options remain
// in place.
EFI_STATUS PopupSelLoadOptions(POPUP_SEL_CONTROL *Self) {
  EFI_HII_HANDLE PackageList = nullptr;
  UINT16 *Ids = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Callback = 0;
  UINT16 QuestionId = 0;
  EFI_STATUS Status = IfrGetOptionList(&Self->Control.Info, &PackageList, &Ids, &Values, &Count,
                                       &Callback, &QuestionId);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Ids);
    FreeAndNull(&Values);
    return Status;
  }
  // OptionCount has 16 bits, so a longer list is cut to what it can count.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  if (Self->Options == nullptr || Count != Self->OptionCount) {
    // The new array is obtained before the old one is freed, so running out of memory leaves the
    // control usable. An empty list still gets one element, which keeps Options non-null.
    POPUP_OPTION *Options = static_cast<POPUP_OPTION *>(
        MemAllocZeroed((Count == 0 ? 1 : Count) * sizeof(POPUP_OPTION)));
    if (Options == nullptr) {
      FreeAndNull(&Ids);
      FreeAndNull(&Values);
      return EFI_OUT_OF_RESOURCES;
    }
    FreeAndNull(&Self->Options);
    Self->Options = Options;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Self->Options[Index].StringId = Ids[Index];
    Self->Options[Index].Value = Values[Index];
  }
  Self->OptionCount = (UINT16)Count;
  // Without a package list from the lookup, the handle set earlier stays, which at first is the
  // question's own from PopupSelCtlInitialise.
  if (PackageList != nullptr) {
    Self->OptionHandle =
        PackageList == HII_HANDLE_ENGINE ? CONTROL_HANDLE_ENGINE : (UINT64)(UINTN)PackageList;
  }
  Self->Interactive = Callback;
  Self->QuestionId = Callback ? QuestionId : 0;
  // The list may have become shorter since the last load, and Selected is used as an index without
  // further checks.
  if (Self->Selected >= Self->OptionCount) {
    Self->Selected = 0;
  }
  FreeAndNull(&Ids);
  FreeAndNull(&Values);
  return EFI_SUCCESS;
}

// The base setup has to come first because the opcode lookups and PopupSelLoadOptions work from
// the Info it fills. OptionHandle is set before the load so that the load can replace it.
EFI_STATUS EFIAPI PopupSelCtlInitialise(IN VOID *Control, IN VOID *Info) {
  EFI_STATUS Status = gControlMethods.Initialise(Control, Info);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  Self->OptionHandle = Base->Info.HiiHandle;
  Self->PromptId = IfrGetPromptId(ControlOpcode(Base));
  Self->RefreshCountdown = ValueCtlRefreshByte(Base);
  Status = PopupSelLoadOptions(Self);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Self->Popup = nullptr;
  Self->PopupClosed = FALSE;
  Base->State = 0;
  Self->LabelWidth = gLabelWidth;
  // Null is passed for the colours this control does not use.
  HookGetColors(&Base->Background, &Base->Foreground, nullptr, nullptr, &Self->SelectedBackground,
                &Self->SelectedForeground, nullptr, &Self->NormalValueForeground, nullptr,
                &Self->ValueForegroundFocused, &Self->ValueForeground, nullptr, nullptr, nullptr,
                nullptr);
  return EFI_SUCCESS;
}

static EFI_HII_HANDLE OptionPackage(const POPUP_SEL_CONTROL *Self) {
  return Self->OptionHandle == CONTROL_HANDLE_ENGINE
             ? HII_HANDLE_ENGINE
             : reinterpret_cast<EFI_HII_HANDLE>((UINTN)Self->OptionHandle);
}

/// The question's stored value (its storage width, at most 8 bytes).
static UINT64 StoredValue(POPUP_SEL_CONTROL *Self) {
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  UINTN Width = IfrGetStorageWidth(Opcode);
  UINT64 Value = 0;
  if (Width != 0) {
    // Value holds 8 bytes, so wider storage is read only in part. Narrower storage leaves the
    // upper bytes 0, which lets the result be compared with the 64-bit option values.
    VarCacheGetValue(Self->Control.Info.VariableIndex, IfrGetVarOffset(Opcode),
                     Width > 8 ? 8 : Width, &Value, FALSE);
  }
  return Value;
}

// Picks the first option with this value. When there is none, Selected is left as it was, so
// callers set their fallback beforehand.
static BOOLEAN SelectValue(POPUP_SEL_CONTROL *Self, UINT64 Value) {
  for (UINT16 Index = 0; Index < Self->OptionCount; Index++) {
    if (Self->Options[Index].Value == Value) {
      Self->Selected = Index;
      return TRUE;
    }
  }
  return FALSE;
}

// Falls back to option 0 when the stored value matches none, and unlike PopupSelSyncSelection it
// never writes to the variable.
VOID PopupSelFindSelected(POPUP_SEL_CONTROL *Self) {
  Self->Selected = 0;
  SelectValue(Self, StoredValue(Self));
}

/// Stores an option's value as the question's (at most 2 bytes, as the repair writes it).
static EFI_STATUS WriteRepaired(POPUP_SEL_CONTROL *Self, UINT64 Value) {
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  UINTN Width = IfrGetStorageWidth(Opcode);
  if (Width == 0) {
    return EFI_UNSUPPORTED;
  }
  return VarCacheSetValue(Self->Control.Info.VariableIndex, IfrGetVarOffset(Opcode),
                          Width < 2 ? Width : 2, &Value);
}

// Selects the option that matches the stored value, and if there is none, repairs the variable:
// first with the default, then with the smallest option value. With 7 stored, options 4, 1, 2 and
// a default of 9, it selects index 1 and stores 1. Drawing and measuring both call this, so either
// of them can change the variable.
VOID PopupSelSyncSelection(POPUP_SEL_CONTROL *Self) {
  Self->Selected = 0;
  if (Self->OptionCount == 0 || SelectValue(Self, StoredValue(Self))) {
    return;
  }
  UINTN Variable = Self->Control.Info.VariableIndex;
  // An unmatched entry in the boot or driver order is left as stored, and the first option is
  // merely shown.
  if (Variable == VARIDX_BOOT_ORDER || Variable == VARIDX_DRIVER_ORDER) {
    return;
  }
  const UINT8 *Opcode = ControlOpcode(&Self->Control);
  if (Self->Control.Info.ValueSize != 0) {
    UINT16 Default = 0;
    VarCacheGetValue(Variable, IfrGetVarOffset(Opcode), sizeof(Default), &Default, TRUE);
    // The default counts only if it is one of the options and could be written; otherwise the
    // search for the smallest value takes over and moves the selection again.
    if (SelectValue(Self, Default) && !EFI_ERROR(WriteRepaired(Self, Default))) {
      return;
    }
  }
  UINT16 Smallest = 0;
  for (UINT16 Index = 1; Index < Self->OptionCount; Index++) {
    // The strict comparison keeps the first of several equal values.
    if (Self->Options[Index].Value < Self->Options[Smallest].Value) {
      Smallest = Index;
    }
  }
  Self->Selected = Smallest;
  WriteRepaired(Self, Self->Options[Smallest].Value);
}

// Draws the prompt in the cells between the control's column and the label width, and nothing if
// there are none. A control of two or more rows wraps it; a single row cuts it to fit.
VOID PopupSelDrawPrompt(POPUP_SEL_CONTROL *Self, UINT8 Attribute) {
  CONTROL *Control = &Self->Control;
  INTN Cells = (INTN)Self->LabelWidth - (INTN)Control->Column;
  if (Cells <= 0) {
    return;
  }
  CHAR16 *Prompt = ControlFetchString(Control, Self->PromptId);
  const CHAR16 *Shown = Prompt != nullptr ? Prompt : u" ";
  if (Control->Height >= 2) {
    ScreenDrawTextBlock(Control->Column, Control->Row, (UINT64)Cells, Control->Height, Shown,
                        Attribute);
  } else if (Prompt != nullptr) {
    // The fetched string is this method's own copy, freed below, so it can be shortened in place.
    Prompt[ScreenFitWidth(Prompt, (UINT64)Cells)] = 0;
    ScreenDrawString(Control->Column, Control->Row, Prompt, Attribute);
  } else {
    ScreenDrawString(Control->Column, Control->Row, Shown, Attribute);
  }
  FreeAndNull(&Prompt);
}

// Shared start of both Draw methods: it chooses the colours, checks the question's condition and
// reloads the options. A hidden question gives an error, which makes the caller draw nothing.
EFI_STATUS PopupSelDrawBegin(POPUP_SEL_CONTROL *Self, UINT8 *ValueForeground, UINT8 *NormalValue) {
  CONTROL *Base = &Self->Control;
  *ValueForeground = Base->Focus ? Self->ValueForegroundFocused : Self->ValueForeground;
  *NormalValue = Self->NormalValueForeground;
  UINT8 Code = ControlConditionCode(Base);
  EFI_STATUS Result = EFI_SUCCESS;
  if (Code == CONDITION_GREYED) {
    *ValueForeground = CONTROL_GRAYOUT_FOREGROUND;
    *NormalValue = CONTROL_GRAYOUT_FOREGROUND;
    // The small condition code lacks the error bit, so EFI_ERROR lets it through and drawing goes
    // on in the grey colour.
    Result = (EFI_STATUS)CONDITION_GREYED;
  } else if (Code != CONDITION_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(PopupSelLoadOptions(Self))) {
    return EFI_OUT_OF_RESOURCES;
  }
  return Result;
}

// Returns a new string that the caller must free, or null without memory. Limit is the widest text
// left whole, and Cells is what remains of a longer one before the dots: "Enabled" with Limit 5
// and Cells 2 becomes "[En...]". Callers that wrap the text pass 0x7FFF for both to avoid the cut.
CHAR16 *PopupSelBracketed(const CHAR16 *Text, INTN Limit, INTN Cells) {
  UINTN Length = WideStrLen(Text);
  // The 6 covers two brackets, three dots and the terminator.
  CHAR16 *Out = static_cast<CHAR16 *>(MemAllocZeroed((Length + 6) * sizeof(CHAR16)));
  if (Out == nullptr) {
    return nullptr;
  }
  UINTN At = 0;
  Out[At++] = u'[';
  UINTN Keep = Length;
  BOOLEAN Cut = (INTN)ScreenTextCells(Text) > Limit;
  if (Cut) {
    // Cells can be zero or negative in a narrow frame, which leaves just "[...]".
    Keep = Cells > 0 ? ScreenFitWidth(Text, (UINT64)Cells) : 0;
  }
  CopyMem(Out + At, Text, Keep * sizeof(CHAR16));
  At += Keep;
  if (Cut) {
    Out[At++] = u'.';
    Out[At++] = u'.';
    Out[At++] = u'.';
  }
  Out[At++] = u']';
  Out[At] = 0;
  return Out;
}

EFI_STATUS EFIAPI PopupSelCtlDraw(IN VOID *Control) {
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Self->Popup != nullptr) {
    return OBJECT_CALL(Self->Popup, Draw);
  }
  UINT8 ValueForeground = 0;
  UINT8 NormalValue = 0;
  EFI_STATUS Result = PopupSelDrawBegin(Self, &ValueForeground, &NormalValue);
  if (EFI_ERROR(Result)) {
    return Result;
  }
  // Needs the options that PopupSelDrawBegin has just loaded, and must come before Selected is
  // used to fetch the text.
  PopupSelSyncSelection(Self);
  PopupSelDrawPrompt(Self, (UINT8)(ValueForeground | Base->Background));

  UINT64 ValueColumn = (UINT64)Base->Column + Self->LabelWidth;
  UINT8 Attribute = Base->Focus ? (UINT8)(Self->SelectedForeground | Self->SelectedBackground)
                                : (UINT8)(NormalValue | Base->Background);
  CHAR16 *Text =
      Self->OptionCount != 0
          ? HiiFetchString(OptionPackage(Self), Self->Options[Self->Selected].StringId, nullptr)
          : nullptr;
  const CHAR16 *Source = Text != nullptr ? Text : u"";
  INTN Room = (INTN)Base->Column + (INTN)Base->Width - (INTN)Self->LabelWidth;
  UINT64 Drawn = 0;
  if (Base->Height < 2) {
    // The two limits differ by the three dots. With column 2, width 60 and label width 30, Room is
    // 32: a text of up to 28 cells stays whole, and a longer one keeps 25.
    CHAR16 *Shown = PopupSelBracketed(Source, Room - 4, Room - 7);
    if (Shown != nullptr) {
      ScreenDrawString(ValueColumn, Base->Row, Shown, Attribute);
      Drawn = ScreenTextCells(Shown);
    }
    FreeAndNull(&Shown);
  } else {
    CHAR16 *Shown = PopupSelBracketed(Source, 0x7FFF, 0x7FFF);
    INTN Width = (INTN)Base->Width - (INTN)Self->LabelWidth;
    UINT16 Lines = 0;
    CHAR16 *Wrapped =
        Shown != nullptr && Width > 0 ? ScreenWrapText(Shown, (UINT64)Width, &Lines) : nullptr;
    // A wrapped block leaves Drawn at 0, so the fill below is skipped for it.
    if (Lines > 1) {
      ScreenDrawTextBlock(ValueColumn, Base->Row, (UINT64)Width, Base->Height, Shown, Attribute);
    } else if (Shown != nullptr) {
      ScreenDrawString(ValueColumn, Base->Row, Shown, Attribute);
      Drawn = ScreenTextCells(Shown);
    }
    FreeAndNull(&Wrapped);
    FreeAndNull(&Shown);
  }
  FreeAndNull(&Text);
  UINT64 Right = (UINT64)Base->Column + Base->Width;
  // Blanks the rest of the row, where a longer value may have stood before. The comparison also
  // keeps the unsigned subtraction from going below zero.
  if (Drawn != 0 && ValueColumn + Drawn < Right) {
    ScreenFillRect(ValueColumn + Drawn, Base->Row, Right - ValueColumn - Drawn, 1,
                   (UINT8)(NormalValue | Base->Background));
  }
  UINT64 Last = Base->Row + (Base->Height > 1 ? Base->Height - 1 : 0);
  ScreenMarkDirty(Base->Row, Last);
  return Result;
}

// Sends the selected value to the callback and runs the question's own callback if it is
// interactive. The result says whether the caller may still draw the control: FALSE comes only
// from the new lookup after an interactive callback.
BOOLEAN PopupSelCommit(POPUP_SEL_CONTROL *Self) {
  CONTROL *Base = &Self->Control;
  if (Self->OptionCount == 0) {
    return TRUE;
  }
  const UINT8 *Opcode = ControlOpcode(Base);
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  if (Base->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = Base->Info.VariableIndex;
    Event->Data.Value.ValueOffset = IfrGetVarOffset(Opcode);
    Event->Data.Value.ValueSize = (UINT32)IfrGetStorageWidth(Opcode);
    Event->Data.Value.Value = &Self->Options[Self->Selected].Value;
    CallbackKeepOldValue(&Base->Info);
    ControlNotify(Base, Event);
  }
  if (Self->Interactive || (Base->Info.Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    ControlRunCallback(&Base->Info, Base->Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
    return ValueCtlLookUpAgain(Base);
  }
  return TRUE;
}

// Finds the number next to this question's position and sends it as the position's new value; the
// order itself is not written here. With order 3, 1, 2 and offset 2, the position is 1, so Up
// sends 3 and down sends 2. Having no neighbour to take is a success without any event.
EFI_STATUS PopupSelMoveOrder(POPUP_SEL_CONTROL *Self, BOOLEAN Up) {
  CONTROL *Base = &Self->Control;
  UINTN Variable = Base->Info.VariableIndex;
  const UINT8 *Opcode = ControlOpcode(Base);
  UINTN Offset = IfrGetVarOffset(Opcode);
  UINT16 Number = 0;
  if (Variable == VARIDX_LEGACY_DEV_ORDER) {
    EFI_STATUS (*Neighbour)(UINTN, UINTN, UINT16 *) = EngineBootServices()->LegacyOrderNeighbour;
    if (Neighbour == nullptr) {
      return EFI_UNSUPPORTED;
    }
    if (EFI_ERROR(Neighbour(Offset, Up, &Number))) {
      return EFI_SUCCESS;
    }
  } else {
    UINTN Size = 0;
    UINT16 *Order = static_cast<UINT16 *>(VarCacheCopyVariable(Variable, &Size));
    if (Order == nullptr) {
      return EFI_SUCCESS;
    }
    UINTN Count = Size / sizeof(UINT16);
    // Only as many entries count as there are known options, even if the variable is longer.
    UINTN Options = Variable == VARIDX_BOOT_ORDER ? gBootOptionCount : gDriverOptionCount;
    if (Options < Count) {
      Count = Options;
    }
    UINT16 Marker = Variable == VARIDX_BOOT_ORDER ? gBootDisabledMarker : gDriverDisabledMarker;
    // The offset is in bytes and each entry takes two.
    UINTN Position = Offset / 2;
    BOOLEAN Found = FALSE;
    // A position that is out of range or itself disabled does not move, and moving down stops in
    // front of a disabled entry.
    if (Position < Count && Order[Position] != Marker) {
      if (Up && Position > 0) {
        Number = Order[Position - 1];
        Found = TRUE;
      } else if (!Up && Position + 1 < Count && Order[Position + 1] != Marker) {
        Number = Order[Position + 1];
        Found = TRUE;
      }
    }
    FreeAndNull(&Order);
    // The first position keeps its entry, the last (or the one before a
    // disabled entry) too: nothing to store.
    if (!Found) {
      return EFI_SUCCESS;
    }
  }
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Base->Object.Cookie);
  if (Base->Object.Callback != nullptr && Event != nullptr) {
    Event->Data.Value.VariableIndex = (UINT32)Variable;
    Event->Data.Value.ValueOffset = (UINT32)Offset;
    Event->Data.Value.ValueSize = (UINT32)IfrGetStorageWidth(Opcode);
    Event->Data.Value.Value = &Number;
    ControlNotify(Base, Event);
    // Number is a local variable, so its address must not stay in the event after the return.
    Event->Data.Value.Value = nullptr;
  }
  return EFI_SUCCESS;
}

// Only records what happened, because the popup is still handling its action at this point;
// PopupSelCtlHandleAction reads both flags once that call returns.
EFI_STATUS EFIAPI ListPopupDone(IN VOID *Control, IN VOID *Popup, IN VOID *Record) {
  (VOID) Popup;
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  Self->PopupClosed = TRUE;
  if (Record != nullptr) {
    mPopupChoiceMade = TRUE;
  }
  return EFI_SUCCESS;
}

/// Closes the open popup after it reported.
static VOID PopupSelClosePopup(POPUP_SEL_CONTROL *Self) {
  // The flag is shared by all popup selects, so a choice left set could make a later cancel look
  // like a choice.
  mPopupChoiceMade = FALSE;
  if (Self->Popup != nullptr) {
    OBJECT_CALL(Self->Popup, Destroy, TRUE);
    Self->Popup = nullptr;
  }
  Self->PopupClosed = FALSE;
  Self->Control.State = 0;
}

// Ticks refresh the value only while no popup is open. Other input needs focus and a writable
// question, and goes to the popup if there is one, otherwise to PopupSelCtlHandleInput.
EFI_STATUS EFIAPI PopupSelCtlHandleAction(IN VOID *Control, IN ACTION *Action) {
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  if (Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_TICK) {
    return Self->Popup == nullptr ? ValueCtlRefreshTick(Base, &Self->RefreshCountdown)
                                  : EFI_UNSUPPORTED;
  }
  if ((Base->Info.Flags & CONTROL_FLAG_READ_ONLY) != 0 || !Base->Focus) {
    return EFI_UNSUPPORTED;
  }
  if (Self->Popup == nullptr) {
    return PopupSelCtlHandleInput(Control, Action);
  }
  EFI_STATUS Status = OBJECT_CALL(Self->Popup, HandleAction, Action);
  if (!Self->PopupClosed) {
    return Status;
  }
  BOOLEAN Present = TRUE;
  // A cancel, the option already selected or an index past the options stores nothing; the popup
  // then just closes.
  if (mPopupChoiceMade && Self->Popup->Current != Self->Selected &&
      Self->Popup->Current < Self->OptionCount) {
    Self->Selected = Self->Popup->Current;
    Present = PopupSelCommit(Self);
  }
  // Has to come before the redraw, since Draw passes to the popup for as long as Popup is set.
  PopupSelClosePopup(Self);
  if (Present) {
    Base->Object.Methods->Draw(Control);
  }
  return EFI_SUCCESS;
}

/// Opens the list popup of the question on the selected option.
static EFI_STATUS PopupSelOpen(POPUP_SEL_CONTROL *Self) {
  VOID *Object = nullptr;
  EFI_STATUS Status = gListPopupMethods.Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LIST_POPUP *List = static_cast<LIST_POPUP *>(Object);
  // Set before the list is initialised, so the failure path has to put it back to 0.
  Self->Control.State = 1;
  Status = OBJECT_CALL(List, Initialise, &Self->Control.Info);
  if (EFI_ERROR(Status)) {
    OBJECT_CALL(List, Destroy, TRUE);
    Self->Control.State = 0;
    return Status;
  }
  UINT64 Limit = gScreenColumns > 5 ? gScreenColumns - 5 : 1;
  if (List->Popup.Control.Width > Limit) {
    List->Popup.Control.Width = (UINT16)Limit;
  }
  // The list may hold fewer entries than the control, in which case the cursor starts at the top.
  List->Current = Self->Selected < List->Count ? Self->Selected : 0;
  OBJECT_CALL(List, SetCallback, Self, ListPopupDone, nullptr);
  Self->Popup = List;
  Self->PopupClosed = FALSE;
  mPopupChoiceMade = FALSE;
  OBJECT_CALL(List, Draw);
  return EFI_SUCCESS;
}

// Handles input while no popup is open. A click counts only inside the control, and anything that
// maps to no known code is returned as EFI_UNSUPPORTED.
EFI_STATUS EFIAPI PopupSelCtlHandleInput(IN VOID *Control, IN ACTION *Action) {
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  CONTROL *Base = &Self->Control;
  KEY_RECORD *Key = ActionKey(Action);
  CLICK_RECORD *Click = ActionClick(Action);
  UI_KEY Code = UI_KEY_NONE;
  if (Key != nullptr) {
    Code = HookMapKey(Key);
  } else if (Click != nullptr && ValueCtlClickInside(Base, Click)) {
    Code = HookMapClick(Click);
  }
  BOOLEAN Order = IsOrderVariable(Base->Info.VariableIndex);
  switch (Code) {
  case UI_KEY_SELECT:
    PopupSelOpen(Self);
    return EFI_SUCCESS;
  case UI_KEY_PLUS:
  case UI_KEY_MINUS:
    // Tested before the option count, because moving an entry does not depend on the options.
    if (Order) {
      PopupSelMoveOrder(Self, Code == UI_KEY_PLUS);
      return EFI_SUCCESS;
    }
    if (Self->OptionCount == 0) {
      return EFI_UNSUPPORTED;
    }
    if (Code == UI_KEY_PLUS) {
      // Cycling wraps at both ends: with three options, + goes from 2 to 0 and - goes from 0 to 2.
      Self->Selected = (UINT16)(Self->Selected + 1 < Self->OptionCount ? Self->Selected + 1 : 0);
    } else {
      Self->Selected = (UINT16)(Self->Selected > 0 ? Self->Selected - 1 : Self->OptionCount - 1);
    }
    // The value is sent before drawing because Draw selects again from the stored value.
    if (PopupSelCommit(Self)) {
      Base->Object.Methods->Draw(Control);
    }
    return EFI_SUCCESS;
  default:
    return EFI_UNSUPPORTED;
  }
}

/// Lines of Text wrapped to Width; 0 when it cannot be.
static UINT16 WrappedLines(const CHAR16 *Text, INTN Width) {
  if (Text == nullptr || Width <= 0) {
    return 0;
  }
  UINT16 Lines = 0;
  CHAR16 *Wrapped = ScreenWrapText(Text, (UINT64)Width, &Lines);
  FreeAndNull(&Wrapped);
  return Lines;
}

// The height is the larger of the wrapped value's and the wrapped prompt's line counts, and at
// least 1. Without a frame, the control's own width and a left edge of 0 are used.
EFI_STATUS EFIAPI PopupSelCtlGetHeight(IN VOID *Control, IN VOID *Frame OPTIONAL,
                                       OUT UINT16 *Rows) {
  POPUP_SEL_CONTROL *Self = static_cast<POPUP_SEL_CONTROL *>(Control);
  if (Self == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL *Base = &Self->Control;
  INTN FrameWidth = Frame != nullptr ? static_cast<FRAME_HEAD *>(Frame)->Layout.Width : Base->Width;
  INTN FrameLeft = Frame != nullptr ? static_cast<FRAME_HEAD *>(Frame)->Layout.Left : 0;
  UINT16 ValueLines = 0;
  if (!EFI_ERROR(PopupSelLoadOptions(Self)) && Self->OptionCount != 0) {
    PopupSelSyncSelection(Self);
    CHAR16 *Text =
        HiiFetchString(OptionPackage(Self), Self->Options[Self->Selected].StringId, nullptr);
    // Measured with its brackets, as it is drawn, since they can push the text onto another line.
    CHAR16 *Shown = Text != nullptr ? PopupSelBracketed(Text, 0x7FFF, 0x7FFF) : nullptr;
    // With a frame width of 80, a label width of 30 and a margin of 2, the value has 80 - 30 - 2 -
    // 2 = 46 cells per line.
    ValueLines = WrappedLines(Shown, FrameWidth - (INTN)Self->LabelWidth - (INTN)gFrameMargin - 2);
    FreeAndNull(&Shown);
    FreeAndNull(&Text);
  }
  CHAR16 *Prompt = ControlFetchString(Base, Self->PromptId);
  UINT16 PromptLines =
      WrappedLines(Prompt, (INTN)Self->LabelWidth - FrameLeft - (INTN)gFrameMargin);
  FreeAndNull(&Prompt);
  UINT16 Lines = ValueLines > PromptLines ? ValueLines : PromptLines;
  *Rows = Lines == 0 ? 1 : Lines;
  return EFI_SUCCESS;
}
