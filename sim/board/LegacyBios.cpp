// The board's Legacy BIOS stand-in and Unicode Collation service.
#include "sim/board/LegacyBios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/uefi/Protocol/UnicodeCollation.h"
#include "sim/board/Board.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace sim {
namespace {

// The older Unicode Collation protocol: the same member table.
EFI_GUID mUnicodeCollationGuid = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// The one protocol instance. GetBbsInfo and LegacyBoot compare This with its address and refuse
// any other pointer, so a caller must use the interface it got from the handle database and not a
// copy of it.
EFI_LEGACY_BIOS_PROTOCOL mLegacyBios;
// The live state of the CSM: the BBS and HDD tables that callers get pointers into, and the
// settings that decide how a boot ends. InstallLegacyBios replaces it as a whole.
LegacyBiosOptions mOptions;
std::vector<LegacyBootCall> mCalls;

EFI_STATUS EFIAPI Unused(EFI_LEGACY_BIOS_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

// Hands out pointers into mOptions, not copies. A caller that writes BootPriority through
// *BbsTable changes what BootByPriority later sorts by. The pointers hold only until the vectors
// are resized or InstallLegacyBios assigns new options. An empty table gives a count of 0 and a
// null pointer.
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

// The BBS node and what follows, up to and with the end node. The walk stops
// at a node length that cannot be right, so a malformed path is cut there.
std::vector<uint8_t> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  constexpr size_t kMaxPathBytes = 0x10000;
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
  size_t Size = 0;
  while (Size + 4 <= kMaxPathBytes) {
    // The node length is little-endian in bytes 2 and 3 and counts the 4-byte header, so an end
    // node 7F FF 04 00 gives 4. A length below 4 must stop the walk: with 0, Size would not
    // advance.
    size_t Length = Bytes[Size + 2] | (Bytes[Size + 3] << 8);
    // Size never passes kMaxPathBytes, so the subtraction cannot wrap, and the copy stays within
    // 64 KiB.
    if (Length < 4 || Length > kMaxPathBytes - Size) {
      break;
    }
    // Only subtype 0xFF ends the whole path. An end-of-instance node has the same type with
    // another subtype, so a path of several instances is copied with all of them.
    bool End = Bytes[Size] == END_DEVICE_PATH_TYPE && Bytes[Size + 1] == 0xFF;
    Size += Length;
    if (End) {
      break;
    }
  }
  return std::vector<uint8_t>(Bytes, Bytes + Size);
}

std::string Hex4(uint16_t Value) {
  char Buffer[8];
  std::snprintf(Buffer, sizeof(Buffer), "%04X", Value);
  return Buffer;
}

// A CSM's boot: the BBS devices by priority, each tried until one boots.
EFI_STATUS BootByPriority(const std::string &Text) {
  std::vector<size_t> Order;
  for (size_t I = 0; I < mOptions.Bbs.size(); I++) {
    uint16_t Priority = mOptions.Bbs[I].BootPriority;
    // The special values (do not boot, lowest, unprioritized, ignore) lie at the top of the 16-bit
    // range, from BBS_DO_NOT_BOOT_FROM upwards, so this one comparison drops them all. An entry
    // still unprioritized is therefore not tried until someone gives it a real priority.
    if (Priority < BBS_DO_NOT_BOOT_FROM) {
      Order.push_back(I);
    }
  }
  // The sort must be stable: entries of equal priority are then tried in table order, which keeps
  // the result the same on each run.
  std::stable_sort(Order.begin(), Order.end(), [](size_t A, size_t B) {
    uint16_t Pa = mOptions.Bbs[A].BootPriority, Pb = mOptions.Bbs[B].BootPriority;
    return Pa < Pb;
  });
  for (size_t Index : Order) {
    const std::vector<uint16_t> &Failing = mOptions.FailingDevices;
    // Failing is looked up before refused, so a device in both lists is passed over and does not
    // stop the boot.
    if (std::find(Failing.begin(), Failing.end(), Index) != Failing.end()) {
      Log("boot", "legacy boot: BBS " + std::to_string(Index) + " does not boot");
      continue;
    }
    // A refused image is a verdict on the boot, not a device to pass over:
    // the CSM stops and reports it.
    const std::vector<uint16_t> &Refused = mOptions.RefusedDevices;
    if (std::find(Refused.begin(), Refused.end(), Index) != Refused.end()) {
      Log("boot", "legacy boot: BBS " + std::to_string(Index) +
                      " refused: " + StatusText(EFI_SECURITY_VIOLATION));
      return EFI_SECURITY_VIOLATION;
    }
    Log("boot", "legacy boot: BBS " + std::to_string(Index) + " boots");
    if (mOptions.BootEndsBoot) {
      EndBoot(BootEnded::Booted, "legacy " + Text + " BBS " + std::to_string(Index));
    }
    return EFI_SUCCESS;
  }
  Log("boot", "legacy boot: no BBS device booted");
  return EFI_NOT_FOUND;
}

// Records the call, then ends in one of two ways. With BootByPriority set, the table picks the
// device and the status. Without it, the priorities are only recorded and the answer is
// mOptions.BootResult. A null BootOption is accepted: the recorded path is then empty and the text
// "(none)".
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
    Call.Path = PathBytes(Path);
    Text = DevicePathToText(Path, Call.Path.size());
  }
  std::string Priorities;
  for (const BBS_TABLE &Entry : mOptions.Bbs) {
    uint16_t Priority = Entry.BootPriority; // a packed field: copied, never bound
    Call.Priorities.push_back(Priority);
    Priorities += (Priorities.empty() ? "" : " ") + Hex4(Priority);
  }
  // Recorded before either kind of boot runs, so a boot that fails or is refused is in the list
  // too, with the priorities as they stood at the call.
  mCalls.push_back(Call);
  Log("boot", "legacy boot " + Text + " priorities " + Priorities);
  if (mOptions.BootByPriority) {
    return BootByPriority(Text);
  }
  if (mOptions.BootEndsBoot) {
    EndBoot(BootEnded::Booted, "legacy " + Text);
  }
  return mOptions.BootResult;
}

