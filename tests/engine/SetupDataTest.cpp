// Finding the setup data in the driver's own firmware file, and checking it
// before the engine takes a single pointer into it.
#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ifr/FormSetLoad.h"
#include "engine/setupdata/SetupData.h"
#include "engine/vars/VariableCache.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/Board.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/PlatformFixture.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/support/UefiFixture.h"
#include "tools/fvbuild/FvBuild.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// The two form sets differ in their second field and in the last byte, so a match on the first
// field alone would confuse them.
constexpr EFI_GUID kEngineFormSet = {0x1B2C3D4E, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherFormSet = {0x1B2C3D4E, 0x2222, 0x4222, {1, 2, 3, 4, 5, 6, 7, 9}};
// Differs from kVolumeName in the last byte only (0xFC against 0xFD), so a lookup that mixes up
// the file's name with the volume's, or compares only part of a GUID, finds nothing.
constexpr EFI_GUID kDriverFile = {
    0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}};
constexpr EFI_GUID kVolumeName = {
    0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFD}};
constexpr EFI_GUID kOtherSubType = {0x0D3C2B1A, 0x5555, 0x4666, {9, 8, 7, 6, 5, 4, 3, 2}};
constexpr EFI_GUID kVendor = {0x0D3C2B1A, 0x7777, 0x4888, {1, 1, 2, 2, 3, 3, 4, 4}};

/// Two pages, two form sets, variables at the fixed indexes, a GUID record.
std::vector<uint8_t> GoodBlob() {
  // The tests below depend on the exact shape built here: two pages, two form sets, one control on
  // each page. The corrupt cases use 2 as the first page index and form set index that do not
  // exist, so adding a page or a form set here would turn those faults into valid values.
  setupdata::SetupDataBuilder B(kEngineFormSet, 7);
  B.Screen(0x10, 0x11);
  B.AddFormSet(kEngineFormSet);
  // Class 1, subclass 2 and package length 0x345 are read back after parsing. The length ends up
  // in entry 0 of the length table although this is form set 1, because that table has no entry
  // for the first form set.
  B.AddFormSet(kOtherFormSet, 1, 2, 0x345);
  B.AddVariable(VARIDX_LANGUAGE, u"PlatformLang", kVendor, 6);
  // The highest index used, so the parsed variable table counts VARIDX_ENGINE_SETTINGS + 1
  // entries. That count is also the first variable index a control may not name.
  B.AddVariable(VARIDX_ENGINE_SETTINGS, u"Setup", kVendor, ENGINE_SETTINGS_SIZE);
  B.AddGuid(kVendor, 3);
  B.AddPage(0, 1, 0x20);
  // A control belongs to the page added last, so this one lands on page 0 and the next one on page
  // 1.
  B.AddControl(3).VariableIndex = VARIDX_ENGINE_SETTINGS;
  B.AddPage(1, 2, 0x21).ParentPageIndex = 0;
  setupdata::Control &C = B.AddControl(6);
  C.VariableIndex = VARIDX_LANGUAGE;
  // The standard default and the extra default with id 0x20 both hold two bytes to match this
  // size. A default whose size differs from the value size makes the parser refuse the blob.
  C.ValueSize = 2;
  C.StdDefault = {1, 0};
  C.Defaults.push_back({0x20, {2, 0}});
  // Page 1 points back at page 0, which gives the checks on target and parent page a valid link to
  // break.
  C.TargetPageIndex = 0;
  return B.Build();
}

