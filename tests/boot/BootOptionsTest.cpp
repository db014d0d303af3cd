// Boot and driver options: what is loaded from Boot####/Driver#### (and what
// is refused), the order rewrite, the disabled markers, boot flow 7, the size
// suffix and the boot-menu item walk.
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/SimpleFileSystem.h"
#include "platform/uefi/Protocol/UnicodeCollation.h"
#include "sim/board/Board.h"
#include "sim/board/PciIo.h"
#include "sim/storage/FileSystem.h"
#include "tests/boot/BootOptionsTestFixture.h"

namespace boot_test {
namespace {

// A one-node USB path whose port 1 gets no block device in any test here, so options built on it
// keep their description as written.
std::vector<uint8_t> DiskPath() {
  return sim::MakeDevicePath({UsbNode(1)});
}

// Building a string from a null pointer is undefined, so a missing text becomes a printable
// marker: the comparison then fails with a readable message instead of ending the test program.
std::u16string Text(const CHAR16 *S) {
  return S == nullptr ? u"(null)" : std::u16string(S);
}

class BootOptionsTest : public BootTest {};

TEST(LoadOptionParse, RefusesEveryMalformedShape) {
  // The layout the cases below patch: four bytes of attributes, the 16-bit path list length at
  // offset 4, the description from offset 6, the path list and last the optional data.
  std::vector<uint8_t> Good = LoadOption(kActive, u"Ok", DiskPath(), {1, 2, 3});
  BOOT_LOAD_OPTION_VIEW View;
  ASSERT_EQ(BootParseLoadOption(Good.data(), Good.size(), &View), EFI_SUCCESS);
  // The size counts the terminator: two letters and the zero make three characters of two bytes, 3
  // * 2 = 6.
  EXPECT_EQ(View.DescriptionSize, 6u);
  EXPECT_EQ(View.FilePathLength, DiskPath().size());
  EXPECT_EQ(View.OptionalDataSize, 3u);

  struct Case {
    const char *What;
    std::vector<uint8_t> Bytes;
  };
  // The bytes end right after 'B', so a scan for the zero character has to stop at the variable's
  // end rather than at a terminator.
  std::vector<uint8_t> NoTerminator = {1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0};
  // A copy of the accepted option with one length byte changed, so the refusal can come from
  // nothing else. 0xF0 claims 240 path bytes, far more than follow the description.
  std::vector<uint8_t> PastData = Good;
  PastData[4] = 0xF0; // FilePathListLength beyond the variable
  // The node states a length of 2, less than its own four-byte header. A walk that stepped by it
  // would land inside the header.
  std::vector<uint8_t> TinyNode = LoadOption(kActive, u"x", {3, 5, 2, 0, 0x7F, 0xFF, 4, 0});
  // The node claims 40 bytes while the whole list holds 8, so stepping over it would leave the
  // list.
  std::vector<uint8_t> NodeRunsOver = LoadOption(kActive, u"x", {3, 5, 40, 0, 0x7F, 0xFF, 4, 0});
  // This node is well formed and fills the list exactly: the walk arrives at the list's end
  // without having met an end node.
  std::vector<uint8_t> NoEnd = LoadOption(kActive, u"x", {3, 5, 6, 0, 1, 0});
  // The list's last path ends before the stated length: bytes that are no path.
  std::vector<uint8_t> Trailing = DiskPath();
  // Two bytes are fewer than a node header, so they cannot begin another path after the end node.
  Trailing.push_back(0);
  Trailing.push_back(0);
  std::vector<uint8_t> ShortTail = LoadOption(kActive, u"x", Trailing);
  const Case Cases[] = {
      {"header only", {1, 0, 0, 0, 4, 0}},
      {"description without terminator", NoTerminator},
      {"file-path list past the data", PastData},
      {"node shorter than its header", TinyNode},
      {"node past the list", NodeRunsOver},
      {"no end node", NoEnd},
      {"bytes after the last end node", ShortTail},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(BootParseLoadOption(C.Bytes.data(), C.Bytes.size(), &View), EFI_COMPROMISED_DATA)
        << C.What;
  }
  // Missing data is the caller's error and has its own status, apart from the one for bad
  // contents.
  EXPECT_EQ(BootParseLoadOption(nullptr, 8, &View), EFI_INVALID_PARAMETER);
}

TEST(LoadOptionParse, ArbitraryBytesNeverReadPastTheVariable) {
  // The seed is fixed, so each run produces the same byte sequences and a failing round can be
  // repeated.
  uint32_t Seed = 777;
  auto Next = [&Seed] {
    Seed = Seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so the byte is taken from bits
    // 16 to 23.
    return (uint8_t)(Seed >> 16);
  };
  for (int Round = 0; Round < 2000; Round++) {
    // Exactly sized heap copies: the sanitizer sees any read past the end.
    size_t Size = 6 + Next() % 48;
    // Size runs from 6 to 53: the fixed header is always there, and bytes 4 and 5 can be patched
    // without a check.
    std::unique_ptr<uint8_t[]> Bytes(new uint8_t[Size]);
    for (size_t I = 0; I < Size; I++) {
      Bytes[I] = Next();
    }
    Bytes[4] = (uint8_t)(Bytes[4] % 40); // path lengths that sometimes fit
    // With the high byte zero the path length stays between 0 and 39. A random high byte would put
    // nearly every length past the end and the rest of the parser would hardly be reached.
    Bytes[5] = 0;
    // Bytes 6 to 9 become two UTF-16 letters, so the description does not end at once. The bound
    // keeps the last byte random: with Size 8 only byte 6 is set.
    for (size_t I = 6; I + 1 < Size && I < 10; I++) {
      Bytes[I] = (I % 2 == 0) ? 'a' : 0;
    }
    BOOT_LOAD_OPTION_VIEW View;
    if (BootParseLoadOption(Bytes.get(), Size, &View) == EFI_SUCCESS) {
      // The optional data lies directly behind the path list, so the path's start plus both
      // lengths is the end of what the view describes and may at most equal the end of the buffer.
      EXPECT_LE(View.FilePath + View.FilePathLength + View.OptionalDataSize, Bytes.get() + Size);
    }
  }
}

TEST_F(BootOptionsTest, LoadsValidOptionsAndSkipsMalformedOnes) {
  std::vector<uint8_t> Path = DiskPath();
  PutGlobal(u"Boot0001", LoadOption(kActive, u"First", Path, {0xAA, 0xBB}));
  // Neither a clear active bit nor the hidden bit on the next option keeps an option from being
  // loaded; both matter only to ordering and the menu.
  PutGlobal(u"Boot0002", LoadOption(0, u"Inactive", Path));
  PutGlobal(u"Boot0003", LoadOption(kActive | kHidden, u"Hidden", Path));
  // The name is matched without regard to case, so this one loads as number 0xA.
  PutGlobal(u"BOOT000A", LoadOption(kActive, u"Capitals", Path));
  std::vector<uint8_t> Broken = LoadOption(kActive, u"Broken", Path);
  Broken[4] = 0xFF; // path length past the data
  PutGlobal(u"Boot0004", Broken);
  // Four bytes cannot hold even the six-byte header of attributes and path length.
  PutGlobal(u"Boot0005", {1, 0, 0, 0});
  PutGlobal(u"BootXY01", LoadOption(kActive, u"Not hex", Path));
  // The first eight characters alone would read as option 1, so the name's full length has to be
  // checked as well.
  PutGlobal(u"Boot00011", LoadOption(kActive, u"Nine letters", Path));
  PutGlobal(u"Driver0007", LoadOption(kActive, u"Drv", Path));
  // The same name under another vendor's GUID is not a boot option of ours.
  Put(u"Boot0001", kOtherVendorGuid, LoadOption(kActive, u"Vendor", Path));
  Put(u"Boot0009", kOtherVendorGuid, LoadOption(kActive, u"Vendor only", Path));

  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // Of the variables stored above, the broken 4, the truncated 5, both misshapen names and the
  // foreign 9 are absent, and number 1 appears once although two vendors have it.
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({1, 2, 3, 0xA}));
  ASSERT_EQ(gDriverOptionCount, 1u);
  EXPECT_EQ(gDriverOptions[0].OptionNumber, 7);
  EXPECT_EQ(Text(gDriverOptions[0].Description), u"Drv");

