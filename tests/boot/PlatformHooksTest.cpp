// The platform hook rows around the legacy region, the boot, setup entry and
// the CSM bookkeeping; hardware is checked in the board model's access log.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "boot/PlatformHooks.h"
#include "engine/Hooks.h"
#include "engine/vars/Save.h"
#include "platform/uefi/Protocol/AltLoader.h"
#include "platform/uefi/Protocol/BlockIo.h"
#include "platform/uefi/Protocol/BootNotify.h"
#include "platform/uefi/Protocol/TableCopy.h"
#include "platform/uefi/Protocol/SimpleTextIn.h"
#include "sim/storage/FileSystem.h"
#include "tests/boot/PlatformHooksTestFixture.h"

namespace {

using platform_test::kSecureBootSetupGuid;
using platform_test::kSetupGuid;
using platform_test::PlatformTest;

// Serves twice in these tests: as the protocol's GUID when the fake service is installed, and as
// the vendor GUID of the Exitflag variable.
constexpr EFI_GUID kTableCopyGuid = ORN_TABLE_COPY_PROTOCOL_GUID;
constexpr EFI_GUID kBootMenuGuid = ORN_BOOT_MENU_VARIABLE_GUID;
constexpr uint64_t kRegionBase = 0xF0000;

/// The table-copy service: places each copy after the last in F0000-FFFFF
/// (writing the bytes itself, as the CSM driver does with the region open).
struct TableCopyCall {
  // The bytes as they were at the time of the call, held apart from the caller's buffer, so a test
  // can compare them afterwards.
  std::vector<uint8_t> Data;
  UINTN Alignment;
};
// The protocol's functions receive no context argument, so the fake keeps its state in globals,
// and SetUp resets them for each test.
std::vector<TableCopyCall> gCopies;
uint64_t gNextPlace = kRegionBase;

// Offers everything from the next free place up to 1 MB. After one 36-byte copy the next place is
// 0xF0030, so the reported size is 0xFFD0.
EFI_STATUS EFIAPI CopyFreeSpace(UINT64 *Address, UINT64 *Size) {
  *Address = gNextPlace;
  *Size = 0x100000 - gNextPlace;
  return EFI_SUCCESS;
}

// Alignment is only recorded for the tests to check; the placement itself is at 16-byte steps
// whatever the caller asks for.
EFI_STATUS EFIAPI CopyTable(const VOID *Data, UINTN Alignment, UINTN Length,
                            ORN_TABLE_PLACEMENT *Placement) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  gCopies.push_back({std::vector<uint8_t>(Bytes, Bytes + Length), Alignment});
  for (UINTN I = 0; I < Length; I++) {
    sim::SetMemory(gNextPlace + I, 1, Bytes[I]);
  }
  Placement->Address = gNextPlace;
  Placement->Size = Length;
  // Rounds the end of the copy up to the next 16-byte boundary: 36 bytes at 0xF0000 end at 0xF0024
  // and give 0xF0030, and 5 bytes there end at 0xF0035 and give 0xF0040.
  gNextPlace = (gNextPlace + Length + 15) & ~15ull;
  return EFI_SUCCESS;
}

// The initializer follows the protocol's field order, free space first and copy second.
ORN_TABLE_COPY_PROTOCOL gTableCopy = {CopyFreeSpace, CopyTable};

// Publishes only an RSDP before each test. The SMBIOS table and the copy service are left to the
// test bodies, so their absence can be tested too.
class LegacyRegionTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gCopies.clear();
    gNextPlace = kRegionBase;
    // Each byte gets its own value, so a shifted or shortened copy shows up. Byte 15, the ACPI
    // revision, becomes 0xAF and so is not zero, and the length field at bytes 20-23 becomes
    // 0xB7B6B5B4, so an expected size of 36 cannot come from that field.
    for (size_t I = 0; I < sizeof(Rsdp); I++) {
      Rsdp[I] = (uint8_t)(0xA0 + I);
    }
    // Has to follow the fill, which would otherwise overwrite the signature.
    std::memcpy(Rsdp, "RSD PTR ", 8);
    // The entry point's length byte at offset 5 becomes 0x35, or 53, so the 31 bytes expected
    // later are not read from it.
    for (size_t I = 0; I < sizeof(Smbios); I++) {
      Smbios[I] = (uint8_t)(0x30 + I);
    }
    std::memcpy(Smbios, "_SM_", 4);
    // The configuration table stores the pointer and not the contents, which is why both tables
    // are fixture members and not locals of SetUp.
    ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, Rsdp), EFI_SUCCESS);
  }

  // Kept out of SetUp so that a test can first call the hook with no service present. A failed
  // ASSERT in here leaves this helper only, not the test that called it.
  void InstallTableCopy() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&kTableCopyGuid),
                                           EFI_NATIVE_INTERFACE, &gTableCopy),
              EFI_SUCCESS);
  }

  uint8_t RegionByte(uint64_t Address) const {
    // Read through the protocol, as the OS would see the region.
    return MmioRead8(Address);
  }

  // Four bytes longer than the 36 that are expected to be copied, so the array has a tail that
  // must not turn up in the copy.
  uint8_t Rsdp[40] = {};
  uint8_t Smbios[31] = {};
};

