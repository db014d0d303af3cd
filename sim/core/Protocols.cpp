// The handle and protocol database, with protocol-arrival notifications.
//
// A handle is the address of a record the core owns; every service looks the
// address up in the live set before touching it, so a stale or made-up handle
// is refused instead of dereferenced. Removed records are kept for a while so
// that a stale handle does not at once name a new handle at the same address.
//
// Changes to the database happen at TPL_NOTIFY; the events the change signals
// are signalled after the change is complete and run when the TPL comes back
// down, so a notification always sees a consistent database.
#include "sim/core/CoreInternal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

namespace sim {

namespace {

constexpr uint64_t kHandleSignature = 0x4C444E486E726FULL;       // "ornHNDL"
constexpr uint64_t kDeadHandleSignature = 0x44414544486E726FULL; // "ornHDEAD"
constexpr uint64_t kRegistrationSignature = 0x474552506E726FULL; // "ornPREG"
constexpr size_t kGraveyardSize = 4096;
// A variadic list that lost its NULL terminator must not be read forever.
constexpr size_t kMaxMultiplePairs = 128;

// Serves both as a bit mask and as one exact attribute value: 0x10 | 0x20 = 0x30. The switches
// below list it as a case of its own, because a switch on Attributes compares the whole value, not
// single bits.
constexpr UINT32 kByDriverExclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
// Opens that belong to a driver managing the handle; there is no driver model
// here to disconnect them, so they keep the interface in place.
constexpr UINT32 kPinningOpens = kByDriverExclusive | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;

using GuidKey = std::array<uint8_t, sizeof(EFI_GUID)>;

// One record per GUID, created on first use and kept until ProtocolDbReset even when Installed
// falls to 0. Interface records, registrations and callers of ProtocolsPerHandle hold raw pointers
// into it, so it must not be freed or moved earlier.
struct PROTOCOL_ENTRY {
  EFI_GUID Guid;        // ProtocolsPerHandle hands out pointers to this copy
  size_t Installed = 0; // interfaces of it on live handles: none, and a search is over at once
};

// One interface on one handle. The open records live inside it, so taking the interface off drops
// its opens as well.
struct INTERFACE_RECORD {
  PROTOCOL_ENTRY *Protocol;
  VOID *Interface;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens;
};

struct HANDLE_RECORD {
  uint64_t Signature;
  // Tells two handles apart that had the same address at different times. Numbers are handed out
  // once and start again only in ProtocolDbReset, which also clears every queue that remembers
  // one.
  uint64_t Serial;
  std::vector<std::unique_ptr<INTERFACE_RECORD>> Interfaces; // install order
};

// An arrival is remembered by address and serial, since the handle may be gone, or its address
// reused, before anyone asks for it. Handle must go through LookupHandle before it is
// dereferenced.
struct QUEUED_HANDLE {
  HANDLE_RECORD *Handle;
  uint64_t Serial;
};

// The address of this record is the registration key the caller gets, which is why the vector
// holds it through a unique_ptr: growth of the vector moves the pointers, not the records.
struct REGISTRATION {
  uint64_t Signature;
  PROTOCOL_ENTRY *Protocol;
  EFI_EVENT Event;
  std::deque<QUEUED_HANDLE> Queue; // arrivals not yet handed out
};

std::map<GuidKey, std::unique_ptr<PROTOCOL_ENTRY>> mProtocols;
// Owns the live records. Serials only grow, so walking the map gives creation order, and that
// decides which handle a search returns first.
std::map<uint64_t, std::unique_ptr<HANDLE_RECORD>> mHandles; // by serial: creation order
// Index of the same records by address. A caller's handle is only compared as a key here, so an
// unknown value is refused without reading the memory it points at. Must change together with
// mHandles.
std::unordered_map<EFI_HANDLE, HANDLE_RECORD *> mLive;
// Removed records, oldest first. While one is held its memory stays allocated, so the allocator
// cannot give its address to a new handle.
std::deque<std::unique_ptr<HANDLE_RECORD>> mGraveyard;
std::vector<std::unique_ptr<REGISTRATION>> mRegistrations; // registration order
uint64_t mNextSerial = 1;

// The map needs an ordered key and EFI_GUID has no ordering of its own, so the raw bytes are used.
// The resulting order of mProtocols carries no meaning.
GuidKey KeyOf(const EFI_GUID *Guid) {
  GuidKey Key;
  std::memcpy(Key.data(), Guid, Key.size());
  return Key;
}

// Returns the shared entry for a GUID, creating it with a count of 0 when it is new. Use it where
// the entry will be kept, as in an install or a registration; a mere question goes through
// IsInstalled, which adds nothing to the map.
PROTOCOL_ENTRY *GetProtocol(const EFI_GUID *Guid) {
  std::unique_ptr<PROTOCOL_ENTRY> &Slot = mProtocols[KeyOf(Guid)];
  if (!Slot) {
    Slot = std::make_unique<PROTOCOL_ENTRY>(PROTOCOL_ENTRY{*Guid, 0});
  }
  return Slot.get();
}

/// Whether some live handle has an interface of Protocol.
bool IsInstalled(const EFI_GUID *Protocol) {
  auto It = mProtocols.find(KeyOf(Protocol));
  return It != mProtocols.end() && It->second->Installed != 0;
}

HANDLE_RECORD *LookupHandle(EFI_HANDLE Handle) {
  auto It = mLive.find(Handle);
  return It == mLive.end() ? nullptr : It->second;
}

// Handle must be a live record. There is at most one match, because an install refuses a protocol
// the handle already has.
INTERFACE_RECORD *FindInterface(HANDLE_RECORD *Handle, const EFI_GUID *Protocol) {
  for (auto &If : Handle->Interfaces) {
    if (CompareGuid(&If->Protocol->Guid, Protocol)) {
      return If.get();
    }
  }
  return nullptr;
}

// Compares addresses only, so a key whose registration has been removed yields nullptr instead of
// being dereferenced.
REGISTRATION *LookupRegistration(const VOID *Key) {
  for (auto &Reg : mRegistrations) {
    if (Reg.get() == Key) {
      return Reg.get();
    }
  }
  return nullptr;
}

// The new record has no interfaces yet. The caller must add one at once, since a handle without
// interfaces is not meant to stay in the live set.
HANDLE_RECORD *NewHandle() {
  auto Record = std::make_unique<HANDLE_RECORD>();
  Record->Signature = kHandleSignature;
  Record->Serial = mNextSerial++;
  HANDLE_RECORD *Raw = Record.get();
  mHandles[Raw->Serial] = std::move(Record);
  mLive[Raw] = Raw;
  return Raw;
}

// Ends the life of a handle with its last interface. Call it after the last RemoveInterface of an
// operation: once it has run, Handle may be out of the live set and the caller should not use it
// further.
void DropHandleIfEmpty(HANDLE_RECORD *Handle) {
  if (!Handle->Interfaces.empty()) {
    return;
  }
  mLive.erase(Handle);
  auto It = mHandles.find(Handle->Serial);
  // Ownership is taken out of the map before the entry is erased; erasing first would free the
  // record that is about to go to the graveyard.
  std::unique_ptr<HANDLE_RECORD> Dead = std::move(It->second);
  mHandles.erase(It);
  Dead->Signature = kDeadHandleSignature;
  mGraveyard.push_back(std::move(Dead));
  // The check follows the push, so up to 4096 dead records stay. Removing one more frees the
  // oldest, and only then can its address name a new handle.
  if (mGraveyard.size() > kGraveyardSize) {
    mGraveyard.pop_front();
  }
}

void RemoveInterface(HANDLE_RECORD *Handle, INTERFACE_RECORD *If) {
  auto &List = Handle->Interfaces;
  // The count goes down first because the erase below destroys If. The caller's pointer dangles
  // afterwards.
  If->Protocol->Installed--;
  List.erase(std::find_if(List.begin(), List.end(), [If](auto &P) { return P.get() == If; }));
}

// Any one bit of the mask is enough. Opens made through HandleProtocol, GET_PROTOCOL or a plain
// EXCLUSIVE with 0x20 are judged by the same mask: 0x01 and 0x02 do not pin, 0x20 does.
bool IsPinned(const INTERFACE_RECORD *If) {
  return std::any_of(If->Opens.begin(), If->Opens.end(),
                     [](auto &Open) { return (Open.Attributes & kPinningOpens) != 0; });
}

/// Queues Handle on every registration for Protocol and notes the events to signal.
void NoteArrival(HANDLE_RECORD *Handle, PROTOCOL_ENTRY *Protocol, std::vector<EFI_EVENT> *Signals) {
  for (auto &Reg : mRegistrations) {
    if (Reg->Protocol == Protocol) {
      Reg->Queue.push_back(QUEUED_HANDLE{Handle, Handle->Serial});
      Signals->push_back(Reg->Event);
    }
  }
}

/// Signals after the change is complete: a notification above TPL_NOTIFY runs
/// inside SignalEvent and must find the database whole.
void SignalArrivals(const std::vector<EFI_EVENT> &Signals) {
  // The list is a copy of the event handles, so a notification that runs here may add or remove
  // registrations without upsetting the loop. It may also close an event still waiting in the
  // list, hence the check before each signal.
  for (EFI_EVENT Event : Signals) {
    if (CoreIsValidEvent(Event)) {
      CoreSignalEvent(Event);
    }
  }
}

// Takes the higher of the two levels because RaiseTPL must not be asked to go down. A caller at
// TPL_CALLBACK (8) goes to 16, while one at TPL_HIGH_LEVEL (31) stays at 31. The result must be
// handed to UnlockDatabase on every way out.
EFI_TPL LockDatabase() {
  return CoreRaiseTpl(std::max<EFI_TPL>(TPL_NOTIFY, CurrentTpl()));
}
void UnlockDatabase(EFI_TPL Old) {
  CoreRestoreTpl(Old);
}

/// The next queued handle of Reg that still carries its protocol; entries of
/// handles removed since (or that lost the protocol again) are dropped.
HANDLE_RECORD *PeekArrival(REGISTRATION *Reg) {
  while (!Reg->Queue.empty()) {
    QUEUED_HANDLE Entry = Reg->Queue.front();
    HANDLE_RECORD *Handle = LookupHandle(Entry.Handle);
    // The address alone does not prove it is the same handle. If an arrival was queued for serial
    // 7 and the address now belongs to serial 9000, the entry is stale and is dropped. The
    // returned entry stays at the front of the queue, so callers can pop it.
    if (Handle != nullptr && Handle->Serial == Entry.Serial &&
        FindInterface(Handle, &Reg->Protocol->Guid) != nullptr) {
      return Handle;
    }
    Reg->Queue.pop_front();
  }
  return nullptr;
}

// Adds one interface, creating the handle when *Handle is null. Must run under LockDatabase.
// *Handle is written only on success, and the events are left in Signals for the caller to send
// after the whole operation.
EFI_STATUS InstallLocked(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface,
                         std::vector<EFI_EVENT> *Signals) {
  HANDLE_RECORD *Record = nullptr;
  if (*Handle != nullptr) {
    Record = LookupHandle(*Handle);
    if (Record == nullptr || FindInterface(Record, Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    Record = NewHandle();
  }
  PROTOCOL_ENTRY *Entry = GetProtocol(Protocol);
  Record->Interfaces.push_back(
      std::make_unique<INTERFACE_RECORD>(INTERFACE_RECORD{Entry, Interface, {}}));
  Entry->Installed++;
  NoteArrival(Record, Entry, Signals);
  *Handle = Record;
  return EFI_SUCCESS;
}

/// Finds the interface to take off and checks that nothing pins it.
EFI_STATUS FindRemovable(HANDLE_RECORD *Record, const EFI_GUID *Protocol, VOID *Interface,
                         INTERFACE_RECORD **Found) {
  // The caller must name the interface pointer it believes is installed. A different pointer
  // counts as not found, which keeps one owner from removing what another has put in its place.
  INTERFACE_RECORD *If = FindInterface(Record, Protocol);
  if (If == nullptr || If->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  if (IsPinned(If)) {
    return EFI_ACCESS_DENIED;
  }
  *Found = If;
  return EFI_SUCCESS;
}

/// The handles a search selects, in creation order. A ByRegisterNotify search
/// selects at most one and does not consume it; the caller does on success.
EFI_STATUS SelectHandles(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                         VOID *SearchKey, std::vector<EFI_HANDLE> *Handles) {
  switch (SearchType) {
  case AllHandles:
    for (auto &Entry : mHandles) {
      Handles->push_back(Entry.second.get());
    }
    break;
  case ByProtocol:
    if (Protocol == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    for (auto &Entry : mHandles) {
      if (FindInterface(Entry.second.get(), Protocol) != nullptr) {
        Handles->push_back(Entry.second.get());
      }
    }
    break;
  case ByRegisterNotify: {
    REGISTRATION *Reg = LookupRegistration(SearchKey);
    if (Reg == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    HANDLE_RECORD *Next = PeekArrival(Reg);
    if (Next != nullptr) {
      Handles->push_back(Next);
    }
    break;
  }
  default:
    return EFI_INVALID_PARAMETER;
  }
  // Success therefore means at least one handle, and the callers rely on that when they take
  // Handles.front().
  return Handles->empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

/// Takes the handle a ByRegisterNotify search handed out off its queue.
void ConsumeArrival(EFI_LOCATE_SEARCH_TYPE SearchType, VOID *SearchKey, EFI_HANDLE Handed) {
  if (SearchType == ByRegisterNotify) {
    REGISTRATION *Reg = LookupRegistration(SearchKey);
    if (Reg != nullptr && PeekArrival(Reg) == Handed) {
      Reg->Queue.pop_front();
    }
  }
}

// ---- device paths ------------------------------------------------------------

/// Bytes of Path matched by Prefix node for node, or -1 when Prefix is not a
/// prefix of Path or is malformed. Comparing each node with its header means
/// the node of Path at the same offset has the same length: a prefix never
/// ends inside a node. Prefix may end with an end-of-instance node.
long MatchPrefix(const EFI_DEVICE_PATH_PROTOCOL *Prefix, const uint8_t *Path, size_t PathSize) {
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Prefix);
  size_t Off = 0;
  for (size_t Steps = 0; Off + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxDevicePathBytes; Steps++) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P + Off);
    size_t Length = DevicePathNodeLength(Node);
    // Checked before the node is used. A length below the 4-byte header would stall or misplace
    // the walk, and one beyond the cap would read too far.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > kMaxDevicePathBytes - Off) {
      return -1;
    }
    // The end node itself is not compared, so Path may go on after it. For a prefix of one 12-byte
    // node and an end node the result is 12; a prefix that is only an end node matches every path
    // with 0.
    if (Node->Type == END_DEVICE_PATH_TYPE) {
      return (long)Off;
    }
    // The size test comes first so that memcmp does not read past the end of Path when the prefix
    // is the longer of the two.
    if (Off + Length > PathSize || std::memcmp(P + Off, Path + Off, Length) != 0) {
      return -1;
    }
    Off += Length;
  }
  return -1;
}

// A size of 0 stands for a path that cannot be measured, so two such paths do not count as equal.
bool SameDevicePath(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  size_t SizeA = DevicePathSize(A);
  return SizeA != 0 && SizeA == DevicePathSize(B) && std::memcmp(A, B, SizeA) == 0;
}

/// The handle other than Except that carries exactly Path as its device path.
HANDLE_RECORD *HandleWithDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, HANDLE_RECORD *Except) {
  for (auto &Entry : mHandles) {
    HANDLE_RECORD *Record = Entry.second.get();
    INTERFACE_RECORD *If = FindInterface(Record, &gEfiDevicePathProtocolGuid);
    if (Record != Except && If != nullptr &&
        SameDevicePath(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(If->Interface), Path)) {
      return Record;
    }
  }
  return nullptr;
}

// ---- open records --------------------------------------------------------------

bool ValidOpenArguments(EFI_HANDLE Handle, EFI_HANDLE Agent, EFI_HANDLE Controller,
                        UINT32 Attributes) {
  switch (Attributes) {
  case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
  case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
  case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    return true;
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    return CoreIsValidHandle(Agent) && CoreIsValidHandle(Controller) && Handle != Controller;
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
  case kByDriverExclusive:
    return CoreIsValidHandle(Agent) && CoreIsValidHandle(Controller);
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    // Applications open exclusively without a controller.
    return CoreIsValidHandle(Agent) && (Controller == nullptr || CoreIsValidHandle(Controller));
  default:
    return false;
  }
}

/// Which existing opens a new open with Attributes conflicts with.
UINT32 ConflictingOpens(UINT32 Attributes) {
  switch (Attributes) {
  case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    return EFI_OPEN_PROTOCOL_EXCLUSIVE;
  case EFI_OPEN_PROTOCOL_BY_DRIVER:
  case kByDriverExclusive:
  case EFI_OPEN_PROTOCOL_EXCLUSIVE:
    return kByDriverExclusive;
  default:
    return 0;
  }
}

EFI_STATUS AddOpen(INTERFACE_RECORD *If, EFI_HANDLE Agent, EFI_HANDLE Controller,
                   UINT32 Attributes) {
  // A test only asks whether the protocol is there, so it leaves no open record.
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    return EFI_SUCCESS;
  }
  UINT32 Conflicts = ConflictingOpens(Attributes);
  // This pass must come before the conflict pass. The driver's own earlier open carries the
  // BY_DRIVER bit and would otherwise turn the repeated request into EFI_ACCESS_DENIED.
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open : If->Opens) {
    // A driver that asks again for what it holds is told so, with the interface.
    if ((Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && Open.Attributes == Attributes &&
        Open.AgentHandle == Agent) {
      return EFI_ALREADY_STARTED;
    }
  }
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open : If->Opens) {
    if (Open.Attributes & Conflicts) {
      return EFI_ACCESS_DENIED;
    }
  }
  // An identical open raises the count instead of adding a record: two HandleProtocol calls on one
  // interface leave a single entry with OpenCount 2.
  for (EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open : If->Opens) {
    if (Open.AgentHandle == Agent && Open.ControllerHandle == Controller &&
        Open.Attributes == Attributes) {
      Open.OpenCount++;
      return EFI_SUCCESS;
    }
  }
  If->Opens.push_back(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{Agent, Controller, Attributes, 1});
  return EFI_SUCCESS;
}

/// Copies Items into a new pool block for the caller. An empty list still gets
/// a (zero-byte) block so that "free on success" holds without exceptions.
template <typename T> EFI_STATUS PoolCopy(const std::vector<T> &Items, T **Buffer) {
  VOID *Block = nullptr;
  EFI_STATUS Status = CoreAllocatePool(EfiBootServicesData, Items.size() * sizeof(T), &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Items.empty()) {
    std::memcpy(Block, Items.data(), Items.size() * sizeof(T));
  }
  *Buffer = static_cast<T *>(Block);
  return EFI_SUCCESS;
}

struct PROTOCOL_PAIR {
  EFI_GUID *Protocol;
  VOID *Interface;
};

/// Reads the (GUID, interface) pairs up to the NULL GUID; false when the list
/// has no terminator within the cap.
bool ReadPairs(__builtin_ms_va_list &Args, std::vector<PROTOCOL_PAIR> *Pairs) {
  for (size_t I = 0; I < kMaxMultiplePairs; I++) {
    EFI_GUID *Protocol = __builtin_va_arg(Args, EFI_GUID *);
    // The test comes before the interface is read, since the list ends in a single NULL with no
    // interface after it.
    if (Protocol == nullptr) {
      return true;
    }
    VOID *Interface = __builtin_va_arg(Args, VOID *);
    Pairs->push_back(PROTOCOL_PAIR{Protocol, Interface});
  }
  return false;
}

/// All-or-nothing install: every check is made before the first change.
EFI_STATUS InstallPairsLocked(EFI_HANDLE *Handle, const std::vector<PROTOCOL_PAIR> &Pairs,
                              std::vector<EFI_EVENT> *Signals) {
  HANDLE_RECORD *Target = nullptr;
  if (*Handle != nullptr) {
    Target = LookupHandle(*Handle);
    if (Target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (size_t I = 0; I < Pairs.size(); I++) {
    const EFI_GUID *Protocol = Pairs[I].Protocol;
    if (Target != nullptr && FindInterface(Target, Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A GUID given twice in one call is not on the handle yet, so the check above misses it. Found
    // only by InstallLocked, it would leave the first half of the list installed.
    for (size_t J = 0; J < I; J++) {
      if (CompareGuid(Pairs[J].Protocol, Protocol)) {
        return EFI_INVALID_PARAMETER;
      }
    }
    // A device path names one device, so another handle with the same path refuses the whole call.
    // Target is left out of the search.
    if (CompareGuid(Protocol, &gEfiDevicePathProtocolGuid) && Pairs[I].Interface != nullptr &&
        HandleWithDevicePath(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Pairs[I].Interface),
                             Target) != nullptr) {
      return EFI_ALREADY_STARTED;
    }
  }
  // With a null *Handle the first pair creates the handle and stores it in Working, and the later
  // pairs join it. The caller's variable is set once all are in. An empty list succeeds and leaves
  // *Handle as it was.
  EFI_HANDLE Working = *Handle;
  for (const PROTOCOL_PAIR &Pair : Pairs) {
    EFI_STATUS Status = InstallLocked(&Working, Pair.Protocol, Pair.Interface, Signals);
    if (EFI_ERROR(Status)) {
      return Status; // unreachable after the checks above
    }
  }
  *Handle = Working;
  return EFI_SUCCESS;
}

EFI_STATUS UninstallPairsLocked(EFI_HANDLE Handle, const std::vector<PROTOCOL_PAIR> &Pairs) {
  HANDLE_RECORD *Record = LookupHandle(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<INTERFACE_RECORD *> Found;
  for (const PROTOCOL_PAIR &Pair : Pairs) {
    INTERFACE_RECORD *If = nullptr;
    // All pairs are checked before anything is removed. Every failure becomes
    // EFI_INVALID_PARAMETER here, whether not found or pinned. The same pair given twice is
    // refused too, because the second removal would work on a record the first had destroyed.
    if (EFI_ERROR(FindRemovable(Record, Pair.Protocol, Pair.Interface, &If)) ||
        std::find(Found.begin(), Found.end(), If) != Found.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Found.push_back(If);
  }
  for (INTERFACE_RECORD *If : Found) {
    RemoveInterface(Record, If);
  }
  // Done once after the loop, since the record must stay in place while its interfaces are being
  // taken off.
  DropHandleIfEmpty(Record);
  return EFI_SUCCESS;
}

} // namespace

bool CoreIsValidHandle(EFI_HANDLE Handle) {
  return LookupHandle(Handle) != nullptr;
}

EFI_STATUS EFIAPI CoreInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  CoreDispatch();
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  std::vector<EFI_EVENT> Signals;
  EFI_STATUS Status = InstallLocked(Handle, Protocol, Interface, &Signals);
  // Signalled while the level is still raised: notifications at TPL_NOTIFY or below wait for
  // UnlockDatabase. On failure Signals is empty and nothing is sent.
  SignalArrivals(Signals);
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *OldInterface, VOID *NewInterface) {
  CoreDispatch();
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  std::vector<EFI_EVENT> Signals;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  HANDLE_RECORD *Record = LookupHandle(Handle);
  INTERFACE_RECORD *If = nullptr;
  if (Record != nullptr) {
    Status = FindRemovable(Record, Protocol, OldInterface, &If);
  }
  if (!EFI_ERROR(Status)) {
    // The pointer is swapped in place, so the handle, the install order, the existing open records
    // and the Installed count stay as they are. Waiting registrations still see it as a new
    // arrival.
    If->Interface = NewInterface;
    NoteArrival(Record, If->Protocol, &Signals);
  }
  SignalArrivals(Signals);
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *Interface) {
  CoreDispatch();
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  HANDLE_RECORD *Record = LookupHandle(Handle);
  INTERFACE_RECORD *If = nullptr;
  if (Record != nullptr) {
    Status = FindRemovable(Record, Protocol, Interface, &If);
  }
  // No event is signalled for a removal. Arrivals still queued for this interface are left alone
  // and are dropped by PeekArrival when it reaches them.
  if (!EFI_ERROR(Status)) {
    RemoveInterface(Record, If);
    DropHandleIfEmpty(Record);
  }
  UnlockDatabase(Old);
  return Status;
}

// A null agent and controller are accepted for this attribute. The open is recorded but does not
// pin the interface, so the caller has nothing to close.
EFI_STATUS EFIAPI CoreHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return CoreOpenProtocol(Handle, Protocol, Interface, nullptr, nullptr,
                          EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI CoreRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event,
                                             VOID **Registration) {
  CoreDispatch();
  if (Protocol == nullptr || Registration == nullptr || !CoreIsValidEvent(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  // The queue starts empty and the event is not signalled here: handles that already carry the
  // protocol are not reported. A caller interested in those has to search for them separately.
  auto Reg = std::make_unique<REGISTRATION>();
  Reg->Signature = kRegistrationSignature;
  Reg->Protocol = GetProtocol(Protocol);
  Reg->Event = Event;
  *Registration = Reg.get();
  mRegistrations.push_back(std::move(Reg));
  UnlockDatabase(Old);
  return EFI_SUCCESS;
}

// Destroys the registrations of Event together with their queues. Their keys are refused from then
// on by LookupRegistration.
void ProtocolNotifyEventClosed(EFI_EVENT Event) {
  std::erase_if(mRegistrations, [Event](auto &Reg) { return Reg->Event == Event; });
}

EFI_STATUS EFIAPI CoreLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                   VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer) {
  CoreDispatch();
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  std::vector<EFI_HANDLE> Handles;
  EFI_STATUS Status = SelectHandles(SearchType, Protocol, SearchKey, &Handles);
  if (!EFI_ERROR(Status)) {
    // The size is reported whether or not the buffer fits. With three handles of 8 bytes each a
    // caller passing 0 gets EFI_BUFFER_TOO_SMALL and 24, and can repeat the call. An arrival stays
    // queued in that case, so the second call finds it again.
    UINTN Needed = Handles.size() * sizeof(EFI_HANDLE);
    if (*BufferSize < Needed) {
      Status = EFI_BUFFER_TOO_SMALL;
    } else {
      std::memcpy(Buffer, Handles.data(), Needed);
      ConsumeArrival(SearchType, SearchKey, Handles.front());
    }
    *BufferSize = Needed;
  }
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                         VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  CoreDispatch();
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  EFI_TPL Old = LockDatabase();
  std::vector<EFI_HANDLE> Handles;
  EFI_STATUS Status = SelectHandles(SearchType, Protocol, SearchKey, &Handles);
  // The lock is given up before the allocation, so notifications may change the database in
  // between. The list is a snapshot, and ConsumeArrival checks the queue afresh afterwards.
  UnlockDatabase(Old);
  // The pool block first: an arrival is only consumed once it is handed out.
  if (!EFI_ERROR(Status)) {
    Status = PoolCopy(Handles, Buffer);
  }
  if (!EFI_ERROR(Status)) {
    *NoHandles = Handles.size();
    Old = LockDatabase();
    ConsumeArrival(SearchType, SearchKey, Handles.front());
    UnlockDatabase(Old);
  }
  return Status;
}

EFI_STATUS EFIAPI CoreLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  CoreDispatch();
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  EFI_TPL Old = LockDatabase();
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (Registration != nullptr) {
    REGISTRATION *Reg = LookupRegistration(Registration);
    // The key has to belong to the protocol asked for; otherwise the interface lookup below could
    // come back empty.
    if (Reg == nullptr || !CompareGuid(&Reg->Protocol->Guid, Protocol)) {
      Status = EFI_INVALID_PARAMETER;
    } else if (HANDLE_RECORD *Next = PeekArrival(Reg)) {
      // Taken off the queue at once, so repeated calls walk through the arrivals one by one and
      // end with EFI_NOT_FOUND. Next stays valid, as only the queue entry goes.
      Reg->Queue.pop_front();
      *Interface = FindInterface(Next, Protocol)->Interface;
      Status = EFI_SUCCESS;
    }
  } else if (IsInstalled(Protocol)) {
    for (auto &Entry : mHandles) {
      if (INTERFACE_RECORD *If = FindInterface(Entry.second.get(), Protocol)) {
        *Interface = If->Interface;
        Status = EFI_SUCCESS;
        break;
      }
    }
  }
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device) {
  CoreDispatch();
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The whole path must be sound before any of it is compared.
  size_t PathSize = DevicePathSize(*DevicePath);
  if (PathSize == 0) {
    return EFI_NOT_FOUND;
  }
  const uint8_t *Path = reinterpret_cast<const uint8_t *>(*DevicePath);
  HANDLE_RECORD *Best = nullptr;
  // Starts below 0 so that a handle whose path is only an end node, matching 0 bytes, can still be
  // chosen when nothing longer fits.
  long BestSize = -1;
  for (auto &Entry : mHandles) {
    HANDLE_RECORD *Record = Entry.second.get();
    INTERFACE_RECORD *PathIf = FindInterface(Record, &gEfiDevicePathProtocolGuid);
    if (PathIf == nullptr || PathIf->Interface == nullptr ||
        FindInterface(Record, Protocol) == nullptr) {
      continue;
    }
    long Size = MatchPrefix(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathIf->Interface), Path,
                            PathSize);
    // The longest match wins. The comparison is strict, so of two equal matches the handle created
    // first is kept. On return *DevicePath points at the unmatched rest: after a 12-byte match it
    // has moved on by 12 bytes.
    if (Size > BestSize) {
      Best = Record;
      BestSize = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device = Best;
  *DevicePath =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Path) + BestSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                        BOOLEAN Recursive) {
  (void)DriverImageHandle;
  (void)RemainingDevicePath;
  (void)Recursive;
  CoreDispatch();
  // The hosted core has no driver-binding model: no driver ever connects.
  return CoreIsValidHandle(ControllerHandle) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI CoreDisconnectController(EFI_HANDLE ControllerHandle,
                                           EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle) {
  CoreDispatch();
  // The two optional handles are checked only when given. With valid arguments there is nothing to
  // take apart, so the call succeeds without touching any open record.
  if (!CoreIsValidHandle(ControllerHandle) ||
      (DriverImageHandle != nullptr && !CoreIsValidHandle(DriverImageHandle)) ||
      (ChildHandle != nullptr && !CoreIsValidHandle(ChildHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes) {
  CoreDispatch();
  bool Test = Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (Protocol == nullptr || (!Test && Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Test) {
    *Interface = nullptr;
  }
  if (!ValidOpenArguments(Handle, AgentHandle, ControllerHandle, Attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (HANDLE_RECORD *Record = LookupHandle(Handle)) {
    INTERFACE_RECORD *If = FindInterface(Record, Protocol);
    if (If == nullptr) {
      Status = EFI_UNSUPPORTED;
    } else {
      Status = AddOpen(If, AgentHandle, ControllerHandle, Attributes);
      // EFI_ALREADY_STARTED also delivers the interface, because the driver already holds it. For
      // a test open Interface may be null, so it is not written at all.
      if (!Test && (Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED)) {
        *Interface = If->Interface;
      }
    }
  }
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle) {
  CoreDispatch();
  if (Protocol == nullptr || !CoreIsValidHandle(AgentHandle) ||
      (ControllerHandle != nullptr && !CoreIsValidHandle(ControllerHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  HANDLE_RECORD *Record = LookupHandle(Handle);
  EFI_STATUS Status = Record == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  if (INTERFACE_RECORD *If = Record == nullptr ? nullptr : FindInterface(Record, Protocol)) {
    // Removes every open of this agent and controller, whatever its attributes and however high
    // its OpenCount: an entry with count 2 is gone after one close.
    size_t Removed = std::erase_if(If->Opens, [&](auto &Open) {
      return Open.AgentHandle == AgentHandle && Open.ControllerHandle == ControllerHandle;
    });
    Status = Removed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount) {
  CoreDispatch();
  if (Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HANDLE_RECORD *Record = LookupHandle(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  INTERFACE_RECORD *If = FindInterface(Record, Protocol);
  if (If == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Copied first: the allocation is a boot service and may run notifications.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens = If->Opens;
  EFI_STATUS Status = PoolCopy(Opens, EntryBuffer);
  if (!EFI_ERROR(Status)) {
    *EntryCount = Opens.size();
  }
  return Status;
}

EFI_STATUS EFIAPI CoreProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount) {
  CoreDispatch();
  HANDLE_RECORD *Record = LookupHandle(Handle);
  if (Record == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Collected before the allocation for the same reason as the open records. The array belongs to
  // the caller, but the GUIDs it points at belong to the database and must not be freed.
  std::vector<EFI_GUID *> Guids;
  for (auto &If : Record->Interfaces) {
    Guids.push_back(&If->Protocol->Guid);
  }
  EFI_STATUS Status = PoolCopy(Guids, ProtocolBuffer);
  if (!EFI_ERROR(Status)) {
    *ProtocolBufferCount = Guids.size();
  }
  return Status;
}

EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  CoreDispatch();
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<PROTOCOL_PAIR> Pairs;
  __builtin_ms_va_list Args;
  // EFIAPI functions use the Microsoft calling convention, so the list has to be read with the ms
  // variants; the host's own va_list may lay out arguments differently.
  __builtin_ms_va_start(Args, Handle);
  bool Terminated = ReadPairs(Args, &Pairs);
  __builtin_ms_va_end(Args);
  if (!Terminated) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  std::vector<EFI_EVENT> Signals;
  EFI_STATUS Status = InstallPairsLocked(Handle, Pairs, &Signals);
  SignalArrivals(Signals);
  UnlockDatabase(Old);
  return Status;
}

EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  CoreDispatch();
  std::vector<PROTOCOL_PAIR> Pairs;
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  // The whole list is read before the database is locked, so an unterminated one is refused with
  // nothing changed.
  bool Terminated = ReadPairs(Args, &Pairs);
  __builtin_ms_va_end(Args);
  if (!Terminated) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = LockDatabase();
  EFI_STATUS Status = UninstallPairsLocked(Handle, Pairs);
  UnlockDatabase(Old);
  return Status;
}

// One entry per registration in registration order, so a protocol registered twice appears twice.
// The GUIDs are copies and stay valid after a reset.
std::vector<EFI_GUID> ProtocolNotifyRegistrations() {
  std::vector<EFI_GUID> Guids;
  for (auto &Reg : mRegistrations) {
    Guids.push_back(Reg->Protocol->Guid);
  }
  return Guids;
}

// Drops everything without signalling events. The holders of raw pointers go before the protocol
// entries they point at. Handles, registration keys and GUID pointers handed out earlier all
// become invalid, and serials may restart at 1 because no queue is left to confuse them.
void ProtocolDbReset() {
  mRegistrations.clear();
  mLive.clear();
  mHandles.clear();
  mGraveyard.clear();
  mProtocols.clear();
  mNextSerial = 1;
}

} // namespace sim
