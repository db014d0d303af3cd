// The drive table: which Disk Info handle sits on which of the board's SATA
// ports or its M.2 socket, and what the drive reports of itself. The port
// numbering follows the board's wiring of the CPU's and the chipset's SATA
// controllers, which depends on the processor.
#include "frontend/board/BoardInfo.h"

#include <stdarg.h>

#include "engine/SupportLib.h"
#include "platform/Hardware.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/ChipsetAttachment.h"
#include "platform/uefi/Protocol/DiskInfo.h"
#include "platform/uefi/Protocol/PciIo.h"

namespace {

// Holds finished display texts, colour codes included. BoardInfoGetDrive hands out pointers into
// it, so a new scan changes the text behind pointers already given out.
CHAR16 mDrives[BOARD_DRIVE_SLOTS][BOARD_DRIVE_TEXT_CHARS + 1];

/// The board's memory-mapped PCI configuration space, 4 KB per function.
constexpr UINT64 kEcamBase = 0xF8000000;

// Signatures in the form BoardReadCpuSignature returns, with base model and stepping cleared.
// These two are named because CpuMode treats them specially.
constexpr UINT32 kSignatureBristol = 0x660F00;
constexpr UINT32 kSignaturePinnacle = 0x800F00;

// Device and function numbers on bus 0 that the first PCI node of a drive's path is compared with,
// to tell CPU ports from chipset ports. M2Port is the CPU controller's channel that leads to the
// M.2 socket.
struct CPU_ROW {
  UINT32 Signature;
  UINT8 CpuBridgeDevice, CpuBridgeFunction;
  UINT8 ChipsetBridgeDevice, ChipsetBridgeFunction;
  UINT8 M2Port;
};

// The CPUs whose SATA wiring the board knows (package type 2).
const CPU_ROW mCpuRows[] = {
    {kSignatureBristol, 0x11, 0, 2, 4, 1},
    {kSignaturePinnacle, 8, 1, 1, 3, 3},
    {0x810F00, 8, 2, 1, 2, 1},
    {0x870F00, 8, 3, 1, 3, 5},
};

/// The bridges the chipset-attachment index selects among (bus 0).
struct BRIDGE {
  UINT8 Device, Function;
};
const BRIDGE mChipsetBridges[] = {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {1, 1}, {1, 2}, {1, 3}};

/// Chipset SATA ports by channel, counted from 1.
const UINT8 mChipsetPorts[] = {1, 2, 5, 6, 3, 4, 7, 8};

/// The chipset's own SATA functions (vendor and device id word).
const UINT32 mChipsetSataIds[] = {0x43B51022, 0x43B61022, 0x43B71022,
                                  0x43B81022, 0x43BD1022, 0x43C81022};

// The PCI subclass of a mass-storage function working as an IDE controller; ScanHandle compares it
// with the byte read from register 0x0A.
constexpr UINT8 kModeIde = 1;
constexpr UINTN kM2Slot = 6;

// Each field is masked to its width so that it cannot spill into the next. Bus 1, device 0,
// function 1, register 0x0A gives 0xF810100A.
UINT64 EcamAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return kEcamBase + ((UINT64)(Bus & 0xFF) << 20) + ((UINT64)(Device & 0x1F) << 15) +
         ((UINT64)(Function & 7) << 12) + (Register & 0xFFF);
}

UINT8 ConfigByte(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) {
  return PciRead8(PCI_LIB_ADDRESS(Bus, Device, Function, Register));
}

// Slot is not range-checked, so callers must pass less than BOARD_DRIVE_SLOTS. The value is
// formatted first and then joined to label and colour codes, which share the 127 characters with
// it.
VOID SetSlot(UINTN Slot, const CHAR16 *Label, const CHAR16 *Format, ...) {
  CHAR16 Value[BOARD_DRIVE_TEXT_CHARS + 1] = {};
  va_list Args;
  va_start(Args, Format);
  WideFormatV(Value, BOARD_DRIVE_TEXT_CHARS + 1, Format, Args);
  va_end(Args);
  WideFormatN(mDrives[Slot], BOARD_DRIVE_TEXT_CHARS + 1, u"%s%s%s%s", BOARD_TEXT_LABEL, Label,
              BOARD_TEXT_VALUE, Value);
}

// Port counts from 0 while the label counts from 1, so port 4 reads "SATA6G_5: ". It is ignored
// for the M.2 socket.
VOID PortLabel(CHAR16 (&Label)[16], UINTN Port, BOOLEAN M2) {
  if (M2) {
    WideFormat(Label, u"M.2: ");
  } else {
    WideFormat(Label, u"SATA6G_%d: ", (INT32)(Port + 1));
  }
}

