// Driver health: the lists of drivers and controllers, one item's action,
// and the boot launch's repair chance, against the board's stand-in driver
// and a scripted driver with several controllers.
#include <map>

#include "boot/bootmgr/DriverHealth.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/Tables.h"
#include "platform/uefi/Protocol/ComponentName2.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "sim/board/DriverHealth.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/boot/BootOptionsTestFixture.h"

namespace {

using boot_test::UsbNode;

/// A driver managing Controllers, each with Children; the overall query can fail.
struct SCRIPTED_DRIVER {
  EFI_DRIVER_HEALTH_PROTOCOL Protocol;
  std::vector<EFI_HANDLE> Controllers;
  // Looked up by controller; one without an entry has no children.
  std::map<EFI_HANDLE, std::vector<EFI_HANDLE>> Children;
  bool OverallFails = false;
  // One status answers for the driver, its controllers and their children alike, so changing it
  // changes what each following query reports.
  EFI_DRIVER_HEALTH_STATUS Status = EfiDriverHealthStatusHealthy;
  // The last entry must have a null handle, since the list is passed on without a count.
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> Messages;
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> Repairs;
  EFI_HII_HANDLE FormHandle = nullptr;
};
// The callbacks read the script through this pointer. It is set by InstallScripted and refers to a
// member of the running test's fixture, so it is valid only during that test.
SCRIPTED_DRIVER *gDriver = nullptr;

// A null controller asks about the driver as a whole. Any other query succeeds only for a listed
// controller and, if a child is given, one of its children; the refusals let the engine tell which
// handles the driver manages.
EFI_STATUS EFIAPI ScriptedStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE Controller,
                                 EFI_HANDLE Child, EFI_DRIVER_HEALTH_STATUS *Status,
                                 EFI_DRIVER_HEALTH_HII_MESSAGE **Messages, EFI_HII_HANDLE *Form) {
  if (Controller == nullptr) {
    if (gDriver->OverallFails) {
      return EFI_DEVICE_ERROR;
    }
  } else if (std::find(gDriver->Controllers.begin(), gDriver->Controllers.end(), Controller) ==
             gDriver->Controllers.end()) {
    return EFI_UNSUPPORTED;
  } else if (Child != nullptr) {
    // Indexing the map adds an empty list for a controller without children, so every child asked
    // about is then refused.
    const std::vector<EFI_HANDLE> &Kids = gDriver->Children[Controller];
    if (std::find(Kids.begin(), Kids.end(), Child) == Kids.end()) {
      return EFI_UNSUPPORTED;
    }
  }
  *Status = gDriver->Status;
  // The message and form outputs are optional, so each is written only when the caller gave a
  // place for it.
  if (Messages != nullptr) {
    // As a driver does: a pool copy per call, the caller's to free.
    *Messages = nullptr;
    if (!gDriver->Messages.empty()) {
      UINTN Size = gDriver->Messages.size() * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE);
      if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, (VOID **)Messages))) {
        return EFI_OUT_OF_RESOURCES;
      }
      std::memcpy(*Messages, gDriver->Messages.data(), Size);
    }
  }
  if (Form != nullptr) {
    *Form = gDriver->FormHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ScriptedRepair(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE Controller,
                                 EFI_HANDLE Child, EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
  gDriver->Repairs.emplace_back(Controller, Child);
  // Repair heals the whole driver, not just the one controller, so the next status query reports
  // healthy.
  gDriver->Status = EfiDriverHealthStatusHealthy;
  return EFI_SUCCESS;
}

/// The post manager's message box, recorded.
std::vector<std::pair<std::u16string, std::u16string>> gBoxes;
// The button number RecordBox hands back; a test sets it before running the item that asks.
UINT8 gAnswer = 0;
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT8, UINT8 *Button) {
  // The texts are copied into strings, so they can still be checked after the caller has released
  // its buffers.
  gBoxes.emplace_back(Title, Message);
  if (Button != nullptr) {
    *Button = gAnswer;
  }
  return EFI_SUCCESS;
}

