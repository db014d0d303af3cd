// Fuzz target: path texts through DevFileOpen and FileStreamOpen, over a few
// fake devices (a labelled file system, a firmware volume with two files, a
// disk and a load-file device), so that every path form reaches its parser.
// The input is the path; reads go as far as the device allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/HostServices.h"
#include "gui/resource/DevFile.h"
#include "gui/resource/FileStream.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/DiskIo.h"

namespace {

// The four device handles: only their addresses matter.
char mFsHandle, mFvHandle, mDiskHandle, mLoadHandle;

// Only the second file has a name section (see FvReadSection), so a search by name has to get past
// the first.
const EFI_GUID mFiles[2] = {
    {0x7C04A583, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}},
    {0x0B1E55ED, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}}};

// Hands out a fresh pool block that the caller must free, as UEFI's firmware volume reads do when
// they allocate the buffer. The block has exactly Size bytes, so a read past the section or file
// is caught.
EFI_STATUS PoolCopy(const void *Data, UINTN Size, VOID **Buffer, UINTN *BufferSize) {
  *Buffer = MemAlloc(Size);
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Buffer, Data, Size);
  *BufferSize = Size;
  return EFI_SUCCESS;
}

// Nothing to release: the root is one static object shared by every open of the volume.
EFI_STATUS EFIAPI RootClose(EFI_FILE_PROTOCOL *) {
  return EFI_SUCCESS;
}

