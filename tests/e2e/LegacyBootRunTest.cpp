// Legacy (CSM) boots and the end of the boot attempts on the board, headless:
// the CSM comes from the state folder's legacy-bios.txt, the legacy options
// and their LegacyDevOrder groups from the store, and the log shows the BBS
// priorities the driver wrote before each LegacyBoot.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board/Board.h"
#include "tests/support/BoardRunFixture.h"
#include "tests/support/StoredPassword.h"

namespace {

using namespace e2e_test;

const EFI_GUID kLegacyDevOrderGuid = {
    0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
const EFI_GUID kDisabledDevsGuid = {
    0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}};
const EFI_GUID kBootFlowGuid = {
    0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}};

constexpr uint16_t kFloppy = 1, kHdd = 2, kCdrom = 3;

void Append16(std::vector<uint8_t> &Out, uint16_t Value) {
  Out.push_back((uint8_t)(Value & 0xFF));
  Out.push_back((uint8_t)(Value >> 8));
}

/// An active load option whose path is a BBS node of a device type.
std::vector<uint8_t> LegacyOption(const std::u16string &Description, uint16_t Type,
                                  const std::string &Text = "L") {
  std::vector<uint8_t> Node = {BBS_DEVICE_PATH, BBS_BBS_DP, 0, 0};
  Append16(Node, Type);
  Append16(Node, 0); // status flags
  Node.insert(Node.end(), Text.begin(), Text.end());
  Node.push_back(0);
  Node[2] = (uint8_t)Node.size();
  return LoadOption(Description, sim::MakeDevicePath({Node}));
}

