// The board's vendor drivers, as small stand-ins that answer from a state
// record. Every reading first applies the timed settings that are due, so a
// board-services file can make a temperature climb while setup polls it.
#include "sim/board/BoardServices.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/ChipsetAttachment.h"
#include "platform/uefi/Protocol/CpuMemoryData.h"
#include "platform/uefi/Protocol/CpuName.h"
#include "platform/uefi/Protocol/DimmInfo.h"
#include "platform/uefi/Protocol/DiskInfo.h"
#include "platform/uefi/Protocol/FanProfile.h"
#include "platform/uefi/Protocol/HwMonitor.h"
#include "platform/uefi/Protocol/HwmRegisterAccess.h"
#include "platform/uefi/Protocol/MemoryProfile.h"
#include "platform/uefi/Protocol/PlatformRegister.h"
#include "platform/uefi/Protocol/RailVoltage.h"
#include "platform/uefi/Protocol/ResetRequest.h"
#include "sim/board/Board.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace sim {

namespace {

constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The last byte matters: BoardServicesReset and a terminated SetCpuName write at most 255
// characters, so that a zero stays at the end.
constexpr size_t kBrandBytes = 256;

// One index names the same rail everywhere: kRails[I] gives its GUID and prompt id,
// mRailProtocols[I] its interface and mState.Rails[I] its millivolts.
const VELK_RAIL_VOLTAGE_ENTRY *const kRails = gVelkRailVoltages;
constexpr size_t kRailCount = VELK_RAIL_VOLTAGE_COUNT;

// A change that waits for the clock. ApplyDue runs Apply once, at the first poll where Now100ns()
// has reached At100ns.
struct TIMED {
  uint64_t At100ns;
  std::function<void()> Apply;
};

// Everything the services answer from. Some members (CpuRecord, AttachmentProtocol, Profile,
// ResetRequest) are themselves the installed interfaces, handed out by address, so the record must
// stay where it is and is reset by assignment in place.
struct STATE {
  std::map<uint16_t, int32_t> Readings;
  VELK_CPU_MEMORY_DATA_PROTOCOL CpuRecord = {};
  uint64_t Rails[kRailCount] = {};
  char Brand[kBrandBytes] = {};
  std::optional<DimmModule> Dimms[4];
  uint8_t PlatformRegister = 0;
  VELK_CHIPSET_ATTACHMENT_RECORD Attachment = {};
  VELK_CHIPSET_ATTACHMENT_PROTOCOL AttachmentProtocol = {};
  MEMORY_PROFILE_PROTOCOL Profile = {};
  uint8_t ProfileAvailability = 0;
  uint8_t ProfileStored = 0xFF;
  RESET_REQUEST_PROTOCOL ResetRequest = {};
  std::map<uint16_t, uint8_t> HwmBanks[3]; ///< banks 0 and 2 (1 unused)
  std::vector<HwmWrite> Writes;
  uint8_t CalPercent[3] = {30, 35, 35};
  uint32_t CalFlags[3] = {1, 1, 2};
  unsigned Calibrations = 0;
  std::vector<TIMED> Timed;
};

STATE mState;

// The function tables are installed by address and therefore live as long as the process.
// InstallBoardServices fills them before it installs any of them.
VELK_HW_MONITOR_PROTOCOL mMonitor;
VELK_RAIL_VOLTAGE_PROTOCOL mRailProtocols[kRailCount];
VELK_CPU_NAME_PROTOCOL mCpuName;
VELK_DIMM_INFO_PROTOCOL mDimmInfo;
VELK_PLATFORM_REGISTER_PROTOCOL mPlatformRegister;
HWM_REGISTER_ACCESS_PROTOCOL mRegisterAccess;
EFI_EVENT mCalibrateEvent = nullptr;

// Runs and removes every change that is due. Changes run in the order they were added, not by
// their times: when two due changes set the same reading, the later entry of the list wins.
void ApplyDue() {
  uint64_t Now = Now100ns();
  for (size_t I = 0; I < mState.Timed.size();) {
    if (mState.Timed[I].At100ns <= Now) {
      std::function<void()> Apply = std::move(mState.Timed[I].Apply);
      mState.Timed.erase(mState.Timed.begin() + (long)I);
      Apply();
    } else {
      I++;
    }
  }
}

// Shared by the temperature, fan and voltage calls. An id without a reading and a null Value give
// the same EFI_NOT_FOUND.
EFI_STATUS Reading(uint16_t Id, int32_t *Value) {
  ApplyDue();
  auto It = mState.Readings.find(Id);
  if (Value == nullptr || It == mState.Readings.end()) {
    return EFI_NOT_FOUND;
  }
  *Value = It->second;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MonitorTemperature(UINT16 Id, INT32 *Value) {
  return Reading(Id, Value);
}

// Goes through a signed local because the readings share one signed map. On failure the caller's
// value is left untouched; a negative reading would wrap, so -1 comes out as 4294967295.
EFI_STATUS EFIAPI MonitorUnsigned(UINT16 Id, UINT32 *Value) {
  int32_t Signed = 0;
  EFI_STATUS Status = Reading(Id, &Signed);
  if (!EFI_ERROR(Status)) {
    *Value = (UINT32)Signed;
  }
  return Status;
}

// GetVoltage receives no This pointer and no index, so each rail needs a function of its own; N
// fixes the rail at compile time.
template <size_t N> EFI_STATUS EFIAPI RailVoltage(UINT64 *MilliVolts) {
  ApplyDue();
  if (MilliVolts == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *MilliVolts = mState.Rails[N];
  return EFI_SUCCESS;
}

// Expands to one assignment per index, mRailProtocols[0].GetVoltage = RailVoltage<0> and so on.
// The sequence must cover kRailCount entries, or some rail would be installed with a null
// function.
template <size_t... I> void FillRails(std::index_sequence<I...>) {
  ((mRailProtocols[I].GetVoltage = RailVoltage<I>), ...);
}

EFI_STATUS EFIAPI GetCpuName(VELK_CPU_NAME_PROTOCOL *This, UINTN, VELK_CPU_NAME_RECORD *Record) {
  ApplyDue();
  if (This != &mCpuName || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memset(Record, 0, sizeof(*Record));
  // The record points at the live buffer and not at a copy, so a later SetCpuName also changes the
  // text behind a record already handed out.
  Record->BrandString = mState.Brand;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDimm(UINT8 Slot, VELK_DIMM_RECORD *Record) {
  ApplyDue();
  // An empty slot and a slot number past 3 look the same to the caller. The range test has to come
  // before the array is indexed.
  if (Record == nullptr || Slot >= 4 || !mState.Dimms[Slot]) {
    return EFI_NOT_FOUND;
  }
  const DimmModule &M = *mState.Dimms[Slot];
  // Clearing first ends a short module text with zeros, because the copy below brings no
  // terminator and stops at VELK_DIMM_MODULE_TEXT_CHARS characters.
  std::memset(Record, 0, sizeof(*Record));
  std::memcpy(Record->ModuleText, M.Text.data(),
              std::min(M.Text.size(), (size_t)VELK_DIMM_MODULE_TEXT_CHARS) * sizeof(CHAR16));
  Record->SizeMb = M.SizeMb;
  Record->SpeedMhz = M.SpeedMhz;
  return EFI_SUCCESS;
}

// Only the board-type register is modelled. The byte is the one SetPlatformRegister sets, so a
// later read returns whichever of the two wrote last.
EFI_STATUS EFIAPI WritePlatformRegister(VELK_PLATFORM_REGISTER_PROTOCOL *, UINT32 Register,
                                        UINT8 Value) {
  if (Register != PLATFORM_REGISTER_BOARD_TYPE) {
    return EFI_UNSUPPORTED;
  }
  mState.PlatformRegister = Value;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadPlatformRegister(VELK_PLATFORM_REGISTER_PROTOCOL *, UINT32 Register,
                                       UINT8 *Value) {
  ApplyDue();
  if (Value == nullptr || Register != PLATFORM_REGISTER_BOARD_TYPE) {
    return EFI_UNSUPPORTED;
  }
  *Value = mState.PlatformRegister;
  return EFI_SUCCESS;
}

UINT8 EFIAPI ProfileAvailability() {
  ApplyDue();
  return mState.ProfileAvailability;
}

// Takes any choice without a range check and keeps it in memory only: ProfileStored returns it
// until SetMemoryProfile or BoardServicesReset replaces it.
EFI_STATUS EFIAPI ProfileSelect(UINT8 Choice) {
  Log("board", "memory profile " + std::to_string(Choice) + " selected");
  mState.ProfileStored = Choice;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProfileStored(UINT8 *Choice) {
  if (Choice == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Choice = mState.ProfileStored;
  return EFI_SUCCESS;
}

// Guards each use of HwmBanks as an array index: it has three entries, so a bank above 2 would run
// past its end, and bank 1 is refused as unused.
bool HwmBank(uint8_t Bank) {
  return Bank == 0 || Bank == 2;
}

// Fills the first four entries of the register access table, which have no model behind them: they
// report success and change nothing.
EFI_STATUS EFIAPI HwmOther() {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HwmRead(UINT8 Bank, UINT8 Register, UINT8 *Value) {
  // The bank is tested here as well as in HwmRegister, which would answer a bad bank with 0xFF and
  // so hide the error from the caller.
  if (Value == nullptr || !HwmBank(Bank)) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = HwmRegister(Bank, Register);
  return EFI_SUCCESS;
}

// A write through the protocol is logged, appended to Writes in order and then stored, so HwmRead
// sees it at once. A refused bank leaves no trace in any of the three.
EFI_STATUS EFIAPI HwmWriteRegister(UINT8 Bank, UINT8 Register, UINT8 Value) {
  if (!HwmBank(Bank)) {
    return EFI_INVALID_PARAMETER;
  }
  char Line[64];
  std::snprintf(Line, sizeof(Line), "write bank %u register 0x%02x = 0x%02x", Bank, Register,
                Value);
  Log("hwm", Line);
  mState.Writes.push_back({Bank, Register, Value});
  mState.HwmBanks[Bank][Register] = Value;
  return EFI_SUCCESS;
}

// Runs when the calibration request GUID is installed as a protocol. It publishes the results set
// by SetFanCalibrationResult as two variables: three percent bytes, and three 32-bit flags in 12
// bytes.
VOID EFIAPI OnCalibrateRequest(EFI_EVENT, VOID *) {
  mState.Calibrations++;
  Log("board", "fan driver: fans calibrated");
  std::vector<uint8_t> Data(mState.CalPercent, mState.CalPercent + 3);
  std::vector<uint8_t> Flags(12);
  // The flags are copied in the host's byte order. On a little-endian host the defaults 1, 1, 2
  // become 01 00 00 00 01 00 00 00 02 00 00 00.
  std::memcpy(Flags.data(), mState.CalFlags, 12);
  PutVariable(u"FanCalibrateData", gVelkFanCalibrateVariableGuid, kNvBsRt, Data);
  PutVariable(u"FanCalibrateFlag", gVelkFanCalibrateVariableGuid, kNvBsRt, Flags);
}

// Handle starts as null, so each service gets a new handle of its own.
EFI_STATUS Install(EFI_GUID *Guid, VOID *Interface) {
  EFI_HANDLE Handle = nullptr;
  return BootServices()->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
}

EFI_STATUS InstallFanDriver() {
  EFI_BOOT_SERVICES *Bs = BootServices();
  // The fan driver's own event: firmware, not the setup driver's to account for.
  EFI_STATUS Status = CreateCoreEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnCalibrateRequest, nullptr,
                                      &mCalibrateEvent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The registration key is dropped, since OnCalibrateRequest needs only the signal and never
  // looks up the handle that caused it.
  VOID *Registration = nullptr;
  return Bs->RegisterProtocolNotify(&gVelkFanCalibrateRequestGuid, mCalibrateEvent, &Registration);
}

std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  PCI_DEVICE_PATH Node = {};
  Node.Header.Type = HARDWARE_DEVICE_PATH;
  Node.Header.SubType = HW_PCI_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof(Node));
  Node.Device = Device;
  Node.Function = Function;
  std::vector<uint8_t> Bytes(sizeof(Node));
  std::memcpy(Bytes.data(), &Node, sizeof(Node));
  return Bytes;
}

// One installed drive. The firmware holds the addresses of Info and of the bytes in Path, so
// neither may move or change size after the install.
struct DRIVE {
  EFI_DISK_INFO_PROTOCOL Info;
  SataDrive Config;
  std::vector<uint8_t> Path;
};

// Held by pointer so that growth of the vector does not move a DRIVE whose addresses are
// installed. InstallBoardServices empties the list, so drives have to be installed after it.
std::vector<std::unique_ptr<DRIVE>> mDrives;

// Recognises a drive by the address of its interface; a pointer that belongs to no listed drive
// gives null, which the callers turn into EFI_INVALID_PARAMETER.
DRIVE *FromInfo(EFI_DISK_INFO_PROTOCOL *This) {
  for (auto &D : mDrives) {
    if (&D->Info == This) {
      return D.get();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI DriveIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  DRIVE *D = FromInfo(This);
  if (D == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> Bytes = SataIdentifyData(D->Config);
  // A short buffer gets the needed size back and no data. With an IdentifySize of 512, a caller
  // offering 256 reads 512 in *Size and can call again.
  if (*Size < Bytes.size()) {
    *Size = (UINT32)Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Bytes.data(), Bytes.size());
  *Size = (UINT32)Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DriveNotFound(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) {
  return EFI_NOT_FOUND;
}

// Neither sense data nor, through DriveNotFound, inquiry data is modelled; Identify is the source
// of a drive's details.
EFI_STATUS EFIAPI DriveSense(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DriveWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  DRIVE *D = FromInfo(This);
  if (D == nullptr || Channel == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Channel = D->Config.Channel;
  *Device = D->Config.Device;
  return EFI_SUCCESS;
}

} // namespace

// Puts every service back to its default answers. The assignment also drops pending timed changes,
// recorded writes, register values and the calibration count, and it clears the pointers inside
// the record, which must then be set again.
void BoardServicesReset() {
  mState = STATE();
  mState.Readings = {
      {HWM_READING_CPU_TEMPERATURE, 452},
      {HWM_READING_BOARD_TEMPERATURE, 351},
      {HWM_READING_FAN1, 1250},
      {HWM_READING_FAN2, 980},
      {HWM_READING_FAN3, 0},
      {HWM_READING_CPU_CORE_VOLTAGE, 1352},
      {HWM_READING_3V3, 3312},
      {HWM_READING_5V, 5040},
      {HWM_READING_12V, 12096},
  };
  // The fields agree with one another: a reference clock of 1000 times 100 kHz is 100 MHz, and a
  // ratio of 38000 / 1000 = 38 gives 3800 MHz. The 16384 MB are the two 8192 MB modules set below.
  mState.CpuRecord = {3800, 1000, 38000, 3200, 16384};
  // Listed in the order of kRails, since values and table are matched by position alone.
  const uint64_t Rails[kRailCount] = {1100, 900, 1350, 1050, 1000, 1800, 2500, 950, 1200};
  std::memcpy(mState.Rails, Rails, sizeof(Rails));
  std::strncpy(mState.Brand, "AMD Ryzen 7 5800X 8-Core Processor", kBrandBytes - 1);
  mState.Dimms[0] = DimmModule{u"F4-3200C16-8GVKB", 8192, 3200};
  mState.Dimms[2] = DimmModule{u"F4-3200C16-8GVKB", 8192, 3200};
  mState.PlatformRegister = 0x02;
  mState.Attachment.BridgeIndex = 6; // 00:01.2, the GPP bridge
  // Points into the same record, so SetChipsetBridge takes effect without a new install.
  mState.AttachmentProtocol.Attachment = &mState.Attachment;
  mState.ProfileAvailability = 3;
  // Also restores the three function pointers of the profile interface, which the assignment above
  // set to null.
  SetMemoryProfile(3, 0xFF, u"DDR4-3200 16-18-18-38 1.35V");
  mState.ResetRequest = {0, 0};
}

// Has to run before any Set call or LoadBoardServicesFile whose effect should last, because it
// starts with a full reset. It stops at the first failing install and leaves the services
// installed until then in place.
EFI_STATUS InstallBoardServices(const BoardServicesOptions &Options) {
  BoardServicesReset();
  mMonitor = {MonitorTemperature, MonitorUnsigned, MonitorUnsigned};
  FillRails(std::make_index_sequence<kRailCount>());
  mCpuName.GetCpuName = GetCpuName;
  mDimmInfo.GetDimm = GetDimm;
  mPlatformRegister = {WritePlatformRegister, ReadPlatformRegister};
  mRegisterAccess = {HwmOther, HwmOther, HwmOther, HwmOther, HwmRead, HwmWriteRegister};
  // Frees the drives of an earlier install; their Disk Info and device path pointers must no
  // longer be used from here on.
  mDrives.clear();
  mCalibrateEvent = nullptr;
  struct {
    bool Wanted;
    EFI_GUID *Guid;
    VOID *Interface;
  } const Rows[] = {
      {Options.HwMonitor, &gVelkHwMonitorProtocolGuid, &mMonitor},
      {Options.CpuMemoryRecord, &gVelkCpuMemoryDataProtocolGuid, &mState.CpuRecord},
      {Options.CpuName, &gVelkCpuNameProtocolGuid, &mCpuName},
      {Options.DimmInfo, &gVelkDimmInfoProtocolGuid, &mDimmInfo},
      {Options.PlatformRegister, &gVelkPlatformRegisterProtocolGuid, &mPlatformRegister},
      {Options.ChipsetAttachment, &gVelkChipsetAttachmentProtocolGuid, &mState.AttachmentProtocol},
      {Options.MemoryProfile, &gMemoryProfileProtocolGuid, &mState.Profile},
      {Options.ResetRequest, &gResetRequestProtocolGuid, &mState.ResetRequest},
      {Options.RegisterAccess, &gHwmRegisterAccessProtocolGuid, &mRegisterAccess},
  };
  for (const auto &Row : Rows) {
    if (Row.Wanted) {
      EFI_STATUS Status = Install(Row.Guid, Row.Interface);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // Rails are installed apart from the table because each has its own GUID, taken from kRails, and
  // one option switches them all.
  if (Options.RailVoltages) {
    for (size_t I = 0; I < kRailCount; I++) {
      EFI_STATUS Status = Install(const_cast<EFI_GUID *>(&kRails[I].Guid), &mRailProtocols[I]);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // The fan driver installs no protocol; it only waits for the calibration request.
  return Options.FanDriver ? InstallFanDriver() : EFI_SUCCESS;
}

// Adds the id when it has no reading yet, after which the monitor calls answer for it instead of
// returning EFI_NOT_FOUND.
void SetHwmReading(uint16_t Id, int32_t Value) {
  mState.Readings[Id] = Value;
}

void SetCpuMemoryRecord(const CpuMemoryRecord &R) {
  mState.CpuRecord = {R.CpuMhz, R.RefClock100Khz, R.RatioX1000, R.MemoryMhz, R.MemoryMb};
}

// Updates each rail with this prompt id; an id that matches none is ignored without a message.
void SetRailVoltage(uint16_t PromptId, uint64_t MilliVolts) {
  for (size_t I = 0; I < kRailCount; I++) {
    if (kRails[I].PromptId == PromptId) {
      mState.Rails[I] = MilliVolts;
    }
  }
}

// With Terminated false the whole buffer is filled with 'x' and gets no zero: "AB" becomes AB and
// 254 times 'x', so a reader has to bound its own search. With true, the text is cut to 255 bytes
// and ends with a zero.
void SetCpuName(const std::string &Brand, bool Terminated) {
  std::memset(mState.Brand, Terminated ? 0 : 'x', kBrandBytes);
  std::memcpy(mState.Brand, Brand.data(),
              std::min(Brand.size(), kBrandBytes - (Terminated ? 1 : 0)));
}

// A module of nullopt empties the slot; a slot past 3 is ignored.
void SetDimm(uint8_t Slot, std::optional<DimmModule> Module) {
  if (Slot < 4) {
    mState.Dimms[Slot] = std::move(Module);
  }
}

void SetPlatformRegister(uint8_t Value) {
  mState.PlatformRegister = Value;
}

void SetChipsetBridge(uint8_t Index) {
  mState.Attachment.BridgeIndex = Index;
}

// The name is cut to one character less than the field holds, and the field is cleared first, so
// it ends with a zero and keeps nothing of a longer earlier name.
void SetMemoryProfile(uint8_t Availability, uint8_t StoredChoice, const std::u16string &Name) {
  mState.ProfileAvailability = Availability;
  mState.ProfileStored = StoredChoice;
  mState.Profile.GetAvailability = ProfileAvailability;
  mState.Profile.SelectProfile = ProfileSelect;
  mState.Profile.GetStoredChoice = ProfileStored;
  std::memset(mState.Profile.ProfileName, 0, sizeof(mState.Profile.ProfileName));
  std::memcpy(mState.Profile.ProfileName, Name.data(),
              std::min(Name.size(), (size_t)MEMORY_PROFILE_NAME_CHARS - 1) * sizeof(char16_t));
}

void SetResetRequest(bool Pending, uint8_t ResetType) {
  mState.ResetRequest = {(uint8_t)(Pending ? 1 : 0), ResetType};
}

// Reads the installed record itself, so it also shows a change that a user of the protocol made to
// the flag.
bool ResetRequestPending() {
  return mState.ResetRequest.Pending != 0;
}

const std::vector<HwmWrite> &HwmWrites() {
  return mState.Writes;
}

// Forgets the record of writes only; the registers keep the values written.
void ClearHwmWrites() {
  mState.Writes.clear();
}

// Sets a register as a test would, without a log line or an entry in HwmWrites, which lists writes
// made through the protocol.
void SetHwmRegister(uint8_t Bank, uint8_t Register, uint8_t Value) {
  if (HwmBank(Bank)) {
    mState.HwmBanks[Bank][Register] = Value;
  }
}

// A register never set reads 0, while a bank that is not modelled reads 0xFF.
uint8_t HwmRegister(uint8_t Bank, uint8_t Register) {
  if (!HwmBank(Bank)) {
    return 0xFF;
  }
  auto It = mState.HwmBanks[Bank].find(Register);
  return It != mState.HwmBanks[Bank].end() ? It->second : 0;
}

// Both arrays must hold three entries; the 12 bytes are three 32-bit flags. The values reach the
// variables at the next calibration request, not now.
void SetFanCalibrationResult(const uint8_t Percent[3], const uint32_t Flags[3]) {
  std::memcpy(mState.CalPercent, Percent, 3);
  std::memcpy(mState.CalFlags, Flags, 12);
}

unsigned FanCalibrations() {
  return mState.Calibrations;
}

// Builds the ATA identify words and then cuts them to, or pads them with zeros up to, IdentifySize
// bytes.
std::vector<uint8_t> SataIdentifyData(const SataDrive &Drive) {
  // At least 256 words are made even for a smaller IdentifySize, so that the fixed word numbers
  // below, up to 118, stay inside the vector.
  std::vector<uint16_t> W(std::max<uint32_t>(Drive.IdentifySize, 512) / 2, 0);
  W[0] = Drive.Atapi ? 0x8580 : 0x0040;
  std::string Model = Drive.Model;
  // ATA strings have a fixed length: a short model is padded with spaces and a long one is cut at
  // 40 characters.
  Model.resize(40, ' ');
  for (size_t I = 0; I < 20; I++) {
    // The first character of each pair goes into the high byte, as ATA strings require: "OR"
    // becomes 0x4F52, which lies in little-endian memory as 'R', 'O'.
    W[27 + I] = (uint16_t)((uint8_t)Model[2 * I] << 8 | (uint8_t)Model[2 * I + 1]);
  }
  // Words 60 and 61 hold a 28-bit count, so a larger drive reports the maximum: 500118192 sectors
  // give 0xFFFF and 0x0FFF.
  uint64_t Count28 = std::min<uint64_t>(Drive.Sectors, 0x0FFFFFFF);
  W[60] = (uint16_t)Count28;
  W[61] = (uint16_t)(Count28 >> 16);
  if (Drive.Lba48) {
    // Bit 10 reports 48-bit addressing, and bit 14 set with bit 15 clear marks the word as valid.
    // The full count follows, low word first: 500118192 is 0x1DCF32B0, so word 100 is 0x32B0 and
    // word 101 is 0x1DCF.
    W[83] = 1u << 10 | 1u << 14;
    for (int I = 0; I < 4; I++) {
      W[100 + I] = (uint16_t)(Drive.Sectors >> (16 * I));
    }
  }
  if (Drive.LogicalSectorBytes != 512) {
    // Bit 12 says that words 117 and 118 give the logical sector size, which is counted in 16-bit
    // words: 4096 bytes are 2048, so word 117 is 0x0800 and word 118 is 0.
    W[106] = 1u << 14 | 1u << 12;
    uint32_t Words = Drive.LogicalSectorBytes / 2;
    W[117] = (uint16_t)Words;
    W[118] = (uint16_t)(Words >> 16);
  }
  std::vector<uint8_t> Bytes(Drive.IdentifySize);
  std::memcpy(Bytes.data(), W.data(), std::min<size_t>(Bytes.size(), W.size() * 2));
  return Bytes;
}

// Builds the path in the order root, PCI, SATA port, end node, and installs it with Disk Info on a
// new handle. It returns null when the install fails, and the drive is then freed without entering
// mDrives.
EFI_HANDLE InstallSataDrive(const SataDrive &Config) {
  auto D = std::make_unique<DRIVE>();
  D->Config = Config;
  D->Info.Interface = gEfiDiskInfoAhciInterfaceGuid;
  D->Info.Inquiry = DriveNotFound;
  D->Info.Identify = DriveIdentify;
  D->Info.SenseData = DriveSense;
  D->Info.WhichIde = DriveWhichIde;
  ACPI_HID_DEVICE_PATH Root = {};
  Root.Header.Type = ACPI_DEVICE_PATH;
  Root.Header.SubType = ACPI_DP;
  SetDevicePathNodeLength(&Root.Header, sizeof(Root));
  // The compressed EISA id of PNP0A03, a PCI root bridge.
  Root.HID = 0x0A0341D0;
  SATA_DEVICE_PATH Sata = {};
  Sata.Header.Type = MESSAGING_DEVICE_PATH;
  Sata.Header.SubType = MSG_SATA_DP;
  SetDevicePathNodeLength(&Sata.Header, sizeof(Sata));
  Sata.HBAPortNumber = Config.SataPort;
  // 0xFFFF says the drive is attached directly, not through a port multiplier.
  Sata.PortMultiplierPortNumber = 0xFFFF;
  const uint8_t *R = reinterpret_cast<const uint8_t *>(&Root);
  const uint8_t *S = reinterpret_cast<const uint8_t *>(&Sata);
  D->Path.insert(D->Path.end(), R, R + sizeof(Root));
  std::vector<uint8_t> Pci = PciNode(Config.PciDevice, Config.PciFunction);
  D->Path.insert(D->Path.end(), Pci.begin(), Pci.end());
  D->Path.insert(D->Path.end(), S, S + sizeof(Sata));
  std::vector<uint8_t> End = DevicePathEnd();
  D->Path.insert(D->Path.end(), End.begin(), End.end());
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(BootServices()->InstallMultipleProtocolInterfaces(
          &Handle, &gEfiDevicePathProtocolGuid, D->Path.data(), &gEfiDiskInfoProtocolGuid, &D->Info,
          nullptr))) {
    return nullptr;
  }
  // Moves only the owning pointer, so the installed addresses stay valid. From here on FromInfo
  // finds the drive and its Identify call answers.
  mDrives.push_back(std::move(D));
  return Handle;
}

// ---- the board-services file -------------------------------------------------------

namespace {

// Accepts a whole word as a number, with the base taken from its prefix: "0x10" is 16 and "010" is
// 8. "12x" fails on the leftover text and an overflow through errno.
bool ParseNumber(const std::string &Word, uint64_t *Value) {
  // strtoull would accept a minus sign and wrap the value to a huge one.
  if (Word.empty() || Word[0] == '-') {
    return false;
  }
  char *End = nullptr;
  errno = 0;
  *Value = std::strtoull(Word.c_str(), &End, 0);
  return errno == 0 && End != nullptr && *End == 0;
}

// Widens each char by itself without decoding, so only ASCII text comes out as written.
std::u16string Utf16(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

/// One setting line (without its "at" prefix) as the change it makes.
bool ParseSetting(std::istringstream &In, const std::string &Folder, std::function<void()> *Apply,
                  std::string *Error) {
  std::string Key;
  In >> Key;
  std::vector<uint64_t> N;
  std::string Word;
  std::string Rest;
  // Reads exactly Count numbers into N and leaves the remaining text, without its leading spaces,
  // in Rest. Settings that end in a name use Rest; the others ignore it.
  auto Numbers = [&](size_t Count) {
    for (size_t I = 0; I < Count; I++) {
      uint64_t V = 0;
      if (!(In >> Word) || !ParseNumber(Word, &V)) {
        *Error = Key + ": " + std::to_string(Count) + " numbers expected";
        return false;
      }
      N.push_back(V);
    }
    std::getline(In, Rest);
    size_t First = Rest.find_first_not_of(' ');
    Rest = First == std::string::npos ? "" : Rest.substr(First);
    return true;
  };
  // The three words do the same; the id alone decides which reading changes.
  if (Key == "temperature" || Key == "voltage" || Key == "fan") {
    if (!Numbers(2)) {
      return false;
    }
    uint16_t Id = (uint16_t)N[0];
    int32_t Value = (int32_t)N[1];
    *Apply = [Id, Value] { SetHwmReading(Id, Value); };
  } else if (Key == "cpu-record") {
    if (!Numbers(5)) {
      return false;
    }
    CpuMemoryRecord R = {(uint32_t)N[0], (uint32_t)N[1], (uint32_t)N[2], (uint32_t)N[3],
                         (uint32_t)N[4]};
    *Apply = [R] { SetCpuMemoryRecord(R); };
  } else if (Key == "rail") {
    if (!Numbers(2)) {
      return false;
    }
    uint16_t Id = (uint16_t)N[0];
    uint64_t Mv = N[1];
    *Apply = [Id, Mv] { SetRailVoltage(Id, Mv); };
  } else if (Key == "cpu-name") {
    std::getline(In, Rest);
    std::string Name = Rest.empty() ? Rest : Rest.substr(Rest.find_first_not_of(' '));
    *Apply = [Name] { SetCpuName(Name); };
  } else if (Key == "dimm") {
    std::string SlotWord;
    uint64_t Slot = 0;
    In >> SlotWord;
    if (!ParseNumber(SlotWord, &Slot) || Slot > 3) {
      *Error = "dimm: a slot 0-3 expected";
      return false;
    }
    // The word after the slot is either "empty" or the size. For a size the stream goes back to
    // this mark, so that Numbers reads it again: in "dimm 1 8192 3200 NAME" the 8192 is read
    // twice.
    std::streampos Mark = In.tellg();
    if ((In >> Word) && Word == "empty") {
      *Apply = [Slot] { SetDimm((uint8_t)Slot, std::nullopt); };
      return true;
    }
    // A failed read leaves the stream in an error state in which seekg would do nothing.
    In.clear();
    In.seekg(Mark);
    if (!Numbers(2)) {
      return false;
    }
    DimmModule M = {Utf16(Rest), N[0], N[1]};
    *Apply = [Slot, M] { SetDimm((uint8_t)Slot, M); };
  } else if (Key == "board-type" || Key == "chipset-bridge") {
    if (!Numbers(1)) {
      return false;
    }
    // Only the low byte is kept: 0x102 sets 2.
    uint8_t V = (uint8_t)N[0];
    bool Type = Key == "board-type";
    *Apply = [V, Type] { Type ? SetPlatformRegister(V) : SetChipsetBridge(V); };
  } else if (Key == "memory-profile") {
    if (!Numbers(2)) {
      return false;
    }
    uint8_t A = (uint8_t)N[0], S = (uint8_t)N[1];
    std::u16string Name = Utf16(Rest);
    *Apply = [A, S, Name] { SetMemoryProfile(A, S, Name); };
  } else if (Key == "fan-calibration") {
    if (!Numbers(6)) {
      return false;
    }
    // Three percentages come first, then three flags; "fan-calibration 30 35 35 1 1 2" repeats the
    // defaults. The arrays are captured by value because the change may run long after this call.
    std::array<uint8_t, 3> P = {(uint8_t)N[0], (uint8_t)N[1], (uint8_t)N[2]};
    std::array<uint32_t, 3> F = {(uint32_t)N[3], (uint32_t)N[4], (uint32_t)N[5]};
    *Apply = [P, F] { SetFanCalibrationResult(P.data(), F.data()); };
  } else if (Key == "cpuid") {
    if (!Numbers(2)) {
      return false;
    }
    // This setting goes to the hardware model and not to mState, so BoardServicesReset does not
    // undo it.
    uint32_t Eax = (uint32_t)N[0], Ebx = (uint32_t)N[1];
    *Apply = [Eax, Ebx] { SetCpuSignature(Eax, Ebx); };
  } else if (Key == "reset-request") {
    std::string When, Type;
    In >> When >> Type;
    if ((When != "once" && When != "always") || (Type != "cold" && Type != "warm")) {
      *Error = "reset-request: once|always cold|warm expected";
      return false;
    }
    uint8_t ResetType = Type == "warm" ? (uint8_t)EfiResetWarm : (uint8_t)EfiResetCold;
    // The marker lies in the same folder as the settings file, which lets a later boot with that
    // folder see that the one reset was already requested.
    std::filesystem::path Done = std::filesystem::path(Folder) / "reset-request.done";
    bool Once = When == "once";
    *Apply = [Once, ResetType, Done] {
      // The marker is checked and written when the change is applied, not when the line is read,
      // so a timed request that never falls due does not use up its one shot. "always" leaves the
      // file alone.
      std::error_code Ignored;
      if (Once && std::filesystem::exists(Done, Ignored)) {
        return; // asked for one reset, and it was asked for in an earlier boot
      }
      if (Once) {
        std::ofstream(Done) << "the one-shot reset request was made\n";
      }
      SetResetRequest(true, ResetType);
    };
  } else {
    *Error = "unknown setting '" + Key + "'";
    return false;
  }
  return true;
}

} // namespace

// A missing file is no error. Lines take effect as they are read, so when a bad line returns
// false, the untimed settings before it have already been applied and the timed ones before it
// stay queued.
bool LoadBoardServicesFile(const std::string &Folder, std::string *Error) {
  std::filesystem::path Path = std::filesystem::path(Folder) / kBoardServicesFileName;
  std::ifstream File(Path);
  if (!File) {
    return true;
  }
  std::string Line;
  unsigned Number = 0;
  while (std::getline(File, Line)) {
    Number++;
    // Everything from the first '#' is a comment, even inside a name.
    std::string Code = Line.substr(0, Line.find('#'));
    if (Code.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    std::istringstream In(Code);
    uint64_t AtSeconds = 0;
    bool Timed = false;
    std::streampos Start = In.tellg();
    std::string First;
    In >> First;
    if (First == "at") {
      std::string Seconds;
      In >> Seconds;
      if (!ParseNumber(Seconds, &AtSeconds)) {
        *Error = "line " + std::to_string(Number) + ": 'at' needs a number of seconds";
        return false;
      }
      Timed = true;
    } else {
      // The word read was the setting's key, so the stream goes back for ParseSetting to read it.
      In.seekg(Start);
    }
    std::function<void()> Apply;
    std::string Why;
    // A timed line is parsed in full now, so its mistakes are reported with their line number at
    // load and not when it falls due.
    if (!ParseSetting(In, Folder, &Apply, &Why)) {
      *Error = "line " + std::to_string(Number) + ": " + Why;
      return false;
    }
    if (Timed) {
      // Seconds become units of 100 ns: "at 3" is due at 30000000. The time is compared with
      // Now100ns() itself, not counted from the moment the file is loaded.
      mState.Timed.push_back({AtSeconds * 10000000ULL, Apply});
    } else {
      Apply();
    }
  }
  Log("board", "board services from " + Path.string());
  return true;
}

} // namespace sim