struct PATH_FACTS {
  BOOLEAN Sata;
  BOOLEAN HasPci;
  UINT8 PciDevice, PciFunction; ///< of the first PCI node
};

// Walks the device path once and notes whether a SATA node occurs and where the path leaves the
// root bus. Later PCI nodes, such as the controller behind a bridge, do not replace the first.
PATH_FACTS ReadPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PATH_FACTS Facts = {};
  UINTN Bytes = CountDevicePathBytes(Path);
  const UINT8 *At = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= Bytes) {
    auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(At + Offset);
    UINT16 Length = DevicePathNodeLength(Node);
    // A node shorter than its own header would stall the walk and one reaching past the end would
    // read outside the path, so either ends it with the facts gathered so far.
    if (IsDevicePathEnd(Node) || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) ||
        Offset + Length > Bytes) {
      break;
    }
    if (Node->Type == MESSAGING_DEVICE_PATH && Node->SubType == MSG_SATA_DP) {
      Facts.Sata = TRUE;
    }
    if (!Facts.HasPci && Node->Type == HARDWARE_DEVICE_PATH && Node->SubType == HW_PCI_DP &&
        Length >= sizeof(PCI_DEVICE_PATH)) {
      auto *Pci = reinterpret_cast<const PCI_DEVICE_PATH *>(Node);
      Facts.HasPci = TRUE;
      Facts.PciDevice = Pci->Device;
      Facts.PciFunction = Pci->Function;
    }
    Offset += Length;
  }
  return Facts;
}

/// The chipset's SATA mode; FALSE when the chipset hangs on no bridge (the scan ends).
BOOLEAN ChipsetMode(UINT8 *Mode, BOOLEAN *Known) {
  *Known = FALSE;
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gVelkChipsetAttachmentProtocolGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    // Success with Known still false makes ScanHandle skip this handle and go on to the next one.
    return TRUE;
  }
  auto *Attach = static_cast<VELK_CHIPSET_ATTACHMENT_PROTOCOL *>(Interface);
  if (Attach->Attachment == nullptr) {
    return TRUE;
  }
  UINT8 Index = Attach->Attachment->BridgeIndex;
  if (Index == CHIPSET_ATTACHMENT_NO_BRIDGE) {
    return FALSE;
  }
  if (Index >= sizeof(mChipsetBridges) / sizeof(mChipsetBridges[0])) {
    return TRUE;
  }
  // Register 0x19 of a PCI bridge is its secondary bus number. The chipset's SATA function is then
  // looked up on that bus as device 0, function 1, and its subclass byte gives the mode.
  UINT8 Bus = ConfigByte(0, mChipsetBridges[Index].Device, mChipsetBridges[Index].Function, 0x19);
  *Mode = ConfigByte(Bus, 0, 1, 0x0A);
  *Known = TRUE;
  return TRUE;
}

// Returns the subclass byte of the CPU's SATA controller. For the first signature the controller
// sits directly on bus 0; for the others the bridge's secondary bus has to be read first, and the
// function number behind it depends on the CPU.
UINT8 CpuMode(const CPU_ROW &Row) {
  if (Row.Signature == kSignatureBristol) {
    return ConfigByte(0, 0x11, 0, 0x0A);
  }
  UINT8 Bus = ConfigByte(0, Row.CpuBridgeDevice, Row.CpuBridgeFunction, 0x19);
  return ConfigByte(Bus, 0, Row.Signature == kSignaturePinnacle ? 2 : 0, 0x0A);
}

/// The identify data of a drive in a pool buffer of at least 512 bytes (zero past what it gave).
UINT16 *IdentifyDrive(EFI_DISK_INFO_PROTOCOL *Info) {
  const UINT32 Wanted = 512;
  // Size goes in as the buffer's capacity and comes back as the size the driver reports, which the
  // retry below relies on.
  UINT32 Size = Wanted;
  UINT16 *Data = static_cast<UINT16 *>(MemAllocZeroed(Wanted));
  if (Data == nullptr || Info->Identify == nullptr) {
    FreeAndNull(&Data);
    return nullptr;
  }
  EFI_STATUS Status = Info->Identify(Info, Data, &Size);
  // Retries once with the size the driver asked for, but only if it is larger than the first
  // buffer and at most 64 KB, so an absurd answer cannot cause a huge allocation.
  if (Status == EFI_BUFFER_TOO_SMALL && Size > Wanted && Size <= 0x10000) {
    FreeAndNull(&Data);
    Data = static_cast<UINT16 *>(MemAllocZeroed(Size));
    if (Data == nullptr) {
      return nullptr;
    }
    Status = Info->Identify(Info, Data, &Size);
  }
  // Freeing also nulls Data, so the return below gives null after a failure. On success the caller
  // owns the buffer.
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Data);
  }
  return Data;
}

