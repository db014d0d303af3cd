// Device files by path text. An open fills a record on the stack and copies
// it between its markers only when everything succeeded, so a failed open
// leaves nothing behind; the handle lists are taken again at every open,
// because the numbers in a path mean "the Nth handle now".
#include "gui/resource/DevFile.h"

#include "engine/SupportLib.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/DiskIo.h"
#include "platform/uefi/Protocol/FirmwareVolumeBlock.h"

namespace {

constexpr UINT32 DEV_FILE_HEAD = 0x4E585148; // "HQXN"
constexpr UINT32 DEV_FILE_TAIL = 0x4C545057; // "WPTL"
/// The record starts this far into its block, so that it stays aligned; the
/// head marker takes the four bytes right in front of it.
constexpr UINTN DEV_FILE_LEAD = 8;
constexpr UINT8 DEV_FILE_UI_SECTION = 0x15;
constexpr UINTN DEV_FILE_NO_NUMBER = ~static_cast<UINTN>(0);
constexpr UINT64 DEV_FILE_MAX_OFFSET = ~static_cast<UINT64>(0);
constexpr EFI_GUID mZeroGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
/// Block ranges of a volume looked at, at most: a volume has a handful.
constexpr UINTN DEV_FILE_MAX_RANGES = 64;

typedef struct {
  EFI_HANDLE *Block;
  UINTN BlockCount;
  EFI_HANDLE *Fv;
  UINTN FvCount;
  EFI_HANDLE *Ld;
  UINTN LdCount;
  EFI_HANDLE *Fs;
  UINTN FsCount;
  EFI_FILE_SYSTEM_INFO **FsInfo; ///< per file system; NULL where reading it failed
} DEV_FILE_HANDLES;

DEV_FILE_HANDLES mHandles;

/// The length of Text up to Limit + 1, so that an overlong text is seen without walking all of it.
UINTN BoundedLength(const CHAR8 *Text, UINTN Limit) {
  UINTN Length = 0;
  while (Length <= Limit && Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

CHAR8 LowerAscii(CHAR8 C) {
  return C >= 'A' && C <= 'Z' ? static_cast<CHAR8>(C - 'A' + 'a') : C;
}

INT32 HexDigit(CHAR8 C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  C = LowerAscii(C);
  return C >= 'a' && C <= 'f' ? C - 'a' + 10 : -1;
}

/// The hexadecimal number at Text; FALSE when it has more than 16 digits.
BOOLEAN ParseHex(const CHAR8 *Text, UINT64 *Value) {
  *Value = 0;
  for (UINTN Digits = 0; HexDigit(Text[Digits]) >= 0; Digits++) {
    if (Digits == 16) {
      return FALSE;
    }
    *Value = *Value << 4 | static_cast<UINT64>(HexDigit(Text[Digits]));
  }
  return TRUE;
}

/// The first run of decimal digits anywhere in Path; DEV_FILE_NO_NUMBER when there is none
/// or it does not fit, which no handle list reaches.
UINTN DeviceNumber(const CHAR8 *Path) {
  while (*Path != '\0' && (*Path < '0' || *Path > '9')) {
    Path++;
  }
  if (*Path == '\0') {
    return DEV_FILE_NO_NUMBER;
  }
  UINTN Number = 0;
  for (; *Path >= '0' && *Path <= '9'; Path++) {
    if (Number > 100000) {
      return DEV_FILE_NO_NUMBER;
    }
    Number = Number * 10 + static_cast<UINTN>(*Path - '0');
  }
  return Number;
}

EFI_HANDLE HandleAt(EFI_HANDLE *List, UINTN Count, UINTN Index) {
  return Index < Count ? List[Index] : nullptr;
}

/// The file system whose label starts with Device (its low bytes; "_" for a blank), or -1.
INTN MatchLabel(const CHAR8 *Device, UINTN DeviceLength) {
  for (UINTN Index = 0; Index < mHandles.FsCount; Index++) {
    const EFI_FILE_SYSTEM_INFO *Info = mHandles.FsInfo[Index];
    if (Info == nullptr || DeviceLength == 0) {
      continue;
    }
    // The label is the record's last field; its room ends where the record does.
    UINTN Room = (Info->Size - SIZE_OF_EFI_FILE_SYSTEM_INFO) / sizeof(CHAR16);
    const CHAR16 *Label = Info->VolumeLabel;
    UINTN At = 0;
    for (; At < DeviceLength && At < Room && Label[At] != 0; At++) {
      CHAR8 Want = Device[At] == '_' ? ' ' : Device[At];
      if (static_cast<CHAR8>(Label[At] & 0xFF) != Want) {
        break;
      }
    }
    if (At == DeviceLength) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

/// Information of a file or volume, allocated at the size the first call asks for.
EFI_STATUS ReadInfo(EFI_FILE_PROTOCOL *File, EFI_GUID *Type, UINTN Minimum, VOID **Info) {
  UINTN Size = 0;
  EFI_STATUS Status = File->GetInfo(File, Type, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  if (Size < Minimum) {
    return EFI_DEVICE_ERROR;
  }
  VOID *Buffer = MemAllocZeroed(Size + sizeof(CHAR16));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = File->GetInfo(File, Type, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Buffer);
    return Status;
  }
  *Info = Buffer;
  return EFI_SUCCESS;
}

/// The volume information of a file system, or NULL.
EFI_FILE_SYSTEM_INFO *ReadVolumeInfo(EFI_HANDLE Handle) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  VOID *Info = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid,
                                     reinterpret_cast<VOID **>(&Fs))) &&
      !EFI_ERROR(Fs->OpenVolume(Fs, &Root))) {
    if (EFI_ERROR(ReadInfo(Root, &gEfiFileSystemInfoGuid, SIZE_OF_EFI_FILE_SYSTEM_INFO, &Info))) {
      Info = nullptr;
    }
    Root->Close(Root);
  }
  return static_cast<EFI_FILE_SYSTEM_INFO *>(Info);
}

VOID LocateList(EFI_GUID *Protocol, EFI_HANDLE **List, UINTN *Count) {
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, Count, List))) {
    *List = nullptr;
    *Count = 0;
  }
}