// The platform link without HII: setup data is found and checked before
// any form is read.
class SetupDataTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }
  // Undoes the fixture in reverse: setup data first, then the image handles, then the volume they
  // name, and the simulated platform last, because the uninstall calls still need its boot
  // services.
  void TearDown() override {
    SetupDataFree();
    // Several tests point gPageArea at a vector local to the test body, which is already destroyed
    // by now. Clearing it keeps that stale address from reaching the next test.
    gPageArea = nullptr;
    for (EFI_HANDLE Handle : Handles) {
      // Uninstalling needs the same interface pointer that was installed. Every handle from
      // ImageOn carries the address of the one Loaded member, so it fits them all.
      Bs->UninstallProtocolInterface(Handle, &gEfiLoadedImageProtocolGuid, &Loaded);
    }
    // Null in tests that never call InstallVolume, such as those that parse a blob straight from
    // memory.
    if (Volume != nullptr) {
      EXPECT_EQ(sim::UninstallFirmwareVolume(Volume), EFI_SUCCESS);
    }
    PlatformTest::TearDown();
  }

  /// A volume with the driver's file holding Sections; installed on Volume.
  void InstallVolume(std::vector<fvbuild::Section> Sections) {
    // Volume remembers one handle only, so a second call in the same test would leave the first
    // volume installed at teardown. A failed ASSERT here ends this helper but not the test that
    // called it.
    fvbuild::Volume V;
    V.HasName = true;
    V.Name = kVolumeName;
    fvbuild::File F;
    F.Name = kDriverFile;
    F.Type = EFI_FV_FILETYPE_DRIVER;
    F.Sections = std::move(Sections);
    V.Files.push_back(F);
    ASSERT_EQ(sim::InstallFirmwareVolume(fvbuild::BuildVolume(V), &kVolumeName, &Volume),
              EFI_SUCCESS);
  }

  /// An image handle whose Loaded Image names Device and the driver's file.
  EFI_HANDLE ImageOn(EFI_HANDLE Device, const EFI_GUID &File = kDriverFile) {
    FileNode.Header.Type = MEDIA_DEVICE_PATH;
    FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
    // The node length is a two-byte little-endian field. The node is a 4-byte header plus a
    // 16-byte GUID, 20 in all, so the low byte is enough and the high byte keeps its zero from the
    // initializer.
    FileNode.Header.Length[0] = sizeof(FileNode.Node);
    FileNode.Node.FvFileName = File;
    // A path walker steps from the file node by its length and must land on this end node, which
    // is why End directly follows the union in FileNode. Its own length is 4, the bare header.
    FileNode.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
    std::memset(&Loaded, 0, sizeof(Loaded));
    Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    Loaded.DeviceHandle = Device;
    Loaded.FilePath = &FileNode.Node.Header;
    // A null handle asks the boot services to create a new one, so each call yields a separate
    // image.
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Loaded),
              EFI_SUCCESS);
    // Recorded so that TearDown can remove the protocol while Loaded still exists.
    Handles.push_back(Handle);
    return Handle;
  }

  // The union gives the same bytes as a generic header, which Loaded.FilePath points at, and as
  // the typed node that holds the file's GUID.
  struct {
    union {
      EFI_DEVICE_PATH_PROTOCOL Header;
      MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
    };
    EFI_DEVICE_PATH_PROTOCOL End;
  } FileNode{};
  // The protocol database keeps the address of this structure rather than a copy, so it has to be
  // a member that outlives the test body.
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  std::vector<EFI_HANDLE> Handles;
  EFI_HANDLE Volume = nullptr;
};