// Id must hold at least 119 words, since word 118 is the highest one read; the 512-byte minimum of
// IdentifyDrive covers that.
VOID DescribeDrive(UINTN Port, const UINT16 *Id) {
  CHAR8 Model[41] = {};
  for (UINTN I = 0; I < 20; I++) {
    // ATA strings store the first character of each pair in the high byte of the word, so the
    // bytes are swapped while words 27 to 46 are unpacked.
    Model[2 * I] = (CHAR8)(Id[27 + I] >> 8);
    Model[2 * I + 1] = (CHAR8)(Id[27 + I] & 0xFF);
  }
  // The model is padded with blanks to 40 characters; trimming from the end keeps the blanks
  // inside the name.
  for (INTN I = 39; I >= 0 && (Model[I] == ' ' || Model[I] == 0); I--) {
    Model[I] = 0;
  }
  CHAR16 Label[16];
  // Bit 15 of word 0 marks an ATAPI device, which is listed without a capacity.
  if ((Id[0] & 0x8000) != 0) {
    PortLabel(Label, Port, FALSE);
    SetSlot(Port, Label, u"%a ATAPI", Model);
    return;
  }
  // Bit 10 of word 83 announces 48-bit addressing. The sector count then comes from words 100 to
  // 103, otherwise from the 28-bit count in words 60 and 61.
  BOOLEAN Lba48 = (Id[83] & (1u << 10)) != 0;
  UINT64 Sectors = Lba48 ? (UINT64)Id[100] | (UINT64)Id[101] << 16 | (UINT64)Id[102] << 32 |
                               (UINT64)Id[103] << 48
                         : (UINT64)Id[60] | (UINT64)Id[61] << 16;
  UINT64 SectorSize = 512;
  UINT16 Word106 = Id[106];
  // Word 106 counts only when its top two bits are 01; bit 12 then says that words 117 and 118
  // give the logical sector size. That size is in 16-bit words, hence the doubling: 2048 words
  // make 4096 bytes.
  if (Lba48 && (Word106 & 0xC000) == 0x4000 && (Word106 & (1u << 12)) != 0) {
    SectorSize = ((UINT64)Id[117] | (UINT64)Id[118] << 16) * 2;
  }
  UINT64 Bytes = Sectors * SectorSize;
  PortLabel(Label, Port, Port == kM2Slot);
  // Decimal gigabytes with one digit, cut off rather than rounded: 1953525168 sectors of 512 bytes
  // are 1000204886016 bytes and print as "1000.2GB".
  SetSlot(Port, Label, u"%a (%ld.%ldGB)", Model, Bytes / 1000000000ULL,
          (Bytes % 1000000000ULL) / 100000000ULL);
}

/// One Disk Info handle; FALSE when the scan must end.
BOOLEAN ScanHandle(EFI_HANDLE Handle, const CPU_ROW &Row) {
  // A handle that cannot be placed or read returns TRUE, so one odd device does not stop the scan
  // and its slot keeps the text it had.
  VOID *PathInterface = nullptr;
  VOID *InfoInterface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &PathInterface)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, &InfoInterface)) ||
      PathInterface == nullptr || InfoInterface == nullptr) {
    return TRUE;
  }
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PathInterface);
  auto *Info = static_cast<EFI_DISK_INFO_PROTOCOL *>(InfoInterface);
  PATH_FACTS Facts = ReadPath(Path);
  if (!Facts.Sata || !Facts.HasPci) {
    return TRUE;
  }
  BOOLEAN OnChipset =
      Facts.PciDevice == Row.ChipsetBridgeDevice && Facts.PciFunction == Row.ChipsetBridgeFunction;
  BOOLEAN OnCpu =
      Facts.PciDevice == Row.CpuBridgeDevice && Facts.PciFunction == Row.CpuBridgeFunction;
  if (!OnChipset && !OnCpu) {
    return TRUE;
  }
  UINT8 Mode = 0;
  if (OnChipset) {
    // The path's first bridge also leads to add-on controllers behind the chipset. Their channels
    // do not correspond to the board's ports, so they are left out.
    if (IsStorageController(Path)) {
      return TRUE;
    }
    BOOLEAN Known = FALSE;
    if (!ChipsetMode(&Mode, &Known)) {
      return FALSE;
    }
    if (!Known) {
      return TRUE;
    }
  } else {
    Mode = CpuMode(Row);
  }
  UINT32 Channel = 0, Device = 0;
  if (Info->WhichIde == nullptr || EFI_ERROR(Info->WhichIde(Info, &Channel, &Device))) {
    return TRUE;
  }
  UINT32 Port = 0;
  if (Mode == kModeIde) {
    // In IDE mode two devices share a channel. Swapping the middle values maps channel 0 device 1
    // to port 2 and channel 1 device 0 to port 1, while 0 and 3 stay put.
    Port = Device + 2 * Channel;
    if (Port == 1 || Port == 2) {
      Port = 3 - Port;
    }
    if (Facts.PciFunction == 5) {
      Port += 4;
    }
  } else if (OnChipset) {
    if (Channel >= sizeof(mChipsetPorts)) {
      return TRUE;
    }
    // The table counts ports from 1 and the slots from 0. Channel 2 gives port 5 and therefore
    // slot 4.
    Port = (UINT32)mChipsetPorts[Channel] - 1;
  } else {
    // A CPU channel is its own slot number, except the one wired to the M.2 socket: for the second
    // CPU row, channel 3 goes to slot 6.
    Port = Channel == Row.M2Port ? (UINT32)kM2Slot : Channel;
  }
  // Guards the drive table, because SetSlot does not check the slot itself.
  if (Port >= BOARD_DRIVE_SLOTS) {
    return TRUE;
  }
  UINT16 *Id = IdentifyDrive(Info);
  if (Id != nullptr) {
    DescribeDrive(Port, Id);
    FreeAndNull(&Id);
  }
  return TRUE;
}

} // namespace