// ---- Unicode Collation ---------------------------------------------------------

CHAR16 Fold(CHAR16 C) {
  return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C;
}

// Matches the whole of S against the whole of P, ignoring ASCII case. The pattern knows * (any
// run, also an empty one), ? (one character) and [..] (one character of a set). Both pointers must
// be non-null, which MetaiMatch checks.
bool MatchFrom(const CHAR16 *S, const CHAR16 *P) {
  for (;;) {
    CHAR16 Pc = *P;
    if (Pc == 0) {
      return *S == 0;
    }
    if (Pc == u'*') {
      // Tries the rest of the pattern on each tail of S, the empty one included. For "abc" against
      // "a*c" the tails are "bc", which fails, then "c", which matches. The terminator is tested
      // after the attempt, so that a trailing * can match nothing.
      for (const CHAR16 *T = S;; T++) {
        if (MatchFrom(T, P + 1)) {
          return true;
        }
        if (*T == 0) {
          return false;
        }
      }
    }
    // From here on each pattern element uses up one character, so an ended S cannot match. This
    // test has to follow the * case, which may still succeed on an empty rest.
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
        // A range needs a character after the '-' that is not the closing bracket. In "[a-c]" the
        // three characters are taken at once and Q lands on ']'. In "[a-]" the '-' stands for
        // itself. The tests run left to right, so Q[2] is not read when Q[1] is the terminator.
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
      // A set without its closing bracket matches nothing, and neither does the empty set "[]", as
      // no character can set Hit.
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
  // Testing only A for the end is enough: while the folded characters are equal and *A is not 0,
  // *B is not 0 either.
  while (*A != 0 && Fold(*A) == Fold(*B)) {
    A++;
    B++;
  }
  // The sign gives the order. "Abc" against "abd" gives 'c' - 'd' = -1; a string that is a prefix
  // of the other meets its terminator first and sorts before it; 0 means equal apart from ASCII
  // case.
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

// String must have room for FatSize + 1 characters, because the terminator is written even when
// Fat fills all of its FatSize bytes.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  UINTN I = 0;
  for (; I < FatSize && Fat[I] != 0; I++) {
    // The cast through UINT8 prevents sign extension: byte 0xE9 becomes 0x00E9, where a signed
    // CHAR8 would give 0xFFE9.
    String[I] = (CHAR16)(UINT8)Fat[I];
  }
  String[I] = 0;
}

// Fills exactly FatSize bytes and writes no terminator, so the result is a space-padded field and
// no C string. The return value is TRUE when a character outside ASCII was replaced: with FatSize
// 8, 'A' followed by U+00C9 gives "A_" and six spaces, and TRUE.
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
// Both tables share the same functions and differ in the language code: the newer protocol takes
// RFC 4646 codes such as "en", the older one ISO 639-2 codes such as "eng". The initializers go by
// position, so their order must follow the protocol's members.
EFI_UNICODE_COLLATION_PROTOCOL mCollation = {StriColl, MetaiMatch, StrLwr,    StrUpr,
                                             FatToStr, StrToFat,   mLanguages};
char mLanguagesOld[] = "eng";
EFI_UNICODE_COLLATION_PROTOCOL mCollationOld = {StriColl, MetaiMatch, StrLwr,       StrUpr,
                                                FatToStr, StrToFat,   mLanguagesOld};

} // namespace

