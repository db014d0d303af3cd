// One boot attempt: the image started with its load options and BootCurrent,
// the fallbacks (driver-health repair, removable-media default path on the
// USB stick), hard-drive short forms, legacy and flow-7 launches, menu items
// and the shell watch.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/ui/TextScreen.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/DriverHealth.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/UsbIo.h"
#include "sim/board/Board.h"
#include "sim/storage/FileSystem.h"
#include "tests/boot/BootOptionsTestFixture.h"
#include "tests/support/UsbStick.h"

namespace boot_test {
namespace {

/// What the "record" image saw when it ran.
struct RUN {
  // Text form of the image's own file path node; it stays empty when the image handle carries no
  // loaded-image protocol.
  std::string FilePath;
  std::vector<uint8_t> LoadOptions;
  std::vector<uint8_t> BootCurrent;
  // Kept beside the bytes because an absent variable and an empty one would otherwise look the
  // same to a test.
  bool BootCurrentPresent = false;
  size_t FromSetupHandles = 0;
  // Open events before the shell protocol was installed minus those open after it. It is set only
  // by the "shell-starter" image; being unsigned, it would wrap to a huge value if the
  // installation opened more events than it closed.
  size_t EventsClosedByShell = 0;
};
// One entry per image run, in launch order. It outlives each test's fixture object, so SetUp
// empties it.
std::vector<RUN> gRuns;

EFI_GUID kShellProtocolGuid = {
    0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};

// Runs as the body of the simulated image, inside the launch call, so it samples state that exists
// only while the option runs. Everything is copied into RUN, which lets the tests check it after
// the launch has cleaned up.
EFI_STATUS RecordRun(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St, bool StartShell) {
  RUN Run;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  St->BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (Loaded != nullptr) {
    Run.FilePath = sim::DevicePathToText(Loaded->FilePath);
    const uint8_t *P = static_cast<const uint8_t *>(Loaded->LoadOptions);
    if (P != nullptr) {
      // The options are copied as raw bytes by their size; no terminator is looked for, so binary
      // options come through unchanged.
      Run.LoadOptions.assign(P, P + Loaded->LoadOptionsSize);
    }
  }
  Run.BootCurrentPresent = sim::GetVariableData(u"BootCurrent", kGlobalGuid, &Run.BootCurrent);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // With no marker handle installed the call returns an error, the count stays 0 and there is no
  // buffer to free. On success the buffer belongs to the caller.
  if (St->BootServices->LocateHandleBuffer(ByProtocol, &gOrnBootFromSetupGuid, nullptr, &Count,
                                           &Handles) == EFI_SUCCESS) {
    Run.FromSetupHandles = Count;
    St->BootServices->FreePool(Handles);
  }
  if (StartShell) {
    // The order matters: the count is taken before the install, and compared before the uninstall,
    // so the difference covers only what the arrival of the shell protocol triggers.
    size_t Before = sim::OpenEvents();
    EFI_HANDLE Shell = nullptr;
    // A null handle asks for a new one. The interface may be null because the protocol serves here
    // only as a sign that a shell is present.
    St->BootServices->InstallProtocolInterface(&Shell, &kShellProtocolGuid, EFI_NATIVE_INTERFACE,
                                               nullptr);
    Run.EventsClosedByShell = Before - sim::OpenEvents();
    // Removing the only protocol on the handle also removes the handle, so no later launch finds a
    // shell left behind.
    St->BootServices->UninstallProtocolInterface(Shell, &kShellProtocolGuid, nullptr);
  }
  gRuns.push_back(Run);
  return EFI_SUCCESS;
}

/// A Driver Health driver managing one device: it reports it needing repair
/// until Repair runs, and Repair makes the device's boot file appear.
struct HEALTH_DRIVER {
  EFI_DRIVER_HEALTH_PROTOCOL Protocol;
  // Filled in when the test installs the device path on it; HealthStatus compares controllers with
  // this value.
  EFI_HANDLE Device = nullptr;
  bool Repaired = false;
  bool RepairWorks = true;
  int Repairs = 0;
  // Raw bytes of a complete device path. It must be set before a repair that succeeds, and may
  // stay empty when RepairWorks is false, since HealthRepair then returns before reading it.
  std::vector<uint8_t> FileToAdd;
};
// The protocol callbacks reach their state through this pointer instead of their This argument, so
// it must be set before a launch can query driver health.
HEALTH_DRIVER *gHealth = nullptr;

// Answers only for the one managed device. Another controller, or a null one, gets
// EFI_UNSUPPORTED, so it never appears as needing repair.
EFI_STATUS EFIAPI HealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE,
                               EFI_DRIVER_HEALTH_STATUS *Status, EFI_DRIVER_HEALTH_HII_MESSAGE **,
                               EFI_HII_HANDLE *) {
  if (Controller != gHealth->Device) {
    return EFI_UNSUPPORTED;
  }
  *Status = gHealth->Repaired ? EfiDriverHealthStatusHealthy : EfiDriverHealthStatusRepairRequired;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HealthRepair(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE, EFI_HANDLE,
                               EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
  // Counted before the outcome is decided, so a failed attempt shows up in Repairs too.
  gHealth->Repairs++;
  if (!gHealth->RepairWorks) {
    return EFI_DEVICE_ERROR;
  }
  // From here on HealthStatus reports the device healthy, and the file added next is what a second
  // load can find.
  gHealth->Repaired = true;
  sim::AddFile(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(gHealth->FileToAdd.data()),
               sim::MakeImageFile("record"));
  return EFI_SUCCESS;
}

/// A USB device (its descriptor only) on an existing handle.
struct FAKE_USB {
  EFI_USB_IO_PROTOCOL Protocol;
  EFI_USB_DEVICE_DESCRIPTOR Descriptor;
};
FAKE_USB *gUsb = nullptr;

// Hands out a copy of the descriptor in gUsb. It is the only function the test fills in; the other
// pointers of the zeroed protocol stay null and must not be called.
EFI_STATUS EFIAPI UsbDescriptor(EFI_USB_IO_PROTOCOL *, EFI_USB_DEVICE_DESCRIPTOR *Out) {
  *Out = gUsb->Descriptor;
  return EFI_SUCCESS;
}

// EFI_ABORTED differs both from the EFI_UNSUPPORTED of a launch without a launcher and from the
// image's EFI_SUCCESS, so the returned status shows who handled the boot.
EFI_STATUS EFIAPI Flow7Launch() {
  return EFI_ABORTED;
}

class BootLaunchTest : public BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    gRuns.clear();
    // Both names run RecordRun and differ only in the last argument, which decides whether the
    // image installs the shell protocol. Test files refer to these names as their contents.
    sim::RegisterImage("record",
                       [](EFI_HANDLE I, EFI_SYSTEM_TABLE *St) { return RecordRun(I, St, false); });
    sim::RegisterImage("shell-starter",
                       [](EFI_HANDLE I, EFI_SYSTEM_TABLE *St) { return RecordRun(I, St, true); });
  }

