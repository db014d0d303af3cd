// The hosted HII Database protocol: package lists, export, notifications and
// keyboard layouts.
//
// A list is validated completely before anything is registered, so a
// malformed list leaves the database as it was. Notifications are called
// synchronously once the database is in its new state (before it for
// removals), so a notified driver may export, or even change the database,
// from inside its notification.
#include <cstdio>
#include <cstring>

#include "sim/core/SimCore.h"
#include "sim/hii/Hii.h"
#include "sim/hii/HiiInternal.h"
#include "sim/hii/ImagePackage.h"

namespace sim::hii {

namespace {

// Keeps the registered package lists in one static database and serves them through a protocol
// table filled with the Db functions. New and updated lists go through ParseList, which runs
// ValidatePackage on each package before shared Package objects enter a list; export and keyboard
// queries then read those objects. Notify runs callbacks that may re-enter the database, so its
// callers hand it vectors with their own package references, and must look a list up again if they
// need it afterwards. Changes to the lists raise Generation, which lets a cache detect that it is
// stale.
struct Notification {
  EFI_HANDLE Handle;
  UINT8 Type;
  EFI_GUID Guid;
  EFI_HII_DATABASE_NOTIFY Fn;
  EFI_HII_DATABASE_NOTIFY_TYPE Types;
};

// One layout inside a keyboard package. Data points into the bytes owned by Pkg, so an entry stays
// readable even after its list is removed.
struct KeyboardLayout {
  EFI_GUID Guid;
  PackagePtr Pkg; // keeps Data alive
  const uint8_t *Data;
  uint16_t Length;
};

// All mutable state sits in this one object, so ResetDatabase can clear it by assigning a fresh
// one.
struct Database {
  std::vector<std::unique_ptr<PackageList>> Lists;
  std::vector<Notification> Notifications;
  // Both counters only grow until a reset, which is what keeps handles from being reused.
  uint64_t NextList = 1;
  uint64_t NextNotify = 1;
  uint64_t Generation = 0;
  bool HasLayout = false;
  EFI_GUID CurrentLayout = {};
};

Database mDb;
EFI_HII_DATABASE_PROTOCOL mProtocol;

// Handles are opaque tokens, never reused within a boot, so a stale handle
// is refused instead of naming a later list.
constexpr uintptr_t kListHandleBase = 0x48490000;
// A separate base keeps notification handles apart from list handles; the first one is 0x484E0010.
constexpr uintptr_t kNotifyHandleBase = 0x484E0000;

constexpr UINTN kAllNotifyTypes =
    EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
    EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;

// Reading byte by byte works at any alignment, which matters because packages may start at any
// offset in a list.
uint32_t Le32(const uint8_t *P) {
  return (uint32_t)P[0] | ((uint32_t)P[1] << 8) | ((uint32_t)P[2] << 16) | ((uint32_t)P[3] << 24);
}
uint16_t Le16(const uint8_t *P) {
  return (uint16_t)(P[0] | (P[1] << 8));
}

// Records the failure and returns the status, so a validator can report and leave in one
// statement. Both output pointers must be valid; ValidatePackage substitutes locals when its
// caller passes none.
EFI_STATUS Bad(size_t *ErrorOffset, std::string *Error, size_t Offset, const char *What) {
  *ErrorOffset = Offset;
  *Error = What;
  return EFI_INVALID_PARAMETER;
}

// Walks the opcodes by their lengths alone; opcode contents and nesting are not examined. A
// package with no opcodes passes.
EFI_STATUS ValidateForms(const uint8_t *Data, size_t Size, size_t *Off, std::string *Err) {
  size_t Pos = sizeof(EFI_HII_PACKAGE_HEADER);
  while (Pos < Size) {
    if (Size - Pos < 2) {
      return Bad(Off, Err, Pos, "IFR opcode header runs past the package");
    }
    // The length is the low seven bits, so a byte of 0x86 means 6. The top bit is masked off
    // because it is not part of the length.
    size_t Length = Data[Pos + 1] & 0x7F;
    // The minimum of two covers the opcode header itself and guarantees that the walk moves
    // forward.
    if (Length < 2 || Length > Size - Pos) {
      return Bad(Off, Err, Pos, "IFR opcode length does not fit the package");
    }
    Pos += Length;
  }
  return EFI_SUCCESS;
}

// Succeeds at the first end node, whatever bytes follow it. Size must be at least the package
// header, which ValidatePackage checks before calling.
EFI_STATUS ValidateDevicePath(const uint8_t *Data, size_t Size, size_t *Off, std::string *Err) {
  size_t Pos = sizeof(EFI_HII_PACKAGE_HEADER);
  for (;;) {
    if (Size - Pos < 4) {
      return Bad(Off, Err, Pos, "device path runs past the package without an end node");
    }
    size_t Length = Le16(Data + Pos + 2);
    // Lengths below 4 would stall the walk, and longer ones than the remaining room would make
    // Size - Pos wrap on the next pass.
    if (Length < 4 || Length > Size - Pos) {
      return Bad(Off, Err, Pos, "device path node length does not fit the package");
    }
    if (Data[Pos] == END_DEVICE_PATH_TYPE && Data[Pos + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return EFI_SUCCESS;
    }
    Pos += Length;
  }
}

EFI_STATUS ValidateKeyboard(const uint8_t *Data, size_t Size, size_t *Off, std::string *Err) {
  if (Size < sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR)) {
    return Bad(Off, Err, 0, "keyboard package shorter than its header");
  }
  // The layout count directly follows the four-byte package header.
  uint16_t Count = Le16(Data + 4);
  size_t Pos = sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR);
  for (uint16_t I = 0; I < Count; I++) {
    if (Size - Pos < sizeof(EFI_HII_KEYBOARD_LAYOUT)) {
      return Bad(Off, Err, Pos, "keyboard layout runs past the package");
    }
    size_t Length = Le16(Data + Pos);
    size_t Descriptors = Data[Pos + offsetof(EFI_HII_KEYBOARD_LAYOUT, DescriptorCount)];
    // Three conditions: the length covers the fixed layout part, stays inside the package, and has
    // room for all key descriptors. KeyboardLayouts later steps through the layouts by these
    // lengths without checking them again.
    if (Length < sizeof(EFI_HII_KEYBOARD_LAYOUT) || Length > Size - Pos ||
        sizeof(EFI_HII_KEYBOARD_LAYOUT) + Descriptors * sizeof(EFI_KEY_DESCRIPTOR) > Length) {
      return Bad(Off, Err, Pos, "keyboard layout length does not fit");
    }
    Pos += Length;
  }
  return EFI_SUCCESS;
}

/// An offset field of a header that must point inside the package (0 = none when Optional).
bool OffsetInside(uint32_t Value, size_t HeaderSize, size_t Size, bool Optional) {
  // With a header of 16 bytes and a package of 64, offsets 16 to 63 are accepted.
  return (Optional && Value == 0) || (Value >= HeaderSize && Value < Size);
}

// Handles are computed from the counter, not from an address: list 1 gets 0x48490010, list 2 gets
// 0x48490020.
EFI_HII_HANDLE ListHandle(uint64_t N) {
  return reinterpret_cast<EFI_HII_HANDLE>(kListHandleBase + N * 0x10);
}

// Returns SIZE_MAX for null or unknown handles. An index is only good until the lists change, so
// it has to be looked up again after any Notify.
size_t FindListIndex(EFI_HII_HANDLE Handle) {
  for (size_t I = 0; I < mDb.Lists.size(); I++) {
    if (Handle != nullptr && mDb.Lists[I]->Handle == Handle) {
      return I;
    }
  }
  return SIZE_MAX;
}

// A null Guid matches any package. Otherwise the package must carry a GUID itself, which only GUID
// packages do.
bool GuidPackageMatches(const Package &P, const EFI_GUID *Guid) {
  return Guid == nullptr || (P.Guid() != nullptr && CompareGuid(P.Guid(), Guid));
}

bool Registered(EFI_HANDLE Handle) {
  for (const Notification &N : mDb.Notifications) {
    if (N.Handle == Handle) {
      return true;
    }
  }
  return false;
}

/// Calls every matching registration once per package. Works on a snapshot:
/// a registration removed by an earlier callback is not called.
void Notify(EFI_HII_DATABASE_NOTIFY_TYPE Type, EFI_HII_HANDLE Handle,
            const std::vector<PackagePtr> &Packages) {
  // Callbacks may register or unregister, which would invalidate iteration over the live vector.
  // Registrations made during the round are not in the copy and are not called for it.
  std::vector<Notification> Snapshot = mDb.Notifications;
  for (const PackagePtr &P : Packages) {
    for (const Notification &N : Snapshot) {
      // The live list is searched before each call, since the copy still contains entries that a
      // callback has just removed.
      if ((N.Types & Type) == 0 || !Registered(N.Handle)) {
        continue;
      }
      if (N.Type != EFI_HII_PACKAGE_TYPE_ALL && N.Type != P->Type()) {
        continue;
      }
      // The GUID is compared only for registrations of the GUID type; for other types N.Guid is
      // merely zero filled.
      if (N.Type == EFI_HII_PACKAGE_TYPE_GUID && !GuidPackageMatches(*P, &N.Guid)) {
        continue;
      }
      // Guid() yields null here for packages of other types.
      N.Fn(P->Type(), P->Guid(),
           reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(P->Current().data()), Handle, Type);
    }
  }
}

/// Splits and checks a whole list; nothing is kept on failure.
EFI_STATUS ParseList(const EFI_HII_PACKAGE_LIST_HEADER *List, std::vector<PackagePtr> *Out,
                     EFI_GUID *Guid) {
  const uint8_t *Data = reinterpret_cast<const uint8_t *>(List);
  uint32_t Length = Le32(Data + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
  size_t ErrOff = 0;
  std::string Err;
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<PackagePtr> Packages;
  size_t Pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // Offset 16 is where PackageLength sits, right after the list's GUID.
  if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Status = Bad(&ErrOff, &Err, 16, "package list shorter than its header");
  }
  // A list need not contain an end package: the loop also stops when Pos reaches Length exactly.
  while (!EFI_ERROR(Status) && Pos < Length) {
    if (Length - Pos < sizeof(EFI_HII_PACKAGE_HEADER)) {
      Status = Bad(&ErrOff, &Err, Pos, "package header runs past the list");
      break;
    }
    uint32_t PkgLength = HiiPackageLength(Data + Pos);
    // The lower bound keeps Pos moving, the upper bound keeps the validators inside the list.
    if (PkgLength < sizeof(EFI_HII_PACKAGE_HEADER) || PkgLength > Length - Pos) {
      Status = Bad(&ErrOff, &Err, Pos, "package length does not fit the list");
      break;
    }
    // The end package is not stored, because ExportOne writes its own. Anything after it in the
    // list is ignored.
    if (HiiPackageType(Data + Pos) == EFI_HII_PACKAGE_END) {
      break;
    }
    // A string package is parsed once: the check's result is kept.
    auto Strings = std::make_shared<StringPackage>();
    Status = ValidatePackage(Data + Pos, PkgLength, &ErrOff, &Err, Strings.get());
    if (EFI_ERROR(Status)) {
      // ValidatePackage reports offsets relative to the package. An error at 4 in a package that
      // starts at 20 is logged as 24.
      ErrOff += Pos;
      break;
    }
    auto P = std::make_shared<Package>();
    // The bytes are copied, so the caller may release its list once the call returns.
    P->Bytes.assign(Data + Pos, Data + Pos + PkgLength);
    if (P->Type() == EFI_HII_PACKAGE_STRINGS) {
      P->Strings = std::move(Strings);
    }
    Packages.push_back(std::move(P));
    Pos += PkgLength;
  }
  if (EFI_ERROR(Status)) {
    char Line[160];
    snprintf(Line, sizeof(Line), "package list refused at offset 0x%zx: ", ErrOff);
    Log("hii", Line + Err);
    return Status;
  }
  // Outputs are written only after every package has passed, which is why a refused list changes
  // nothing.
  memcpy(Guid, Data, sizeof(EFI_GUID));
  *Out = std::move(Packages);
  return EFI_SUCCESS;
}

/// The device path package firmware adds for a driver handle that has a
/// device path, so that an export carries the PATH configuration routing needs.
PackagePtr DevicePathPackage(EFI_HANDLE DriverHandle) {
  VOID *Interface = nullptr;
  if (DriverHandle == nullptr ||
      EFI_ERROR(
          BootServices()->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return nullptr;
  }
  const uint8_t *Path = static_cast<const uint8_t *>(Interface);
  size_t Size = 0;
  // The interface carries no total size, so node lengths are added up until the end node. A length
  // below 4, or 65536 bytes without an end node, gives no package.
  while (Size < 65536) {
    size_t Length = Le16(Path + Size + 2);
    if (Length < 4) {
      return nullptr;
    }
    Size += Length;
    // Size has already moved past the node, so Size - Length is where the node starts.
    if (Path[Size - Length] == END_DEVICE_PATH_TYPE &&
        Path[Size - Length + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      auto P = std::make_shared<Package>();
      // Four bytes for the package header, then the path including its end node.
      P->Bytes.resize(4 + Size);
      HiiSetPackageHeader(P->Bytes.data(), (uint32_t)(4 + Size), EFI_HII_PACKAGE_DEVICE_PATH);
      memcpy(P->Bytes.data() + 4, Path, Size);
      return P;
    }
  }
  return nullptr;
}

// Counts the list header and the closing end package as well, so a list without packages still
// takes 20 + 4 = 24 bytes.
size_t ExportSize(const PackageList &L) {
  size_t Size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (const PackagePtr &P : L.Packages) {
    Size += P->Current().size();
  }
  return Size;
}

// Writes exactly ExportSize(L) bytes, and the caller must have that much room. Returns the
// position after them, so that several lists can be written back to back.
uint8_t *ExportOne(const PackageList &L, uint8_t *Out) {
  uint32_t Size = (uint32_t)ExportSize(L);
  memcpy(Out, &L.Guid, sizeof(EFI_GUID));
  memcpy(Out + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), &Size, sizeof(Size));
  Out += sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (const PackagePtr &P : L.Packages) {
    // ExportSize also measures Current(), so the declared length and the copied bytes agree.
    const std::vector<uint8_t> &Bytes = P->Current();
    memcpy(Out, Bytes.data(), Bytes.size());
    Out += Bytes.size();
  }
  HiiSetPackageHeader(Out, sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END);
  return Out + sizeof(EFI_HII_PACKAGE_HEADER);
}

// Collects the layouts of all lists in registration order, duplicates included. It relies on the
// counts and lengths that ValidateKeyboard checks and does no bounds checks of its own.
std::vector<KeyboardLayout> KeyboardLayouts() {
  std::vector<KeyboardLayout> Out;
  for (const PackageRef &R : FindPackages(nullptr, EFI_HII_PACKAGE_KEYBOARD_LAYOUT)) {
    const uint8_t *Data = R.Pkg->Bytes.data();
    uint16_t Count = Le16(Data + 4);
    size_t Pos = sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR);
    for (uint16_t I = 0; I < Count; I++) {
      KeyboardLayout K;
      K.Length = Le16(Data + Pos);
      memcpy(&K.Guid, Data + Pos + offsetof(EFI_HII_KEYBOARD_LAYOUT, Guid), sizeof(EFI_GUID));
      // Sharing ownership keeps K.Data valid after the temporary FindPackages result is gone.
      K.Pkg = R.Pkg;
      K.Data = Data + Pos;
      Out.push_back(K);
      Pos += K.Length;
    }
  }
  return Out;
}

// An event created with EVT_NOTIFY_SIGNAL must have a notification function, even when there is
// nothing to do in it.
VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

// ---- protocol members ---------------------------------------------------------

EFI_STATUS EFIAPI DbNewPackageList(CONST EFI_HII_DATABASE_PROTOCOL *,
                                   CONST EFI_HII_PACKAGE_LIST_HEADER *List,
                                   CONST EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (List == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto L = std::make_unique<PackageList>();
  EFI_STATUS Status = ParseList(List, &L->Packages, &L->Guid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // List GUIDs are unique in the database. The check comes before a handle is drawn, so a refused
  // list does not use one up.
  for (const auto &Other : mDb.Lists) {
    if (CompareGuid(&Other->Guid, &L->Guid)) {
      Log("hii", "package list refused: its GUID is registered already");
      return EFI_INVALID_PARAMETER;
    }
  }
  // A device path supplied in the list takes precedence; the driver's own path is added only when
  // there is none.
  bool HasPath = !FindPackagesIn(*L, EFI_HII_PACKAGE_DEVICE_PATH).empty();
  if (!HasPath) {
    if (PackagePtr Path = DevicePathPackage(DriverHandle)) {
      L->Packages.push_back(Path);
    }
  }
  L->Handle = ListHandle(mDb.NextList++);
  L->DriverHandle = DriverHandle;
  // The handle and the packages are copied out because L is moved into the database next, and a
  // callback may remove the list again during Notify.
  EFI_HII_HANDLE New = L->Handle;
  std::vector<PackagePtr> Packages = L->Packages;
  mDb.Lists.push_back(std::move(L));
  mDb.Generation++;
  *Handle = New;
  // Comes last, when the list can be found and the caller's handle is already set.
  Notify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, New, Packages);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbRemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle) {
  size_t I = FindListIndex(Handle);
  if (I == SIZE_MAX) {
    return EFI_NOT_FOUND;
  }
  // The copy keeps the packages alive even if a callback removes the list while Notify is still
  // walking them.
  std::vector<PackagePtr> Packages = mDb.Lists[I]->Packages;
  Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, Packages);
  I = FindListIndex(Handle); // a notified driver may have removed it already
  // When a callback has already removed the list, the result is still success, and the generation
  // was raised by that inner call.
  if (I != SIZE_MAX) {
    mDb.Lists.erase(mDb.Lists.begin() + (ptrdiff_t)I);
    mDb.Generation++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbUpdatePackageList(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                                      CONST EFI_HII_PACKAGE_LIST_HEADER *List) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindListIndex(Handle) == SIZE_MAX) {
    return EFI_NOT_FOUND;
  }
  std::vector<PackagePtr> Added;
  EFI_GUID Guid;
  // Parsing comes before any notification, so a malformed update causes no callbacks and no
  // change.
  EFI_STATUS Status = ParseList(List, &Added, &Guid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A package of the new list replaces every package of its type (and, for
  // GUID packages, of its GUID).
  auto Replaced = [&](const Package &Old) {
    // An update holding one forms package drops all old forms packages but leaves the strings
    // alone. GUID packages are dropped only when their GUIDs are equal.
    for (const PackagePtr &N : Added) {
      if (N->Type() == Old.Type() &&
          (Old.Type() != EFI_HII_PACKAGE_TYPE_GUID || CompareGuid(N->Guid(), Old.Guid()))) {
        return true;
      }
    }
    return false;
  };
  // Holds references to the replaced packages. The same objects are announced now and taken out of
  // the list below.
  std::vector<PackagePtr> Removed;
  for (const PackagePtr &P : mDb.Lists[FindListIndex(Handle)]->Packages) {
    if (Replaced(*P)) {
      Removed.push_back(P);
    }
  }
  Notify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, Handle, Removed);
  // The callbacks may have removed the list or moved it to another index.
  size_t I = FindListIndex(Handle);
  if (I == SIZE_MAX) {
    return EFI_NOT_FOUND;
  }
  std::vector<PackagePtr> &Packages = mDb.Lists[I]->Packages;
  std::vector<PackagePtr> Kept;
  for (const PackagePtr &P : Packages) {
    bool Gone = false;
    for (const PackagePtr &R : Removed) {
      // Compares object identity, not type, so a package that a callback added in the meantime is
      // kept, even if it has a replaced type.
      Gone = Gone || R == P;
    }
    if (!Gone) {
      Kept.push_back(P);
    }
  }
  // Surviving packages keep their order and the new ones follow them.
  Kept.insert(Kept.end(), Added.begin(), Added.end());
  Packages = std::move(Kept);
  mDb.Generation++;
  Notify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, Handle, Added);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, UINT8 PackageType,
                                     CONST EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                     EFI_HII_HANDLE *Handle) {
  if (HandleBufferLength == nullptr || (*HandleBufferLength != 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A GUID must be given exactly when the type is GUID; both mismatches are refused.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &L : mDb.Lists) {
    // Asking for all types matches every list, even one without packages.
    bool Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const PackagePtr &P : L->Packages) {
      Match = Match || (P->Type() == PackageType && GuidPackageMatches(*P, PackageGuid));
    }
    if (Match) {
      Found.push_back(L->Handle);
    }
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  // On a short buffer only the needed size is returned. Three matching lists need 24 bytes with
  // 8-byte handles, and no partial result is written.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                                       UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<const PackageList *> Lists;
  // A null handle selects all lists, which are then exported one after another in the buffer.
  if (Handle != nullptr) {
    size_t I = FindListIndex(Handle);
    if (I == SIZE_MAX) {
      return EFI_NOT_FOUND;
    }
    Lists.push_back(mDb.Lists[I].get());
  } else {
    for (const auto &L : mDb.Lists) {
      Lists.push_back(L.get());
    }
  }
  // The total is computed before anything is written, so a buffer that is too small stays
  // untouched.
  UINTN Needed = 0;
  for (const PackageList *L : Lists) {
    Needed += ExportSize(*L);
  }
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t *Out = reinterpret_cast<uint8_t *>(Buffer);
  // Snapshot what the export notifications will report before calling any.
  std::vector<std::pair<EFI_HII_HANDLE, std::vector<PackagePtr>>> Exported;
  // The raw list pointers are valid only until the first callback, so all writing and copying is
  // finished in this loop.
  for (const PackageList *L : Lists) {
    Out = ExportOne(*L, Out);
    Exported.emplace_back(L->Handle, L->Packages);
  }
  *BufferSize = Needed;
  for (const auto &[H, Packages] : Exported) {
    Notify(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, H, Packages);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbRegisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *, UINT8 PackageType,
                                          CONST EFI_GUID *PackageGuid,
                                          CONST EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                          EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                          EFI_HANDLE *NotifyHandle) {
  // At least one event bit is required, and bits outside the four known ones are refused.
  if (PackageNotifyFn == nullptr || NotifyHandle == nullptr || NotifyType == 0 ||
      (NotifyType & ~kAllNotifyTypes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  Notification N = {};
  N.Handle = reinterpret_cast<EFI_HANDLE>(kNotifyHandleBase + mDb.NextNotify++ * 0x10);
  N.Type = PackageType;
  if (PackageGuid != nullptr) {
    N.Guid = *PackageGuid;
  }
  N.Fn = PackageNotifyFn;
  N.Types = NotifyType;
  mDb.Notifications.push_back(N);
  *NotifyHandle = N.Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbUnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *,
                                            EFI_HANDLE NotificationHandle) {
  for (size_t I = 0; I < mDb.Notifications.size(); I++) {
    if (mDb.Notifications[I].Handle == NotificationHandle) {
      // Erasing is possible from inside a callback because Notify iterates over its own copy.
      mDb.Notifications.erase(mDb.Notifications.begin() + (ptrdiff_t)I);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DbFindKeyboardLayouts(CONST EFI_HII_DATABASE_PROTOCOL *,
                                        UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer) {
  if (KeyGuidBufferLength == nullptr || (*KeyGuidBufferLength != 0 && KeyGuidBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_GUID> Guids;
  for (const KeyboardLayout &K : KeyboardLayouts()) {
    // Several packages may carry the same layout GUID; it is reported once.
    bool Seen = false;
    for (const EFI_GUID &G : Guids) {
      Seen = Seen || CompareGuid(&G, &K.Guid);
    }
    // The length is a UINT16, so the list stops growing at 4095 GUIDs: 4095 * 16 = 65520 fits,
    // 65536 would not.
    if (!Seen && (Guids.size() + 1) * sizeof(EFI_GUID) <= 0xFFFF) {
      Guids.push_back(K.Guid);
    }
  }
  if (Guids.empty()) {
    return EFI_NOT_FOUND;
  }
  UINT16 Needed = (UINT16)(Guids.size() * sizeof(EFI_GUID));
  if (*KeyGuidBufferLength < Needed) {
    *KeyGuidBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(KeyGuidBuffer, Guids.data(), Needed);
  *KeyGuidBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbGetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *, CONST EFI_GUID *KeyGuid,
                                      UINT16 *KeyboardLayoutLength,
                                      EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  if (KeyboardLayoutLength == nullptr ||
      (*KeyboardLayoutLength != 0 && KeyboardLayout == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A null GUID asks for the current layout, which exists only after a successful
  // DbSetKeyboardLayout.
  if (KeyGuid == nullptr) {
    if (!mDb.HasLayout) {
      return EFI_NOT_FOUND;
    }
    KeyGuid = &mDb.CurrentLayout;
  }
  // With duplicate GUIDs the first one in registration order is returned.
  for (const auto &K : KeyboardLayouts()) {
    if (CompareGuid(&K.Guid, KeyGuid)) {
      // The length is checked before the copy, so a caller can pass 0 with a null buffer to learn
      // the size.
      if (*KeyboardLayoutLength < K.Length) {
        *KeyboardLayoutLength = K.Length;
        return EFI_BUFFER_TOO_SMALL;
      }
      memcpy(KeyboardLayout, K.Data, K.Length);
      *KeyboardLayoutLength = K.Length;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DbSetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *, CONST EFI_GUID *KeyGuid) {
  if (KeyGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only a layout found in a registered package can become current.
  bool Known = false;
  for (const auto &K : KeyboardLayouts()) {
    Known = Known || CompareGuid(&K.Guid, KeyGuid);
  }
  if (!Known) {
    return EFI_NOT_FOUND;
  }
  // Selecting the current layout again succeeds without signalling, so drivers do not reload for
  // nothing.
  if (mDb.HasLayout && CompareGuid(&mDb.CurrentLayout, KeyGuid)) {
    return EFI_SUCCESS;
  }
  // The state is set before the signal, so a notified driver that asks for the current layout gets
  // the new one.
  mDb.HasLayout = true;
  mDb.CurrentLayout = *KeyGuid;
  // Tell the keyboard drivers: signalling one member signals the whole group.
  EFI_EVENT Event = nullptr;
  EFI_BOOT_SERVICES *Bs = BootServices();
  // If the event cannot be created the signal is skipped, but the new layout stays selected and
  // the call succeeds.
  if (!EFI_ERROR(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr,
                                   &gEfiHiiKeyBoardLayoutGuid, &Event))) {
    Bs->SignalEvent(Event);
    Bs->CloseEvent(Event);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DbGetPackageListHandle(CONST EFI_HII_DATABASE_PROTOCOL *,
                                         EFI_HII_HANDLE PackageListHandle,
                                         EFI_HANDLE *DriverHandle) {
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t I = FindListIndex(PackageListHandle);
  // A list registered without a driver handle gives the same answer as an unknown list.
  if (I == SIZE_MAX || mDb.Lists[I]->DriverHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  *DriverHandle = mDb.Lists[I]->DriverHandle;
  return EFI_SUCCESS;
}

} // namespace

// ---- internal interface ----------------------------------------------------------

const EFI_GUID *Package::Guid() const {
  // The size check comes first because the returned pointer reaches into Bytes. It is valid only
  // while the package lives and its bytes stay in place.
  if (Type() != EFI_HII_PACKAGE_TYPE_GUID || Bytes.size() < sizeof(EFI_HII_GUID_PACKAGE_HDR)) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_GUID *>(Bytes.data() + sizeof(EFI_HII_PACKAGE_HEADER));
}

// Returns shared references, so the result stays usable when the list changes afterwards.
std::vector<PackagePtr> FindPackagesIn(const PackageList &List, UINT8 Type) {
  std::vector<PackagePtr> Out;
  for (const PackagePtr &P : List.Packages) {
    if (Type == EFI_HII_PACKAGE_TYPE_ALL || P->Type() == Type) {
      Out.push_back(P);
    }
  }
  return Out;
}

// Checks one package according to its type. ErrorOffset, Error and Strings may be null; for a
// string package, Strings receives the parsed content so that the caller need not parse again.
EFI_STATUS ValidatePackage(const uint8_t *Data, size_t Size, size_t *ErrorOffset,
                           std::string *Error, StringPackage *Strings) {
  size_t LocalOff = 0;
  std::string LocalErr;
  size_t *Off = ErrorOffset != nullptr ? ErrorOffset : &LocalOff;
  std::string *Err = Error != nullptr ? Error : &LocalErr;
  // The length in the header must equal Size exactly, so the type checks below can use Size alone
  // as their limit.
  if (Size < sizeof(EFI_HII_PACKAGE_HEADER) || HiiPackageLength(Data) != Size) {
    return Bad(Off, Err, 0, "package length does not match its size");
  }
  switch (HiiPackageType(Data)) {
  case EFI_HII_PACKAGE_TYPE_GUID:
    if (Size < sizeof(EFI_HII_GUID_PACKAGE_HDR)) {
      return Bad(Off, Err, 0, "GUID package shorter than its header");
    }
    return EFI_SUCCESS;
  case EFI_HII_PACKAGE_FORMS:
    return ValidateForms(Data, Size, Off, Err);
  case EFI_HII_PACKAGE_STRINGS: {
    StringPackage Unused;
    return ParseStringPackage(Data, Size, Strings != nullptr ? Strings : &Unused, Off, Err);
  }
  case EFI_HII_PACKAGE_FONTS: {
    if (Size < EFI_HII_FONT_PACKAGE_HDR_FIXED_SIZE) {
      return Bad(Off, Err, 0, "font package shorter than its header");
    }
    // The header size is variable. The glyph offset has to lie behind the header and before the
    // end of the package.
    uint32_t HdrSize = Le32(Data + 4);
    if (HdrSize < EFI_HII_FONT_PACKAGE_HDR_FIXED_SIZE || HdrSize > Size ||
        !OffsetInside(Le32(Data + 8), HdrSize, Size, false)) {
      return Bad(Off, Err, 4, "font package header size or glyph offset does not fit");
    }
    return EFI_SUCCESS;
  }
  case EFI_HII_PACKAGE_IMAGES: {
    // Every block and palette is checked here, so a malformed image package
    // is refused when it is registered rather than when it is first drawn.
    hii::ImagePackage Unused;
    return hii::ParseImagePackage(Data, Size, &Unused, Off, Err);
  }
  case EFI_HII_PACKAGE_SIMPLE_FONTS: {
    if (Size < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) {
      return Bad(Off, Err, 0, "simple font package shorter than its header");
    }
    // Two narrow glyphs of 22 bytes and one wide glyph of 44 after the 8-byte header need 96
    // bytes. Extra bytes after the glyphs are accepted.
    size_t Glyphs = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) +
                    Le16(Data + 4) * sizeof(EFI_NARROW_GLYPH) +
                    Le16(Data + 6) * sizeof(EFI_WIDE_GLYPH);
    if (Glyphs > Size) {
      return Bad(Off, Err, 4, "simple font glyph counts run past the package");
    }
    return EFI_SUCCESS;
  }
  case EFI_HII_PACKAGE_DEVICE_PATH:
    return ValidateDevicePath(Data, Size, Off, Err);
  case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
    return ValidateKeyboard(Data, Size, Off, Err);
  case EFI_HII_PACKAGE_ANIMATIONS:
    if (Size < sizeof(EFI_HII_ANIMATION_PACKAGE_HDR)) {
      return Bad(Off, Err, 0, "animation package shorter than its header");
    }
    return EFI_SUCCESS;
  default:
    // Reserved and system types are kept as they are.
    return EFI_SUCCESS;
  }
}

// The pointer is borrowed from the database. It survives the registration of other lists, since
// each list is allocated separately, but not the removal of its own.
PackageList *FindPackageList(EFI_HII_HANDLE Handle) {
  size_t I = FindListIndex(Handle);
  return I == SIZE_MAX ? nullptr : mDb.Lists[I].get();
}

std::vector<EFI_HII_HANDLE> PackageListHandles() {
  std::vector<EFI_HII_HANDLE> Out;
  for (const auto &L : mDb.Lists) {
    Out.push_back(L->Handle);
  }
  return Out;
}

// A null handle searches all lists; an unknown one gives an empty result rather than an error.
std::vector<PackageRef> FindPackages(EFI_HII_HANDLE Handle, UINT8 Type) {
  std::vector<PackageRef> Out;
  for (const auto &L : mDb.Lists) {
    if (Handle == nullptr || L->Handle == Handle) {
      for (const PackagePtr &P : FindPackagesIn(*L, Type)) {
        Out.push_back({L->Handle, P});
      }
    }
  }
  return Out;
}

EFI_STATUS AppendPackage(EFI_HII_HANDLE Handle, PackagePtr Pkg) {
  PackageList *L = FindPackageList(Handle);
  if (L == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Pkg is stored without a check, so it has to be well formed already. It is added next to
  // existing packages of its type, unlike in DbUpdatePackageList, which replaces them.
  L->Packages.push_back(Pkg);
  mDb.Generation++;
  Notify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, Handle, {Pkg});
  return EFI_SUCCESS;
}

// Raises the generation without touching a list or calling any notification.
void PackagesChanged() {
  mDb.Generation++;
}

uint64_t Generation() {
  return mDb.Generation;
}

EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol() {
  return &mProtocol;
}

void ResetDatabase() {
  // Read before the assignment below, which would set the counter back to zero.
  uint64_t Gen = mDb.Generation + 1;
  mDb = Database();
  // Keep growing across resets so a cache of the last boot is never taken as current.
  mDb.Generation = Gen;
}

} // namespace sim::hii

namespace sim {

EFI_STATUS InstallHiiDatabase(EFI_HANDLE *Handle) {
  using namespace sim::hii;
  EFI_BOOT_SERVICES *Bs = BootServices();
  VOID *Existing = nullptr;
  // Comparing with mProtocol recognises this very instance. Returning here, before the reset,
  // keeps a second call from dropping the registered lists.
  if (!EFI_ERROR(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Existing)) &&
      Existing == &mProtocol) {
    return EFI_ALREADY_STARTED;
  }
  // Starts with no lists, no notifications and no current layout.
  ResetDatabase();
  mProtocol.NewPackageList = DbNewPackageList;
  mProtocol.RemovePackageList = DbRemovePackageList;
  mProtocol.UpdatePackageList = DbUpdatePackageList;
  mProtocol.ListPackageLists = DbListPackageLists;
  mProtocol.ExportPackageLists = DbExportPackageLists;
  mProtocol.RegisterPackageNotify = DbRegisterPackageNotify;
  mProtocol.UnregisterPackageNotify = DbUnregisterPackageNotify;
  mProtocol.FindKeyboardLayouts = DbFindKeyboardLayouts;
  mProtocol.GetKeyboardLayout = DbGetKeyboardLayout;
  mProtocol.SetKeyboardLayout = DbSetKeyboardLayout;
  mProtocol.GetPackageListHandle = DbGetPackageListHandle;
  // Installed last, because others can locate and call the protocol from this point on and need a
  // complete table.
  return Bs->InstallProtocolInterface(Handle, &gEfiHiiDatabaseProtocolGuid, EFI_NATIVE_INTERFACE,
                                      &mProtocol);
}

} // namespace sim