// With all three tables present the fake places the copies at 0xF0000, 0xF0030 and 0xF0040.
TEST_F(LegacyRegionTest, CopiesRsdpRecordAndSmbiosInThisOrder) {
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiSmbiosTableGuid, Smbios), EFI_SUCCESS);
  InstallTableCopy();
  EXPECT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS);
  ASSERT_EQ(gCopies.size(), 3u);
  EXPECT_EQ(gCopies[0].Data, std::vector<uint8_t>(Rsdp, Rsdp + 36)) << "the RSDP's 36 bytes";
  // The middle copy does not come from a configuration table: it is a record of four characters
  // and a zero byte that the hook supplies itself.
  EXPECT_EQ(gCopies[1].Data, (std::vector<uint8_t>{'I', 'F', 'E', '$', 0}));
  EXPECT_EQ(gCopies[2].Data, std::vector<uint8_t>(Smbios, Smbios + 31));
  for (const TableCopyCall &Call : gCopies) {
    EXPECT_EQ(Call.Alignment, 16u);
  }
  // The clear before a legacy boot is expected to zero exactly this range, so keeping a later
  // placement here would leave the RSDP in the region.
  EXPECT_EQ(gTableCopyAddress, kRegionBase) << "the RSDP's placement is kept, not the last one";
  EXPECT_EQ(gTableCopySize, 36u);
}

// Byte 15 of the pointer selects the size: zero means 20 bytes, while the fixture's 0xAF leads to
// 36 in the other tests.
TEST_F(LegacyRegionTest, AcpiOnePointerIsCopiedByItsRevision) {
  // An ACPI 1.0 pointer in a block of exactly its 20 bytes: reading 36 overruns it.
  auto Old = std::make_unique<uint8_t[]>(20);
  std::memcpy(Old.get(), Rsdp, 20);
  Old[15] = 0; // revision 0
  // Installing a null table removes the entry. Without the ACPI 2.0 pointer from SetUp, the hook
  // has to find the one published under the ACPI 1.0 GUID.
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, nullptr), EFI_SUCCESS);
  const EFI_GUID Acpi10 = {
      0xEB9D2D30, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  ASSERT_EQ(Bs->InstallConfigurationTable(const_cast<EFI_GUID *>(&Acpi10), Old.get()), EFI_SUCCESS);
  InstallTableCopy();
  ASSERT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS);
  // Only the first copy matters here, and indexing an empty vector would be undefined, so this
  // check has to stop the test.
  ASSERT_GE(gCopies.size(), 1u);
  EXPECT_EQ(gCopies[0].Data, std::vector<uint8_t>(Old.get(), Old.get() + 20));
  EXPECT_EQ(gTableCopySize, 20u) << "the clear before a legacy boot wipes only the copy";
  // Old is freed when the test returns, so its entry must leave the configuration table first.
  ASSERT_EQ(Bs->InstallConfigurationTable(const_cast<EFI_GUID *>(&Acpi10), nullptr), EFI_SUCCESS);
}

