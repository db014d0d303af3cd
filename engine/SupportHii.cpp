/** @file
  HII strings with the engine's language choice.
**/
#include "engine/SupportInternal.h"

#include "platform/uefi/Protocol/HiiString.h"

namespace {

// Static text that CachedPlatformLang hands out in place of a pool copy. It is never stored in
// mPlatformLang, because that pointer gets freed.
const CHAR8 mDefaultLanguage[] = "en-US";

// Kept only after a successful lookup, so a protocol that is installed later is still found by the
// next call.
EFI_HII_STRING_PROTOCOL *mHiiString = nullptr;

// The platform language: a pool copy of "PlatformLang" (terminated), or NULL
// while the built-in default stands in for it.
CHAR8 *mPlatformLang = nullptr;
// The size of the mPlatformLang block as last read, terminator included. VarReadGrow takes it as
// the buffer's capacity, so it must change together with the pointer.
UINTN mPlatformLangSize = 0;
// Set even when the read fails, so a missing variable is not read again until a refresh or
// SupportLibCleanup.
BOOLEAN mPlatformLangKnown = FALSE;

EFI_HII_STRING_PROTOCOL *LocateHiiString() {
  if (mHiiString == nullptr && gBS != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Interface))) {
      mHiiString = static_cast<EFI_HII_STRING_PROTOCOL *>(Interface);
    }
  }
  return mHiiString;
}

BOOLEAN IsListEnd(CHAR8 C) {
  // Treating ';' like a terminator lets the routines below compare and measure elements inside the
  // list without copying them.
  return C == 0 || C == ';';
}

/// Length of the list element that starts at Element.
UINTN ElementLength(const CHAR8 *Element) {
  UINTN Length = 0;
  while (!IsListEnd(Element[Length])) {
    Length++;
  }
  return Length;
}

/// The element of Supported chosen for one candidate; NULL when none matches.
const CHAR8 *MatchCandidate(const CHAR8 *Supported, const CHAR8 *Candidate) {
  // A whole match returns at once, while a primary-subtag match is only noted and may be replaced.
  // For "en-AU", the list "fr;en-US;en-GB" gives "en-GB".
  const CHAR8 *Remembered = nullptr;
  for (const CHAR8 *Element = Supported; *Element != 0;) {
    UINTN I = 0;
    BOOLEAN SawDash = FALSE;
    while (!IsListEnd(Candidate[I]) && !IsListEnd(Element[I]) && Candidate[I] == Element[I]) {
      SawDash = SawDash || Candidate[I] == '-';
      I++;
    }
    BOOLEAN WholeCandidate = IsListEnd(Candidate[I]);
    // "en-US" against the element "en": the element ended where the
    // candidate's primary subtag does.
    BOOLEAN PrimaryMatched = SawDash || (Candidate[I] == '-' && IsListEnd(Element[I]));
    // Without I > 0 an empty candidate would count as whole and match the first element.
    if (I > 0 && WholeCandidate) {
      return Element;
    }
    if (I > 0 && PrimaryMatched) {
      Remembered = Element;
    }
    Element += ElementLength(Element);
    if (*Element == ';') {
      Element++;
    }
  }
  return Remembered;
}

// Element usually points into a longer list, so the copy is cut at the ';' and gets its own
// terminator.
CHAR8 *CopyElement(const CHAR8 *Element) {
  UINTN Length = ElementLength(Element);
  CHAR8 *Copy = static_cast<CHAR8 *>(MemAlloc(Length + 1));
  if (Copy != nullptr) {
    CopyMem(Copy, Element, Length);
    Copy[Length] = 0;
  }
  return Copy;
}

/// Chooses a language from the candidates and reads the string in it.
EFI_STATUS ReadInBestLanguage(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, UINTN *Size,
                              EFI_STRING Buffer, const CHAR8 *First, const CHAR8 *Second) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *Str = LocateHiiString();
  if (Str == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR8 *Supported = HiiPackageLanguages(PackageList);
  if (Supported == nullptr || Supported[0] == 0) {
    FreeAndNull(&Supported);
    return EFI_NOT_FOUND;
  }
  // The list itself as the last candidate matches its own first element.
  CHAR8 *Language = MatchBestLanguage(Supported, First, Second, mDefaultLanguage, mDefaultLanguage,
                                      Supported, static_cast<const CHAR8 *>(nullptr));
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (Language != nullptr) {
    // GetString overwrites *Size, so the caller's capacity is kept for the second attempt.
    UINTN Asked = *Size;
    Status = Str->GetString(Str, Language, PackageList, Id, Buffer, Size, nullptr);
    // Only a refused language leads to another try. EFI_BUFFER_TOO_SMALL goes straight to the
    // caller with the needed size in *Size.
    if (Status == EFI_INVALID_LANGUAGE) {
      *Size = Asked;
      Status = HiiStringReadAnyLang(PackageList, Id, Supported, Size, Buffer);
    }
  }
  FreeAndNull(&Language);
  FreeAndNull(&Supported);
  return Status;
}

} // namespace

// Candidates are read as pointers up to the first NULL, so the ending NULL must be passed as a
// pointer, and a NULL candidate would hide those behind it.
CHAR8 *MatchBestLanguage(const CHAR8 *Supported, ...) {
  if (Supported == nullptr) {
    return nullptr;
  }
  va_list Args;
  va_start(Args, Supported);
  const CHAR8 *Found = nullptr;
  // The step fetches one more argument even after a match. That is within bounds, since at least
  // the ending NULL is still unread.
  for (const CHAR8 *Candidate = va_arg(Args, const CHAR8 *); Candidate != nullptr && !Found;
       Candidate = va_arg(Args, const CHAR8 *)) {
    Found = MatchCandidate(Supported, Candidate);
  }
  va_end(Args);
  return Found == nullptr ? nullptr : CopyElement(Found);
}

