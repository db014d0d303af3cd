// The board's vendor drivers behind the setup driver's board information,
// memory read-outs and fan control: hardware monitor, CPU and memory record,
// rail voltages, CPU name, DIMM information, platform register, chipset
// attachment, memory profile, reset request, the Super I/O's register
// access and the fan driver's calibration; and SATA drives with Disk Info.
//
// Values are set by tests through the knobs below or by a board-services
// file (docs/board-services.md) whose lines may take effect at a virtual
// time, so the pages see readings change while they poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uefi/Uefi.h"

namespace sim {

/// Which of the services InstallBoardServices installs (all by default).
struct BoardServicesOptions {
  bool HwMonitor = true;
  bool CpuMemoryRecord = true;
  bool RailVoltages = true;
  bool CpuName = true;
  bool DimmInfo = true;
  bool PlatformRegister = true;
  bool ChipsetAttachment = true;
  bool MemoryProfile = true;
  bool ResetRequest = true;
  bool RegisterAccess = true;
  bool FanDriver = true;
};

/// Back to the board's readings (BoardServicesReset) and installs the
/// services Options names, each on a handle of its own.
/// @return The first installation's failure.
EFI_STATUS InstallBoardServices(const BoardServicesOptions &Options = {});

/// The board's own readings and records, an empty write log, no timed settings.
void BoardServicesReset();

// ---- knobs --------------------------------------------------------------------------

/// A hardware-monitor reading by id: temperatures in 0.1 degree Celsius,
/// voltages in mV, fans in RPM. An id without a value fails its read.
void SetHwmReading(uint16_t Id, int32_t Value);

struct CpuMemoryRecord {
  uint32_t CpuMhz, RefClock100Khz, RatioX1000, MemoryMhz, MemoryMb;
};
void SetCpuMemoryRecord(const CpuMemoryRecord &Record);

/// A rail's voltage by the prompt id of its setup question (1969 is the
/// DRAM rail, which is also the board's DRAM voltage).
void SetRailVoltage(uint16_t PromptId, uint64_t MilliVolts);

/// The CPU brand string the CPU-name record points at (taken as it is, up to 255 bytes,
/// not necessarily terminated when it fills them).
void SetCpuName(const std::string &Brand, bool Terminated = true);

struct DimmModule {
  std::u16string Text; ///< up to 52 characters; a 52-character text fills its field unterminated
  uint64_t SizeMb, SpeedMhz;
};
/// A DIMM slot's module; std::nullopt empties the slot (its read fails).
void SetDimm(uint8_t Slot, std::optional<DimmModule> Module);

/// The byte of platform register 0x83B0 (board type in bits 0-3).
void SetPlatformRegister(uint8_t Value);
/// The chipset's CPU bridge index (0xFF: none).
void SetChipsetBridge(uint8_t Index);
void SetMemoryProfile(uint8_t Availability, uint8_t StoredChoice, const std::u16string &Name);
/// The reset-request record.
void SetResetRequest(bool Pending, uint8_t ResetType);
bool ResetRequestPending();

/// One write through the Super I/O's register access.
struct HwmWrite {
  uint8_t Bank, Register, Value;
  bool operator==(const HwmWrite &) const = default;
};
const std::vector<HwmWrite> &HwmWrites();
void ClearHwmWrites();
/// A Super I/O register (banks 0 and 2; other banks refuse access).
void SetHwmRegister(uint8_t Bank, uint8_t Register, uint8_t Value);
uint8_t HwmRegister(uint8_t Bank, uint8_t Register);

/// What the fan driver writes into FanCalibrateData (percent per fan) and
/// FanCalibrateFlag (1 PWM, 2 DC per fan) when it is asked to calibrate.
void SetFanCalibrationResult(const uint8_t Percent[3], const uint32_t Flags[3]);
/// How often the fan driver calibrated since the last reset.
unsigned FanCalibrations();

// ---- SATA drives ----------------------------------------------------------------------

struct SataDrive {
  uint8_t PciDevice = 0x11; ///< the first PCI node of its path (on the root bridge)
  uint8_t PciFunction = 0;
  uint16_t SataPort = 0;
  uint32_t Channel = 0, Device = 0; ///< what Disk Info's WhichIde reports
  std::string Model = "ORN SSD";
  uint64_t Sectors = 1000000;
  bool Lba48 = true;
  uint32_t LogicalSectorBytes = 512; ///< other than 512: words 106 and 117-118 say so
  bool Atapi = false;
  uint32_t IdentifySize = 512; ///< what Identify delivers; above 512 it asks for a larger buffer
};
/// The ATA IDENTIFY DEVICE data of a drive, built in code (IdentifySize bytes).
std::vector<uint8_t> SataIdentifyData(const SataDrive &Drive);
/// Installs Device Path (root bridge, PCI node, SATA node) and Disk Info on a new handle.
EFI_HANDLE InstallSataDrive(const SataDrive &Drive);

// ---- the board-services file ----------------------------------------------------------

/// The file's name in a state folder or a board folder.
inline constexpr const char *kBoardServicesFileName = "board-services.txt";

/// Applies a board-services file (Folder/kBoardServicesFileName, where
/// one-shot requests note that they were made). A missing file is no error.
/// @return false, with "line N: ..." in *Error, for a line it cannot read
///         (the lines before it stay applied).
bool LoadBoardServicesFile(const std::string &Folder, std::string *Error);

} // namespace sim