/// One LegacyDevOrder group: BBS type, length (itself and the entries), entries.
std::vector<uint8_t> Group(uint32_t Type, std::initializer_list<uint16_t> Entries) {
  std::vector<uint8_t> Out = {(uint8_t)Type, (uint8_t)(Type >> 8), (uint8_t)(Type >> 16),
                              (uint8_t)(Type >> 24)};
  Append16(Out, (uint16_t)(2 + 2 * Entries.size()));
  for (uint16_t E : Entries) {
    Append16(Out, E);
  }
  return Out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

class LegacyBootRun : public BoardRunTest {
protected:
  void SetUp() override {
    BoardRunTest::SetUp();
    // A first power-on writes the board's defaults (Boot0000, Timeout ...).
    ASSERT_EQ(Boot().ExitCode, 0);
  }

  void WriteCsm(const std::string &Text) {
    std::ofstream(Dir / "state" / "legacy-bios.txt") << Text;
  }

  static void Put(const char16_t *Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Data) {
    ASSERT_EQ(sim::PutVariable(Name, Guid, kNvBsRt, Data), EFI_SUCCESS) << (const char *)Name;
  }

  static std::vector<uint8_t> Read(const char16_t *Name, const EFI_GUID &Guid) {
    std::vector<uint8_t> Data;
    sim::GetVariableData(Name, Guid, &Data);
    return Data;
  }

  /// The Boot#### variables of the store, by name.
  std::vector<std::u16string> BootOptionNames() {
    std::vector<std::u16string> Names;
    PrepareStore([&] {
      for (const sim::VariableRecord &V : sim::Variables()) {
        if (V.Name.size() == 8 && V.Name.compare(0, 4, u"Boot") == 0 &&
            V.Name.find_first_not_of(u"0123456789ABCDEF", 4) == std::u16string::npos) {
          Names.push_back(V.Name);
        }
      }
    });
    return Names;
  }

  /// Boot0001, one legacy hard-disk option whose LegacyDevOrder group holds
  /// Entries, booted before the board's Boot0000.
  void PutLegacyDiskOption(const std::u16string &Description,
                           std::initializer_list<uint16_t> Entries) {
    PrepareStore([&] {
      Put(u"Boot0001", gEfiGlobalVariableGuid, LegacyOption(Description, kHdd));
      Put(u"BootOrder", gEfiGlobalVariableGuid, Le16({0x0001, 0x0000}));
      Put(u"LegacyDevOrder", kLegacyDevOrderGuid, Group(kHdd, Entries));
    });
  }
};

TEST_F(LegacyBootRun, LegacyOptionBootsByTheBbsPrioritiesOfItsGroup) {
  // BBS 1 the SATA disk, 2 the stick (it has no boot sector), 3 a disk
  // without a UEFI handle, 4 a CD drive.
  WriteCsm("# the board's CSM\n"
           "hdd   disk\n"
           "hdd   usb   fails\n"
           "hdd   none  pci=00:1f.2 drive=0x81\n"
           "cdrom none\n");
  PrepareStore([] {
    Put(u"Boot0001", gEfiGlobalVariableGuid, LegacyOption(u"Legacy disks", kHdd));
    Put(u"Boot0002", gEfiGlobalVariableGuid, LegacyOption(u"Legacy CD", kCdrom));
    Put(u"BootOrder", gEfiGlobalVariableGuid, Le16({0x0001, 0x0002, 0x0000}));
    // The user put the stick first and disabled the SATA disk.
    Put(u"LegacyDevOrder", kLegacyDevOrderGuid,
        Cat(Group(kHdd, {2, 0xFF01, 3}), Group(kCdrom, {4})));
    Put(u"DisabledDevs", kDisabledDevsGuid, sim::DefaultDiskPath());
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find("legacy-bios: CSM with 4 BBS devices: Success"), std::string::npos)
      << Result.Log;
  // The disabled disk goes behind the enabled ones and may not boot; the
  // stick, the other disk and then the CD drive of the next legacy option
  // follow in LegacyDevOrder's order; index 0 is the CSM's ignored place holder.
  EXPECT_NE(Result.Log.find("boot: legacy boot BBS(HD,L,0x0) priorities FFFF FFFC 0000 0001 0002"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("legacy boot: BBS 2 does not boot"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("legacy boot: BBS 3 boots"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("board: boot ended: booted (legacy BBS(HD,L,0x0) BBS 3)"),
            std::string::npos)
      << Result.Log;
  EXPECT_EQ(Result.Log.find("boot: os-loader"), std::string::npos) << Result.Log;
  PrepareStore([] {
    EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid),
              Cat(Group(kHdd, {2, 3, 0xFF01}), Group(kCdrom, {4})));
    EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Le16({0x0001, 0x0002, 0x0000}));
  });
}

TEST_F(LegacyBootRun, FailedLegacyBootFallsThroughToTheNextOption) {
  WriteCsm("hdd disk fails\n"
           "hdd none fails\n");
  PutLegacyDiskOption(u"Legacy disk", {1});
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  // Only the disk of the legacy option's group is given a place; the other
  // disk, which the stored group leaves out (the board adds no group for a
  // type that has one), stays unprioritised.
  // The UEFI option after it boots.
  ExpectInOrder(Result.Log,
                {"boot: legacy boot BBS(HD,L,0x0) priorities FFFF 0000 FFFE",
                 "legacy boot: no BBS device booted", "boot: os-loader \\EFI\\orn\\grubx64.efi"});
  EXPECT_EQ(CountOf(Result.Log, "boot: legacy boot BBS"), 1u) << Result.Log;
}

TEST_F(LegacyBootRun, BadLinesOfTheCsmFileAreReportedAndLeftOut) {
  WriteCsm("tape  none\n"
           "hdd   sata9\n"
           "hdd   disk  priority=high\n"
           "hdd   disk  pci=0:40.0\n"
           "hdd   disk  speed=fast\n"
           "hdd\n"
           "\n"
           "hdd   disk\n");
  PutLegacyDiskOption(u"Legacy disk", {1});
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  const char *Errors[] = {
      "legacy-bios: line 1: unknown device type 'tape'; line ignored",
      "legacy-bios: line 2: unknown device 'sata9' (disk, usb or none); line ignored",
      "legacy-bios: line 3: bad priority 'high'; line ignored",
      "legacy-bios: line 4: bad PCI location '0:40.0' (BUS:DEVICE.FUNCTION in hex); line ignored",
      "legacy-bios: line 5: unknown field 'speed=fast'; line ignored",
      "legacy-bios: line 6: a line needs a device type and a device; line ignored",
  };
  for (const char *Error : Errors) {
    EXPECT_NE(Result.Log.find(Error), std::string::npos) << Error << "\n" << Result.Log;
  }
  // The one good line is BBS 1, and the legacy option boots it.
  EXPECT_NE(Result.Log.find("legacy-bios: BBS 1: hdd disk at 00:11.0 priority FFFE"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("legacy-bios: CSM with 1 BBS devices: Success"), std::string::npos);
  EXPECT_NE(Result.Log.find("board: boot ended: booted (legacy BBS(HD,L,0x0) BBS 1)"),
            std::string::npos)
      << Result.Log;
}

TEST_F(LegacyBootRun, DeviceAtBbsEntryZeroKeepsItsOptionAndBoots) {
  // A CSM that fills its table from entry 0: the disk is BBS 0.
  WriteCsm("hdd disk entry0\n"
           "hdd usb fails\n");
  PutLegacyDiskOption(u"Legacy disk", {0, 1});
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find("legacy-bios: BBS 0: hdd disk at 00:11.0"), std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("boot: legacy boot BBS(HD,L,0x0) priorities 0000 0001"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("board: boot ended: booted (legacy BBS(HD,L,0x0) BBS 0)"),
            std::string::npos)
      << Result.Log;
  PrepareStore([] {
    EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Le16({0x0001, 0x0000}));
    EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid), Group(kHdd, {0, 1}));
  });
}

