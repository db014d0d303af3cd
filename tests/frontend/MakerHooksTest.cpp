// The maker's hook rows: a pending reset, the black image on large screens,
// the CMOS flag before the setup reset, the CPU-family copies; and the
// Secure Boot signature-list check, valid and malformed chains named after
// their faults.
#include "boot/PlatformHooks.h"
#include "boot/post/PostScreen.h"
#include "boot/post/PostUiOverride.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/ImageAuthentication.h"
#include "boot/bootmgr/LegacyOrder.h"
#include "platform/uefi/DevicePath.h"
#include "sim/board/LegacyBios.h"
#include "sim/console/Console.h"
#include "sim/gop/Gop.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/frontend/BoardFixture.h"
#include "tests/support/Bmp.h"
#include "tools/fvbuild/FvBuild.h"

namespace {

using board_test::BoardTest;

TEST_F(BoardTest, APendingResetIsClearedAndDoneWithItsType) {
  // A real ResetSystem does not come back. The simulated one is told to return so that the test
  // can look at what the hook left behind.
  sim::SetResetSystemReturns(true);
  sim::SetResetRequest(true, EfiResetWarm);
  size_t Before = sim::LogLines().size();
  EXPECT_EQ(HookPendingReset(), EFI_SUCCESS);
  EXPECT_FALSE(sim::ResetRequestPending());
  bool Reset = false;
  // Reads only the log lines added since Before, so a reset logged during set-up cannot satisfy
  // the check. Finding "warm" shows that the type of the request was passed on.
  for (size_t I = Before; I < sim::LogLines().size(); I++) {
    Reset |= sim::LogLines()[I].find("warm status=") != std::string::npos;
  }
  EXPECT_TRUE(Reset);
  // Nothing pending: no reset.
  Before = sim::LogLines().size();
  // The first call cleared the request, so this one must succeed without a reset. The search is
  // for "status=" without a type, which would catch a reset of any kind.
  EXPECT_EQ(HookPendingReset(), EFI_SUCCESS);
  for (size_t I = Before; I < sim::LogLines().size(); I++) {
    EXPECT_EQ(sim::LogLines()[I].find("status="), std::string::npos) << sim::LogLines()[I];
  }
}

TEST_F(BoardTest, TheCmosSetupFlagIsClearedByReadModifyWrite) {
  // 0x07 is binary 111 and the result 0x05 is 101: bit 1 is cleared and its two neighbours stay
  // set. A plain write of 0 would fail here.
  sim::SetCmos(0x84, 0x07);
  size_t Before = sim::HardwareLog().size();
  EXPECT_EQ(ClearCmosFlagOnExit(), EFI_SUCCESS);
  EXPECT_EQ(sim::CmosValue(0x84), 0x05);
  // Each entry is (write, port, value). Accesses of other kinds in the hardware log are left out,
  // so the comparison covers port traffic only.
  std::vector<std::tuple<bool, uint64_t, uint64_t>> Io;
  for (size_t I = Before; I < sim::HardwareLog().size(); I++) {
    const sim::HwAccess &A = sim::HardwareLog()[I];
    if (A.Kind == "io") {
      Io.emplace_back(A.Write, A.Address, A.Value);
    }
  }
  // Port 0x72 selects the CMOS byte and 0x73 carries its data. The index is written once and
  // serves both the read of 0x07 and the write of 0x05; the comparison is exact, so an extra or
  // reordered access fails.
  EXPECT_EQ(Io, (std::vector<std::tuple<bool, uint64_t, uint64_t>>{
                    {true, 0x72, 0x84}, {false, 0x73, 0x07}, {true, 0x73, 0x05}}));
}

TEST_F(BoardTest, CpuFamilyHooksKeepACopyOnlyOnTheirProcessor) {
  // The hooks return EFI_SUCCESS whether or not they keep anything, so the number of pool blocks
  // is what tells the two apart.
  size_t Blocks = sim::Pool().Blocks;
  EXPECT_EQ(HookCpuFamilyAmdSetupA(), EFI_SUCCESS); // the board's own CPU: nothing
  EXPECT_EQ(HookCpuFamilyReadAmdSetup(), EFI_SUCCESS);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
  sim::SetCpuSignature(0x00810F10, 0x20000000);
  // Under this signature the A and C hooks add no block; the B hook below is the one that does.
  EXPECT_EQ(HookCpuFamilyAmdSetupA(), EFI_SUCCESS);
  EXPECT_EQ(HookCpuFamilyAmdSetupC(), EFI_SUCCESS);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
  EXPECT_EQ(HookCpuFamilyAmdSetupB(), EFI_SUCCESS);
  // The earlier copy has to be released when the new one is stored. Otherwise the count would be
  // Blocks + 2.
  EXPECT_EQ(HookCpuFamilyAmdSetupB(), EFI_SUCCESS); // a second run replaces the copy
  EXPECT_EQ(sim::Pool().Blocks, Blocks + 1);
  sim::SetCpuSignature(0x00870F10, 0x20000000);
  EXPECT_EQ(HookCpuFamilyReadAmdSetup(), EFI_SUCCESS);
  // Under the other signature the count stays at one block above the start, so no second copy is
  // held beside the first.
  EXPECT_EQ(sim::Pool().Blocks, Blocks + 1);
}

/// A legacy option of Devices devices (BBS hard disk group) as Boot0001, and BootCurrent naming it.
struct LegacyOption {
  // Option.DevicePath points into this vector and gBootOptions points at Option, so the object has
  // to stay where it is, uncopied, until the end of its scope.
  std::vector<uint8_t> Path;
  BOOT_OPTION Option = {};

