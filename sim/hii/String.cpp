// The hosted HII String protocol over the string packages of the database.
//
// Reads use the decoded copy the database keeps of every string package;
// NewString and SetString build new copies of every package they touch,
// encode them, and replace the old ones only when all of them succeeded.
#include <cstring>

#include "platform/uefi/Protocol/HiiString.h"
#include "sim/core/SimCore.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/Hii.h"
#include "sim/hii/HiiInternal.h"

namespace sim::hii {

namespace {

// Must have static lifetime: InstallHiiString publishes its address, and callers use the table
// through that pointer.
EFI_HII_STRING_PROTOCOL mProtocol;

// Caller texts are NUL-terminated; these caps only stop a runaway read.
constexpr size_t kMaxLanguage = 256;
constexpr size_t kMaxText = 1 << 20;

// S must not be null. A text without a NUL in its first 256 characters is cut there.
std::string ReadAscii(const CHAR8 *S) {
  std::string Out;
  while (Out.size() < kMaxLanguage && S[Out.size()] != 0) {
    Out.push_back(S[Out.size()]);
  }
  return Out;
}

/// Reads a caller's CHAR16 text without assuming it is aligned.
std::u16string ReadText(const CHAR16 *S) {
  return ReadCallerText(S, kMaxText);
}

// Compares language tags without regard to ASCII case, so "en-US" equals "en-us". The lengths must
// agree, so "en" does not match "en-US".
bool SameLanguage(const std::string &A, const std::string &B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (size_t I = 0; I < A.size(); I++) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z') {
      X = (char)(X - 'A' + 'a');
    }
    if (Y >= 'A' && Y <= 'Z') {
      Y = (char)(Y - 'A' + 'a');
    }
    if (X != Y) {
      return false;
    }
  }
  return true;
}

std::vector<PackagePtr> StringPackages(const PackageList &L) {
  return FindPackagesIn(L, EFI_HII_PACKAGE_STRINGS);
}

// Returns the first package whose primary language matches, or null. Secondary languages are not
// searched: a package for "en-US;fr" is not found by "fr".
PackagePtr FindLanguage(const PackageList &L, const std::string &Language) {
  for (const PackagePtr &P : StringPackages(L)) {
    if (SameLanguage(P->Strings->Primary(), Language)) {
      return P;
    }
  }
  return nullptr;
}

// Id N sits at index N - 1, so the longest Strings vector gives the highest id, absent entries
// included. With no string packages the result is 0, which makes 1 the first new id.
size_t HighestId(const PackageList &L) {
  size_t Max = 0;
  for (const PackagePtr &P : StringPackages(L)) {
    Max = std::max(Max, P->Strings->Strings.size());
  }
  return Max;
}

bool IdPresentSomewhere(const PackageList &L, EFI_STRING_ID Id) {
  for (const PackagePtr &P : StringPackages(L)) {
    const auto &S = P->Strings->Strings;
    if (Id >= 1 && Id <= S.size() && S[Id - 1].Present) {
      return true;
    }
  }
  return false;
}

/// The font id of FontInfo in Package, declaring it there when it is new.
bool FontIdFor(StringPackage &Package, const EFI_FONT_INFO *FontInfo, uint8_t *Id) {
  // The fields are copied out by offset with memcpy, since the caller's structure need not be
  // aligned.
  StringFont F;
  const uint8_t *B = reinterpret_cast<const uint8_t *>(FontInfo);
  memcpy(&F.Style, B + offsetof(EFI_FONT_INFO, FontStyle), sizeof(F.Style));
  memcpy(&F.Size, B + offsetof(EFI_FONT_INFO, FontSize), sizeof(F.Size));
  F.Name = ReadText(reinterpret_cast<const CHAR16 *>(B + offsetof(EFI_FONT_INFO, FontName)));
  for (const auto &[Key, Known] : Package.Fonts) {
    if (Known.Size == F.Size && Known.Style == F.Style && Known.Name == F.Name) {
      *Id = Key;
      return true;
    }
  }
  // Takes the lowest free id; with all 256 in use the font cannot be added. Key is wider than a
  // byte because a uint8_t would wrap at 0xFF and the loop would not end.
  for (unsigned Key = 0; Key <= 0xFF; Key++) {
    if (Package.Fonts.count((uint8_t)Key) == 0) {
      Package.Fonts[(uint8_t)Key] = F;
      *Id = (uint8_t)Key;
      return true;
    }
  }
  return false;
}

