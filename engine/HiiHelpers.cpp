/** @file
  HII string and text helpers.
**/
#include "engine/HiiHelpers.h"

#include "engine/SupportInternal.h"
#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/UnicodeCollation.h"

// Reads, writes, measures and draws HII text, and reads raw sections out of firmware volumes. The
// string functions refresh the shared protocol pointers through HiiLocateProtocols, swap the
// engine's placeholder handle for its real one, and then match the wanted language against what
// the package list or the platform offers. Measuring goes through a table of glyph widths that is
// allocated on first use and filled as characters are met. That table and the remembered platform
// language last until HiiHelpersCleanup. Fetched strings, rendered bitmaps and buffers that a
// section read allocates belong to the caller.
EFI_HII_HANDLE gEngineHiiHandle = nullptr;
// Row 0 is the default language that HiiFetchString falls back to. Each row holds the tag twice,
// as CHAR16 in Code and as CHAR8 in AsciiCode.
LANGUAGE_ENTRY *gLanguageTable = nullptr;
UINTN gLanguageCount = 0;

// These pointers stay null until located. HiiLocateProtocols looks up the first three afresh on
// each call, so they can change or return to null; the routing pointer is kept once found.
EFI_HII_FONT_PROTOCOL *gHiiFont = nullptr;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;
EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;
// The remembered PlatformLang value. An empty first character means it has not been read, so
// clearing that one byte forces a new read.
CHAR8 gCurrentLanguage[CURRENT_LANGUAGE_SIZE];

namespace {

// The platform language HiiFetchString reads once.
constexpr UINTN kFetchLanguageSize = CURRENT_LANGUAGE_SIZE;

// Pixel width of each code point's glyph; 0 while not yet asked.
constexpr UINTN kWidthTableSize = 0x10000;
// One byte per CHAR16 value, allocated by MeasureRange, which must run before GlyphWidth indexes
// it.
UINT8 *mGlyphWidths = nullptr;

// A failed lookup writes null to Out, so callers can test the pointer alone and no stale interface
// remains.
template <typename T> EFI_STATUS Locate(EFI_GUID *Guid, T **Out) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(Guid, nullptr, &Interface);
  *Out = EFI_ERROR(Status) ? nullptr : static_cast<T *>(Interface);
  return Status;
}

// Needed before a handle goes to the HII protocols, which do not know the HII_HANDLE_ENGINE
// placeholder.
EFI_HII_HANDLE Resolve(EFI_HII_HANDLE PackageList) {
  return PackageList == HII_HANDLE_ENGINE ? gEngineHiiHandle : PackageList;
}

/// CHAR16 language tag to ASCII; FALSE when it does not fit or is not ASCII.
BOOLEAN ToAscii(const CHAR16 *Text, CHAR8 *Out, UINTN OutSize) {
  UINTN I = 0;
  for (; Text[I] != 0; I++) {
    // One place is kept for the terminator: a 64-byte Out takes at most 63 characters.
    if (I + 1 >= OutSize || Text[I] > 0x7F) {
      return FALSE;
    }
    Out[I] = (CHAR8)Text[I];
  }
  Out[I] = 0;
  return TRUE;
}

/// The language HiiFetchString uses when the caller names none.
const CHAR8 *FetchPlatformLanguage() {
  // Only a usable value is remembered. After a failed read the variable is tried again on the next
  // call, and "en-US" is returned without being stored.
  if (gCurrentLanguage[0] == 0) {
    UINTN Size = 0;
    CHAR8 *Value = static_cast<CHAR8 *>(
        VarReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, nullptr, &Size));
    // The read adds a terminator; a value too long for the cache is no language tag.
    if (Value != nullptr && AsciiStrLen(Value) > 0 && AsciiStrLen(Value) < kFetchLanguageSize) {
      CopyMem(gCurrentLanguage, Value, AsciiStrLen(Value) + 1);
    }
    FreeAndNull(&Value);
  }
  return gCurrentLanguage[0] != 0 ? gCurrentLanguage : "en-US";
}