// Starts over: the options are copied in and the recorded calls dropped. Handle may be null when
// the caller has no use for it. Otherwise its old value is ignored and overwritten, since a null
// handle is what makes InstallProtocolInterface create a new one.
EFI_STATUS InstallLegacyBios(const LegacyBiosOptions &Options, EFI_HANDLE *Handle) {
  mOptions = Options;
  mCalls.clear();
  // Filled by position: LegacyBoot is the fifth member and GetBbsInfo the seventh. The members
  // that share Unused answer EFI_UNSUPPORTED.
  mLegacyBios = EFI_LEGACY_BIOS_PROTOCOL{Unused,     Unused, Unused, Unused, LegacyBoot, Unused,
                                         GetBbsInfo, Unused, Unused, Unused, Unused,     Unused};
  EFI_HANDLE Local = nullptr;
  EFI_HANDLE *Target = Handle != nullptr ? Handle : &Local;
  *Target = nullptr;
  return BootServices()->InstallProtocolInterface(Target, &gEfiLegacyBiosProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mLegacyBios);
}

// The live table and no copy: a priority changed here counts at the next boot by priority. Adding
// entries can move the storage and leave pointers from GetBbsInfo dangling.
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
  // Clears the whole entry first, so that the fields not set below, among them the flags and the
  // string pointers, read as zero.
  std::memset(&Entry, 0, sizeof(Entry));
  Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
  Entry.DeviceType = DeviceType;
  Entry.Bus = Bus;
  Entry.Device = Device;
  Entry.Function = Function;
  // The handle is split over two 32-bit fields, low half first: 0x112345678 gives IBV1 0x12345678
  // and IBV2 0x1. Widening to 64 bits first keeps the shift by 32 valid where pointers have 32
  // bits. A null handle leaves both at 0.
  uint64_t Value = (uint64_t)(uintptr_t)Handle;
  Entry.IBV1 = (uint32_t)Value;
  Entry.IBV2 = (uint32_t)(Value >> 32);
  return Entry;
}

// Handle is treated as in InstallLegacyBios: it may be null, and its old value is not used. Both
// protocols go on the one new handle, and the closing nullptr ends the argument list.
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

// ---- the board's CSM from its state folder --------------------------------------

