// The simulated board: the hardware model behind ORN_HARDWARE_ACCESS_PROTOCOL
// and the default board the runner boots.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

// ---- hardware model ---------------------------------------------------------

/// Resets the model (HardwareModelReset) and installs ORN_HARDWARE_ACCESS_PROTOCOL
/// on a new handle of the current core.
/// @return InstallProtocolInterface's status.
EFI_STATUS InstallHardwareModel();

/// Back to the board's power-on state: default MSRs, memory, PCI devices and
/// CPU; no TPM; empty access log. The installed protocol keeps working.
void HardwareModelReset();

/// One access through the protocol. Kind is "io", "msr", "mem", "pci", "cpuid",
/// "tsc" or "rdrand" (its value is not logged). Value is the value written or
/// returned; for "cpuid" Address is the leaf and Value the sub-leaf. Width is
/// the width used (a bad width counts as 1).
struct HwAccess {
  std::string Kind;
  bool Write;
  uint64_t Address;
  uint8_t Width;
  uint64_t Value;
};
/// Every access since the last reset, in order.
const std::vector<HwAccess> &HardwareLog();
/// The values written to port 0x80, in order.
std::vector<uint8_t> PostCodes();

// Board knobs for tests; none of them is logged.
void SetMsr(uint32_t Index, uint64_t Value);
/// What a read of Port returns until the firmware writes it (an unset port
/// reads all ones; the reset-control port 0xCF9 reads its full-reset bit so).
void SetPortValue(uint16_t Port, uint64_t Value);
/// Stores Width bytes (1, 2, 4 or 8), little-endian, at Address.
void SetMemory(uint64_t Address, uint8_t Width, uint64_t Value);
/// Address is a PCI_LIB_ADDRESS (bus << 20 | device << 15 | function << 12 | register).
void SetPciConfig(uint32_t Address, uint8_t Width, uint64_t Value);
/// Width bytes (1 to 8) of configuration space at Address, as a PCI bus
/// driver reads them (all ones where no device answers); not logged.
uint64_t PciConfigValue(uint32_t Address, uint8_t Width);
/// A word of the system management network (0:0.0 registers 0xB8 and 0xBC reach it).
void SetSmn(uint32_t Address, uint32_t Value);
/// A 32-bit register of device 0x18 function 2 for one memory channel (0 or
/// 1, as function 1 register 0x10C bit 0 selects). Also reached through the
/// ECAM window at 0xF8000000.
void SetDctRegister(uint32_t Channel, uint32_t Register, uint32_t Value);
/// An indirect register of function 2 (index written to 0x98, data at 0x9C) for one channel.
void SetDctIndirect(uint32_t Channel, uint32_t Index, uint32_t Value);
/// The indirect port never raises its ready bit (bit 31 of 0x98).
void SetDctIndirectStuck(bool Stuck);
/// Extended CMOS behind ports 0x72/0x73 (register 0x84 starts at 0x03).
void SetCmos(uint8_t Index, uint8_t Value);
uint8_t CmosValue(uint8_t Index);
/// CPUID 0x80000001's EAX and EBX (signature and package type in bits 28-31).
void SetCpuSignature(uint32_t Eax, uint32_t Ebx);
/// A TPM's access register reads 0xA1 at 0xFED40000; without one the window reads all ones.
void SetTpmPresent(bool Present);
/// Whether the processor has RDRAND: CPUID leaf 1 reports it (ECX bit 30) and
/// the instruction delivers values; on at power-on.
void SetCpuRandom(bool Available);

// ---- the default board --------------------------------------------------------

struct BoardOptions {
  std::string BoardDir; // empty: the built-in default board
  /// The USB stick's host folder (made when missing); empty: a temporary
  /// folder the board makes once per process and removes at its end.
  std::string UsbFolder;
  /// Further volumes (docs/flash-update.md): a kind ("usb", "usb-bridge",
  /// "sata", "cdrom") and the host folder served as its file system.
  std::vector<std::pair<std::string, std::string>> Volumes;
  /// The USB stick is left out: without extra volumes the board has no file system.
  bool NoStick = false;
  /// The variant whose firmware volume lacks the EFI shell's file: only the
  /// stick's shell.efi is left to start (orn-board --no-efi-shell).
  bool WithoutShell = false;
};

/// The device path of an extra volume of Kind, the Index-th of the board's
/// extra volumes (ends with the end node); empty for an unknown kind.
std::vector<uint8_t> ExtraVolumePath(const std::string &Kind, unsigned Index);

/// The GUID of the driver's own firmware file in the board's volume (its
/// Loaded Image FilePath node): a PE32 stand-in, the name "OrnSetup" and the
/// freeform section with the setup data.
extern const EFI_GUID kDriverFileGuid;
/// The name of the board's firmware volume.
extern const EFI_GUID kBoardFvGuid;

/// Sets up the default board on the current core and runtime: the hardware
/// model, the board's firmware volume (built with the tools at build time),
/// the SATA disk with the OS loader, the USB stick (Simple File System over
/// UsbFolder) and, on the first boot (no BootOrder yet), the default boot
/// option and settings. Variables that exist are kept.
/// @retval EFI_SUCCESS    The board is ready.
/// @retval EFI_NOT_FOUND  BoardDir names a folder that does not exist, or the
///                        volume file is missing, or UsbFolder cannot be made.
/// @return Any other error of the protocol database, the firmware volume or the
///         variable store.
EFI_STATUS SetUpDefaultBoard(const BoardOptions &Options);

/// The handle of the board's firmware volume (Firmware Volume 2 and its
/// Fv(kBoardFvGuid) device path) that SetUpDefaultBoard installed on the
/// current core; NULL before that.
EFI_HANDLE BoardFirmwareVolumeHandle();
/// The volume file SetUpDefaultBoard installs (the variant's without the shell).
std::string BoardFirmwareVolumePath();

/// The interface-image package of the board's image-package service (not loaded at power-on).
extern const EFI_GUID kBoardImagePackageGuid;
/// The byte at Offset of the default disk (1 MiB, 512-byte blocks, media id 1).
uint8_t BoardDiskByte(uint64_t Offset);
/// The file the board's Load File device hands out.
std::vector<uint8_t> BoardLoadFileBytes();
/// Installs Block I/O and Disk I/O on Disk, Firmware Volume Block on Volume
/// (over the image of the volume installed there), the Load File device and the image-package
/// service with kBoardImagePackageGuid (SetUpDefaultBoard calls it).
/// @return The first failing installation's status.
EFI_STATUS InstallBoardDevices(EFI_HANDLE Disk, EFI_HANDLE Volume);

/// The default disk's device path, through its partition (ends with the end node).
std::vector<uint8_t> DefaultDiskPath();
/// The OS loader's full device path on the default disk.
std::vector<uint8_t> DefaultLoaderPath();
/// A tool on the default disk that resets the board (warm) when it is started.
std::vector<uint8_t> DefaultResetToolPath();

/// The USB stick's device path (ends with the end node); its Simple File
/// System is the host folder BoardUsbFolder() names.
std::vector<uint8_t> DefaultUsbPath();
/// The host folder of the stick SetUpDefaultBoard installed last; empty before.
std::string BoardUsbFolder();
/// The stick's temporary folder for boards without a UsbFolder: made on the
/// first call and removed when the process that made it ends. A runner that
/// boots in child processes makes it first, so that every boot shares it.
std::string BoardTemporaryUsbFolder();

} // namespace sim
