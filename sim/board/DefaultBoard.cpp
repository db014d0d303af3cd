// The default board: hardware model, its firmware volume with the driver's
// file, one SATA disk with an OS loader, a USB stick over a host folder, and
// the variables a freshly flashed board starts with.
#include "sim/board/Board.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/board/Acpi.h"
#include "sim/board/AtaSecurity.h"
#include "sim/board/BoardServices.h"
#include "sim/board/Decompress.h"
#include "sim/board/Defaults.h"
#include "sim/board/DriverHealth.h"
#include "sim/board/FlashDriver.h"
#include "sim/board/LegacyBios.h"
#include "sim/board/PciIo.h"
#include "sim/board/PlatformSetup.h"
#include "sim/board/Rng.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"
#include "sim/storage/FileSystem.h"
#include "sim/storage/FirmwareVolume.h"
#include "platform/uefi/Protocol/LoadedImage.h"

#ifndef ORN_BOARD_FV_PATH
#error "ORN_BOARD_FV_PATH names the board's firmware volume built by sim/board/Sources.cmake"
#endif

namespace sim {

const EFI_GUID kDriverFileGuid = {
    0x6C1B3B72, 0x0D4E, 0x4F5A, {0x8E, 0x21, 0x3A, 0x57, 0x9C, 0x0E, 0x41, 0xB6}};
const EFI_GUID kBoardFvGuid = {
    0x2B0A6E55, 0x41C7, 0x4E3D, {0x9F, 0x10, 0x77, 0xC2, 0x3A, 0x5D, 0x0B, 0x19}};

namespace {

// Belongs to the core it was installed on; every set-up replaces it.
EFI_HANDLE mBoardFvHandle = nullptr;
// The variant whose volume lacks the EFI shell (BoardOptions::WithoutShell).
bool mWithoutShell = false;

// The EFI shell: its image in the board's volume and, for the fallback,
// the same image as shell.efi on the USB stick.
constexpr char kShellImage[] = "efi-shell";
constexpr char kStickShellFile[] = "shell.efi";

constexpr uint32_t kLoadOptionActive = 0x00000001;
constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

constexpr char16_t kLoaderFile[] = u"\\EFI\\orn\\grubx64.efi";
// A tool on the same disk that asks for a warm reset as soon as it runs, the
// way a firmware-update or OS installer step reboots the machine.
constexpr char16_t kResetToolFile[] = u"\\EFI\\orn\\reboot.efi";
constexpr char kResetToolImage[] = "board-reset-tool";
constexpr char16_t kBootDescription[] = u"ORN Linux";
constexpr char kLangCodes[] = "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR";
constexpr char kDefaultLang[] = "en-US";
constexpr uint16_t kDefaultTimeout = 3;

// The GPT partition GUID of the default disk's EFI system partition; fixed so
// boot options stay valid from one run to the next.
constexpr uint8_t kPartitionGuid[16] = {0x3C, 0x8E, 0x55, 0x6A, 0x1F, 0x42, 0x4B, 0x9D,
                                        0xA5, 0x07, 0x6E, 0x21, 0xC4, 0xD0, 0x93, 0x18};

constexpr uint32_t kPnpRootBridge = 0x0A0341D0; // EISA id PNP0A03

// The USB stick's MBR disk signature; fixed for the same reason.
constexpr uint8_t kUsbDiskSignature[4] = {0x5A, 0x17, 0xC0, 0x4E};

template <typename T> std::vector<uint8_t> NodeBytes(const T &Node) {
  std::vector<uint8_t> Bytes(sizeof(T));
  std::memcpy(Bytes.data(), &Node, sizeof(T));
  return Bytes;
}

template <typename T> T NewNode(uint8_t Type, uint8_t SubType) {
  T Node;
  std::memset(&Node, 0, sizeof(Node));
  Node.Header.Type = Type;
  Node.Header.SubType = SubType;
  SetDevicePathNodeLength(&Node.Header, sizeof(T));
  return Node;
}

std::vector<std::vector<uint8_t>> DiskNodes() {
  auto Root = NewNode<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP);
  Root.HID = kPnpRootBridge;
  Root.UID = 0;
  auto Pci = NewNode<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP);
  Pci.Device = 0x11;
  Pci.Function = 0;
  auto Sata = NewNode<SATA_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  Sata.HBAPortNumber = 0;
  Sata.PortMultiplierPortNumber = 0xFFFF; // attached directly
  Sata.Lun = 0;
  auto Hd = NewNode<HARDDRIVE_DEVICE_PATH>(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  Hd.PartitionNumber = 1;
  Hd.PartitionStart = 0x800;
  Hd.PartitionSize = 0x100000;
  std::memcpy(Hd.Signature, kPartitionGuid, sizeof(kPartitionGuid));
  Hd.MBRType = 0x02;       // GPT
  Hd.SignatureType = 0x02; // GUID
  return {NodeBytes(Root), NodeBytes(Pci), NodeBytes(Sata), NodeBytes(Hd)};
}

std::vector<std::vector<uint8_t>> UsbNodes() {
  auto Root = NewNode<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP);
  Root.HID = kPnpRootBridge;
  Root.UID = 0;
  auto Pci = NewNode<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP);
  Pci.Device = 0x10;
  Pci.Function = 0;
  auto Usb = NewNode<USB_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_USB_DP);
  Usb.ParentPortNumber = 1;
  Usb.InterfaceNumber = 0;
  auto Hd = NewNode<HARDDRIVE_DEVICE_PATH>(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  Hd.PartitionNumber = 1;
  Hd.PartitionStart = 0x800;
  Hd.PartitionSize = 0x3B000; // a small stick's single FAT partition
  std::memcpy(Hd.Signature, kUsbDiskSignature, sizeof(kUsbDiskSignature));
  Hd.MBRType = 0x01;       // MBR
  Hd.SignatureType = 0x01; // 32-bit disk signature
  return {NodeBytes(Root), NodeBytes(Pci), NodeBytes(Usb), NodeBytes(Hd)};
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>> &Nodes) {
  std::vector<uint8_t> Path;
  for (const auto &Node : Nodes) {
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  std::vector<uint8_t> End = DevicePathEnd();
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

/// The disk's path lives for the whole process: the protocol database keeps a
/// pointer to it, and every boot installs the same bytes.
const std::vector<uint8_t> &DiskPathStorage() {
  static const std::vector<uint8_t> Path = Concat(DiskNodes());
  return Path;
}

void AppendBytes(std::vector<uint8_t> &Out, const void *Data, size_t Size) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  Out.insert(Out.end(), Bytes, Bytes + Size);
}

std::vector<uint8_t> LoadOption(uint32_t Attributes, const std::u16string &Description,
                                const std::vector<uint8_t> &FilePath) {
  std::vector<uint8_t> Option;
  uint16_t PathLength = (uint16_t)FilePath.size();
  AppendBytes(Option, &Attributes, sizeof(Attributes));
  AppendBytes(Option, &PathLength, sizeof(PathLength));
  AppendBytes(Option, Description.c_str(), (Description.size() + 1) * sizeof(char16_t));
  AppendBytes(Option, FilePath.data(), FilePath.size());
  return Option;
}

std::vector<uint8_t> Uint16Data(uint16_t Value) {
  return {(uint8_t)(Value & 0xFF), (uint8_t)(Value >> 8)};
}

std::vector<uint8_t> AsciiData(const char *Text) {
  return std::vector<uint8_t>(Text, Text + std::strlen(Text) + 1);
}

EFI_STATUS InstallDisk(EFI_HANDLE *DiskHandle) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
      const_cast<uint8_t *>(DiskPathStorage().data()));
  if (EFI_ERROR(Status)) {
    Log("board", "SATA disk not installed: " + StatusText(Status));
    return Status;
  }
  *DiskHandle = Handle;
  // The disk's storage driver comes up asking for a repair at every power-on
  // (Driver Health): the loader is readable only once it was repaired.
  std::vector<uint8_t> Loader = DefaultLoaderPath();
  Status = InstallDriverHealthStandIn(
      {.Controller = Handle, .FilePath = Loader, .FileBytes = MakeImageFile("os-loader")});
  if (EFI_ERROR(Status)) {
    return Status;
  }
  RegisterImage(kResetToolImage, [](EFI_HANDLE, EFI_SYSTEM_TABLE *St) -> EFI_STATUS {
    Log("boot", "reset tool: warm reset");
    St->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
    return EFI_DEVICE_ERROR; // ResetSystem does not return
  });
  std::vector<uint8_t> Tool = DefaultResetToolPath();
  AddFile(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Tool.data()),
          MakeImageFile(kResetToolImage));
  return EFI_SUCCESS;
}