  // FirstType changes the type of the first node and leaves its subtype as BBS. That allows a path
  // which differs from a legacy one in this single byte.
  explicit LegacyOption(uint16_t Devices, uint8_t FirstType = BBS_DEVICE_PATH) {
    BBS_BBS_DEVICE_PATH Node = {};
    Node.Header.Type = FirstType;
    Node.Header.SubType = BBS_BBS_DP;
    // The length in the header is what leads a reader from this node to the next, so it must equal
    // the bytes copied into Path for the end node to be found.
    SetDevicePathNodeLength(&Node.Header, sizeof(Node));
    Node.DeviceType = 2;
    const uint8_t *N = reinterpret_cast<const uint8_t *>(&Node);
    Path.assign(N, N + sizeof(Node));
    // The end-of-path node: type 0x7F, subtype 0xFF, and the length 4 as a little-endian 16-bit
    // value.
    const uint8_t End[4] = {0x7F, 0xFF, 4, 0};
    Path.insert(Path.end(), End, End + 4);
    Option.OptionNumber = 1;
    Option.Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
    // Taken after the last insert, since growing the vector could move its buffer and leave this
    // pointer behind.
    Option.DevicePath = Path.data();
    Option.DeviceCount = Devices;
    gBootOptions = &Option;
    gBootOptionCount = 1;
    // The bytes {1, 0} are the little-endian number 1 and have to match OptionNumber above, so
    // that BootCurrent names this option.
    EXPECT_EQ(sim::PutVariable(u"BootCurrent", support::kGlobalGuid, 6, {1, 0}), EFI_SUCCESS);
  }
  // The globals point into this object, so they are reset before it goes away. gLegacyBios is
  // cleared as well, which lets the next scope start without a protocol pointer from this one.
  ~LegacyOption() {
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    gLegacyBios = nullptr;
  }
};

TEST_F(BoardTest, ALegacyGroupThatFailedBootsItsRemainingDevices) {
  sim::LegacyBiosOptions Options;
  // Makes a legacy boot attempt return, with EFI_NOT_FOUND, so the hook can carry on to the next
  // device of the group.
  Options.BootEndsBoot = false;
  Options.BootResult = EFI_NOT_FOUND;
  ASSERT_EQ(sim::InstallLegacyBios(Options), EFI_SUCCESS);
  {
    LegacyOption Group(3);
    EXPECT_EQ(HookLegacyBootCurrent(), EFI_SUCCESS);
    // The group has three devices and the first counts as already tried, which leaves 2 calls.
    ASSERT_EQ(sim::LegacyBootCalls().size(), 2u);
    EXPECT_EQ(sim::LegacyBootCalls()[0].Path, Group.Path);
  }
  {
    LegacyOption Single(1);
    EXPECT_EQ(HookLegacyBootCurrent(), EFI_SUCCESS);
    // The call list keeps growing through the test, so a count still at 2 means that this option
    // added none. A group of one has no device left after the failed one.
    EXPECT_EQ(sim::LegacyBootCalls().size(), 2u);
  }
  {
    // With a media node in front the path is not a legacy one, although subtype and device count
    // would fit.
    LegacyOption NotLegacy(3, MEDIA_DEVICE_PATH);
    EXPECT_EQ(HookLegacyBootCurrent(), EFI_SUCCESS);
    EXPECT_EQ(sim::LegacyBootCalls().size(), 2u);
  }
}

// ---- the large-screen image ----------------------------------------------------------------

std::vector<uint8_t> RedBmp() {
  // Red differs both from the white screen and from the black the hook should draw, so a pixel
  // shows whether it was untouched, copied as it is, or blackened.
  return support::PixelBmp(64, 32, 24, {}, [](int, int) { return 0xFF0000u; });
}

class UhdLogoTest : public BoardTest {
protected:
  // gGop points at the simulated consoles' protocol, so it is cleared once they are shut down and
  // before the base fixture continues its own tear-down.
  void TearDown() override {
    sim::ShutdownConsoles();
    gGop = nullptr;
    BoardTest::TearDown();
  }