namespace sim {
namespace {

// One parsed settings line. The defaults are what a line gets that names only a type and a device;
// its priority is then unprioritized, so BootByPriority skips the entry until it is given a real
// one.
struct BBS_LINE {
  uint16_t Type = 0;
  std::string DeviceName;
  EFI_HANDLE Handle = nullptr;
  uint16_t Priority = BBS_UNPRIORITIZED_ENTRY;
  bool HasPci = false;
  uint32_t Bus = 0, Device = 0, Function = 0;
  uint8_t Drive = 0;
  bool Fails = false;
  bool Refused = false;
  bool EntryZero = false; // sits at BBS entry 0 in place of the unused first entry
};

// Base 0 means decimal, or hexadecimal after a 0x prefix; a leading zero does not mean octal. With
// an explicit base no prefix is accepted. The whole text must be digits, and *Value is written
// only on success.
bool ParseNumber(const std::string &Text, int Base, uint64_t Max, uint64_t *Value) {
  if (Text.empty()) {
    return false;
  }
  const char *Digits = Text.c_str();
  // The size test leaves a bare "0x" to the decimal branch, where the 'x' is rejected as a digit.
  if (Base == 0 && Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Digits += 2;
  } else if (Base == 0) {
    Base = 10;
  }
  uint64_t Out = 0;
  for (const char *P = Digits; *P != 0; P++) {
    int D = (*P >= '0' && *P <= '9')   ? *P - '0'
            : (*P >= 'a' && *P <= 'f') ? *P - 'a' + 10
            : (*P >= 'A' && *P <= 'F') ? *P - 'A' + 10
                                       : 99;
    if (D >= Base) {
      return false;
    }
    Out = Out * (uint64_t)Base + (uint64_t)D;
    // Checked after each digit, so that Out stays small and a long text cannot overflow it.
    // "0x1F0" with Max 0xFF goes 1, 0x1F, 0x1F0 and is refused at the last step.
    if (Out > Max) {
      return false;
    }
  }
  *Value = Out;
  return true;
}

struct NamedValue {
  const char *Name;
  uint16_t Value;
};

// A field is one of its names or any 16-bit number, so a board file can also
// carry values the names do not cover.
template <size_t N>
bool ParseNamedValue(const std::string &Text, const NamedValue (&Names)[N], uint16_t *Out) {
  for (const auto &Entry : Names) {
    if (Text == Entry.Name) {
      *Out = Entry.Value;
      return true;
    }
  }
  uint64_t Value = 0;
  if (!ParseNumber(Text, 0, 0xFFFF, &Value)) {
    return false;
  }
  *Out = (uint16_t)Value;
  return true;
}

bool ParseType(const std::string &Text, uint16_t *Type) {
  static const NamedValue kTypes[] = {{"floppy", BBS_FLOPPY}, {"hdd", BBS_HARDDISK},
                                      {"cdrom", BBS_CDROM},   {"pcmcia", BBS_PCMCIA},
                                      {"usb", BBS_USB},       {"network", BBS_EMBED_NETWORK},
                                      {"bev", BBS_BEV_DEVICE}};
  return ParseNamedValue(Text, kTypes, Type);
}

bool ParsePriority(const std::string &Text, uint16_t *Priority) {
  static const NamedValue kNames[] = {{"do-not-boot", BBS_DO_NOT_BOOT_FROM},
                                      {"lowest", BBS_LOWEST_PRIORITY},
                                      {"unprioritized", BBS_UNPRIORITIZED_ENTRY},
                                      {"ignore", BBS_IGNORE_ENTRY}};
  return ParseNamedValue(Text, kNames, Priority);
}

// "BUS:DEVICE.FUNCTION" in hexadecimal, as lspci prints it.
bool ParsePci(const std::string &Text, BBS_LINE *Line) {
  size_t Colon = Text.find(':'), Dot = Text.find('.');
  uint64_t Bus = 0, Device = 0, Function = 0;
  if (Colon == std::string::npos || Dot == std::string::npos || Dot < Colon ||
      !ParseNumber(Text.substr(0, Colon), 16, 0xFF, &Bus) ||
      !ParseNumber(Text.substr(Colon + 1, Dot - Colon - 1), 16, 0x1F, &Device) ||
      !ParseNumber(Text.substr(Dot + 1), 16, 7, &Function)) {
    return false;
  }
  Line->HasPci = true;
  Line->Bus = (uint32_t)Bus;
  Line->Device = (uint32_t)Device;
  Line->Function = (uint32_t)Function;
  return true;
}

/// The handle whose device path is exactly Path, or NULL.
EFI_HANDLE HandleWithPath(const std::vector<uint8_t> &Path) {
  std::vector<uint8_t> Copy = Path;
  // LocateDevicePath moves this pointer past the part of the path it matched, hence the local copy
  // to point into.
  auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.data());
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(
          BootServices()->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) ||
      Remaining->Type != END_DEVICE_PATH_TYPE) {
    return nullptr;
  }
  return Handle;
}

/// The board device a line names; FALSE for a name the board does not know.
bool ResolveDevice(BBS_LINE *Line, std::string *Why) {
  // A device without a handle, for entries that need only exist in the table. Its location is what
  // pci= gave, or zeros.
  if (Line->DeviceName == "none") {
    return true;
  }
  std::vector<uint8_t> Path;
  if (Line->DeviceName == "disk") {
    Path = DefaultDiskPath();
  } else if (Line->DeviceName == "usb") {
    Path = DefaultUsbPath();
  } else {
    *Why = "unknown device '" + Line->DeviceName + "' (disk, usb or none)";
    return false;
  }
  Line->Handle = HandleWithPath(Path);
  if (Line->Handle == nullptr) {
    *Why = "the board has no " + Line->DeviceName + " device";
    return false;
  }
  // A location given with pci= wins over the path. ParseLine must therefore read all fields before
  // it resolves the device.
  if (!Line->HasPci) {
    // A device on PCI sits where its path says.
    for (size_t At = 0; At + 4 <= Path.size();) {
      size_t Length = Path[At + 2] | (Path[At + 3] << 8);
      if (Length < 4 || Path[At] == END_DEVICE_PATH_TYPE) {
        break;
      }
      // A PCI node holds the function at byte 4 and the device at byte 5, but no bus number, so
      // Bus keeps its default 0. With several PCI nodes in the path the last one counts, being the
      // nearest to the device.
      if (Path[At] == HARDWARE_DEVICE_PATH && Path[At + 1] == HW_PCI_DP && Length >= 6) {
        Line->Function = Path[At + 4];
        Line->Device = Path[At + 5];
      }
      At += Length;
    }
  }
  return true;
}