TEST_F(LegacyRegionTest, WithoutRsdpOrServiceOrWithExitflagNothingIsCopied) {
  EXPECT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS) << "no service: nothing to do";
  InstallTableCopy();
  // The service and the RSDP are both there by now, which leaves this flag as the only reason for
  // copying nothing.
  Put(u"Exitflag", kTableCopyGuid, {1});
  EXPECT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS);
  EXPECT_TRUE(gCopies.empty());
  EXPECT_EQ(gTableCopyAddress, 0u);

  // The legacy boot then finds no placed copy and touches no hardware.
  Put(u"Setup", kSetupGuid, SetupBytes({{SETUP_CSM_MODE_OFFSET, 1}}));
  MarkHardwareLog();
  EXPECT_EQ(PlatformClearLegacyRegion(), EFI_SUCCESS);
  EXPECT_TRUE(AccessesSinceMark().empty());

  // The test has not removed Exitflag, so this also shows that a missing RSDP is reported as
  // EFI_NOT_FOUND and not hidden by the flag's early success.
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, nullptr), EFI_SUCCESS);
  EXPECT_EQ(PlatformCopyFirmwareTables(), EFI_NOT_FOUND);
}

// Compares the complete access log with a hand-built one, so the order of the register writes is
// checked as well as the final state.
TEST_F(LegacyRegionTest, ClearOpensTheRegionZeroesTheCopyAndRestoresEveryRegister) {
  InstallTableCopy();
  ASSERT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS);
  Put(u"Setup", kSetupGuid, SetupBytes({{SETUP_CSM_MODE_OFFSET, 1}}));
  // Read before the mark, so that this access does not count among those of the hook.
  const uint64_t Syscfg = AsmReadMsr64(MSR_AMD_SYSCFG);
  // A value other than zero in one register tells a real restore from a write of zeros; the other
  // three are expected to hold 0.
  sim::SetMsr(0x26E, 0x0505050505050505ull);

  MarkHardwareLog();
  EXPECT_EQ(PlatformClearLegacyRegion(), EFI_SUCCESS);
  std::vector<std::string> Lines = AccessesSinceMark();

  char Expected[96];
  std::vector<std::string> Head;
  // Must format exactly as AccessesSinceMark does, since the two lists are compared as text.
  auto Add = [&](char Rw, const char *Kind, uint64_t Address, uint64_t Value) {
    std::snprintf(Expected, sizeof(Expected), "%c %s 0x%llx = 0x%llx", Rw, Kind,
                  (unsigned long long)Address, (unsigned long long)Value);
    Head.push_back(Expected);
  };
  // On AMD processors the MOD_EN bit exposes the DRAM read and write bits of the fixed MTRRs, so
  // it has to be set before those registers are saved or changed.
  const uint64_t Open = Syscfg | SYSCFG_MTRR_FIX_DRAM_EN | SYSCFG_MTRR_FIX_DRAM_MOD_EN;
  Add('r', "msr", MSR_AMD_SYSCFG, Syscfg);
  Add('w', "msr", MSR_AMD_SYSCFG, Open);
  const uint64_t Saved[4] = {0x0505050505050505ull, 0, 0, 0};
  // The 4 KB fixed MTRRs in the order the hook visits them: F0000, F8000, E0000, E8000. Each
  // covers 32 KB, together E0000-FFFFF. Saved uses the same indexes.
  const uint32_t Order[4] = {0x26E, 0x26F, 0x26C, 0x26D};
  // Each register is read before it is overwritten; the other way round, the value to restore
  // would be lost.
  for (int I = 0; I < 4; I++) {
    Add('r', "msr", Order[I], Saved[I]);
    Add('w', "msr", Order[I], FIXED_MTRR_DRAM_READ_WRITE);
  }
  // SYSCFG goes back to its own value before the first memory write and is opened again only for
  // the restore.
  Add('w', "msr", MSR_AMD_SYSCFG, Syscfg);
  // One byte-wide write for each of the 36 bytes of the RSDP copy, from 0xF0000 to 0xF0023.
  for (uint64_t I = 0; I < 36; I++) {
    Add('w', "mem", kRegionBase + I, 0);
  }
  Add('r', "msr", MSR_AMD_SYSCFG, Syscfg);
  Add('w', "msr", MSR_AMD_SYSCFG, Open);
  // No reads are expected in this pass: the values saved in the first one are written back, in the
  // same order.
  for (int I = 0; I < 4; I++) {
    Add('w', "msr", Order[I], Saved[I]);
  }
  Add('w', "msr", MSR_AMD_SYSCFG, Syscfg);
  // Equality of the whole lists also rules out additional accesses, before, between or after the
  // expected ones.
  EXPECT_EQ(Lines, Head);

  for (uint64_t I = 0; I < 36; I++) {
    ASSERT_EQ(RegionByte(kRegionBase + I), 0u) << "byte " << I << " reached DRAM";
  }
  // Offset 36 lies in the gap before the next copy at offset 48, so the fake service never wrote
  // it and it still shows the model's 0xFF.
  EXPECT_EQ(RegionByte(kRegionBase + 36), 0xFFu) << "nothing past the copy";
  EXPECT_EQ(AsmReadMsr64(0x26E), 0x0505050505050505ull);
  EXPECT_EQ(AsmReadMsr64(0x26F), 0u);
  EXPECT_EQ(AsmReadMsr64(MSR_AMD_SYSCFG), Syscfg);
}

