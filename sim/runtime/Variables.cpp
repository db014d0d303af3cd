// The variable services. Variables are kept in insertion order; the
// non-volatile ones are also kept in one store file that is replaced as a whole
// (temporary file, flush, rename) on every change, so a crash at any moment
// leaves either the old store or the new one on disk, never a mix.
//
// Authenticated variables (signed writes with monotonic counts or time stamps)
// are not implemented in this store: their attributes are refused with
// EFI_UNSUPPORTED rather than accepted without the signature checks they promise.
#include "sim/runtime/SimRuntime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/core/CoreInternal.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

/// What one variable costs in either budget besides its name and data; it is
/// the size of a record header in the store file.
constexpr uint64_t kVariableHeaderSize = 28;

// ApplySet and RtQueryVariableInfo both answer these bits with EFI_UNSUPPORTED.
constexpr uint32_t kAuthenticatedAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                              EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                              EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
// Any bit above the low eight is an invalid parameter, as opposed to a known but unsupported one.
constexpr uint32_t kDefinedAttributes = 0xFF;
/// The only attributes a stored variable can carry.
constexpr uint32_t kStoredAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Store file: magic, version, record count, the records, CRC-32 of everything
// before the CRC. All numbers little-endian.
constexpr uint8_t kStoreMagic[8] = {'O', 'R', 'N', 'V', 'A', 'R', 'S', 0};
// DecodeStore accepts this number alone, so a change to the record layout needs a new one to keep
// old files from being misread.
constexpr uint32_t kStoreVersion = 1;
constexpr size_t kStoreHeaderSize = sizeof(kStoreMagic) + 4 + 4;
constexpr size_t kStoreTrailerSize = 4;

// Name and Guid together identify a variable. Name holds no terminator, Data is never empty, and
// Attributes never include the append bit, which describes a write and not the variable.
struct Variable {
  std::u16string Name;
  EFI_GUID Guid;
  uint32_t Attributes;
  std::vector<uint8_t> Data;
};

RuntimeOptions mOptions;
// The order here is the order RtGetNextVariableName walks. Changes are built on a copy and swapped
// in by Commit.
std::vector<Variable> mStore;
// While this is not empty, ApplySet returns mFailStatus for every variable of this name, whatever
// its GUID.
std::u16string mFailName;
EFI_STATUS mFailStatus = EFI_DEVICE_ERROR;
// The number of bytes the next store write lets through before it is cut off; -1 means no
// interruption.
long mInterruptAfter = -1;

// A 4-character name with 10 bytes of data costs 28 + 10 + 10 = 48. The terminator is charged but
// not written to the file, where the same record takes 46 bytes, so a store within its budget also
// stays within the size limit in LoadStore.
uint64_t Cost(size_t NameChars, size_t DataSize) {
  return kVariableHeaderSize + (NameChars + 1) * sizeof(CHAR16) + DataSize;
}