struct DEFAULT_VARIABLE {
  const char16_t *Name;
  uint32_t Attributes;
  std::vector<uint8_t> Data;
};

/// Writes the defaults that are still missing; NV variables the user changed
/// survive because only a board without BootOrder gets here.
EFI_STATUS WriteFirstBootVariables() {
  const DEFAULT_VARIABLE Defaults[] = {
      {u"Boot0000", kNvBsRt, LoadOption(kLoadOptionActive, kBootDescription, DefaultLoaderPath())},
      {u"BootOrder", kNvBsRt, Uint16Data(0x0000)},
      {u"Timeout", kNvBsRt, Uint16Data(kDefaultTimeout)},
      {u"PlatformLang", kNvBsRt, AsciiData(kDefaultLang)},
  };
  for (const DEFAULT_VARIABLE &V : Defaults) {
    std::vector<uint8_t> Existing;
    if (GetVariableData(V.Name, gEfiGlobalVariableGuid, &Existing)) {
      continue;
    }
    EFI_STATUS Status = PutVariable(V.Name, gEfiGlobalVariableGuid, V.Attributes, V.Data);
    if (EFI_ERROR(Status)) {
      Log("board", "default variable " + Utf16ToUtf8(std::u16string(V.Name)) +
                       " not written: " + StatusText(Status));
      return Status;
    }
  }
  return EFI_SUCCESS;
}