/// Undoes what a failed open took; the record itself lives on the caller's stack.
VOID ReleaseParts(DevFile *Record) {
  if (Record->File != nullptr) {
    Record->File->Close(Record->File);
    Record->File = nullptr;
  }
  if (Record->DataOwned) {
    FreeAndNull(&Record->Data);
  }
  FreeAndNull(&Record->DevicePath);
  FreeAndNull(&Record->FileInfo);
  FreeAndNull(&Record->FsInfo);
}

/// The handle's device path with a file-path node of Path behind it.
EFI_STATUS AppendFileNode(DevFile *Record, const CHAR8 *Path) {
  if (*Path == '\0') {
    Path = "\\";
  }
  UINTN Length = BoundedLength(Path, DEV_FILE_MAX_PATH);
  if (Length > DEV_FILE_MAX_PATH) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Wide[DEV_FILE_MAX_PATH + 1];
  for (UINTN Index = 0; Index <= Length; Index++) {
    Wide[Index] = static_cast<UINT8>(Path[Index]);
  }
  Record->DevicePath = BuildFileDevicePath(Record->Handle, Wide);
  return Record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

/// A file-system file (kind 3), or the media and size of a block device (kind 4).
EFI_STATUS DevFileOpenFs(DevFile *Record, const CHAR8 *Path, UINT64 OpenMode) {
  EFI_STATUS Status = AppendFileNode(Record, Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Record->Handle, &gEfiBlockIoProtocolGuid,
                                     reinterpret_cast<VOID **>(&BlockIo))) &&
      BlockIo->Media != nullptr) {
    Record->Media = *BlockIo->Media;
    UINT64 Blocks = Record->Media.LastBlock + 1;
    Record->Size = Blocks != 0 && Record->Media.BlockSize <= DEV_FILE_MAX_OFFSET / Blocks
                       ? Record->Media.BlockSize * Blocks
                       : 0;
  }
  if (Record->Kind == DEV_FILE_BLOCK) {
    Record->DataSize = Record->Size;
    return BlockIo != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = gBS->HandleProtocol(Record->Handle, &gEfiSimpleFileSystemProtocolGuid,
                               reinterpret_cast<VOID **>(&Fs));
  if (EFI_ERROR(Status) || EFI_ERROR(Status = Fs->OpenVolume(Fs, &Root))) {
    return Status;
  }
  VOID *Info = nullptr;
  Status = ReadInfo(Root, &gEfiFileSystemInfoGuid, SIZE_OF_EFI_FILE_SYSTEM_INFO, &Info);
  Record->FsInfo = static_cast<EFI_FILE_SYSTEM_INFO *>(Info);
  if (!EFI_ERROR(Status)) {
    CHAR16 Wide[DEV_FILE_MAX_PATH + 1];
    UINTN Length = BoundedLength(*Path == '\0' ? "\\" : Path, DEV_FILE_MAX_PATH);
    const CHAR8 *Name = *Path == '\0' ? "\\" : Path;
    for (UINTN Index = 0; Index <= Length; Index++) {
      Wide[Index] = static_cast<UINT8>(Name[Index]);
    }
    Status = Root->Open(Root, &Record->File, Wide, OpenMode, 0);
    if (EFI_ERROR(Status)) {
      Record->File = nullptr;
    }
  }
  if (!EFI_ERROR(Status)) {
    Info = nullptr;
    Status = ReadInfo(Record->File, &gEfiFileInfoGuid, SIZE_OF_EFI_FILE_INFO, &Info);
    Record->FileInfo = static_cast<EFI_FILE_INFO *>(Info);
  }
  if (!EFI_ERROR(Status)) {
    Record->Size = Record->DataSize = Record->FileInfo->FileSize;
  }
  Root->Close(Root);
  return Status;
}

