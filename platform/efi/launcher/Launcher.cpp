// The launcher: an EFI application that OVMF boots from the ESP. It plays
// the platform for the driver: it reads the driver's firmware volume from the
// ESP and installs Firmware Volume 2 over it, installs the console protocols
// OVMF lacks, writes the variables a test scenario left on the ESP (as a
// board's flash would hold them), has the firmware load the driver from the
// volume's file path and then calls the post-manager handshake as the
// platform's boot manager would. Each step is reported on the debug console
// for the qemu tests.
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/launcher/Launcher.h"

#include "platform/efi/launcher/Consoles.h"
#include "platform/efi/launcher/ImagePackageService.h"
#include "platform/efi/launcher/KitCheck.h"
#include "platform/efi/launcher/PoolWatch.h"
#include "platform/efi/launcher/MemoryVolume.h"
#include "platform/efi/launcher/NestedVolumes.h"
#include "platform/efi/launcher/PointerDevice.h"
#include "platform/efi/launcher/Report.h"
#include "platform/efi/launcher/UsbBootMouse.h"
#include "platform/efi/launcher/UsbTablet.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiPackageList.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"

namespace {

// Where the qemu harness puts the driver's volume on the ESP.
const CHAR16 mVolumePath[] = u"\\orn\\OrnSetup.fv";
// Variables a scenario wants in the store before the driver starts, as the
// board's flash would hold them (optional).
const CHAR16 mPresetPath[] = u"\\orn\\preset.var";
// Names of variables a scenario wants to read in the debug log at start, one
// a line in ASCII, under whichever vendor GUID the store has them (optional).
const CHAR16 mLogVariablesPath[] = u"\\orn\\log-variables";

// The POST wait the launcher sets for the handshake: long enough for a key
// sent from outside the emulator to land in it.
constexpr UINT16 kPostTimeoutSeconds = 3;

// A global with a dynamic initializer: the image entry must have run the
// constructor table before the launcher's own entry, as driver statics need.
volatile UINT32 mProbeSeed = 0x4F524E21;
struct CONSTRUCTOR_PROBE {
  UINT32 Value;
  CONSTRUCTOR_PROBE() : Value(mProbeSeed) {}
};
CONSTRUCTOR_PROBE mConstructorProbe;

// The driver's volume stays in memory for the life of its handle.
VOID *mVolumeImage = nullptr;

/// A little-endian u32 at Bytes.
UINT32 ReadU32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

/**
  Writes the variables of the preset file, if the ESP has one. Each record:
  u32 name size in bytes (UTF-16 with its NUL), u32 data size, u32
  attributes, the vendor GUID, the name, the data. A malformed record ends
  the reading; the records before it stay written.
**/
VOID ApplyPresetVariables(VOID) {
  VOID *File = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(LauncherReadOwnFile(mPresetPath, &File, &Size))) {
    return;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(File);
  constexpr UINTN kHeaderSize = 12 + sizeof(EFI_GUID);
  UINTN At = 0;
  while (At < Size) {
    if (Size - At < kHeaderSize) {
      Report("orn-launcher: preset: malformed record");
      break;
    }
    UINT32 NameSize = ReadU32(Bytes + At);
    UINT32 DataSize = ReadU32(Bytes + At + 4);
    UINT32 Attributes = ReadU32(Bytes + At + 8);
    UINTN Rest = Size - At - kHeaderSize;
    if (NameSize < 4 || NameSize % 2 != 0 || NameSize > Rest || DataSize > Rest - NameSize) {
      Report("orn-launcher: preset: malformed record");
      break;
    }
    EFI_GUID Guid;
    CopyMem(&Guid, Bytes + At + 12, sizeof(Guid));
    CHAR16 *Name = static_cast<CHAR16 *>(MemAllocZeroed(NameSize));
    if (Name == nullptr) {
      break;
    }
    CopyMem(Name, Bytes + At + kHeaderSize, NameSize);
    Name[NameSize / 2 - 1] = 0;
    const UINT8 *Data = Bytes + At + kHeaderSize + NameSize;
    EFI_STATUS Status =
        gRT->SetVariable(Name, &Guid, Attributes, DataSize, const_cast<UINT8 *>(Data));
    CHAR8 Line[96];
    UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: preset ");
    for (UINTN I = 0; Name[I] != 0 && Length + 2 < sizeof(Line); I++) {
      Line[Length++] = Name[I] < 0x80 && Name[I] >= 0x20 ? (CHAR8)Name[I] : '?';
    }
    Line[Length] = '\0';
    FreeAndNull(&Name);
    ReportStatus(Line, Status);
    At += kHeaderSize + NameSize + DataSize;
  }
  gBS->FreePool(File);
}

/// "orn-launcher: variable NAME = HEX" for the variable of that name under any GUID, or "none".
VOID ReportVariable(const CHAR16 *Wanted) {
  // Room for any name the store holds: a longer one would end the walk early.
  constexpr UINTN kNameChars = 512;
  CHAR16 Name[kNameChars] = {};
  EFI_GUID Guid = {};
  BOOLEAN Found = FALSE;
  for (;;) {
    UINTN NameSize = sizeof(Name);
    if (EFI_ERROR(gRT->GetNextVariableName(&NameSize, Name, &Guid))) {
      break;
    }
    UINTN I = 0;
    while (Name[I] != 0 && Name[I] == Wanted[I]) {
      I++;
    }
    if (Name[I] == Wanted[I]) {
      Found = TRUE;
      break;
    }
  }
  CHAR8 Line[192];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: variable ");
  for (UINTN I = 0; Wanted[I] != 0 && Length + 2 < sizeof(Line); I++) {
    Line[Length++] = (CHAR8)Wanted[I];
  }
  Line[Length] = '\0';
  Length = TextAppend(Line, sizeof(Line), Length, " = ");
  UINT8 Data[48];
  UINTN DataSize = sizeof(Data);
  if (!Found || EFI_ERROR(gRT->GetVariable(Name, &Guid, nullptr, &DataSize, Data))) {
    TextAppend(Line, sizeof(Line), Length, "none");
  } else {
    for (UINTN I = 0; I < DataSize; I++) {
      Length = TextAppendHex(Line, sizeof(Line), Length, Data[I], 2);
    }
  }
  Report(Line);
}

/// Reports each variable the log list on the ESP names, if it has one.
VOID ReportListedVariables(VOID) {
  VOID *File = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(LauncherReadOwnFile(mLogVariablesPath, &File, &Size))) {
    return;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(File);
  CHAR16 Name[64];
  UINTN Length = 0;
  for (UINTN At = 0; At <= Size; At++) {
    UINT8 C = At < Size ? Bytes[At] : '\n';
    if (C == '\n' || C == '\r') {
      Name[Length] = 0;
      if (Length > 0) {
        ReportVariable(Name);
      }
      Length = 0;
    } else if (C >= 0x20 && C < 0x7F && Length + 1 < sizeof(Name) / sizeof(Name[0])) {
      Name[Length++] = C;
    }
  }
  gBS->FreePool(File);
}

/// The nodes (type.sub-type) of the device path of the device the launcher came from.
VOID ReportOwnDevice(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Interface)) ||
      EFI_ERROR(
          gBS->HandleProtocol(static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->DeviceHandle,
                              &gEfiDevicePathProtocolGuid, &Interface))) {
    Report("orn-launcher: loaded from: a device without a path");
    return;
  }
  CHAR8 Line[128];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: loaded from:");
  const UINT8 *At = static_cast<const UINT8 *>(Interface);
  for (UINTN Nodes = 0; Nodes < 16; Nodes++) {
    const EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(At);
    if (IsDevicePathEnd(Node) || DevicePathNodeLength(Node) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      break;
    }
    Length = TextAppend(Line, sizeof(Line), Length, " ");
    Length = TextAppendHex(Line, sizeof(Line), Length, Node->Type, 2);
    Length = TextAppend(Line, sizeof(Line), Length, ".");
    Length = TextAppendHex(Line, sizeof(Line), Length, Node->SubType, 2);
    At += DevicePathNodeLength(Node);
  }
  Report(Line);
}