// Adds an HII database to the boot fixture, which runs without one, and holds the scripted driver,
// the paths and the post manager that installed handles point to during a test.
class DriverHealthTest : public boot_test::BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    // The recorded boxes and the answer are globals and would otherwise carry over from the test
    // before.
    gBoxes.clear();
    gAnswer = 0;
  }

  void TearDown() override {
    // The node list is engine memory, so it is released before the base class takes the engine
    // down.
    DrvHealthFreeNodes();
    BootTest::TearDown();
  }

  EFI_HANDLE NewHandle(uint8_t Port) {
    // The handle points at the path's bytes. They stay in place when Paths grows, because moving
    // an inner vector keeps its buffer.
    Paths.push_back(sim::MakeDevicePath({UsbNode(Port)}));
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid,
                                           EFI_NATIVE_INTERFACE, Paths.back().data()),
              EFI_SUCCESS);
    return Handle;
  }

  EFI_HANDLE InstallScripted() {
    Scripted.Protocol = {ScriptedStatus, ScriptedRepair};
    // The callbacks may run as soon as the protocol is installed, so the pointer they read is set
    // first.
    gDriver = &Scripted;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiDriverHealthProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Scripted.Protocol),
              EFI_SUCCESS);
    return Handle;
  }

  void InstallPostManager() {
    // Clearing the table leaves only the message box callable; any other service of the post
    // manager is a null pointer here.
    std::memset(&PostManager, 0, sizeof(PostManager));
    PostManager.ShowMessageBox = RecordBox;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnPostManagerProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &PostManager),
              EFI_SUCCESS);
  }

  EFI_HII_HANDLE AddStrings(const std::map<uint16_t, std::u16string> &Strings, uint8_t Seed) {
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    // Seed becomes part of the list's GUID, which keeps the engine's strings and a driver's
    // strings apart when one test adds both.
    EFI_GUID Guid = {0x0D0A0001, Seed, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    std::vector<uint8_t> List =
        sim::BuildPackageList(Guid, {sim::BuildStringPackage("en-US", Strings)});
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(
        Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
        EFI_SUCCESS);
    return Handle;
  }

  // Takes over the engine's text and frees it after copying, so it must be given only texts the
  // caller owns. Null becomes a marker that compares unequal to real texts.
  static std::u16string Take(CHAR16 *Text) {
    std::u16string Out = Text != nullptr ? std::u16string(Text) : u"<null>";
    FreeAndNull(&Text);
    return Out;
  }

  // Lower-case digits without prefix or padding, the form the engine uses for handles in its
  // texts.
  static std::u16string Hex(EFI_HANDLE Handle) {
    char Text[24];
    std::snprintf(Text, sizeof(Text), "%llx", (unsigned long long)(uintptr_t)Handle);
    return std::u16string(Text, Text + std::strlen(Text));
  }

  std::vector<std::vector<uint8_t>> Paths;
  SCRIPTED_DRIVER Scripted;
  ORN_POST_MANAGER_PROTOCOL PostManager;
};

// ---- the boot launch's repair chance ---------------------------------------------------

TEST_F(DriverHealthTest, BootDeviceOfTheStandInIsRepairedOnce) {
  EFI_HANDLE Disk = NewHandle(3);
  sim::DriverHealthStandIn Options;
  Options.Controller = Disk;
  ASSERT_EQ(sim::InstallDriverHealthStandIn(Options), EFI_SUCCESS);
  // The path goes on past the disk with a file node, so the check has to find the disk's handle
  // from the leading part.
  std::vector<uint8_t> Path = sim::MakeDevicePath({UsbNode(3), sim::FilePathNode(u"\\a.efi")});
  auto *P = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());

  EXPECT_TRUE(DrvHealthIsManaged(Disk, nullptr)) << "the binding's open record names the disk";
  EXPECT_EQ(DrvHealthCheckBootDevice(P), EFI_SUCCESS);
  EXPECT_EQ(sim::DriverHealthRepairCount(), 1);
  EXPECT_EQ(DrvHealthCheckBootDevice(P), EFI_SUCCESS) << "healthy now: no second repair";
  EXPECT_EQ(sim::DriverHealthRepairCount(), 1);
}