  void TearDown() override {
    // Stick is empty unless the test installed one. The error_code overload reports a failed
    // removal without throwing out of TearDown.
    if (!Stick.empty()) {
      std::error_code Error;
      std::filesystem::remove_all(Stick, Error);
    }
    gHealth = nullptr;
    gUsb = nullptr;
    BootTest::TearDown();
  }

  /// The board's USB stick over a fresh host folder holding Files (name -> image).
  EFI_HANDLE InstallStick(std::initializer_list<std::pair<std::string, std::string>> Files) {
    // The folder name is stored before the install, so TearDown removes the folder even if the
    // install fails. Call this once per test, as Stick remembers a single folder.
    Stick = support::MakeStickFolder("orn-boot-stick-", Files);
    EXPECT_FALSE(Stick.empty());
    return support::InstallStickFolder(Stick, sim::DefaultUsbPath());
  }

  // Counts the log lines that begin with the LoadImage prefix; rfind with position 0 matches
  // nowhere else in the line. Tests compare the count before and after a launch.
  static size_t LoadImageCalls() {
    size_t Count = 0;
    for (const std::string &Line : sim::LogLines()) {
      Count += Line.rfind("image: LoadImage", 0) == 0;
    }
    return Count;
  }

  // Launches a bare device path without going through the option list, so no Boot#### variable is
  // needed. By default the image gets no load options.
  static EFI_STATUS Launch(std::vector<uint8_t> &Path, VOID *Options = nullptr, UINTN Size = 0) {
    return BootLaunchOption(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Options,
                            Size, TRUE);
  }