/// Size of the string in Language through GetString directly; 0 when it has none.
UINTN DirectSize(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR8 *Language) {
  UINTN Size = 0;
  // A zero size with no buffer makes GetString report the size needed, so EFI_BUFFER_TOO_SMALL is
  // the answer that means the string exists.
  if (gHiiString->GetString(gHiiString, Language, PackageList, Id, nullptr, &Size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  return Size;
}

BOOLEAN SameLetterIgnoringCase(CHAR8 A, CHAR8 B) {
  if (A >= 'A' && A <= 'Z') {
    A = (CHAR8)(A - 'A' + 'a');
  }
  if (B >= 'A' && B <= 'Z') {
    B = (CHAR8)(B - 'A' + 'a');
  }
  return A == B;
}

/**
  The first language of List (';'-separated) that starts with the first
  TagLength characters of Tag and is at least as long; copied into Out.
**/
BOOLEAN FindLanguageWithPrefix(const CHAR8 *List, const CHAR8 *Tag, UINTN TagLength, CHAR8 *Out,
                               UINTN OutSize) {
  // With List "fr-FR;en-US", Tag "en-GB" and TagLength 2, the first element fails on 'f' and the
  // second matches, so Out becomes the whole element "en-US".
  for (const CHAR8 *Element = List; *Element != 0;) {
    UINTN Length = 0;
    while (Element[Length] != 0 && Element[Length] != ';') {
      Length++;
    }
    // An empty prefix would match every element, so it is refused. The strict comparison with
    // OutSize leaves room for the terminator.
    BOOLEAN Match = Length >= TagLength && Length < OutSize && TagLength > 0;
    for (UINTN I = 0; Match && I < TagLength; I++) {
      Match = SameLetterIgnoringCase(Element[I], Tag[I]);
    }
    if (Match) {
      CopyMem(Out, Element, Length);
      Out[Length] = 0;
      return TRUE;
    }
    Element += Length;
    if (*Element == ';') {
      Element++;
    }
  }
  return FALSE;
}

/// The package list's languages through a 4096-byte first try; NULL on failure.
CHAR8 *ReadLanguages(EFI_HII_HANDLE PackageList) {
  UINTN Size = 4096;
  // The extra zeroed byte keeps the list terminated even when the protocol fills the whole buffer.
  CHAR8 *List = static_cast<CHAR8 *>(MemAllocZeroed(Size + 1));
  if (List == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, PackageList, List, &Size);
  // The failed call has put the needed size into Size, so the second buffer is allocated from
  // that.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreeAndNull(&List);
    List = static_cast<CHAR8 *>(MemAllocZeroed(Size + 1));
    if (List == nullptr) {
      return nullptr;
    }
    Status = gHiiString->GetLanguages(gHiiString, PackageList, List, &Size);
  }
  if (EFI_ERROR(Status) || List[0] == 0) {
    FreeAndNull(&List);
  }
  return List;
}

/// Pixel width of one character, filling the table; FALSE when the walk must stop.
BOOLEAN GlyphWidth(CHAR16 C, UINTN *Width) {
  if (mGlyphWidths[C] != 0) {
    *Width = mGlyphWidths[C];
    return TRUE;
  }
  if (gHiiFont == nullptr && EFI_ERROR(Locate(&gEfiHiiFontProtocolGuid, &gHiiFont))) {
    return FALSE;
  }
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_STATUS Status = gHiiFont->GetGlyph(gHiiFont, C, nullptr, &Image, nullptr);
  UINTN Pixels = Image != nullptr ? (UINT8)Image->Width : 0;
  // The image and its bitmap are allocated by GetGlyph and are released before the status is
  // looked at, so the early returns below do not leak them.
  if (Image != nullptr) {
    FreeAndNull(&Image->Image.Bitmap);
    FreeAndNull(&Image);
  }
  if (EFI_ERROR(Status)) {
    return FALSE;
  }
  // EFI_WARN_UNKNOWN_GLYPH is a warning that EFI_ERROR lets through. Leaving the space out of this
  // test stops the recursion when the font lacks a space too.
  if (Status == EFI_WARN_UNKNOWN_GLYPH && C != u' ') {
    // A character the font lacks is laid out as a blank.
    return GlyphWidth(u' ', Width);
  }
  // Reached only for the character's own glyph. One that borrowed the blank's width keeps its 0
  // entry and is asked for again next time.
  mGlyphWidths[C] = (UINT8)Pixels;
  *Width = Pixels;
  return TRUE;
}

/// TextMeasureWidth of the first Count characters.
UINTN MeasureRange(const CHAR16 *Text, UINTN Count) {
  if (mGlyphWidths == nullptr) {
    mGlyphWidths = static_cast<UINT8 *>(MemAllocZeroed(kWidthTableSize));
    if (mGlyphWidths == nullptr) {
      return 0;
    }
  }
  UINTN Pixels = 0;
  for (UINTN I = 0; I < Count; I++) {
    UINTN Width = 0;
    // A failed lookup ends the walk, and the characters already added still count.
    if (!GlyphWidth(Text[I], &Width)) {
      break;
    }
    Pixels += Width;
  }
  // Only full groups of 8 pixels count: 20 pixels give 2 cells, so 2 * TEXT_CELL_UNITS.
  return (Pixels / 8) * TEXT_CELL_UNITS;
}

} // namespace

