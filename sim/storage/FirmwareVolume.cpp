// Firmware Volume 2 over in-memory volume images. Each installed volume keeps
// its own copy of the image and the file list that FvReader found when it was
// installed; sections are parsed (and LZMA data decompressed) on every read,
// so nothing of a section stream is trusted before it is asked for.
#include "sim/storage/FirmwareVolume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <variant>

#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "sim/core/LargeBuffer.h"
#include "sim/core/SimCore.h"
#include "sim/storage/FvReader.h"

namespace sim {

namespace {

// A firmware-volume-image file inside a volume inside a volume ... stops here.
constexpr int kMaxNestedVolumes = 4;

// Bytes another keeps alive, shared rather than copied (no volume's image is
// ever written): a volume nested in another's image as it stands there, with
// the outer volume's record, or a file mapped read-only, with its mapping.
struct SHARED_IMAGE {
  std::shared_ptr<const void> Owner;
  fv::Bytes Bytes;
};

// A volume's own copy of its image: bytes given by a caller, a file read in
// one go, or bytes shared with their owner.
using IMAGE = std::variant<std::vector<uint8_t>, LargeBuffer, SHARED_IMAGE>;

fv::Bytes BytesOf(const IMAGE &Image) {
  if (const auto *Vector = std::get_if<std::vector<uint8_t>>(&Image)) {
    return fv::Bytes(Vector->data(), Vector->size());
  }
  if (const auto *Nested = std::get_if<SHARED_IMAGE>(&Image)) {
    return Nested->Bytes;
  }
  const LargeBuffer &Buffer = std::get<LargeBuffer>(Image);
  return fv::Bytes(Buffer.Data(), Buffer.Size());
}

struct FV_RECORD {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol{};
  IMAGE Image;
  fv::Volume Parsed; // spans into Image, which never moves
  EFI_GUID Name{};
  std::vector<uint8_t> Path;
  EFI_HANDLE Handle = nullptr;
};

using RecordPtr = std::shared_ptr<FV_RECORD>;

// Every volume installed since the process started; records whose handle lost
// the protocol (a core shutdown, an uninstall) are dropped on the next install.
std::vector<RecordPtr> mVolumes;

FV_RECORD *FindRecord(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  for (const RecordPtr &R : mVolumes) {
    if (&R->Protocol == This) {
      return R.get();
    }
  }
  return nullptr;
}

bool StillInstalled(const FV_RECORD &R) {
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      BootServices()->HandleProtocol(R.Handle, &gEfiFirmwareVolume2ProtocolGuid, &Interface);
  return Status == EFI_SUCCESS && Interface == &R.Protocol;
}

bool Readable(const FV_RECORD &R) {
  return (R.Parsed.Info.Attributes & EFI_FVB2_READ_STATUS) != 0;
}

EFI_FV_FILE_ATTRIBUTES AttributesOf(const FV_RECORD &R, const fv::FileInfo &File) {
  EFI_FV_FILE_ATTRIBUTES A = File.AlignmentLog2 & EFI_FV_FILE_ATTRIB_ALIGNMENT;
  if (File.Attributes & FFS_ATTRIB_FIXED) {
    A |= EFI_FV_FILE_ATTRIB_FIXED;
  }
  if (R.Parsed.Info.Attributes & EFI_FVB2_MEMORY_MAPPED) {
    A |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  }
  return A;
}

/// Hands data to the caller: a new pool block when *Buffer is NULL, else as
/// much as the caller's buffer holds.
EFI_STATUS Deliver(const uint8_t *Data, size_t Size, VOID **Buffer, UINTN *BufferSize) {
  if (*Buffer == nullptr) {
    VOID *Block = nullptr;
    EFI_STATUS Status =
        BootServices()->AllocatePool(EfiBootServicesData, std::max<size_t>(Size, 1), &Block);
    if (EFI_ERROR(Status)) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Size != 0) {
      std::memcpy(Block, Data, Size);
    }
    *Buffer = Block;
    *BufferSize = Size;
    return EFI_SUCCESS;
  }
  size_t Copied = std::min<size_t>(*BufferSize, Size);
  if (Copied != 0) {
    std::memcpy(*Buffer, Data, Copied);
  }
  bool Short = *BufferSize < Size;
  *BufferSize = Size;
  return Short ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvGetVolumeAttributes(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                        EFI_FV_ATTRIBUTES *FvAttributes) {
  FV_RECORD *R = FindRecord(This);
  if (R == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The capability and status bits share their positions with the volume
  // header's; a hosted volume is never written, whatever its header says.
  constexpr EFI_FV_ATTRIBUTES kShared = 0xFFull | 0xF000ull | EFI_FV2_ALIGNMENT;
  *FvAttributes = (R->Parsed.Info.Attributes & kShared) & ~EFI_FV2_WRITE_STATUS;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvSetVolumeAttributes(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                        EFI_FV_ATTRIBUTES *FvAttributes) {
  if (FindRecord(This) == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvReadFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid,
                             VOID **Buffer, UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                             EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus) {
  FV_RECORD *R = FindRecord(This);
  if (R == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
      FileAttributes == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Readable(*R)) {
    return EFI_ACCESS_DENIED;
  }
  const fv::FileInfo *File = fv::FindFile(R->Parsed, *NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  *FoundType = File->Type;
  *FileAttributes = AttributesOf(*R, *File);
  *AuthenticationStatus = 0;
  if (Buffer == nullptr) {
    *BufferSize = File->Data.size();
    return EFI_SUCCESS;
  }
  return Deliver(File->Data.data(), File->Data.size(), Buffer, BufferSize);
}

EFI_STATUS EFIAPI FvReadSection(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid,
                                EFI_SECTION_TYPE SectionType, UINTN SectionInstance, VOID **Buffer,
                                UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  FV_RECORD *R = FindRecord(This);
  if (R == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Readable(*R)) {
    return EFI_ACCESS_DENIED;
  }
  const fv::FileInfo *File = fv::FindFile(R->Parsed, *NameGuid);
  if (File == nullptr || !fv::FileHasSections(File->Type)) {
    return EFI_NOT_FOUND;
  }
  std::vector<uint8_t> Body;
  uint32_t Auth = 0;
  std::string Why;
  EFI_STATUS Status = fv::FindSection(File->Data, SectionType, SectionInstance, &Body, &Auth, &Why);
  if (Status == EFI_VOLUME_CORRUPTED) {
    Log("storage",
        "Fv(" + fv::GuidToString(R->Name) + ") file " + fv::GuidToString(*NameGuid) + ": " + Why);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *AuthenticationStatus = Auth;
  return Deliver(Body.data(), Body.size(), Buffer, BufferSize);
}

EFI_STATUS EFIAPI FvWriteFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles,
                              EFI_FV_WRITE_POLICY WritePolicy, EFI_FV_WRITE_FILE_DATA *FileData) {
  (void)NumberOfFiles;
  (void)WritePolicy;
  (void)FileData;
  if (FindRecord(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI FvGetNextFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key,
                                EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
                                EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  FV_RECORD *R = FindRecord(This);
  if (R == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr ||
      Attributes == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Readable(*R)) {
    return EFI_ACCESS_DENIED;
  }
  // The key is the index of the next file to look at; all zero starts the walk.
  uint64_t Next = 0;
  std::memcpy(&Next, Key, sizeof(Next));
  const std::vector<fv::FileInfo> &Files = R->Parsed.Files;
  for (uint64_t I = Next; I < Files.size(); I++) {
    const fv::FileInfo &File = Files[I];
    if (File.Type == EFI_FV_FILETYPE_FFS_PAD ||
        (*FileType != EFI_FV_FILETYPE_ALL && File.Type != *FileType)) {
      continue;
    }
    *FileType = File.Type;
    *NameGuid = File.Name;
    *Attributes = AttributesOf(*R, File);
    *Size = File.Data.size();
    Next = I + 1;
    std::memcpy(Key, &Next, sizeof(Next));
    return EFI_SUCCESS;
  }
  Next = Files.size();
  std::memcpy(Key, &Next, sizeof(Next));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvGetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                            CONST EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer) {
  (void)Buffer;
  if (FindRecord(This) == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvSetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                            CONST EFI_GUID *InformationType, UINTN BufferSize, CONST VOID *Buffer) {
  (void)BufferSize;
  (void)Buffer;
  if (FindRecord(This) == nullptr || InformationType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

/// LoadImage of Fv(this volume)/FvFile(file): the file's PE32 section.
bool ResolveFvFile(const std::weak_ptr<FV_RECORD> &Weak, const EFI_DEVICE_PATH_PROTOCOL *Path,
                   std::vector<uint8_t> *Bytes) {
  RecordPtr R = Weak.lock();
  if (R == nullptr || !StillInstalled(*R)) {
    return false;
  }
  // The core hands over walkable paths only, so a node that is not the end
  // is always followed by at least an end node's header.
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Path);
  const auto *Volume = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P);
  if (Volume->Type != MEDIA_DEVICE_PATH || Volume->SubType != MEDIA_PIWG_FW_VOL_DP ||
      DevicePathNodeLength(Volume) != sizeof(MEDIA_FW_VOL_DEVICE_PATH) ||
      std::memcmp(P + 4, &R->Name, sizeof(EFI_GUID)) != 0) {
    return false;
  }
  const auto *File =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P + sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  if (File->Type != MEDIA_DEVICE_PATH || File->SubType != MEDIA_PIWG_FW_FILE_DP ||
      DevicePathNodeLength(File) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return false;
  }
  const auto *End =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P + 2 * sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  if (!IsDevicePathEnd(End)) {
    return false;
  }
  EFI_GUID Name;
  std::memcpy(&Name, P + sizeof(MEDIA_FW_VOL_DEVICE_PATH) + 4, sizeof(Name));
  const fv::FileInfo *Found = fv::FindFile(R->Parsed, Name);
  if (Found == nullptr || !fv::FileHasSections(Found->Type)) {
    return false;
  }
  uint32_t Auth = 0;
  return fv::FindSection(Found->Data, EFI_SECTION_PE32, 0, Bytes, &Auth) == EFI_SUCCESS;
}

struct PENDING {
  RecordPtr Record;
  int Parent; // index into the pending list, -1 for the volume asked for
};

/// Checks a volume and, depth first, the volumes its firmware-volume-image
/// files hold, adding each to Pending (which keeps the image).
EFI_STATUS CollectVolume(IMAGE Image, const EFI_GUID *Name, int Depth, int Parent,
                         std::vector<PENDING> *Pending, std::string *Why) {
  if (Depth > kMaxNestedVolumes) {
    *Why = "volumes nested deeper than " + std::to_string(kMaxNestedVolumes);
    return EFI_VOLUME_CORRUPTED;
  }
  auto R = std::make_shared<FV_RECORD>();
  R->Image = std::move(Image);
  EFI_STATUS Status = fv::OpenVolume(BytesOf(R->Image), &R->Parsed, Why);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Name != nullptr) {
    R->Name = *Name;
  } else if (R->Parsed.Info.HasName) {
    R->Name = R->Parsed.Info.Name;
  } else {
    *Why = "the volume has no name";
    return EFI_INVALID_PARAMETER;
  }
  Pending->push_back(PENDING{R, Parent});
  int Self = (int)Pending->size() - 1;
  for (const fv::FileInfo &File : R->Parsed.Files) {
    if (File.Type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      continue;
    }
    for (size_t Instance = 0;; Instance++) {
      std::vector<uint8_t> Opened;
      fv::Bytes Child;
      uint32_t Auth = 0;
      Status = fv::FindSectionView(File.Data, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Instance, &Child,
                                   &Opened, &Auth, Why);
      if (Status == EFI_NOT_FOUND) {
        break;
      }
      if (EFI_ERROR(Status)) {
        *Why = "file " + fv::GuidToString(File.Name) + ": " + *Why;
        return Status;
      }
      fv::VolumeInfo ChildInfo;
      Status = fv::ParseVolumeHeader(Child, &ChildInfo, Why);
      const EFI_GUID *ChildName = (!EFI_ERROR(Status) && ChildInfo.HasName) ? nullptr : &File.Name;
      // A volume that lies in this one's image as it stands is not copied out.
      IMAGE ChildImage =
          Child.data() == Opened.data() ? IMAGE(std::move(Opened)) : IMAGE(SHARED_IMAGE{R, Child});
      Status = CollectVolume(std::move(ChildImage), ChildName, Depth + 1, Self, Pending, Why);
      if (EFI_ERROR(Status)) {
        *Why = "volume in file " + fv::GuidToString(File.Name) + ": " + *Why;
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

void InitProtocol(FV_RECORD *R, EFI_HANDLE Parent) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL &P = R->Protocol;
  P.GetVolumeAttributes = FvGetVolumeAttributes;
  P.SetVolumeAttributes = FvSetVolumeAttributes;
  P.ReadFile = FvReadFile;
  P.ReadSection = FvReadSection;
  P.WriteFile = FvWriteFile;
  P.GetNextFile = FvGetNextFile;
  P.KeySize = sizeof(uint64_t);
  P.ParentHandle = Parent;
  P.GetInfo = FvGetInfo;
  P.SetInfo = FvSetInfo;
  R->Path = MakeDevicePath({FvNode(R->Name)});
}

} // namespace

std::vector<uint8_t> FvNode(const EFI_GUID &FvName) {
  std::vector<uint8_t> Node(sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_PIWG_FW_VOL_DP;
  SetDevicePathNodeLength(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.data()), Node.size());
  std::memcpy(Node.data() + 4, &FvName, sizeof(FvName));
  return Node;
}

namespace {

EFI_STATUS InstallImage(IMAGE Image, const EFI_GUID *FvName, EFI_HANDLE *Handle) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mVolumes.erase(std::remove_if(mVolumes.begin(), mVolumes.end(),
                                [](const RecordPtr &R) { return !StillInstalled(*R); }),
                 mVolumes.end());
  std::vector<PENDING> Pending;
  std::string Why;
  EFI_STATUS Status = CollectVolume(std::move(Image), FvName, 0, -1, &Pending, &Why);
  if (EFI_ERROR(Status)) {
    Log("storage", "firmware volume refused: " + Why);
    return Status;
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  for (size_t I = 0; I < Pending.size(); I++) {
    FV_RECORD *R = Pending[I].Record.get();
    InitProtocol(R, Pending[I].Parent < 0 ? nullptr : Pending[Pending[I].Parent].Record->Handle);
    mVolumes.push_back(Pending[I].Record);
    Status = Bs->InstallMultipleProtocolInterfaces(&R->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                   &R->Protocol, &gEfiDevicePathProtocolGuid,
                                                   R->Path.data(), nullptr);
    if (EFI_ERROR(Status)) {
      // Nothing stays half-installed: undo the volumes installed so far.
      for (size_t J = 0; J < I; J++) {
        FV_RECORD *Done = Pending[J].Record.get();
        Bs->UninstallMultipleProtocolInterfaces(Done->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                &Done->Protocol, &gEfiDevicePathProtocolGuid,
                                                Done->Path.data(), nullptr);
      }
      mVolumes.resize(mVolumes.size() - I - 1);
      return Status;
    }
  }
  for (const PENDING &P : Pending) {
    std::weak_ptr<FV_RECORD> Weak = P.Record;
    AddFileResolver([Weak](const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<uint8_t> *Bytes) {
      return ResolveFvFile(Weak, Path, Bytes);
    });
    Log("storage", "firmware volume Fv(" + fv::GuidToString(P.Record->Name) + ") with " +
                       std::to_string(P.Record->Parsed.Files.size()) + " files");
  }
  *Handle = Pending.front().Record->Handle;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS InstallFirmwareVolume(std::vector<uint8_t> Image, const EFI_GUID *FvName,
                                 EFI_HANDLE *Handle) {
  return InstallImage(IMAGE(std::move(Image)), FvName, Handle);
}

EFI_STATUS UninstallFirmwareVolume(EFI_HANDLE Handle) {
  auto Owned = [](const RecordPtr &R, EFI_HANDLE Root) {
    // Children are installed after their parents, so walking up ends quickly.
    for (EFI_HANDLE H = R->Handle; H != nullptr;) {
      if (H == Root) {
        return true;
      }
      auto Parent = std::find_if(mVolumes.begin(), mVolumes.end(),
                                 [H](const RecordPtr &P) { return P->Handle == H; });
      H = Parent == mVolumes.end() ? nullptr : (*Parent)->Protocol.ParentHandle;
    }
    return false;
  };
  auto Root = std::find_if(mVolumes.begin(), mVolumes.end(), [Handle](const RecordPtr &R) {
    return R->Handle == Handle && StillInstalled(*R);
  });
  if (Handle == nullptr || Root == mVolumes.end()) {
    return EFI_NOT_FOUND;
  }
  std::vector<RecordPtr> Doomed;
  for (const RecordPtr &R : mVolumes) {
    if (Owned(R, Handle)) {
      Doomed.push_back(R);
    }
  }
  EFI_BOOT_SERVICES *Bs = BootServices();
  // Innermost first, so a failure leaves a parent with all its remaining children.
  for (auto It = Doomed.rbegin(); It != Doomed.rend(); ++It) {
    FV_RECORD *R = It->get();
    EFI_STATUS Status = Bs->UninstallMultipleProtocolInterfaces(
        R->Handle, &gEfiFirmwareVolume2ProtocolGuid, &R->Protocol, &gEfiDevicePathProtocolGuid,
        R->Path.data(), nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    mVolumes.erase(std::find(mVolumes.begin(), mVolumes.end(), *It));
  }
  return EFI_SUCCESS;
}

bool SharedVolumeImage(EFI_HANDLE Handle, std::shared_ptr<const void> *Owner,
                       std::span<const uint8_t> *Image) {
  for (const RecordPtr &R : mVolumes) {
    if (Handle != nullptr && R->Handle == Handle && StillInstalled(*R)) {
      *Owner = R;
      *Image = BytesOf(R->Image);
      return true;
    }
  }
  return false;
}

EFI_STATUS InstallFirmwareVolumeFile(const std::string &Path, const EFI_GUID *FvName,
                                     EFI_HANDLE *Handle) {
  // Mapped, the volume's pages are read only as its files are: the board's
  // fonts, say, are not touched on a boot that does not draw with them.
  size_t Size = 0;
  if (std::shared_ptr<const uint8_t> Mapped = MapReadOnlyFile(Path, &Size)) {
    fv::Bytes Bytes(Mapped.get(), Size);
    return InstallImage(IMAGE(SHARED_IMAGE{std::move(Mapped), Bytes}), FvName, Handle);
  }
  LargeBuffer Image;
  if (!ReadLargeFile(Path, &Image)) {
    return EFI_NOT_FOUND;
  }
  return InstallImage(IMAGE(std::move(Image)), FvName, Handle);
}

} // namespace sim