// The section with the other GUID comes first and is also freeform, so choosing by section type
// alone would return its four bytes and fail the size check.
TEST_F(SetupDataTest, TheSetupDataIsTheFreeformSectionWithItsGuidNotTheFirst) {
  std::vector<uint8_t> Blob = GoodBlob();
  InstallVolume({fvbuild::Pe32Section({0x4D, 0x5A}),
                 fvbuild::FreeformSection(kOtherSubType, {1, 2, 3, 4}),
                 fvbuild::FreeformSection(gOrnSetupDataSectionGuid, Blob)});
  EFI_HANDLE Image = ImageOn(Volume);
  // Taken after the volume and the image handle are set up, so the difference counts only the pool
  // blocks that LoadSetupData leaves behind.
  size_t Before = sim::Pool().Blocks;
  ASSERT_EQ(LoadSetupData(Image), EFI_SUCCESS);
  // An ASSERT because the comparison below reads Blob.size() bytes from gPageArea and would run
  // past a shorter buffer.
  ASSERT_EQ(gSetupDataSize, Blob.size());
  EXPECT_EQ(std::memcmp(gPageArea, Blob.data(), Blob.size()), 0);
  // The other section's buffer was freed on the way: only the kept one is new.
  EXPECT_EQ(sim::Pool().Blocks, Before + 1);

  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  // Parsing copies nothing: the tables are pointers into the loaded buffer, which therefore has to
  // stay alive as long as they are used.
  EXPECT_EQ(gSetupData, gPageArea);
  EXPECT_EQ(gScreenInfo->TitleStringId, 0x10);
  EXPECT_EQ(gScreenInfo->VersionStringId, 0x11);
  EXPECT_EQ(PageTableGetCount(), 2u);
  EXPECT_EQ(VarTableGetCount(), (UINT32)VARIDX_ENGINE_SETTINGS + 1);
  EXPECT_EQ(FormSetGuidGetCount(), 2u);
  // One record for two form sets: the table leaves out the first form set, so its entry 0
  // describes form set 1.
  EXPECT_EQ(gFormPackageLengthTableSize, sizeof(FORM_PACKAGE_LENGTH));
  EXPECT_EQ(gFormPackageLengthTable[0].PackageLength, 0x345u);
  EXPECT_EQ(gGuidTable->Count, 1u);
  // The form-set records can be indexed as an array from the first one, as the two checks on entry
  // 1 do.
  EXPECT_EQ(gSetupFormSetGuidFirst, gFormSetGuidFirst);
  EXPECT_EQ(gFormSetGuidFirst[1].Class, 1);
  EXPECT_EQ(gFormSetGuidFirst[1].SubClass, 2);
  EXPECT_TRUE(CompareGuid(&gSetupDataHeader->FormSetGuid, &kEngineFormSet));
  ASSERT_NE(gProgressBar, nullptr);
  EXPECT_EQ(gProgressBar->Started, 0);
  // Page 1 holds a single control, the one bound to the language variable, so index 0 selects it.
  CONTROL_INFO *C = PageGetControl(PageTableGetRecord(1), 0);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->VariableIndex, (UINT32)VARIDX_LANGUAGE);
  // The standard default is {1, 0} and the default with id 0x20 is {2, 0}, so a 1 in the first
  // byte shows that the right one of the two was picked.
  EXPECT_EQ(ControlGetStdDefault(C)[0], 1);
}

// The file is found but holds no section with the setup data GUID. The read status comes back
// unchanged, gPageArea stays null, and a later parse reports that nothing was loaded instead of
// following a null pointer.
TEST_F(SetupDataTest, WithoutTheSectionTheVolumesStatusIsReturned) {
  InstallVolume({fvbuild::FreeformSection(kOtherSubType, {1, 2, 3, 4})});
  EXPECT_EQ(LoadSetupData(ImageOn(Volume)), EFI_NOT_FOUND);
  EXPECT_EQ(gPageArea, nullptr);
  EXPECT_EQ(ParseSetupData(), EFI_NOT_READY);
}

// Walks the lookup chain one link at a time: image handle, its Loaded Image, the device's Firmware
// Volume 2, then the file. Each broken link has to return its own status and leave gPageArea null.
TEST_F(SetupDataTest, ImagesNotLoadedFromAVolumeGiveTheHandleProtocolStatus) {
  EXPECT_EQ(LoadSetupData(nullptr), EFI_INVALID_PARAMETER);
  // The volume holds good setup data, so the failures that follow come from the handles and the
  // path, not from missing content.
  InstallVolume({fvbuild::FreeformSection(gOrnSetupDataSectionGuid, GoodBlob())});
  // The volume's handle has no Loaded Image.
  EXPECT_EQ(LoadSetupData(Volume), EFI_UNSUPPORTED);
  // An image whose device (here another image's handle) has no Firmware Volume 2.
  EFI_HANDLE Device = ImageOn(Volume);
  EXPECT_EQ(LoadSetupData(ImageOn(Device)), EFI_UNSUPPORTED);
  // The volume's file path names a file the volume does not hold.
  EXPECT_EQ(LoadSetupData(ImageOn(Volume, kOtherSubType)), EFI_NOT_FOUND);
  EXPECT_EQ(gPageArea, nullptr);
}