// Each lookup is tried even after an earlier one fails, and the first failure is returned. Callers
// that need a single protocol ignore the result and test its pointer instead.
EFI_STATUS HiiLocateProtocols(VOID) {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS First = EFI_SUCCESS;
  EFI_STATUS Status = Locate(&gEfiHiiFontProtocolGuid, &gHiiFont);
  First = EFI_ERROR(First) ? First : Status;
  Status = Locate(&gEfiHiiDatabaseProtocolGuid, &gHiiDatabase);
  First = EFI_ERROR(First) ? First : Status;
  Status = Locate(&gEfiHiiStringProtocolGuid, &gHiiString);
  First = EFI_ERROR(First) ? First : Status;
  // Looked up only while unset; a failed lookup is repeated on the next call.
  if (gHiiConfigRouting == nullptr) {
    Status = Locate(&gEfiHiiConfigRoutingProtocolGuid, &gHiiConfigRouting);
    First = EFI_ERROR(First) ? First : Status;
  }
  return First;
}

// Works in two steps: find a language that yields a size, then read the text in that language. The
// result is null or a new buffer the caller frees with FreeAndNull.
CHAR16 *HiiFetchString(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR16 *Language) {
  // Reading needs only the String protocol; a missing font must not blank every text.
  HiiLocateProtocols();
  if (gHiiString == nullptr) {
    return nullptr;
  }
  CHAR8 Asked[kFetchLanguageSize];
  const CHAR8 *Lang = nullptr;
  // A tag that is too long or not ASCII is treated as if none were given, and the platform
  // language is used.
  if (Language != nullptr && ToAscii(Language, Asked, sizeof(Asked))) {
    Lang = Asked;
  } else {
    Lang = FetchPlatformLanguage();
  }
  EFI_HII_HANDLE List = Resolve(PackageList);
  UINTN Size = 0;
  EFI_STATUS Status = HiiStringReadLang(List, Id, Lang, &Size, nullptr);
  // When the call without a buffer is rejected as an invalid parameter, a real one-character
  // buffer is offered so that the size can still be learned.
  if (Status == EFI_INVALID_PARAMETER) {
    CHAR16 Probe[1];
    Size = sizeof(Probe);
    Status = HiiStringReadLang(List, Id, Lang, &Size, Probe);
  }
  // Any other status means this language gave no text; a zero size starts the fallbacks below.
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) {
    Size = 0;
  }
  if (Size == 0) {
    // The platform's default language, then "en-US", asked directly.
    const CHAR8 *Fallbacks[] = {
        gLanguageCount > 0 && gLanguageTable != nullptr ? gLanguageTable[0].AsciiCode : nullptr,
        "en-US"};
    for (const CHAR8 *Fallback : Fallbacks) {
      if (Fallback != nullptr && Size == 0) {
        Size = DirectSize(List, Id, Fallback);
        // Lang must follow the fallback, because the final read has to use the language whose size
        // was measured.
        Lang = Fallback;
      }
    }
    if (Size == 0) {
      return nullptr;
    }
  }
  // The extra zeroed character guarantees a terminator after whatever the read stores.
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed(Size + sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(HiiStringReadLang(List, Id, Lang, &Size, Text))) {
    FreeAndNull(&Text);
  }
  return Text;
}

