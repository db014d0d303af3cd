// The board's devices that the framework reads by path: Block I/O and Disk I/O
// on the SATA disk, Firmware Volume Block on the board's volume, a Load File
// device (a boot server's file) and the interface-image service.
#include <cstring>

#include "platform/uefi/Protocol/LoadFile.h"
#include "sim/board/Board.h"
#include "sim/board/ImagePackageService.h"
#include "sim/core/SimCore.h"
#include "sim/storage/BlockDevice.h"
#include "sim/storage/FirmwareVolume.h"

namespace sim {

const EFI_GUID kBoardImagePackageGuid = {
    0x5E1C0A77, 0x2B9D, 0x4C61, {0x9A, 0x3E, 0x71, 0x0D, 0x42, 0xB8, 0x6C, 0x15}};

namespace {

constexpr uint32_t kDiskBlockSize = 512;
constexpr size_t kDiskSize = 1 << 20;
constexpr uint32_t kDiskMediaId = 1;
const EFI_GUID kLoadFileDeviceGuid = {
    0x0B3F6A42, 0x7D15, 0x4E8C, {0xB2, 0x61, 0x9C, 0x4A, 0x07, 0xE3, 0x5D, 0x28}};

EFI_STATUS EFIAPI BoardLoadFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                BOOLEAN, UINTN *BufferSize, VOID *Buffer) {
  if (FilePath == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> File = BoardLoadFileBytes();
  if (Buffer == nullptr || *BufferSize < File.size()) {
    *BufferSize = File.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, File.data(), File.size());
  *BufferSize = File.size();
  return EFI_SUCCESS;
}

EFI_LOAD_FILE_PROTOCOL mLoadFile = {BoardLoadFile};

const std::vector<uint8_t> &LoadFilePath() {
  static const std::vector<uint8_t> Path = MakeDevicePath({VendorNode(kLoadFileDeviceGuid)});
  return Path;
}

} // namespace

uint8_t BoardDiskByte(uint64_t Offset) {
  // Distinct bytes in every block and from block to block.
  return static_cast<uint8_t>(Offset * 7 + (Offset >> 9) * 13 + 1);
}

std::vector<uint8_t> BoardLoadFileBytes() {
  return GeneratedImage(0x4C44, 0, 0); // "LD"
}

namespace {

/// The default disk's bytes.
std::vector<uint8_t> BoardDiskImage() {
  // Every block is the first one plus a constant of its own (the byte's
  // offset times 7 wraps at each block), so blocks are filled a row of bytes
  // at a time rather than byte by byte.
  static_assert(kDiskBlockSize * 7 % 256 == 0 && kDiskSize % kDiskBlockSize == 0);
  uint8_t First[kDiskBlockSize];
  for (size_t Offset = 0; Offset < kDiskBlockSize; Offset++) {
    First[Offset] = BoardDiskByte(Offset);
  }
  std::vector<uint8_t> Image(kDiskSize);
  for (size_t Block = 0; Block < kDiskSize / kDiskBlockSize; Block++) {
    uint8_t Step = (uint8_t)(BoardDiskByte(Block * kDiskBlockSize) - First[0]);
    uint8_t *Row = Image.data() + Block * kDiskBlockSize;
    for (size_t Offset = 0; Offset < kDiskBlockSize; Offset++) {
      Row[Offset] = (uint8_t)(First[Offset] + Step);
    }
  }
  return Image;
}

} // namespace

EFI_STATUS InstallBoardDevices(EFI_HANDLE Disk, EFI_HANDLE Volume) {
  // Made when first read: a boot from the volume never reads it.
  EFI_STATUS Status =
      InstallMemoryDiskMadeOnUse(Disk, kDiskSize, BoardDiskImage, kDiskBlockSize, kDiskMediaId);
  if (EFI_ERROR(Status)) {
    Log("board", "disk blocks not installed: " + StatusText(Status));
    return Status;
  }
  // The blocks are those of the volume already installed on Volume, not a second copy.
  std::shared_ptr<const void> Owner;
  std::span<const uint8_t> VolumeImage;
  Status = SharedVolumeImage(Volume, &Owner, &VolumeImage)
               ? InstallSharedFirmwareVolumeBlock(Volume, std::move(Owner), VolumeImage)
               : EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    Log("board", "volume blocks not installed: " + StatusText(Status));
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  Status = BootServices()->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(LoadFilePath().data()),
      &gEfiLoadFileProtocolGuid, &mLoadFile, nullptr);
  if (EFI_ERROR(Status)) {
    Log("board", "load-file device not installed: " + StatusText(Status));
    return Status;
  }
  if (EFI_ERROR(Status = InstallImagePackageService())) {
    Log("board", "image-package service not installed: " + StatusText(Status));
    return Status;
  }
  // The front end loads the interface package when setup starts.
  AddImagePackage(kBoardImagePackageGuid, ControlImage, false);
  // The tree map's toggle images are a package of their own, there from the start.
  AddImagePackage(kTreeToggleImagePackageGuid, TreeToggleImage);
  return EFI_SUCCESS;
}

} // namespace sim