// Reads "TYPE DEVICE" and then fields in any order, for example "hdd disk priority=0 drive=0x80
// fails". A repeated field takes its last value. On failure Why holds the reason and Line may be
// partly filled, so the caller must drop it.
bool ParseLine(const std::string &Text, BBS_LINE *Line, std::string *Why) {
  std::istringstream In(Text);
  std::string TypeText;
  In >> TypeText >> Line->DeviceName;
  if (Line->DeviceName.empty()) {
    *Why = "a line needs a device type and a device";
    return false;
  }
  if (!ParseType(TypeText, &Line->Type)) {
    *Why = "unknown device type '" + TypeText + "'";
    return false;
  }
  for (std::string Word; In >> Word;) {
    size_t Equals = Word.find('=');
    std::string Key = Word.substr(0, Equals);
    std::string Value = Equals == std::string::npos ? "" : Word.substr(Equals + 1);
    uint64_t Number = 0;
    // The flags are compared as whole words, so "fails=1" is an unknown field. The keyed fields
    // need their '=': a bare "priority" is unknown too, while "priority=" is a bad priority.
    if (Word == "fails") {
      Line->Fails = true;
    } else if (Word == "entry0") {
      Line->EntryZero = true;
    } else if (Word == "refused") {
      Line->Refused = true;
    } else if (Key == "priority" && Equals != std::string::npos) {
      if (!ParsePriority(Value, &Line->Priority)) {
        *Why = "bad priority '" + Value + "'";
        return false;
      }
    } else if (Key == "pci" && Equals != std::string::npos) {
      if (!ParsePci(Value, Line)) {
        *Why = "bad PCI location '" + Value + "' (BUS:DEVICE.FUNCTION in hex)";
        return false;
      }
    } else if (Key == "drive" && Equals != std::string::npos) {
      if (!ParseNumber(Value, 0, 0xFF, &Number)) {
        *Why = "bad drive number '" + Value + "'";
        return false;
      }
      Line->Drive = (uint8_t)Number;
    } else {
      *Why = "unknown field '" + Word + "'";
      return false;
    }
  }
  return ResolveDevice(Line, Why);
}

// Gives back the words ParseType reads. The default form, such as 0x000A, is also one that
// ParseType accepts.
std::string TypeName(uint16_t Type) {
  switch (Type) {
  case BBS_FLOPPY:
    return "floppy";
  case BBS_HARDDISK:
    return "hdd";
  case BBS_CDROM:
    return "cdrom";
  case BBS_PCMCIA:
    return "pcmcia";
  case BBS_USB:
    return "usb";
  case BBS_EMBED_NETWORK:
    return "network";
  case BBS_BEV_DEVICE:
    return "bev";
  default:
    return "0x" + Hex4(Type);
  }
}

} // namespace

EFI_STATUS InstallLegacyBiosText(const std::string &Text) {
  LegacyBiosOptions Options;
  Options.BootByPriority = true;
  // Index 0 stays an ignored entry unless the first line asks for it.
  Options.Bbs.push_back(MakeBbsEntry(0, nullptr));
  Options.Bbs[0].BootPriority = BBS_IGNORE_ENTRY;
  bool EntryZeroUsed = false;
  ForEachSettingLine(Text, "legacy-bios", [&](const std::string &Raw, std::string *Why) {
    BBS_LINE Line;
    if (!ParseLine(Raw, &Line, Why)) {
      return false;
    }
    BBS_TABLE Entry = MakeBbsEntry(Line.Type, Line.Handle, Line.Bus, Line.Device, Line.Function);
    Entry.BootPriority = Line.Priority;
    Entry.AssignedDriveNumber = Line.Drive;
    // The entry's place if it is appended. The failing and refused lists hold these table indexes,
    // the same numbers BootByPriority looks up.
    uint16_t Index = (uint16_t)Options.Bbs.size();
    if (Line.EntryZero) {
      // A CSM may well fill its table from entry 0; only the first line can.
      if (Index != 1 || EntryZeroUsed) {
        *Why = "entry0 only on the first device line";
        return false;
      }
      EntryZeroUsed = true;
      Index = 0;
      Options.Bbs[0] = Entry;
    } else {
      Options.Bbs.push_back(Entry);
    }
    if (Line.Fails) {
      // Done after Index is settled, so that an entry0 line is listed as 0 and not as the 1 it
      // started with.
      Options.FailingDevices.push_back(Index);
    }
    if (Line.Refused) {
      Options.RefusedDevices.push_back(Index);
    }
    char Where[16];
    std::snprintf(Where, sizeof(Where), "%02X:%02X.%X", Line.Bus, Line.Device, Line.Function);
    Log("legacy-bios", "BBS " + std::to_string(Index) + ": " + TypeName(Line.Type) + " " +
                           Line.DeviceName + " at " + Where + " priority " + Hex4(Line.Priority) +
                           (Line.Fails ? ", does not boot" : "") +
                           (Line.Refused ? ", boot refused" : ""));
    return true;
  });
  EFI_STATUS Status = InstallLegacyBios(Options);
  // The placeholder at entry 0 is not counted: two plain lines make a table of 3 and log 2
  // devices, while entry0 and one more line make a table of 2 and also log 2.
  Log("legacy-bios", "CSM with " + std::to_string(Options.Bbs.size() - (EntryZeroUsed ? 0 : 1)) +
                         " BBS devices: " + StatusText(Status));
  return Status;
}