CHAR8 *HiiPackageLanguages(EFI_HII_HANDLE PackageList) {
  EFI_HII_STRING_PROTOCOL *Str = LocateHiiString();
  if (Str == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  // The call with no buffer is there to learn the size, so EFI_BUFFER_TOO_SMALL is the expected
  // answer and any other status means there is no list to read.
  if (Str->GetLanguages(Str, PackageList, nullptr, &Size) != EFI_BUFFER_TOO_SMALL || Size == 0) {
    return nullptr;
  }
  // One byte more than asked, so the copy is terminated whatever the list holds.
  CHAR8 *Languages = static_cast<CHAR8 *>(MemAllocZeroed(Size + 1));
  if (Languages == nullptr) {
    return nullptr;
  }
  // FreeAndNull also clears the pointer, so the return below hands back NULL for a failed read.
  if (EFI_ERROR(Str->GetLanguages(Str, PackageList, Languages, &Size))) {
    FreeAndNull(&Languages);
  }
  return Languages;
}

// A refresh may free or replace the block an earlier call returned. Callers must not hold the
// pointer across HiiStringRead, which refreshes each time, or across SupportLibCleanup.
const CHAR8 *CachedPlatformLang(BOOLEAN Refresh) {
  if (mPlatformLangKnown && !Refresh) {
    return mPlatformLang != nullptr ? mPlatformLang : mDefaultLanguage;
  }
  mPlatformLangKnown = TRUE;
  UINTN Size = mPlatformLangSize;
  // The old block is offered for reuse. VarReadGrow may free or replace it, so mPlatformLang must
  // not be used again until it is set below.
  VOID *Buffer = mPlatformLang;
  EFI_STATUS Status =
      VarReadGrow(u"PlatformLang", &gEfiGlobalVariableGuid, nullptr, &Size, &Buffer);
  if (!EFI_ERROR(Status) && Size > 0 && static_cast<CHAR8 *>(Buffer)[Size - 1] != 0) {
    // A value stored without its terminator gets one, so it is never read past.
    VOID *Longer = PoolRealloc(Buffer, Size, Size + 1);
    if (Longer == nullptr) {
      // Turning this into an error sends the unterminated block through the release below, and the
      // default language is used.
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Buffer = Longer;
      Size++;
    }
  }
  // An empty language counts as none. The status is tested first because Buffer can be NULL after
  // a failed read.
  if (EFI_ERROR(Status) || Size == 0 || static_cast<CHAR8 *>(Buffer)[0] == 0) {
    FreeAndNull(&Buffer);
    Size = 0;
  }
  mPlatformLang = static_cast<CHAR8 *>(Buffer);
  mPlatformLangSize = Size;
  return mPlatformLang != nullptr ? mPlatformLang : mDefaultLanguage;
}

EFI_STATUS HiiStringRead(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, UINTN *Size,
                         EFI_STRING Buffer) {
  // Refreshing here lets a language changed since the last call take effect; HiiStringReadLang
  // settles for the kept one.
  const CHAR8 *Platform = CachedPlatformLang(TRUE);
  return ReadInBestLanguage(PackageList, Id, Size, Buffer, Platform, mDefaultLanguage);
}

EFI_STATUS HiiStringReadLang(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id, const CHAR8 *Language,
                             UINTN *Size, EFI_STRING Buffer) {
  // Never NULL, so the candidate list is not cut short. With a NULL Language the platform language
  // is simply tried twice.
  const CHAR8 *Platform = CachedPlatformLang(FALSE);
  return ReadInBestLanguage(PackageList, Id, Size, Buffer,
                            Language != nullptr ? Language : Platform, Platform);
}

EFI_STATUS HiiStringReadAnyLang(EFI_HII_HANDLE PackageList, EFI_STRING_ID Id,
                                const CHAR8 *Supported, UINTN *Size, EFI_STRING Buffer) {
  if (Supported == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *Str = LocateHiiString();
  if (Str == nullptr) {
    return EFI_NOT_FOUND;
  }
  const UINTN Asked = *Size;
  for (const CHAR8 *Element = Supported; *Element != 0;) {
    UINTN Length = ElementLength(Element);
    CHAR8 Language[64];
    // Skips empty elements, as in "en;;fr", and tags of more than 63 characters, which would leave
    // no room for the terminator.
    if (Length > 0 && Length < sizeof(Language)) {
      CopyMem(Language, Element, Length);
      Language[Length] = 0;
      *Size = Asked;
      EFI_STATUS Status = Str->GetString(Str, Language, PackageList, Id, Buffer, Size, nullptr);
      // Any other status ends the search, failures included; for EFI_BUFFER_TOO_SMALL, *Size then
      // belongs to this language's string.
      if (Status != EFI_INVALID_LANGUAGE) {
        return Status;
      }
    }
    Element += Length;
    if (*Element == ';') {
      Element++;
    }
  }
  *Size = Asked;
  return EFI_INVALID_LANGUAGE;
}

// The flag is cleared along with the block, so a later CachedPlatformLang reads the variable again
// and LocateHiiString looks the protocol up anew.
VOID SupportLibCleanup(VOID) {
  FreeAndNull(&mPlatformLang);
  mPlatformLangSize = 0;
  mPlatformLangKnown = FALSE;
  mHiiString = nullptr;
  SupportConfigForget();
  StatusCodeForget();
}
