// The O.C. Profile tool's names, load answers and settings report.
#include "frontend/ocprofile/OcProfile.h"

#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/ui/TextScreen.h"
#include "frontend/save/ChangeList.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

// A bit mask tested against a page's Flags, so a page with this bit set is left out whatever its
// other bits say.
constexpr UINT32 kPageFlagLeftOut = 0x20;
// Forms whose questions are the front end's own or another tool's, never a
// setting a report reader could set back.
constexpr UINT16 kLeftOutForms[] = {10082, 10005, 10081, 10038, 10025, 10022, 10023,
                                    10024, 10259, 10275, 10026, 10027, 10500};

struct LOAD_MESSAGE {
  INTN Answer;
  UINT16 MessageId;
};
// Searched by answer rather than indexed, since the answers include negative values. An answer
// without a row gets the plain failure text.
const LOAD_MESSAGE kLoadMessages[] = {
    {OC_PROFILE_LOADED, STR_OC_LOADED},
    {OC_PROFILE_DAMAGED, STR_OC_LOAD_DAMAGED},
    {OC_PROFILE_OTHER_PLATFORM, STR_OC_LOAD_OTHER_PLATFORM},
    {OC_PROFILE_OTHER_CPU, STR_OC_LOAD_OTHER_CPU},
};

// Decides for a whole page, before any of its controls is read. The NULL test must come first
// because the later tests read the record, and a page with a zero handle or form id is skipped as
// well.
BOOLEAN PageReported(const PAGE_INFO *Page) {
  if (Page == nullptr || Page->HiiHandle == 0 || Page->FormId == 0 ||
      (Page->Flags & kPageFlagLeftOut) != 0) {
    return FALSE;
  }
  for (UINT16 FormId : kLeftOutForms) {
    if (Page->FormId == FormId) {
      return FALSE;
    }
  }
  return TRUE;
}

/// Appends a copy of Line to the growing list; FALSE when no memory.
BOOLEAN AppendLine(CHAR16 ***Lines, UINTN *Count, UINTN *Capacity, const CHAR16 *Line) {
  // Capacity doubles from 32, so the 33rd line moves the array to 64 slots and the 65th to 128.
  // The caller's pointer and capacity change only once the move has succeeded, so on failure they
  // still describe the old array.
  if (*Count == *Capacity) {
    UINTN Grown = *Capacity == 0 ? 32 : *Capacity * 2;
    VOID *Moved = PoolRealloc(*Lines, *Capacity * sizeof(CHAR16 *), Grown * sizeof(CHAR16 *));
    if (Moved == nullptr) {
      return FALSE;
    }
    *Lines = static_cast<CHAR16 **>(Moved);
    *Capacity = Grown;
  }
  // The list needs its own copy because the caller's line is a stack buffer. Count rises only
  // after the copy exists, so each counted slot holds a string that OcProfileFreeLines can free.
  CHAR16 *Copy = WideStrDup(Line);
  if (Copy == nullptr) {
    return FALSE;
  }
  (*Lines)[(*Count)++] = Copy;
  return TRUE;
}

/// The line of one control; FALSE only when memory ran out.
BOOLEAN ReportControl(const CONTROL_INFO *Control, CHAR16 ***Lines, UINTN *Count, UINTN *Capacity) {
  CHAR16 *Prompt = SettingPromptText(Control);
  CHAR16 *Value = SettingValueText(Control);
  // A missing prompt or value text counts as a failure, which ends the whole report instead of
  // dropping one line.
  BOOLEAN Kept = Prompt != nullptr && Value != nullptr;
  if (Kept) {
    CHAR16 Line[OC_REPORT_LINE_CHARS];
    OcProfileFormatLine(Line, Prompt, Value);
    Kept = AppendLine(Lines, Count, Capacity, Line);
  }
  // Both texts are released on either path, as one may exist when the other is NULL.
  FreeAndNull(&Prompt);
  FreeAndNull(&Value);
  return Kept;
}

} // namespace