/// Whether Name abbreviates the GUID's text: equal digits, letter case and hyphens
/// aside, until one of the two texts ends.
BOOLEAN MatchGuidText(const CHAR8 *Name, const EFI_GUID *Guid) {
  CHAR16 Text[40];
  WideFormat(Text, u"%g", Guid);
  const CHAR16 *G = Text;
  for (;;) {
    while (*Name == '-') {
      Name++;
    }
    while (*G == u'-') {
      G++;
    }
    if (*Name == '\0' || *G == 0) {
      return TRUE;
    }
    if (LowerAscii(*Name) != LowerAscii(static_cast<CHAR8>(*G))) {
      return FALSE;
    }
    Name++;
    G++;
  }
}

/// Whether the file's user-interface name equals Name, letter case aside.
BOOLEAN MatchUiName(EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv, const EFI_GUID *File, const CHAR8 *Name) {
  VOID *Section = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  if (EFI_ERROR(
          Fv->ReadSection(Fv, File, DEV_FILE_UI_SECTION, 0, &Section, &Size, &Authentication))) {
    return FALSE;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Section);
  UINTN Chars = Size / sizeof(CHAR16);
  UINTN At = 0;
  BOOLEAN Equal = TRUE;
  for (; At < Chars && Bytes[2 * At] != 0; At++) {
    if (Name[At] == '\0' || LowerAscii(static_cast<CHAR8>(Bytes[2 * At])) != LowerAscii(Name[At])) {
      Equal = FALSE;
      break;
    }
  }
  Equal = Equal && Name[At] == '\0';
  FreeAndNull(&Section);
  return Equal;
}

/// The volume's physical address and size, when it has Firmware Volume Block.
VOID ReadVolumeBlocks(DevFile *Record) {
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *Fvb = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Record->Handle, &gEfiFirmwareVolumeBlockProtocolGuid,
                                    reinterpret_cast<VOID **>(&Fvb)))) {
    return;
  }
  EFI_PHYSICAL_ADDRESS Base = 0;
  if (EFI_ERROR(Fvb->GetPhysicalAddress(Fvb, &Base))) {
    return;
  }
  Record->FvBase = Base;
  EFI_LBA Lba = 0;
  for (UINTN Range = 0; Range < DEV_FILE_MAX_RANGES; Range++) {
    UINTN BlockSize = 0, Blocks = 0;
    if (EFI_ERROR(Fvb->GetBlockSize(Fvb, Lba, &BlockSize, &Blocks)) || Blocks == 0) {
      break;
    }
    Record->FvSize += static_cast<UINT64>(BlockSize) * Blocks;
    Lba += Blocks;
  }
}