/// Where the running image came from: "firmware volume" or its file path.
std::string ImageSource(EFI_HANDLE Image) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return "unknown";
  }
  const auto *Node = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->FilePath);
  if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH) {
    return "unknown";
  }
  if (Node->SubType == MEDIA_PIWG_FW_FILE_DP) {
    return "firmware volume";
  }
  size_t Length = (size_t)(Node->Length[0] | (Node->Length[1] << 8));
  if (Node->SubType != MEDIA_FILEPATH_DP || Length <= sizeof(*Node)) {
    return "unknown";
  }
  const auto *Text = reinterpret_cast<const CHAR16 *>(Node + 1);
  return Utf16ToUtf8(Text, (Length - sizeof(*Node)) / sizeof(CHAR16));
}

/// The shell stand-in records its start and where it was loaded from, and
/// returns at once, as a user typing "exit" would.
EFI_STATUS EFIAPI ShellEntry(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  Log("board", "EFI shell started from " + ImageSource(Image) + ", returns");
  return EFI_SUCCESS;
}

/// Puts shell.efi on the stick unless the stick already has one.
void PutShellOnStick(const std::string &Folder) {
  std::filesystem::path File = std::filesystem::path(Folder) / kStickShellFile;
  std::error_code Error;
  if (std::filesystem::exists(File, Error)) {
    return;
  }
  std::vector<uint8_t> Bytes = MakeImageFile(kShellImage);
  std::ofstream Out(File, std::ios::binary);
  Out.write(reinterpret_cast<const char *>(Bytes.data()), (std::streamsize)Bytes.size());
  if (!Out) {
    Log("board", std::string(kStickShellFile) + " not put on the USB stick");
  }
}

/// The stick's temporary folder when the runner gives none: made once per
/// process, so a reset keeps its files as a real stick would, and removed when
/// the process ends.
class TEMPORARY_STICK {
public:
  ~TEMPORARY_STICK() {
    if (!Folder.empty()) {
      std::error_code Error;
      std::filesystem::remove_all(Folder, Error);
    }
  }
  const std::string &Get() {
    if (Folder.empty()) {
      std::string Pattern = (std::filesystem::temp_directory_path() /
                             ("orn-usb-" + std::to_string(getpid()) + "-XXXXXX"))
                                .string();
      if (mkdtemp(Pattern.data()) != nullptr) {
        Folder = Pattern;
      }
    }
    return Folder;
  }

private:
  std::string Folder;
};

std::string mUsbFolder;

TEMPORARY_STICK &TemporaryStick() {
  static TEMPORARY_STICK Temporary;
  return Temporary;
}

