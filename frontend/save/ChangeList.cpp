// The change list of a save and the BiosEventLog image built with it.
#include "frontend/save/ChangeList.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ifr/IfrFields.h"
#include "engine/expr/Condition.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/Controls.h"
#include "engine/ui/TextScreen.h"
#include "engine/vars/Varstore.h"
#include "frontend/save/EventLog.h"
#include "platform/Memory.h"

// Compares the setup values held in the variable cache with a copy taken at setup entry and turns
// each difference into a text line. TakeSetupEntryValues must run before values are edited;
// BuildChangeRecords later walks the pages and their controls, renders the old and new value of
// each listed setting, and collects the lines in gChangeList. From those lines it builds the
// pending event log image. The list, the log and the entry copy are globals that own their memory,
// each with its own free function, and a rebuild discards the previous list and log first.
CHANGE_LIST gChangeList = {};
VOID *gPendingEventLog = nullptr;
UINTN gPendingEventLogSize = 0;
// Entry N belongs to entry N of gVariableCache, so a control's VariableIndex works for both.
VAR_CACHE_ENTRY *gSetupEntryValues = nullptr;
UINTN gSetupEntryValueCount = 0;

namespace {

constexpr UINT16 kControlTypeString = 0x13;
constexpr UINT32 kPageFlagSkipped = 0x20;
constexpr UINT16 kFormIdAlwaysListed = 0x7000;
constexpr UINT16 kNoConditionQuestion = 0xFFFE;
constexpr EFI_STRING_ID kNoString = 0xFFFF;
// Wide enough to read a larger question, though Zx turns only the first eight bytes into a number.
constexpr UINTN kValueBytes = 16;

// The board's own form sets, and the forms of theirs that a save leaves out of its list.
constexpr EFI_GUID kListedFormSets[] = {
    {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}},
    {0xB04535E3, 0x3004, 0x4946, {0x9E, 0xB7, 0x14, 0x94, 0x28, 0x98, 0x30, 0x53}},
};
constexpr UINT16 kUnlistedForms[] = {0x2762, 0x2715, 0x2761, 0x2736, 0x2729,
                                     0x2726, 0x2727, 0x2728, 0x2813, 0x2823};

/// TRUE unless the two texts are equal character by character.
BOOLEAN WideStrDiffers(const CHAR16 *A, const CHAR16 *B) {
  // Stopping at the end of A is enough: for "On" and "Only" the loop halts at index 2, where 0
  // against 'l' gives TRUE.
  while (*A != 0 && *A == *B) {
    ++A;
    ++B;
  }
  return *A != *B;
}

BOOLEAN SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  return __builtin_memcmp(&A, &B, sizeof(EFI_GUID)) == 0;
}