EFI_STATUS InstallLegacyBiosFile(const std::string &File) {
  std::string Text;
  return ReadTextFile(File, &Text) ? InstallLegacyBiosText(Text) : EFI_NOT_FOUND;
}

} // namespace sim

// ---- the legacy boot options a CSM platform's boot manager writes -----------------

namespace sim {
namespace {

const EFI_GUID kLegacyDevOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
constexpr uint32_t kLegacyNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kLegacyOptionActive = 0x00000001;
constexpr size_t kGroupHeaderSize = 6; // u32 BBS type, u16 length

uint16_t Read16(const uint8_t *Bytes) {
  return (uint16_t)(Bytes[0] | (Bytes[1] << 8));
}

void Append16(std::vector<uint8_t> &Out, uint16_t Value) {
  Out.push_back((uint8_t)(Value & 0xFF));
  Out.push_back((uint8_t)(Value >> 8));
}

/// One BBS device type of the table and its indexes, in table order.
struct BBS_TYPE_DEVICES {
  uint16_t Type;
  std::vector<uint16_t> Indexes;
};

// Groups the table by device type, in order of first appearance: with entry 0 ignored, 1 hdd, 2
// cdrom and 3 hdd the result is hdd {1, 3} and cdrom {2}. Only ignored entries are left out;
// unprioritized and do-not-boot ones still count as devices.
std::vector<BBS_TYPE_DEVICES> BbsTypesInTable() {
  std::vector<BBS_TYPE_DEVICES> Types;
  // Entry 0 is a device only when its priority says so (the unused one is ignored).
  for (size_t Index = 0; Index < mOptions.Bbs.size(); Index++) {
    uint16_t Priority = mOptions.Bbs[Index].BootPriority; // packed fields: copied
    uint16_t Type = mOptions.Bbs[Index].DeviceType;
    if (Priority == BBS_IGNORE_ENTRY) {
      continue;
    }
    auto Found = std::find_if(Types.begin(), Types.end(),
                              [Type](const BBS_TYPE_DEVICES &T) { return T.Type == Type; });
    if (Found == Types.end()) {
      Types.push_back({Type, {}});
      // Looked up again because push_back may move the storage, which makes the old iterator
      // invalid.
      Found = Types.end() - 1;
    }
    Found->Indexes.push_back((uint16_t)Index);
  }
  return Types;
}

std::string LegacyDescription(uint16_t Type) {
  switch (Type) {
  case BBS_FLOPPY:
    return "Legacy Floppy";
  case BBS_HARDDISK:
    return "Legacy HDD";
  case BBS_CDROM:
    return "Legacy CD/DVD";
  case BBS_PCMCIA:
    return "Legacy PCMCIA";
  case BBS_USB:
    return "Legacy USB";
  case BBS_EMBED_NETWORK:
    return "Legacy Network";
  case BBS_BEV_DEVICE:
    return "Legacy BEV";
  default:
    return "Legacy Device 0x" + Hex4(Type);
  }
}

/// The BBS device type an EFI_LOAD_OPTION's first device path node names, or
/// -1 when that node is no BBS node (or the option cannot be read).
int LegacyOptionType(const std::vector<uint8_t> &Option) {
  if (Option.size() < 6) {
    return -1;
  }
  size_t PathLength = Read16(&Option[4]);
  size_t At = 6;
  while (At + 1 < Option.size() && (Option[At] != 0 || Option[At + 1] != 0)) {
    At += 2;
  }
  At += 2; // the description's terminator
  // A description without a terminator leaves At beyond the end and is caught by the first test,
  // which also keeps the subtraction in the second from wrapping. The minimum of 8 is a BBS node's
  // fixed part, so the reads below stay inside the option.
  if (At > Option.size() || Option.size() - At < PathLength || PathLength < 8) {
    return -1;
  }
  const uint8_t *Node = &Option[At];
  size_t NodeLength = Read16(Node + 2);
  if (Node[0] != BBS_DEVICE_PATH || Node[1] != BBS_BBS_DP || NodeLength < 8 ||
      NodeLength > PathLength) {
    return -1;
  }
  return Read16(Node + 4);
}

/// The option number of a "Boot####" name (four upper-case hex digits), or -1.
int BootOptionNumber(const std::u16string &Name) {
  if (Name.size() != 8 || Name.compare(0, 4, u"Boot") != 0) {
    return -1;
  }
  int Number = 0;
  for (size_t I = 4; I < 8; I++) {
    char16_t C = Name[I];
    int Digit = (C >= u'0' && C <= u'9') ? C - u'0' : (C >= u'A' && C <= u'F') ? C - u'A' + 10 : -1;
    if (Digit < 0) {
      return -1;
    }
    Number = Number * 16 + Digit;
  }
  return Number;
}

/// The BBS types of LegacyDevOrder's groups that hold at least one entry (a
/// group without entries is one the driver can give no option). FALSE, with
/// the offset of the group, when the image cannot be walked by the driver's
/// rules: a length counts itself and whole entries, the entries lie inside,
/// and no length reaches the image's size.
bool GroupTypes(const std::vector<uint8_t> &Image, std::vector<uint32_t> *Types, size_t *BadAt) {
  // A group is a 4-byte type, a 2-byte length and 2-byte indexes, where the length counts itself.
  // For type 2 with entries 1 and 3 the bytes are 02 00 00 00 06 00 01 00 03 00: length 6, and the
  // next group is 4 + 6 = 10 bytes on. An empty image is valid and has no groups.
  for (size_t At = 0; At < Image.size();) {
    *BadAt = At;
    if (Image.size() - At < kGroupHeaderSize) {
      return false;
    }
    size_t Length = Read16(&Image[At + 4]);
    // The order of the tests matters: Length is known to be at least 2 before Length - 2 is
    // formed, and the header check above keeps the right-hand side from wrapping.
    if (Length < 2 || Length % 2 != 0 || Length >= Image.size() ||
        Length - 2 > Image.size() - At - kGroupHeaderSize) {
      return false;
    }
    if (Length > 2) {
      Types->push_back((uint32_t)Read16(&Image[At]) | ((uint32_t)Read16(&Image[At + 2]) << 16));
    }
    At += 4 + Length;
  }
  return true;
}

/// A legacy load option: active, a BBS node of the type carrying the
/// description in ASCII, the end node. Its one device path is the whole
/// file-path list, which the driver takes as "any device of the group".
std::vector<uint8_t> LegacyLoadOption(uint16_t Type, const std::string &Description) {
  std::vector<uint8_t> Node = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0};
  Append16(Node, Type);
  Append16(Node, 0); // status flag
  Node.insert(Node.end(), Description.begin(), Description.end());
  Node.push_back(0);
  // The node's length is known only once the description is in, so the two zero bytes are patched
  // here. For "Legacy HDD" the node has 4 + 2 + 2 + 10 + 1 = 19 bytes, and with the 4-byte end
  // node the path list length below is 23.
  Node[2] = (uint8_t)(Node.size() & 0xFF);
  Node[3] = (uint8_t)(Node.size() >> 8);
  std::vector<uint8_t> End = DevicePathEnd();
  std::vector<uint8_t> Option;
  uint32_t Attributes = kLegacyOptionActive;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Option.push_back((uint8_t)(Attributes >> Shift));
  }
  Append16(Option, (uint16_t)(Node.size() + End.size()));
  for (char C : Description) {
    Append16(Option, (uint16_t)(uint8_t)C);
  }
  Append16(Option, 0);
  Option.insert(Option.end(), Node.begin(), Node.end());
  Option.insert(Option.end(), End.begin(), End.end());
  return Option;
}