/// The engine settings variable as stored, read back after VarEnsureEngineSettings.
class EngineSettingsTest : public SetupDataTest, public ::testing::WithParamInterface<size_t> {
protected:
  // Skips LoadSetupData and parses a blob from memory with a single variable and no pages, just
  // enough for VarEnsureEngineSettings to find the record's name, GUID and size.
  void SetUp() override {
    SetupDataTest::SetUp();
    setupdata::SetupDataBuilder B(kEngineFormSet);
    B.AddVariable(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kVendor, ENGINE_SETTINGS_SIZE).Flags =
        VARIABLE_FLAG_EFI_VARIABLE;
    Blob = B.Build();
    // The parsed tables point into this vector. It is a member rather than a local so that they
    // stay valid through the test body and TearDown.
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  }
  void TearDown() override {
    // The rebuild loads the form sets: their tables live for the driver's life.
    FormSetLoadCleanup();
    VarCacheFree();
    // The base TearDown calls SetupDataFree again, so that function has to tolerate a second call
    // with nothing left to free.
    SetupDataFree();
    SetupDataTest::TearDown();
  }

  // Reads the variable through the runtime services, past any cache of the engine. A missing
  // variable gives an empty vector, and so would one larger than the 256-byte buffer, because the
  // read then fails.
  std::vector<uint8_t> Stored() {
    std::vector<uint8_t> Data(256);
    UINTN Size = Data.size();
    EFI_GUID Guid = kVendor;
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"ORNHLXSetup"), &Guid, nullptr, &Size,
                                   Data.data()))) {
      return {};
    }
    // GetVariable has replaced the capacity in Size with the real length. Trimming to it makes the
    // caller's comparison cover the length as well as the bytes.
    Data.resize(Size);
    return Data;
  }

  std::vector<uint8_t> Blob;
};

// The record holds the passwords: one of the wrong size is not the engine's to rewrite.
TEST_P(EngineSettingsTest, IsCreatedWhenMissingButNeverWrittenOverWhenShortOrLong) {
  // The parameter is the length of the record already in the store; zero means that there is none.
  std::vector<uint8_t> Value(GetParam());
  for (size_t I = 0; I < Value.size(); I++) {
    // Counts up from 1, so a three-byte record holds 1, 2, 3. The zeros of a newly created record
    // could not pass for it, and an overwrite would show.
    Value[I] = (uint8_t)(I + 1);
  }
  EFI_GUID Guid = kVendor;
  // Size 0: no record at all, which gets one of its full size from the defaults.
  if (!Value.empty()) {
    // Skipped for size zero because a SetVariable call without data asks for a deletion and does
    // not store an empty record.
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"ORNHLXSetup"), &Guid, 7, Value.size(),
                               Value.data()),
              EFI_SUCCESS);
  }
  ASSERT_EQ(VarEnsureEngineSettings(), EFI_SUCCESS);
  // A missing record is created at full size with all bytes zero. A record of any other length
  // tested here must come back byte for byte, neither padded nor cut.
  EXPECT_EQ(Stored(), Value.empty() ? std::vector<uint8_t>(ENGINE_SETTINGS_SIZE, 0) : Value);
  EXPECT_EQ(gNvramCopy, nullptr) << "the NVRAM copy is freed";
}

// Covers no record, the shortest one, one byte short, the exact size and nine bytes too long. The
// exact size is included because a valid record must not be reset either.
INSTANTIATE_TEST_SUITE_P(StoredSizes, EngineSettingsTest,
                         ::testing::Values(0, 1, ENGINE_SETTINGS_SIZE - 1, ENGINE_SETTINGS_SIZE,
                                           ENGINE_SETTINGS_SIZE + 9));