  BOOT_OPTION *First = BootFindOption(1);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(Text(First->Description), u"First");
  EXPECT_EQ(First->Attributes, kActive);
  ASSERT_EQ(First->LoadOptionsSize, 2u);
  EXPECT_EQ(static_cast<uint8_t *>(First->LoadOptions)[1], 0xBB);
  EXPECT_EQ(std::memcmp(First->DevicePath, Path.data(), Path.size()), 0);
  // Without optional data the pointer stays null, so users have to test it or the size before
  // reading.
  EXPECT_EQ(BootFindOption(2)->LoadOptions, nullptr);
  EXPECT_EQ(Text(BootFindOption(0xA)->Description), u"Capitals");
  EXPECT_EQ(BootFindOption(4), nullptr);
  EXPECT_FALSE(BootIsLegacyOption(First));
  EXPECT_EQ(BootCountMenuItems(), 4) << "without legacy options one item per option";
}

// The older Unicode Collation protocol. The simulated service offers it beside the newer one, so
// the test below takes away both.
EFI_GUID kOldCollationGuid = {
    0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

TEST_F(BootOptionsTest, FailsWithoutUnicodeCollation) {
  VOID *Collation = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, &Collation),
            EFI_SUCCESS);
  VOID *Old = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&kOldCollationGuid, nullptr, &Old), EFI_SUCCESS);
  // An interface is uninstalled by handle, GUID and pointer together, which is why both pointers
  // were looked up first.
  ASSERT_EQ(Bs->UninstallMultipleProtocolInterfaces(CollationHandle,
                                                    &gEfiUnicodeCollation2ProtocolGuid, Collation,
                                                    &kOldCollationGuid, Old, nullptr),
            EFI_SUCCESS);
  PutGlobal(u"Boot0001", LoadOption(kActive, u"a", DiskPath()));
  // A valid option is stored, so the failure comes from the absent service and not from an empty
  // variable store.
  EXPECT_EQ(BootLoadOptions(), EFI_NOT_FOUND);
  EXPECT_EQ(gBootOptionCount, 0u);
}

