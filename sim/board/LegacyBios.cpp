// The board's Legacy BIOS stand-in and Unicode Collation service.
#include "sim/board/LegacyBios.h"

#include <cstring>

#include "platform/uefi/Protocol/UnicodeCollation.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// The older Unicode Collation protocol: the same member table.
EFI_GUID mUnicodeCollationGuid = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

EFI_LEGACY_BIOS_PROTOCOL mLegacyBios;
LegacyBiosOptions mOptions;
std::vector<LegacyBootCall> mCalls;

EFI_STATUS EFIAPI Unused(EFI_LEGACY_BIOS_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **HddInfo,
                             UINT16 *BbsCount, BBS_TABLE **BbsTable) {
  if (This != &mLegacyBios || HddCount == nullptr || HddInfo == nullptr || BbsCount == nullptr ||
      BbsTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HddCount = (UINT16)mOptions.Hdd.size();
  *HddInfo = mOptions.Hdd.empty() ? nullptr : mOptions.Hdd.data();
  *BbsCount = (UINT16)mOptions.Bbs.size();
  *BbsTable = mOptions.Bbs.empty() ? nullptr : mOptions.Bbs.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                             UINT32 LoadOptionsSize, VOID *LoadOptions) {
  (void)LoadOptionsSize;
  (void)LoadOptions;
  if (This != &mLegacyBios) {
    return EFI_INVALID_PARAMETER;
  }
  LegacyBootCall Call;
  std::string Text = "(none)";
  if (BootOption != nullptr) {
    const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(BootOption);
    size_t Size = 0;
    // The BBS node and what follows up to the end node.
    const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
    for (;;) {
      size_t Length = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
      if (Length < 4) {
        break;
      }
      bool End = Bytes[Size] == END_DEVICE_PATH_TYPE && Bytes[Size + 1] == 0xFF;
      Size += Length;
      if (End) {
        break;
      }
    }
    Call.Path.assign(Bytes, Bytes + Size);
    Text = DevicePathToText(Path);
  }
  std::string Priorities;
  for (const BBS_TABLE &Entry : mOptions.Bbs) {
    uint16_t Priority = Entry.BootPriority; // a packed field: copied, never bound
    Call.Priorities.push_back(Priority);
    char Buffer[8];
    std::snprintf(Buffer, sizeof(Buffer), "%04X", Priority);
    Priorities += (Priorities.empty() ? "" : " ") + std::string(Buffer);
  }
  mCalls.push_back(Call);
  Log("boot", "legacy boot " + Text + " priorities " + Priorities);
  if (mOptions.BootEndsBoot) {
    EndBoot(BootEnded::Booted, "legacy " + Text);
  }
  return mOptions.BootResult;
}

// ---- Unicode Collation ---------------------------------------------------------

CHAR16 Fold(CHAR16 C) {
  return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C;
}

bool MatchFrom(const CHAR16 *S, const CHAR16 *P) {
  for (;;) {
    CHAR16 Pc = *P;
    if (Pc == 0) {
      return *S == 0;
    }
    if (Pc == u'*') {
      for (const CHAR16 *T = S;; T++) {
        if (MatchFrom(T, P + 1)) {
          return true;
        }
        if (*T == 0) {
          return false;
        }
      }
    }
    if (*S == 0) {
      return false;
    }
    if (Pc == u'?') {
      S++;
      P++;
      continue;
    }
    if (Pc == u'[') {
      const CHAR16 *Q = P + 1;
      bool Hit = false;
      CHAR16 C = Fold(*S);
      while (*Q != 0 && *Q != u']') {
        if (Q[1] == u'-' && Q[2] != 0 && Q[2] != u']') {
          if (C >= Fold(Q[0]) && C <= Fold(Q[2])) {
            Hit = true;
          }
          Q += 3;
        } else {
          if (C == Fold(*Q)) {
            Hit = true;
          }
          Q++;
        }
      }
      if (*Q != u']' || !Hit) {
        return false;
      }
      S++;
      P = Q + 1;
      continue;
    }
    if (Fold(*S) != Fold(Pc)) {
      return false;
    }
    S++;
    P++;
  }
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *A, CHAR16 *B) {
  while (*A != 0 && Fold(*A) == Fold(*B)) {
    A++;
    B++;
  }
  return (INTN)Fold(*A) - (INTN)Fold(*B);
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *String, CHAR16 *Pattern) {
  return String != nullptr && Pattern != nullptr && MatchFrom(String, Pattern);
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *S) {
  for (; S != nullptr && *S != 0; S++) {
    *S = Fold(*S);
  }
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *S) {
  for (; S != nullptr && *S != 0; S++) {
    if (*S >= u'a' && *S <= u'z') {
      *S = (CHAR16)(*S - u'a' + u'A');
    }
  }
}

VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  UINTN I = 0;
  for (; I < FatSize && Fat[I] != 0; I++) {
    String[I] = (CHAR16)(UINT8)Fat[I];
  }
  String[I] = 0;
}

BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *String, UINTN FatSize,
                        CHAR8 *Fat) {
  BOOLEAN Lossy = FALSE;
  UINTN I = 0;
  for (; I < FatSize && String[I] != 0; I++) {
    CHAR16 C = String[I];
    Fat[I] = C < 0x80 ? (CHAR8)C : '_';
    Lossy = Lossy || C >= 0x80;
  }
  for (; I < FatSize; I++) {
    Fat[I] = ' ';
  }
  return Lossy;
}

char mLanguages[] = "en";
EFI_UNICODE_COLLATION_PROTOCOL mCollation = {StriColl, MetaiMatch, StrLwr,    StrUpr,
                                             FatToStr, StrToFat,   mLanguages};
char mLanguagesOld[] = "eng";
EFI_UNICODE_COLLATION_PROTOCOL mCollationOld = {StriColl, MetaiMatch, StrLwr,       StrUpr,
                                                FatToStr, StrToFat,   mLanguagesOld};

} // namespace

EFI_STATUS InstallLegacyBios(const LegacyBiosOptions &Options, EFI_HANDLE *Handle) {
  mOptions = Options;
  mCalls.clear();
  mLegacyBios = EFI_LEGACY_BIOS_PROTOCOL{Unused,     Unused, Unused, Unused, LegacyBoot, Unused,
                                         GetBbsInfo, Unused, Unused, Unused, Unused,     Unused};
  EFI_HANDLE Local = nullptr;
  EFI_HANDLE *Target = Handle != nullptr ? Handle : &Local;
  *Target = nullptr;
  return BootServices()->InstallProtocolInterface(Target, &gEfiLegacyBiosProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mLegacyBios);
}

std::vector<BBS_TABLE> &LegacyBbsTable() {
  return mOptions.Bbs;
}

std::vector<HDD_INFO> &LegacyHddInfo() {
  return mOptions.Hdd;
}

const std::vector<LegacyBootCall> &LegacyBootCalls() {
  return mCalls;
}

BBS_TABLE MakeBbsEntry(uint16_t DeviceType, EFI_HANDLE Handle, uint32_t Bus, uint32_t Device,
                       uint32_t Function) {
  BBS_TABLE Entry;
  std::memset(&Entry, 0, sizeof(Entry));
  Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
  Entry.DeviceType = DeviceType;
  Entry.Bus = Bus;
  Entry.Device = Device;
  Entry.Function = Function;
  uint64_t Value = (uint64_t)(uintptr_t)Handle;
  Entry.IBV1 = (uint32_t)Value;
  Entry.IBV2 = (uint32_t)(Value >> 32);
  return Entry;
}

EFI_STATUS InstallUnicodeCollation(EFI_HANDLE *Handle) {
  EFI_HANDLE Local = nullptr;
  EFI_HANDLE *Target = Handle != nullptr ? Handle : &Local;
  *Target = nullptr;
  // Both forms, as firmware's English collation driver offers them.
  return BootServices()->InstallMultipleProtocolInterfaces(
      Target, &gEfiUnicodeCollation2ProtocolGuid, &mCollation, &mUnicodeCollationGuid,
      &mCollationOld, nullptr);
}

} // namespace sim
