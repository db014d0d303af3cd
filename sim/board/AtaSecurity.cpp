// The board's ATA security stand-in for its SATA disk.
#include "sim/board/AtaSecurity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/DiskInfo.h"
#include "platform/uefi/Protocol/HddSecurity.h"
#include "sim/board/Board.h"
#include "sim/board/BoardServices.h"
#include "sim/core/SimCore.h"

namespace sim {
namespace {

// Emulates the ATA security feature set for board disks and exposes it through a security protocol
// and, for some disks, disk info. State lives in mDrives by port, apart from the DISK records that
// carry the installed protocols, so it outlasts an uninstall. A password call builds a data block,
// RunCommand applies it to the drive, and the result is saved and logged. InstallAtaSecurityDisk
// acts as power-on and reloads kept state first. To keep drives in a folder, call AtaDrivesKeepIn
// after ResetAtaDrives, which forgets the folder.
constexpr unsigned kAttemptLimit = 5;
constexpr uint32_t kPnpRootBridge = 0x0A0341D0;

// ATA security commands.
enum AtaCommand { SetPassword, Unlock, ErasePrepare, EraseUnit, FreezeLock, DisablePassword };
// Indexed by AtaCommand in LogCommand, so the order here must follow the enum.
const char *const kCommandNames[] = {"set-password", "unlock",      "erase-prepare",
                                     "erase-unit",   "freeze-lock", "disable-password"};

// The installed interfaces and the device path point into this record. Each record is therefore
// allocated on its own, so growth of mDisks does not move it, and it must live until its protocols
// are uninstalled.
struct DISK {
  ORN_HDD_SECURITY_PROTOCOL Security; // first: This is the record
  EFI_DISK_INFO_PROTOCOL DiskInfo;
  uint16_t Port = 0;
  // When set, the master password cannot unlock the drive, though it can still disable the user
  // password once the drive is unlocked.
  bool LevelMaximum = false;
  std::vector<uint8_t> Path;
  EFI_HANDLE Handle = nullptr;
};

std::map<uint16_t, AtaDriveState> mDrives;
std::vector<std::unique_ptr<DISK>> mDisks;
std::vector<std::string> mLog;
std::array<uint8_t, 512> mLastBlock{};
/// The folder the drives are kept in; empty: memory only.
std::string mKeepFolder;

// The leading # makes ReadDrivesFile skip this line.
constexpr const char *kDrivesFileHeader = "# orn-board ATA drives: what each drive keeps";

std::string DrivesFile() {
  return (std::filesystem::path(mKeepFolder) / kAtaDrivesFileName).string();
}

std::string HexBytes(const std::array<uint8_t, 32> &Bytes) {
  std::string Text;
  // Two hex digits and the terminator snprintf writes; 32 bytes come out as 64 characters.
  char Pair[3];
  for (uint8_t Byte : Bytes) {
    std::snprintf(Pair, sizeof(Pair), "%02x", Byte);
    Text += Pair;
  }
  return Text;
}

// Accepts exactly 64 hex digits of either case. On a bad digit the bytes before it are already
// written, so the caller parses into a temporary.
bool ParseHexBytes(const std::string &Text, std::array<uint8_t, 32> *Bytes) {
  if (Text.size() != 2 * Bytes->size()) {
    return false;
  }
  for (size_t I = 0; I < Bytes->size(); I++) {
    unsigned Value = 0;
    for (size_t J = 0; J < 2; J++) {
      char C = Text[2 * I + J];
      unsigned Digit = C >= '0' && C <= '9'   ? (unsigned)(C - '0')
                       : C >= 'a' && C <= 'f' ? (unsigned)(C - 'a' + 10)
                       : C >= 'A' && C <= 'F' ? (unsigned)(C - 'A' + 10)
                                              : 16u;
      if (Digit == 16) {
        return false;
      }
      // The high digit comes first: "a7" gives 10, then 10 * 16 + 7 = 167.
      Value = Value * 16 + Digit;
    }
    (*Bytes)[I] = (uint8_t)Value;
  }
  return true;
}

/// One line of the drives file: the port, then name-value pairs.
std::string DriveLine(uint16_t Port, const AtaDriveState &Drive) {
  std::ostringstream Line;
  Line << "port " << Port << " enabled " << Drive.Enabled << " locked " << Drive.Locked
       << " frozen " << Drive.Frozen << " user-set " << Drive.UserSet << " master-set "
       << Drive.MasterSet << " failed " << Drive.FailedAttempts << " revision "
       << Drive.MasterRevision << " user " << HexBytes(Drive.User) << " master "
       << HexBytes(Drive.Master);
  return Line.str();
}

// Accepts just the two forms that DriveLine writes for a bool, so another number is an error
// rather than true.
bool ParseFlag(const std::string &Text, bool *Flag) {
  if (Text != "0" && Text != "1") {
    return false;
  }
  *Flag = Text == "1";
  return true;
}

// Checking for digits first keeps signs and spaces away from std::stoul, which would accept them.
// The limit is inclusive: with 0xFFFF, 65535 passes and 65536 fails, so the caller's later
// narrowing to 16 bits loses nothing.
bool ParseNumber(const std::string &Text, unsigned long Limit, unsigned long *Value) {
  if (Text.empty() || Text.size() > 10 || Text.find_first_not_of("0123456789") != Text.npos) {
    return false;
  }
  *Value = std::stoul(Text);
  return *Value <= Limit;
}

// Reads the line as name-value pairs in any order. A name without a value, a repeated name, or a
// missing or unknown one rejects the line.
bool ParseDriveLine(const std::string &Line, uint16_t *Port, AtaDriveState *Drive) {
  std::istringstream In(Line);
  std::map<std::string, std::string> Fields;
  std::string Name, Value;
  while (In >> Name) {
    if (!(In >> Value) || Fields.count(Name) != 0) {
      return false;
    }
    Fields[Name] = Value;
  }
  static const char *const Names[] = {"port",       "enabled", "locked",   "frozen", "user-set",
                                      "master-set", "failed",  "revision", "user",   "master"};
  // Together with the loop below, this proves the fields are exactly the expected ones: the count
  // matches and each expected name is present, so there is no room for an extra.
  if (Fields.size() != sizeof(Names) / sizeof(Names[0])) {
    return false;
  }
  for (const char *Wanted : Names) {
    if (Fields.count(Wanted) == 0) {
      return false;
    }
  }
  unsigned long Number = 0, Failed = 0, Revision = 0;
  if (!ParseNumber(Fields["port"], 0xFFFF, &Number) ||
      !ParseNumber(Fields["failed"], 0xFFFF, &Failed) ||
      !ParseNumber(Fields["revision"], 0xFFFF, &Revision)) {
    return false;
  }
  // Filled separately and copied out at the end, so a line that fails halfway leaves the caller's
  // drive and port untouched.
  AtaDriveState Read;
  if (!ParseFlag(Fields["enabled"], &Read.Enabled) || !ParseFlag(Fields["locked"], &Read.Locked) ||
      !ParseFlag(Fields["frozen"], &Read.Frozen) || !ParseFlag(Fields["user-set"], &Read.UserSet) ||
      !ParseFlag(Fields["master-set"], &Read.MasterSet) ||
      !ParseHexBytes(Fields["user"], &Read.User) ||
      !ParseHexBytes(Fields["master"], &Read.Master)) {
    return false;
  }
  Read.FailedAttempts = (unsigned)Failed;
  Read.MasterRevision = (uint16_t)Revision;
  *Port = (uint16_t)Number;
  *Drive = Read;
  return true;
}

/// Every drive of the kept file (none when there is no file yet). A file
/// that cannot be read is reported (never its contents) and left alone.
bool ReadDrivesFile(std::map<uint16_t, AtaDriveState> *Drives) {
  Drives->clear();
  std::error_code Error;
  // A missing file is success with no drives; otherwise SaveDrives could never create the first
  // one.
  if (!std::filesystem::exists(DrivesFile(), Error)) {
    return true;
  }
  std::ifstream In(DrivesFile());
  std::string Line;
  unsigned Number = 0;
  while (In && std::getline(In, Line)) {
    Number++;
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    uint16_t Port = 0;
    AtaDriveState Drive;
    // One bad or repeated port discards the lines already read too, so callers get either the
    // complete file or nothing.
    if (!ParseDriveLine(Line, &Port, &Drive) || Drives->count(Port) != 0) {
      Log("ata", "drive file " + DrivesFile() + " line " + std::to_string(Number) +
                     " is not a drive: the file is not used");
      Drives->clear();
      return false;
    }
    (*Drives)[Port] = Drive;
  }
  // The getline that meets the end sets the fail bit as well as the end bit, so failure counts as
  // an error only without the end bit. A file that could not be opened fails without reaching the
  // end and is reported here.
  if (In.bad() || (!In.eof() && In.fail())) {
    Log("ata", "drive file " + DrivesFile() + " cannot be read: the file is not used");
    Drives->clear();
    return false;
  }
  return true;
}

/// Writes the drives of this process over their lines of the kept file
/// (other ports' lines stay), through a temporary file and a rename, so that
/// a write cut short leaves the previous file.
void SaveDrives() {
  if (mKeepFolder.empty()) {
    return;
  }
  std::map<uint16_t, AtaDriveState> Kept;
  // An unreadable file stops the save, so its contents are not replaced by the drives in memory
  // alone.
  if (!ReadDrivesFile(&Kept)) {
    return;
  }
  for (const auto &[Port, Drive] : mDrives) {
    Kept[Port] = Drive;
  }
  std::string Temporary = DrivesFile() + ".tmp";
  bool Ok = false;
  {
    // The inner scope closes the stream before the rename below, so the file is complete and no
    // longer open when it takes the final name.
    std::ofstream Out(Temporary, std::ios::trunc);
    Out << kDrivesFileHeader << "\n";
    for (const auto &[Port, Drive] : Kept) {
      Out << DriveLine(Port, Drive) << "\n";
    }
    // Forces buffered text out before the stream is tested; without it a full disk could go
    // unnoticed until the close.
    Out.flush();
    Ok = (bool)Out;
  }
  if (!Ok || std::rename(Temporary.c_str(), DrivesFile().c_str()) != 0) {
    std::error_code Error;
    std::filesystem::remove(Temporary, Error);
    Log("ata", "drive file " + DrivesFile() + " not written");
  }
}

// Finds the record by comparing addresses, so a null pointer, a foreign interface or one whose
// disk was removed gives nullptr without being read.
DISK *FromSecurity(ORN_HDD_SECURITY_PROTOCOL *This) {
  for (auto &Disk : mDisks) {
    if (&Disk->Security == This) {
      return Disk.get();
    }
  }
  return nullptr;
}

DISK *FromDiskInfo(EFI_DISK_INFO_PROTOCOL *This) {
  for (auto &Disk : mDisks) {
    if (&Disk->DiskInfo == This) {
      return Disk.get();
    }
  }
  return nullptr;
}

// Builds the word from the drive's current state each time. The expired bit appears from the fifth
// failed attempt on.
uint16_t StatusWord(const AtaDriveState &Drive) {
  uint16_t Word = HDD_STATUS_SUPPORTED;
  Word |= Drive.Enabled ? HDD_STATUS_ENABLED : 0;
  Word |= Drive.Locked ? HDD_STATUS_LOCKED : 0;
  Word |= Drive.Frozen ? HDD_STATUS_FROZEN : 0;
  Word |= Drive.FailedAttempts >= kAttemptLimit ? HDD_STATUS_COUNT_EXPIRED : 0;
  return Word;
}

// Identifier is 1 for master, 0 for user, and negative for a command without a password. A line
// reads like "port 2 unlock user -> ok"; the password is not part of it.
void LogCommand(uint16_t Port, AtaCommand Command, int Identifier, bool Ok) {
  std::string Line = "port " + std::to_string(Port) + " " + kCommandNames[Command];
  if (Identifier >= 0) {
    Line += Identifier == 1 ? " master" : " user";
  }
  Line += Ok ? " -> ok" : " -> aborted";
  mLog.push_back(Line);
  Log("ata", Line);
}

// Word 0 takes bytes 0 and 1, so the password of words 1 to 16 lies in bytes 2 to 33. All 32 bytes
// are compared, padding included.
bool SamePassword(const std::array<uint8_t, 32> &Stored, const uint8_t *Block) {
  return std::memcmp(Stored.data(), Block + 2, 32) == 0;
}

/// The drive's command interpreter: the data block is laid out as the ATA
/// security commands take it (word 0 control, words 1-16 password, word 17
/// master password revision code). Returns false when the drive aborts.
bool RunCommand(DISK &Disk, AtaCommand Command, const uint8_t *Block) {
  AtaDriveState &Drive = AtaDrive(Disk.Port);
  // FreezeLock comes without a data block, hence the null test.
  bool Master = Block != nullptr && (Block[0] & 1) != 0;
  bool Ok = false;
  switch (Command) {
  case SetPassword:
    if (!Drive.Locked && !Drive.Frozen) {
      if (Master) {
        std::memcpy(Drive.Master.data(), Block + 2, 32);
        // Word 17 is bytes 34 and 35, low byte first: 0xFE and 0xFF give 0xFFFE.
        uint16_t Revision = (uint16_t)(Block[34] | (Block[35] << 8));
        // The values 0 and 0xFFFF are not stored as a revision; 0xFFFD takes their place.
        Drive.MasterRevision = Revision == 0 || Revision == 0xFFFF ? 0xFFFD : Revision;
        Drive.MasterSet = true;
      } else {
        std::memcpy(Drive.User.data(), Block + 2, 32);
        Drive.UserSet = true;
        // Setting the user password turns security on but does not lock the drive now. The lock
        // comes with the next InstallAtaSecurityDisk. A master password alone does not enable
        // security.
        Drive.Enabled = true;
      }
      Ok = true;
    }
    break;
  case Unlock:
    // Tested before the comparison, so after five failures even the right password is refused
    // until InstallAtaSecurityDisk clears the counter.
    if (Drive.Frozen || Drive.FailedAttempts >= kAttemptLimit) {
      break;
    }
    if (Master ? (!Disk.LevelMaximum && SamePassword(Drive.Master, Block))
               : (Drive.UserSet && SamePassword(Drive.User, Block))) {
      Drive.Locked = false;
      // Only failures on a locked drive count as attempts; a wrong password given to an unlocked
      // drive aborts without using one up.
      Ok = true;
    } else if (Drive.Locked) {
      Drive.FailedAttempts++;
    }
    break;
  case DisablePassword:
    if (Drive.Locked || Drive.Frozen || !Drive.Enabled) {
      break;
    }
    // Either password may disable security, whatever the level. The master password and its
    // revision are kept.
    if (Master ? SamePassword(Drive.Master, Block) : SamePassword(Drive.User, Block)) {
      Drive.Enabled = false;
      Drive.UserSet = false;
      Drive.User.fill(0);
      Ok = true;
    }
    break;
  case FreezeLock:
    // A locked drive refuses to freeze, while freezing one that is already frozen succeeds again.
    // The freeze lasts until the next InstallAtaSecurityDisk.
    if (!Drive.Locked) {
      Drive.Frozen = true;
      Ok = true;
    }
    break;
  // The erase commands end here with Ok still false, so they count as aborted.
  default:
    break;
  }
  // Refreshed even after an abort, because a failed unlock may have raised the counter.
  // DiskInfoIdentify returns this array, and its word should agree with GetStatus.
  Disk.Security.Identify[ATA_IDENTIFY_SECURITY_WORD] = StatusWord(Drive);
  SaveDrives();
  LogCommand(Disk.Port, Command, Command == FreezeLock ? -1 : (Master ? 1 : 0), Ok);
  return Ok;
}

// Builds the sector a drive would receive, with the password at byte 2 and the revision low byte
// first at 34. Bytes not set stay 0. Password must supply HDD_ATA_PASSWORD_SIZE bytes.
std::array<uint8_t, 512> DataBlock(UINT16 Type, const UINT8 *Password, UINT16 Revision) {
  std::array<uint8_t, 512> Block{};
  Block[0] = Type == HDD_PASSWORD_MASTER ? 1 : 0;
  std::memcpy(Block.data() + 2, Password, HDD_ATA_PASSWORD_SIZE);
  Block[34] = (uint8_t)Revision;
  Block[35] = (uint8_t)(Revision >> 8);
  return Block;
}

// Shared path of the set, unlock and disable operations. Bad arguments return before a block is
// built, so they leave no log line; a command the drive aborts becomes EFI_ACCESS_DENIED.
EFI_STATUS PasswordCommand(ORN_HDD_SECURITY_PROTOCOL *This, AtaCommand Command, UINT16 Type,
                           const UINT8 *Password, UINT16 Revision) {
  DISK *Disk = FromSecurity(This);
  if (Disk == nullptr || Password == nullptr || Type > HDD_PASSWORD_MASTER) {
    return EFI_INVALID_PARAMETER;
  }
  std::array<uint8_t, 512> Block = DataBlock(Type, Password, Revision);
  // Recorded before the command runs, so AtaLastDataBlock also shows the block of an aborted
  // command.
  mLastBlock = Block;
  bool Ok = RunCommand(*Disk, Command, Block.data());
  Block.fill(0);
  return Ok ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI GetStatus(ORN_HDD_SECURITY_PROTOCOL *This, UINT16 *Status) {
  DISK *Disk = FromSecurity(This);
  if (Disk == nullptr || Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Status = StatusWord(AtaDrive(Disk->Port));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPasswordOp(ORN_HDD_SECURITY_PROTOCOL *This, UINT16 Type, const UINT8 *Password,
                                UINT16 Revision) {
  return PasswordCommand(This, SetPassword, Type, Password, Revision);
}

EFI_STATUS EFIAPI UnlockOp(ORN_HDD_SECURITY_PROTOCOL *This, UINT16 Type, const UINT8 *Password) {
  return PasswordCommand(This, Unlock, Type, Password, 0);
}

EFI_STATUS EFIAPI DisableOp(ORN_HDD_SECURITY_PROTOCOL *This, UINT16 Type, const UINT8 *Password) {
  return PasswordCommand(This, DisablePassword, Type, Password, 0);
}

// Answers without reaching RunCommand, so a request to erase changes no drive state and writes no
// log line.
EFI_STATUS EFIAPI EraseOp(ORN_HDD_SECURITY_PROTOCOL *This, UINT16 Type, const UINT8 *Password) {
  (void)Type;
  (void)Password;
  return FromSecurity(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FreezeOp(ORN_HDD_SECURITY_PROTOCOL *This) {
  DISK *Disk = FromSecurity(This);
  if (Disk == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return RunCommand(*Disk, FreezeLock, nullptr) ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI GetFlags(ORN_HDD_SECURITY_PROTOCOL *This, UINT32 *Flags) {
  DISK *Disk = FromSecurity(This);
  if (Disk == nullptr || Flags == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const AtaDriveState &Drive = AtaDrive(Disk->Port);
  *Flags = (Drive.MasterSet ? HDD_FLAG_MASTER_SET : 0) | (Drive.UserSet ? HDD_FLAG_USER_SET : 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskInfoData(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  (void)Data;
  (void)Size;
  return FromDiskInfo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskInfoIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  DISK *Disk = FromDiskInfo(This);
  if (Disk == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A short buffer returns the size needed and copies nothing, so a caller can pass a Size of 0
  // first, allocate, and call again.
  if (*Size < sizeof(Disk->Security.Identify)) {
    *Size = sizeof(Disk->Security.Identify);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Disk->Security.Identify, sizeof(Disk->Security.Identify));
  *Size = sizeof(Disk->Security.Identify);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskInfoSense(EFI_DISK_INFO_PROTOCOL *This, VOID *, UINT32 *, UINT8 *) {
  return FromDiskInfo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

// The port is reported as the channel, and the device is 0 for every disk.
EFI_STATUS EFIAPI DiskInfoWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  DISK *Disk = FromDiskInfo(This);
  if (Disk == nullptr || Channel == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Channel = Disk->Port;
  *Device = 0;
  return EFI_SUCCESS;
}

// Copies the node's memory as it stands, so T must be a plain structure laid out exactly as the
// path format needs.
template <typename T> void AppendNode(std::vector<uint8_t> &Path, const T &Node) {
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Node);
  Path.insert(Path.end(), Bytes, Bytes + sizeof(T));
}

template <typename T> T Node(uint8_t Type, uint8_t SubType) {
  T Value;
  // Fields the caller does not set afterwards, such as the PCI function, stay 0.
  std::memset(&Value, 0, sizeof(Value));
  Value.Header.Type = Type;
  Value.Header.SubType = SubType;
  SetDevicePathNodeLength(&Value.Header, sizeof(T));
  return Value;
}

// Joins root bridge, PCI device, SATA port and end node. Only the port number varies, so disks on
// different ports get different paths, and the same port gives the same path after a reinstall.
std::vector<uint8_t> DiskPath(uint16_t Port) {
  std::vector<uint8_t> Path;
  auto Root = Node<ACPI_HID_DEVICE_PATH>(ACPI_DEVICE_PATH, ACPI_DP);
  Root.HID = kPnpRootBridge;
  AppendNode(Path, Root);
  auto Pci = Node<PCI_DEVICE_PATH>(HARDWARE_DEVICE_PATH, HW_PCI_DP);
  Pci.Device = 0x11;
  AppendNode(Path, Pci);
  auto Sata = Node<SATA_DEVICE_PATH>(MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  Sata.HBAPortNumber = Port;
  Sata.PortMultiplierPortNumber = 0xFFFF;
  AppendNode(Path, Sata);
  std::vector<uint8_t> End = DevicePathEnd();
  Path.insert(Path.end(), End.begin(), End.end());
  return Path;
}

// Cuts the text at 32 bytes or pads it with zeros: a 6-character password leaves 26 zero bytes. A
// protocol caller must pad the same way, because SamePassword compares all 32.
std::array<uint8_t, 32> AtaBytes(const std::string &Password) {
  std::array<uint8_t, 32> Bytes{};
  std::memcpy(Bytes.data(), Password.data(), std::min<size_t>(Password.size(), 32));
  return Bytes;
}

} // namespace

// Creates a drive with default state on first use of a port. The reference stays valid when other
// ports are added, but not past ResetAtaDrives.
AtaDriveState &AtaDrive(uint16_t Port) {
  return mDrives[Port];
}

void AtaDriveSetUserPassword(uint16_t Port, const std::string &Password) {
  AtaDriveState &Drive = AtaDrive(Port);
  Drive.User = AtaBytes(Password);
  Drive.UserSet = true;
  Drive.Enabled = true;
  // Locks at once, unlike the SetPassword command, so the drive is in the state it would have
  // after a power cycle.
  Drive.Locked = true;
  SaveDrives();
}

void AtaDriveSetMasterPassword(uint16_t Port, const std::string &Password) {
  AtaDriveState &Drive = AtaDrive(Port);
  Drive.Master = AtaBytes(Password);
  Drive.MasterSet = true;
  Drive.MasterRevision = 0xFFFD;
  SaveDrives();
}

// Returns the new handle, or nullptr when an install step fails. The drive state is settled before
// the protocols appear, since their first caller may already ask for the status.
EFI_HANDLE InstallAtaSecurityDisk(const AtaDiskOptions &Options) {
  std::map<uint16_t, AtaDriveState> Kept;
  // State from the file replaces what memory holds for this port. A port the file lacks keeps its
  // state in memory, or starts with the defaults.
  if (!mKeepFolder.empty() && ReadDrivesFile(&Kept) && Kept.count(Options.Port) != 0) {
    mDrives[Options.Port] = Kept[Options.Port];
  }
  AtaDriveState &Drive = AtaDrive(Options.Port);
  // Power-on: an enabled drive locks; the freeze and the attempt counter reset.
  Drive.Locked = Drive.Enabled;
  Drive.Frozen = false;
  Drive.FailedAttempts = 0;
  SaveDrives();
  auto Disk = std::make_unique<DISK>();
  std::memset(&Disk->Security, 0, sizeof(Disk->Security));
  Disk->Security.GetSecurityStatus = GetStatus;
  Disk->Security.SetPassword = SetPasswordOp;
  Disk->Security.Unlock = UnlockOp;
  Disk->Security.DisablePassword = DisableOp;
  Disk->Security.FreezeLock = FreezeOp;
  Disk->Security.EraseUnit = EraseOp;
  Disk->Security.GetPasswordFlags = GetFlags;
  Disk->Security.BusKind = Options.BusKind;
  // The identify data of any board drive: its model and its capacity.
  SataDrive Identity;
  Identity.Model = Options.Model;
  Identity.Sectors = Options.Sectors;
  std::vector<uint8_t> Identify = SataIdentifyData(Identity);
  std::memcpy(Disk->Security.Identify, Identify.data(),
              std::min(Identify.size(), sizeof(Disk->Security.Identify)));
  // Has to follow the copy of the identify data, which would otherwise overwrite the security
  // word.
  Disk->Security.Identify[ATA_IDENTIFY_SECURITY_WORD] = StatusWord(Drive);
  Disk->DiskInfo = {gEfiDiskInfoAhciInterfaceGuid, DiskInfoData, DiskInfoIdentify, DiskInfoSense,
                    DiskInfoWhichIde};
  Disk->Port = Options.Port;
  Disk->LevelMaximum = Options.LevelMaximum;
  Disk->Path = DiskPath(Options.Port);
  // Listed before it is installed: an arrival notification may call it at once.
  DISK *Record = Disk.get();
  // Moving the unique_ptr leaves the record at its address, so Record stays valid while Disk no
  // longer does.
  mDisks.push_back(std::move(Disk));
  EFI_BOOT_SERVICES *Bs = BootServices();
  // The null Handle makes this first install create the handle; the installs below then add to it.
  EFI_STATUS Status = Bs->InstallProtocolInterface(&Record->Handle, &gEfiDevicePathProtocolGuid,
                                                   EFI_NATIVE_INTERFACE, Record->Path.data());
  // Only disks on the controller bus get disk info; the others are reached through the security
  // protocol alone.
  if (!EFI_ERROR(Status) && Options.BusKind == HDD_BUS_CONTROLLER) {
    Status = Bs->InstallProtocolInterface(&Record->Handle, &gEfiDiskInfoProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &Record->DiskInfo);
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallProtocolInterface(&Record->Handle, &gOrnHddSecurityProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &Record->Security);
  }
  if (!EFI_ERROR(Status)) {
    // A marker without an interface. It goes on last, so whoever is notified of it finds the other
    // protocols already on the handle.
    Status = Bs->InstallProtocolInterface(&Record->Handle, &gOrnHddSecurityInitGuid,
                                          EFI_NATIVE_INTERFACE, nullptr);
  }
  // The record stays in mDisks, so UninstallAtaSecurityDisks can still remove the protocols that
  // did get installed.
  if (EFI_ERROR(Status)) {
    Log("board", "ATA security disk not installed: " + StatusText(Status));
    return nullptr;
  }
  return Record->Handle;
}

void UninstallAtaSecurityDisks() {
  EFI_BOOT_SERVICES *Bs = BootServices();
  for (auto &Disk : mDisks) {
    if (Disk->Handle == nullptr || Bs == nullptr) {
      continue;
    }
    // Removal runs in the reverse order of installation, so the marker goes before the protocols
    // it announces.
    Bs->UninstallProtocolInterface(Disk->Handle, &gOrnHddSecurityInitGuid, nullptr);
    Bs->UninstallProtocolInterface(Disk->Handle, &gOrnHddSecurityProtocolGuid, &Disk->Security);
    // For a disk installed without disk info this finds nothing to remove, and the status is
    // ignored.
    Bs->UninstallProtocolInterface(Disk->Handle, &gEfiDiskInfoProtocolGuid, &Disk->DiskInfo);
    Bs->UninstallProtocolInterface(Disk->Handle, &gEfiDevicePathProtocolGuid, Disk->Path.data());
  }
  // Comes after the uninstalls because it frees the interfaces and path bytes they refer to. The
  // drives' state in mDrives remains for a later install.
  mDisks.clear();
}

// Returns to memory only and leaves a drives file on disk as it is. Installed disks stay listed,
// and their next use starts from a default drive.
void ResetAtaDrives() {
  mDrives.clear();
  mLog.clear();
  mLastBlock.fill(0);
  mKeepFolder.clear();
}

// Loads the folder's drives over those in memory with the same port. An empty folder stops the
// keeping but retains the state. When the file cannot be used the result is false and memory is
// unchanged, but the folder stays selected.
bool AtaDrivesKeepIn(const std::string &Folder) {
  mKeepFolder = Folder;
  if (Folder.empty()) {
    return true;
  }
  std::map<uint16_t, AtaDriveState> Kept;
  if (!ReadDrivesFile(&Kept)) {
    return false;
  }
  for (const auto &[Port, Drive] : Kept) {
    mDrives[Port] = Drive;
  }
  return true;
}

// A reference to the live log: it grows with each command and is emptied by ResetAtaDrives, so
// copy it to compare before and after.
const std::vector<std::string> &AtaCommandLog() {
  return mLog;
}

const std::array<uint8_t, 512> &AtaLastDataBlock() {
  return mLastBlock;
}

} // namespace sim