// A copy is in place in both cases, so only the Setup variable decides. If it cannot be read the
// hook reports an error, while mode 2 is a success that does nothing.
TEST_F(LegacyRegionTest, ClearNeedsSetupsLegacyCsmMode) {
  InstallTableCopy();
  ASSERT_EQ(PlatformCopyFirmwareTables(), EFI_SUCCESS);
  MarkHardwareLog();
  EXPECT_EQ(PlatformClearLegacyRegion(), EFI_NOT_FOUND) << "Setup unreadable";
  Put(u"Setup", kSetupGuid, SetupBytes({{SETUP_CSM_MODE_OFFSET, 2}}));
  EXPECT_EQ(PlatformClearLegacyRegion(), EFI_SUCCESS);
  // The mark was set before both calls, so this covers the failing one as well.
  EXPECT_TRUE(AccessesSinceMark().empty());
  // The first character of the RSDP signature is still in the region.
  EXPECT_EQ(RegionByte(kRegionBase), 'R') << "the copy stays";
}

// ---- variables -------------------------------------------------------------------

TEST_F(PlatformTest, SaveCounterStartsAtOneAndCounts) {
  constexpr EFI_GUID kCountGuid = ORN_SAVE_COUNT_GUID;
  EXPECT_EQ(PlatformCountSetupSave(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"SetUpdateCountVar", kCountGuid), (std::vector<uint8_t>{1, 0, 0, 0}));
  // Little-endian 0x000100FF. Adding one gives 0x00010100, so the carry has to move into the
  // second byte and leave the third alone.
  Put(u"SetUpdateCountVar", kCountGuid, {0xFF, 0x00, 0x01, 0x00});
  EXPECT_EQ(PlatformCountSetupSave(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"SetUpdateCountVar", kCountGuid), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0}));
  // Stored returns only the data, so the attributes are looked up in the simulated store's own
  // records.
  for (const sim::VariableRecord &R : sim::Variables()) {
    if (R.Name == u"SetUpdateCountVar") {
      EXPECT_EQ(R.Attributes, boot_test::kNvBsRt);
    }
  }
}

TEST_F(PlatformTest, LastBootIsDeletedAndBbsPopupIsMarked) {
  Put(u"LastBoot", kBootMenuGuid, {1, 2});
  EXPECT_EQ(BootDeleteLastBoot(), EFI_SUCCESS);
  EXPECT_FALSE(Has(u"LastBoot", kBootMenuGuid));
  // Deleting a variable that no longer exists passes the error on to the caller.
  EXPECT_EQ(BootDeleteLastBoot(), EFI_NOT_FOUND);

  BootMenuSetBbsPopupCalled();
  EXPECT_EQ(Stored(u"BbsPopupCalled", kBootMenuGuid),
            (std::vector<uint8_t>{0xAA, 0x55, 0xAA, 0x55}));
}

// ---- boot notifications ----------------------------------------------------------

std::vector<std::string> gNotified;
EFI_STATUS EFIAPI NotifyBefore() {
  gNotified.push_back("before");
  return EFI_SUCCESS;
}
// Fails on purpose, so the test can see that the hook returns the operation's own status.
EFI_STATUS EFIAPI NotifyAfter() {
  gNotified.push_back("after");
  return EFI_DEVICE_ERROR;
}

TEST_F(PlatformTest, BootNotifyCallsItsOperationsAndReportsAMissingService) {
  gNotified.clear();
  // Has to come before the install below, as it checks the case with no service.
  EXPECT_EQ(PlatformNotifyBeforeBoot(), EFI_NOT_FOUND);
  ORN_BOOT_NOTIFY_PROTOCOL Notify = {NotifyBefore, NotifyAfter};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnBootNotifyProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Notify),
            EFI_SUCCESS);
  EXPECT_EQ(PlatformNotifyBeforeBoot(), EFI_SUCCESS);
  EXPECT_EQ(PlatformNotifyAfterBoot(), EFI_DEVICE_ERROR);
  EXPECT_EQ(gNotified, (std::vector<std::string>{"before", "after"}));
}