/// A variable the engine finds at a fixed index of every setup data.
struct FIXED_VARIABLE {
  UINTN Index;
  const char16_t *Name;
  UINT16 Size; // 0: sized when the store is read
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// output would be a dump of the structure's raw bytes.
void PrintTo(const FIXED_VARIABLE &Fixed, std::ostream *Out) {
  *Out << "index " << Fixed.Index;
}

class DefaultBoardSetupDataTest : public SetupDataTest,
                                  public ::testing::WithParamInterface<FIXED_VARIABLE> {
protected:
  void SetUp() override {
    SetupDataTest::SetUp();
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    // The volume here belongs to the board, so the fixture's Volume stays null and the base
    // TearDown does not try to uninstall it.
    ASSERT_EQ(LoadSetupData(ImageOn(sim::BoardFirmwareVolumeHandle(), sim::kDriverFileGuid)),
              EFI_SUCCESS);
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  }
  void TearDown() override {
    SetupDataFree();
    SetupDataTest::TearDown();
  }
};

// Guards the agreement between the engine's fixed index constants and the setup data built for the
// board: a variable added or moved there would make the engine use the wrong one.
TEST_P(DefaultBoardSetupDataTest, HoldsTheFixedVariableAtItsIndex) {
  const FIXED_VARIABLE &Fixed = GetParam();
  VARIABLE_INFO *Info = VarTableGetInfo(Fixed.Index);
  // Stops here when the index has no entry, since the checks below read through Info.
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(VarTableGetName(Fixed.Index)), Fixed.Name);
  EXPECT_EQ(Info->Size, Fixed.Size);
  // Masks out the one flag that matters, so an entry may carry others without failing.
  EXPECT_EQ(Info->Flags & VARIABLE_FLAG_EFI_VARIABLE, (UINT32)VARIABLE_FLAG_EFI_VARIABLE);
}