// An Id of 0 creates a string and returns its new ID; any other Id has its text replaced. The text
// goes to the one language of the package list that best fits the tag, and HII_STRING_ID_INVALID
// reports every failure.
EFI_STRING_ID HiiStoreString(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR16 *Language,
                             const CHAR16 *Text) {
  HiiLocateProtocols();
  CHAR8 Tag[64];
  if (gHiiString == nullptr || Text == nullptr || Language == nullptr ||
      !ToAscii(Language, Tag, sizeof(Tag))) {
    return HII_STRING_ID_INVALID;
  }
  EFI_HII_HANDLE List = Resolve(PackageList);
  CHAR8 *Languages = ReadLanguages(List);
  if (Languages == nullptr) {
    return HII_STRING_ID_INVALID;
  }
  CHAR8 Chosen[64];
  BOOLEAN Found = FALSE;
  // The tag is shortened until some language of the list starts with it. "zh-Hans-CN" is tried at
  // length 10, then as "zh-Hans" at 7 and "zh" at 2; the next cut gives 0 and ends the search.
  for (UINTN Length = AsciiStrLen(Tag); Length > 0 && !Found;) {
    Found = FindLanguageWithPrefix(Languages, Tag, Length, Chosen, sizeof(Chosen));
    // Cut the tag at its last '-' and look again.
    while (Length > 0 && Tag[Length - 1] != '-') {
      Length--;
    }
    if (Length > 0) {
      Length--;
    }
  }
  FreeAndNull(&Languages);
  if (!Found) {
    return HII_STRING_ID_INVALID;
  }
  EFI_STATUS Status;
  EFI_STRING Writable = const_cast<EFI_STRING>(Text);
  if (Id == 0) {
    // NewString writes the new ID into Id, so the return below serves both branches.
    Status = gHiiString->NewString(gHiiString, List, &Id, Chosen, nullptr, Writable, nullptr);
  } else {
    Status = gHiiString->SetString(gHiiString, List, Id, Chosen, Writable, nullptr);
  }
  return EFI_ERROR(Status) ? HII_STRING_ID_INVALID : Id;
}

EFI_STRING_ID HiiStoreStringAllLanguages(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id,
                                         const CHAR16 *Text) {
  for (UINTN Row = 0; gLanguageTable != nullptr && Row < gLanguageCount; Row++) {
    EFI_STRING_ID Stored = HiiStoreString(PackageList, Id, gLanguageTable[Row].Code, Text);
    // The first row stored creates the ID and later rows reuse it, so one ID covers all the
    // languages. A row that fails is skipped.
    if (Id == 0 && Stored != HII_STRING_ID_INVALID) {
      Id = Stored;
    }
  }
  // A caller's non-zero Id comes back even if no row could be stored; only a creation can return
  // HII_STRING_ID_INVALID.
  return Id == 0 ? HII_STRING_ID_INVALID : Id;
}