// ---- the alternate OS loader ----------------------------------------------------------

struct AltLoaderState {
  ORN_ALT_LOADER_REQUEST Request = {};
  BOOLEAN Enabled = TRUE;
  int SetupNotices = 0;
};
// Global because the protocol's functions get no context; SetUp replaces it, so no request or
// counter carries over between tests.
AltLoaderState gAlt;

EFI_STATUS EFIAPI AltInitialize() {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AltSetupEntry() {
  gAlt.SetupNotices++;
  return EFI_SUCCESS;
}
BOOLEAN EFIAPI AltEnabled() {
  return gAlt.Enabled;
}
// Fills the caller's buffer with the whole prepared request.
EFI_STATUS EFIAPI AltRequest(ORN_ALT_LOADER_REQUEST *Request) {
  *Request = gAlt.Request;
  return EFI_SUCCESS;
}
ORN_ALT_LOADER_PROTOCOL gAltLoader = {AltInitialize, AltSetupEntry, AltEnabled, AltRequest};

// The fake images read this counter when they start, which is how a test can tell that the signal
// came before the image.
int gStartSignals = 0;
VOID EFIAPI CountStart(EFI_EVENT, VOID *) {
  gStartSignals++;
}

// Each fake loader image adds a line to Started when it runs. Volumes, the service and the request
// are set up by each test, since the tests differ in which of them are present.
class AltLoaderTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gAlt = AltLoaderState();
    gStartSignals = 0;
    Started.clear();
    sim::RegisterImage("alt-fixed", [this](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
      // Records the number of start signals seen so far: "fixed:1" means the image ran after the
      // first signal and before a second.
      Started.push_back("fixed:" + std::to_string(gStartSignals));
      return EFI_SUCCESS;
    });
    sim::RegisterImage("alt-second", [this](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
      Started.push_back("second:" + std::to_string(gStartSignals));
      return EFI_SUCCESS;
    });
    sim::RegisterImage("alt-removable", [this](EFI_HANDLE, EFI_SYSTEM_TABLE *) {
      Started.push_back("removable");
      return EFI_SUCCESS;
    });
    // The start is signalled as the boot launch signals it: an install of the GUID.
    ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountStart, nullptr, &StartListener),
              EFI_SUCCESS);
    VOID *Registration = nullptr;
    ASSERT_EQ(
        Bs->RegisterProtocolNotify(&gOrnAltLoaderStartEventGuid, StartListener, &Registration),
        EFI_SUCCESS);
  }

  // The error_code overload keeps a failed folder removal from throwing, so the base class's
  // teardown still runs.
  void TearDown() override {
    Bs->CloseEvent(StartListener);
    std::error_code Error;
    for (const std::string &Folder : Folders) {
      std::filesystem::remove_all(Folder, Error);
    }
    PlatformTest::TearDown();
  }

  /// A volume holding EFI\Win\Boot\bootmgfw.efi (image Image), fixed or removable.
  void AddVolume(bool Removable, const std::string &Image, uint8_t Port) {
    // mkdtemp replaces the six X characters in place, so afterwards Pattern holds the real
    // folder's path.
    std::string Pattern = (std::filesystem::temp_directory_path() / "orn-alt-XXXXXX").string();
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    // Noted before any further step can fail, so that TearDown removes the folder in that case
    // too.
    Folders.push_back(Pattern);
    std::filesystem::path File = std::filesystem::path(Pattern) / "EFI" / "Win" / "Boot";
    std::filesystem::create_directories(File);
    std::vector<uint8_t> Bytes = sim::MakeImageFile(Image);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the volume is installed.
    std::ofstream(File / "bootmgfw.efi", std::ios::binary)
        .write((const char *)Bytes.data(), (std::streamsize)Bytes.size());
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(sim::InstallHostFileSystem(Pattern, sim::MakeDevicePath({boot_test::UsbNode(Port)}),
                                         true, &Handle),
              EFI_SUCCESS);
    // The protocol and its media are reached by pointer. Allocating each one separately keeps
    // those addresses valid when the vectors grow with the next volume.
    Media.push_back(std::make_unique<EFI_BLOCK_IO_MEDIA>());
    *Media.back() = {};
    Media.back()->RemovableMedia = Removable;
    Media.back()->MediaPresent = TRUE;
    BlockIos.push_back(std::make_unique<EFI_BLOCK_IO_PROTOCOL>());
    *BlockIos.back() = {};
    BlockIos.back()->Media = Media.back().get();
    // Goes onto the handle that already carries the file system, so that the volume and its
    // removable flag can be found together.
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiBlockIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                           BlockIos.back().get()),
              EFI_SUCCESS);
  }

  void InstallService() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnAltLoaderProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &gAltLoader),
              EFI_SUCCESS);
  }

  // The folder name starts at byte 1, right after the one-byte state, so it is not aligned for
  // 16-bit access and is copied as bytes. "Win" takes (3 + 1) * 2 = 8 bytes with its terminator; a
  // name must fit into the rest of the request.
  static void Request(uint8_t State, const std::u16string &Folder) {
    gAlt.Request.State = State;
    std::memcpy(reinterpret_cast<uint8_t *>(&gAlt.Request) + 1, Folder.c_str(),
                (Folder.size() + 1) * 2);
  }

  EFI_EVENT StartListener = nullptr;
  std::vector<std::string> Started;
  std::vector<std::string> Folders;
  std::vector<std::unique_ptr<EFI_BLOCK_IO_MEDIA>> Media;
  std::vector<std::unique_ptr<EFI_BLOCK_IO_PROTOCOL>> BlockIos;
};