// No file is ever found, so a file system path is parsed and handed over but never yields an open
// file.
EFI_STATUS EFIAPI RootOpen(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *Name, UINT64,
                           UINT64) {
  while (*Name != 0) {
    Name++; // the name is read to its end, as a file system would
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI RootGetInfo(EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *Size, VOID *Buffer) {
  static const CHAR16 Label[] = u"USB DISK";
  // The fixed part plus the label with its terminator: 9 characters, or 18 bytes. A caller with
  // too small a buffer gets this size back and is expected to ask again.
  UINTN Need = SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(Label);
  if (Buffer == nullptr || *Size < Need) {
    *Size = Need;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Info = static_cast<EFI_FILE_SYSTEM_INFO *>(Buffer);
  std::memset(Info, 0, Need);
  Info->Size = Need;
  std::memcpy(Info->VolumeLabel, Label, sizeof(Label));
  return EFI_SUCCESS;
}

EFI_FILE_PROTOCOL mRoot;

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **Root) {
  *Root = &mRoot;
  return EFI_SUCCESS;
}

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL mFs;

EFI_STATUS EFIAPI FvGetNextFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, VOID *Key,
                                EFI_FV_FILETYPE *Type, EFI_GUID *Name,
                                EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  // The caller's key is the position in mFiles and must start at zero. It moves on after each
  // file, so the third call reports the end.
  UINT32 *Index = static_cast<UINT32 *>(Key);
  if (*Index >= 2) {
    return EFI_NOT_FOUND;
  }
  *Name = mFiles[*Index];
  *Type = EFI_FV_FILETYPE_FREEFORM;
  *Attributes = 0;
  *Size = 40;
  ++*Index;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvReadSection(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *Name,
                                EFI_SECTION_TYPE Type, UINTN, VOID **Buffer, UINTN *Size,
                                UINT32 *) {
  static const CHAR16 Ui[] = u"Splash.bmp";
  static const UINT8 Raw[24] = {'r', 'a', 'w'};
  // Type 0x15 exists for the second file alone, while type 0x19 is served for whatever name is
  // asked. Other types are not found.
  if (Type == 0x15 && CompareGuid(Name, &mFiles[1])) {
    return PoolCopy(Ui, sizeof(Ui), Buffer, Size);
  }
  return Type == 0x19 ? PoolCopy(Raw, sizeof(Raw), Buffer, Size) : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FvReadFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *, CONST EFI_GUID *, VOID **Buffer,
                             UINTN *Size, EFI_FV_FILETYPE *, EFI_FV_FILE_ATTRIBUTES *, UINT32 *) {
  // 40 bytes, the same size that FvGetNextFile reports. The two must be changed together.
  static const UINT8 File[40] = {'f', 'i', 'l', 'e'};
  return PoolCopy(File, sizeof(File), Buffer, Size);
}

EFI_FIRMWARE_VOLUME2_PROTOCOL mFv;

// The last block is 63, so the disk has 64 blocks of 512 bytes, 32768 in all. ReadDisk enforces
// the same limit.
EFI_BLOCK_IO_MEDIA mMedia = {1, FALSE, TRUE, FALSE, TRUE, FALSE, 512, 1, 63};
// The block functions are null: this interface only describes the medium, and the data comes
// through mDiskIo.
EFI_BLOCK_IO_PROTOCOL mBlockIo = {0x00010000, &mMedia, nullptr, nullptr, nullptr, nullptr};

EFI_STATUS EFIAPI ReadDisk(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64 Offset, UINTN Size,
                           VOID *Buffer) {
  // Subtracting avoids the wrap that Offset + Size could have. At offset 32760 only 8 bytes
  // remain, so a read of 16 is refused.
  if (Offset > 64 * 512 || Size > 64 * 512 - Offset) {
    return EFI_INVALID_PARAMETER;
  }
  std::memset(Buffer, 0x5A, Size);
  return EFI_SUCCESS;
}

EFI_DISK_IO_PROTOCOL mDiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, ReadDisk, nullptr};

EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN,
                           UINTN *Size, VOID *Buffer) {
  // A first call without a buffer, or with a small one, learns the size of 16. The second call
  // gets the data.
  if (Buffer == nullptr || *Size < 16) {
    *Size = 16;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memset(Buffer, 0x4C, 16);
  *Size = 16;
  return EFI_SUCCESS;
}

EFI_LOAD_FILE_PROTOCOL mLoadFile = {LoadFile};
UINT8 mEndPath[4] = {0x7F, 0xFF, 4, 0};

// Handle and GUID must both match, so a protocol is found only on its own device. The disk and the
// load-file handle carry two protocols each.
EFI_STATUS EFIAPI FakeHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Guid, VOID **Interface) {
  struct {
    void *Handle;
    EFI_GUID *Guid;
    void *Interface;
  } const Table[] = {
      {&mFsHandle, &gEfiSimpleFileSystemProtocolGuid, &mFs},
      {&mFvHandle, &gEfiFirmwareVolume2ProtocolGuid, &mFv},
      {&mDiskHandle, &gEfiBlockIoProtocolGuid, &mBlockIo},
      {&mDiskHandle, &gEfiDiskIoProtocolGuid, &mDiskIo},
      {&mLoadHandle, &gEfiLoadFileProtocolGuid, &mLoadFile},
      {&mLoadHandle, &gEfiDevicePathProtocolGuid, mEndPath},
  };
  for (const auto &Row : Table) {
    if (Row.Handle == Handle && CompareGuid(Row.Guid, Guid)) {
      *Interface = Row.Interface;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

// Each protocol known here has exactly one handle. The array is a pool block that passes to the
// caller, as with the real service. Disk I/O and device path are not searchable, though
// FakeHandleProtocol serves them.
EFI_STATUS EFIAPI FakeLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE, EFI_GUID *Guid, VOID *,
                                         UINTN *Count, EFI_HANDLE **Buffer) {
  void *Handle = CompareGuid(Guid, &gEfiSimpleFileSystemProtocolGuid)  ? &mFsHandle
                 : CompareGuid(Guid, &gEfiFirmwareVolume2ProtocolGuid) ? &mFvHandle
                 : CompareGuid(Guid, &gEfiBlockIoProtocolGuid)         ? &mDiskHandle
                 : CompareGuid(Guid, &gEfiLoadFileProtocolGuid)        ? &mLoadHandle
                                                                       : nullptr;
  if (Handle == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Buffer = static_cast<EFI_HANDLE *>(MemAlloc(sizeof(EFI_HANDLE)));
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  (*Buffer)[0] = Handle;
  *Count = 1;
  return EFI_SUCCESS;
}

// Must run after FuzzHostInit, which sets up gBS and leaves LocateHandleBuffer null. Running it
// again for each input just stores the same pointers.
void InstallFakes() {
  mRoot.Open = RootOpen;
  mRoot.Close = RootClose;
  mRoot.GetInfo = RootGetInfo;
  mFs.OpenVolume = OpenVolume;
  mFv.GetNextFile = FvGetNextFile;
  mFv.ReadSection = FvReadSection;
  mFv.ReadFile = FvReadFile;
  mFv.KeySize = sizeof(UINT32);
  gBS->HandleProtocol = FakeHandleProtocol;
  gBS->LocateHandleBuffer = FakeLocateHandleBuffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzHostInit();
  InstallFakes();
  // The path as a terminated text in a block of its own size.
  CHAR8 *Path = static_cast<CHAR8 *>(MemAlloc(Size + 1));
  if (Path == nullptr) {
    return 0;
  }
  std::memcpy(Path, Data, Size);
  // A zero byte inside the input ends the path early, and the bytes after it are not part of the
  // text.
  Path[Size] = '\0';
  DevFile *File = DevFileOpen(Path, EFI_FILE_MODE_READ, 0x19);
  if (File != nullptr) {
    UINT8 Buffer[64];
    // The request is limited to the buffer: a size of 40 asks for 40 bytes, a size of 100 for 64.
    UINT64 Length = DevFileGetSize(File) < sizeof(Buffer) ? DevFileGetSize(File) : sizeof(Buffer);
    DevFileRead(File, Buffer, &Length);
    DevFileSeek(File, 0, 2);
    DevFileClose(File);
  }
  // The same text goes through the second opener once the first file is closed. Nothing is read
  // from this stream.
  FileStreamClose(FileStreamOpenRead(Path));
  DevFileFreeHandles();
  FreeAndNull(&Path);
  return 0;
}