std::string IndexList(const std::vector<uint16_t> &Indexes) {
  std::string Text;
  for (uint16_t Index : Indexes) {
    Text += (Text.empty() ? "" : " ") + std::to_string(Index);
  }
  return Text;
}

// Logs failures only; the caller reports a success in its own words.
EFI_STATUS PutLogged(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                     const std::vector<uint8_t> &Data) {
  EFI_STATUS Status = PutVariable(Name, Guid, Attributes, Data);
  if (EFI_ERROR(Status)) {
    Log("legacy-bios", Utf16ToUtf8(Name) + " not written: " + StatusText(Status));
  }
  return Status;
}

} // namespace

// Adds what is missing for the device types in the installed BBS table: a Boot#### option, a
// LegacyDevOrder group, and the new numbers at the end of BootOrder. What exists is kept, so a
// second run on the same table after a full success writes nothing. Needs InstallLegacyBios first,
// as the types come from mOptions.
EFI_STATUS WriteLegacyBootOptions() {
  std::vector<uint8_t> Order, Groups;
  // The defaults are for variables that do not exist yet. For existing ones the attributes come
  // from the read and go back with the write, because SetVariable refuses to change the attributes
  // of an existing variable.
  uint32_t OrderAttributes = kLegacyNvBsRt, GroupAttributes = kLegacyNvBsRt;
  GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &Order, &OrderAttributes);
  GetVariableData(u"LegacyDevOrder", kLegacyDevOrderGuid, &Groups, &GroupAttributes);
  Order.resize(Order.size() & ~(size_t)1); // a stray odd byte is no entry
  std::vector<uint32_t> GroupTypesPresent;
  size_t BadAt = 0;
  if (!GroupTypes(Groups, &GroupTypesPresent, &BadAt)) {
    // Rewriting it would lose what an OS or a flash tool meant by it.
    Log("legacy-bios", "LegacyDevOrder cannot be read at byte " + std::to_string(BadAt) +
                           "; left as it is, and no legacy boot option written");
    return EFI_SUCCESS;
  }
  // One flag for each possible 16-bit option number, filled from the variables and from BootOrder
  // before a number is picked.
  std::vector<bool> Used(0x10000, false);
  std::vector<uint16_t> OptionTypes;
  for (const VariableRecord &Variable : Variables()) {
    int Number = BootOptionNumber(Variable.Name);
    if (Number < 0 || std::memcmp(&Variable.Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    Used[(size_t)Number] = true;
    int Type = LegacyOptionType(Variable.Data);
    if (Type >= 0) {
      OptionTypes.push_back((uint16_t)Type);
    }
  }
  // A number BootOrder names without its Boot#### is not free either: taking
  // it would bring that stale entry back to life.
  for (size_t At = 0; At < Order.size(); At += 2) {
    Used[Read16(&Order[At])] = true;
  }
  // Taken after the odd byte is cut, so a stray byte alone does not cause BootOrder to be
  // rewritten.
  size_t OrderSize = Order.size();
  std::vector<std::string> NewGroups;
  for (const BBS_TYPE_DEVICES &Devices : BbsTypesInTable()) {
    if (std::find(OptionTypes.begin(), OptionTypes.end(), Devices.Type) == OptionTypes.end()) {
      // The lowest free number: with Boot0000 and Boot0002 present and 0001 named in BootOrder,
      // the new option is Boot0003. It is marked used at once, so the next type gets another.
      auto Free = std::find(Used.begin(), Used.end(), false);
      if (Free == Used.end()) {
        Log("legacy-bios", "no free boot option number for " + TypeName(Devices.Type));
        // This skips the type's LegacyDevOrder group as well, so no group is added for a type that
        // could get no option.
        continue;
      }
      uint16_t Number = (uint16_t)(Free - Used.begin());
      *Free = true;
      std::string Description = LegacyDescription(Devices.Type);
      std::u16string Name = u"Boot";
      for (char C : Hex4(Number)) {
        Name.push_back((char16_t)C);
      }
      EFI_STATUS Status = PutLogged(Name, gEfiGlobalVariableGuid, kLegacyNvBsRt,
                                    LegacyLoadOption(Devices.Type, Description));
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Log("legacy-bios", "boot option " + Utf16ToUtf8(Name) + " " + Description + " written");
      // Reached only after the option is stored, and BootOrder itself is written last, so no
      // number is added to it whose Boot#### could not be written.
      Append16(Order, Number);
    }
    // Checked apart from the option, as either can exist without the other. A type whose existing
    // group has no entries is not in GroupTypesPresent, so a new group with its indexes is
    // appended behind it.
    if (std::find(GroupTypesPresent.begin(), GroupTypesPresent.end(), Devices.Type) ==
        GroupTypesPresent.end()) {
      for (int Shift = 0; Shift < 32; Shift += 8) {
        Groups.push_back((uint8_t)((uint32_t)Devices.Type >> Shift));
      }
      Append16(Groups, (uint16_t)(2 + 2 * Devices.Indexes.size()));
      for (uint16_t Index : Devices.Indexes) {
        Append16(Groups, Index);
      }
      // Held back until the variable is written, so that the log does not report groups that were
      // never stored.
      NewGroups.push_back("LegacyDevOrder group " + TypeName(Devices.Type) + " (BBS " +
                          IndexList(Devices.Indexes) + ") written");
    }
  }
  if (!NewGroups.empty()) {
    EFI_STATUS Status = PutLogged(u"LegacyDevOrder", kLegacyDevOrderGuid, GroupAttributes, Groups);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    for (const std::string &Line : NewGroups) {
      Log("legacy-bios", Line);
    }
  }
  if (Order.size() != OrderSize) {
    EFI_STATUS Status = PutLogged(u"BootOrder", gEfiGlobalVariableGuid, OrderAttributes, Order);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    std::string Text;
    for (size_t At = 0; At < Order.size(); At += 2) {
      Text += (Text.empty() ? "" : " ") + Hex4(Read16(&Order[At]));
    }
    Log("legacy-bios", "BootOrder " + Text + " written");
  }
  return EFI_SUCCESS;
}

} // namespace sim