EFI_STATUS InstallUsbStick(const std::string &Wanted) {
  std::string Folder = Wanted.empty() ? TemporaryStick().Get() : Wanted;
  std::error_code Error;
  if (Folder.empty() || (!std::filesystem::create_directories(Folder, Error) && Error)) {
    Log("board", "USB stick folder " + Folder + " not made");
    return EFI_NOT_FOUND;
  }
  // The stick's device above its partition, as a USB bus driver makes it:
  // boot options that name only the device find the file system below it.
  static const std::vector<uint8_t> DevicePath = [] {
    std::vector<std::vector<uint8_t>> Nodes = UsbNodes();
    Nodes.pop_back(); // the partition
    return Concat(Nodes);
  }();
  EFI_HANDLE Device = nullptr;
  EFI_STATUS Status = BootServices()->InstallProtocolInterface(
      &Device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
      const_cast<uint8_t *>(DevicePath.data()));
  if (EFI_ERROR(Status)) {
    Log("board", "USB stick device not installed: " + StatusText(Status));
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  Status = InstallHostFileSystem(Folder, DefaultUsbPath(), false, &Handle);
  if (EFI_ERROR(Status)) {
    Log("board", "USB stick not installed: " + StatusText(Status));
    return Status;
  }
  mUsbFolder = Folder;
  PutShellOnStick(Folder);
  return EFI_SUCCESS;
}

// Extra volumes for the file tools: sticks on the chipset's USB controller
// or behind a PCI bridge, a SATA disk and a CD-ROM in a USB drive.
EFI_STATUS InstallExtraVolumes(const std::vector<std::pair<std::string, std::string>> &Volumes) {
  unsigned Index = 0;
  for (const auto &[Kind, Folder] : Volumes) {
    std::vector<uint8_t> Path = ExtraVolumePath(Kind, Index++);
    std::error_code Error;
    if (Path.empty() || (!std::filesystem::create_directories(Folder, Error) && Error)) {
      Log("board", "volume " + Kind + " " + Folder + " not made");
      return EFI_NOT_FOUND;
    }
    EFI_HANDLE Handle = nullptr;
    EFI_STATUS Status = InstallHostFileSystem(Folder, Path, Kind == "cdrom", &Handle);
    if (EFI_ERROR(Status)) {
      Log("board", "volume " + Kind + " not installed: " + StatusText(Status));
      return Status;
    }
    Log("board", "volume " + Kind + ": " + Folder);
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallBoardVolume() {
  EFI_STATUS Status =
      InstallFirmwareVolumeFile(BoardFirmwareVolumePath(), nullptr, &mBoardFvHandle);
  if (EFI_ERROR(Status)) {
    mBoardFvHandle = nullptr;
    Log("board",
        "firmware volume " + BoardFirmwareVolumePath() + " not installed: " + StatusText(Status));
  }
  return Status;
}

} // namespace

EFI_HANDLE BoardFirmwareVolumeHandle() {
  return mBoardFvHandle;
}

std::string BoardFirmwareVolumePath() {
  return mWithoutShell ? ORN_BOARD_FV_WITHOUT_SHELL_PATH : ORN_BOARD_FV_PATH;
}

std::vector<uint8_t> DefaultDiskPath() {
  return DiskPathStorage();
}

std::vector<uint8_t> ExtraVolumePath(const std::string &Kind, unsigned Index) {
  auto Root = NewNode<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP);
  Root.HID = kPnpRootBridge;
  auto Pci = [](uint8_t Device) {
    auto Node = NewNode<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP);
    Node.Device = Device;
    return NodeBytes(Node);
  };
  auto Usb = NewNode<USB_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_USB_DP);
  Usb.ParentPortNumber = (uint8_t)(2 + Index);
  auto Hd = NewNode<HARDDRIVE_DEVICE_PATH>(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  Hd.PartitionNumber = 1;
  Hd.PartitionStart = 0x800;
  Hd.PartitionSize = 0x100000;
  Hd.Signature[0] = (uint8_t)(0x10 + Index);
  Hd.MBRType = 0x01;
  Hd.SignatureType = 0x01;
  std::vector<std::vector<uint8_t>> Nodes;
  if (Kind == "usb") {
    Nodes = {NodeBytes(Root), Pci(0x14), NodeBytes(Usb), NodeBytes(Hd)};
  } else if (Kind == "usb-bridge") {
    Nodes = {NodeBytes(Root), Pci(0x1C), Pci(0x00), NodeBytes(Usb), NodeBytes(Hd)};
  } else if (Kind == "sata") {
    auto Sata = NewNode<SATA_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_SATA_DP);
    Sata.HBAPortNumber = (uint16_t)(1 + Index);
    Sata.PortMultiplierPortNumber = 0xFFFF;
    Nodes = {NodeBytes(Root), Pci(0x11), NodeBytes(Sata), NodeBytes(Hd)};
  } else if (Kind == "cdrom") {
    // The CD-ROM media node: boot entry, start and size (the header and three fields).
    std::vector<uint8_t> Cd = {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24, 0};
    Cd.resize(24, 0);
    Nodes = {NodeBytes(Root), Pci(0x14), NodeBytes(Usb), Cd};
  } else {
    return {};
  }
  return Concat(Nodes);
}