BOOLEAN OcProfileNameAllowed(IN const CHAR16 *Name) {
  if (Name == nullptr || Name[0] == 0) {
    return FALSE;
  }
  for (UINTN Index = 0; Name[Index] != 0; Index++) {
    CHAR16 C = Name[Index];
    // Reading Index + 1 stays inside the string, because C is not the terminator here. A single
    // dot passes, so "a.b" is allowed and "a..b" is refused.
    if (C == u'\\' || C == u'/' || C == u':' || (C == u'.' && Name[Index + 1] == u'.')) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN OcProfileJoinName(OUT CHAR16 *Out, IN UINTN OutChars, IN const CHAR16 *Path,
                          IN const CHAR16 *Name, IN const CHAR16 *Suffix) {
  if (Out == nullptr || OutChars == 0) {
    return FALSE;
  }
  // Emptied before the remaining checks, so each later refusal leaves an empty string and not an
  // old name.
  Out[0] = 0;
  if (Path == nullptr || Name == nullptr || Suffix == nullptr) {
    return FALSE;
  }
  UINTN Length = WideStrLen(Path) + WideStrLen(Name) + WideStrLen(Suffix);
  // Equality is refused too, since the terminator needs a place: parts of 5, 20 and 4 characters
  // make 29 and need OutChars of at least 30.
  if (Length >= OutChars) {
    return FALSE;
  }
  WideFormatN(Out, OutChars, u"%s%s%s", Path, Name, Suffix);
  return TRUE;
}

UINT16 OcProfileLoadMessageId(IN INTN Answer) {
  for (const LOAD_MESSAGE &Row : kLoadMessages) {
    if (Row.Answer == Answer) {
      return Row.MessageId;
    }
  }
  return STR_OC_LOAD_FAILED;
}

VOID OcProfileFormatLine(OUT CHAR16 *Line, IN const CHAR16 *Prompt, IN const CHAR16 *Value) {
  WideFormatN(Line, OC_REPORT_LINE_CHARS, u"%s [%s]", Prompt != nullptr ? Prompt : u"",
              Value != nullptr ? Value : u"");
}

EFI_STATUS OcProfileBuildReport(IN const EFI_TIME *Time, IN CHAR16 *const *Lines, IN UINTN Count,
                                OUT CHAR16 **Report, OUT UINTN *Size) {
  if (Time == nullptr || Lines == nullptr || Count == 0 || Report == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Stamp[32];
  // With a four-digit year the stamp takes 21 characters, well within the 32.
  WideFormatN(Stamp, sizeof(Stamp) / sizeof(Stamp[0]), u"[%04d/%02d/%02d %02d:%02d:%02d]",
              Time->Year, Time->Month, Time->Day, Time->Hour, Time->Minute, Time->Second);
  // Count, then allocate once, then fill.
  UINTN Chars = 1 + WideStrLen(Stamp) + 2;
  // This sum must match what the Put calls below write, as Put checks no bounds. One line of 10
  // characters gives 1 + 21 + 2 + 10 + 2 = 36 characters, or 72 bytes.
  for (UINTN Index = 0; Index < Count; Index++) {
    Chars += WideStrLen(Lines[Index]) + 2;
  }
  CHAR16 *Text = static_cast<CHAR16 *>(MemAlloc(Chars * sizeof(CHAR16)));
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN At = 0;
  auto Put = [&](const CHAR16 *Part) {
    UINTN Length = WideStrLen(Part);
    CopyMem(Text + At, Part, Length * sizeof(CHAR16));
    At += Length;
  };
  Text[At++] = 0xFEFF;
  Put(Stamp);
  Put(u"\r\n");
  for (UINTN Index = 0; Index < Count; Index++) {
    Put(Lines[Index]);
    Put(u"\r\n");
  }
  *Report = Text;
  *Size = At * sizeof(CHAR16);
  return EFI_SUCCESS;
}

EFI_STATUS WriteSettingsReport(OUT CHAR16 **Report, OUT UINTN *Size, OUT CHAR16 ***Lines,
                               OUT UINTN *LineCount) {
  if (Report == nullptr || Size == nullptr || Lines == nullptr || LineCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Report = nullptr;
  *Size = 0;
  *Lines = nullptr;
  *LineCount = 0;
  CHAR16 **Found = nullptr;
  UINTN Count = 0;
  UINTN Capacity = 0;
  BOOLEAN Kept = TRUE;
  UINT32 Pages = PageTableGetCount();
  // Kept is tested in both loops, so the first failed line stops the walk over controls and pages
  // alike.
  for (UINT32 PageIndex = 0; Kept && PageIndex < Pages; PageIndex++) {
    PAGE_INFO *Page = PageTableGetRecord(PageIndex);
    if (!PageReported(Page)) {
      continue;
    }
    for (UINTN Position = 0; Kept && Position < Page->ControlCount; Position++) {
      const CONTROL_INFO *Control = PageGetControl(Page, Position);
      if (SettingIsListed(Control)) {
        Kept = ReportControl(Control, &Found, &Count, &Capacity);
      }
    }
  }
  EFI_STATUS Status = Kept ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  if (Kept && Count != 0) {
    EFI_TIME Time = {};
    // A clock failure does not stop the report: the time is cleared again, in case the call wrote
    // part of it, and the stamp shows zeros.
    if (EFI_ERROR(gRT->GetTime(&Time, nullptr))) {
      Time = EFI_TIME{};
    }
    Status = OcProfileBuildReport(&Time, Found, Count, Report, Size);
  }
  // Lines gathered before a failure are freed here, and the outputs keep the NULL and zero values
  // set at the start. Ownership passes to the caller only on success.
  if (EFI_ERROR(Status)) {
    OcProfileFreeLines(&Found, Count);
    return Status;
  }
  *Lines = Found;
  *LineCount = Count;
  return EFI_SUCCESS;
}

VOID OcProfileFreeLines(IN OUT CHAR16 ***Lines, IN UINTN Count) {
  if (Lines == nullptr || *Lines == nullptr) {
    return;
  }
  // The strings go before the array that holds their pointers. Count must be the one returned with
  // the array.
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeAndNull(&(*Lines)[Index]);
  }
  FreeAndNull(Lines);
}