TEST_F(DriverHealthTest, BootDeviceStaysUnsupportedWhenTheRepairFailsOrNoDriverManagesIt) {
  EFI_HANDLE Disk = NewHandle(3);
  EFI_HANDLE Other = NewHandle(4);
  sim::DriverHealthStandIn Options;
  Options.Controller = Disk;
  Options.RepairFails = true;
  ASSERT_EQ(sim::InstallDriverHealthStandIn(Options), EFI_SUCCESS);
  std::vector<uint8_t> OnDisk = sim::MakeDevicePath({UsbNode(3)});
  std::vector<uint8_t> OnOther = sim::MakeDevicePath({UsbNode(4)});
  std::vector<uint8_t> Nowhere = sim::MakeDevicePath({UsbNode(5)});
  // The driver manages this disk and is asked to repair it; the count of 1 shows that the attempt
  // was made before the check gave up.
  EXPECT_EQ(DrvHealthCheckBootDevice((EFI_DEVICE_PATH_PROTOCOL *)OnDisk.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(sim::DriverHealthRepairCount(), 1);
  EXPECT_FALSE(DrvHealthIsManaged(Other, nullptr));
  EXPECT_EQ(DrvHealthCheckBootDevice((EFI_DEVICE_PATH_PROTOCOL *)OnOther.data()), EFI_UNSUPPORTED);
  // No handle carries this path, which is reported differently from a device that exists but has
  // no managing driver.
  EXPECT_EQ(DrvHealthCheckBootDevice((EFI_DEVICE_PATH_PROTOCOL *)Nowhere.data()), EFI_NOT_FOUND);
  // The count has not moved: neither of the last two devices led to a repair attempt.
  EXPECT_EQ(sim::DriverHealthRepairCount(), 1);
}

TEST_F(DriverHealthTest, ManagementIsFoundThroughAnAgentThatOpenedTheDriversProtocol) {
  // The driver's protocol is opened by a bus agent whose own protocol the
  // boot disk's driver opened: two steps of open records lead to the disk.
  EFI_HANDLE Disk = NewHandle(3);
  EFI_HANDLE Bus = NewHandle(6);
  EFI_HANDLE Driver = InstallScripted();
  Scripted.Controllers = {}; // it does not answer for the disk itself
  static EFI_GUID BusGuid = {0xB05B05B0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
  static UINT32 BusInterface = 0;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Bus, &BusGuid, EFI_NATIVE_INTERFACE, &BusInterface),
            EFI_SUCCESS);
  VOID *Interface = nullptr;
  // The first open record: on the driver's handle, it names Bus as the agent using the health
  // protocol.
  ASSERT_EQ(Bs->OpenProtocol(Driver, &gEfiDriverHealthProtocolGuid, &Interface, Bus, Bus,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  // That record alone leads only to the bus, so the disk does not yet count as managed.
  EXPECT_FALSE(DrvHealthIsManaged(Disk, nullptr));
  // The second record, on the bus handle, names the disk as controller and completes the chain
  // from driver to bus to disk.
  ASSERT_EQ(Bs->OpenProtocol(Bus, &BusGuid, &Interface, Bus, Disk, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EFI_HANDLE Found = nullptr;
  EXPECT_TRUE(DrvHealthIsManaged(Disk, &Found));
  // The handle returned is the one with the health protocol, where the chain starts, and not the
  // bus in between.
  EXPECT_EQ(Found, Driver);
}

TEST_F(DriverHealthTest, ABootDeviceNeedingRepairIsRepairedBeforeTheBoot) {
  // The board's stand-in over a disk whose loader reads only once repaired;
  // the boot launcher gives the failed load its second chance.
  int Booted = 0;
  // The name ties this function to the image file built below, so starting that file runs it and
  // Booted counts the starts.
  sim::RegisterImage("loader", [&Booted](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    Booted++;
    return EFI_SUCCESS;
  });
  EFI_HANDLE Disk = NewHandle(3);
  std::vector<uint8_t> Loader = sim::MakeDevicePath({UsbNode(3), sim::FilePathNode(u"\\os.efi")});
  sim::DriverHealthStandIn Options;
  Options.Controller = Disk;
  Options.FilePath = Loader;
  Options.FileBytes = sim::MakeImageFile("loader");
  ASSERT_EQ(sim::InstallDriverHealthStandIn(Options), EFI_SUCCESS);

  EXPECT_EQ(BootLaunchOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Loader.data()), nullptr,
                             0, TRUE),
            EFI_SUCCESS);
  EXPECT_EQ(sim::DriverHealthRepairCount(), 1);
  EXPECT_EQ(Booted, 1);
  const std::vector<std::string> &Lines = sim::LogLines();
  auto Repaired = std::find(Lines.begin(), Lines.end(), "drvhealth: controller repaired");
  ASSERT_NE(Repaired, Lines.end());
  // The search begins at the repair's log line, so an image started before the repair would not
  // satisfy it.
  EXPECT_NE(std::find_if(Repaired, Lines.end(),
                         [](const std::string &L) { return L.rfind("image: StartImage", 0) == 0; }),
            Lines.end())
      << "the image starts after the repair";
}

// ---- lists --------------------------------------------------------------------------------

TEST_F(DriverHealthTest, ThreeControllersWithTwoChildrenEachGiveNineNodes) {
  InstallScripted();
  for (uint8_t C = 0; C < 3; C++) {
    EFI_HANDLE Controller = NewHandle((uint8_t)(10 + C));
    Scripted.Controllers.push_back(Controller);
    // Controllers use ports 10 to 12 and children 20 to 25, so no two handles share a path. For C
    // = 1 the children are 22 and 23.
    Scripted.Children[Controller] = {NewHandle((uint8_t)(20 + 2 * C)),
                                     NewHandle((uint8_t)(21 + 2 * C))};
  }
  EXPECT_EQ(DrvHealthBuildList(0), EFI_SUCCESS);
  EXPECT_EQ(gDrvHealth, &Scripted.Protocol);
  std::vector<std::pair<EFI_HANDLE, EFI_HANDLE>> Nodes;
  for (DRIVER_HEALTH_NODE *N = gDrvHealthNodes; N != nullptr; N = N->Next) {
    Nodes.emplace_back(N->Controller, N->Child);
  }
  // Each controller has a node of its own besides those of its children: 3 * (1 + 2) = 9.
  ASSERT_EQ(Nodes.size(), 9u);
  for (size_t C = 0; C < 3; C++) {
    // A controller's node has a null child and comes directly before its children, so controller C
    // starts at 3 * C: the second one at node 3, its children at 4 and 5.
    EXPECT_EQ(Nodes[3 * C], std::make_pair(Scripted.Controllers[C], EFI_HANDLE(nullptr)));
    EXPECT_EQ(Nodes[3 * C + 1].second, Scripted.Children[Scripted.Controllers[C]][0]);
    EXPECT_EQ(Nodes[3 * C + 2].second, Scripted.Children[Scripted.Controllers[C]][1]);
  }
  constexpr EFI_GUID kCountGuid = ORN_DRV_HEALTH_COUNT_GUID;
  // The count is stored as eight bytes, low byte first.
  EXPECT_EQ(Stored(u"DrvHealthCtrlCnt", kCountGuid),
            (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0}));

  // A new list replaces the old one.
  Scripted.Controllers.resize(1);
  // One controller and its two children remain, which makes three nodes; appending to the old list
  // would have given twelve.
  EXPECT_EQ(DrvHealthBuildList(0), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"DrvHealthCtrlCnt", kCountGuid)[0], 3);
}

TEST_F(DriverHealthTest, DriverTextsByNameDevicePathOrHandle) {
  EFI_HANDLE Disk = NewHandle(3);
  sim::DriverHealthStandIn Options;
  Options.Controller = Disk;
  ASSERT_EQ(sim::InstallDriverHealthStandIn(Options), EFI_SUCCESS);
  // Installed second, so it is driver 1 in the list. It has neither a component name nor a device
  // path, which leaves only the handle to name it by.
  EFI_HANDLE Plain = InstallScripted();

  EXPECT_EQ(Take(DrvHealthGetDriverText(0)), u"Zambro SATA RAID Driver     Repair Required");
  EXPECT_EQ(Take(DrvHealthGetDriverText(1)), u"Driver At Handle " + Hex(Plain))
      << "by handle: no status text";
  Scripted.OverallFails = true;
  // A failing overall query does not remove the driver's line.
  EXPECT_EQ(Take(DrvHealthGetDriverText(1)), u"Driver At Handle " + Hex(Plain));
  // Two drivers are installed, so index 2 is past the end and there is no text to free.
  EXPECT_EQ(DrvHealthGetDriverText(2), nullptr);
}

TEST_F(DriverHealthTest, ControllerTextRefreshesTheNodesStatus) {
  InstallScripted();
  EFI_HANDLE Controller = NewHandle(10);
  Scripted.Controllers = {Controller};
  Scripted.Status = EfiDriverHealthStatusReconnectRequired;
  ASSERT_EQ(DrvHealthCollect(0), 1);
  // The node was collected with the older status. The text below shows this one, so the driver
  // must have been asked again.
  Scripted.Status = EfiDriverHealthStatusFailed;
  EXPECT_EQ(Take(DrvHealthGetControllerText(gDrvHealthNodes)),
            u"Controller " + Hex(Controller) + u" Child 0     Failed");
  // The new status is also written back to the node, so a later action on the item sees what the
  // user was shown.
  EXPECT_EQ(gDrvHealthNodes->Status, (UINT32)EfiDriverHealthStatusFailed);
  Scripted.Controllers.clear();
  // The driver now refuses the controller, so the node is stale and no text is made from it.
  EXPECT_EQ(DrvHealthGetControllerText(gDrvHealthNodes), nullptr);
}

// ---- one item -----------------------------------------------------------------------------

TEST_F(DriverHealthTest, RepairItemRepairsAndShowsTheDriversMessages) {
  InstallPostManager();
  // Box titles come from the engine's own strings, here number 123, while message texts come from
  // the package list each message names.
  gEngineHiiHandle = AddStrings({{123, u"Driver Health"}}, 1);
  EFI_HII_HANDLE Driver = AddStrings({{1, u"Rebuilt the array"}, {2, u"Disk 1 is new"}}, 2);
  InstallScripted();
  EFI_HANDLE Controller = NewHandle(10);
  Scripted.Controllers = {Controller};
  Scripted.Status = EfiDriverHealthStatusRepairRequired;
  ASSERT_EQ(DrvHealthCollect(0), 1);
  // The second message names a string that does not exist and is left out without ending the list;
  // the null handle ends it.
  Scripted.Messages = {{Driver, 1, 0}, {Driver, 0xFFFF, 0}, {Driver, 2, 0}, {nullptr, 0, 0}};

  DrvHealthRunItem(nullptr, 1);
  EXPECT_TRUE(Scripted.Repairs.empty()) << "past the end of the list";
  DrvHealthRunItem(nullptr, 0);
  ASSERT_EQ(Scripted.Repairs.size(), 1u);
  EXPECT_EQ(Scripted.Repairs[0], std::make_pair(Controller, EFI_HANDLE(nullptr)));
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].first, u"Driver Health");
  // All messages share one box, each followed by a line break, the last one too.
  EXPECT_EQ(gBoxes[0].second, u"Rebuilt the array\nDisk 1 is new\n");
}