// The pointer refers to the static table, so the caller must neither free nor change it.
UINTN BoardInfoGetDrive(UINTN Slot, CHAR16 **Text) {
  if (Text != nullptr) {
    *Text = Slot < BOARD_DRIVE_SLOTS ? mDrives[Slot] : nullptr;
  }
  return 0;
}

VOID BoardInfoScanDrives(VOID) {
  // Every slot is reset first, so a repeated scan does not keep drives that have gone, and each
  // early return below leaves readable "N/A" texts.
  for (UINTN Slot = 0; Slot < BOARD_DRIVE_SLOTS; Slot++) {
    CHAR16 Label[16];
    PortLabel(Label, Slot, Slot == kM2Slot);
    SetSlot(Slot, Label, u"N/A");
  }
  UINT32 Signature = 0, Package = 0;
  BoardReadCpuSignature(&Signature, &Package);
  const CPU_ROW *Row = nullptr;
  for (const CPU_ROW &Candidate : mCpuRows) {
    // Both signature and package type must match; on any other CPU the wiring is unknown and the
    // scan does not guess.
    if (Candidate.Signature == Signature && Package == 2) {
      Row = &Candidate;
      break;
    }
  }
  if (Row == nullptr) {
    return;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiDiskInfoProtocolGuid, nullptr, &Count,
                                        &Handles))) {
    return;
  }
  for (UINTN I = 0; I < Count; I++) {
    if (!ScanHandle(Handles[I], *Row)) {
      break;
    }
  }
  // LocateHandleBuffer allocates the handle array for the caller. The loop leaves by break, not
  // return, so this release also runs when the scan ends early.
  FreeAndNull(&Handles);
}

BOOLEAN IsStorageController(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // LocateDevicePath advances the pointer it is given, so it works on a copy; the cast removes
  // const without the path being modified.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  VOID *Interface = nullptr;
  if (Path == nullptr ||
      EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    // Failed lookups answer FALSE, which lets ScanHandle carry on with the drive as one on the
    // chipset's own ports.
    return FALSE;
  }
  auto *Io = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  if (Io->GetLocation == nullptr ||
      EFI_ERROR(Io->GetLocation(Io, &Segment, &Bus, &Device, &Function))) {
    return FALSE;
  }
  // The word at 0x0A has the subclass in its low byte and the base class in its high byte, so
  // 0x0106 is a SATA controller and 0x0108 a non-volatile memory controller.
  UINT16 Class = MmioRead16(EcamAddress(Bus, Device, Function, 0x0A));
  // Device 0, function 1 is where ChipsetMode expects the chipset's SATA function. An add-on card
  // can have the same location on its own bus, so the id decides.
  if (Device == 0 && Function == 1) {
    UINT32 Id = MmioRead32(EcamAddress(Bus, Device, Function, 0x00));
    for (UINT32 Chipset : mChipsetSataIds) {
      if (Id == Chipset) {
        return FALSE;
      }
    }
  }
  return Class == 0x0106 || Class == 0x0108;
}
