// The launcher: an EFI application that OVMF boots from the ESP. It plays the
// platform parts OVMF does not have for the driver, then loads and starts the
// driver image the way the firmware's dispatcher would, and reports each step
// on the debug console and on ConOut for the qemu tests.
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/DebugPort.h"

namespace {

// Where the qemu harness puts the driver on the ESP.
const CHAR16 mDriverPath[] = u"\\orn\\OrnSetup.efi";

// A global with a dynamic initializer: the image entry must have run the
// constructor table before the launcher's own entry, as driver statics need.
volatile UINT32 mProbeSeed = 0x4F524E21;
struct CONSTRUCTOR_PROBE {
  UINT32 Value;
  CONSTRUCTOR_PROBE() : Value(mProbeSeed) {}
};
CONSTRUCTOR_PROBE mConstructorProbe;

/// One line to the debug console and to ConOut (ASCII only).
void Report(const CHAR8 *Text) {
  DebugPortWrite(Text);
  DebugPortWrite("\n");
  if (gST == nullptr || gST->ConOut == nullptr) {
    return;
  }
  CHAR16 Line[160];
  UINTN Length = 0;
  for (; Text[Length] != '\0' && Length + 3 < sizeof(Line) / sizeof(Line[0]); Length++) {
    Line[Length] = (CHAR16)(UINT8)Text[Length];
  }
  Line[Length++] = u'\r';
  Line[Length++] = u'\n';
  Line[Length] = 0;
  gST->ConOut->OutputString(gST->ConOut, Line);
}

/// Appends Text to Buffer (Capacity bytes, NUL kept); returns the new length.
UINTN Append(CHAR8 *Buffer, UINTN Capacity, UINTN Length, const CHAR8 *Text) {
  for (; *Text != '\0' && Length + 1 < Capacity; Text++) {
    Buffer[Length++] = *Text;
  }
  Buffer[Length] = '\0';
  return Length;
}

/// "Prefix: <status name>", or the code in hex for a status without a name.
void ReportStatus(const CHAR8 *Prefix, EFI_STATUS Status) {
  CHAR8 Line[128];
  UINTN Length = Append(Line, sizeof(Line), 0, Prefix);
  Length = Append(Line, sizeof(Line), Length, ": ");
  const CHAR8 *Name = EfiStatusName(Status);
  if (Name != nullptr) {
    Append(Line, sizeof(Line), Length, Name);
  } else {
    CHAR8 Hex[19] = "0x";
    for (int I = 0; I < 16; I++) {
      Hex[2 + I] = "0123456789ABCDEF"[(Status >> (60 - 4 * I)) & 0xF];
    }
    Hex[18] = '\0';
    Append(Line, sizeof(Line), Length, Hex);
  }
  Report(Line);
}

/// Bytes of a device path up to, not counting, its end node; 0 for a bad path.
UINTN DevicePathSizeWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = 0;
  const UINT8 *At = reinterpret_cast<const UINT8 *>(Path);
  for (;;) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(At);
    if (IsDevicePathEnd(Node)) {
      return Size;
    }
    UINT16 Length = DevicePathNodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Size > 0x10000) {
      return 0;
    }
    Size += Length;
    At += Length;
  }
}

/**
  The device path of File on the device the launcher was loaded from: the
  device's own path, a file-path node, the end node. Pool memory; the caller
  frees it.
**/
EFI_STATUS BuildFilePath(const CHAR16 *File, EFI_DEVICE_PATH_PROTOCOL **Path) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Self = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  Status = gBS->HandleProtocol(Self->DeviceHandle, &gEfiDevicePathProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Device = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
  UINTN DeviceSize = DevicePathSizeWithoutEnd(Device);
  UINTN NameBytes = 0;
  while (File[NameBytes / sizeof(CHAR16)] != 0) {
    NameBytes += sizeof(CHAR16);
  }
  NameBytes += sizeof(CHAR16);
  UINTN NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + NameBytes;
  UINTN Total = DeviceSize + NodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  UINT8 *Buffer = static_cast<UINT8 *>(MemAllocZeroed(Total));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, Device, DeviceSize);
  EFI_DEVICE_PATH_PROTOCOL *Node =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer + DeviceSize);
  Node->Type = MEDIA_DEVICE_PATH;
  Node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(Node, NodeSize);
  CopyMem(Buffer + DeviceSize + SIZE_OF_FILEPATH_DEVICE_PATH, File, NameBytes);
  EFI_DEVICE_PATH_PROTOCOL *End =
      reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer + DeviceSize + NodeSize);
  End->Type = END_DEVICE_PATH_TYPE;
  End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(End, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Buffer);
  return EFI_SUCCESS;
}

/// Loads and starts the driver from the ESP; its entry's status, or why it never ran.
EFI_STATUS StartDriver(void) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = BuildFilePath(mDriverPath, &Path);
  if (EFI_ERROR(Status)) {
    ReportStatus("orn-launcher: driver path", Status);
    return Status;
  }
  EFI_HANDLE Driver = nullptr;
  Status = gBS->LoadImage(FALSE, gImageHandle, Path, nullptr, 0, &Driver);
  FreeAndNull(&Path);
  ReportStatus("orn-launcher: driver loaded", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->StartImage(Driver, nullptr, nullptr);
  ReportStatus("orn-launcher: driver started", Status);
  return Status;
}

} // namespace

EFI_STATUS EFIAPI OrnLauncherMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Report("orn-launcher: started");
  Report(mConstructorProbe.Value == mProbeSeed ? "orn-launcher: static constructors: ran"
                                               : "orn-launcher: static constructors: not run");
  // The firmware's watchdog would reset the machine under a slow emulator.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  Status = StartDriver();
  Report("orn-launcher: done");
  // The qemu tests end with the machine: power off rather than fall back to
  // the firmware's next boot option.
  gRT->ResetSystem(EfiResetShutdown, Status, 0, nullptr);
  return Status;
}