TEST_F(DriverHealthTest, OnlySixteenMessagesAreShown) {
  InstallPostManager();
  std::map<uint16_t, std::u16string> Strings;
  for (uint16_t I = 1; I <= 20; I++) {
    // The strings are "ma" to "mt", all different, so the comparison shows which ones were taken
    // and in what order.
    Strings[I] = u"m" + std::u16string(1, (char16_t)(u'a' + I - 1));
  }
  EFI_HII_HANDLE Driver = AddStrings(Strings, 3);
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> Messages;
  for (uint16_t I = 1; I <= 20; I++) {
    Messages.push_back({Driver, I, 0});
  }
  // The list is passed without a length, so this null handle marks its end.
  Messages.push_back({nullptr, 0, 0});
  DrvHealthShowMessages(Messages.data());
  ASSERT_EQ(gBoxes.size(), 1u);
  std::u16string Expected;
  // The first sixteen, "ma" to "mp", are kept in order and the other four dropped without a note
  // in the box.
  for (uint16_t I = 1; I <= 16; I++) {
    Expected += Strings[I] + u"\n";
  }
  EXPECT_EQ(gBoxes[0].second, Expected);
}

TEST_F(DriverHealthTest, ReconnectOnlyWhenTheUserAgrees) {
  InstallPostManager();
  gEngineHiiHandle =
      AddStrings({{123, u"Driver Health"}, {124, u"Proceed with Reconnecting the Controller"}}, 1);
  InstallScripted();
  EFI_HANDLE Controller = NewHandle(10);
  Scripted.Controllers = {Controller};
  Scripted.Status = EfiDriverHealthStatusReconnectRequired;
  ASSERT_EQ(DrvHealthCollect(0), 1);
  gAnswer = 1;
  DrvHealthRunItem(nullptr, 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].second, u"Proceed with Reconnecting the Controller");
  // The item is run again with the other answer. The status still asks for a reconnect, so the
  // question appears a second time.
  gAnswer = 0;
  DrvHealthRunItem(nullptr, 0);
  EXPECT_EQ(gBoxes.size(), 2u);
  // Reconnecting does not go through the driver's repair function, whichever button was reported.
  EXPECT_TRUE(Scripted.Repairs.empty());
}

