// Disks and volume blocks in memory. Each device is a private record that
// embeds its protocols, found again from This by the protocol's offset; the
// records live until the process ends, as the handles they sit on do.
#include "sim/storage/BlockDevice.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/uefi/PiFirmwareVolume.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/DiskIo.h"
#include "platform/uefi/Protocol/FirmwareVolumeBlock.h"
#include "sim/core/SimCore.h"
#include "sim/storage/FvReader.h"

namespace sim {
namespace {

// A disk record backs two protocols at once: Block I/O and Disk I/O calls find their way back to
// the same record and end in Transfer, so what one writes the other reads. Size is settled at
// installation, while Bytes may stay empty until the first transfer that moves data. An installed
// record must stay where it is, since BlockIo points at the Media inside it and the handle holds
// the addresses of both protocols.
struct MemoryDisk {
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_DISK_IO_PROTOCOL DiskIo;
  EFI_BLOCK_IO_MEDIA Media;
  // In bytes, a whole number of blocks. Ranges are checked against this and not Bytes.size(),
  // which is 0 while Make is still pending.
  size_t Size = 0;
  std::vector<uint8_t> Bytes;               // Size bytes, once made
  std::vector<uint8_t> (*Make)() = nullptr; // until then, what makes them
};

// A firmware volume served in place: Bytes is a view that owns nothing, so Owner has to be held as
// long as the record. Fvb must stay the first member, because FromFvb casts the protocol pointer
// straight to the record.
struct VolumeBlocks {
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL Fvb;
  // Never written, so the bytes may be another's (the volume's own image).
  std::shared_ptr<const void> Owner;
  std::span<const uint8_t> Bytes;

  fv::VolumeInfo Info; // the header as the checked reader read it
};

// The list holds pointers rather than records, so its growth moves no record whose address is
// installed on a handle.
std::vector<std::unique_ptr<MemoryDisk>> &Disks() {
  static std::vector<std::unique_ptr<MemoryDisk>> List;
  return List;
}

std::vector<std::unique_ptr<VolumeBlocks>> &Volumes() {
  static std::vector<std::unique_ptr<VolumeBlocks>> List;
  return List;
}

// This must be the BlockIo inside a MemoryDisk; a copy of the protocol structure would lead to
// unrelated memory.
MemoryDisk *FromBlockIo(EFI_BLOCK_IO_PROTOCOL *This) {
  return reinterpret_cast<MemoryDisk *>(reinterpret_cast<uint8_t *>(This) -
                                        offsetof(MemoryDisk, BlockIo));
}

MemoryDisk *FromDiskIo(EFI_DISK_IO_PROTOCOL *This) {
  return reinterpret_cast<MemoryDisk *>(reinterpret_cast<uint8_t *>(This) -
                                        offsetof(MemoryDisk, DiskIo));
}

/// The byte range [Offset, Offset + Size) checked against the disk and its media id.
EFI_STATUS CheckRange(const MemoryDisk *Disk, uint32_t MediaId, uint64_t Offset, uint64_t Size,
                      const void *Buffer) {
  if (MediaId != Disk->Media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (Buffer == nullptr && Size != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Written as a subtraction because Offset + Size could wrap. With a 1024-byte disk, 100 bytes at
  // 1000 fail since 24 remain, and 0 bytes at 1024 pass.
  if (Offset > Disk->Size || Size > Disk->Size - Offset) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) {
  return EFI_SUCCESS;
}

/// A read or write of Size bytes at Offset; Buffer is the caller's side.
EFI_STATUS Transfer(MemoryDisk *Disk, uint32_t MediaId, uint64_t Offset, UINTN Size, VOID *Buffer,
                    bool Write) {
  EFI_STATUS Status = CheckRange(Disk, MediaId, Offset, Size, Buffer);
  // An empty transfer is still checked, but it neither builds the image nor touches Buffer, which
  // may be null then.
  if (Status == EFI_SUCCESS && Size != 0) {
    // The image is made on the first transfer that moves data. It must have exactly Size bytes
    // before At is computed, as the range was checked against Size; clearing Make keeps a second
    // build from wiping out later writes.
    if (Disk->Make != nullptr) {
      Disk->Bytes = Disk->Make();
      Disk->Bytes.resize(Disk->Size);
      Disk->Make = nullptr;
    }
    uint8_t *At = Disk->Bytes.data() + Offset;
    std::memcpy(Write ? At : Buffer, Write ? Buffer : At, Size);
  }
  return Status;
}

/// Block I/O moves whole blocks from a block that exists.
EFI_STATUS BlockTransfer(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                         VOID *Buffer, bool Write) {
  MemoryDisk *Disk = FromBlockIo(This);
  // InstallDisk refuses a BlockSize of 0, so the remainder is defined.
  if (Size % Disk->Media.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Checked before the multiplication below, which then cannot wrap. On a 2048-byte disk of
  // 512-byte blocks LastBlock is 3: block 4 is refused here even for 0 bytes, while 1024 bytes
  // from block 3 get through to CheckRange, which refuses them because 512 remain.
  if (Lba > Disk->Media.LastBlock) {
    return EFI_INVALID_PARAMETER;
  }
  return Transfer(Disk, MediaId, Lba * Disk->Media.BlockSize, Size, Buffer, Write);
}

EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                            UINTN BufferSize, VOID *Buffer) {
  return BlockTransfer(This, MediaId, Lba, BufferSize, Buffer, false);
}

EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                             UINTN BufferSize, VOID *Buffer) {
  return BlockTransfer(This, MediaId, Lba, BufferSize, Buffer, true);
}

// Writes land in Bytes as they are made, so nothing waits to be flushed.
EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *) {
  return EFI_SUCCESS;
}

// Disk I/O addresses bytes, so the whole-block rules of BlockTransfer don't apply: 4 bytes at
// offset 510 may straddle two 512-byte blocks.
EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                           UINTN BufferSize, VOID *Buffer) {
  return Transfer(FromDiskIo(This), MediaId, Offset, BufferSize, Buffer, false);
}

EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                            UINTN BufferSize, VOID *Buffer) {
  return Transfer(FromDiskIo(This), MediaId, Offset, BufferSize, Buffer, true);
}

