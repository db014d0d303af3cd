// Legacy device groups: the rebuild of LegacyDevOrder from BootOrder and the
// BBS table (re-enabling, DisabledDevs, malformed images), the BBS
// priorities before a legacy boot, the device order page's edits and the
// device names.
#include <gtest/gtest.h>

#include "sim/board/Board.h"
#include "tests/boot/BootOptionsTestFixture.h"

namespace boot_test {
namespace {

/// One LegacyDevOrder group.
std::vector<uint8_t> Group(uint32_t Type, std::initializer_list<uint16_t> Entries) {
  std::vector<uint8_t> Out;
  Append(Out, &Type, 4);
  // The length counts itself and the entries but not the 4-byte type. Two entries give 6, and the
  // group takes 4 + 6 = 10 bytes. One entry makes a group of 8 bytes and four make 14, which is
  // where the group offsets in the tests come from.
  uint16_t Length = (uint16_t)(2 + 2 * Entries.size());
  Append(Out, &Length, 2);
  for (uint16_t E : Entries) {
    Append(Out, &E, 2);
  }
  return Out;
}

// Joins the groups back to back with no header, count or terminator, so a reader finds the next
// group only through the length of the one before.
std::vector<uint8_t> Image(std::initializer_list<std::vector<uint8_t>> Groups) {
  std::vector<uint8_t> Out;
  for (const auto &G : Groups) {
    Out.insert(Out.end(), G.begin(), G.end());
  }
  return Out;
}

// Fixture for the tests with a simulated CSM. InstallCsm has to run before Disable, which looks
// devices up in Paths, and before BootLoadOptions, which matches the options to the BBS table.
class LegacyTest : public BootTest {
protected:
  /// BBS entries 1..Count of the given types, each device with a path of its own.
  void InstallCsm(std::vector<uint16_t> Types) {
    Paths.clear();
    Paths.reserve(Types.size() + 1);
    sim::LegacyBiosOptions Options;
    // The simulated legacy boot has to return, because tests look at the priorities after the
    // launch.
    Options.BootEndsBoot = false;
    Options.Bbs.push_back(sim::MakeBbsEntry(0, nullptr)); // index 0 is never a device
    Options.Bbs[0].BootPriority = BBS_IGNORE_ENTRY;
    for (size_t I = 0; I < Types.size(); I++) {
      // Types[0] becomes BBS entry 1 with the path UsbNode(1), and so on. The distinct paths are
      // what lets DisabledDevs and a boot option tell two disks of the same type apart.
      Paths.push_back(sim::MakeDevicePath({UsbNode((uint8_t)(I + 1))}));
      EFI_HANDLE Handle = nullptr;
      EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid,
                                             EFI_NATIVE_INTERFACE, Paths.back().data()),
                EFI_SUCCESS);
      Options.Bbs.push_back(sim::MakeBbsEntry(Types[I], Handle));
    }
    ASSERT_EQ(sim::InstallLegacyBios(Options), EFI_SUCCESS);
  }

  /// DisabledDevs naming the devices of these BBS indexes.
  void Disable(std::initializer_list<int> Indexes) {
    std::vector<uint8_t> List;
    for (int I : Indexes) {
      // BBS index 1 is Paths[0], so the indexes must lie between 1 and the number of installed
      // devices; 0 has no path here.
      List.insert(List.end(), Paths[I - 1].begin(), Paths[I - 1].end());
    }
    Put(u"DisabledDevs", kBootManagerGuid, List);
  }

  // Stores a legacy option whose path holds only the BBS type, so it stands for a kind of device
  // and not for one particular disk. The name takes four upper-case hex digits, highest first:
  // 0x1A becomes Boot001A.
  static void PutLegacyOption(uint16_t Number, uint16_t Type, uint32_t Attributes = kActive) {
    const char16_t Hex[] = u"0123456789ABCDEF";
    std::u16string S = u"Boot";
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      S += Hex[(Number >> Shift) & 0xF];
    }
    PutGlobal(S, LoadOption(Attributes, u"Legacy", BbsPath(Type)));
  }

  // The position in the result is the BBS index, so element 0 belongs to the ignored entry and
  // device 1 follows it.
  static std::vector<uint16_t> Priorities() {
    std::vector<uint16_t> Out;
    for (const BBS_TABLE &E : sim::LegacyBbsTable()) {
      uint16_t Priority = E.BootPriority;
      Out.push_back(Priority);
    }
    return Out;
  }

  // Installed as device path interfaces by pointer, so these bytes must stay in place as long as
  // the handles are in use. A second InstallCsm in one test would pull them away from the first
  // set.
  std::vector<std::vector<uint8_t>> Paths;
};