/// A firmware-volume file or section, or the whole volume (kind 2).
EFI_STATUS DevFileOpenFv(DevFile *Record, const CHAR8 *Name, UINT8 SectionType) {
  EFI_STATUS Status = gBS->HandleProtocol(Record->Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          reinterpret_cast<VOID **>(&Record->Fv));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ReadVolumeBlocks(Record);
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  gBS->HandleProtocol(Record->Handle, &gEfiDevicePathProtocolGuid,
                      reinterpret_cast<VOID **>(&VolumePath));
  if (*Name == '\0') {
    Record->DevicePath = DevicePathClone(VolumePath);
    Record->Size = Record->DataSize = Record->FvSize;
    return Record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Record->Fv;
  VOID *Key = MemAllocZeroed(Fv->KeySize != 0 ? Fv->KeySize : 1);
  if (Key == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN FileSize = 0;
  for (;;) {
    EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    Status = Fv->GetNextFile(Fv, Key, &Type, &Record->FileName, &Attributes, &FileSize);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (MatchGuidText(Name, &Record->FileName) || MatchUiName(Fv, &Record->FileName, Name)) {
      Record->FileType = Type;
      Record->FileAttributes = Attributes;
      break;
    }
  }
  FreeAndNull(&Key);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Record->SectionType = SectionType;
  Record->DataSize = FileSize;
  if (SectionType != 0) {
    // Read now to learn its length; the first read then finds it in place.
    VOID *Section = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    Status =
        Fv->ReadSection(Fv, &Record->FileName, SectionType, 0, &Section, &Size, &Authentication);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Record->Data = static_cast<UINT8 *>(Section);
    Record->DataOwned = TRUE;
    Record->DataSize = Size;
  }
  Record->Size = Record->DataSize;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof(Node));
  Node.FvFileName = Record->FileName;
  Record->DevicePath = DevicePathAddNode(VolumePath, &Node.Header);
  return Record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

/// A byte range of a block device (kind 4): START[:LENGTH] after the device part.
EFI_STATUS DevFileOpenBlock(DevFile *Record, const CHAR8 *Rest, UINT64 OpenMode) {
  EFI_STATUS Status = DevFileOpenFs(Record, "", OpenMode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Start = 0, Length = 0;
  const CHAR8 *Second = Rest;
  while (*Second != '\0' && *Second != ':') {
    Second++;
  }
  if (!ParseHex(Rest, &Start) || (*Second == ':' && !ParseHex(Second + 1, &Length))) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 DiskSize = Record->Size;
  if (Start > DiskSize || Length > DiskSize - Start) {
    return EFI_INVALID_PARAMETER; // the range leaves the disk
  }
  Record->DiskOffset = Start;
  Record->Size = Record->DataSize = Length != 0 ? Length : DiskSize - Start;
  return EFI_SUCCESS;
}

EFI_STATUS DevFileOpenLoadFile(DevFile *Record) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Record->Handle, &gEfiLoadFileProtocolGuid,
                                          reinterpret_cast<VOID **>(&Record->LoadFile));
  if (EFI_ERROR(Status) ||
      EFI_ERROR(Status = gBS->HandleProtocol(Record->Handle, &gEfiDevicePathProtocolGuid,
                                             reinterpret_cast<VOID **>(&Path)))) {
    return Status;
  }
  Record->DevicePath = DevicePathClone(Path);
  return Record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

/// The firmware-volume part: the name without one leading separator, and the
/// section type after its last colon (hexadecimal) when it has one.
EFI_STATUS DevFileOpenFvPath(DevFile *Record, const CHAR8 *Rest, UINT8 DefaultSectionType) {
  if (*Rest == '/' || *Rest == '\\') {
    Rest++;
  }
  CHAR8 Name[DEV_FILE_MAX_PATH + 1];
  UINTN Length = BoundedLength(Rest, DEV_FILE_MAX_PATH);
  CopyMem(Name, Rest, Length);
  Name[Length] = '\0';
  UINT8 Section = DefaultSectionType;
  UINTN FirstColon = 0;
  while (FirstColon < Length && Name[FirstColon] != ':') {
    FirstColon++;
  }
  if (FirstColon < Length) {
    UINTN LastColon = Length - 1;
    while (Name[LastColon] != ':') {
      LastColon--;
    }
    UINT64 Type = 0;
    if (!ParseHex(Name + LastColon + 1, &Type) || Type > 0xFF) {
      return EFI_INVALID_PARAMETER;
    }
    Section = static_cast<UINT8>(Type);
    Name[FirstColon] = '\0';
  }
  return DevFileOpenFv(Record, Name, Section);
}

/// Fills Record for Path; Record's parts are released by the caller on failure.
EFI_STATUS DevFileOpenParts(DevFile *Record, const CHAR8 *Path, UINTN PathLength, UINT64 OpenMode,
                            UINT8 DefaultSectionType) {
  UINTN Colon = 0;
  while (Colon < PathLength && Path[Colon] != ':') {
    Colon++;
  }
  if (Colon == PathLength) {
    return EFI_NOT_FOUND; // relative to a default directory, which the framework never sets
  }
  const CHAR8 *Rest = Path[Colon + 1] != '\0' ? Path + Colon + 1 : "\\";
  UINTN Number = DeviceNumber(Path);
  INTN Label = MatchLabel(Path, Colon);
  CHAR8 First = LowerAscii(Path[0]);
  CHAR8 Second = Colon > 1 ? LowerAscii(Path[1]) : '\0';
  if (Label >= 0 || (First == 'f' && Second == 's')) {
    Record->Kind = DEV_FILE_FS;
    Record->Handle =
        Label >= 0 ? mHandles.Fs[Label] : HandleAt(mHandles.Fs, mHandles.FsCount, Number);
    return Record->Handle != nullptr ? DevFileOpenFs(Record, Rest, OpenMode) : EFI_NOT_FOUND;
  }
  if (First == 'f' && Second == 'v') {
    Record->Kind = DEV_FILE_FV;
    Record->Handle = HandleAt(mHandles.Fv, mHandles.FvCount, Number);
    return Record->Handle != nullptr
               ? DevFileOpenFvPath(Record, Path + Colon + 1, DefaultSectionType)
               : EFI_NOT_FOUND;
  }
  if (First == 'b') {
    Record->Kind = DEV_FILE_BLOCK;
    Record->Handle = HandleAt(mHandles.Block, mHandles.BlockCount, Number);
    return Record->Handle != nullptr ? DevFileOpenBlock(Record, Path + Colon + 1, OpenMode)
                                     : EFI_NOT_FOUND;
  }
  if (First == 'l') {
    Record->Kind = DEV_FILE_LOAD_FILE;
    Record->Handle = HandleAt(mHandles.Ld, mHandles.LdCount, Number);
    return Record->Handle != nullptr ? DevFileOpenLoadFile(Record) : EFI_NOT_FOUND;
  }
  // Memory ranges ("a") are refused: a path text must not read any address it names.
  return EFI_UNSUPPORTED;
}

BOOLEAN IsDevFile(const DevFile *File) {
  if (File == nullptr) {
    return FALSE;
  }
  UINT32 Head, Tail;
  CopyMem(&Head, reinterpret_cast<const UINT8 *>(File) - sizeof(Head), sizeof(Head));
  CopyMem(&Tail, reinterpret_cast<const UINT8 *>(File) + sizeof(DevFile), sizeof(Tail));
  return Head == DEV_FILE_HEAD && Tail == DEV_FILE_TAIL;
}

/// The firmware-volume file or section, read on the first read and kept.
EFI_STATUS LoadFvData(DevFile *File) {
  if (File->Data != nullptr) {
    return EFI_SUCCESS;
  }
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EFI_STATUS Status;
  if (File->SectionType != 0) {
    Status = File->Fv->ReadSection(File->Fv, &File->FileName, File->SectionType, 0, &Buffer, &Size,
                                   &Authentication);
  } else {
    EFI_FV_FILETYPE Type;
    EFI_FV_FILE_ATTRIBUTES Attributes;
    Status = File->Fv->ReadFile(File->Fv, &File->FileName, &Buffer, &Size, &Type, &Attributes,
                                &Authentication);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  File->Data = static_cast<UINT8 *>(Buffer);
  File->DataOwned = TRUE;
  // Never read past what the volume handed out, whatever the walk reported.
  if (Size < File->Size) {
    File->Size = File->DataSize = Size;
  }
  return EFI_SUCCESS;
}

} // namespace

VOID DevFileFreeHandles(VOID) {
  for (UINTN Index = 0; Index < mHandles.FsCount && mHandles.FsInfo != nullptr; Index++) {
    FreeAndNull(&mHandles.FsInfo[Index]);
  }
  FreeAndNull(&mHandles.FsInfo);
  FreeAndNull(&mHandles.Block);
  FreeAndNull(&mHandles.Fv);
  FreeAndNull(&mHandles.Ld);
  FreeAndNull(&mHandles.Fs);
  ZeroMem(&mHandles, sizeof(mHandles));
}

VOID DevFileRefreshHandles(VOID) {
  DevFileFreeHandles();
  LocateList(&gEfiBlockIoProtocolGuid, &mHandles.Block, &mHandles.BlockCount);
  LocateList(&gEfiFirmwareVolume2ProtocolGuid, &mHandles.Fv, &mHandles.FvCount);
  LocateList(&gEfiLoadFileProtocolGuid, &mHandles.Ld, &mHandles.LdCount);
  LocateList(&gEfiSimpleFileSystemProtocolGuid, &mHandles.Fs, &mHandles.FsCount);
  mHandles.FsInfo = static_cast<EFI_FILE_SYSTEM_INFO **>(
      MemAllocZeroed((mHandles.FsCount + 1) * sizeof(EFI_FILE_SYSTEM_INFO *)));
  if (mHandles.FsInfo == nullptr) {
    mHandles.FsCount = 0;
    return;
  }
  for (UINTN Index = 0; Index < mHandles.FsCount; Index++) {
    mHandles.FsInfo[Index] = ReadVolumeInfo(mHandles.Fs[Index]);
  }
}

BOOLEAN DevFileFsIndex(EFI_HANDLE Handle, UINTN *Index) {
  DevFileRefreshHandles();
  for (UINTN At = 0; Handle != nullptr && At < mHandles.FsCount; At++) {
    if (mHandles.Fs[At] == Handle) {
      *Index = At;
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// The record of a successful open moved into its marked block; on failure
// (of the open or of the block) its parts are released.
DevFile *Publish(DevFile *Record, EFI_STATUS Status) {
  UINT8 *Block = nullptr;
  if (!EFI_ERROR(Status)) {
    Block = static_cast<UINT8 *>(MemAllocZeroed(DEV_FILE_LEAD + sizeof(DevFile) + sizeof(UINT32)));
  }
  if (Block == nullptr) {
    ReleaseParts(Record);
    return nullptr;
  }
  UINT32 Head = DEV_FILE_HEAD, Tail = DEV_FILE_TAIL;
  CopyMem(Block + DEV_FILE_LEAD - sizeof(Head), &Head, sizeof(Head));
  CopyMem(Block + DEV_FILE_LEAD, Record, sizeof(*Record));
  CopyMem(Block + DEV_FILE_LEAD + sizeof(DevFile), &Tail, sizeof(Tail));
  return reinterpret_cast<DevFile *>(Block + DEV_FILE_LEAD);
}

} // namespace

DevFile *DevFileOpen(const CHAR8 *Path, UINT64 OpenMode, UINT8 DefaultSectionType) {
  DevFileRefreshHandles();
  return DevFileOpenListed(Path, OpenMode, DefaultSectionType);
}

DevFile *DevFileOpenListed(const CHAR8 *Path, UINT64 OpenMode, UINT8 DefaultSectionType) {
  if (Path == nullptr || Path[0] == '\0') {
    return nullptr;
  }
  UINTN Length = BoundedLength(Path, DEV_FILE_MAX_PATH);
  if (Length > DEV_FILE_MAX_PATH) {
    return nullptr;
  }
  DevFile Record;
  ZeroMem(&Record, sizeof(Record));
  return Publish(&Record, DevFileOpenParts(&Record, Path, Length, OpenMode, DefaultSectionType));
}

DevFile *DevFileOpenOnVolume(EFI_HANDLE Volume, const CHAR8 *Path, UINT64 OpenMode) {
  BOOLEAN Listed = FALSE;
  for (UINTN At = 0; Volume != nullptr && At < mHandles.FsCount; At++) {
    Listed = Listed || mHandles.Fs[At] == Volume;
  }
  if (!Listed || Path == nullptr || Path[0] == '\0' ||
      BoundedLength(Path, DEV_FILE_MAX_PATH) > DEV_FILE_MAX_PATH) {
    return nullptr;
  }
  DevFile Record;
  ZeroMem(&Record, sizeof(Record));
  Record.Kind = DEV_FILE_FS;
  Record.Handle = Volume;
  return Publish(&Record, DevFileOpenFs(&Record, Path, OpenMode));
}

EFI_STATUS DevFileRead(DevFile *File, VOID *Buffer, UINT64 *Length) {
  if (!IsDevFile(File) || Length == nullptr || (Buffer == nullptr && *Length != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Kind == DEV_FILE_LOAD_FILE) {
    DevFileGetSize(File); // the device's file may have changed since the open
  }
  if (File->Position > File->Size || *Length > File->Size - File->Position) {
    return EFI_END_OF_FILE;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  switch (File->Kind) {
  case DEV_FILE_LOAD_FILE: {
    // The whole file, whatever the position, which stays.
    UINTN Size = static_cast<UINTN>(*Length);
    Status = File->LoadFile->LoadFile(File->LoadFile, File->DevicePath, FALSE, &Size, Buffer);
    *Length = Size;
    return Status;
  }
  case DEV_FILE_FV:
    if (CompareGuid(&File->FileName, &mZeroGuid)) {
      CopyMem(Buffer, reinterpret_cast<const VOID *>(File->FvBase + File->Position),
              static_cast<UINTN>(*Length));
      break;
    }
    if (EFI_ERROR(Status = LoadFvData(File))) {
      return Status;
    }
    if (File->Position > File->Size || *Length > File->Size - File->Position) {
      return EFI_END_OF_FILE;
    }
    [[fallthrough]];
  case DEV_FILE_MEMORY:
    CopyMem(Buffer, File->Data + File->Position, static_cast<UINTN>(*Length));
    break;
  case DEV_FILE_FS: {
    UINTN Size = static_cast<UINTN>(*Length);
    Status = File->File->Read(File->File, &Size, Buffer);
    *Length = Size;
    break;
  }
  case DEV_FILE_BLOCK: {
    EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
    Status = gBS->HandleProtocol(File->Handle, &gEfiDiskIoProtocolGuid,
                                 reinterpret_cast<VOID **>(&DiskIo));
    if (!EFI_ERROR(Status)) {
      Status = DiskIo->ReadDisk(DiskIo, File->Media.MediaId, File->DiskOffset + File->Position,
                                static_cast<UINTN>(*Length), Buffer);
    }
    break;
  }
  default:
    return EFI_INVALID_PARAMETER;
  }
  File->Position += *Length;
  return Status;
}

EFI_STATUS DevFileSeek(DevFile *File, UINT64 Offset, UINT32 Origin) {
  if (!IsDevFile(File)) {
    return EFI_INVALID_PARAMETER;
  }
  if (File->Kind == DEV_FILE_LOAD_FILE) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Position;
  switch (Origin) {
  case 0:
    Position = Offset;
    break;
  case 1:
    if (Offset > DEV_FILE_MAX_OFFSET - File->Position) {
      return EFI_NOT_FOUND;
    }
    Position = File->Position + Offset;
    break;
  case 2:
    if (Offset != 0) {
      return EFI_UNSUPPORTED;
    }
    Position = File->Size;
    break;
  default:
    return EFI_NOT_FOUND;
  }
  if (Position > File->Size) {
    return EFI_NOT_FOUND;
  }
  if (File->File != nullptr) {
    EFI_STATUS Status = File->File->SetPosition(File->File, Position);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  File->Position = Position;
  return EFI_SUCCESS;
}

UINT64 DevFileGetSize(DevFile *File) {
  if (!IsDevFile(File)) {
    return 0;
  }
  if (File->Kind != DEV_FILE_LOAD_FILE) {
    return File->DataSize;
  }
  UINTN Size = 0;
  if (File->LoadFile->LoadFile(File->LoadFile, File->DevicePath, FALSE, &Size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  File->Size = File->DataSize = Size;
  return Size;
}

EFI_STATUS DevFileClose(DevFile *File) {
  if (!IsDevFile(File)) {
    return EFI_INVALID_PARAMETER;
  }
  ReleaseParts(File);
  UINT8 *Block = reinterpret_cast<UINT8 *>(File) - DEV_FILE_LEAD;
  FreeAndNull(&Block);
  return EFI_SUCCESS;
}