VOID HiiUpdateStringAllLanguages(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id) {
  HiiLocateProtocols();
  if (gHiiString == nullptr || Id == 0 || Id == HII_STRING_ID_INVALID) {
    return;
  }
  EFI_HII_HANDLE List = Resolve(PackageList);
  CHAR8 *Languages = ReadLanguages(List);
  if (Languages == nullptr) {
    return;
  }
  // A new string exists in every language of its list, not only in the
  // table's, so every language of the list is cleared.
  CHAR16 Empty[] = u"";
  for (CHAR8 *Element = Languages; *Element != 0;) {
    CHAR8 *End = Element;
    while (*End != 0 && *End != ';') {
      End++;
    }
    // Must be read before the separator is overwritten with a terminator, or the walk would stop
    // after the first language.
    BOOLEAN Last = *End == 0;
    *End = 0;
    // The result is ignored so that one language's failure does not keep the others from being
    // cleared.
    gHiiString->SetString(gHiiString, List, Id, Element, Empty, nullptr);
    Element = Last ? End : End + 1;
  }
  FreeAndNull(&Languages);
}

UINTN TextMeasureWidth(const CHAR16 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  return MeasureRange(Text, WideStrLen(Text));
}

UINTN TextWidthInCells(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id) {
  if (Id == HII_STRING_ID_INVALID) {
    return 0;
  }
  CHAR16 *Text = HiiFetchString(PackageList, Id, nullptr);
  if (Text == nullptr) {
    return 0;
  }
  UINTN Cells = TextMeasureWidth(Text) / TEXT_CELL_UNITS;
  FreeAndNull(&Text);
  return Cells;
}

// Lines end at "\r\n" only; a lone '\r' or '\n' is measured as part of its line. Each line is
// rounded down to whole cells before the comparison.
UINTN TextWidestLineInCells(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id) {
  CHAR16 *Text = HiiFetchString(PackageList, Id, nullptr);
  if (Text == nullptr) {
    return 0;
  }
  UINTN Widest = 0;
  const CHAR16 *Line = Text;
  for (const CHAR16 *P = Text;; P++) {
    // P[1] is read only when P[0] is '\r', so the test cannot look past the terminator.
    BOOLEAN LineBreak = P[0] == u'\r' && P[1] == u'\n';
    if (*P == 0 || LineBreak) {
      UINTN Cells = MeasureRange(Line, (UINTN)(P - Line)) / TEXT_CELL_UNITS;
      Widest = Cells > Widest ? Cells : Widest;
      if (*P == 0) {
        break;
      }
      // Moves onto the '\n', and the loop's own step then passes it. In "ab\r\ncde" the break is
      // at index 2, P becomes 3 and the next line starts at 4.
      P++;
      Line = P + 1;
    }
  }
  FreeAndNull(&Text);
  return Widest;
}