TEST_F(LegacyTest, RebuildReenablesDevicesUnlessTheUserDisabledThem) {
  InstallCsm(
      {BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM, BBS_HARDDISK, BBS_HARDDISK, BBS_EMBED_NETWORK});
  // In the stored order a high byte of 0xFF marks a disabled entry: 0xFF04 is BBS entry 4 switched
  // off. Device 3 comes back because DisabledDevs does not name it, while 1 and 4 stay off. Device
  // 6 is expected back on even though it is named.
  Disable({1, 4, 6});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_CDROM);
  PutLegacyOption(3, BBS_EMBED_NETWORK);
  PutGlobal(u"Boot0004", LoadOption(kActive, u"UEFI", sim::MakeDevicePath({UsbNode(9)})));
  PutGlobal(u"BootOrder", U16s({1, 2, 3, 4}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_EMBED_NETWORK, {0xFF06}), Group(BBS_HARDDISK, {0xFF01, 2, 0xFF04, 5}),
             Group(BBS_CDROM, {0xFF03})}));
  // The cache is filled before the rebuild so that the test can check that the new order reaches
  // both the stored variable and the cached copy.
  LoadCache();
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);

  // In BootOrder order; the exchange walk does not keep the disabled entries' order.
  std::vector<uint8_t> Expected = Image({Group(BBS_HARDDISK, {2, 5, 0xFF04, 0xFF01}),
                                         Group(BBS_CDROM, {3}), Group(BBS_EMBED_NETWORK, {6})});
  EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyOrderGuid), Expected);
  EXPECT_EQ(Cached(VARIDX_LEGACY_DEV_ORDER), Expected);
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({1, 2, 3, 4}));
  EXPECT_EQ(AsU16s(Stored(u"LegacyDev", kLegacyOrderGuid)), std::vector<uint16_t>({3}));
  EXPECT_EQ(AsU16s(Stored(u"LegacyGroup", kLegacyOrderGuid)), std::vector<uint16_t>({0}));

  BOOT_OPTION *Disk = BootFindOption(1);
  // Disabled devices count too, and their BbsIndex has the marker removed: the last entry, 0xFF01,
  // is listed as 1.
  ASSERT_EQ(Disk->DeviceCount, 4);
  EXPECT_EQ(Disk->GroupOffset, 0);
  EXPECT_EQ(Disk->Devices[0].BbsIndex, 2);
  EXPECT_EQ(Disk->Devices[3].BbsIndex, 1);
  EXPECT_EQ(std::u16string(Disk->Devices[0].Name), u"Unknown Unknown") << "no HII strings here";
  // The four disks take 14 bytes, so the CD group starts at 14 and the network group 8 bytes
  // later, at 22.
  EXPECT_EQ(BootFindOption(2)->GroupOffset, 14);
  EXPECT_EQ(BootFindOption(3)->GroupOffset, 22);
  // Four disks, one CD, one network device and the UEFI option: disabled disks have menu items as
  // well.
  EXPECT_EQ(BootCountMenuItems(), 4 + 1 + 1 + 1);
  EXPECT_EQ(AsU16s(Stored(u"BootNowCount", gOrnBootNowCountVariableGuid)),
            std::vector<uint16_t>({7}));
}

TEST_F(LegacyTest, TwoOptionsOfOneTypeTakeTwoGroupsInBootOrder) {
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(5, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({5, 1}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_HARDDISK, {1}), Group(BBS_HARDDISK, {2})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootFindOption(5)->GroupOffset, 0);
  EXPECT_EQ(BootFindOption(5)->Devices[0].BbsIndex, 1);
  EXPECT_EQ(BootFindOption(1)->GroupOffset, 8);
  EXPECT_EQ(BootFindOption(1)->Devices[0].BbsIndex, 2);
}