  std::string Stick;
};

TEST_F(BootLaunchTest, LaunchByNumberStartsTheImageWithBootCurrentAndLoadOptions) {
  std::vector<uint8_t> Path = ImageFile(u"\\EFI\\os\\loader.efi", "record");
  // The four option bytes are the UTF-16 string "q" with its terminator.
  PutGlobal(u"Boot0005", LoadOption(kActive, u"OS", Path, {'q', 0, 0, 0}));
  // The variables must be parsed into the option list first, as the launch looks up number 5
  // there. Number 6 was never written, hence EFI_NOT_FOUND at the end.
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BootLaunchByNumber(5, nullptr, 0), EFI_SUCCESS);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].LoadOptions, std::vector<uint8_t>({'q', 0, 0, 0}));
  EXPECT_TRUE(gRuns[0].BootCurrentPresent);
  EXPECT_EQ(gRuns[0].BootCurrent, U16s({5}));
  EXPECT_EQ(gRuns[0].FromSetupHandles, 0u);
  EXPECT_FALSE(Has(u"BootCurrent")) << "BootCurrent lives only while the option runs";
  EXPECT_EQ(gPostState, 3u);
  EXPECT_EQ(BootLaunchByNumber(6, nullptr, 0), EFI_NOT_FOUND);
}

TEST_F(BootLaunchTest, FailedImageLeavesAWholePostScreenToRedraw) {
  ASSERT_EQ(ScreenAllocBuffers(), EFI_SUCCESS);
  gScreenShadow->Cells[5] = u'X';
  // With a character planted in the shadow and no row marked dirty, a zeroed cell and a dirty
  // range from 0 to the last row can only come from the launch.
  gScreenDirtyFirst = gScreenDirtyLast = SCREEN_NO_DIRTY_ROW;
  // The digits after "fail:" are the status the image returns: the top bit marks an error and 0x15
  // is 21, EFI_ABORTED, which the launch passes on.
  std::vector<uint8_t> Path = ImageFile(u"\\bad.efi", "fail:8000000000000015");
  EFI_STATUS Status = Launch(Path);
  EXPECT_EQ(Status, EFI_ABORTED);
  EXPECT_EQ(gScreenShadow->Cells[5], 0) << "the shadow image is zeroed";
  EXPECT_EQ(gScreenDirtyFirst, 0u);
  EXPECT_EQ(gScreenDirtyLast, gScreenRows - 1);
  ScreenFreeBuffers();
}

TEST_F(BootLaunchTest, RemovableMediaDefaultBootsFromTheUsbStick) {
  InstallStick({{"EFI/BOOT/BOOTX64.EFI", "record"}});
  // The option names the stick itself, no file: the default path is tried on it.
  std::vector<uint8_t> Path = sim::DefaultUsbPath();
  ASSERT_EQ(Launch(Path), EFI_SUCCESS);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_NE(gRuns[0].FilePath.find("\\EFI\\BOOT\\BOOTX64.EFI"), std::string::npos)
      << gRuns[0].FilePath;
}

TEST_F(BootLaunchTest, OsLoaderOnTheStickBootsWithTheOptionsLoadOptions) {
  InstallStick({{"EFI/BOOT/BOOTX64.EFI", "os-loader"}});
  // The options are six bytes, "ro" and a terminator in UTF-16; the log shows them as quoted text.
  PutGlobal(u"Boot0002", LoadOption(kActive, u"Stick", sim::DefaultUsbPath(), U16s({'r', 'o', 0})));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The loader ends the boot by throwing BootEnded, so the call does not return and ADD_FAILURE is
  // reached only if it does.
  try {
    BootLaunchByNumber(2, nullptr, 0);
    ADD_FAILURE() << "the loader ends the boot";
  } catch (const sim::BootEnded &Ended) {
    EXPECT_EQ(Ended.What, sim::BootEnded::Booted);
  }
  bool Logged = false;
  // All three pieces must be in the same log line, which ties the loader, its file and its options
  // to one start.
  for (const std::string &Line : sim::LogLines()) {
    Logged = Logged || (Line.find("os-loader") != std::string::npos &&
                        Line.find("BOOTX64.EFI") != std::string::npos &&
                        Line.find("\"ro\"") != std::string::npos);
  }
  EXPECT_TRUE(Logged);
  // The boot ended inside the image, as on a machine: what the attempt held stays.
  CheckBalance = false;
}