TEST_F(BootOptionsTest, RewritesOrdersSoThatEachOptionIsNamedOnce) {
  // The cache is filled before any order is stored. The cached orders checked at the end can
  // therefore only come from the rewrite during loading.
  LoadCache();
  std::vector<uint8_t> Path = DiskPath();
  for (uint16_t N : {1, 2, 3, 4}) {
    std::u16string Name = u"Boot000" + std::u16string(1, (char16_t)(u'0' + N));
    // Option 2 alone is inactive, which later sends it to the end of the order although BootOrder
    // names it before 1.
    PutGlobal(Name, LoadOption(N == 2 ? 0 : kActive, u"Opt", Path));
  }
  // Twice 3, a missing 9, the inactive 2 in front of 1; 4 is not named.
  PutGlobal(u"BootOrder", U16s({3, 3, 9, 2, 1}));
  PutGlobal(u"Driver0005", LoadOption(0, u"D5", Path));
  PutGlobal(u"Driver0006", LoadOption(kActive, u"D6", Path));
  PutGlobal(u"DriverOrder", U16s({5, 5}));

  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // From 3, 3, 9, 2, 1 the second 3 and the missing 9 drop out. The active 3 and 1 keep their
  // sequence, the unnamed active 4 follows them, and the inactive 2 goes last.
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({3, 1, 4, 2}));
  // The unnamed but active 6 passes in front of the inactive 5, whose repeat is dropped.
  EXPECT_EQ(AsU16s(Stored(u"DriverOrder")), std::vector<uint16_t>({6, 5}));
  // A single 16-bit count of the loaded options, the inactive one included.
  EXPECT_EQ(AsU16s(Stored(u"BootManager", kBootManagerGuid)), std::vector<uint16_t>({4}));
  EXPECT_EQ(AsU16s(Stored(u"BootNowCount", gOrnBootNowCountVariableGuid)),
            std::vector<uint16_t>({4}));
  EXPECT_EQ(AsU16s(Stored(u"DriverManager", gOrnDriverManagerVariableGuid)),
            std::vector<uint16_t>({2}));
  // The cache took the rewritten images.
  EXPECT_EQ(AsU16s(Cached(VARIDX_BOOT_ORDER)), std::vector<uint16_t>({3, 1, 4, 2}));
  EXPECT_EQ(AsU16s(Cached(VARIDX_DRIVER_ORDER)), std::vector<uint16_t>({6, 5}));
}

