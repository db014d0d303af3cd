/** @file
  The update index: a text of entries, each a "<version>", a
  "<release-date>" and a "<path>" line, fetched over the HTTP connection
  and parsed into an IDX_DATA array whose slot 0 summarises it: the highest
  version, and the name and directory of the highest complete entry.
**/
#include "engine/SupportLib.h"
#include "net/Http.h"
#include "net/NetDebug.h"
#include "platform/Memory.h"

namespace {

/// Slot 0's version before any entry: "03" and "15" written one after the other.
constexpr UINT64 kFirstVersion = 315;

/// Text and its end: every search stays before End.
struct Span {
  const CHAR8 *At;
  const CHAR8 *End;
};

const CHAR8 *Find(const CHAR8 *From, const CHAR8 *End, const CHAR8 *Needle) {
  UINTN Length = AsciiStrLen(Needle);
  for (const CHAR8 *At = From; At != nullptr && (UINTN)(End - At) >= Length; At++) {
    if (CompareBuffers(At, Needle, Length) == 0) {
      return At;
    }
  }
  return nullptr;
}

const CHAR8 *FindChar(const CHAR8 *From, const CHAR8 *End, CHAR8 Wanted) {
  for (const CHAR8 *At = From; At != nullptr && At < End; At++) {
    if (*At == Wanted) {
      return At;
    }
  }
  return nullptr;
}

/// The end of the line that holds From: its line feed, or the end of the text.
const CHAR8 *LineEnd(const CHAR8 *From, const CHAR8 *End) {
  const CHAR8 *Feed = FindChar(From, End, '\n');
  return Feed == nullptr ? End : Feed;
}

const CHAR8 *SkipBlanks(const CHAR8 *From, const CHAR8 *End) {
  while (From < End && (*From == ' ' || *From == '\t')) {
    From++;
  }
  return From;
}

/// A decimal number at From (leading blanks and zeros allowed), up to the first other character.
UINT64 ParseDecimal(const CHAR8 *From, const CHAR8 *End) {
  From = SkipBlanks(From, End);
  UINT64 Value = 0;
  while (From < End && *From >= '0' && *From <= '9') {
    Value = Value * 10 + (UINT64)(*From - '0');
    From++;
  }
  return Value;
}

CHAR16 *Widen(const CHAR8 *From, UINTN Length) {
  CHAR16 *Wide = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Wide != nullptr) {
    for (UINTN Index = 0; Index < Length; Index++) {
      Wide[Index] = (UINT8)From[Index];
    }
  }
  return Wide;
}

/// Day, month and year of a "<release-date>" line; FALSE where a "/" is missing.
BOOLEAN ParseReleaseDate(const CHAR8 *Tag, const CHAR8 *End, IDX_DATA *Entry) {
  const CHAR8 *Line = LineEnd(Tag, End);
  const CHAR8 *Day = SkipBlanks(Tag + AsciiStrLen("<release-date>"), Line);
  const CHAR8 *Slash = FindChar(Day, Line, '/');
  if (Slash == nullptr) {
    return FALSE;
  }
  Entry->Day = (UINT8)ParseDecimal(Day, Slash);
  NetDebugPrint(u"Day=%d    \n", Entry->Day);
  const CHAR8 *Month = Slash + 1;
  Slash = FindChar(Month, Line, '/');
  if (Slash == nullptr) {
    return FALSE;
  }
  Entry->Month = (UINT8)ParseDecimal(Month, Slash);
  NetDebugPrint(u"Month=%d    \n", Entry->Month);
  UINT64 Year = ParseDecimal(Slash + 1, Line);
  Entry->Year = (UINT16)((Year + 48) % 256);
  NetDebugPrint(u"Year=%ld\n", Year);
  return TRUE;
}