TEST_F(BootLaunchTest, MissingFileOnAStickWithoutDefaultPathFailsWithNotFound) {
  // The stick does hold a bootable image, but not under the default name, so an empty gRuns shows
  // that other files are not searched.
  InstallStick({{"EFI/other.efi", "record"}});
  std::vector<uint8_t> Path = sim::DefaultUsbPath();
  EXPECT_EQ(Launch(Path), EFI_NOT_FOUND);
  EXPECT_TRUE(gRuns.empty());
}

TEST_F(BootLaunchTest, UsbClassShortFormBootsTheMatchingDevicesDefaultFile) {
  EFI_HANDLE StickHandle = InstallStick({{"EFI/BOOT/BOOTX64.EFI", "record"}});
  // Zeroing leaves the serial number string index at 0, which in a USB descriptor means the device
  // has none; the last check depends on it.
  FAKE_USB Usb = {};
  Usb.Protocol.UsbGetDeviceDescriptor = UsbDescriptor;
  Usb.Descriptor.IdVendor = 0x1234;
  Usb.Descriptor.IdProduct = 0x0042;
  gUsb = &Usb;
  // StickHandle is not null, so the protocol joins the stick's existing handle, and the matching
  // descriptor and the file system belong to one device.
  ASSERT_EQ(Bs->InstallProtocolInterface(&StickHandle, &gEfiUsbIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Usb.Protocol),
            EFI_SUCCESS);
  auto ClassPath = [](uint16_t Vendor) {
    // Eleven bytes: a four-byte header, vendor, product, then class, subclass and protocol. The
    // 0xFF values match anything, so only the vendor decides. It is stored low byte first: 0x1234
    // becomes 34 12.
    std::vector<uint8_t> Node = {
        MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Node[4] = Vendor & 0xFF;
    Node[5] = Vendor >> 8;
    return sim::MakeDevicePath({Node});
  };
  std::vector<uint8_t> Other = ClassPath(0x9999);
  EXPECT_EQ(Launch(Other), EFI_NOT_FOUND);
  EXPECT_TRUE(gRuns.empty());
  std::vector<uint8_t> Path = ClassPath(0x1234);
  ASSERT_EQ(Launch(Path), EFI_SUCCESS);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_NE(gRuns[0].FilePath.find("BOOTX64.EFI"), std::string::npos);

  // By WWID: interface, vendor, product and no serial number, as the device has none.
  std::vector<uint8_t> Wwid =
      sim::MakeDevicePath({{MESSAGING_DEVICE_PATH, 0x10, 10, 0, 0, 0, 0x34, 0x12, 0x42, 0x00}});
  // The ten bytes are a four-byte header plus two each for interface, vendor 0x1234 and product
  // 0x0042, which leaves no room for a serial number.
  ASSERT_EQ(Launch(Wwid), EFI_SUCCESS);
  EXPECT_EQ(gRuns.size(), 2u);
  // Length 12 leaves two bytes after the product, one UTF-16 character "S", as the serial number.
  std::vector<uint8_t> WithSerial = sim::MakeDevicePath(
      {{MESSAGING_DEVICE_PATH, 0x10, 12, 0, 0, 0, 0x34, 0x12, 0x42, 0x00, 'S', 0}});
  EXPECT_EQ(Launch(WithSerial), EFI_NOT_FOUND) << "a serial number the device does not have";
}

TEST_F(BootLaunchTest, HardDriveShortFormExpandsOnItsPartition) {
  static const std::vector<uint8_t> Part = sim::MakeDevicePath({UsbNode(7), HdNode(1, 0x20)});
  EFI_BLOCK_IO_MEDIA Media = {};
  // Marks the handle as a partition and not a whole disk, which is what a hard-drive short form
  // names.
  Media.LogicalPartition = TRUE;
  Media.MediaPresent = TRUE;
  Media.BlockSize = 512;
  EFI_BLOCK_IO_PROTOCOL BlockIo = {};
  BlockIo.Media = &Media;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid,
                                                  (VOID *)Part.data(), &gEfiBlockIoProtocolGuid,
                                                  &BlockIo, nullptr),
            EFI_SUCCESS);
  std::vector<uint8_t> Full =
      sim::MakeDevicePath({UsbNode(7), HdNode(1, 0x20), sim::FilePathNode(u"\\a.efi")});
  sim::AddFile((EFI_DEVICE_PATH_PROTOCOL *)Full.data(), sim::MakeImageFile("record"));

  // The short form lacks the USB node. The launch has to find the partition handle with the same
  // hard-drive node and use its path, which gives the full path the file was added under.
  std::vector<uint8_t> Short =
      sim::MakeDevicePath({HdNode(1, 0x20), sim::FilePathNode(u"\\a.efi")});
  ASSERT_EQ(Launch(Short), EFI_SUCCESS);
  EXPECT_EQ(gRuns.size(), 1u);

  // Another signature names a partition that is gone: no load, no default path.
  size_t Before = LoadImageCalls();
  // Only the second HdNode value differs from the installed partition, 0x21 against 0x20.
  std::vector<uint8_t> Gone = sim::MakeDevicePath({HdNode(1, 0x21), sim::FilePathNode(u"\\a.efi")});
  EXPECT_EQ(Launch(Gone), EFI_NOT_FOUND);
  EXPECT_EQ(LoadImageCalls(), Before);
}