TEST_F(BootOptionsTest, HiddenOptionsMoveBehindVisibleOnesWhenSuppressed) {
  std::vector<uint8_t> Path = DiskPath();
  PutGlobal(u"Boot0001", LoadOption(kActive | kHidden, u"H", Path));
  PutGlobal(u"Boot0002", LoadOption(kActive, u"V", Path));
  PutGlobal(u"BootOrder", U16s({1, 2}));
  gSuppressHiddenBootOptions = TRUE;
  EFI_STATUS Status = BootLoadOptions();
  // The flag is global and a failing ASSERT leaves the test at once, so it is cleared before the
  // status is checked. Otherwise later tests would run with it set.
  gSuppressHiddenBootOptions = FALSE;
  ASSERT_EQ(Status, EFI_SUCCESS);
  // Both options are active, so the hidden bit of option 1 is the only reason for the swap.
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({2, 1}));
}

TEST_F(BootOptionsTest, EveryAllocationFailureIsSurvived) {
  std::vector<uint8_t> Path = DiskPath();
  for (int N = 0; N < 12; N++) {
    std::u16string Name = u"Boot00";
    // The two digits are decimal but are read back as hexadecimal: 10 gives Boot0010, which is
    // option 0x10.
    Name += (char16_t)(u'0' + N / 10);
    Name += (char16_t)(u'0' + N % 10);
    PutGlobal(Name, LoadOption(kActive, u"Opt", Path, {1, 2}));
  }
  PutGlobal(u"Driver0001", LoadOption(kActive, u"D", Path));
  // Each round makes a later allocation fail, so the failure moves step by step through the load.
  for (size_t Nth = 1; Nth < 80; Nth++) {
    sim::FailAllocation(Nth);
    EFI_STATUS Status = BootLoadOptions();
    // The injected failure is switched off before the checks and the cleanup, so it cannot strike
    // there when the load made fewer than Nth allocations.
    sim::FailAllocation(0);
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES) << Nth;
    for (UINTN I = 0; I < gBootOptionCount; I++) {
      // After a failed load the array may be shorter, but an option counted in it must have its
      // path: later code uses it without knowing that memory ran out.
      EXPECT_NE(gBootOptions[I].DevicePath, nullptr) << Nth;
    }
    // Emptying the options and hotkeys lets the next round start from the same state.
    BootFreeOptions();
    BootClearHotkeys();
  }
}

TEST_F(BootOptionsTest, DisabledMarkersSkipTheNumbersInUse) {
  std::vector<uint8_t> Path = DiskPath();
  PutGlobal(u"BootFFFE", LoadOption(kActive, u"a", Path));
  PutGlobal(u"BootFFFF", LoadOption(kActive, u"b", Path));
  PutGlobal(u"DriverFFFF", LoadOption(kActive, u"d", Path));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The marker is the highest number no option uses: 0xFFFF and 0xFFFE are taken here, which
  // leaves 0xFFFD. Drivers are searched separately and lose only 0xFFFF.
  EXPECT_EQ(gBootDisabledMarker, 0xFFFD);
  EXPECT_EQ(gDriverDisabledMarker, 0xFFFE);
}

TEST_F(BootOptionsTest, BootFlowSevenLoadsOnlyTheFirstOrderEntryAndWritesNothing) {
  std::vector<uint8_t> Path = DiskPath();
  PutGlobal(u"Boot0001", LoadOption(kActive, u"a", Path));
  PutGlobal(u"Boot0002", LoadOption(kActive, u"b", Path));
  PutGlobal(u"BootOrder", U16s({2, 1}));
  Put(u"BootFlow", {0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}},
      {7, 0, 0, 0}, 2);
  // Here the cache is loaded after the variables are stored, so it already holds BootOrder when
  // the options are loaded.
  LoadCache();
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // BootOrder starts with 2, so option 1 is left out although it is valid and active.
  EXPECT_EQ(Numbers(), std::vector<uint16_t>({2}));
  EXPECT_EQ(AsU16s(Stored(u"BootOrder")), std::vector<uint16_t>({2, 1}));
  // Both options are active, so a normal rewrite would also leave 2, 1 in BootOrder. The absence
  // of the three counters is what shows that nothing was written.
  EXPECT_FALSE(Has(u"BootManager", kBootManagerGuid));
  EXPECT_FALSE(Has(u"BootNowCount", gOrnBootNowCountVariableGuid));
  EXPECT_FALSE(Has(u"DriverManager", gOrnDriverManagerVariableGuid));
}

// ---- disks and the size suffix ----------------------------------------------------

struct FakeBlockIo {
  // This must stay the first member: FakeRead gets a pointer to the protocol and casts it to the
  // whole structure.
  EFI_BLOCK_IO_PROTOCOL Protocol;
  EFI_BLOCK_IO_MEDIA Media;
  int Reads = 0;
};