/// "Boot0001" style names: Prefix and four hex digits.
VOID OptionName(CHAR16 *Name, const CHAR16 *Prefix, UINT16 Number) {
  UINTN I = 0;
  for (; Prefix[I] != 0; I++) {
    Name[I] = Prefix[I];
  }
  for (UINTN D = 0; D < 4; D++) {
    Name[I + D] = (CHAR16) "0123456789ABCDEF"[(Number >> (12 - 4 * D)) & 0xF];
  }
  Name[I + 4] = 0;
}

/// Each BootOrder entry, its attributes and description: what the handshake's boot attempt meets.
VOID ReportBootOrder(VOID) {
  UINT16 Order[32] = {};
  UINTN Size = sizeof(Order);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid,
                                 nullptr, &Size, Order))) {
    Report("orn-launcher: BootOrder: none");
    return;
  }
  for (UINTN I = 0; I < Size / sizeof(UINT16); I++) {
    CHAR16 Name[9];
    OptionName(Name, u"Boot", Order[I]);
    UINT8 Option[512] = {};
    UINTN OptionSize = sizeof(Option) - 2;
    CHAR8 Line[128];
    UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: BootOrder: Boot");
    Length = TextAppendHex(Line, sizeof(Line), Length, Order[I], 4);
    if (EFI_ERROR(gRT->GetVariable(Name, &gEfiGlobalVariableGuid, nullptr, &OptionSize, Option)) ||
        OptionSize < 8) {
      TextAppend(Line, sizeof(Line), Length, " (missing)");
      Report(Line);
      continue;
    }
    Length = TextAppend(Line, sizeof(Line), Length, " attributes 0x");
    Length = TextAppendHex(
        Line, sizeof(Line), Length,
        Option[0] | (Option[1] << 8) | (Option[2] << 16) | ((UINT32)Option[3] << 24), 8);
    Length = TextAppend(Line, sizeof(Line), Length, " \"");
    // The description: UTF-16 from byte 6, shown as far as it is ASCII.
    for (UINTN At = 6; At + 1 < OptionSize && Length + 2 < sizeof(Line); At += 2) {
      UINT16 C = (UINT16)(Option[At] | (Option[At + 1] << 8));
      if (C == 0) {
        break;
      }
      Line[Length++] = C < 0x80 && C >= 0x20 ? (CHAR8)C : '?';
    }
    Line[Length] = '\0';
    TextAppend(Line, sizeof(Line), Length, "\"");
    Report(Line);
  }
}