  // Offers a single mode that is also the native one, so the hook sees exactly this resolution.
  // The white fill gives undrawn pixels the known value 0xFFFFFF.
  void Screen(uint32_t Width, uint32_t Height) {
    sim::ConsoleOptions Options;
    Options.Pointer = false;
    Options.Gop.Modes = {{Width, Height}};
    Options.Gop.StartMode = 0;
    Options.Gop.Native = {Width, Height};
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    gGop = sim::GopProtocol();
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL White = {0xFF, 0xFF, 0xFF, 0};
    ASSERT_EQ(gGop->Blt(gGop, &White, EfiBltVideoFill, 0, 0, 0, 0, Width, Height, 0), EFI_SUCCESS);
  }

  // Wraps the image as a raw section of a file named by the logo GUID and installs the volume
  // holding it. The second GUID only names the volume.
  static void Volume(std::vector<uint8_t> Image) {
    fvbuild::Volume V;
    fvbuild::File F;
    F.Name = gVelkUhdLogoFileGuid;
    F.Sections.push_back(fvbuild::RawSection(std::move(Image)));
    V.Files.push_back(F);
    EFI_HANDLE Handle = nullptr;
    EFI_GUID Name = {0x2B0A6E55, 0x41C7, 0x4E3D, {0x9F, 0x10, 0x77, 0xC2, 0x3A, 0x5D, 0x0B, 0x20}};
    ASSERT_EQ(sim::InstallFirmwareVolume(fvbuild::BuildVolume(V), &Name, &Handle), EFI_SUCCESS);
  }

  // Writes the variable with 29 bytes, all zero but byte 7. The tests use 0 to let the image be
  // drawn and 1 to hold it back.
  static void BoardItemControl(uint8_t Byte7) {
    std::vector<uint8_t> Control(29, 0);
    Control[7] = Byte7;
    ASSERT_EQ(sim::PutVariable(u"SIBoardItemControl", gOrnBoardItemControlGuid, support::kNvBsRt,
                               Control),
              EFI_SUCCESS);
  }