std::vector<uint8_t> DefaultUsbPath() {
  return Concat(UsbNodes());
}

std::string BoardUsbFolder() {
  return mUsbFolder;
}

std::string BoardTemporaryUsbFolder() {
  return TemporaryStick().Get();
}

std::vector<uint8_t> DefaultLoaderPath() {
  std::vector<std::vector<uint8_t>> Nodes = DiskNodes();
  Nodes.push_back(FilePathNode(kLoaderFile));
  return Concat(Nodes);
}

std::vector<uint8_t> DefaultResetToolPath() {
  std::vector<std::vector<uint8_t>> Nodes = DiskNodes();
  Nodes.push_back(FilePathNode(kResetToolFile));
  return Concat(Nodes);
}

EFI_STATUS SetUpDefaultBoard(const BoardOptions &Options) {
  if (!Options.BoardDir.empty()) {
    std::error_code Error;
    if (!std::filesystem::is_directory(Options.BoardDir, Error)) {
      Log("board", "board folder " + Options.BoardDir + " not found");
      return EFI_NOT_FOUND;
    }
    Log("board", "board folder " + Options.BoardDir + ": taken as the default board");
  }

  mBoardFvHandle = nullptr;
  mWithoutShell = Options.WithoutShell;
  if (mWithoutShell) {
    Log("board", "variant without the EFI shell in its volume");
  }
  RegisterImage(kShellImage, ShellEntry);
  EFI_STATUS Status = InstallHardwareModel();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InstallBoardVolume();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The controllers first: their drivers' disks hang below them.
  if (EFI_ERROR(Status = InstallBoardPciFunctions())) {
    return Status;
  }
  EFI_HANDLE Disk = nullptr;
  Status = InstallDisk(&Disk);
  if (EFI_ERROR(Status) || EFI_ERROR(Status = InstallBoardDevices(Disk, mBoardFvHandle))) {
    return Status;
  }
  if ((!Options.NoStick && EFI_ERROR(Status = InstallUsbStick(Options.UsbFolder))) ||
      EFI_ERROR(Status = InstallExtraVolumes(Options.Volumes))) {
    return Status;
  }
  if (EFI_ERROR(Status = InstallPlatformSetup())) {
    return Status;
  }
  if (EFI_ERROR(Status = InstallUnicodeCollation()) ||
      EFI_ERROR(Status = InstallDevicePathToText()) || EFI_ERROR(Status = InstallAcpiTables()) ||
      EFI_ERROR(Status = InstallOemBadging(BoardFirmwareVolumeHandle(), DefaultBoardBadges())) ||
      EFI_ERROR(Status = InstallRng())) {
    return Status;
  }
  // The platform's flash-update service runs from power-on.
  if (EFI_ERROR(Status = InstallFlashService()) || EFI_ERROR(Status = InstallDecompress())) {
    return Status;
  }
  // The vendor drivers behind the board information and fan control; a
  // board folder may set their readings and the processor's signature.
  if (EFI_ERROR(Status = InstallBoardServices())) {
    return Status;
  }
  if (!Options.BoardDir.empty()) {
    std::string Error;
    if (!LoadBoardServicesFile(Options.BoardDir, &Error)) {
      Log("board", std::string(kBoardServicesFileName) + ": " + Error);
      return EFI_INVALID_PARAMETER;
    }
  }
  // The SATA port's ATA security (its drive keeps its passwords while the
  // board process lives).
  if (InstallAtaSecurityDisk() == nullptr) {
    return EFI_DEVICE_ERROR;
  }

  // Volatile: gone after every reset, so it is written on every boot.
  Status = PutVariable(u"PlatformLangCodes", gEfiGlobalVariableGuid, kBsRt, AsciiData(kLangCodes));
  if (EFI_ERROR(Status)) {
    Log("board", "PlatformLangCodes not written: " + StatusText(Status));
    return Status;
  }
  // The firmware's default images, republished from the flash on every boot.
  Status = WriteBoardDefaultImages(ORN_BOARD_DEFAULTS_DIR);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  std::vector<uint8_t> BootOrder;
  if (GetVariableData(u"BootOrder", gEfiGlobalVariableGuid, &BootOrder)) {
    Log("board", "default board, variables kept");
    return EFI_SUCCESS;
  }
  Status = WriteFirstBootVariables();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Log("board", "default board, first boot: default variables written");
  return EFI_SUCCESS;
}

} // namespace sim
