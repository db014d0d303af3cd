// The board's PCI I/O: only the configuration space and the location are
// served; a driver asking for anything else (BARs, DMA) is told it is not
// supported, which no driver of this board does.
#include "sim/board/PciIo.h"

#include <deque>

#include "platform/uefi/Protocol/PciIo.h"
#include "sim/board/Board.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// The protocol database is given pointers to Io and to the bytes of Path, so a record must stay at
// its address once installed. The deque allows this: adding or removing at its end leaves the
// other elements where they are.
struct PCI_FUNCTION {
  EFI_PCI_IO_PROTOCOL Io;
  uint8_t Bus, Device, Function;
  std::vector<uint8_t> Path;
};

// Instances live for the process: a handle of an ended core is simply dead.
std::deque<PCI_FUNCTION> mFunctions;

constexpr uint32_t kConfigSize = 0x1000;

// Recognises an instance by the address of its Io member, so a copied protocol structure is not
// found and yields null, as a null This does.
PCI_FUNCTION *FunctionOf(EFI_PCI_IO_PROTOCOL *This) {
  for (PCI_FUNCTION &F : mFunctions) {
    if (&F.Io == This) {
      return &F;
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                             UINT32 Offset, UINTN Count, VOID *Buffer) {
  PCI_FUNCTION *F = FunctionOf(This);
  // Only the four plain widths pass, encoded 0 to 3 for 1, 2, 4 and 8 bytes; the FIFO and fill
  // widths come after them in the enumeration and are refused.
  if (F == nullptr || Buffer == nullptr || Width > EfiPciIoWidthUint64) {
    return EFI_INVALID_PARAMETER;
  }
  uint8_t Size = (uint8_t)(1u << Width);
  // Dividing the room left avoids overflow in Count * Size. At Offset 0xFFC with 4-byte reads, 4 /
  // 4 allows one; at 0x1000 only a Count of 0 passes.
  if (Offset > kConfigSize || Count > (kConfigSize - Offset) / Size) {
    return EFI_UNSUPPORTED;
  }
  // Each function owns 4 KiB of the configuration address: 03:00.0 starts at 0x300000, 00:01.2 at
  // 0xA000.
  uint32_t Base =
      ((uint32_t)F->Bus << 20) | ((uint32_t)F->Device << 15) | ((uint32_t)F->Function << 12);
  auto *Out = static_cast<uint8_t *>(Buffer);
  for (UINTN I = 0; I < Count; I++) {
    uint64_t Value = PciConfigValue(Base + Offset + (uint32_t)(I * Size), Size);
    for (uint8_t B = 0; B < Size; B++) {
      // Stored low byte first, one byte at a time, so Buffer needs no alignment.
      Out[I * Size + B] = (uint8_t)(Value >> (8 * B));
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT32, UINTN,
                              VOID *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                              UINTN *Function) {
  PCI_FUNCTION *F = FunctionOf(This);
  if (F == nullptr || Segment == nullptr || Bus == nullptr || Device == nullptr ||
      Function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Segment = 0;
  *Bus = F->Bus;
  *Device = F->Device;
  *Function = F->Function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unsupported(EFI_PCI_IO_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI NoBarAccess(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT8, UINT64,
                              UINTN, VOID *) {
  return EFI_UNSUPPORTED;
}

std::vector<uint8_t> RootNode() {
  // ACPI HID PNP0A03 (the PCI root bridge), UID 0.
  return {ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0};
}

// The node holds the function before the device, the reverse of the parameters; 6, 0 is its
// length, low byte first.
std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, Function, Device};
}

} // namespace

EFI_HANDLE InstallPciFunction(const std::vector<uint8_t> &Path, uint8_t Bus, uint8_t Device,
                              uint8_t Function) {
  // The record is placed in the deque before it is filled, so the addresses registered below are
  // its final ones.
  PCI_FUNCTION &F = mFunctions.emplace_back();
  F.Io = {};
  F.Io.PollMem = Unsupported;
  F.Io.PollIo = Unsupported;
  F.Io.Mem = {NoBarAccess, NoBarAccess};
  F.Io.Io = {NoBarAccess, NoBarAccess};
  F.Io.Pci = {ConfigRead, ConfigWrite};
  F.Io.CopyMem = Unsupported;
  F.Io.Map = Unsupported;
  F.Io.Unmap = Unsupported;
  F.Io.AllocateBuffer = Unsupported;
  F.Io.FreeBuffer = Unsupported;
  F.Io.Flush = Unsupported;
  F.Io.GetLocation = GetLocation;
  F.Io.Attributes = Unsupported;
  F.Io.GetBarAttributes = Unsupported;
  F.Io.SetBarAttributes = Unsupported;
  F.Bus = Bus;
  F.Device = Device;
  F.Function = Function;
  F.Path = Path;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiDevicePathProtocolGuid, F.Path.data(), &gEfiPciIoProtocolGuid, &F.Io, nullptr);
  if (EFI_ERROR(Status)) {
    Log("board", "PCI I/O not installed: " + StatusText(Status));
    // The failed record is still the last one, and a failed multiple install undoes its own
    // partial work, so no registered pointer refers to it.
    mFunctions.pop_back();
    return nullptr;
  }
  return Handle;
}

std::vector<uint8_t> BridgedSataControllerPath() {
  return MakeDevicePath({RootNode(), PciNode(0x01, 2), PciNode(0x00, 0)});
}

// Stops at the first function refused; those installed before it stay.
EFI_STATUS InstallBoardPciFunctions() {
  struct {
    // A path carries no bus number, so Bus is given separately and must match the path: the last
    // entry sits on bus 3, behind the bridge at 00:01.2.
    std::vector<uint8_t> Path;
    uint8_t Bus, Device, Function;
  } const Functions[] = {
      {MakeDevicePath({RootNode(), PciNode(0x11, 0)}), 0, 0x11, 0},
      {MakeDevicePath({RootNode(), PciNode(0x10, 0)}), 0, 0x10, 0},
      {MakeDevicePath({RootNode(), PciNode(0x01, 2)}), 0, 0x01, 2},
      {BridgedSataControllerPath(), 3, 0x00, 0},
  };
  for (const auto &F : Functions) {
    if (InstallPciFunction(F.Path, F.Bus, F.Device, F.Function) == nullptr) {
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

} // namespace sim