VolumeBlocks *FromFvb(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This) {
  return reinterpret_cast<VolumeBlocks *>(This); // Fvb is the record's first member
}

EFI_STATUS EFIAPI FvbGetAttributes(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                   EFI_FVB_ATTRIBUTES_2 *Attributes) {
  if (Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = FromFvb(This)->Info.Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbSetAttributes(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, EFI_FVB_ATTRIBUTES_2 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FvbGetPhysicalAddress(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                        EFI_PHYSICAL_ADDRESS *Address) {
  if (Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Address = reinterpret_cast<uintptr_t>(FromFvb(This)->Bytes.data());
  return EFI_SUCCESS;
}

/// The byte offset of Lba and the range it lies in; false past the last block.
bool FindBlock(const VolumeBlocks *Volume, EFI_LBA Lba, uint64_t *Offset, size_t *Range,
               uint64_t *Left) {
  uint64_t Base = 0;
  // Each range passed takes its blocks off Lba and adds its bytes to Base. For 4 blocks of 4096
  // then 2 of 65536, block 5 becomes block 1 of the second range: offset 16384 + 65536 = 81920,
  // with 1 block left.
  for (size_t Index = 0; Index < Volume->Info.BlockMap.size(); Index++) {
    const EFI_FV_BLOCK_MAP_ENTRY &Entry = Volume->Info.BlockMap[Index];
    if (Lba < Entry.NumBlocks) {
      *Offset = Base + Lba * Entry.Length;
      *Range = Index;
      *Left = Entry.NumBlocks - Lba;
      return true;
    }
    Lba -= Entry.NumBlocks;
    // Widened before multiplying, since the product of two 32-bit fields may pass 4 GiB.
    Base += static_cast<uint64_t>(Entry.NumBlocks) * Entry.Length;
  }
  return false;
}

// The count runs from Lba to the end of its range, not over the whole range: block 1 of a range of
// 4 reports 3.
EFI_STATUS EFIAPI FvbGetBlockSize(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba,
                                  UINTN *BlockSize, UINTN *NumberOfBlocks) {
  VolumeBlocks *Volume = FromFvb(This);
  uint64_t Offset, Left;
  size_t Range;
  if (BlockSize == nullptr || NumberOfBlocks == nullptr ||
      !FindBlock(Volume, Lba, &Offset, &Range, &Left)) {
    return EFI_INVALID_PARAMETER;
  }
  *BlockSize = Volume->Info.BlockMap[Range].Length;
  *NumberOfBlocks = Left;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbRead(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba, UINTN Offset,
                          UINTN *NumBytes, UINT8 *Buffer) {
  VolumeBlocks *Volume = FromFvb(This);
  uint64_t Start, Left;
  size_t Range;
  if (NumBytes == nullptr || Buffer == nullptr || !FindBlock(Volume, Lba, &Start, &Range, &Left)) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t Length = Volume->Info.BlockMap[Range].Length;
  if (Offset > Length) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // A read stops at its block's end, as on flash.
  UINTN Count = static_cast<UINTN>(std::min<uint64_t>(*NumBytes, Length - Offset));
  std::memcpy(Buffer, Volume->Bytes.data() + Start + Offset, Count);
  // Compared before the count is overwritten, as it needs the size asked for. With 4096-byte
  // blocks, 200 bytes at offset 4000 copy 96, report 96 and return EFI_BAD_BUFFER_SIZE.
  EFI_STATUS Status = Count < *NumBytes ? EFI_BAD_BUFFER_SIZE : EFI_SUCCESS;
  *NumBytes = Count;
  return Status;
}

EFI_STATUS EFIAPI FvbWrite(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, EFI_LBA, UINTN, UINTN *,
                           UINT8 *) {
  return EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI FvbEraseBlocks(EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *, ...) {
  return EFI_ACCESS_DENIED;
}

} // namespace

namespace {

/// A disk of Size bytes (whole blocks): Image, or what Make makes when given.
EFI_STATUS InstallDisk(EFI_HANDLE Handle, size_t Size, std::vector<uint8_t> Image,
                       std::vector<uint8_t> (*Make)(), uint32_t BlockSize, uint32_t MediaId) {
  // At least one whole block is required, or LastBlock below would wrap around from 0.
  if (Handle == nullptr || BlockSize == 0 || Size < BlockSize) {
    return EFI_INVALID_PARAMETER;
  }
  auto Disk = std::make_unique<MemoryDisk>();
  // A partial last block is dropped: 1300 bytes in blocks of 512 give a Size of 1024 and a
  // LastBlock of 1.
  Disk->Size = Size / BlockSize * BlockSize;
  Image.resize(Make != nullptr ? 0 : Disk->Size);
  Disk->Bytes = std::move(Image);
  Disk->Make = Make;
  Disk->Media = {};
  Disk->Media.MediaId = MediaId;
  Disk->Media.MediaPresent = TRUE;
  Disk->Media.BlockSize = BlockSize;
  Disk->Media.IoAlign = 1;
  Disk->Media.LastBlock = Disk->Size / BlockSize - 1;
  Disk->BlockIo = {0x00010000, &Disk->Media, BlockReset, BlockRead, BlockWrite, BlockFlush};
  Disk->DiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, DiskRead, DiskWrite};
  // Handle is this function's own copy, so passing its address can't change the caller's variable;
  // being non-null, it gets the protocols added to it.
  EFI_STATUS Status = BootServices()->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiBlockIoProtocolGuid, &Disk->BlockIo, &gEfiDiskIoProtocolGuid, &Disk->DiskIo,
      nullptr);
  // Moving the unique_ptr leaves the record at its address, so the installed pointers stay good.
  // On failure the record is freed on return.
  if (Status == EFI_SUCCESS) {
    Disks().push_back(std::move(Disk));
  }
  return Status;
}

} // namespace

EFI_STATUS InstallMemoryDisk(EFI_HANDLE Handle, std::vector<uint8_t> Image, uint32_t BlockSize,
                             uint32_t MediaId) {
  // Taken beforehand, because argument order is unspecified and Image might already be moved from
  // when its size is read.
  size_t Size = Image.size();
  return InstallDisk(Handle, Size, std::move(Image), nullptr, BlockSize, MediaId);
}

EFI_STATUS InstallMemoryDiskMadeOnUse(EFI_HANDLE Handle, size_t Size,
                                      std::vector<uint8_t> (*Make)(), uint32_t BlockSize,
                                      uint32_t MediaId) {
  if (Make == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return InstallDisk(Handle, Size, {}, Make, BlockSize, MediaId);
}

EFI_STATUS InstallSharedFirmwareVolumeBlock(EFI_HANDLE Handle, std::shared_ptr<const void> Owner,
                                            std::span<const uint8_t> Image) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Volume = std::make_unique<VolumeBlocks>();
  std::string Why;
  // Parsing comes before installation because block lookups and attributes are answered from Info,
  // not from the raw header.
  if (fv::ParseVolumeHeader(Image, &Volume->Info, &Why) != EFI_SUCCESS) {
    Log("storage", "volume blocks refused: " + Why);
    return EFI_VOLUME_CORRUPTED;
  }
  Volume->Owner = std::move(Owner);
  Volume->Bytes = Image;
  Volume->Fvb = {FvbGetAttributes, FvbSetAttributes, FvbGetPhysicalAddress, FvbGetBlockSize,
                 FvbRead,          FvbWrite,         FvbEraseBlocks,        nullptr};
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, &gEfiFirmwareVolumeBlockProtocolGuid, EFI_NATIVE_INTERFACE, &Volume->Fvb);
  if (Status == EFI_SUCCESS) {
    Volumes().push_back(std::move(Volume));
  }
  return Status;
}

EFI_STATUS InstallFirmwareVolumeBlock(EFI_HANDLE Handle, const std::vector<uint8_t> &Image) {
  // The span views the shared copy, and the same pointer is handed over as Owner, so the caller
  // may drop Image afterwards.
  auto Copy = std::make_shared<const std::vector<uint8_t>>(Image);
  return InstallSharedFirmwareVolumeBlock(Handle, Copy, std::span<const uint8_t>(*Copy));
}

} // namespace sim