TEST_F(LegacyTest, LegacyOptionWithoutAGroupLeavesBootOrder) {
  InstallCsm({BBS_HARDDISK});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_CDROM);
  // Option 2 stands first but there is no CD group for it, so it is removed and option 1 moves up.
  PutGlobal(u"BootOrder", U16s({2, 1}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid, Image({Group(BBS_HARDDISK, {1})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({1}));
}

TEST_F(LegacyTest, MalformedLegacyDevOrderIsRefusedWithoutWrites) {
  struct Case {
    const char *What;
    std::vector<uint8_t> Bytes;
  };
  std::vector<uint8_t> PastData = Group(BBS_HARDDISK, {1});
  // The first group is 16 bytes and this one starts there, in an image of 24. With a length of 10
  // it would end at 16 + 4 + 10 = 30.
  PastData[4] = 10; // shorter than the image, longer than what is left of it
  std::vector<uint8_t> ZeroLength = Group(BBS_HARDDISK, {1});
  // A valid length is at least 2, since it covers its own field.
  ZeroLength[4] = 0;
  std::vector<uint8_t> WholeImage = Group(BBS_HARDDISK, {1});
  // The length becomes 8, equal to the image size, yet with the 4-byte type the group would need
  // 12. A check that compares the length alone with the image size would let it through.
  WholeImage[4] = (uint8_t)WholeImage.size();
  std::vector<uint8_t> Header = Group(BBS_HARDDISK, {1});
  // Keeps the type and only one of the two length bytes.
  Header.resize(5);
  const Case Cases[] = {
      {"a group running past the data", Image({Group(BBS_CDROM, {1, 2, 3, 4, 5}), PastData})},
      {"a length of 0", ZeroLength},
      {"a length as long as the image", WholeImage},
      {"a cut header", Header},
  };
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK});
  PutLegacyOption(1, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({1}));
  // Options are loaded while there is no LegacyDevOrder, so option 1 exists without devices. Each
  // case then runs only the group rebuild, and a refusal must leave the device count at 0.
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  for (const Case &C : Cases) {
    Put(u"LegacyDevOrder", kLegacyOrderGuid, C.Bytes);
    EFI_GUID Guid = kLegacyOrderGuid;
    // A size of 0 deletes the variable, so if LegacyDev exists after the call, the refused rebuild
    // wrote it.
    gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDev"), &Guid, 0, 0, nullptr);
    EXPECT_EQ(BootBuildLegacyGroups(), EFI_COMPROMISED_DATA) << C.What;
    EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyOrderGuid), C.Bytes) << C.What;
    EXPECT_FALSE(Has(u"LegacyDev", kLegacyOrderGuid)) << C.What;
    EXPECT_EQ(BootFindOption(1)->DeviceCount, 0) << C.What;
  }
}

TEST_F(LegacyTest, GroupNamingAMissingEntryIsRefusedButEntryZeroIsADevice) {
  InstallCsm({BBS_HARDDISK});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({1, 2}));
  // Entry 0 is a BBS entry like any other (here the CSM's ignored one); 7 lies past the table.
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_HARDDISK, {0, 1}), Group(BBS_HARDDISK, {0xFF07})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The table has entries 0 and 1 only, so 0xFF07 names nothing even with its disabled mark taken
  // off. Option 2 loses its group and leaves BootOrder, and the group is dropped from the stored
  // image too.
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({1}));
  ASSERT_NE(BootFindOption(1), nullptr);
  ASSERT_EQ(BootFindOption(1)->DeviceCount, 2);
  EXPECT_EQ(BootFindOption(1)->Devices[0].BbsIndex, 0);
  EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyOrderGuid), Image({Group(BBS_HARDDISK, {0, 1})}));
}