  // Looks for a buffer-to-video copy. The white fill in Screen is a different operation and would
  // not count, even without the log being cleared.
  static bool Drawn() {
    for (const sim::BltCall &Call : sim::BltLog()) {
      if (Call.Operation == EfiBltBufferToVideo) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(UhdLogoTest, A4KScreenGetsTheImageWithEveryPixelBlack) {
  Screen(3840, 2160);
  BoardItemControl(0);
  Volume(RedBmp());
  sim::ClearBltLog();
  EXPECT_EQ(HookDrawUhdLogo(), EFI_SUCCESS);
  EXPECT_TRUE(Drawn());
  // Centred at the bottom edge: 64 x 32 black where the red image would be.
  EXPECT_EQ(sim::FramePixel(1920, 2160 - 16), 0u);
  // The image is 64 wide around 1920, so it covers x 1888 to 1951, and y 2128 to 2159. The pixel
  // at x 1920 lies inside; the one at x 1880 is 8 pixels left of the edge and must still be white.
  EXPECT_EQ(sim::FramePixel(1920 - 40, 2160 - 16), 0xFFFFFFu);
  EXPECT_EQ(gDirtyRectMode, 0);
}

struct UhdCase {
  const char *Name;
  uint32_t Width, Height;
  uint8_t Byte7;
  // A function and not the bytes, so the image is built when the test runs and not while the table
  // is initialised. The lambdas capture nothing and so convert to this pointer.
  std::vector<uint8_t> (*Image)();
};

// Each case departs in one point from the set-up that does draw: the resolution, the board item
// byte, the file format or the file's length.
const UhdCase kNotDrawn[] = {
    {"A1440pScreen", 2560, 1440, 0, [] { return RedBmp(); }},
    {"TheBoardItemByteSet", 3840, 2160, 1, [] { return RedBmp(); }},
    {"AJpegFile", 3840, 2160, 0,
     [] { return std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}; }},
    {"ABmpHeaderCutShort", 3840, 2160, 0,
     [] {
       std::vector<uint8_t> B = RedBmp();
       // A BMP's file header of 14 bytes and info header of 40 make 54, so 53 bytes end one short
       // of complete headers.
       B.resize(53);
       return B;
     }},
};

class UhdLogoNotDrawn : public UhdLogoTest, public ::testing::WithParamInterface<UhdCase> {};

TEST_P(UhdLogoNotDrawn, LeavesTheScreenAlone) {
  Screen(GetParam().Width, GetParam().Height);
  BoardItemControl(GetParam().Byte7);
  Volume(GetParam().Image());
  sim::ClearBltLog();
  // Declining to draw is not an error for the hook, so the status is the same as for a drawn image
  // and the log has to decide.
  EXPECT_EQ(HookDrawUhdLogo(), EFI_SUCCESS);
  EXPECT_FALSE(Drawn());
}

INSTANTIATE_TEST_SUITE_P(Cases, UhdLogoNotDrawn, ::testing::ValuesIn(kNotDrawn),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- signature lists ------------------------------------------------------------------------

constexpr EFI_GUID kOwner = {0x0AA0BEEF, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

/// One signature list of Count signatures of SignatureSize bytes (owner GUID + data).
std::vector<uint8_t> List(const EFI_GUID &Type, uint32_t SignatureSize, uint32_t Count,
                          uint32_t HeaderSize = 0) {
  // The list size covers the 28-byte head, the optional header and all signatures. Three SHA-256
  // entries give 28 + 0 + 48 * 3 = 172 bytes.
  EFI_SIGNATURE_LIST Head = {Type, 28 + HeaderSize + SignatureSize * Count, HeaderSize,
                             SignatureSize};
  std::vector<uint8_t> Out(Head.SignatureListSize, 0x5C);
  std::memcpy(Out.data(), &Head, sizeof(Head));
  for (uint32_t I = 0; I < Count; I++) {
    // The owner GUID opens each signature. The copy is limited to SignatureSize because one case
    // uses 15 bytes, less than a GUID, where a full copy would run past the end of the last
    // signature.
    std::memcpy(Out.data() + 28 + HeaderSize + I * SignatureSize, &kOwner,
                std::min<size_t>(sizeof(kOwner), SignatureSize));
  }
  return Out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> Out;
  for (const auto &P : Parts) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  return Out;
}

// Overwrites one 32-bit field in a copy, so the shared lists stay intact. In the first list's
// head, offset 16 is the list size and offset 24 the signature size.
std::vector<uint8_t> Patch(std::vector<uint8_t> Data, size_t Offset, uint32_t Value) {
  std::memcpy(Data.data() + Offset, &Value, 4);
  return Data;
}

struct SignatureCase {
  const char *Name;
  std::vector<uint8_t> Data;
  EFI_STATUS Status;
  // Compared for accepted chains only; it is the total over all lists, such as 3 + 1 = 4 for the
  // X.509 list behind the SHA-256 one.
  UINTN Count;
};

// This list and the next must be defined ahead of the case table, which copies and patches them
// while it is being initialised.
const std::vector<uint8_t> kSha256 = List(gEfiCertSha256Guid, 48, 3);
const std::vector<uint8_t> kX509 = List(gEfiCertX509Guid, 620, 1);

// The refused chains aim at one fault each. In "above-128k" both lists are well formed, with 28 +
// 2730 * 48 = 131068 and 124 bytes; together they make 131192, over 131072. In
// "signatures-not-filling-the-list", 620 bytes of data leave 20 over after one signature of 600.
// In "sha256-signature-not-48" the two 64-byte signatures fill their list exactly, so the size
// fixed by the type is what fails.
const SignatureCase kSignatureCases[] = {
    {"Sha256ThreeSignatures", kSha256, EFI_SUCCESS, 3},
    {"X509AfterSha256", Cat({kSha256, kX509}), EFI_SUCCESS, 4},
    {"X509Sha384Hash", List(gEfiCertX509Sha384Guid, 16 + 48 + 16, 2), EFI_SUCCESS, 2},
    {"ExternalManagement", List(gEfiCertExternalManagementGuid, 17, 1), EFI_SUCCESS, 1},
    {"Rsa2048Sha1", List(gEfiCertRsa2048Sha1Guid, 16 + 256, 1), EFI_SUCCESS, 1},
    {"no-data", {}, EFI_SECURITY_VIOLATION, 0},
    {"above-128k", Cat({List(gEfiCertSha256Guid, 48, 2730), List(gEfiCertSha256Guid, 48, 2)}),
     EFI_SECURITY_VIOLATION, 0},
    {"remainder-after-the-last-list", Cat({kSha256, {1, 2, 3}}), EFI_SECURITY_VIOLATION, 0},
    {"remainder-of-a-whole-header", Cat({kSha256, std::vector<uint8_t>(28, 0)}),
     EFI_SECURITY_VIOLATION, 0},
    {"list-past-the-end", std::vector<uint8_t>(kX509.begin(), kX509.end() - 1),
     EFI_SECURITY_VIOLATION, 0},
    {"unknown-type", List(kOwner, 48, 1), EFI_SECURITY_VIOLATION, 0},
    {"sha1-type", List(gEfiCertSha1Guid, 36, 1), EFI_SECURITY_VIOLATION, 0},
    {"list-size-44", Patch(kSha256, 16, 44), EFI_SECURITY_VIOLATION, 0},
    {"signature-header", List(gEfiCertX509Guid, 48, 1, 4), EFI_SECURITY_VIOLATION, 0},
    {"signature-size-0", Patch(kX509, 24, 0), EFI_SECURITY_VIOLATION, 0},
    {"signature-below-a-guid", List(gEfiCertX509Guid, 15, 4), EFI_SECURITY_VIOLATION, 0},
    {"signatures-not-filling-the-list", Patch(kX509, 24, 600), EFI_SECURITY_VIOLATION, 0},
    {"sha256-signature-not-48", List(gEfiCertSha256Guid, 64, 2), EFI_SECURITY_VIOLATION, 0},
};

class SignatureLists : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureLists, AreCheckedToTheirEnd) {
  const SignatureCase &C = GetParam();
  // 99 matches no expected count. A refused chain must leave it in place, so a partial count from
  // the lists before the fault would be noticed.
  UINTN Count = 99;
  EXPECT_EQ(CheckSignatureLists(C.Data.empty() ? nullptr : C.Data.data(), C.Data.size(), &Count),
            C.Status);
  EXPECT_EQ(Count, C.Status == EFI_SUCCESS ? C.Count : 99u);
  // An exact-size heap copy: a read past the data is caught under ASan.
  if (!C.Data.empty()) {
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[C.Data.size()]);
    std::memcpy(Exact.get(), C.Data.data(), C.Data.size());
    // Also shows that the count is optional: a null pointer gives the same status.
    EXPECT_EQ(CheckSignatureLists(Exact.get(), C.Data.size(), nullptr), C.Status);
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, SignatureLists, ::testing::ValuesIn(kSignatureCases),
                         [](const auto &Info) {
                           std::string Name = Info.param.Name;
                           for (char &Ch : Name) {
                             // GoogleTest does not accept a hyphen in a parameter name, so the
                             // names in the table are rewritten here with underscores.
                             Ch = Ch == '-' ? '_' : Ch;
                           }
                           return Name;
                         });

} // namespace