// Writes the text of Id, which must be at least 1, growing the package with absent entries up to
// it. A null FontInfo drops any font the entry had. When no font id is free the text has already
// been replaced, so the caller has to undo the edit on failure.
EFI_STATUS SetEntry(StringPackage &Package, EFI_STRING_ID Id, const std::u16string &Text,
                    const EFI_FONT_INFO *FontInfo) {
  if (Package.Strings.size() < Id) {
    Package.Strings.resize(Id);
  }
  StringEntry &E = Package.Strings[Id - 1];
  E.Present = true;
  E.Text = Text;
  E.HasFont = false;
  if (FontInfo != nullptr) {
    if (!FontIdFor(Package, FontInfo, &E.FontId)) {
      return EFI_OUT_OF_RESOURCES;
    }
    E.HasFont = true;
  }
  return EFI_SUCCESS;
}

/// One changed package (edited in place, or new), encoded and ready to commit.
struct Change {
  PackagePtr Target; // NULL: a new package for the list
  // For an edit this is the same object as Target->Strings, so changes to it are visible in the
  // database before Commit.
  std::shared_ptr<StringPackage> Strings;
  // Filled by Encode for a new package only.
  std::vector<uint8_t> Bytes;
};

/**
  What an edit made in place changes in one package, to put back when the
  edit cannot be completed: the packages are edited where they stand rather
  than copied whole for every string set.
**/
struct Undo {
  std::shared_ptr<StringPackage> Strings;
  size_t Count;      // Strings->Strings.size() before the edit
  EFI_STRING_ID Id;  // the entry the edit overwrote (0: none below Count)
  StringEntry Entry; // its former contents
  // Kept whole, because SetEntry may declare a new font.
  std::map<uint8_t, StringFont> Fonts;

  // Has to be built before the edit. Members are initialised in declaration order, so Count is
  // ready for Id, and Id for Entry. With 5 strings and Overwritten 7, Id becomes 0 and Restore
  // only cuts the vector back to 5.
  Undo(const std::shared_ptr<StringPackage> &Package, EFI_STRING_ID Overwritten)
      : Strings(Package), Count(Package->Strings.size()),
        Id(Overwritten >= 1 && Overwritten <= Count ? Overwritten : 0),
        Entry(Id != 0 ? Package->Strings[Id - 1] : StringEntry{}), Fonts(Package->Fonts) {}

  void Restore() {
    Strings->Strings.resize(Count);
    if (Id != 0) {
      Strings->Strings[Id - 1] = Entry;
    }
    Strings->Fonts = Fonts;
  }
};

void RestoreAll(std::vector<Undo> &Undos) {
  for (Undo &U : Undos) {
    U.Restore();
  }
}