TEST_F(LegacyTest, BootLoopSetsPrioritiesFromTheChosenOptionOn) {
  // 1, 2: disks of option 1 (2 stays disabled); 3, 4: CDs of option 3; 5: disk of option 6.
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM, BBS_CDROM, BBS_FLOPPY});
  Disable({2});
  PutLegacyOption(6, BBS_FLOPPY);
  PutLegacyOption(1, BBS_HARDDISK);
  PutGlobal(u"Boot0002", LoadOption(kActive, u"UEFI", sim::MakeDevicePath({UsbNode(9)})));
  PutLegacyOption(3, BBS_CDROM);
  PutGlobal(u"BootOrder", U16s({6, 1, 2, 3}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_FLOPPY, {5}), Group(BBS_HARDDISK, {0xFF02, 1}), Group(BBS_CDROM, {3, 4})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);

  // The chosen option and those after it in BootOrder. Option 6 comes earlier and is left out, so
  // its floppy gets no place in the sequence.
  UINT16 Rest[] = {1, 2, 3};
  EXPECT_EQ(BootLaunchByNumber(1, Rest, 3), EFI_SUCCESS);
  // Disk 1 gets 0, then the CDs of option 3 get 1 and 2. The UEFI option between them uses up no
  // number. In BBS terms 0xFFFC means do not boot from, 0xFFFE unprioritized and 0xFFFF ignore.
  ASSERT_EQ(sim::LegacyBootCalls().size(), 1u);
  // Index: 0 ignore, 1 first disk, 2 disabled disk, 3 and 4 the CDs, 5 the floppy before.
  EXPECT_EQ(sim::LegacyBootCalls()[0].Priorities,
            std::vector<uint16_t>({0xFFFF, 0, 0xFFFC, 1, 2, 0xFFFE}));
}

TEST_F(LegacyTest, ChosenMenuDeviceBootsFirstThenTheStoredOrder) {
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM, BBS_CDROM});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_CDROM);
  PutGlobal(u"BootOrder", U16s({1, 2}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_HARDDISK, {1, 2}), Group(BBS_CDROM, {3, 4})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // Items: 0, 1 the disks; 2, 3 the CDs. Item 3 is BBS 4.
  EXPECT_EQ(BootLaunchMenuItem(3), EFI_SUCCESS);
  // BBS 4 was chosen and gets 0. The others follow in stored order, 1, 2, 3, with priorities 1, 2,
  // 3; the second CD is not counted twice.
  EXPECT_EQ(Priorities(), std::vector<uint16_t>({0xFFFF, 1, 2, 3, 0}));
  // Option 1 has two devices, and 5 names neither of them.
  EXPECT_EQ(BootPrioritizeLegacyDevice(BootFindOption(1), 5), EFI_INVALID_PARAMETER);
}

// Fixture for the device order page. It needs no CSM and loads no options: the edits work on the
// cached LegacyDevOrder and on gCurrentLegacyGroup, which points to a hand-made option here.
class LegacyPageTest : public LegacyTest {
protected:
  void SetUp() override {
    LegacyTest::SetUp();
    // Group 0 at 0 (disks 1, 2), group 1 at 10 (CDs 3, 4, 5, a disabled place).
    gBootDisabledMarker = 0xFFF0;
    Put(u"LegacyDevOrder", kLegacyOrderGuid,
        Image({Group(BBS_HARDDISK, {1, 2}), Group(BBS_CDROM, {3, 4, 5, 0xFFF0})}));
    LoadCache();
    // The first group takes 4 + 2 + 2 * 2 = 10 bytes. The count of 4 includes the disabled place,
    // as it does for real groups.
    Option.GroupOffset = 10;
    Option.DeviceCount = 4;
    gCurrentLegacyGroup = &Option;
  }

  void TearDown() override {
    // The global points into this fixture object and must not outlive it.
    gCurrentLegacyGroup = nullptr;
    LegacyTest::TearDown();
  }

  // Applies one edit to a place of the current group and returns the group's entries afterwards.
  // The call hands back a new buffer with the whole variable, which the caller frees, and sets the
  // offset to 0 to match.
  std::vector<uint16_t> ApplyAt(UINTN Place, uint16_t Value) {
    // The offset goes in as the entry's byte position in the variable: group start, 6 header
    // bytes, then 2 per place. Place 3 is at 22.
    UINTN Offset = 10 + 6 + 2 * Place, Size = 0;
    VOID *Buffer = nullptr;
    EXPECT_EQ(BootLegacyOrderApply(Value, &Offset, &Size, &Buffer), EFI_SUCCESS);
    EXPECT_EQ(Offset, 0u);
    std::vector<uint8_t> Bytes(static_cast<uint8_t *>(Buffer),
                               static_cast<uint8_t *>(Buffer) + Size);
    FreeAndNull(&Buffer);
    std::vector<uint16_t> All = AsU16s(std::vector<uint8_t>(Bytes.begin() + 16, Bytes.end()));
    EXPECT_EQ(AsU16s(std::vector<uint8_t>(Bytes.begin() + 6, Bytes.begin() + 10)),
              std::vector<uint16_t>({1, 2}))
        << "the other group is untouched";
    return All;
  }