uint64_t UsedSpace(const std::vector<Variable> &Store, bool NonVolatile) {
  uint64_t Used = 0;
  for (const Variable &Var : Store) {
    if (((Var.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) {
      Used += Cost(Var.Name.size(), Var.Data.size());
    }
  }
  return Used;
}

uint64_t Budget(bool NonVolatile) {
  return NonVolatile ? mOptions.StoreSize : mOptions.VolatileStoreSize;
}

// The iterator points into mStore and is invalid once Commit has replaced the store. Code that
// edits a copy must convert it to an index first.
std::vector<Variable>::iterator Find(const std::u16string &Name, const EFI_GUID &Guid) {
  for (auto It = mStore.begin(); It != mStore.end(); ++It) {
    if (It->Name == Name && CompareGuid(&It->Guid, &Guid)) {
      return It;
    }
  }
  return mStore.end();
}

std::string GuidText(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return "(null)";
  }
  return GuidToText(*Guid);
}

/// Reads a caller's NUL-terminated name, looking no further than a name could
/// be and still fit in the larger budget.
bool ReadName(const CHAR16 *Name, std::u16string *Out) {
  // With a larger budget of 64 bytes MaxChars is 32, and up to 33 units are read in search of the
  // terminator. When none is found, Out still holds the units read, which RtSetVariable uses for
  // its log line.
  uint64_t MaxChars = std::max(mOptions.StoreSize, mOptions.VolatileStoreSize) / sizeof(CHAR16);
  Out->clear();
  for (uint64_t I = 0; I <= MaxChars; I++) {
    if (Name[I] == 0) {
      return true;
    }
    Out->push_back(Name[I]);
  }
  return false;
}

// ---- the store file ------------------------------------------------------------

void PutU32(std::vector<uint8_t> *Out, uint32_t Value) {
  // Low byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
  for (int I = 0; I < 4; I++) {
    Out->push_back((uint8_t)(Value >> (8 * I)));
  }
}

std::vector<uint8_t> EncodeStore(const std::vector<Variable> &Store) {
  std::vector<uint8_t> Out(kStoreMagic, kStoreMagic + sizeof(kStoreMagic));
  PutU32(&Out, kStoreVersion);
  // Volatile variables are skipped below, so the count is known only after the loop; a zero holds
  // its place until then.
  size_t CountAt = Out.size();
  PutU32(&Out, 0);
  uint32_t Count = 0;
  for (const Variable &Var : Store) {
    if ((Var.Attributes & EFI_VARIABLE_NON_VOLATILE) == 0) {
      continue;
    }
    PutU32(&Out, Var.Attributes);
    // The GUID is written as it lies in memory, and DecodeStore reads it back the same way.
    const uint8_t *Guid = reinterpret_cast<const uint8_t *>(&Var.Guid);
    Out.insert(Out.end(), Guid, Guid + sizeof(EFI_GUID));
    PutU32(&Out, (uint32_t)Var.Name.size());
    PutU32(&Out, (uint32_t)Var.Data.size());
    for (char16_t C : Var.Name) {
      Out.push_back((uint8_t)C);
      Out.push_back((uint8_t)(C >> 8));
    }
    Out.insert(Out.end(), Var.Data.begin(), Var.Data.end());
    Count++;
  }
  for (int I = 0; I < 4; I++) {
    Out[CountAt + I] = (uint8_t)(Count >> (8 * I));
  }
  // The argument is evaluated before PutU32 appends anything, so the CRC covers all bytes up to
  // its own position.
  PutU32(&Out, Crc32(Out.data(), Out.size()));
  return Out;
}

/// Every read of the store file goes through here: a read past End fails.
struct StoreReader {
  const uint8_t *Bytes;
  size_t End;
  size_t Pos = 0;

  bool Take(void *Out, size_t Size) {
    // Pos never exceeds End, so the subtraction cannot wrap, whereas Pos + Size could with a huge
    // Size. A failed read consumes nothing.
    if (Size > End - Pos) {
      return false;
    }
    std::memcpy(Out, Bytes + Pos, Size);
    Pos += Size;
    return true;
  }
  bool U32(uint32_t *Value) {
    uint8_t Raw[4];
    if (!Take(Raw, sizeof(Raw))) {
      return false;
    }
    *Value = Raw[0] | (Raw[1] << 8) | (Raw[2] << 16) | ((uint32_t)Raw[3] << 24);
    return true;
  }
};

// Records are collected in a local vector and moved to Out after the last check, so a corrupt file
// leaves Out as it was.
EFI_STATUS DecodeStore(const std::vector<uint8_t> &File, std::vector<Variable> *Out) {
  if (File.size() < kStoreHeaderSize + kStoreTrailerSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  size_t Body = File.size() - kStoreTrailerSize;
  // This reader starts at the CRC itself. The checksum is compared before any field is
  // interpreted.
  StoreReader Trailer{File.data(), File.size(), Body};
  uint32_t Crc = 0;
  if (!Trailer.U32(&Crc) || Crc != Crc32(File.data(), Body)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Ending at Body keeps records from running into the CRC.
  StoreReader In{File.data(), Body};
  uint8_t Magic[sizeof(kStoreMagic)];
  uint32_t Version = 0;
  uint32_t Count = 0;
  if (!In.Take(Magic, sizeof(Magic)) || std::memcmp(Magic, kStoreMagic, sizeof(Magic)) != 0 ||
      !In.U32(&Version) || Version != kStoreVersion || !In.U32(&Count)) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Validate the count against the bytes present before reserving anything.
  constexpr size_t kMinRecord = kVariableHeaderSize + sizeof(CHAR16) + 1;
  // The smallest record is 28 + 2 + 1 = 31 bytes, so 62 bytes after the header allow a count of at
  // most 2. This bounds the reserve below.
  if (Count > (Body - In.Pos) / kMinRecord) {
    return EFI_VOLUME_CORRUPTED;
  }
  std::vector<Variable> Store;
  Store.reserve(Count);
  for (uint32_t Index = 0; Index < Count; Index++) {
    Variable Var;
    uint32_t NameChars = 0;
    uint32_t DataSize = 0;
    if (!In.U32(&Var.Attributes) || !In.Take(&Var.Guid, sizeof(EFI_GUID)) || !In.U32(&NameChars) ||
        !In.U32(&DataSize)) {
      return EFI_VOLUME_CORRUPTED;
    }
    uint32_t Required = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    // Holds the file to what ApplySet can store: known attributes, a name and some data. Dividing
    // the remaining bytes, instead of multiplying NameChars, avoids an overflow and bounds the
    // name loop.
    if ((Var.Attributes & ~kStoredAttributes) != 0 || (Var.Attributes & Required) != Required ||
        NameChars == 0 || DataSize == 0 || NameChars > (Body - In.Pos) / sizeof(CHAR16)) {
      return EFI_VOLUME_CORRUPTED;
    }
    for (uint32_t I = 0; I < NameChars; I++) {
      uint8_t Raw[2];
      if (!In.Take(Raw, sizeof(Raw))) {
        return EFI_VOLUME_CORRUPTED;
      }
      char16_t C = (char16_t)(Raw[0] | (Raw[1] << 8));
      // A zero inside a name would end it early for callers, who could then never name this
      // variable again.
      if (C == 0) {
        return EFI_VOLUME_CORRUPTED;
      }
      Var.Name.push_back(C);
    }
    // Must come before the assign, which would otherwise form iterators past the end of File.
    if (DataSize > Body - In.Pos) {
      return EFI_VOLUME_CORRUPTED;
    }
    Var.Data.assign(File.begin() + In.Pos, File.begin() + In.Pos + DataSize);
    In.Pos += DataSize;
    // Find returns the first match, so a duplicate could not be reached, and an enumeration
    // arriving at it would jump back to the first one and repeat.
    for (const Variable &Seen : Store) {
      if (Seen.Name == Var.Name && CompareGuid(&Seen.Guid, &Var.Guid)) {
        return EFI_VOLUME_CORRUPTED;
      }
    }
    Store.push_back(std::move(Var));
  }
  // Bytes left over after the last counted record make the file corrupt. So does a store over the
  // current budget, which can happen when StoreSize is smaller than when the file was written.
  if (In.Pos != Body || UsedSpace(Store, true) > mOptions.StoreSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Out = std::move(Store);
  return EFI_SUCCESS;
}

EFI_STATUS LoadStore(std::vector<Variable> *Out) {
  FILE *File = std::fopen(mOptions.StorePath.c_str(), "rb");
  if (File == nullptr) {
    // A missing file is simply an empty store. Any other open error is reported, so an existing
    // but unreadable store is not mistaken for an empty one.
    if (errno == ENOENT) {
      Out->clear();
      return EFI_SUCCESS;
    }
    return EFI_DEVICE_ERROR;
  }
  // A valid file never holds more bytes than the budget allows; read one more
  // than that to tell an oversized file from a full one.
  size_t Limit = kStoreHeaderSize + kStoreTrailerSize + mOptions.StoreSize;
  std::vector<uint8_t> Bytes(Limit + 1);
  size_t Got = std::fread(Bytes.data(), 1, Bytes.size(), File);
  bool Failed = std::ferror(File) != 0;
  std::fclose(File);
  if (Failed) {
    return EFI_DEVICE_ERROR;
  }
  if (Got > Limit) {
    return EFI_VOLUME_CORRUPTED;
  }
  Bytes.resize(Got);
  return DecodeStore(Bytes, Out);
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) {
    return ".";
  }
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

/// Replaces the store file with Bytes; false when the new file is not in place.
bool WriteStoreFile(const std::vector<uint8_t> &Bytes) {
  // The temporary file sits beside the store because rename cannot move a file between file
  // systems.
  std::string Temporary = mOptions.StorePath + ".tmp";
  size_t Length = Bytes.size();
  bool Cut = mInterruptAfter >= 0;
  if (Cut) {
    Length = std::min(Length, (size_t)mInterruptAfter);
    // Cleared before the file is opened, so the interruption applies to one write attempt,
    // whatever becomes of it.
    mInterruptAfter = -1;
  }
  FILE *File = std::fopen(Temporary.c_str(), "wb");
  if (File == nullptr) {
    return false;
  }
  // The order matters: fflush hands the buffered bytes to the system and fsync puts them on disk,
  // both before the rename. Otherwise a crash could leave the store's name on incomplete contents.
  bool Ok = std::fwrite(Bytes.data(), 1, Length, File) == Length && std::fflush(File) == 0 &&
            fsync(fileno(File)) == 0;
  // fclose stands first so that the file is closed even when Ok is already false.
  Ok = std::fclose(File) == 0 && Ok;
  if (Cut) {
    // The power went away here: what reached the temporary file stays, as it
    // would on a real disk, and the old store is still the one in place.
    return false;
  }
  if (!Ok || std::rename(Temporary.c_str(), mOptions.StorePath.c_str()) != 0) {
    std::remove(Temporary.c_str());
    return false;
  }
  // Makes the rename itself durable. The new file is already in place, so a
  // folder that cannot be synced (some file systems refuse) is not a failure.
  int Folder = open(FolderOf(mOptions.StorePath).c_str(), O_RDONLY | O_DIRECTORY);
  if (Folder >= 0) {
    fsync(Folder);
    close(Folder);
  }
  return true;
}

/// Makes Next the store; persists it first when a non-volatile variable changed.
EFI_STATUS Commit(std::vector<Variable> Next, bool NonVolatile) {
  // The file is written before mStore changes, so a failed write leaves the old variables in
  // memory. Without a store path non-volatile variables live in memory only, and a volatile change
  // never touches the file.
  if (NonVolatile && !mOptions.StorePath.empty() && !WriteStoreFile(EncodeStore(Next))) {
    return EFI_DEVICE_ERROR;
  }
  mStore = std::move(Next);
  return EFI_SUCCESS;
}

// The common path of RtSetVariable and PutVariable. Checks run from the call's own parameters
// through the policy to the space budget, and the change is made on a copy, so an error leaves the
// store unchanged.
EFI_STATUS ApplySet(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                    size_t DataSize, const void *Data) {
  // An embedded zero can come only from PutVariable, since ReadName stops at the first one.
  if (Name.empty() || Name.find(u'\0') != std::u16string::npos ||
      (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Comes before the attribute, size and policy checks, so the injected status hides their
  // results. Deletions are hit as well.
  if (!mFailName.empty() && Name == mFailName) {
    return mFailStatus;
  }
  // The hardware error record bit lies within kDefinedAttributes, so it needs its own test.
  if ((Attributes & ~kDefinedAttributes) != 0 ||
      (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & kAuthenticatedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // The append bit is stripped here so that the comparison with Existing and the stored attributes
  // see only lasting properties.
  uint32_t Access = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if ((Access & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
      (Access & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Limits the data of this call; the total after an append is checked again further down.
  if (DataSize > mOptions.MaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }

  auto Existing = Find(Name, Guid);
  // Without access attributes the call deletes, however much data it carries. A size of zero also
  // deletes, except in an append.
  bool Delete = Access == 0 || (!Append && DataSize == 0);
  // The policy is asked before existence is checked, so deleting a missing variable under a
  // lock-now policy gives EFI_WRITE_PROTECTED, not EFI_NOT_FOUND. For an append it judges the size
  // of the added piece. The check only reads mStore, so Existing stays valid.
  EFI_STATUS Allowed = VariablePolicyCheck(Name, Guid, Access, DataSize, Delete);
  if (EFI_ERROR(Allowed)) {
    return Allowed;
  }
  if (Delete) {
    if (Existing == mStore.end()) {
      return EFI_NOT_FOUND;
    }
    // Taken from the stored variable, because a deleting call may pass attributes of 0.
    bool NonVolatile = (Existing->Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    std::vector<Variable> Next = mStore;
    // Existing belongs to mStore, so its index is carried over to the copy.
    Next.erase(Next.begin() + (Existing - mStore.begin()));
    return Commit(std::move(Next), NonVolatile);
  }
  // Attributes are fixed once a variable exists; changing them takes a deletion and a new write.
  if (Existing != mStore.end() && Existing->Attributes != Access) {
    return EFI_INVALID_PARAMETER;
  }
  // Appending nothing succeeds without creating a variable or writing the file. It comes after the
  // attribute check, so a mismatch is still reported.
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }

  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  std::vector<uint8_t> NewData;
  // An append to a variable that does not exist starts from empty data and so creates it.
  if (Append && Existing != mStore.end()) {
    NewData = Existing->Data;
  }
  NewData.insert(NewData.end(), Bytes, Bytes + DataSize);
  if (NewData.size() > mOptions.MaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  bool NonVolatile = (Access & EFI_VARIABLE_NON_VOLATILE) != 0;
  uint64_t Used = UsedSpace(mStore, NonVolatile);
  // The old copy is taken out before the new one is counted. With 100 bytes used, growing the data
  // of a 4-character name from 20 to 30 bytes gives 100 - 58 + 68 = 110. Existing has the same
  // attributes as Access here, so it was counted in this budget and the subtraction cannot wrap.
  if (Existing != mStore.end()) {
    Used -= Cost(Name.size(), Existing->Data.size());
  }
  if (Used + Cost(Name.size(), NewData.size()) > Budget(NonVolatile)) {
    return EFI_OUT_OF_RESOURCES;
  }

  std::vector<Variable> Next = mStore;
  if (Existing != mStore.end()) {
    // Replacing the data in place keeps the variable's position, so an enumeration in progress
    // neither skips nor repeats it.
    Next[Existing - mStore.begin()].Data = std::move(NewData);
  } else {
    Next.push_back(Variable{Name, Guid, Access, std::move(NewData)});
  }
  return Commit(std::move(Next), NonVolatile);
}

void LogSet(const char *Service, const std::string &Name, const EFI_GUID *Guid, uint32_t Attributes,
            size_t DataSize, EFI_STATUS Status) {
  char Numbers[64];
  std::snprintf(Numbers, sizeof(Numbers), " attr=0x%x size=%zu: ", Attributes, DataSize);
  Log("var", std::string(Service) + " " + Name + " {" + GuidText(Guid) + "}" + Numbers +
                 StatusText(Status));
}

// Reads are logged once they are answered: a size probe that only learns the
// size is not a read of the data.
void LogGet(const std::u16string &Name, const EFI_GUID *Guid, size_t DataSize, EFI_STATUS Status) {
  char Numbers[32];
  std::snprintf(Numbers, sizeof(Numbers), " size=%zu: ", DataSize);
  Log("var", "GetVariable " + Utf16ToUtf8(Name) + " {" + GuidText(Guid) + "}" +
                 (Status == EFI_SUCCESS ? Numbers : std::string(": ")) + StatusText(Status));
}

} // namespace

// ---- services ---------------------------------------------------------------------

EFI_STATUS EFIAPI RtGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                UINTN *DataSize, VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  // No variable has an empty or overlong name, so neither can be found.
  if (!ReadName(VariableName, &Name) || Name.empty()) {
    return EFI_NOT_FOUND;
  }
  auto Var = Find(Name, *VendorGuid);
  if (Var == mStore.end()) {
    LogGet(Name, VendorGuid, 0, EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  // This test comes before the null check on Data, so a caller can pass a size of 0 and no buffer
  // to learn the size. Stored data is never empty, so such a probe always ends here.
  if (*DataSize < Var->Data.size()) {
    *DataSize = Var->Data.size();
    if (Attributes != nullptr) {
      *Attributes = Var->Attributes;
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Var->Data.data(), Var->Data.size());
  *DataSize = Var->Data.size();
  if (Attributes != nullptr) {
    *Attributes = Var->Attributes;
  }
  LogGet(Name, VendorGuid, Var->Data.size(), EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                        EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN MaxChars = *VariableNameSize / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < MaxChars && VariableName[Length] != 0) {
    Length++;
  }
  // No terminator was found within the given size. A size of 0 or 1 also ends here, since it holds
  // no whole character.
  if (Length == MaxChars) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty name starts at the first variable; otherwise the walk goes on after the one named.
  size_t Next = 0;
  if (Length != 0) {
    auto Current = Find(std::u16string(VariableName, Length), *VendorGuid);
    // The previous name must still exist. A caller that deletes it during the walk cannot continue
    // from it and has to start again.
    if (Current == mStore.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = (size_t)(Current - mStore.begin()) + 1;
  }
  if (Next >= mStore.size()) {
    return EFI_NOT_FOUND;
  }
  const Variable &Var = mStore[Next];
  UINTN Needed = (Var.Name.size() + 1) * sizeof(CHAR16);
  // Only the size is changed here, so the caller can repeat the call with a larger buffer holding
  // the same name and GUID.
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Needed includes the terminator, which c_str provides.
  std::memcpy(VariableName, Var.Name.c_str(), Needed);
  *VendorGuid = Var.Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                UINTN DataSize, VOID *Data) {
  // This initial status stands when the name or the GUID is null, and those calls are logged too.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  std::u16string Name;
  if (VariableName != nullptr) {
    // A name longer than either budget cannot be stored whatever its data.
    bool Whole = ReadName(VariableName, &Name);
    if (VendorGuid != nullptr) {
      Status =
          Whole ? ApplySet(Name, *VendorGuid, Attributes, DataSize, Data) : EFI_OUT_OF_RESOURCES;
    }
  }
  LogSet("SetVariable", VariableName == nullptr ? "(null)" : Utf16ToUtf8(Name), VendorGuid,
         Attributes, DataSize, Status);
  return Status;
}

EFI_STATUS EFIAPI RtQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                      UINT64 *RemainingVariableStorageSize,
                                      UINT64 *MaximumVariableSize) {
  // The append bit plays no part in the budgets; passed alone it leaves Access at 0, which is
  // refused.
  uint32_t Access = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Access == 0 || (Access & ~kDefinedAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Access & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
      (Access & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Access & (EFI_VARIABLE_HARDWARE_ERROR_RECORD | kAuthenticatedAttributes)) != 0) {
    return EFI_UNSUPPORTED;
  }
  bool NonVolatile = (Access & EFI_VARIABLE_NON_VOLATILE) != 0;
  uint64_t Total = Budget(NonVolatile);
  // Used includes headers and names, so what remains is not all available for data: 48 bytes left
  // just fit a 4-character name with 10 bytes.
  uint64_t Used = UsedSpace(mStore, NonVolatile);
  *MaximumVariableStorageSize = Total;
  *RemainingVariableStorageSize = Used < Total ? Total - Used : 0;
  *MaximumVariableSize = mOptions.MaxVariableSize;
  return EFI_SUCCESS;
}

// ---- lifecycle, knobs and direct access ------------------------------------------

EFI_STATUS VariablesInit(const RuntimeOptions &Options) {
  // The options must be in place before LoadStore, which takes the path and the size limit from
  // them.
  mOptions = Options;
  mStore.clear();
  mFailName.clear();
  mFailStatus = EFI_DEVICE_ERROR;
  mInterruptAfter = -1;
  VariablePolicyReset();
  if (mOptions.StorePath.empty()) {
    return EFI_SUCCESS;
  }
  // When loading fails the store stays empty and the error is passed on.
  return LoadStore(&mStore);
}

// The store file stays on disk, so a later VariablesInit with the same path brings the
// non-volatile variables back; volatile ones are gone.
void VariablesShutdown() {
  mStore.clear();
  VariablePolicyReset();
  mFailName.clear();
  mInterruptAfter = -1;
}

// The failure lasts until it is replaced, and an empty Name switches it off.
void FailSetVariable(const std::u16string &Name, EFI_STATUS Status) {
  mFailName = Name;
  mFailStatus = Status;
}

// Any negative number cancels a pending interruption, while 0 leaves an empty temporary file. It
// waits for the next write of the store file, so volatile changes do not use it up.
void InterruptNextStoreWrite(long Bytes) {
  mInterruptAfter = Bytes < 0 ? -1 : Bytes;
}

std::vector<VariableRecord> Variables() {
  std::vector<VariableRecord> Out;
  Out.reserve(mStore.size());
  for (const Variable &Var : mStore) {
    Out.push_back(VariableRecord{Var.Name, Var.Guid, Var.Attributes, Var.Data});
  }
  return Out;
}

// Goes through the same checks as RtSetVariable, the policy included, and empty Data deletes here
// as well.
EFI_STATUS PutVariable(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                       const std::vector<uint8_t> &Data) {
  EFI_STATUS Status = ApplySet(Name, Guid, Attributes, Data.size(), Data.data());
  LogSet("PutVariable", Utf16ToUtf8(Name), &Guid, Attributes, Data.size(), Status);
  return Status;
}

// Data and Attributes may each be null; VariablePolicyCheck passes a null Data just to ask whether
// a variable exists. Unlike RtGetVariable, this read is not logged.
bool GetVariableData(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> *Data,
                     uint32_t *Attributes) {
  auto Var = Find(Name, Guid);
  if (Var == mStore.end()) {
    return false;
  }
  if (Data != nullptr) {
    *Data = Var->Data;
  }
  if (Attributes != nullptr) {
    *Attributes = Var->Attributes;
  }
  return true;
}

} // namespace sim