TEST_F(BootLaunchTest, DriverHealthRepairGivesTheLoadASecondChance) {
  static const std::vector<uint8_t> Device = sim::MakeDevicePath({UsbNode(8)});
  HEALTH_DRIVER Health;
  Health.Protocol = {HealthStatus, HealthRepair};
  // The file is not added yet, so the first load fails; the repair adds it under this very path
  // and the second load finds it.
  Health.FileToAdd = sim::MakeDevicePath({UsbNode(8), sim::FilePathNode(u"\\r.efi")});
  gHealth = &Health;
  // Health.Device starts null, so the install creates a handle and writes it back, and
  // HealthStatus then recognises the device.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Health.Device, &gEfiDevicePathProtocolGuid,
                                         EFI_NATIVE_INTERFACE, (VOID *)Device.data()),
            EFI_SUCCESS);
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDriverHealthProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Health.Protocol),
            EFI_SUCCESS);
  std::vector<uint8_t> Path = Health.FileToAdd;
  ASSERT_EQ(Launch(Path), EFI_SUCCESS);
  EXPECT_EQ(Health.Repairs, 1);
  EXPECT_EQ(gRuns.size(), 1u);
}

TEST_F(BootLaunchTest, FailedRepairFallsThroughToNotFound) {
  static const std::vector<uint8_t> Device = sim::MakeDevicePath({UsbNode(8)});
  HEALTH_DRIVER Health;
  Health.Protocol = {HealthStatus, HealthRepair};
  Health.RepairWorks = false;
  gHealth = &Health;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Health.Device, &gEfiDevicePathProtocolGuid,
                                         EFI_NATIVE_INTERFACE, (VOID *)Device.data()),
            EFI_SUCCESS);
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDriverHealthProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Health.Protocol),
            EFI_SUCCESS);
  std::vector<uint8_t> Path = sim::MakeDevicePath({UsbNode(8), sim::FilePathNode(u"\\r.efi")});
  // The count is taken relative to this point. One more call is the first load; a retry after the
  // failed repair would make it two.
  size_t Before = LoadImageCalls();
  EXPECT_EQ(Launch(Path), EFI_NOT_FOUND);
  EXPECT_EQ(Health.Repairs, 1);
  EXPECT_EQ(LoadImageCalls(), Before + 1) << "no second load after a failed repair";
}