/// The boot attempt as the platform sees it: ReadyToBoot and the option being booted.
VOID EFIAPI OnReadyToBoot(IN EFI_EVENT Event, IN VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  UINT16 Current = 0;
  UINTN Size = sizeof(Current);
  CHAR8 Line[64];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: ready to boot, BootCurrent ");
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"), &gEfiGlobalVariableGuid,
                                 nullptr, &Size, &Current)) ||
      Size != sizeof(Current)) {
    TextAppend(Line, sizeof(Line), Length, "none");
  } else {
    TextAppendHex(Line, sizeof(Line), Length, Current, 4);
  }
  Report(Line);
}

/// TRUE when the HII database holds a package list of the GUID List names.
BOOLEAN PackageListRegistered(const EFI_GUID *List) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&Database)))) {
    return FALSE;
  }
  UINTN HandlesSize = 0;
  if (Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &HandlesSize,
                                 nullptr) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  EFI_HII_HANDLE *Handles = static_cast<EFI_HII_HANDLE *>(MemAllocZeroed(HandlesSize));
  if (Handles == nullptr || EFI_ERROR(Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL,
                                                                 nullptr, &HandlesSize, Handles))) {
    FreeAndNull(&Handles);
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN I = 0; I < HandlesSize / sizeof(EFI_HII_HANDLE) && !Found; I++) {
    UINTN Size = 0;
    if (Database->ExportPackageLists(Database, Handles[I], &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      continue;
    }
    EFI_HII_PACKAGE_LIST_HEADER *Exported =
        static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(MemAllocZeroed(Size));
    if (Exported != nullptr &&
        !EFI_ERROR(Database->ExportPackageLists(Database, Handles[I], &Size, Exported))) {
      Found = CompareGuid(&Exported->PackageListGuid, List);
    }
    FreeAndNull(&Exported);
  }
  FreeAndNull(&Handles);
  return Found;
}

// The file of the driver's volume that holds the interface images.
const EFI_GUID mImageSetFile = {
    0x3D5C2B8A, 0x91E4, 0x4F07, {0xB6, 0xA2, 0x7C, 0x1E, 0x0D, 0x94, 0xF5, 0xA3}};

/**
  Installs the board's image-package service over the interface images of
  the driver's volume, as the board's interface-image driver would: setup
  takes its pointer and its controls' images from it.
**/
VOID InstallImagePackages(EFI_HANDLE Volume) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid, &Interface);
  VOID *Set = nullptr;
  UINTN Size = 0;
  if (!EFI_ERROR(Status)) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
    UINT32 Authentication = 0;
    Status = Fv->ReadSection(Fv, &mImageSetFile, EFI_SECTION_RAW, 0, &Set, &Size, &Authentication);
  }
  if (!EFI_ERROR(Status)) {
    Status = ImagePackageServiceInstall(Set, Size);
    gBS->FreePool(Set);
  }
  ReportStatus("orn-launcher: image-package service", Status);
}