BOOLEAN IsBoardFormSet(const FORM_SET_GUID_INFO *FormSet) {
  for (const EFI_GUID &Guid : kListedFormSets) {
    if (SameGuid(FormSet->Guid, Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN PageIsListed(PAGE_INFO *Page) {
  if (Page == nullptr || Page->HiiHandle == 0 || Page->FormId == 0) {
    return FALSE;
  }
  const FORM_SET_GUID_INFO *FormSet = FormSetGuidGetRecord(Page->FormSetIndex);
  if (FormSet == nullptr) {
    return FALSE;
  }
  // Every other driver's form set (OVMF's iSCSI name, say) is saved with the
  // rest, so the dialog lists its changes too; the unlisted forms and the
  // skipped roots are rules of the board's own two form sets.
  if (!IsBoardFormSet(FormSet)) {
    return TRUE;
  }
  // Form 0x7000 is exempt from the skip flag.
  if ((Page->Flags & kPageFlagSkipped) != 0 && Page->FormId != kFormIdAlwaysListed) {
    return FALSE;
  }
  for (UINT16 FormId : kUnlistedForms) {
    if (Page->FormId == FormId) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN ControlIsListed(const CONTROL_INFO *Control) {
  switch (Control->ControlType) {
  case CONTROL_TYPE_ONE_OF:
  case CONTROL_TYPE_CHECKBOX:
  case CONTROL_TYPE_NUMERIC:
  case kControlTypeString:
    break;
  default:
    return FALSE;
  }
  // Opcode holds the address of the question's IFR bytes, which all the later helpers read, so
  // zero must be ruled out here.
  if (Control->Opcode == 0) {
    return FALSE;
  }
  if (Control->Condition == 0) {
    return TRUE;
  }
  // A greyed control still has a stored value that a save writes, so it stays in the list; other
  // condition results drop it.
  UINT8 Code = ControlEvalConditions(Control);
  if (Code != CONDITION_SHOWN && Code != CONDITION_GREYED) {
    return FALSE;
  }
  // A scope that tests another question against a constant is the form's own
  // switch (a mode that shows or greys settings), not a setting of its own.
  GUID_INFO *GuidRecord = nullptr;
  return IfrGetConditionValue(Control, &GuidRecord) == kNoConditionQuestion;
}

const UINT8 *OpcodeOf(const CONTROL_INFO *Control) {
  return reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
}

EFI_HII_HANDLE PackageOf(const CONTROL_INFO *Control) {
  return reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle);
}

/// The question's bytes at setup entry into a zeroed Buffer; bytes past the copy stay zero.
VOID EntryBytes(const CONTROL_INFO *Control, UINTN Width, VOID *Buffer, UINTN BufferSize) {
  ZeroMem(Buffer, BufferSize);
  UINTN Index = Control->VariableIndex;
  // No copy for this varstore, or an empty one, leaves the buffer all zeros.
  if (Index >= gSetupEntryValueCount || gSetupEntryValues[Index].Buffer == nullptr) {
    return;
  }
  UINTN Offset = IfrGetVarOffset(OpcodeOf(Control));
  UINTN Size = (UINTN)gSetupEntryValues[Index].Size;
  UINTN Copy = Width < BufferSize ? Width : BufferSize;
  // Must precede the subtraction below, which is unsigned: Size 4 with Offset 6 would wrap to a
  // huge count.
  if (Offset >= Size) {
    return;
  }
  // A question reaching past the end is cut: with Size 10, Offset 8 and Width 4, two bytes are
  // copied and the rest stay zero.
  if (Copy > Size - Offset) {
    Copy = Size - Offset;
  }
  CopyMem(Buffer, static_cast<const UINT8 *>(gSetupEntryValues[Index].Buffer) + Offset, Copy);
}

/// The question's current bytes from the cache into a zeroed Buffer.
VOID CurrentBytes(const CONTROL_INFO *Control, UINTN Width, VOID *Buffer, UINTN BufferSize) {
  ZeroMem(Buffer, BufferSize);
  UINTN Copy = Width < BufferSize ? Width : BufferSize;
  if (Copy != 0 &&
      EFI_ERROR(VarCacheGetValue(Control->VariableIndex, IfrGetVarOffset(OpcodeOf(Control)), Copy,
                                 Buffer, FALSE))) {
    // Clears again so that a failed read yields zeros whatever the call had already written.
    ZeroMem(Buffer, BufferSize);
  }
}

// Reads the bytes as a little-endian number, from the highest down: 34 12 followed by six zeros
// gives 0x1234. It takes exactly eight bytes, so the buffer must hold that many and be zeroed
// beyond the question's width.
UINT64 Zx(const UINT8 *Bytes) {
  UINT64 Value = 0;
  for (UINTN Index = 8; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

// Returns allocated text that the caller frees. An index out of range, a missing id or a failed
// fetch gives an empty string, which leaves a null result to mean that memory ran out.
CHAR16 *OptionText(EFI_HII_HANDLE PackageList, const UINT16 *Ids, UINTN Count, UINT16 Index) {
  if (Index >= Count || Ids[Index] == kNoString) {
    return WideStrDup(u"");
  }
  CHAR16 *Text = HiiFetchString(PackageList, Ids[Index], nullptr);
  return Text != nullptr ? Text : WideStrDup(u"");
}

/// The old and new texts of a one-of or checkbox; FALSE skips the control.
BOOLEAN OneOfTexts(const CONTROL_INFO *Control, CHAR16 **Old, CHAR16 **New) {
  EFI_HII_HANDLE PackageList = nullptr;
  UINT16 *Ids = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 Callback = 0;
  UINT16 QuestionId = 0;
  if (EFI_ERROR(
          IfrGetOptionList(Control, &PackageList, &Ids, &Values, &Count, &Callback, &QuestionId))) {
    return FALSE;
  }
  UINT16 NewIndex = GetCurrentOptionIndex(Control, Values, Count);
  // Stays 0 when no option has the old value, the same fallback GetCurrentOptionIndex uses for the
  // new one, so both sides treat an unmatched value alike.
  UINT16 OldIndex = 0;
  UINTN Width = IfrGetStorageWidth(OpcodeOf(Control));
  if (Width != 0) {
    UINT8 Bytes[kValueBytes];
    EntryBytes(Control, Width, Bytes, sizeof(Bytes));
    UINT64 Value = Zx(Bytes);
    for (UINTN Index = 0; Index < Count; ++Index) {
      if (Values[Index] == Value) {
        OldIndex = (UINT16)Index;
        break;
      }
    }
  }
  // A one-of's option ids belong to the form's own string package, while a checkbox takes its
  // texts from the engine's.
  EFI_HII_HANDLE Strings =
      Control->ControlType == CONTROL_TYPE_ONE_OF ? PackageOf(Control) : gEngineHiiHandle;
  *Old = OptionText(Strings, Ids, Count, OldIndex);
  *New = OptionText(Strings, Ids, Count, NewIndex);
  // The two arrays are this function's to free, and only now, since OptionText reads Ids.
  FreeAndNull(&Ids);
  FreeAndNull(&Values);
  return TRUE;
}

BOOLEAN NumericTexts(const CONTROL_INFO *Control, CHAR16 **Old, CHAR16 **New) {
  const UINT8 *Op = OpcodeOf(Control);
  UINTN Width = IfrGetStorageWidth(Op);
  UINT8 OldBytes[8];
  UINT8 NewBytes[8];
  EntryBytes(Control, Width, OldBytes, sizeof(OldBytes));
  CurrentBytes(Control, Width, NewBytes, sizeof(NewBytes));
  // Hex is the choice for a numeric whose display flags ask for it and for any opcode other than
  // EFI_IFR_NUMERIC_OP.
  BOOLEAN Hex = IfrOpCode(Op) != EFI_IFR_NUMERIC_OP ||
                (IfrOpU8(Op, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_DISPLAY) ==
                    EFI_IFR_DISPLAY_UINT_HEX;
  *Old = FormatNumberText(Hex ? 16 : 10, Zx(OldBytes));
  *New = FormatNumberText(Hex ? 16 : 10, Zx(NewBytes));
  return TRUE;
}

BOOLEAN StringTexts(const CONTROL_INFO *Control, CHAR16 **Old, CHAR16 **New) {
  // Rounds down to whole characters. The extra character in Size is never copied into, and both
  // readers zero the buffer first, so the text ends in 0 even when the field is full: a width of
  // 41 copies 40 bytes into 42.
  UINTN Width = IfrGetStorageWidth(OpcodeOf(Control)) & ~(UINTN)1;
  UINTN Size = Width + sizeof(CHAR16);
  *Old = static_cast<CHAR16 *>(MemAlloc(Size));
  *New = static_cast<CHAR16 *>(MemAlloc(Size));
  // Either allocation may have succeeded, so both are released before the control is skipped.
  if (*Old == nullptr || *New == nullptr) {
    FreeAndNull(Old);
    FreeAndNull(New);
    return FALSE;
  }
  EntryBytes(Control, Width, *Old, Size);
  CurrentBytes(Control, Width, *New, Size);
  return TRUE;
}

CHAR16 *PromptOf(const CONTROL_INFO *Control) {
  CHAR16 *Prompt = HiiFetchString(PackageOf(Control), IfrGetPromptId(OpcodeOf(Control)), nullptr);
  if (Prompt == nullptr) {
    return WideStrDup(u"");
  }
  UINTN Length = WideStrLen(Prompt);
  // Trailing spaces go first, so the trim below works with the shortened length: "  Fan  " drops
  // from 7 to 5 characters and then becomes "Fan".
  while (Length > 0 && Prompt[Length - 1] == u' ') {
    Prompt[--Length] = 0;
  }
  TrimLeadingSpaces(Prompt, Length);
  return Prompt;
}

/// The texts of a control's value at setup entry and now; FALSE skips the control.
BOOLEAN ValueTexts(const CONTROL_INFO *Control, CHAR16 **Old, CHAR16 **New) {
  // Controls from ListControl have passed ControlIsListed, so for them the default case means a
  // string question.
  switch (Control->ControlType) {
  case CONTROL_TYPE_ONE_OF:
  case CONTROL_TYPE_CHECKBOX:
    return OneOfTexts(Control, Old, New);
  case CONTROL_TYPE_NUMERIC:
    return NumericTexts(Control, Old, New);
  default:
    return StringTexts(Control, Old, New);
  }
}

/// Adds the control's line when its text changed; only running out of memory fails.
EFI_STATUS ListControl(const CONTROL_INFO *Control) {
  // A varstore that came after setup's entry has no value to compare with:
  // zeros would list every one of its settings as changed.
  if (Control->VariableIndex >= gSetupEntryValueCount) {
    return EFI_SUCCESS;
  }
  CHAR16 *Old = nullptr;
  CHAR16 *New = nullptr;
  BOOLEAN Read = ValueTexts(Control, &Old, &New);
  EFI_STATUS Status = EFI_SUCCESS;
  // The value was read but a text is null: that is a failed allocation, not a control to skip.
  if (Read && (Old == nullptr || New == nullptr)) {
    Status = EFI_OUT_OF_RESOURCES;
  } else if (Read && WideStrDiffers(Old, New)) {
    // The raw texts were compared, colour codes included; the codes are stripped only for the line
    // that is listed.
    CHAR16 *Prompt = PromptOf(Control);
    CHAR16 *OldPlain = WideStrStripColour(Old);
    CHAR16 *NewPlain = WideStrStripColour(New);
    Status = Prompt != nullptr && OldPlain != nullptr && NewPlain != nullptr
                 ? ChangeListAdd(Prompt, OldPlain, NewPlain)
                 : EFI_OUT_OF_RESOURCES;
    // ChangeListAdd formats a line of its own, so these texts are released whether or not it
    // succeeded.
    FreeAndNull(&Prompt);
    FreeAndNull(&OldPlain);
    FreeAndNull(&NewPlain);
  }
  FreeAndNull(&Old);
  FreeAndNull(&New);
  return Status;
}

EFI_STATUS BuildPendingLog(VOID) {
  ChangeListFreePendingLog();
  // With no changes no log is pending: the pointer stays null and the size 0.
  if (gChangeList.Count == 0) {
    return EFI_SUCCESS;
  }
  EFI_TIME Time = {};
  CHAR16 Stamp[EVENT_LOG_STAMP_CHARS];
  // If the clock cannot be read, the stamp is formatted from a null time and the log is still
  // built.
  EventLogFormatStamp(EFI_ERROR(gRT->GetTime(&Time, nullptr)) ? nullptr : &Time, Stamp);
  return EventLogBuild(Stamp, gChangeList.Lines, gChangeList.Count, &gPendingEventLog,
                       &gPendingEventLogSize);
}

} // namespace

EFI_STATUS TakeSetupEntryValues(VOID) {
  // The first copy wins. Taking another after edits would make those edits look like the starting
  // values.
  if (gSetupEntryValues != nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Count = gVariableCacheCount;
  if (Count == 0 || gVariableCache == nullptr) {
    return EFI_SUCCESS;
  }
  // Zeroed so that entries not yet reached have null buffers if the loop below has to give up.
  auto *Copy = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(Count * sizeof(VAR_CACHE_ENTRY)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Published before the buffers are filled, because FreeSetupEntryValues works on these globals
  // when an allocation fails midway.
  gSetupEntryValues = Copy;
  gSetupEntryValueCount = Count;
  for (UINTN Index = 0; Index < Count; ++Index) {
    const VAR_CACHE_ENTRY &From = gVariableCache[Index];
    // An empty varstore keeps its slot, with a null buffer, so that later indexes still line up.
    if (From.Buffer == nullptr || From.Size == 0) {
      continue;
    }
    Copy[Index].Buffer = MemAlloc((UINTN)From.Size);
    if (Copy[Index].Buffer == nullptr) {
      FreeSetupEntryValues();
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Copy[Index].Buffer, From.Buffer, (UINTN)From.Size);
    Copy[Index].Size = From.Size;
  }
  return EFI_SUCCESS;
}

VOID FreeSetupEntryValues(VOID) {
  for (UINTN Index = 0; gSetupEntryValues != nullptr && Index < gSetupEntryValueCount; ++Index) {
    FreeAndNull(&gSetupEntryValues[Index].Buffer);
  }
  FreeAndNull(&gSetupEntryValues);
  gSetupEntryValueCount = 0;
}

UINTN TrimLeadingSpaces(IN OUT CHAR16 *Text, IN UINTN Length) {
  if (Text == nullptr) {
    return Length;
  }
  UINTN Skip = 0;
  while (Skip < Length && Text[Skip] == u' ') {
    ++Skip;
  }
  if (Skip != 0) {
    // Source and destination overlap, and the count leaves out the terminator, which is written
    // separately: for "  AB" with Length 4, two characters move to the front and the 0 goes to
    // index 2.
    CopyMem(Text, Text + Skip, (Length - Skip) * sizeof(CHAR16));
    Text[Length - Skip] = 0;
  }
  return Length;
}

CHAR16 *FormatNumberText(IN UINTN Base, IN UINT64 Value) {
  // Twenty characters hold the longest 64-bit decimal, sign included, plus one for the terminator.
  // The caller frees the text.
  constexpr UINTN kChars = 21;
  auto *Text = static_cast<CHAR16 *>(MemAllocZeroed(kChars * sizeof(CHAR16)));
  if (Text != nullptr) {
    WideFormatN(Text, kChars, Base == 16 ? u"%lx" : u"%ld", Value);
  }
  return Text;
}

BOOLEAN ChangeListContains(IN CONST CHAR16 *Text) {
  for (UINTN Index = 0; Text != nullptr && Index < gChangeList.Count; ++Index) {
    if (!WideStrDiffers(gChangeList.Lines[Index], Text)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS ChangeListAdd(IN CONST CHAR16 *Prompt, IN CONST CHAR16 *Old, IN CONST CHAR16 *New) {
  if (Prompt == nullptr || Old == nullptr || New == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Line = static_cast<CHAR16 *>(MemAllocZeroed(CHANGE_LINE_CHARS * sizeof(CHAR16)));
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WideFormatN(Line, CHANGE_LINE_CHARS, u"%s [%s]->[%s]", Prompt, Old, New);
  // The same setting can appear on more than one page; an identical line is dropped and counts as
  // success.
  if (ChangeListContains(Line)) {
    FreeAndNull(&Line);
    return EFI_SUCCESS;
  }
  // Capacity runs 16, 32, 64 and so on, so most additions need no reallocation.
  if (gChangeList.Count == gChangeList.Capacity) {
    UINTN Capacity = gChangeList.Capacity == 0 ? 16 : gChangeList.Capacity * 2;
    VOID *Grown = PoolRealloc(gChangeList.Lines, gChangeList.Capacity * sizeof(CHAR16 *),
                              Capacity * sizeof(CHAR16 *));
    // Lines is assigned only after this test, so a failed growth does not overwrite the list's
    // pointer; just the new line is released.
    if (Grown == nullptr) {
      FreeAndNull(&Line);
      return EFI_OUT_OF_RESOURCES;
    }
    gChangeList.Lines = static_cast<CHAR16 **>(Grown);
    gChangeList.Capacity = Capacity;
  }
  // From here the list owns the line, and ChangeListFree releases it.
  gChangeList.Lines[gChangeList.Count++] = Line;
  return EFI_SUCCESS;
}

VOID ChangeListFree(VOID) {
  for (UINTN Index = 0; Index < gChangeList.Count; ++Index) {
    FreeAndNull(&gChangeList.Lines[Index]);
  }
  FreeAndNull(&gChangeList.Lines);
  // Resets the count and capacity along with the pointer, so the next addition allocates afresh.
  gChangeList = {};
}

VOID ChangeListFreePendingLog(VOID) {
  FreeAndNull(&gPendingEventLog);
  gPendingEventLogSize = 0;
}

UINT16 GetCurrentOptionIndex(IN CONST CONTROL_INFO *Control, IN CONST UINT64 *Values,
                             IN UINTN Count) {
  if (Control == nullptr || Values == nullptr) {
    return 0;
  }
  UINT8 Bytes[kValueBytes];
  UINTN Width = IfrGetStorageWidth(OpcodeOf(Control));
  // A width of zero or more than the 16-byte buffer cannot be read, and the result is index 0, the
  // same as for a failed read or a value that no option has.
  if (Width == 0 || Width > sizeof(Bytes)) {
    return 0;
  }
  ZeroMem(Bytes, sizeof(Bytes));
  if (EFI_ERROR(VarCacheGetValue(Control->VariableIndex, IfrGetVarOffset(OpcodeOf(Control)), Width,
                                 Bytes, FALSE))) {
    return 0;
  }
  UINT64 Value = Zx(Bytes);
  // The first of several options with equal values is taken.
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Values[Index] == Value) {
      return (UINT16)Index;
    }
  }
  return 0;
}

EFI_STATUS BuildChangeRecords(VOID) {
  ChangeListFree();
  ChangeListFreePendingLog();
  // Without the values of setup's entry there is nothing to compare with.
  if (gSetupEntryValues == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  UINT32 Pages = PageTableGetCount();
  // Only a failure to get memory stops the walk; skipped pages and controls leave Status as it
  // was.
  for (UINTN PageIndex = 0; PageIndex < Pages && !EFI_ERROR(Status); ++PageIndex) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    if (!PageIsListed(Page)) {
      continue;
    }
    for (UINTN Position = 0; Position < Page->ControlCount && !EFI_ERROR(Status); ++Position) {
      const CONTROL_INFO *Control = PageGetControl(Page, Position);
      if (Control != nullptr && ControlIsListed(Control)) {
        Status = ListControl(Control);
      }
    }
  }
  // The log is built even after a listing error, from the lines collected so far, and the listing
  // error takes precedence in the result.
  EFI_STATUS LogStatus = BuildPendingLog();
  return EFI_ERROR(Status) ? Status : LogStatus;
}

BOOLEAN SettingIsListed(IN CONST CONTROL_INFO *Control) {
  return Control != nullptr && ControlIsListed(Control);
}

CHAR16 *SettingPromptText(IN CONST CONTROL_INFO *Control) {
  return Control != nullptr ? PromptOf(Control) : nullptr;
}

CHAR16 *SettingValueText(IN CONST CONTROL_INFO *Control) {
  CHAR16 *Old = nullptr;
  CHAR16 *New = nullptr;
  if (Control == nullptr || !ValueTexts(Control, &Old, &New)) {
    return nullptr;
  }
  // Only the current value is wanted, but ValueTexts makes both, so the old text is freed unused.
  // The caller owns the returned text; it is null for a null control, an unreadable value or lack
  // of memory.
  CHAR16 *Plain = New != nullptr ? WideStrStripColour(New) : nullptr;
  FreeAndNull(&Old);
  FreeAndNull(&New);
  return Plain;
}