TEST_F(BootLaunchTest, LegacyPathGoesToTheLegacyBios) {
  std::vector<uint8_t> Path = BbsPath(BBS_HARDDISK);
  EXPECT_EQ(Launch(Path), EFI_NOT_FOUND) << "no CSM";
  sim::LegacyBiosOptions Options;
  // Makes the legacy boot return BootResult instead of ending the boot. EFI_DEVICE_ERROR is told
  // apart from the EFI_NOT_FOUND seen without a legacy BIOS.
  Options.BootEndsBoot = false;
  Options.BootResult = EFI_DEVICE_ERROR;
  ASSERT_EQ(sim::InstallLegacyBios(Options), EFI_SUCCESS);
  EXPECT_EQ(Launch(Path), EFI_DEVICE_ERROR);
  ASSERT_EQ(sim::LegacyBootCalls().size(), 1u);
  EXPECT_EQ(sim::LegacyBootCalls()[0].Path, Path);
  EXPECT_EQ(gPostState, 3u);
}

TEST_F(BootLaunchTest, FlowSevenHandsTheBootToTheOutsideLauncher) {
  std::vector<uint8_t> Path = ImageFile(u"\\x.efi", "record");
  // The path names an image that would run, so an empty gRuns at the end shows that the flow, not
  // a bad path, kept it from starting.
  gPendingBootFlow = 7;
  EXPECT_EQ(Launch(Path), EFI_UNSUPPORTED) << "no launcher";
  static ORN_FLOW7_LAUNCH_PROTOCOL Launcher = {Flow7Launch};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnFlow7LaunchProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Launcher),
            EFI_SUCCESS);
  EXPECT_EQ(Launch(Path), EFI_ABORTED);
  EXPECT_TRUE(gRuns.empty()) << "the image is not started here";
  EXPECT_EQ(gPostState, 7u);
  // The flow is a global, so it is put back for the tests that follow.
  gPendingBootFlow = 0;
}

TEST_F(BootLaunchTest, MenuItemsBootWithTheFromSetupMarker) {
  EXPECT_EQ(BootLaunchMenuItem(0), EFI_NOT_FOUND);
  std::vector<uint8_t> Path = ImageFile(u"\\m.efi", "record");
  PutGlobal(u"Boot0001", LoadOption(kActive, u"M", Path));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The argument is a position in the option list, not a Boot#### number: the single option,
  // Boot0001, is item 0 and item 1 is past the end. An empty list gave EFI_NOT_FOUND instead.
  EXPECT_EQ(BootLaunchMenuItem(1), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(BootLaunchMenuItem(0), EFI_SUCCESS);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].FromSetupHandles, 1u);
  EXPECT_EQ(gRuns[0].BootCurrent, U16s({1}));
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // The image saw one marker handle while it ran; none may remain, or a later normal boot would
  // look as if it came from setup.
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gOrnBootFromSetupGuid, nullptr, &Count, &Handles),
            EFI_NOT_FOUND);
}

TEST_F(BootLaunchTest, AShellStartedByTheImageEndsTheShellWatch) {
  std::vector<uint8_t> Path = ImageFile(u"\\shell.efi", "shell-starter");
  ASSERT_EQ(Launch(Path), EFI_SUCCESS);
  ASSERT_EQ(gRuns.size(), 1u);
  // RecordRun measured this while the image was still running, so the two events were closed by
  // the shell's arrival and not by cleanup after the image returned.
  EXPECT_EQ(gRuns[0].EventsClosedByShell, 2u);
}

TEST_F(BootLaunchTest, FilePathIsTriedOnEveryFileSystem) {
  // No file system is installed yet, which gives EFI_UNSUPPORTED; the same call succeeds once the
  // stick is there.
  EXPECT_EQ(BootLaunchFilePath(u"\\EFI\\tool.efi"), EFI_UNSUPPORTED);
  InstallStick({{"EFI/tool.efi", "record"}});
  ASSERT_EQ(BootLaunchFilePath(u"\\EFI\\tool.efi"), EFI_SUCCESS);
  EXPECT_EQ(gRuns.size(), 1u);
  EFI_GUID File = kOtherVendorGuid;
  EXPECT_EQ(BootLaunchFvFile(&File), EFI_UNSUPPORTED) << "no firmware volume";
}

} // namespace
} // namespace boot_test