TEST_F(DriverHealthTest, ConfigurationItemMakesTheDriversFormPageTheControlsTarget) {
  InstallPostManager();
  LoadCache();
  // The count serves as "none found". The loop keeps the last index that has a record, and the
  // check after it stops the test if there was none.
  UINT32 Target = PageTableGetCount();
  for (UINT32 I = 0; I < PageTableGetCount(); I++) {
    if (PageTableGetRecord(I) != nullptr) {
      Target = I;
    }
  }
  ASSERT_LT(Target, PageTableGetCount());
  PAGE_INFO *Page = PageTableGetRecord(Target);
  InstallScripted();
  // Only the value matters: the page gets the same number as its HII handle, and that match is how
  // the driver's form is found among the pages.
  Scripted.FormHandle = reinterpret_cast<EFI_HII_HANDLE>(0x5A5A0);
  Page->HiiHandle = 0x5A5A0;
  // The flag is set beforehand so that the check at the end can show it being cleared.
  Page->Flags |= PAGE_FLAG_UNLISTED_ROOT;
  EFI_HANDLE Controller = NewHandle(10);
  Scripted.Controllers = {Controller};
  Scripted.Status = EfiDriverHealthStatusConfigurationRequired;
  ASSERT_EQ(DrvHealthCollect(0), 1);

  CONTROL_INFO Control = {};
  // The page holding the control. It differs from the target and must turn up as the target's
  // parent, so that leaving the driver's form leads back here.
  Control.PageIndex = 7;
  // A start value that is no page of the table, so the expected target can only have been written
  // by the item's action.
  Control.TargetPageIndex = 0xFFFF;
  DrvHealthRunItem(&Control, 0);
  EXPECT_EQ(Control.TargetPageIndex, Target);
  EXPECT_EQ(Page->ParentPageIndex, 7);
  EXPECT_EQ(Page->Flags & PAGE_FLAG_UNLISTED_ROOT, 0u);
  EXPECT_TRUE(gBoxes.empty()) << "no messages to show";
}

} // namespace