/// Whether the changed package still fits a package's 24-bit length; a new
/// package is encoded here, an edited one when its bytes are next read.
EFI_STATUS Encode(Change &C) {
  if (StringPackageSize(*C.Strings) > 0xFFFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (C.Target == nullptr) {
    C.Bytes = SerializeStringPackage(*C.Strings);
  }
  return EFI_SUCCESS;
}

// Runs only after Encode has accepted every change, since it returns no status and there is no way
// back from here.
void Commit(EFI_HII_HANDLE Handle, std::vector<Change> &Changes) {
  for (Change &C : Changes) {
    if (C.Target != nullptr) {
      C.Target->Strings = C.Strings;
      // Marks Bytes as older than Strings, so the package is encoded again when its bytes are next
      // needed.
      C.Target->Stale = true;
    }
  }
  PackagesChanged();
  for (Change &C : Changes) {
    if (C.Target == nullptr) {
      auto P = std::make_shared<Package>();
      P->Bytes = std::move(C.Bytes);
      P->Strings = C.Strings;
      AppendPackage(Handle, P);
    }
  }
}

// Sizes count the closing NUL, so an empty text needs 1 byte. When the buffer is too small, *Size
// receives the needed size and Out is not touched, which lets a caller ask with size 0 and a null
// buffer.
EFI_STATUS CopyOut(const std::string &Text, CHAR8 *Out, UINTN *Size) {
  UINTN Needed = Text.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(Out, Text.c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

// ---- protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI StrNewString(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE ListHandle,
                               EFI_STRING_ID *StringId, CONST CHAR8 *Language,
                               CONST CHAR16 *LanguageName, CONST EFI_STRING String,
                               CONST EFI_FONT_INFO *StringFontInfo) {
  if (StringId == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = FindPackageList(ListHandle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Lang = ReadAscii(Language);
  if (Lang.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text = ReadText(String);
  PackagePtr Target = FindLanguage(*L, Lang);
  // The new id lies above every id in the list, whatever the language. With 10 as the highest id,
  // a new language that brings a name gets 11 for the name and 12 for the string; otherwise the
  // string gets 11.
  size_t NextId = HighestId(*L) + 1;
  // A new language gets its own package; its name, when given, takes an id
  // of its own just before the new string's.
  bool NameId = Target == nullptr && LanguageName != nullptr;
  size_t NewId = NextId + (NameId ? 1 : 0);
  if (NewId > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::vector<Change> Changes;
  std::vector<Undo> Undos;
  for (const PackagePtr &P : StringPackages(*L)) {
    // Taken before SetEntry, which edits the live package. NewId is past the end of each package
    // here, so undoing means cutting the vector back and restoring the fonts.
    Undos.emplace_back(P->Strings, (EFI_STRING_ID)NewId);
    Change C{P, P->Strings, {}};
    // Every language gets the id, so it names the same string everywhere;
    // until a translation is set the others show the text given here.
    bool Mine = P == Target;
    // The caller's font is applied only to the language asked for. A package that ended below
    // NewId - 1 gets absent entries in between, among them the id of a new language's name.
    EFI_STATUS Status =
        SetEntry(*C.Strings, (EFI_STRING_ID)NewId, Text, Mine ? StringFontInfo : nullptr);
    if (EFI_ERROR(Status)) {
      RestoreAll(Undos);
      return Status;
    }
    Changes.push_back(std::move(C));
  }
  if (Target == nullptr) {
    // Needs no Undo: until Commit the new package is held only by Changes and vanishes with it on
    // failure.
    Change C{nullptr, std::make_shared<StringPackage>(), {}};
    C.Strings->Languages = Lang;
    if (NameId) {
      C.Strings->LanguageName = (EFI_STRING_ID)NextId;
      // The status can be ignored, as SetEntry fails only when a font is given.
      SetEntry(*C.Strings, (EFI_STRING_ID)NextId, ReadText(LanguageName), nullptr);
    }
    EFI_STATUS Status = SetEntry(*C.Strings, (EFI_STRING_ID)NewId, Text, StringFontInfo);
    if (EFI_ERROR(Status)) {
      RestoreAll(Undos);
      return Status;
    }
    Changes.push_back(std::move(C));
  }
  // Every package is checked before the first is committed, so one that has grown too large leaves
  // the whole list as it was.
  for (Change &C : Changes) {
    EFI_STATUS Status = Encode(C);
    if (EFI_ERROR(Status)) {
      RestoreAll(Undos);
      return Status;
    }
  }
  Commit(ListHandle, Changes);
  *StringId = (EFI_STRING_ID)NewId;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StrGetString(CONST EFI_HII_STRING_PROTOCOL *, CONST CHAR8 *Language,
                               EFI_HII_HANDLE ListHandle, EFI_STRING_ID StringId, EFI_STRING String,
                               UINTN *StringSize, EFI_FONT_INFO **StringFontInfo) {
  if (Language == nullptr || StringSize == nullptr || (*StringSize != 0 && String == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = FindPackageList(ListHandle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  PackagePtr P = FindLanguage(*L, ReadAscii(Language));
  const StringEntry *E = nullptr;
  if (P != nullptr && StringId >= 1 && StringId <= P->Strings->Strings.size() &&
      P->Strings->Strings[StringId - 1].Present) {
    E = &P->Strings->Strings[StringId - 1];
  }
  if (E == nullptr) {
    // An id that exists in another language gives EFI_INVALID_LANGUAGE, also when the list lacks
    // the language altogether; an id present in no language gives EFI_NOT_FOUND.
    return IdPresentSomewhere(*L, StringId) ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  // The size is in bytes and includes the NUL: "Hi" needs 6.
  UINTN Needed = (E->Text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Allocated only after the size test, so a call that ends in EFI_BUFFER_TOO_SMALL leaves no pool
  // block behind. It stays null when the string has no font, and the caller is then given null.
  EFI_FONT_INFO *Info = nullptr;
  if (StringFontInfo != nullptr && E->HasFont) {
    auto F = P->Strings->Fonts.find(E->FontId);
    if (F != P->Strings->Fonts.end()) {
      // FontName is a trailing array, so the block is measured from its offset plus the name and
      // its NUL.
      size_t Size =
          offsetof(EFI_FONT_INFO, FontName) + (F->second.Name.size() + 1) * sizeof(CHAR16);
      if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, Size, (VOID **)&Info))) {
        return EFI_OUT_OF_RESOURCES;
      }
      Info->FontStyle = F->second.Style;
      Info->FontSize = F->second.Size;
      memcpy(reinterpret_cast<uint8_t *>(Info) + offsetof(EFI_FONT_INFO, FontName),
             F->second.Name.c_str(), (F->second.Name.size() + 1) * sizeof(CHAR16));
    }
  }
  memcpy(String, E->Text.c_str(), Needed);
  *StringSize = Needed;
  if (StringFontInfo != nullptr) {
    *StringFontInfo = Info;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StrSetString(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE ListHandle,
                               EFI_STRING_ID StringId, CONST CHAR8 *Language,
                               CONST EFI_STRING String, CONST EFI_FONT_INFO *StringFontInfo) {
  if (Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = FindPackageList(ListHandle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  PackagePtr P = FindLanguage(*L, ReadAscii(Language));
  // The id may be absent in this language as long as it is not above the highest in the list, so a
  // translation can fill a gap or extend a shorter package.
  if (P == nullptr || StringId == 0 || StringId > HighestId(*L)) {
    return EFI_NOT_FOUND;
  }
  std::vector<Change> Changes;
  // Copies the old entry and fonts before SetEntry overwrites them in the live package.
  Undo Before(P->Strings, StringId);
  Changes.push_back(Change{P, P->Strings, {}});
  EFI_STATUS Status = SetEntry(*Changes[0].Strings, StringId, ReadText(String), StringFontInfo);
  if (!EFI_ERROR(Status)) {
    Status = Encode(Changes[0]);
  }
  if (EFI_ERROR(Status)) {
    Before.Restore();
    return Status;
  }
  Commit(ListHandle, Changes);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StrGetLanguages(CONST EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE ListHandle,
                                  CHAR8 *Languages, UINTN *LanguagesSize) {
  if (LanguagesSize == nullptr || (*LanguagesSize != 0 && Languages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = FindPackageList(ListHandle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<std::string> Seen;
  std::string Text;
  for (const PackagePtr &P : StringPackages(*L)) {
    std::string Primary = P->Strings->Primary();
    bool Dup = false;
    for (const std::string &S : Seen) {
      // Several packages may share a primary language; it is listed once, where it first appears.
      Dup = Dup || SameLanguage(S, Primary);
    }
    if (!Dup) {
      Text += (Text.empty() ? "" : ";") + Primary;
      Seen.push_back(Primary);
    }
  }
  return CopyOut(Text, Languages, LanguagesSize);
}

EFI_STATUS EFIAPI StrGetSecondaryLanguages(CONST EFI_HII_STRING_PROTOCOL *,
                                           EFI_HII_HANDLE ListHandle, CONST CHAR8 *PrimaryLanguage,
                                           CHAR8 *SecondaryLanguages,
                                           UINTN *SecondaryLanguagesSize) {
  if (PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr ||
      (*SecondaryLanguagesSize != 0 && SecondaryLanguages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *L = FindPackageList(ListHandle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  // An unknown primary language is reported as EFI_INVALID_LANGUAGE, unlike an unknown list.
  PackagePtr P = FindLanguage(*L, ReadAscii(PrimaryLanguage));
  if (P == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  // Everything after the first ';' is returned: "en-US;en-GB;en-AU" gives "en-GB;en-AU". Without a
  // ';' the result is an empty text, not an error.
  size_t Semi = P->Strings->Languages.find(';');
  std::string Rest = Semi == std::string::npos ? "" : P->Strings->Languages.substr(Semi + 1);
  return CopyOut(Rest, SecondaryLanguages, SecondaryLanguagesSize);
}

} // namespace

} // namespace sim::hii

namespace sim {

EFI_STATUS InstallHiiString(EFI_HANDLE *Handle) {
  using namespace sim::hii;
  // The table is filled before it is installed, so nobody can find it with empty members.
  mProtocol.NewString = StrNewString;
  mProtocol.GetString = StrGetString;
  mProtocol.SetString = StrSetString;
  mProtocol.GetLanguages = StrGetLanguages;
  mProtocol.GetSecondaryLanguages = StrGetSecondaryLanguages;
  return BootServices()->InstallProtocolInterface(Handle, &gEfiHiiStringProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mProtocol);
}

} // namespace sim
