/** @file
  Hard-disk boot options named after the board's ports: before setup opens,
  a short-form option's description gains the disk's model and the SATA or
  M.2 connector it sits on, or "(Drive not present)".
**/
#include "boot/bootmgr/BootLaunch.h"
#include "boot/bootmgr/BootOptions.h"
#include "engine/SupportLib.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/PciIo.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"

// BootOptionNameWithPort goes through the global option list and hands each path that starts with
// a hard-drive node to BootFormatPortName. That function expands the short path, looks for a file
// system on it, then goes from the partition's Block IO handle to the whole disk. Model and
// connector are looked up separately on the disk handle, so either may be lacking while the other
// is still shown. The resulting text replaces the option's description, while the list's order and
// count stay as they are.
#define PORT_NONE 255
#define PORT_M2 6
#define MODEL_MAX_CHARS 100
#define PORT_NAME_MAX_CHARS 400

/// The disk's model text as its driver names it (copied, at most 100 characters), or NULL.
static CHAR16 *BootGetDiskModel(EFI_HANDLE Disk) {
  CHAR16 *Name = nullptr;
  if (!LookupControllerName(Disk, nullptr, &Name, nullptr) || Name == nullptr) {
    Name = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Own = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid,
                                      reinterpret_cast<VOID **>(&Own))) ||
        Own == nullptr) {
      return nullptr;
    }
    // Work on a clone: BootPathDropLastNode writes an end node in place, and Own is the path
    // installed on the disk's handle.
    EFI_DEVICE_PATH_PROTOCOL *Copy = DevicePathClone(Own);
    if (Copy == nullptr) {
      return nullptr;
    }
    // Ask the handles of ever shorter paths for the disk as their child.
    for (;;) {
      if (!BootPathDropLastNode(Copy)) {
        break;
      }
      // LocateDevicePath moves this pointer past the part it matched, so each round starts again
      // from the shortened copy.
      EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy;
      EFI_HANDLE Parent = nullptr;
      if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Parent)) &&
          LookupControllerName(Parent, Disk, &Name, nullptr) && Name != nullptr) {
        break;
      }
      // Cleared so that a failed round leaves nothing behind that the check after the loop would
      // take for a name.
      Name = nullptr;
    }
    FreeAndNull(&Copy);
    if (Name == nullptr) {
      return nullptr;
    }
  }
  // The extra zeroed character ends the text even when all 100 characters are copied.
  CHAR16 *Model = static_cast<CHAR16 *>(MemAllocZeroed((MODEL_MAX_CHARS + 1) * sizeof(CHAR16)));
  if (Model == nullptr) {
    return nullptr;
  }
  for (UINTN I = 0; I < MODEL_MAX_CHARS && Name[I] != 0; I++) {
    Model[I] = Name[I];
  }
  BootTrimTrailingBlanks(Model);
  return Model;
}

/// The PCI I/O of the controller nearest the disk on its path, or NULL.
static EFI_PCI_IO_PROTOCOL *ControllerPciIo(EFI_DEVICE_PATH_PROTOCOL *DiskPath) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DiskPath;
  EFI_HANDLE Controller = nullptr;
  VOID *Interface = nullptr;
  // Given the PCI I/O GUID, LocateDevicePath returns the deepest handle on the path that carries
  // it; the unmatched rest is not needed.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Controller)) ||
      EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiPciIoProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
}