/// The first driver file of the volume, as the firmware's dispatcher would meet it.
EFI_STATUS FindDriverFile(EFI_HANDLE Volume, EFI_GUID *File) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiFirmwareVolume2ProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  UINT64 Key = 0;
  EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_DRIVER;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINTN Size = 0;
  return Fv->GetNextFile(Fv, &Key, &Type, File, &Attributes, &Size);
}

/**
  Installs the driver's volume from the ESP, and hands the volumes nested in
  it (the fonts) to the firmware.
**/
EFI_STATUS InstallVolume(EFI_HANDLE *Volume) {
  UINTN Size = 0;
  EFI_STATUS Status = LauncherReadOwnFile(mVolumePath, &mVolumeImage, &Size);
  ReportStatus("orn-launcher: volume read", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = MemoryVolumeInstall(mVolumeImage, Size, Volume);
  ReportStatus("orn-launcher: volume installed", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Nested = 0;
  Status = NestedVolumesInstall(*Volume, &Nested);
  CHAR8 Line[64];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: nested volumes ");
  TextAppendDecimal(Line, sizeof(Line), Length, Nested);
  ReportStatus(Line, Status);
  return EFI_SUCCESS;
}

/**
  Where the firmware placed the driver's image: a fault's RIP minus this base,
  plus the image's linked base, is the address to look up in the efi build's
  OrnSetup.efi.
**/
VOID ReportImageBase(EFI_HANDLE Driver) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiLoadedImageProtocolGuid, &Interface))) {
    Report("orn-launcher: driver image base: unknown");
    return;
  }
  const EFI_LOADED_IMAGE_PROTOCOL *Image =
      static_cast<const EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  CHAR8 Line[80];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: driver image base 0x");
  Length = TextAppendHex(Line, sizeof(Line), Length, (UINT64)(UINTN)Image->ImageBase, 16);
  Length = TextAppend(Line, sizeof(Line), Length, ", size 0x");
  TextAppendHex(Line, sizeof(Line), Length, Image->ImageSize, 8);
  Report(Line);
}

/**
  Loads the driver from its volume and starts it; *PackageList is the GUID
  of the strings its image carries (zero when it carries none).
**/
EFI_STATUS StartDriver(EFI_HANDLE Volume, EFI_GUID *PackageList) {
  EFI_GUID File;
  EFI_STATUS Status = FindDriverFile(Volume, &File);
  ReportStatus("orn-launcher: driver file", Status);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = MemoryVolumeFilePath(Volume, &File, &Path);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Driver = nullptr;
  Status = gBS->LoadImage(FALSE, gImageHandle, Path, nullptr, 0, &Driver);
  FreeAndNull(&Path);
  ReportStatus("orn-launcher: driver loaded", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ReportImageBase(Driver);
  // The firmware's loader installs the package list from the image's HII resource.
  VOID *List = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiPackageListProtocolGuid, &List)) &&
      List != nullptr) {
    *PackageList = static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List)->PackageListGuid;
    Report("orn-launcher: driver strings: on the image handle");
  } else {
    Report("orn-launcher: driver strings: missing");
  }
  // The driver draws its sign-on from its entry: the screen is its from now on.
  ReportToConsole(FALSE);
  Status = gBS->StartImage(Driver, nullptr, nullptr);
  ReportStatus("orn-launcher: driver started", Status);
  return Status;
}

/// The platform's part before the handshake: the protocols OVMF lacks and the POST wait.
VOID PreparePlatform(VOID) {
  ReportStatus("orn-launcher: key-code protocol", ConsolesInstallKeyCode());
  ReportStatus("orn-launcher: console control", ConsolesInstallConsoleControl());
  // The firmware may have no mouse driver: the platform brings its own.
  UINTN Mice = 0;
  EFI_STATUS Status = UsbBootMiceStart(&Mice);
  CHAR8 Line[64];
  UINTN Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: USB boot mice ");
  TextAppendDecimal(Line, sizeof(Line), Length, Mice);
  ReportStatus(Line, Status);
  UINTN Tablets = 0;
  Status = UsbTabletsStart(&Tablets);
  Length = TextAppend(Line, sizeof(Line), 0, "orn-launcher: USB tablets ");
  TextAppendDecimal(Line, sizeof(Line), Length, Tablets);
  ReportStatus(Line, Status);
  POINTER_DEVICE_SOURCE Source = PointerDeviceStill;
  Status = PointerDeviceInstall(&Source);
  static const CHAR8 *const kSources[] = {
      "orn-launcher: pointer device (still, no pointing device)",
      "orn-launcher: pointer device over Absolute Pointer",
      "orn-launcher: pointer device over Simple Pointer"};
  ReportStatus(kSources[Source], Status);
  UINT16 Timeout = kPostTimeoutSeconds;
  ReportStatus("orn-launcher: Timeout",
               gRT->SetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid,
                                EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                    EFI_VARIABLE_RUNTIME_ACCESS,
                                sizeof(Timeout), &Timeout));
  EFI_EVENT ReadyToBoot = nullptr;
  ReportStatus("orn-launcher: ready-to-boot watch",
               gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr,
                                  &gEfiEventReadyToBootGuid, &ReadyToBoot));
}