TEST_F(AltLoaderTest, StartsTheFixedDisksLoaderAfterTheStartEvent) {
  EXPECT_EQ(BootAltLoader(), EFI_NOT_FOUND) << "no service";
  EXPECT_EQ(PlatformNotifySetupEntry(), EFI_NOT_FOUND);
  InstallService();
  AddVolume(true, "alt-removable", 1);
  AddVolume(false, "alt-fixed", 2);
  Request(1, u"Win");
  AddVolume(false, "alt-second", 3);
  EXPECT_EQ(BootAltLoader(), EFI_SUCCESS);
  // The removable volume was added first and is still passed over. The second entry shows that a
  // loader returning with success does not end the search.
  EXPECT_EQ(Started, (std::vector<std::string>{"fixed:1", "second:2"}))
      << "every fixed volume's loader, each after its own start signal";
  EXPECT_EQ(PlatformNotifySetupEntry(), EFI_SUCCESS);
  EXPECT_EQ(gAlt.SetupNotices, 1);
}

TEST_F(AltLoaderTest, RunsOnlyWhenRequestedEnabledAndFound) {
  InstallService();
  AddVolume(false, "alt-fixed", 2);
  // State 2 is no request to start: the call succeeds and runs nothing, although a matching volume
  // exists.
  Request(2, u"Win");
  EXPECT_EQ(BootAltLoader(), EFI_SUCCESS);
  // Back to the state that starts a loader, so the disabled service is the only reason left for
  // not running.
  Request(1, u"Win");
  gAlt.Enabled = FALSE;
  EXPECT_EQ(BootAltLoader(), EFI_SUCCESS);
  EXPECT_TRUE(Started.empty());
  gAlt.Enabled = TRUE;
  // No volume has this folder, so the request is valid but its file is missing, which is reported
  // as an error.
  Request(1, u"Other");
  EXPECT_EQ(BootAltLoader(), EFI_NOT_FOUND);
  EXPECT_TRUE(Started.empty());
  // Holds for all three calls: without a loader to start, the start event is not signalled either.
  EXPECT_EQ(gStartSignals, 0);
}

// ---- console-ready and before-setup groups ---------------------------------------

int gSignals = 0;
VOID EFIAPI CountSignal(EFI_EVENT, VOID *) {
  gSignals++;
}

class GroupTest : public PlatformTest {
protected:
  // Clears the counter and joins the event group, so from here on gSignals counts the signals of
  // this group only.
  void Listen(const EFI_GUID &Group) {
    gSignals = 0;
    ASSERT_EQ(
        Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &Group, &Listener),
        EFI_SUCCESS);
  }
  void TearDown() override {
    // Still null if a test failed before its listener was created.
    if (Listener != nullptr) {
      Bs->CloseEvent(Listener);
    }
    HookSetTable(nullptr);
    PlatformTest::TearDown();
  }
  EFI_EVENT Listener = nullptr;
};