  BOOT_OPTION Option = {};
};

TEST_F(LegacyPageTest, ApplyingAValueSwapsDisablesOrEnablesDevices) {
  struct Case {
    UINTN Place;
    uint16_t Value;
    std::vector<uint16_t> Result;
    const char *What;
  };
  // Each case starts again from 3, 4, 5 and the marker, since the edit is made in the returned
  // copy and not in the cache. In the third case device 3 is already at place 0: it leaves that
  // place, 4 and 5 move up, and it lands behind them with the marker still last.
  const Case Cases[] = {
      {0, 5, {5, 4, 3, 0xFFF0}, "two devices exchange places"},
      {0, 0xFFF0, {4, 5, 0xFFF0, 0xFFF0}, "disabling moves the rest up"},
      {3, 3, {4, 5, 3, 0xFFF0}, "enabling makes it the last enabled device"},
      {3, 7, {3, 4, 5, 7}, "a device not in the group takes the first marker"},
      {1, 4, {3, 4, 5, 0xFFF0}, "the same value changes nothing"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(ApplyAt(C.Place, C.Value), C.Result) << C.What;
  }
  // Offset 4 is the length field of the first group, while the current group's entries run from 16
  // to 23.
  UINTN Offset = 4, Size = 0;
  VOID *Buffer = nullptr;
  EXPECT_EQ(BootLegacyOrderApply(3, &Offset, &Size, &Buffer), EFI_INVALID_PARAMETER)
      << "a place outside the current group";
}

TEST_F(LegacyPageTest, NeighboursStopAtTheGroupsEndsAndAtDisabledPlaces) {
  struct Case {
    UINTN Place;
    UINTN Previous;
    uint16_t Value;
  };
  // A nonzero Previous asks for the entry before, 0 for the one after. Where there is no enabled
  // neighbour the entry's own value comes back: place 0 gives 3 for the one before, and place 2
  // gives 5 because the marker follows it. The marker itself has no neighbours on either side.
  const Case Cases[] = {{1, 1, 3}, {1, 0, 5}, {0, 1, 3}, {2, 0, 5}, {3, 0, 0xFFF0}, {3, 1, 0xFFF0}};
  for (const Case &C : Cases) {
    UINT16 Value = 0;
    ASSERT_EQ(BootLegacyOrderNeighbour(16 + 2 * C.Place, C.Previous, &Value), EFI_SUCCESS);
    EXPECT_EQ(Value, C.Value) << "place " << C.Place << " previous " << C.Previous;
  }
}

TEST_F(LegacyPageTest, GroupNameIsItsFirstDeviceOrTheDisabledNotice) {
  LEGACY_DEVICE_ENTRY Devices[2] = {{3, u"CD three"}, {4, u"CD four"}};
  Option.Devices = Devices;
  Option.DeviceCount = 2;
  Option.Description = const_cast<CHAR16 *>(u"Group");
  EXPECT_EQ(std::u16string(BootGetLegacyDevName(&Option)), u"CD three");
  // The group at offset 0 begins with device 1, which is not in Devices, so the name falls back to
  // the option's description.
  Option.GroupOffset = 0;
  EXPECT_EQ(std::u16string(BootGetLegacyDevName(&Option)), u"Group") << "first device unknown";
  // Bytes 6 and 7 are the first entry of the first group. Low byte first, they now hold the marker
  // 0xFFF0.
  static_cast<uint8_t *>(gVariableCache[VARIDX_LEGACY_DEV_ORDER].Buffer)[6] = 0xF0;
  static_cast<uint8_t *>(gVariableCache[VARIDX_LEGACY_DEV_ORDER].Buffer)[7] = 0xFF;
  EXPECT_EQ(std::u16string(BootGetLegacyDevName(&Option)), u"Disabled in BBS Order");
  // 7 lies inside the first group and is not the start of one.
  Option.GroupOffset = 7;
  EXPECT_EQ(BootGetLegacyDevName(&Option), nullptr) << "no group there";
  // Devices is local to the test while Option lives on into tear-down, so the pointer is dropped
  // here.
  Option.Devices = nullptr;
}

TEST_F(LegacyTest, DeviceNamedByItsBbsDescriptionString) {
  ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  InstallCsm({BBS_USB});
  const char Text[] = "Kingston DataTraveler";
  // Runs up to sizeof, so the terminating NUL is written as well and ends the name in memory.
  for (size_t I = 0; I < sizeof(Text); I++) {
    sim::SetMemory(0xC8000 + 0x20 + I, 1, (uint8_t)Text[I]);
  }
  // A real-mode address: 0xC800 * 16 + 0x20 = 0xC8020, where the text was just placed. It has to
  // be set before BootLoadOptions, which builds the device names.
  sim::LegacyBbsTable()[1].DescStringSegment = 0xC800;
  sim::LegacyBbsTable()[1].DescStringOffset = 0x20;
  PutLegacyOption(1, BBS_USB);
  PutGlobal(u"BootOrder", U16s({1}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid, Image({Group(BBS_USB, {1})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BootFindOption(1)->DeviceCount, 1);
  EXPECT_EQ(std::u16string(BootFindOption(1)->Devices[0].Name), u"Kingston DataTraveler");
}

TEST_F(LegacyTest, OptionWithADevicePathTakesOnlyTheGroupOfThatDevice) {
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK});
  // Option 1 names the second disk after its BBS node; option 2 has no device path.
  std::vector<uint8_t> List = BbsPath(BBS_HARDDISK);
  // Paths[1] belongs to BBS entry 2. Its path follows the BBS path in the option's path list and
  // ties the option to that one disk.
  List.insert(List.end(), Paths[1].begin(), Paths[1].end());
  PutGlobal(u"Boot0001", LoadOption(kActive, u"Second disk", List));
  PutLegacyOption(2, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({1, 2}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_HARDDISK, {1}), Group(BBS_HARDDISK, {2})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(BootFindOption(1)->Devices[0].BbsIndex, 2) << "the first group's disk is not its own";
  EXPECT_EQ(BootFindOption(2)->Devices[0].BbsIndex, 1);
  // The groups are written back in BootOrder order, so the disk of option 1 now comes first.
  EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyOrderGuid),
            Image({Group(BBS_HARDDISK, {2}), Group(BBS_HARDDISK, {1})}));
}

TEST_F(LegacyTest, DefaultsAreArrangedInBootOrderAndTheChangeIsSignalled) {
  InstallCsm({BBS_HARDDISK, BBS_CDROM});
  PutLegacyOption(1, BBS_CDROM);
  PutLegacyOption(2, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({1, 2}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_CDROM, {2}), Group(BBS_HARDDISK, {1})}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  std::vector<uint8_t> Default = Image({Group(BBS_HARDDISK, {1}), Group(BBS_CDROM, {2})});
  // The call takes an existing pool buffer and may replace it: 4 bytes go in and the 16-byte
  // arranged image comes out, still owned by the caller.
  VOID *Arranged = MemAlloc(4);
  UINTN Size = 4;
  ASSERT_EQ(BootArrangeLegacyDevOrder(&Arranged, &Size, Default.data(), Default.size()),
            EFI_SUCCESS);
  std::vector<uint8_t> Got(static_cast<uint8_t *>(Arranged),
                           static_cast<uint8_t *>(Arranged) + Size);
  FreeAndNull(&Arranged);
  EXPECT_EQ(Got, Image({Group(BBS_CDROM, {2}), Group(BBS_HARDDISK, {1})}));
  EXPECT_EQ(BootFindOption(1)->GroupOffset, 0);
  EXPECT_EQ(BootFindOption(2)->GroupOffset, 8);
  // A corrupt default ends the walk with what was arranged before it.
  std::vector<uint8_t> Corrupt = Default;
  // The very first group is now broken, so nothing was arranged before it and the result is an
  // empty image with success.
  Corrupt[4] = 0;
  Arranged = nullptr;
  ASSERT_EQ(BootArrangeLegacyDevOrder(&Arranged, &Size, Corrupt.data(), Corrupt.size()),
            EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  FreeAndNull(&Arranged);
}

TEST_F(LegacyTest, SelectedGroupAndModeOneDisabledDevices) {
  InstallCsm({BBS_HARDDISK, BBS_HARDDISK, BBS_CDROM});
  Disable({2});
  PutGlobal(u"Boot0007", LoadOption(kActive, u"UEFI", sim::MakeDevicePath({UsbNode(9)})));
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_CDROM);
  PutGlobal(u"BootOrder", U16s({7, 1, 2}));
  Put(u"LegacyDevOrder", kLegacyOrderGuid,
      Image({Group(BBS_HARDDISK, {1, 0xFF02}), Group(BBS_CDROM, {3})}));
  LoadCache();
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The cache as setup sees it: the disabled disk's place holds the marker.
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  BOOT_OPTION *Disks = BootFindOption(1);
  ASSERT_EQ(Disks->DeviceCount, 2);
  // With a last argument of 1 the device's BBS number is searched for in the cached group; with 0
  // the entry at the device's own place is compared with the marker. Disk 2 counts as disabled
  // both ways.
  EXPECT_FALSE(BootIsLegacyDeviceDisabled(Disks, 0, 1));
  EXPECT_TRUE(BootIsLegacyDeviceDisabled(Disks, 1, 1)) << "not among the group's entries";
  EXPECT_TRUE(BootIsLegacyDeviceDisabled(Disks, 1, 0)) << "its place holds the marker";
  // The index counts legacy groups only. The UEFI option 7 is passed over, so 0 is option 1 and 1
  // is option 2.
  BootSelectLegacyGroup(1);
  EXPECT_EQ(gCurrentLegacyGroup, BootFindOption(2));
  BootSelectLegacyGroup(5);
  EXPECT_EQ(gCurrentLegacyGroup, BootFindOption(2)) << "beyond the last group nothing changes";
}

TEST_F(LegacyTest, ArbitraryLegacyDevOrderBytesAreWalkedSafely) {
  InstallCsm({BBS_HARDDISK, BBS_CDROM, BBS_USB});
  PutLegacyOption(1, BBS_HARDDISK);
  PutLegacyOption(2, BBS_CDROM);
  PutGlobal(u"BootOrder", U16s({1, 2}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // Deterministic noise shaped like groups: small types and lengths, any entries.
  uint32_t Seed = 12345;
  auto Next = [&Seed] {
    Seed = Seed * 1103515245u + 12345u;
    return (uint8_t)(Seed >> 16);
  };
  for (int Round = 0; Round < 300; Round++) {
    std::vector<uint8_t> Bytes(1 + Next() % 40);
    for (size_t I = 0; I < Bytes.size(); I++) {
      uint8_t B = Next();
      // In every 8 bytes, the positions of the low type byte and the low length byte of a
      // one-entry group are kept small, so that some rounds get past the first checks. The rest is
      // plain noise.
      Bytes[I] = (I % 8 == 0) ? (uint8_t)(B % 4) : (I % 8 == 4) ? (uint8_t)(B % 16) : B;
    }
    Put(u"LegacyDevOrder", kLegacyOrderGuid, Bytes);
    // Written again each round, because a rebuild can remove options from BootOrder.
    PutGlobal(u"BootOrder", U16s({1, 2}));
    EFI_STATUS Status = BootBuildLegacyGroups();
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_COMPROMISED_DATA) << Round;
    UINT16 Rest[] = {1, 2};
    // Called after a refused rebuild as well. Its status is ignored: the point is that it copes
    // with whatever groups the round left behind.
    BootSetBbsPriorities(BootFindOption(1), Rest, 2);
  }
}

TEST_F(LegacyTest, WithoutACsmNothingChanges) {
  PutLegacyOption(1, BBS_HARDDISK);
  PutGlobal(u"BootOrder", U16s({1}));
  std::vector<uint8_t> Order = Image({Group(BBS_HARDDISK, {1})});
  Put(u"LegacyDevOrder", kLegacyOrderGuid, Order);
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // No InstallCsm here, so there is no BBS table to match against. Loading the options still
  // succeeds, but the legacy calls report not found and leave the stored order as it was.
  EXPECT_EQ(BootBuildLegacyGroups(), EFI_NOT_FOUND);
  EXPECT_EQ(Stored(u"LegacyDevOrder", kLegacyOrderGuid), Order);
  EXPECT_EQ(BootSetBbsPriorities(BootFindOption(1), nullptr, 0), EFI_NOT_FOUND);
}

} // namespace
} // namespace boot_test