/// The driver is up: its strings and protocols, then the handshake.
EFI_STATUS RunHandshake(const EFI_GUID *PackageList) {
  static const EFI_GUID kNone = {};
  if (!CompareGuid(PackageList, &kNone)) {
    Report(PackageListRegistered(PackageList) ? "orn-launcher: driver strings: in the HII database"
                                              : "orn-launcher: driver strings: not registered");
  }
  ORN_POST_MANAGER_PROTOCOL *PostManager = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                          reinterpret_cast<VOID **>(&PostManager));
  ReportStatus("orn-launcher: post manager", Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *FormBrowser = nullptr;
  ReportStatus("orn-launcher: form browser",
               gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &FormBrowser));
  Report("orn-launcher: handshake: calling");
  Status = PostManager->RunBootFlow();
  ReportStatus("orn-launcher: handshake returned", Status);
  return Status;
}

} // namespace

EFI_STATUS LauncherReadOwnFile(const CHAR16 *Name, VOID **Data, UINTN *Size) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Device = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->DeviceHandle;
  Status = gBS->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = Root->Open(Root, &File, const_cast<CHAR16 *>(Name), EFI_FILE_MODE_READ, 0);
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 InfoBuffer[SIZE_OF_EFI_FILE_INFO + 128] = {};
  UINTN InfoSize = sizeof(InfoBuffer);
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer);
  UINT64 FileSize = reinterpret_cast<EFI_FILE_INFO *>(InfoBuffer)->FileSize;
  if (!EFI_ERROR(Status) && (FileSize == 0 || FileSize > 0x4000000)) {
    Status = EFI_VOLUME_CORRUPTED;
  }
  VOID *Buffer = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->AllocatePool(EfiBootServicesData, (UINTN)FileSize, &Buffer);
  }
  UINTN Read = (UINTN)FileSize;
  if (!EFI_ERROR(Status)) {
    Status = File->Read(File, &Read, Buffer);
    if (!EFI_ERROR(Status) && Read != FileSize) {
      Status = EFI_END_OF_FILE;
    }
  }
  File->Close(File);
  if (EFI_ERROR(Status)) {
    if (Buffer != nullptr) {
      gBS->FreePool(Buffer);
    }
    return Status;
  }
  *Data = Buffer;
  *Size = Read;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrnLauncherMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = PlatformLibInit(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Existing = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, &Existing))) {
    // The handshake's boot attempt booted the system partition again: the
    // boot path is proven, and a second driver would only start it over.
    Report("orn-launcher: started by the handshake's boot attempt");
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
  }
  Report("orn-launcher: started");
  Report(mConstructorProbe.Value == mProbeSeed ? "orn-launcher: static constructors: ran"
                                               : "orn-launcher: static constructors: not run");
  // The firmware's watchdog would reset the machine under a slow emulator.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  ReportOwnDevice();
  ReportBootOrder();
  // As the store kept them, before the launcher writes any.
  ReportListedVariables();
  PreparePlatform();
  ApplyPresetVariables();
  EFI_HANDLE Volume = nullptr;
  Status = InstallVolume(&Volume);
  if (!EFI_ERROR(Status) && KitCheckRequested()) {
    // The graphics kit's check runs in place of the driver: the screen is its.
    Report("orn-launcher: kit check");
    Status = KitCheckRun();
  } else if (!EFI_ERROR(Status)) {
    InstallImagePackages(Volume);
    ReportStatus("orn-launcher: pool watch", PoolWatchStart());
    EFI_GUID PackageList = {};
    Status = StartDriver(Volume, &PackageList);
    if (!EFI_ERROR(Status)) {
      Status = RunHandshake(&PackageList);
    }
  }
  Report("orn-launcher: done");
  // The qemu tests end with the machine: power off rather than fall back to
  // the firmware's next boot option.
  gRT->ResetSystem(EfiResetShutdown, Status, 0, nullptr);
  return Status;
}