// Every block reads as zeros whatever its address, so no partition table or file system signature
// can be found on the device.
EFI_STATUS EFIAPI FakeRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32, EFI_LBA, UINTN Size, VOID *Buffer) {
  reinterpret_cast<FakeBlockIo *>(This)->Reads++;
  std::memset(Buffer, 0, Size);
  return EFI_SUCCESS;
}

/// Installs a device path and Block IO on a new handle.
EFI_HANDLE InstallBlockDevice(FakeBlockIo &Device, const std::vector<uint8_t> &Path, bool Partition,
                              UINT64 LastBlock, UINT32 BlockSize = 512) {
  Device.Media = {};
  Device.Media.MediaPresent = TRUE;
  Device.Media.LogicalPartition = Partition;
  Device.Media.BlockSize = BlockSize;
  Device.Media.LastBlock = LastBlock;
  // Entry points other than ReadBlocks stay null, so a test reaching one of them would crash
  // rather than pass unnoticed.
  Device.Protocol = {};
  Device.Protocol.Media = &Device.Media;
  Device.Protocol.ReadBlocks = FakeRead;
  EFI_HANDLE Handle = nullptr;
  // UEFI records interface pointers and does not copy what they point to. Path's bytes and Device
  // must therefore outlive every lookup through the new handle.
  EXPECT_EQ(sim::BootServices()->InstallMultipleProtocolInterfaces(
                &Handle, &gEfiDevicePathProtocolGuid, const_cast<uint8_t *>(Path.data()),
                &gEfiBlockIoProtocolGuid, &Device.Protocol, nullptr),
            EFI_SUCCESS);
  return Handle;
}

TEST_F(BootOptionsTest, UsbDiskGetsItsSizeFromTheWholeDisk) {
  static const std::vector<uint8_t> Disk = sim::MakeDevicePath({UsbNode(3)});
  static const std::vector<uint8_t> Part = sim::MakeDevicePath({UsbNode(3), HdNode(1, 0x40)});
  FakeBlockIo Whole, Partition;
  // LastBlock is an index, one below the block count. 1953525168 blocks of 512 bytes are 953869.7
  // MB of 1048576 bytes, cut to 953869 in the name.
  InstallBlockDevice(Whole, Disk, false, 1953525168ull - 1);
  // This partition is smaller than one megabyte, so a size taken from it instead of its disk would
  // be plain to see.
  InstallBlockDevice(Partition, Part, true, 1000);
  std::vector<uint8_t> Path =
      sim::MakeDevicePath({UsbNode(3), HdNode(1, 0x40), sim::FilePathNode(u"\\x.efi")});
  PutGlobal(u"Boot0001", LoadOption(kActive, u"Stick  ", Path));
  PutGlobal(u"Driver0001", LoadOption(kActive, u"Drv ", Path));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // The blanks ending the stored name give way to the single one in front of the bracket.
  EXPECT_EQ(Text(BootFindOption(1)->Description), u"Stick (953869MB) ");
  EXPECT_EQ(Text(gDriverOptions[0].Description), u"Drv ") << "driver options get no suffix";

  // Without a medium there is no size to state, so formatting reports failure even though the
  // disk's handle is still found.
  Whole.Media.MediaPresent = FALSE;
  CHAR16 Suffix[32];
  EXPECT_FALSE(
      BootFormatSizeSuffix(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Suffix, 32));
}

TEST_F(BootOptionsTest, HardDriveOptionsNamedByPortOrAsNotPresent) {
  // A partition with Block IO but no file system.
  static const std::vector<uint8_t> Disk = sim::MakeDevicePath({UsbNode(4)});
  static const std::vector<uint8_t> Part = sim::MakeDevicePath({UsbNode(4), HdNode(2, 0x10)});
  FakeBlockIo Whole, Partition;
  InstallBlockDevice(Whole, Disk, false, 100);
  InstallBlockDevice(Partition, Part, true, 50);
  // The path begins at the hard-drive node, with nothing about the port. The partition has to be
  // found by the number and signature in that node.
  PutGlobal(u"Boot0001", LoadOption(kActive, u"Disk", sim::MakeDevicePath({HdNode(2, 0x10)})));
  PutGlobal(u"Boot0002", LoadOption(kActive, u"Gone", sim::MakeDevicePath({HdNode(3, 0x10)})));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(BootOptionNameWithPort(), EFI_SUCCESS);
  // The matching partition exists but carries no file system, and that is enough to be named as
  // not present.
  EXPECT_EQ(Text(BootFindOption(1)->Description), u"Disk (Drive not present)");
  EXPECT_EQ(Text(BootFindOption(2)->Description), u"Gone") << "no partition: the name stays";
}

