#include "boot/LanguageList.h"

#include "engine/ui/TextScreenHii.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"

namespace {

/// The engine's own string that names a language in that language.
constexpr EFI_STRING_ID kLanguageNameId = STR_LANGUAGE_NAME;

const CHAR8 mDefaultLanguage[] = "en-US";

/// The start of the next code: past the separator that ended the last one
/// and past any repeated ones, so that the rows split agree with the rows
/// counted (separators that follow a code).
const CHAR8 *SkipSeparators(const CHAR8 *At) {
  while (*At == ';') {
    At++;
  }
  return At;
}

UINTN CountRows(const CHAR8 *List) {
  UINTN Rows = 1;
  for (UINTN I = 1; List[I - 1] != 0 && List[I] != 0; I++) {
    if (List[I] == ';' && List[I - 1] != ';') {
      Rows++;
    }
  }
  return Rows < LANGUAGE_LIST_MAX_ROWS ? Rows : LANGUAGE_LIST_MAX_ROWS;
}

/// Copies the code of Length characters into Row as ASCII and CHAR16.
BOOLEAN FillRow(LANGUAGE_ENTRY *Row, const CHAR8 *Code, UINTN Length) {
  Row->AsciiCode = static_cast<CHAR8 *>(MemAllocZeroed(Length + 1));
  Row->Code = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Row->AsciiCode == nullptr || Row->Code == nullptr) {
    return FALSE;
  }
  for (UINTN I = 0; I < Length; I++) {
    Row->AsciiCode[I] = Code[I];
    Row->Code[I] = (CHAR16)(UINT8)Code[I];
  }
  return TRUE;
}

VOID FreeRows(LANGUAGE_ENTRY *Table, UINTN Count) {
  for (UINTN I = 0; Table != nullptr && I < Count; I++) {
    FreeAndNull(&Table[I].AsciiCode);
    FreeAndNull(&Table[I].Code);
    FreeAndNull(&Table[I].Name);
  }
  FreeAndNull(&Table);
}

/// The table of Rows codes split from List; NULL when memory runs out.
LANGUAGE_ENTRY *SplitList(const CHAR8 *List, UINTN Rows) {
  LANGUAGE_ENTRY *Table =
      static_cast<LANGUAGE_ENTRY *>(MemAllocZeroed(Rows * sizeof(LANGUAGE_ENTRY)));
  if (Table == nullptr) {
    return nullptr;
  }
  const CHAR8 *At = SkipSeparators(List);
  for (UINTN Row = 0; Row < Rows; Row++) {
    UINTN Length = 0;
    while (At[Length] != 0 && At[Length] != ';') {
      Length++;
    }
    if (!FillRow(&Table[Row], At, Length)) {
      FreeRows(Table, Rows);
      return nullptr;
    }
    At = SkipSeparators(At + Length);
  }
  return Table;
}

/// PlatformLangCodes, else PlatformLang as one code, else NULL; *Rows is set.
CHAR8 *ReadCodes(UINTN *Rows) {
  UINTN Size = 0;
  CHAR8 *List = static_cast<CHAR8 *>(
      VarReadAlloc(u"PlatformLangCodes", &gEfiGlobalVariableGuid, nullptr, &Size));
  // A list of nothing but separators names no language either.
  if (List != nullptr && *SkipSeparators(List) != 0) {
    *Rows = CountRows(List);
    return List;
  }
  FreeAndNull(&List);
  Size = 0;
  List =
      static_cast<CHAR8 *>(VarReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (List != nullptr && *SkipSeparators(List) != 0) {
    *Rows = 1;
    return List;
  }
  FreeAndNull(&List);
  return nullptr;
}

} // namespace

VOID BootInitLanguages(VOID) {
  BootFreeLanguages();
  UINTN Rows = 1;
  CHAR8 *List = ReadCodes(&Rows);
  LANGUAGE_ENTRY *Table = SplitList(List != nullptr ? List : mDefaultLanguage, Rows);
  FreeAndNull(&List);
  if (Table == nullptr) {
    return;
  }
  // The names are stored in every row's language, and the fetch falls back
  // to the first row, so the whole table is in force before the first name.
  gLanguageTable = Table;
  gLanguageCount = Rows;
  for (UINTN Row = 0; Row < Rows; Row++) {
    Table[Row].Name = HiiFetchString(HII_HANDLE_ENGINE, kLanguageNameId, Table[Row].Code);
    Table[Row].NameId = HiiAddStringAllLanguages(HII_HANDLE_ENGINE, Table[Row].Name);
  }
}

VOID BootFreeLanguages(VOID) {
  FreeRows(gLanguageTable, gLanguageCount);
  gLanguageTable = nullptr;
  gLanguageCount = 0;
}