TEST_F(LegacyBootRun, WithoutTheFileTheBoardHasNoCsm) {
  PutLegacyDiskOption(u"Legacy disk", {1});
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_EQ(Result.Log.find("legacy-bios:"), std::string::npos) << Result.Log;
  EXPECT_EQ(Result.Log.find("legacy boot"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("boot: os-loader"), std::string::npos) << Result.Log;
}

// With nothing to boot, boot flow 5 shows "No option to boot to." and waits
// for a key; a key that is not a POST key tries the flow's fallback again,
// which shows the message again, and the setup key enters setup, which then
// holds the screen.
TEST_F(LegacyBootRun, NoOptionToBootToWaitsForAKeyAndComesBack) {
  PrepareStore([] {
    ASSERT_EQ(sim::PutVariable(u"Boot0000", gEfiGlobalVariableGuid, 0, {}), EFI_SUCCESS);
    Put(u"BootOrder", gEfiGlobalVariableGuid, Le16({0x0009}));
    // Another driver's request, left in the store by a flash tool: no wait,
    // and the message when nothing boots.
    Put(u"BootFlow", kBootFlowGuid, {5, 0, 0, 0});
  });
  BoardRun Result = Boot(KeysOption("wait-text No option to boot to.\n"
                                    "key Enter\n"
                                    "wait 1s\n"
                                    "key Del\n"),
                         "20s");
  // DEL at the message opens setup, which holds the screen until the time limit.
  EXPECT_EQ(Result.ExitCode, 4) << Result.Log.substr(0, 6000);
  EXPECT_NE(Result.Log.find(kSetupShown), std::string::npos) << Result.Log;
  // On the text screen: once at first, once after Enter.
  EXPECT_NE(Result.Log.find("console: screen row 01: No option to boot to."), std::string::npos)
      << Result.Log;
  EXPECT_EQ(CountOf(Result.Log, "No option to boot to."), 2u) << Result.Log;
  EXPECT_LT(Result.Log.find(kSetupShown), Result.Log.find("boot ended"));
  EXPECT_EQ(Result.Log.find("boot: os-loader"), std::string::npos);
}

// The F8 menu lists one item per device of a legacy option, after the
// board's ORN Linux: the stick is the third item, and choosing it makes it
// boot first, before the rest of the option's group.
TEST_F(LegacyBootRun, BootMenuItemOfALegacyDeviceBootsThatDeviceFirst) {
  WriteCsm("hdd disk\n"
           "hdd usb\n");
  PutLegacyDiskOption(u"Legacy disks", {1, 2});
  BoardRun Result = Boot(KeysOption("key F8\n"
                                    "wait 4s\n"
                                    "keys Down Down Enter\n"));
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find(kListPopupShown), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("boot: legacy boot BBS(HD,L,0x0) priorities FFFF 0001 0000"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("legacy boot: BBS 2 boots"), std::string::npos) << Result.Log;
  EXPECT_EQ(CountOf(Result.Log, "boot: legacy boot BBS"), 1u) << Result.Log;
}

// A user-password holder may boot but not enter setup: when every boot
// attempt is over, the handshake hands the boot to the CSM without a path,
// and the CSM boots by its own BBS priorities.
TEST_F(LegacyBootRun, AllAttemptsOverAtUserLevelBootsTheCsmWithoutAPath) {
  // The disk is first by the CSM's own priority; the stick is unprioritised.
  WriteCsm("hdd disk priority=0\n"
           "hdd usb\n");
  PrepareStore([] {
    // A user password beside an administrator one: only then does the user
    // password give access level 1.
    std::vector<uint8_t> Passwords = StoredField("user pw", 1, 0x51);
    std::vector<uint8_t> Admin = StoredField("Adm1n-Pw", 1, 0x30);
    Passwords.insert(Passwords.end(), Admin.begin(), Admin.end());
    Passwords.resize(kPasswordVariableSize, 0);
    Put(u"ORNHLXSetup", kPasswordVariableGuid, Passwords);
    Put(u"CheckUserPSW", kCheckUserPswGuid, {1});
    // Nothing in BootOrder can be booted: its first entry names no option,
    // and the legacy disk option is inactive (so the board adds no other).
    ASSERT_EQ(sim::PutVariable(u"Boot0000", gEfiGlobalVariableGuid, 0, {}), EFI_SUCCESS);
    std::vector<uint8_t> Inactive = LegacyOption(u"Legacy disk", kHdd);
    Inactive[0] = 0;
    Put(u"Boot0001", gEfiGlobalVariableGuid, Inactive);
    Put(u"BootOrder", gEfiGlobalVariableGuid, Le16({0x0009, 0x0001}));
  });
  BoardRun Result = Boot(KeysOption("wait-text Enter Password\n"
                                    "wait 200ms\n"
                                    "type user pw\\n\n"));
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_EQ(Result.Log.find("text not seen"), std::string::npos) << Result.Log;
  size_t Access = Result.Log.find("SetVariable SystemAccess");
  size_t Legacy = Result.Log.find("boot: legacy boot (none) priorities FFFF 0000 FFFE");
  ASSERT_NE(Access, std::string::npos) << Result.Log;
  ASSERT_NE(Legacy, std::string::npos) << Result.Log;
  EXPECT_LT(Access, Legacy);
  EXPECT_NE(Result.Log.find("legacy boot: BBS 1 boots"), std::string::npos) << Result.Log;
  EXPECT_NE(Result.Log.find("board: boot ended: booted (legacy (none) BBS 1)"), std::string::npos)
      << Result.Log;
  // No legacy option was booted by its path, and setup was not offered.
  EXPECT_EQ(CountOf(Result.Log, "boot: legacy boot "), 1u) << Result.Log;
  EXPECT_EQ(Result.Log.find(kSetupShown), std::string::npos) << Result.Log;
}

// A legacy boot the platform refuses shows the Secure Boot violation notice,
// which waits for its Ok; then the boot goes on with the next option.
TEST_F(LegacyBootRun, RefusedLegacyBootShowsTheViolationNotice) {
  struct CASE {
    const char *Name;
    const char *Keys;
    bool Boots; // else the notice waits for a key the script never gives
  };
  const CASE Cases[] = {
      {"Ok pressed",
       "wait-text 30s Secure Boot Violation\nlog notice shown\nwait 200ms\nkey Enter\n", true},
      {"no key", "wait-text 30s Secure Boot Violation\nlog notice shown\n", false},
  };
  WriteCsm("hdd disk refused\n");
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PutLegacyDiskOption(u"Legacy disk", {1});
    BoardRun Result = Boot(KeysOption(Case.Keys), Case.Boots ? "60s" : "20s");
    EXPECT_EQ(Result.Log.find("text not seen"), std::string::npos) << Result.Log;
    EXPECT_NE(
        Result.Log.find("legacy-bios: BBS 1: hdd disk at 00:11.0 priority FFFE, boot refused"),
        std::string::npos)
        << Result.Log;
    ExpectInOrder(Result.Log,
                  {"boot: legacy boot BBS(HD,L,0x0) priorities FFFF 0000",
                   "legacy boot: BBS 1 refused: Security Violation", "script: notice shown"});
    // The CSM stops at the refusal: no other device is tried.
    EXPECT_EQ(Result.Log.find("legacy boot: BBS 1 boots"), std::string::npos) << Result.Log;
    size_t Loader = Result.Log.find("boot: os-loader \\EFI\\orn\\grubx64.efi");
    if (Case.Boots) {
      EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
      // The UEFI option after it boots.
      ExpectInOrder(Result.Log,
                    {"script: notice shown", "boot: os-loader \\EFI\\orn\\grubx64.efi"});
    } else {
      // The notice's wait keeps a timer, so the board runs to its time limit.
      EXPECT_EQ(Result.ExitCode, 4) << Result.Log;
      EXPECT_NE(Result.Log.find("board: boot ended: time limit"), std::string::npos) << Result.Log;
      EXPECT_NE(Result.Log.find("console: screen row 11: "), std::string::npos) << Result.Log;
      EXPECT_EQ(Loader, std::string::npos) << Result.Log;
    }
  }
}