INSTANTIATE_TEST_SUITE_P(
    FixedIndexes, DefaultBoardSetupDataTest,
    ::testing::Values(FIXED_VARIABLE{VARIDX_LANGUAGE, u"PlatformLang", 6},
                      FIXED_VARIABLE{VARIDX_TIMEOUT, u"Timeout", 2},
                      FIXED_VARIABLE{VARIDX_USER_DEFAULTS, u"UserDefaults", 4},
                      FIXED_VARIABLE{VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", ENGINE_SETTINGS_SIZE},
                      FIXED_VARIABLE{VARIDX_HDD_SECURITY, u"IDESecDev", 146},
                      FIXED_VARIABLE{VARIDX_BOOT_ORDER, u"BootOrder", 2},
                      FIXED_VARIABLE{VARIDX_LEGACY_DEV_ORDER, u"LegacyDevOrder", 0},
                      FIXED_VARIABLE{VARIDX_DYNAMIC_PAGE_COUNT, u"DynamicPageCount", 8},
                      FIXED_VARIABLE{VARIDX_DRIVER_ORDER, u"DriverOrder", 0}),
    [](const ::testing::TestParamInfo<FIXED_VARIABLE> &Info) {
      std::string Name;
      // Test names must be unique and made of plain letters, digits or underscores. The variable
      // names are ASCII, so narrowing each character loses nothing.
      for (const char16_t *C = Info.param.Name; *C != 0; C++) {
        Name += (char)*C;
      }
      return Name;
    });

//
// ---- corrupt blobs --------------------------------------------------------------
//

template <typename T> void Put(std::vector<uint8_t> &Blob, size_t At, T Value) {
  std::memcpy(Blob.data() + At, &Value, sizeof(Value));
}
template <typename T> T Get(const std::vector<uint8_t> &Blob, size_t At) {
  T Value;
  std::memcpy(&Value, Blob.data() + At, sizeof(Value));
  return Value;
}

// Returns a copy, so changing it does not change the blob; header fields are altered with Put and
// HEADER_FIELD.
SETUP_DATA_HEADER HeaderOf(const std::vector<uint8_t> &Blob) {
  return Get<SETUP_DATA_HEADER>(Blob, 0);
}
#define HEADER_FIELD(Field) offsetof(SETUP_DATA_HEADER, Field)

/// Byte position of page P's head.
size_t PageAt(const std::vector<uint8_t> &Blob, size_t P) {
  // The page table is a 32-bit count followed by one 32-bit offset per page, counted from the
  // start of the blob. Page 1 has its slot at table + 4 + 4 * 1 = table + 8.
  return Get<UINT32>(Blob, HeaderOf(Blob).PageTableOffset + 4 + 4 * P);
}
/// Byte position of the first control of page P.
size_t ControlAt(const std::vector<uint8_t> &Blob, size_t P) {
  // A page's control offsets follow its PAGE_INFO directly and count from the start of the control
  // area, not from the blob. Works only while the page table and the page itself are intact.
  return HeaderOf(Blob).ControlAreaOffset + Get<UINT32>(Blob, PageAt(Blob, P) + sizeof(PAGE_INFO));
}

// One way to break a good blob. Fault also becomes the test's name, so two entries must not have
// texts that reduce to the same letters and digits.
struct CORRUPTION {
  const char *Fault;
  EFI_STATUS Expected;
  std::function<void(std::vector<uint8_t> &)> Apply;
};

void PrintTo(const CORRUPTION &Corruption, std::ostream *Out) {
  *Out << Corruption.Fault;
}

class SetupDataCorruptTest : public SetupDataTest,
                             public ::testing::WithParamInterface<CORRUPTION> {};

// Each case starts from a fresh good blob and applies its own fault. Besides the status, a refusal
// must leave the table pointers null, so that no caller can use the part that was checked before
// the fault was met.
TEST_P(SetupDataCorruptTest, IsRefusedAndNothingIsSet) {
  std::vector<uint8_t> Blob = GoodBlob();
  GetParam().Apply(Blob);
  // Taken after Apply, which may resize the vector and so change its size.
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  EXPECT_EQ(ParseSetupData(), GetParam().Expected) << GetParam().Fault;
  EXPECT_EQ(gSetupData, nullptr);
  EXPECT_EQ(gScreenInfo, nullptr);
  EXPECT_EQ(gPageTable, nullptr);
  EXPECT_EQ(gVariableTable, nullptr);
  EXPECT_EQ(gFormSetGuidTable, nullptr);
  EXPECT_EQ(gFormSetGuidFirst, nullptr);
  EXPECT_EQ(gGuidTable, nullptr);
  EXPECT_EQ(gProgressBar, nullptr);
}

// Far beyond the blob but divisible by 16, so an offset with this value is refused for its range
// and not for its alignment.
const UINT32 kFar = 0x7FFFFFF0;

// A wrong signature, format version or header size gives EFI_INCOMPATIBLE_VERSION, meaning a
// format the engine does not read. Damage inside a blob of the right format, or a blob too short
// to hold its header, gives EFI_VOLUME_CORRUPTED.
INSTANTIATE_TEST_SUITE_P(Faults, SetupDataCorruptTest,
                         ::testing::Values(
                             CORRUPTION{"blob shorter than its header", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { B.resize(sizeof(SETUP_DATA_HEADER) - 1); }},
                             CORRUPTION{"another tool's signature", EFI_INCOMPATIBLE_VERSION,
                                        [](auto &B) { B[0] ^= 1; }},
                             CORRUPTION{
                                 "another format version", EFI_INCOMPATIBLE_VERSION,
                                 [](auto &B) { Put<UINT16>(B, HEADER_FIELD(FormatVersion), 2); }},
                             CORRUPTION{
                                 "another header size", EFI_INCOMPATIBLE_VERSION,
                                 [](auto &B) { Put<UINT16>(B, HEADER_FIELD(HeaderSize), 72); }},
                             CORRUPTION{"blob size past the section", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { B.resize(B.size() - 8); }},
                             CORRUPTION{"screen info past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // The record starts 8 bytes before the end, so a check
                                          // of its start alone would let it through.
                                          Put<UINT32>(B, HEADER_FIELD(ScreenInfoOffset),
                                                      (UINT32)B.size() - 8);
                                        }},
                             CORRUPTION{"page table past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(PageTableOffset), kFar);
                                        }},
                             CORRUPTION{"page table unaligned", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(PageTableOffset),
                                                      HeaderOf(B).PageTableOffset + 1);
                                        }},
                             CORRUPTION{"page count beyond the blob", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // At four bytes a slot this count needs 0x100000000
                                          // bytes, which wraps to 0 in 32-bit arithmetic. A size
                                          // check computed in 32 bits would accept it.
                                          Put<UINT32>(B, HeaderOf(B).PageTableOffset, 0x40000000);
                                        }},
                             CORRUPTION{"page offset past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // Table + 8 is the slot of page 1; page 0 stays valid,
                                          // so the check has to go through every slot.
                                          Put<UINT32>(B, HeaderOf(B).PageTableOffset + 8, kFar);
                                        }},
                             CORRUPTION{
                                 "page control count beyond the blob", EFI_VOLUME_CORRUPTED,
                                 [](auto &B) { Put<UINT32>(B, PageAt(B, 1) + 28, 0x01000000); }},
                             CORRUPTION{"page names a form set that does not exist",
                                        EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, PageAt(B, 1) + 8, 2); }},
                             CORRUPTION{"page parent past the page table", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, PageAt(B, 1) + 18, 2); }},
                             CORRUPTION{"page index not its position", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, PageAt(B, 1) + 16, 0); }},
                             CORRUPTION{"control area past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(ControlAreaOffset), kFar);
                                        }},
                             CORRUPTION{"control offset past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, PageAt(B, 1) + sizeof(PAGE_INFO), kFar);
                                        }},
                             CORRUPTION{"control offset unaligned", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // Offset 4 is a multiple of four and still counts as
                                          // unaligned, so control records need a stricter
                                          // alignment than the 32-bit offsets do.
                                          Put<UINT32>(B, PageAt(B, 1) + sizeof(PAGE_INFO), 4);
                                        }},
                             CORRUPTION{"control defaults past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // None of the three writes touches the page table or the
                                          // page's control offset, so ControlAt finds the same
                                          // record each time.
                                          Put<UINT8>(B, ControlAt(B, 1) + 16, 0xFF);
                                          Put<UINT16>(B, ControlAt(B, 1) + 56, 0xFFFF);
                                          Put<UINT16>(B, ControlAt(B, 1) + 58, 0xFFFF);
                                        }},
                             CORRUPTION{"control default size not its value size",
                                        EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, ControlAt(B, 1) + 58, 1); }},
                             CORRUPTION{
                                 "control names a variable past the table", EFI_VOLUME_CORRUPTED,
                                 [](auto &B) {
                                   // Equal to the number of variables and so the first index
                                   // outside the table; a comparison that is off by one would
                                   // accept it.
                                   Put<UINT32>(B, ControlAt(B, 1) + 8, VARIDX_ENGINE_SETTINGS + 1);
                                 }},
                             CORRUPTION{"control targets a page past the table",
                                        EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, ControlAt(B, 1) + 24, 2); }},
                             CORRUPTION{"control on another page than its own",
                                        EFI_VOLUME_CORRUPTED,
                                        [](auto &B) { Put<UINT16>(B, ControlAt(B, 1) + 22, 0); }},
                             CORRUPTION{"variable table past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(VariableTableOffset), kFar);
                                        }},
                             CORRUPTION{"variable count beyond the blob", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // Four-byte slots for this count take 0x40000000 bytes,
                                          // which lies beyond the blob without wrapping around 32
                                          // bits.
                                          Put<UINT32>(B, HeaderOf(B).VariableTableOffset,
                                                      0x10000000);
                                        }},
                             CORRUPTION{"variable record past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // Variable offsets count from the table, so table +
                                          // offset comes to B.size() - 64. The record starts
                                          // inside the blob, and only a check of its end can
                                          // refuse it.
                                          Put<UINT32>(B, HeaderOf(B).VariableTableOffset + 4,
                                                      (UINT32)B.size() -
                                                          HeaderOf(B).VariableTableOffset - 64);
                                        }},
                             CORRUPTION{"variable record unaligned", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          size_t Slot = HeaderOf(B).VariableTableOffset + 4;
                                          // Two bytes further on the offset is still even, so the
                                          // alignment check must ask for more than that.
                                          Put<UINT32>(B, Slot, Get<UINT32>(B, Slot) + 2);
                                        }},
                             CORRUPTION{"variable name without its NUL", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          size_t Table = HeaderOf(B).VariableTableOffset;
                                          size_t Record =
                                              Table +
                                              Get<UINT32>(B, Table + 4 + 4 * VARIDX_LANGUAGE);
                                          // The name starts 16 bytes into the record. Forty
                                          // characters fill 80 bytes, up to byte 96, and leave no
                                          // terminator where a string read would have to stop.
                                          for (size_t I = 0; I < 40; I++)
                                            Put<CHAR16>(B, Record + 16 + 2 * I, u'x');
                                        }},
                             CORRUPTION{"length table after the GUID table", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // The length table has to end where the GUID table
                                          // begins. Here the difference between the two is -8,
                                          // which would turn into a huge size in unsigned
                                          // arithmetic.
                                          Put<UINT32>(B, HEADER_FIELD(FormLengthTableOffset),
                                                      HeaderOf(B).GuidTableOffset + 8);
                                        }},
                             CORRUPTION{"length table short of the form sets", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // With both tables at the same offset the length table
                                          // has zero bytes, while two form sets need one record.
                                          Put<UINT32>(B, HEADER_FIELD(FormLengthTableOffset),
                                                      HeaderOf(B).GuidTableOffset);
                                        }},
                             CORRUPTION{"GUID table past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(GuidTableOffset), kFar);
                                        }},
                             CORRUPTION{"GUID record past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // The slot of the first GUID record, right after the
                                          // table's 32-bit count.
                                          Put<UINT32>(B, HeaderOf(B).GuidTableOffset + 4, kFar);
                                        }},
                             CORRUPTION{"form-set GUID table past the end", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          Put<UINT32>(B, HEADER_FIELD(FormSetGuidTableOffset),
                                                      kFar);
                                        }},
                             CORRUPTION{"form-set GUID count beyond the blob", EFI_VOLUME_CORRUPTED,
                                        [](auto &B) {
                                          // Four-byte slots for this count take 0x80000000 bytes,
                                          // far more than the blob holds.
                                          Put<UINT32>(B, HeaderOf(B).FormSetGuidTableOffset,
                                                      0x20000000);
                                        }},
                             CORRUPTION{
                                 "form-set GUID records not back to back", EFI_VOLUME_CORRUPTED,
                                 [](auto &B) {
                                   // Table + 8 is the slot of the second form set. Its record
                                   // moves 4 bytes back into the first one and stays four-byte
                                   // aligned, but gFormSetGuidFirst[1] would no longer reach it,
                                   // since the records are indexed as an array.
                                   size_t At = HeaderOf(B).FormSetGuidTableOffset + 8;
                                   Put<UINT32>(B, At, Get<UINT32>(B, At) - 4);
                                 }}),
                         [](const ::testing::TestParamInfo<CORRUPTION> &Info) {
                           std::string Name;
                           for (const char *C = Info.param.Fault; *C != 0; C++) {
                             // Drops spaces and punctuation and capitalizes what follows a space:
                             // "another tool's signature" becomes AnotherToolsSignature, and
                             // "form-set" becomes Formset.
                             if (std::isalnum((unsigned char)*C)) {
                               // Name.empty() is tested first, so C[-1] is never read before the
                               // start of the text.
                               Name += (Name.empty() || C[-1] == ' ') ? (char)std::toupper(*C) : *C;
                             }
                           }
                           return Name;
                         });

// The counterpart of the case that cuts 8 bytes off: the buffer may be longer than the size the
// blob states for itself, but not shorter. The 12 extra bytes are 0xFF and must not be read as
// content.
TEST_F(SetupDataTest, ThePaddingOfASectionAfterTheBlobIsAccepted) {
  std::vector<uint8_t> Blob = GoodBlob();
  Blob.resize(Blob.size() + 12, 0xFF);
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  EXPECT_EQ(ParseSetupData(), EFI_SUCCESS);
}

} // namespace