TEST_F(GroupTest, ConsoleReadyWaitsForConInAndSignalsOnce) {
  Listen(gOrnConsoleReadyEventGuid);
  ASSERT_EQ(St->ConIn, nullptr);
  EXPECT_EQ(PostSignalConsoleEvent(), EFI_SUCCESS);
  // A second watch would make the counter jump to 2 when the console arrives below, where 1 is
  // expected.
  EXPECT_EQ(PostSignalConsoleEvent(), EFI_SUCCESS) << "a second call keeps the one watch";
  EXPECT_EQ(gSignals, 0) << "no console yet";

  // An input device arrives before the console splitter fills ConIn: not yet.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Keyboard = {};
  // Two handles are needed because each install of the protocol triggers the watch once: the first
  // while ConIn is empty, the second after it is set.
  EFI_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&First, &gEfiSimpleTextInProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Keyboard),
            EFI_SUCCESS);
  EXPECT_EQ(gSignals, 0);
  // Has to be set before the second install, as the watch looks at ConIn when it is triggered.
  St->ConIn = &Keyboard;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Second, &gEfiSimpleTextInProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Keyboard),
            EFI_SUCCESS);
  EXPECT_EQ(gSignals, 1);
  EXPECT_EQ(gConsoleEventDone, 1);

  EXPECT_EQ(PostSignalConsoleEvent(), EFI_SUCCESS);
  EXPECT_EQ(gSignals, 2) << "with ConIn every call signals";
  // Keyboard is a local, so ConIn and both handles must stop pointing to it before the test
  // returns.
  St->ConIn = nullptr;
  Bs->UninstallProtocolInterface(First, &gEfiSimpleTextInProtocolGuid, &Keyboard);
  Bs->UninstallProtocolInterface(Second, &gEfiSimpleTextInProtocolGuid, &Keyboard);
}

std::vector<std::string> gSetupSteps;
EFI_STATUS EFIAPI RecordEnterSetup() {
  // Adds the signal count at the time of the hook, which shows on which side of it each signal
  // came.
  gSetupSteps.push_back("enter-setup:" + std::to_string(gSignals));
  return EFI_SUCCESS;
}

TEST_F(GroupTest, SetupEntryRunsOnceWithTheEventAroundTheHook) {
  static const UINT64 Table[] = {
      HOOK_ENTRY(HOOK_ENTER_SETUP, HookEmptyMethod),
      HOOK_IMPL(HOOK_ROUTINE, RecordEnterSetup),
      HOOK_TABLE_END,
      HOOK_ADDRESS(HookEmptyMethod),
      0,
  };
  HookSetTable(Table);
  gSetupSteps.clear();
  Listen(gOrnBeforeSetupEventGuid);
  gPostState = 3;
  EXPECT_EQ(PostPrepareSetupEntry(), EFI_SUCCESS);
  // One signal had arrived when the hook ran and the total below is two, so one comes before the
  // hook and one after it.
  EXPECT_EQ(gSetupSteps, (std::vector<std::string>{"enter-setup:1"}));
  EXPECT_EQ(gSignals, 2);
  EXPECT_EQ(PostPrepareSetupEntry(), EFI_SUCCESS);
  EXPECT_EQ(gSignals, 2) << "once per boot";
  EXPECT_EQ(gSetupSteps.size(), 1u);
}

// ---- CSM bookkeeping -------------------------------------------------------------

struct CsmCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char *Name;
  uint8_t ModeAtReady; // Setup byte 438 when setup became ready
  uint8_t Request;     // byte 437 at save
  uint8_t SecureBoot;  // SecureBootSetup byte 0
  bool ForceCsm;
  uint8_t Mode;       // byte 438 after
  bool PolicyWritten; // bytes 443-447 = 0, 5, 5, 2, 5
  bool DefaultsDeleted;
};

class CsmTest : public PlatformTest, public ::testing::WithParamInterface<CsmCase> {};