// The board's boot manager, as a CSM platform's does, gives every BBS device
// type a legacy option and a LegacyDevOrder group when the store has none:
// a person reaches the legacy devices with nothing but the CSM file.
class LegacyOptionsByTheBoard : public LegacyBootRun {
protected:
  void SetUp() override {
    LegacyBootRun::SetUp();
    WriteCsm("hdd   disk\n"
             "hdd   usb\n"
             "cdrom none\n");
  }

  static std::vector<uint8_t> BoardOption(const std::string &Description, uint16_t Type) {
    return LegacyOption(std::u16string(Description.begin(), Description.end()), Type, Description);
  }
};

TEST_F(LegacyOptionsByTheBoard, FirstBootWritesAnOptionPerTypeAndTheBootMenuBootsItsDevice) {
  BoardRun Result = Boot(KeysOption("key F8\n"
                                    "wait 4s\n"
                                    "keys Down Down Down Enter\n"));
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_NE(Result.Log.find(kListPopupShown), std::string::npos) << Result.Log;
  const char *Written[] = {
      "legacy-bios: boot option Boot0001 Legacy HDD written",
      "legacy-bios: boot option Boot0002 Legacy CD/DVD written",
      "legacy-bios: LegacyDevOrder group hdd (BBS 1 2) written",
      "legacy-bios: LegacyDevOrder group cdrom (BBS 3) written",
      "legacy-bios: BootOrder 0000 0001 0002 written",
  };
  for (const char *Line : Written) {
    EXPECT_EQ(CountOf(Result.Log, Line), 1u) << Line << "\n" << Result.Log;
  }
  // Before the driver starts, so that it finds them.
  EXPECT_LT(Result.Log.find("legacy-bios: BootOrder"), Result.Log.find("driver: entry"));
  // The CD drive, chosen from the menu, boots first.
  EXPECT_NE(Result.Log.find("boot: legacy boot BBS(CDROM,Legacy CD/DVD,0x0) priorities FFFF"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("legacy boot: BBS 3 boots"), std::string::npos) << Result.Log;
  EXPECT_EQ(CountOf(Result.Log, "boot: legacy boot BBS"), 1u) << Result.Log;
  EXPECT_EQ(Result.Log.find("boot: os-loader"), std::string::npos) << Result.Log;
  PrepareStore([] {
    EXPECT_EQ(Read(u"Boot0001", gEfiGlobalVariableGuid), BoardOption("Legacy HDD", kHdd));
    EXPECT_EQ(Read(u"Boot0002", gEfiGlobalVariableGuid), BoardOption("Legacy CD/DVD", kCdrom));
    EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Le16({0x0000, 0x0001, 0x0002}));
    EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid),
              Cat(Group(kHdd, {1, 2}), Group(kCdrom, {3})));
  });
}