/// The connector of a disk: a port number, PORT_M2, or PORT_NONE.
static UINTN BootGetDiskPort(EFI_HANDLE Disk) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiDevicePathProtocolGuid,
                                    reinterpret_cast<VOID **>(&Path))) ||
      Path == nullptr) {
    return PORT_NONE;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  // A malformed path gives size 0, so the loop below does not run and the result is PORT_NONE.
  UINTN Size = BootCheckedDevicePathSize(Path, 0x10000);
  const UINT8 *Messaging = nullptr;
  const UINT8 *Pci = nullptr;
  // The strict comparison stops before the four-byte end node. Later nodes overwrite earlier ones,
  // so the last messaging node and the last PCI node remain.
  for (UINTN At = 0; At + sizeof(EFI_DEVICE_PATH_PROTOCOL) < Size;
       At += ByteLoadU16(Bytes + At + 2)) {
    UINTN Length = ByteLoadU16(Bytes + At + 2);
    if (Bytes[At] == MESSAGING_DEVICE_PATH) {
      Messaging = Bytes + At;
    } else if (Bytes[At] == HARDWARE_DEVICE_PATH && Bytes[At + 1] == HW_PCI_DP && Length >= 6) {
      Pci = Bytes + At;
    }
  }
  if (Messaging == nullptr || Pci == nullptr) {
    return PORT_NONE;
  }
  UINTN Function = Pci[4], Device = Pci[5];
  UINTN Length = ByteLoadU16(Messaging + 2);
  if (Messaging[1] == MSG_NVME_NAMESPACE_DP) {
    return PORT_NONE;
  }
  if (Messaging[1] == MSG_ATAPI_DP) {
    if (Length < 6) {
      return PORT_NONE;
    }
    // IDE mode: the node gives channel and device as the Disk Info WhichIde would.
    static const UINT8 IdeTable[6] = {0, 1, 2, 3, 4, 5};
    UINTN Channel = Messaging[4];
    // Function 5 carries the second pair of slots. Channel 1, device 0 on function 5 gives slot 2
    // and index 1 + 2 * 2 = 5; device 1 there gives index 6 or more and so PORT_NONE.
    UINTN Slot = Messaging[5] + (Function == 5 ? 2 : 0);
    UINTN Index = Channel + 2 * Slot;
    return Index < 6 ? IdeTable[Index] : PORT_NONE;
  }
  if (Messaging[1] != MSG_SATA_DP || Length < 6) {
    return PORT_NONE;
  }
  UINTN Port = ByteLoadU16(Messaging + 4);
  // The controller's own PCI I/O names it: a controller behind a bridge sits
  // on another bus than the path's last PCI node suggests.
  EFI_PCI_IO_PROTOCOL *PciIo = ControllerPciIo(Path);
  UINTN Segment = 0, Bus = 0;
  UINT32 Ids = 0;
  // GetLocation replaces the Device and Function taken from the path node. The single 32-bit read
  // at configuration offset 0 returns the vendor in the low half and the device ID in the high
  // half.
  if (PciIo == nullptr ||
      EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) ||
      EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, 1, &Ids))) {
    return PORT_NONE;
  }
  UINT16 Vendor = (UINT16)Ids, DeviceId = (UINT16)(Ids >> 16);
  if (Device == 0 && Function == 1 && Vendor == 0x1022 &&
      (DeviceId == 0x43B5 || DeviceId == 0x43B6 || DeviceId == 0x43B7 || DeviceId == 0x43B8 ||
       DeviceId == 0x43C8)) {
    static const UINT8 ChipsetTable[8] = {1, 2, 5, 6, 3, 4, 7, 8};
    // The table counts connectors from 1 and the result from 0: port 2 maps to 5, is returned as 4
    // and is shown as SATA6G_5.
    return Port < 8 ? (UINTN)ChipsetTable[Port] - 1 : PORT_NONE;
  }
  BOOLEAN Known =
      (Device == 0x11 && Function == 0) || (Device == 0 && (Function == 0 || Function == 2) &&
                                            (DeviceId == 0x7901 || DeviceId == 0x7904));
  if (!Known) {
    return PORT_NONE;
  }
  // On these controllers the listed ports lead to M.2: device 0x11, function 0, port 1 returns
  // PORT_M2, while port 0 there goes on as a plain SATA port.
  if ((Device == 0x11 && Function == 0 && Port == 1) ||
      (Device == 0 && Function == 2 && Port == 3) ||
      (Device == 0 && Function == 0 && (Port == 1 || Port == 5))) {
    return PORT_M2;
  }
  return Port;
}

// The caller owns the returned text. NULL also comes back when the path cannot be expanded, memory
// runs out or no whole disk is found behind a partition.
CHAR16 *BootFormatPortName(IN CONST EFI_DEVICE_PATH_PROTOCOL *Path, IN CONST CHAR16 *Description) {
  if (Path == nullptr || Description == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = BootExpandHardDrivePath(Path);
  if (Full == nullptr) {
    return nullptr;
  }
  CHAR16 *Result = static_cast<CHAR16 *>(MemAllocZeroed(PORT_NAME_MAX_CHARS * sizeof(CHAR16)));
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Full;
  EFI_HANDLE Volume = nullptr;
  if (Result == nullptr) {
  } else if (EFI_ERROR(
                 gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Volume))) {
    WideFormatN(Result, PORT_NAME_MAX_CHARS, u"%s (Drive not present)", Description);
  } else {
    // The file-system lookup has moved Remaining, so the Block IO lookup must start from the full
    // path again.
    Remaining = Full;
    EFI_HANDLE Partition = nullptr;
    EFI_HANDLE Disk = nullptr;
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Partition))) {
      Disk = BootFindWholeDisk(Partition);
    }
    // BootFindWholeDisk returns a handle that is no partition unchanged, so equality means there
    // is no separate disk to name.
    if (Disk == nullptr || Disk == Partition) {
      FreeAndNull(&Result);
    } else {
      CHAR16 *Model = BootGetDiskModel(Disk);
      UINTN Port = BootGetDiskPort(Disk);
      if (Port == PORT_NONE) {
        WideFormatN(Result, PORT_NAME_MAX_CHARS, Model != nullptr ? u"%s (%s)" : u"%s", Description,
                    Model);
      } else if (Port == PORT_M2) {
        WideFormatN(Result, PORT_NAME_MAX_CHARS, u"%s (%s%s)", Description, u"M.2: ",
                    Model != nullptr ? Model : u"");
      } else {
        WideFormatN(Result, PORT_NAME_MAX_CHARS, u"%s (SATA6G_%d: %s)", Description,
                    (INT32)(Port + 1), Model != nullptr ? Model : u"");
      }
      FreeAndNull(&Model);
    }
  }
  FreeAndNull(&Full);
  return Result;
}

EFI_STATUS EFIAPI BootOptionNameWithPort(VOID) {
  for (UINTN I = 0; gBootOptions != nullptr && I < gBootOptionCount; I++) {
    BOOT_OPTION *Option = &gBootOptions[I];
    const EFI_DEVICE_PATH_PROTOCOL *Path =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Option->DevicePath);
    if (Path == nullptr || Path->Type != MEDIA_DEVICE_PATH || Path->SubType != MEDIA_HARDDRIVE_DP) {
      continue;
    }
    CHAR16 *Named = BootFormatPortName(Path, Option->Description);
    if (Named != nullptr) {
      // The old text is freed only now because BootFormatPortName reads it; the option then owns
      // the new one.
      FreeAndNull(&Option->Description);
      Option->Description = Named;
    }
  }
  return EFI_SUCCESS;
}