/// A whole disk and its first partition (with a file system over Folder) at
/// Controller/SATA port Port; the partition is Seed's. Kept until the core ends.
void InstallSataDisk(const std::string &Folder, const std::vector<uint8_t> &Controller,
                     uint16_t Port, uint8_t Seed) {
  // Installed handles point at these bytes in later rounds too. When the outer vector grows it
  // moves the inner ones, and their buffers keep their addresses.
  static std::vector<std::vector<uint8_t>> Keep;
  // A deque does not move its elements when one is added at the end, so protocol pointers already
  // installed stay valid.
  static std::deque<FakeBlockIo> Devices;
  // Bytes 4 and 5 are the port, 6 and 7 the port multiplier, where 0xFFFF means none, and 8 and 9
  // the unit. Only the port's low byte is filled in, so Port must be below 256.
  std::vector<uint8_t> Sata = {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  Sata[4] = (uint8_t)Port;
  Keep.push_back(sim::MakeDevicePath({Controller, Sata}));
  FakeBlockIo *Whole = &Devices.emplace_back(), *Partition = &Devices.emplace_back();
  InstallBlockDevice(*Whole, Keep.back(), false, 1000);
  EFI_HANDLE Volume = nullptr;
  ASSERT_EQ(sim::InstallHostFileSystem(
                Folder, sim::MakeDevicePath({Controller, Sata, HdNode(1, Seed)}), true, &Volume),
            EFI_SUCCESS);
  // The file system already made the partition's handle with its path. Block IO is added to that
  // handle here, since InstallBlockDevice would create a second one.
  Partition->Media = {};
  Partition->Media.LogicalPartition = TRUE;
  Partition->Media.MediaPresent = TRUE;
  Partition->Media.BlockSize = 512;
  Partition->Protocol = {};
  Partition->Protocol.Media = &Partition->Media;
  ASSERT_EQ(sim::BootServices()->InstallProtocolInterface(
                &Volume, &gEfiBlockIoProtocolGuid, EFI_NATIVE_INTERFACE, &Partition->Protocol),
            EFI_SUCCESS);
}

TEST_F(BootOptionsTest, HardDriveOptionsGainTheirSataConnector) {
  // The controller is named by its own PCI I/O: its location and its
  // identifiers (the board's model: 00:11.0 and, behind the bridge at
  // 00:01.2, 03:00.0, both AMD 0x7901). Without PCI I/O nothing names it.
  sim::HardwareModelReset();
  // A PCI node stores the function before the device: 0, 0x11 is device 0x11, function 0.
  const std::vector<uint8_t> Chipset = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x11};
  const std::vector<uint8_t> Bridge = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 2, 0x01};
  const std::vector<uint8_t> Behind = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x00};
  const std::vector<uint8_t> Orphan = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x12};
  // Two PCI nodes in a row describe a function behind a bridge. The last one alone reads as device
  // 0, function 0 and does not tell the bus.
  std::vector<uint8_t> Bridged = Bridge;
  Bridged.insert(Bridged.end(), Behind.begin(), Behind.end());
  ASSERT_NE(sim::InstallPciFunction(sim::MakeDevicePath({Chipset}), 0, 0x11, 0), nullptr);
  ASSERT_NE(sim::InstallPciFunction(sim::MakeDevicePath({Bridge}), 0, 0x01, 2), nullptr);
  ASSERT_NE(sim::InstallPciFunction(sim::MakeDevicePath({Bridged}), 3, 0x00, 0), nullptr);
  struct Case {
    const std::vector<uint8_t> *Controller;
    uint16_t Port;
    const char16_t *Name;
  };
  // The connector depends on controller and port together: M.2 is port 1 of the first controller
  // but port 5 of the one behind the bridge.
  const Case Cases[] = {
      {&Chipset, 2, u"Disk (SATA6G_3: )"},
      {&Chipset, 1, u"Disk (M.2: )"},
      // Bus 0's device 0 is the host bridge: only the controller's own
      // location and identifiers make this an AMD SATA controller.
      {&Bridged, 2, u"Disk (SATA6G_3: )"},
      {&Bridged, 5, u"Disk (M.2: )"},
      {&Bridged, 3, u"Disk (SATA6G_4: )"},
      {&Orphan, 2, u"Disk"},
  };
  std::string Folder = (std::filesystem::temp_directory_path() / "orn-port-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  ASSERT_NE(mkdtemp(Folder.data()), nullptr);
  uint8_t Seed = 0x50;
  for (const Case &C : Cases) {
    InstallSataDisk(Folder, *C.Controller, C.Port, Seed);
    PutGlobal(u"Boot0001", LoadOption(kActive, u"Disk", sim::MakeDevicePath({HdNode(1, Seed)})));
    ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(BootOptionNameWithPort(), EFI_SUCCESS);
    EXPECT_EQ(Text(BootFindOption(1)->Description), C.Name) << "port " << C.Port;
    // Disks of earlier rounds stay installed, so each needs its own signature. Sixteen bytes from
    // 0x50 and from 0x70 do not overlap; the byte wraps, and a ninth case would meet 0x50 again.
    Seed += 0x20;
  }
  std::error_code Error;
  // With an error code argument the removal does not throw, so a leftover folder does not fail the
  // test.
  std::filesystem::remove_all(Folder, Error);
}