TEST_F(LegacyOptionsByTheBoard, SecondBootAddsNothing) {
  BoardRun First = Boot();
  ASSERT_EQ(First.ExitCode, 0) << First.Log;
  std::vector<uint8_t> Order, Groups;
  PrepareStore([&] {
    Order = Read(u"BootOrder", gEfiGlobalVariableGuid);
    Groups = Read(u"LegacyDevOrder", kLegacyDevOrderGuid);
  });
  EXPECT_EQ(Groups, Cat(Group(kHdd, {1, 2}), Group(kCdrom, {3})));
  std::vector<std::u16string> Options = BootOptionNames();
  EXPECT_EQ(Options.size(), 3u);
  BoardRun Second = Boot();
  EXPECT_EQ(Second.ExitCode, 0) << Second.Log;
  EXPECT_NE(Second.Log.find("legacy-bios: CSM with 3 BBS devices: Success"), std::string::npos);
  EXPECT_EQ(Second.Log.find(" written"), std::string::npos) << Second.Log;
  EXPECT_EQ(BootOptionNames(), Options);
  PrepareStore([&] {
    EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Order);
    EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid), Groups);
  });
  // ORN Linux is still first and boots.
  EXPECT_NE(Second.Log.find("board: boot ended: booted (\\EFI\\orn\\grubx64.efi)"),
            std::string::npos)
      << Second.Log;
}