/// Splits the path value at its last separator into ROMPath and Name.
BOOLEAN SplitRomPath(const CHAR8 *Value, const CHAR8 *End, CHAR8 Separator, IDX_DATA *Entry) {
  const CHAR8 *Last = Value;
  for (const CHAR8 *At = Value; At < End; At++) {
    if (*At == Separator) {
      Last = At;
    }
  }
  const CHAR8 *NameEnd = End;
  if (NameEnd > Last + 1 && NameEnd[-1] == '\r') {
    NameEnd--;
  }
  CHAR16 *Name = Widen(Last + 1, (UINTN)(NameEnd - (Last + 1)));
  CHAR16 *Directory = Widen(Value, (UINTN)(Last - Value));
  if (Name == nullptr || Directory == nullptr) {
    FreeAndNull(&Name);
    FreeAndNull(&Directory);
    return FALSE;
  }
  Entry->Name = Name;
  Entry->ROMPath = Directory;
  NetDebugPrint(u"Rom path is %s\n", Directory);
  NetDebugPrint(u"Rom name is %s\n", Name);
  return TRUE;
}

/// The path of a "<path>" line: from its first backslash (or, without one, its first slash).
BOOLEAN GetPath(const CHAR8 *Tag, const CHAR8 *End, IDX_DATA *Entry) {
  const CHAR8 *Line = LineEnd(Tag, End);
  const CHAR8 *Value = Tag + AsciiStrLen("<path>");
  CHAR8 Separator = '\\';
  const CHAR8 *Start = FindChar(Value, Line, '\\');
  if (Start == nullptr) {
    Separator = '/';
    Start = FindChar(Value, Line, '/');
  }
  if (Start == nullptr) {
    NetDebugPrint(u"GetPath: can't find symbol\n");
    return FALSE;
  }
  return SplitRomPath(Start, Line, Separator, Entry);
}