// ---- boot-menu items ----------------------------------------------------------------

TEST_F(BootOptionsTest, MenuItemsFollowTheCachedOrderAndExpandLegacyGroups) {
  LoadCache();
  std::vector<uint8_t> Path = DiskPath();
  PutGlobal(u"Boot0001", LoadOption(kActive, u"One", Path));
  PutGlobal(u"Boot0002", LoadOption(0, u"Two", Path));
  PutGlobal(u"BootOrder", U16s({2, 1}));
  ASSERT_EQ(BootLoadOptions(), EFI_SUCCESS);
  // A rebuilt cache marks the inactive option's place.
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  // Loading wrote the order as 1, 2. The rebuilt cache puts the disabled marker in place of the
  // inactive 2, and the marker is 0xFFFF because no option uses that number.
  EXPECT_EQ(AsU16s(Cached(VARIDX_BOOT_ORDER)), std::vector<uint16_t>({1, 0xFFFF}));
  // Give option 2 a legacy group of two devices by hand.
  BOOT_OPTION *Two = BootFindOption(2);
  std::vector<uint8_t> Bbs = BbsPath(BBS_HARDDISK);
  // The replacement path comes from the engine's allocator because BootFreeOptions releases it
  // during teardown like any loaded one.
  FreeAndNull(&Two->DevicePath);
  Two->DevicePath = MemAlloc(Bbs.size());
  std::memcpy(Two->DevicePath, Bbs.data(), Bbs.size());
  // The count must match the array below, since the menu walk takes the number of items from it.
  Two->DeviceCount = 2;
  Two->Devices =
      static_cast<LEGACY_DEVICE_ENTRY *>(MemAllocZeroed(2 * sizeof(LEGACY_DEVICE_ENTRY)));
  Two->Devices[0] = {3, u"Disk A"};
  Two->Devices[1] = {4, u"Disk B"};

  // Option 1 gives one item and the legacy group one for each device: 1 + 2 = 3.
  EXPECT_EQ(BootCountMenuItems(), 3);
  // Array order: One, then the two disks.
  EXPECT_EQ(Text(BootGetMenuItemName(0, FALSE)), u"One");
  EXPECT_EQ(Text(BootGetMenuItemName(2, FALSE)), u"Disk B");
  // In boot order the marker's place is filled from the array: One, then option 2.
  EXPECT_EQ(Text(BootGetMenuItemName(1, TRUE)), u"Disk A");
  // Items are numbered from zero, so 3 is the first index past the end and gives no name.
  EXPECT_EQ(BootGetMenuItemName(3, TRUE), nullptr);
  EXPECT_FALSE(BootIsMenuItemDisabled(0, TRUE, 0));
  // Item 1 is the first disk of the group; a device takes its disabled state from the option that
  // owns it.
  EXPECT_TRUE(BootIsMenuItemDisabled(1, TRUE, 0)) << "option 2 is inactive";
  EXPECT_FALSE(BootIsMenuItemDisabled(7, TRUE, 0)) << "beyond the last item";
}

} // namespace
} // namespace boot_test