// Draws in two passes, one to learn the size and one into a bitmap of that size. The outputs are
// written only on success; the caller then owns the bitmap, whose rows have no padding.
EFI_STATUS HiiRenderStringImage(const CHAR16 *Text, EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background, UINTN *Width,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *RowLength) {
  if (Text == nullptr || Width == nullptr || Bitmap == nullptr || RowLength == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gHiiFont == nullptr && EFI_ERROR(Locate(&gEfiHiiFontProtocolGuid, &gHiiFont))) {
    return EFI_NOT_FOUND;
  }
  EFI_FONT_DISPLAY_INFO Info;
  ZeroMem(&Info, sizeof(Info));
  Info.ForegroundColor = Foreground;
  Info.BackgroundColor = Background;
  EFI_STRING String = const_cast<EFI_STRING>(Text);

  // The first pass only measures: the protocol makes an image, which is dropped.
  EFI_IMAGE_OUTPUT *Image = nullptr;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  EFI_STATUS Status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, String, &Info,
                                              &Image, 0, 0, &Rows, &RowCount, nullptr);
  UINTN LineWidth = 0;
  UINTN LineHeight = 0;
  if (!EFI_ERROR(Status) && Rows != nullptr && RowCount > 0) {
    // The first row alone sets both dimensions of the bitmap.
    LineWidth = Rows[0].LineWidth;
    LineHeight = Rows[0].LineHeight;
  }
  if (Image != nullptr) {
    FreeAndNull(&Image->Image.Bitmap);
    FreeAndNull(&Image);
  }
  FreeAndNull(&Rows);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The image descriptor stores 16-bit dimensions, so 65536 would become 0 in the casts below. A
  // zero dimension leaves nothing to draw.
  if (LineWidth == 0 || LineHeight == 0 || LineWidth > 0xFFFF || LineHeight > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  Image = static_cast<EFI_IMAGE_OUTPUT *>(MemAllocZeroed(sizeof(EFI_IMAGE_OUTPUT)));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      MemAllocZeroed(LineWidth * LineHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Image == nullptr || Pixels == nullptr) {
    FreeAndNull(&Image);
    FreeAndNull(&Pixels);
    return EFI_OUT_OF_RESOURCES;
  }
  Image->Width = (UINT16)LineWidth;
  Image->Height = (UINT16)LineHeight;
  Image->Image.Bitmap = Pixels;
  // A non-null Image makes StringToImage draw into the supplied bitmap instead of allocating one.
  Status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, String, &Info, &Image, 0, 0,
                                   nullptr, nullptr, nullptr);
  // Frees the descriptor only; Pixels lives on as the result.
  FreeAndNull(&Image);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Pixels);
    return Status;
  }
  *Bitmap = Pixels;
  *Width = LineWidth;
  *RowLength = LineWidth;
  return EFI_SUCCESS;
}

// Prefers the newer collation protocol. If neither is present, the status returned is that of the
// second lookup.
EFI_STATUS LocateUnicodeCollation(VOID **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, Interface))) {
    return EFI_SUCCESS;
  }
  return gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, Interface);
}

// Takes ownership of Handles and frees it on every path, including bad arguments, so the caller
// must not use it afterwards.
EFI_STATUS FvReadRawSection(const EFI_GUID *File, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *Handles) {
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (File == nullptr || Buffer == nullptr || Size == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  }
  // The search goes on only while the status is EFI_NOT_FOUND; a read, a short buffer or a bad
  // argument ends it.
  for (UINTN I = 0; Status == EFI_NOT_FOUND && Handles != nullptr && I < HandleCount; I++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiFirmwareVolume2ProtocolGuid,
                                      reinterpret_cast<VOID **>(&Fv))) ||
        Fv == nullptr) {
      continue;
    }
    UINT32 Authentication = 0;
    // ReadSection allocates the buffer when *Buffer is null and otherwise fills the caller's, with
    // *Size as its capacity. Failures other than a short buffer move on to the next volume.
    EFI_STATUS Read = Fv->ReadSection(Fv, File, EFI_SECTION_RAW, 0, Buffer, Size, &Authentication);
    if (Read == EFI_SUCCESS) {
      Status = EFI_SUCCESS;
    } else if (Read == EFI_BUFFER_TOO_SMALL || Read == EFI_WARN_BUFFER_TOO_SMALL) {
      // A truncated read is only a warning in UEFI; it is turned into an error so that callers do
      // not take partial data for the whole section.
      Status = EFI_BUFFER_TOO_SMALL;
    }
  }
  FreeAndNull(&Handles);
  return Status;
}

EFI_STATUS FvReadRawSectionAnyVolume(const EFI_GUID *File, VOID **Buffer, UINTN *Size) {
  if (File == nullptr || Buffer == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  *Size = 0;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr,
                                              &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // *Buffer was set to null above, so the read allocates it, and the handle list is freed by the
  // callee.
  return FvReadRawSection(File, Buffer, Size, Count, Handles);
}

// Both caches rebuild themselves: the next measurement allocates the table again and the next
// fetch rereads PlatformLang. The protocol pointers and the language table are left as they are.
VOID HiiHelpersCleanup(VOID) {
  FreeAndNull(&mGlyphWidths);
  gCurrentLanguage[0] = 0;
}