// Follows one save: the ready hook notes the mode and sets a watch, the test changes the request
// byte in the cache, and the save event makes the hook work out the mode.
TEST_P(CsmTest, SaveBringsTheCsmBytesInLine) {
  const CsmCase &C = GetParam();
  // Bytes 443 and 447 start as 9, a value the policy does not write, so untouched bytes read 9, 0,
  // 0, 0, 9 and can be told from rewritten ones.
  LoadSetupCache(SetupBytes({{SETUP_CSM_MODE_OFFSET, C.ModeAtReady}, {443, 9}, {447, 9}}),
                 C.SecureBoot);
  if (C.ForceCsm) {
    Put(u"ForceCsmEnable", kSetupGuid, {1});
  }
  Put(u"VgaNotFoundFlag", kSetupGuid, {1});
  constexpr EFI_GUID kBootOrderDefaultGuid = ORN_DEFAULT_BOOT_ORDER_GUID;
  constexpr EFI_GUID kLegacyOrderDefaultGuid = ORN_DEFAULT_LEGACY_DEV_ORDER_GUID;
  // Only the presence of the two default orders is checked later; their contents play no part.
  Put(u"DefaultBootOrder", kBootOrderDefaultGuid, {0, 0});
  Put(u"DefaultLegacyDevOrder", kLegacyOrderDefaultGuid, {1});

  // Must run before the cache is edited, because it records the mode that the save is later
  // compared with.
  ASSERT_EQ(PlatformSetupReadyHook(), EFI_SUCCESS);
  EXPECT_FALSE(Has(u"VgaNotFoundFlag", kSetupGuid));
  EXPECT_EQ(gSetupCsmMode, C.ModeAtReady);
  EXPECT_EQ(gForceCsm, C.ForceCsm ? 1 : 0);

  // The user's choice lands in the cache; then the save announces itself.
  static_cast<uint8_t *>(gVariableCache[0].Buffer)[SETUP_CSM_REQUEST_OFFSET] = C.Request;
  ASSERT_EQ(FireProtocolNotify(&gOrnBeforeSaveEventGuid), EFI_SUCCESS);

  std::vector<uint8_t> Setup = Cached(0);
  EXPECT_EQ(Setup[SETUP_CSM_MODE_OFFSET], C.Mode);
  std::vector<uint8_t> Policy(Setup.begin() + 443, Setup.begin() + 448);
  const std::vector<uint8_t> Written = {0, 5, 5, 2, 5}, Kept = {9, 0, 0, 0, 9};
  EXPECT_EQ(Policy, C.PolicyWritten ? Written : Kept);
  EXPECT_EQ(!Has(u"DefaultBootOrder", kBootOrderDefaultGuid), C.DefaultsDeleted);
  EXPECT_EQ(!Has(u"DefaultLegacyDevOrder", kLegacyOrderDefaultGuid), C.DefaultsDeleted);

  // The watch was for one save.
  static_cast<uint8_t *>(gVariableCache[0].Buffer)[SETUP_CSM_MODE_OFFSET] = 7;
  ASSERT_EQ(FireProtocolNotify(&gOrnBeforeSaveEventGuid), EFI_SUCCESS);
  EXPECT_EQ(Cached(0)[SETUP_CSM_MODE_OFFSET], 7);
}

// Request 0 leaves the choice to the policy: mode 2 with Secure Boot, 1 without it or when CSM is
// forced, and the policy bytes are written. Another request is taken over unchanged and leaves
// those bytes alone. The default orders go only when mode 2 becomes 1: in the last case mode 2,
// request 0 and no Secure Boot give mode 1, so they are deleted.
INSTANTIATE_TEST_SUITE_P(
    Policy, CsmTest,
    ::testing::Values(CsmCase{"SecureBootGivesUefiOnly", 1, 0, 1, false, 2, true, false},
                      CsmCase{"ForcedCsmWins", 1, 0, 1, true, 1, true, false},
                      CsmCase{"NoSecureBootGivesLegacy", 1, 0, 0, false, 1, true, false},
                      CsmCase{"RequestIsTakenAsIs", 1, 2, 0, true, 2, false, false},
                      CsmCase{"UefiOnlyToLegacyDropsDefaultOrders", 2, 1, 0, false, 1, false, true},
                      CsmCase{"UefiOnlyToLegacyByPolicyToo", 2, 0, 0, false, 1, true, true}),
    [](const ::testing::TestParamInfo<CsmCase> &Info) { return std::string(Info.param.Name); });

// Nothing is stored or cached here, and the hook still succeeds with mode 1 and no forced CSM as
// its defaults.
TEST_F(PlatformTest, UnreadableSetupCountsAsLegacyModeAtReady) {
  ASSERT_EQ(PlatformSetupReadyHook(), EFI_SUCCESS);
  EXPECT_EQ(gSetupCsmMode, 1);
  EXPECT_EQ(gForceCsm, 0);
}

} // namespace