// What an OS or a flash tool left stays as it is: the disk option and its
// group (the stick first), and a CD option without a group gets only its
// group. A type the store has no option for, here the floppy, gets one with
// the lowest number neither a Boot#### nor BootOrder uses.
TEST_F(LegacyOptionsByTheBoard, OptionsAndGroupsOfTheStoreAreKept) {
  WriteCsm("hdd    disk\n"
           "hdd    usb\n"
           "cdrom  none\n"
           "floppy none\n"
           "usb    none priority=ignore\n");
  PrepareStore([] {
    Put(u"Boot0001", gEfiGlobalVariableGuid, LegacyOption(u"Disks", kHdd));
    Put(u"Boot0003", gEfiGlobalVariableGuid, LegacyOption(u"Optical", kCdrom));
    // 0002 names no option any more.
    Put(u"BootOrder", gEfiGlobalVariableGuid, Le16({0x0001, 0x0002, 0x0000, 0x0003}));
    Put(u"LegacyDevOrder", kLegacyDevOrderGuid, Group(kHdd, {2, 1}));
  });
  BoardRun Result = Boot();
  EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
  EXPECT_EQ(CountOf(Result.Log, "legacy-bios: boot option"), 1u) << Result.Log;
  EXPECT_NE(Result.Log.find("legacy-bios: boot option Boot0004 Legacy Floppy written"),
            std::string::npos)
      << Result.Log;
  // The stored order boots: the stick before the SATA disk.
  EXPECT_NE(Result.Log.find("boot: legacy boot BBS(HD,L,0x0) priorities FFFF 0001 0000"),
            std::string::npos)
      << Result.Log;
  EXPECT_NE(Result.Log.find("legacy boot: BBS 2 boots"), std::string::npos) << Result.Log;
  PrepareStore([] {
    EXPECT_EQ(Read(u"Boot0001", gEfiGlobalVariableGuid), LegacyOption(u"Disks", kHdd));
    EXPECT_EQ(Read(u"Boot0003", gEfiGlobalVariableGuid), LegacyOption(u"Optical", kCdrom));
    EXPECT_EQ(Read(u"Boot0004", gEfiGlobalVariableGuid), BoardOption("Legacy Floppy", kFloppy));
    // The ignored USB entry has no option and no group.
    EXPECT_TRUE(Read(u"Boot0005", gEfiGlobalVariableGuid).empty());
    EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid),
              Cat(Cat(Group(kHdd, {2, 1}), Group(kCdrom, {3})), Group(kFloppy, {4})));
  });
}

// A LegacyDevOrder the driver could not walk is not rewritten: the board
// writes nothing, and says so.
TEST_F(LegacyOptionsByTheBoard, UnreadableLegacyDevOrderIsLeftAlone) {
  struct CASE {
    const char *Name;
    std::vector<uint8_t> Image;
    const char *Line;
  };
  const CASE Cases[] = {
      {"entries beyond the end", Cat(Group(kHdd, {1}), {kCdrom, 0, 0, 0, 6, 0, 3, 0}),
       "legacy-bios: LegacyDevOrder cannot be read at byte 8; left as it is"},
      {"length 0",
       {kHdd, 0, 0, 0, 0, 0, 1, 0},
       "legacy-bios: LegacyDevOrder cannot be read at byte 0; left as it is"},
      {"a cut header", Cat(Group(kHdd, {1, 2}), {kCdrom, 0, 0}),
       "legacy-bios: LegacyDevOrder cannot be read at byte 10; left as it is"},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PrepareStore([&] { Put(u"LegacyDevOrder", kLegacyDevOrderGuid, Case.Image); });
    BoardRun Result = Boot();
    EXPECT_EQ(Result.ExitCode, 0) << Result.Log;
    EXPECT_NE(Result.Log.find(Case.Line), std::string::npos) << Result.Log;
    EXPECT_EQ(Result.Log.find("legacy-bios: boot option"), std::string::npos) << Result.Log;
    EXPECT_EQ(BootOptionNames(), std::vector<std::u16string>{u"Boot0000"});
    PrepareStore([&] {
      EXPECT_EQ(Read(u"LegacyDevOrder", kLegacyDevOrderGuid), Case.Image);
      EXPECT_EQ(Read(u"BootOrder", gEfiGlobalVariableGuid), Le16({0x0000}));
    });
  }
}

} // namespace
