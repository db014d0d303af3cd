/*
 * Serves a firmware volume image in memory through one Firmware Volume 2 instance.
 * MemoryVolumeInstall checks the header, fills the file-wide volume state and publishes it
 * together with a device path; each protocol function first matches This against that state.
 * Lookups by name and the caller's enumeration both step through the files with FileAt, and
 * section reads then search the found file's data in place. Nothing is copied until the result
 * goes to the caller, so the image has to outlive the handle. MemoryVolumeFilePath extends a
 * volume handle's path with a file node.
 */
#include "platform/efi/launcher/MemoryVolume.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"

namespace {

const EFI_GUID mFfs2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
const EFI_GUID mFfs3Guid = {
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};
// The path's volume node of a volume without a name of its own.
const EFI_GUID mUnnamedVolumeGuid = {
    0x3F0B7C62, 0x58A1, 0x4E0D, {0x9C, 0x47, 0x21, 0xB6, 0x0E, 0x9D, 0x53, 0x8A}};

constexpr UINT64 kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
constexpr UINT64 kFileHeader2Size = sizeof(EFI_FFS_FILE_HEADER2);
// Encapsulations inside encapsulations: a bound, so a crafted volume cannot recurse without end.
constexpr UINTN kMaxSectionDepth = 8;

struct MEMORY_VOLUME {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol; // first: This is the volume
  const UINT8 *Base;
  UINT64 Length;
  // Offset of the first file, which is the header length. It is never zero, since HeaderValid
  // demands at least a full volume header, so GetNextFile can take a zero key to mean the start.
  UINT64 FilesAt;
  UINT8 Erased; // the byte of unwritten flash
  BOOLEAN Installed;
};

#pragma pack(push, 1)
// Packed because a device path is walked by adding each node's length: the end node has to follow
// the volume node without a gap.
struct VOLUME_PATH {
  MEDIA_FW_VOL_DEVICE_PATH Volume;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

/// One file of the volume as the reader sees it.
struct FFS_FILE {
  EFI_GUID Name;
  EFI_FV_FILETYPE Type;
  UINT8 Attributes;
  const UINT8 *Data;
  UINT64 DataSize;
};

// The firmware keeps pointers to the protocol and the path after installation, so both have static
// storage; with a single instance, only one volume can be installed.
MEMORY_VOLUME mVolume;
VOLUME_PATH mVolumePath;

// Assembled byte by byte, little endian, so the address needs no alignment: 40 01 00 gives 0x140.
// Sections inside an uncompressed compression section start 9 bytes into it, so their fields can
// lie at odd addresses.
UINT32 Read24(const UINT8 *At) {
  return (UINT32)At[0] | ((UINT32)At[1] << 8) | ((UINT32)At[2] << 16);
}

UINT32 Read32(const UINT8 *At) {
  return (UINT32)At[0] | ((UINT32)At[1] << 8) | ((UINT32)At[2] << 16) | ((UINT32)At[3] << 24);
}

UINT64 Read64(const UINT8 *At) {
  return (UINT64)Read32(At) | ((UINT64)Read32(At + 4) << 32);
}

// Accepts only the installed instance. Any other pointer, or a call before Installed is set, gives
// null, which the protocol functions turn into EFI_INVALID_PARAMETER.
MEMORY_VOLUME *VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  return This == &mVolume.Protocol && mVolume.Installed ? &mVolume : nullptr;
}

BOOLEAN AllErased(const UINT8 *At, UINT64 Size, UINT8 Erased) {
  for (UINT64 I = 0; I < Size; I++) {
    if (At[I] != Erased) {
      return FALSE;
    }
  }
  return TRUE;
}

enum FILE_SCAN { FileFound, FileSkipped, FilesEnd };

/**
  The file at *Offset (8-byte aligned); *Offset moves to the next one. A file
  under construction or deleted is skipped; free space or a header that does
  not fit ends the walk.
**/
FILE_SCAN FileAt(const MEMORY_VOLUME *V, UINT64 *Offset, FFS_FILE *File) {
  // Files start on 8-byte boundaries counted from the volume's base, not from the memory address.
  // A file at 0x48 of size 0x2B ends at 0x73, so the next one is looked for at 0x78.
  UINT64 At = (*Offset + 7) & ~(UINT64)7;
  // The remaining length is tested before the header is read, and by subtraction, which cannot
  // overflow once At is below Length. A header made up wholly of erased bytes marks the free space
  // after the last file.
  if (At >= V->Length || V->Length - At < kFileHeaderSize ||
      AllErased(V->Base + At, kFileHeaderSize, V->Erased)) {
    return FilesEnd;
  }
  const UINT8 *Header = V->Base + At;
  UINT8 Attributes = Header[19];
  UINT64 HeaderSize = kFileHeaderSize;
  UINT64 Size = Read24(Header + 20);
  // A large file carries its size as 64 bits right after the standard header, and the 24-bit field
  // is ignored. The longer header has to fit before that size is read.
  if ((Attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    if (V->Length - At < kFileHeader2Size) {
      return FilesEnd;
    }
    HeaderSize = kFileHeader2Size;
    Size = Read64(Header + kFileHeaderSize);
  }
  // The lower bound also guarantees progress: each file moves the offset by at least a header, so
  // the loops built on this function come to an end. The offset has already advanced when a file
  // is skipped below.
  if (Size < HeaderSize || Size > V->Length - At) {
    return FilesEnd;
  }
  *Offset = At + Size;
  // State bits are set by flipping them away from the erased value, so with erase polarity 0xFF
  // they read inverted: 0xF8 becomes 0x07, with the data-valid bit set. A file marked for update
  // but not yet deleted still counts as present.
  UINT8 State = V->Erased == 0xFF ? (UINT8)~Header[23] : Header[23];
  if ((State & EFI_FILE_DATA_VALID) == 0 ||
      (State & (EFI_FILE_DELETED | EFI_FILE_HEADER_INVALID)) != 0) {
    return FileSkipped;
  }
  CopyMem(&File->Name, Header, sizeof(EFI_GUID));
  File->Type = Header[18];
  File->Attributes = Attributes;
  File->Data = Header + HeaderSize;
  File->DataSize = Size - HeaderSize;
  return FileFound;
}

// Linear search from the first file; the first present file with the name wins. After FALSE, File
// may hold the last file looked at and must not be used.
BOOLEAN FindFile(const MEMORY_VOLUME *V, const EFI_GUID *Name, FFS_FILE *File) {
  UINT64 Offset = V->FilesAt;
  for (;;) {
    FILE_SCAN Scan = FileAt(V, &Offset, File);
    if (Scan == FilesEnd) {
      return FALSE;
    }
    if (Scan == FileFound && CompareGuid(&File->Name, Name)) {
      return TRUE;
    }
  }
}

EFI_FV_FILE_ATTRIBUTES FileAttributesOf(const FFS_FILE *File) {
  // log2 of the data alignment, by the three alignment bits; the second
  // alignment bit selects the larger set.
  static const UINT8 kSmall[8] = {0, 4, 7, 9, 10, 12, 15, 16};
  static const UINT8 kLarge[8] = {17, 18, 19, 20, 21, 22, 23, 24};
  // The result carries the exponent, not the byte count: index 3 of the small set gives 9, a
  // 512-byte alignment, and index 3 of the large set gives 20, which is 1 MiB.
  UINTN Index = (File->Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
  EFI_FV_FILE_ATTRIBUTES Attributes =
      (File->Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? kLarge[Index] : kSmall[Index];
  if ((File->Attributes & FFS_ATTRIB_FIXED) != 0) {
    Attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  }
  return Attributes | EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
}

/**
  The *Instance-th section of Type (EFI_SECTION_ALL: any) among the sections
  in Data, depth first through the encapsulations that need no processing.
  *Instance counts down the matches passed over.
**/
BOOLEAN FindSection(const UINT8 *Data, UINT64 Size, EFI_SECTION_TYPE Type, UINTN *Instance,
                    UINTN Depth, const UINT8 **Found, UINT64 *FoundSize) {
  UINT64 Offset = 0;
  // Rounding up at the end of the loop can carry Offset past Size, so the first comparison has to
  // come before the unsigned subtraction.
  while (Offset < Size && Size - Offset >= sizeof(EFI_COMMON_SECTION_HEADER)) {
    const UINT8 *Section = Data + Offset;
    UINT64 HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
    UINT64 SectionSize = Read24(Section);
    // All ones in the 24-bit size marks an extended header, whose real size is the 32-bit field
    // behind the common header.
    if (SectionSize == 0xFFFFFF) {
      if (Size - Offset < sizeof(EFI_COMMON_SECTION_HEADER2)) {
        return FALSE;
      }
      HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      SectionSize = Read32(Section + 4);
    }
    // A size that is too small or overruns the data ends the search at this level only; an
    // enclosing call carries on with its next section. The lower bound also keeps Offset moving
    // forward.
    if (SectionSize < HeaderSize || SectionSize > Size - Offset) {
      return FALSE;
    }
    EFI_SECTION_TYPE SectionType = Section[3];
    // An encapsulation is itself a candidate and is counted before its contents. With *Instance at
    // 1, the first match lowers it to 0 and the second is returned; the counter is shared with the
    // nested calls, so the numbering runs across all levels.
    if (Type == EFI_SECTION_ALL || SectionType == Type) {
      if (*Instance == 0) {
        *Found = Section + HeaderSize;
        *FoundSize = SectionSize - HeaderSize;
        return TRUE;
      }
      (*Instance)--;
    }
    // At the depth limit sections are still matched, but encapsulations are no longer entered.
    if (Depth < kMaxSectionDepth) {
      // Compression section: u32 length and a type byte before the data.
      if (SectionType == EFI_SECTION_COMPRESSION && SectionSize >= HeaderSize + 5 &&
          Section[HeaderSize + 4] == EFI_NOT_COMPRESSED &&
          FindSection(Section + HeaderSize + 5, SectionSize - HeaderSize - 5, Type, Instance,
                      Depth + 1, Found, FoundSize)) {
        return TRUE;
      }
      // GUID-defined: the GUID, u16 data offset, u16 attributes.
      if (SectionType == EFI_SECTION_GUID_DEFINED && SectionSize >= HeaderSize + 20) {
        // The data offset counts from the start of the section, header included. With the 4-byte
        // common header the smallest accepted value is 24: header, GUID and the two 16-bit fields.
        UINT16 DataOffset = (UINT16)(Section[HeaderSize + 16] | (Section[HeaderSize + 17] << 8));
        UINT16 Attributes = (UINT16)(Section[HeaderSize + 18] | (Section[HeaderSize + 19] << 8));
        if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0 &&
            DataOffset >= HeaderSize + 20 && DataOffset <= SectionSize &&
            FindSection(Section + DataOffset, SectionSize - DataOffset, Type, Instance, Depth + 1,
                        Found, FoundSize)) {
          return TRUE;
        }
      }
    }
    // Sections are padded to 4 bytes relative to the start of this level's data: one of size 0x15
    // at offset 0 puts the next at 0x18.
    Offset = (Offset + SectionSize + 3) & ~(UINT64)3;
  }
  return FALSE;
}

/// The FV2 buffer rules: *Buffer NULL gets a new pool buffer the caller frees.
EFI_STATUS CopyOut(const UINT8 *Data, UINT64 Size, VOID **Buffer, UINTN *BufferSize) {
  // An empty file or section still gets a one-byte allocation, so the caller receives a real
  // pointer to free, with *BufferSize 0.
  if (*Buffer == nullptr) {
    VOID *Copy = nullptr;
    EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Size > 0 ? (UINTN)Size : 1, &Copy);
    if (EFI_ERROR(Status)) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem(Copy, Data, (UINTN)Size);
    *Buffer = Copy;
    *BufferSize = (UINTN)Size;
    return EFI_SUCCESS;
  }
  UINTN Room = *BufferSize;
  // The caller's buffer receives as much as fits while *BufferSize reports the full size: with
  // room for 16 of 40 bytes, 16 are copied and 40 is returned. The status is a warning, which
  // EFI_ERROR does not catch, so a caller has to compare sizes or test for the warning itself.
  CopyMem(*Buffer, Data, Room < Size ? Room : (UINTN)Size);
  *BufferSize = (UINTN)Size;
  return Room < Size ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetVolumeAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                      OUT EFI_FV_ATTRIBUTES *FvAttributes) {
  MEMORY_VOLUME *V = VolumeOf(This);
  if (V == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_FIRMWARE_VOLUME_HEADER *Header =
      reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(V->Base);
  *FvAttributes = EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS | EFI_FV2_LOCK_STATUS |
                  (Header->Attributes & EFI_FVB2_ALIGNMENT);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVolumeAttributes(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                      IN OUT EFI_FV_ATTRIBUTES *FvAttributes) {
  if (VolumeOf(This) == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A volume read from a disk into memory has no flash controls to change.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ReadFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                           IN CONST EFI_GUID *NameGuid, IN OUT VOID **Buffer,
                           IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
                           OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes,
                           OUT UINT32 *AuthenticationStatus) {
  MEMORY_VOLUME *V = VolumeOf(This);
  if (V == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
      FileAttributes == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FFS_FILE File = {};
  if (!FindFile(V, NameGuid, &File)) {
    return EFI_NOT_FOUND;
  }
  *FoundType = File.Type;
  *FileAttributes = FileAttributesOf(&File);
  *AuthenticationStatus = 0;
  // A null Buffer asks for type, attributes and size only. That differs from a Buffer that points
  // to a null pointer, for which CopyOut allocates.
  if (Buffer == nullptr) {
    *BufferSize = (UINTN)File.DataSize;
    return EFI_SUCCESS;
  }
  return CopyOut(File.Data, File.DataSize, Buffer, BufferSize);
}

EFI_STATUS EFIAPI ReadSection(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                              IN CONST EFI_GUID *NameGuid, IN EFI_SECTION_TYPE SectionType,
                              IN UINTN SectionInstance, IN OUT VOID **Buffer,
                              IN OUT UINTN *BufferSize, OUT UINT32 *AuthenticationStatus) {
  MEMORY_VOLUME *V = VolumeOf(This);
  if (V == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FFS_FILE File = {};
  if (!FindFile(V, NameGuid, &File)) {
    return EFI_NOT_FOUND;
  }
  // Raw files and pad files hold no sections.
  if (File.Type == EFI_FV_FILETYPE_RAW || File.Type == EFI_FV_FILETYPE_FFS_PAD) {
    return EFI_NOT_FOUND;
  }
  const UINT8 *Found = nullptr;
  UINT64 FoundSize = 0;
  // FindSection counts this down, so it works on a copy of the by-value argument.
  UINTN Instance = SectionInstance;
  if (!FindSection(File.Data, File.DataSize, SectionType, &Instance, 0, &Found, &FoundSize)) {
    return EFI_NOT_FOUND;
  }
  *AuthenticationStatus = 0;
  return CopyOut(Found, FoundSize, Buffer, BufferSize);
}

EFI_STATUS EFIAPI WriteFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN UINT32 NumberOfFiles,
                            IN EFI_FV_WRITE_POLICY WritePolicy,
                            IN EFI_FV_WRITE_FILE_DATA *FileData) {
  (VOID) WritePolicy;
  if (VolumeOf(This) == nullptr || (NumberOfFiles > 0 && FileData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_WRITE_PROTECTED;
}

// Steps to the next file of the wanted type, keeping its place in the caller's key. *FileType is
// both filter and result, so a caller looping with EFI_FV_FILETYPE_ALL has to set it again before
// each call. Pad files are never reported, and on EFI_NOT_FOUND the key and outputs stay as they
// were.
EFI_STATUS EFIAPI GetNextFile(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN OUT VOID *Key,
                              IN OUT EFI_FV_FILETYPE *FileType, OUT EFI_GUID *NameGuid,
                              OUT EFI_FV_FILE_ATTRIBUTES *Attributes, OUT UINTN *Size) {
  MEMORY_VOLUME *V = VolumeOf(This);
  if (V == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr ||
      Attributes == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The key is the offset of the next file to look at; all zero starts the walk.
  UINT64 Offset = 0;
  CopyMem(&Offset, Key, sizeof(Offset));
  if (Offset == 0) {
    Offset = V->FilesAt;
  } else if (Offset < V->FilesAt || Offset > V->Length) {
    return EFI_INVALID_PARAMETER;
  }
  for (;;) {
    FFS_FILE File = {};
    FILE_SCAN Scan = FileAt(V, &Offset, &File);
    if (Scan == FilesEnd) {
      return EFI_NOT_FOUND;
    }
    if (Scan == FileSkipped || File.Type == EFI_FV_FILETYPE_FFS_PAD ||
        (*FileType != EFI_FV_FILETYPE_ALL && *FileType != File.Type)) {
      continue;
    }
    // FileAt has already moved Offset to the end of this file, so the next call resumes behind it.
    // The stored value may be unaligned; FileAt rounds it up. The eight bytes written match the
    // KeySize given at installation.
    CopyMem(Key, &Offset, sizeof(Offset));
    *FileType = File.Type;
    *NameGuid = File.Name;
    *Attributes = FileAttributesOf(&File);
    *Size = (UINTN)File.DataSize;
    return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI GetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                          IN CONST EFI_GUID *InformationType, IN OUT UINTN *BufferSize,
                          OUT VOID *Buffer) {
  (VOID) Buffer;
  if (VolumeOf(This) == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfo(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                          IN CONST EFI_GUID *InformationType, IN UINTN BufferSize,
                          IN CONST VOID *Buffer) {
  (VOID) BufferSize;
  (VOID) Buffer;
  if (VolumeOf(This) == nullptr || InformationType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

/// The header checks of a volume this reader takes; the volume's name when it has one.
BOOLEAN HeaderValid(const UINT8 *Image, UINT64 Size, EFI_GUID *Name) {
  const EFI_FIRMWARE_VOLUME_HEADER *Header =
      reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Image);
  // The order matters: Size has to cover the fixed header before its fields are read, and FvLength
  // is bounded by Size before HeaderLength is bounded by FvLength. An even HeaderLength lets the
  // checksum loop below read whole 16-bit words.
  if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || Header->Signature != EFI_FVH_SIGNATURE ||
      Header->FvLength > Size || Header->HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) ||
      Header->HeaderLength > Header->FvLength || (Header->HeaderLength & 1) != 0 ||
      !(CompareGuid(&Header->FileSystemGuid, &mFfs2Guid) ||
        CompareGuid(&Header->FileSystemGuid, &mFfs3Guid))) {
    return FALSE;
  }
  // The header's 16-bit words, its checksum field included, have to add up to zero modulo 0x10000.
  UINT16 Sum = 0;
  for (UINTN I = 0; I < Header->HeaderLength; I += 2) {
    Sum = (UINT16)(Sum + (Image[I] | (Image[I + 1] << 8)));
  }
  if (Sum != 0) {
    return FALSE;
  }
  *Name = mUnnamedVolumeGuid;
  UINT64 Ext = Header->ExtHeaderOffset;
  // The extended header begins with the volume's name GUID. If it is absent or would run past the
  // volume, the placeholder name stays and the volume is still accepted.
  if (Ext != 0 && Ext + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) <= Header->FvLength) {
    CopyMem(Name, Image + Ext, sizeof(EFI_GUID));
  }
  return TRUE;
}

} // namespace

EFI_STATUS MemoryVolumeInstall(const VOID *Image, UINTN Size, EFI_HANDLE *Handle) {
  if (Image == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mVolume.Installed) {
    return EFI_ALREADY_STARTED;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image);
  EFI_GUID Name;
  if (!HeaderValid(Bytes, Size, &Name)) {
    return EFI_VOLUME_CORRUPTED;
  }
  const EFI_FIRMWARE_VOLUME_HEADER *Header =
      reinterpret_cast<const EFI_FIRMWARE_VOLUME_HEADER *>(Bytes);
  mVolume.Protocol = EFI_FIRMWARE_VOLUME2_PROTOCOL{
      GetVolumeAttributes, SetVolumeAttributes, ReadFile, ReadSection, WriteFile,
      GetNextFile,         sizeof(UINT64),      nullptr,  GetInfo,     SetInfo};
  mVolume.Base = Bytes;
  // The volume's own length, not Size, bounds every later read; bytes behind the volume in the
  // image are ignored.
  mVolume.Length = Header->FvLength;
  mVolume.FilesAt = Header->HeaderLength;
  mVolume.Erased = (Header->Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00;
  // Set before the protocol is published, because installing it can notify listeners that call
  // straight back into the volume, and VolumeOf would turn them away. A failed installation takes
  // it back below, so a later attempt is possible.
  mVolume.Installed = TRUE;

  mVolumePath.Volume.Header.Type = MEDIA_DEVICE_PATH;
  mVolumePath.Volume.Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  SetDevicePathNodeLength(&mVolumePath.Volume.Header, sizeof(mVolumePath.Volume));
  mVolumePath.Volume.FvName = Name;
  mVolumePath.End.Type = END_DEVICE_PATH_TYPE;
  mVolumePath.End.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(&mVolumePath.End, sizeof(mVolumePath.End));

  *Handle = nullptr;
  // A null handle on input makes the firmware create a new one. Both interfaces go on in one call,
  // so either both are installed or neither is.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      Handle, &gEfiFirmwareVolume2ProtocolGuid, &mVolume.Protocol, &gEfiDevicePathProtocolGuid,
      &mVolumePath, nullptr);
  if (EFI_ERROR(Status)) {
    mVolume.Installed = FALSE;
  }
  return Status;
}

EFI_STATUS MemoryVolumeFilePath(EFI_HANDLE Volume, const EFI_GUID *File,
                                EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (File == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The volume's path up to its end node.
  const UINT8 *Start = static_cast<const UINT8 *>(Interface);
  UINTN Prefix = 0;
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Start + Prefix);
    if (IsDevicePathEnd(Node)) {
      break;
    }
    UINT16 Length = DevicePathNodeLength(Node);
    // A node shorter than its own header would stall the walk or misread the path, and the cap on
    // Prefix stops one that never reaches an end node.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Prefix > 0x10000) {
      return EFI_INVALID_PARAMETER;
    }
    Prefix += Length;
  }
  // For a volume installed by this code the path is 20 bytes of volume node, 20 of file node and 4
  // of end node, 44 in all. The volume's own end node is left out of Prefix, since the new file
  // node takes its place.
  UINTN Total =
      Prefix + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *Buffer = static_cast<UINT8 *>(MemAllocZeroed(Total));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Start, Prefix);
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *Node =
      reinterpret_cast<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Buffer + Prefix);
  Node->Header.Type = MEDIA_DEVICE_PATH;
  Node->Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&Node->Header, sizeof(*Node));
  CopyMem(&Node->FvFileName, File, sizeof(EFI_GUID));
  EFI_DEVICE_PATH_PROTOCOL *End =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer + Prefix + sizeof(*Node));
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(End, sizeof(*End));
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer);
  return EFI_SUCCESS;
}