BOOLEAN SharedWithEntry(const IDX_DATA *Entries, const CHAR16 *String) {
  for (UINTN Index = 1; Index < IDX_MAX_ENTRIES; Index++) {
    if (String == Entries[Index].Name || String == Entries[Index].ROMPath) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

VOID FreeIdxData(IDX_DATA **Entries) {
  if (Entries == nullptr || *Entries == nullptr) {
    return;
  }
  IDX_DATA *Table = *Entries;
  // Slot 0 points at the strings of the entry it summarises, or at its own.
  if (!SharedWithEntry(Table, Table[0].Name)) {
    FreeAndNull(&Table[0].Name);
  }
  if (!SharedWithEntry(Table, Table[0].ROMPath)) {
    FreeAndNull(&Table[0].ROMPath);
  }
  for (UINTN Index = 1; Index < IDX_MAX_ENTRIES; Index++) {
    FreeAndNull(&Table[Index].Name);
    FreeAndNull(&Table[Index].ROMPath);
  }
  FreeAndNull(Entries);
}

EFI_STATUS AnalyzeIdx(HTTP_CONTEXT *Context, const CHAR8 *Text, UINTN Size, IDX_DATA **Entries) {
  NetDebugPrint(u"==========================================\n");
  NetDebugPrint(u"AnalyzeIdx\n");
  NetDebugPrint(u"==========================================\n");
  if (Context != nullptr) {
    FreeIdxData(&Context->IdexDataptr);
    Context->IdxCount = 0;
  }
  IDX_DATA *Table = static_cast<IDX_DATA *>(MemAllocZeroed(IDX_MAX_ENTRIES * sizeof(IDX_DATA)));
  if (Entries != nullptr) {
    *Entries = Table;
  }
  if (Table == nullptr || Text == nullptr) {
    return EFI_SUCCESS;
  }
  const CHAR8 *End = Text + Size;
  Table[0].Version = kFirstVersion;
  NetDebugPrint(u"(**Dataptr).Version :%04ld\n", Table[0].Version);
  // Slot 0's own strings (entry 0's) until a higher entry replaces them.
  CHAR16 *OwnName = nullptr;
  CHAR16 *OwnPath = nullptr;
  BOOLEAN HaveBest = FALSE;
  UINT64 BestVersion = 0;
  UINTN Complete = 0;
  const CHAR8 *From = Text;
  while (Complete < IDX_MAX_ENTRIES) {
    IDX_DATA *Entry = &Table[Complete];
    const CHAR8 *Version = Find(From, End, "<version>");
    if (Version == nullptr) {
      NetDebugPrint(u"can't find <version>\n");
      break;
    }
    const CHAR8 *Value = Version + AsciiStrLen("<version>");
    UINT64 Number = ParseDecimal(Value, LineEnd(Value, End));
    NetDebugPrint(u"Version=%04ld\n", Number);
    if (Complete != 0) {
      Entry->Version = Number;
    }
    if (Complete == 0 || Table[0].Version < Number) {
      Table[0].Version = Number;
      NetDebugPrint(u"Now version is :%04ld\n", Number);
    }
    const CHAR8 *Date = Find(Version, End, "<release-date>");
    if (Date == nullptr) {
      NetDebugPrint(u"can't find <release-date>\n");
      break;
    }
    (VOID) ParseReleaseDate(Date, End, Entry);
    const CHAR8 *Path = Find(Date, End, "<path>");
    if (Path == nullptr) {
      NetDebugPrint(u"can't find <path>\n");
      break;
    }
    From = Path + 1;
    IDX_DATA Parsed = {};
    if (!GetPath(Path, End, &Parsed)) {
      // An entry without a path names nothing to fetch: it is not counted.
      continue;
    }
    if (Complete == 0) {
      OwnName = Parsed.Name;
      OwnPath = Parsed.ROMPath;
    } else {
      Entry->Name = Parsed.Name;
      Entry->ROMPath = Parsed.ROMPath;
    }
    if (!HaveBest || Number >= BestVersion) {
      if (Complete != 0 && Table[0].Name == OwnName) {
        FreeAndNull(&OwnName);
        FreeAndNull(&OwnPath);
      }
      Table[0].Name = Parsed.Name;
      Table[0].ROMPath = Parsed.ROMPath;
      HaveBest = TRUE;
      BestVersion = Number;
    }
    Complete++;
  }
  if (Complete == 0) {
    // Entry 0 took a date but no path: nothing of it is kept.
    Table[0].Day = 0;
    Table[0].Month = 0;
    Table[0].Year = 0;
  }
  if (Context != nullptr) {
    Context->IdxCount = (UINT8)Complete;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GET_Idx(VELK_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context, CHAR8 *HostName,
                          CHAR8 *Path) {
  (VOID) This;
  if (Context == nullptr || HostName == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = HTTP_GET(Context, HostName, Path);
  NetDebugPrint(u"GET_Idx Status = %r\n", Status);
  if (Status != 0) {
    NetDebugPrint(u"HTTP_GET cmd fail\n");
    return HTTP_FAIL;
  }
  VOID *Body = nullptr;
  UINTN BodySize = 0;
  Status = HTTP_RecieveFile(Context, Context->Tcp4pack, &Body, &BodySize);
  NetDebugPrint(u"HTTP_RecieveFile end, Status = %r\n", Status);
  NetDebugPrint(u"contentBufferSize = %ld\n", (UINT64)BodySize);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Body);
    return Status;
  }
  IDX_DATA *Entries = nullptr;
  (VOID) AnalyzeIdx(Context, static_cast<const CHAR8 *>(Body), BodySize, &Entries);
  Context->IdexDataptr = Entries;
  FreeAndNull(&Body);
  if (Entries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetDebugPrint(u"Final (HTTPptr->IdexDataptr)->Module_name = %s\n", Entries->Module_name);
  NetDebugPrint(u"Final (HTTPptr->IdexDataptr)->Version = %04ld\n", Entries->Version);
  NetDebugPrint(u"Final (HTTPptr->IdexDataptr)->ROMPath = %s\n", Entries->ROMPath);
  NetDebugPrint(u"Final (HTTPptr->IdexDataptr)->Name = %s\n", Entries->Name);
  if (Context->IdxCount == 0) {
    return EFI_NOT_FOUND;
  }
  return Status;
}
