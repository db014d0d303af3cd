// The O.C. Profile tool's own rules: the message of each load answer, typed
// names that would leave the folder, names bounded by the path's room,
// report lines cut at 99 characters and the report's bytes, a save that
// replaces an older longer file whole (and a read-only drive refused), and
// the launch refused without a USB volume. Modal runs take one pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/dialog/DialogPage.h"
#include "frontend/ocprofile/OcProfile.h"
#include "frontend/popup/Popups.h"
#include "frontend/usb/UsbFiles.h"
#include "gui/app/Application.h"
#include "gui/core/Widget.h"
#include "gui/input/PointerRouter.h"
#include "platform/Memory.h"
#include "resources/OrnSetupStrings.h"
#include "sim/storage/FileSystem.h"
#include "tests/support/Files.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/UsbStick.h"

namespace {

namespace fs = std::filesystem;
using support::AcpiRootNode;
using support::DevicePathOf;
using support::PciNode;
using support::SataNode;
using support::UsbNode;

// Calls the profile functions directly and checks their answers, the buffers they fill and the
// files they leave. Volumes are host folders that AddVolume installs into the simulated firmware;
// a test adds them first and only then refreshes the volume list or launches the tool. The tool
// keeps its page, volume list and modal flag in globals, so TearDown releases them before the
// platform goes down.
class OcProfileTest : public support::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    gModalOnePass = 1;
  }
  void TearDown() override {
    gModalOnePass = 0;
    OcProfileRelease();
    UsbFreeVolumes();
    FreeDialogPage();
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    CDesktop::GetInstance()->Release();
    for (const std::string &Folder : Folders) {
      // The error_code overload reports failure instead of throwing, so a folder that cannot be
      // removed does not stop the rest of the tear-down.
      std::error_code Error;
      fs::remove_all(Folder, Error);
    }
    PlatformTest::TearDown();
  }
  /// A host folder served as a volume at Path; the folder.
  std::string AddVolume(const std::vector<uint8_t> &Path, bool ReadOnly = false) {
    std::string Folder = support::MakeStickFolder("orn-oc-", {});
    EXPECT_FALSE(Folder.empty());
    // Recorded before the install, so TearDown removes the folder even when the install fails. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    Folders.push_back(Folder);
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(sim::InstallHostFileSystem(Folder, Path, ReadOnly, &Handle), EFI_SUCCESS);
    return Folder;
  }
  // Only the USB port differs between sticks, which is enough to give each its own device path.
  static std::vector<uint8_t> StickPath(uint8_t Port) {
    return DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(Port)});
  }
  std::vector<std::string> Folders;
};

TEST_F(OcProfileTest, EachLoadAnswerHasItsOwnMessage) {
  // Zero alone means success. Three negative answers have their own message, and the remaining
  // ones, positive values included, share the general failure.
  struct Case {
    INTN Answer;
    UINT16 Message;
  } Cases[] = {
      {0, STR_OC_LOADED},
      {-1, STR_OC_LOAD_DAMAGED},
      {-2, STR_OC_LOAD_OTHER_PLATFORM},
      {-3, STR_OC_LOAD_OTHER_CPU},
      {-4, STR_OC_LOAD_FAILED},
      {1, STR_OC_LOAD_FAILED},
      {0x7FFFFFFF, STR_OC_LOAD_FAILED},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(OcProfileLoadMessageId(C.Answer), C.Message) << C.Answer;
  }
}

TEST_F(OcProfileTest, TypedNamesThatWouldLeaveTheFolderAreRefused) {
  // A single dot may stand anywhere after the first letter, even last, but two in a row are
  // refused wherever they are. Separators, a colon and an empty name are refused too.
  struct Case {
    const CHAR16 *Name;
    bool Allowed;
  } Cases[] = {
      {u"abc", true},  {u"a.b", true},    {u"my_profile-2", true}, {u"", false},
      {u"..", false},  {u"a..b", false},  {u"..\\x", false},       {u"a\\b", false},
      {u"a/b", false}, {u"fs1:x", false}, {u"\\", false},          {u"x.", true},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(OcProfileNameAllowed(C.Name) != FALSE, C.Allowed)
        << std::string(C.Name, C.Name + std::char_traits<char16_t>::length(C.Name));
  }
  EXPECT_FALSE(OcProfileNameAllowed(nullptr));
}

TEST_F(OcProfileTest, ANameThatDoesNotFitThePathIsRefusedNotCut) {
  // A folder 340 characters deep leaves room for "abc.CMO" but not for the report's name.
  std::u16string Path = u"fs0:\\" + std::u16string(334, u'd') + u"\\";
  ASSERT_EQ(Path.size(), 340u);
  CHAR16 Out[USB_PATH_MAX];
  EXPECT_TRUE(OcProfileJoinName(Out, USB_PATH_MAX, Path.c_str(), u"abc", u".CMO"));
  EXPECT_EQ(std::u16string(Out), Path + u"abc.CMO");
  // "abc_setting.txt" is 15 characters, so the path would need 355 of them where 349 fit.
  EXPECT_FALSE(OcProfileJoinName(Out, USB_PATH_MAX, Path.c_str(), u"abc", u"_setting.txt"));
  EXPECT_EQ(Out[0], 0) << "nothing of a refused name is left";
  // Exactly at the room: 349 characters and the terminator.
  std::u16string Name(349 - Path.size() - 4, u'n');
  // The name is 349 - 340 - 4 = 5 letters long. One letter more makes 350 characters and leaves no
  // room for the terminator.
  EXPECT_TRUE(OcProfileJoinName(Out, USB_PATH_MAX, Path.c_str(), Name.c_str(), u".CMO"));
  Name.push_back(u'n');
  EXPECT_FALSE(OcProfileJoinName(Out, USB_PATH_MAX, Path.c_str(), Name.c_str(), u".CMO"));
}

TEST_F(OcProfileTest, ReportLinesAreCutAt99AndTheReportIsTheMarkTheStampAndCrLfLines) {
  CHAR16 Line[OC_REPORT_LINE_CHARS];
  OcProfileFormatLine(Line, u"SVM Mode", u"Enabled");
  EXPECT_EQ(std::u16string(Line), u"SVM Mode [Enabled]");
  std::u16string Long(150, u'p');
  // The full line would be 150 + 4 = 154 characters. The cut falls inside the name, so the
  // bracketed value is lost altogether.
  OcProfileFormatLine(Line, Long.c_str(), u"v");
  EXPECT_EQ(std::u16string(Line), std::u16string(99, u'p'));

  EFI_TIME Time = {};
  Time.Year = 2026;
  Time.Month = 1;
  Time.Day = 2;
  Time.Hour = 3;
  Time.Minute = 4;
  Time.Second = 5;
  CHAR16 First[] = u"A [1]";
  CHAR16 Second[] = u"B [x]";
  CHAR16 *Lines[] = {First, Second};
  CHAR16 *Report = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(OcProfileBuildReport(&Time, Lines, 2, &Report, &Size), EFI_SUCCESS);
  std::u16string Want = u"\xFEFF[2026/01/02 03:04:05]\r\nA [1]\r\nB [x]\r\n";
  // Size counts bytes: the mark, 21 characters of stamp, two lines of 5 and three line ends make
  // 38 characters, or 76 bytes.
  ASSERT_EQ(Size, Want.size() * sizeof(CHAR16)) << "no terminator";
  EXPECT_EQ(std::u16string(Report, Size / sizeof(CHAR16)), Want);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Report);
  // The mark U+FEFF is stored low byte first, which tells a reader the text is little-endian
  // UTF-16.
  EXPECT_EQ(Bytes[0], 0xFF);
  EXPECT_EQ(Bytes[1], 0xFE);
  // The builder allocates the report and the caller frees it.
  FreeAndNull(&Report);
  EXPECT_EQ(OcProfileBuildReport(&Time, Lines, 0, &Report, &Size), EFI_INVALID_PARAMETER)
      << "a report without lines is not built";
}

TEST_F(OcProfileTest, ASaveReplacesAnOlderLongerFileWholeAndAReadOnlyDriveIsRefused) {
  std::string Stick = AddVolume(StickPath(3));
  std::string Locked = AddVolume(StickPath(4), true);
  std::ofstream(Stick + "/abc.CMO", std::ios::binary) << std::string(300, 'o');
  // Written straight to the host folder; read-only holds only for access through the simulated
  // volume.
  std::ofstream(Locked + "/abc.CMO", std::ios::binary) << "old";
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  ASSERT_EQ(gUsbVolumes.UsbVolumeCount, 2u);
  const char Profile[] = "PROFILE";
  // The length is 7, not sizeof(Profile), which would add the terminator. Overwriting without
  // truncating would leave 293 of the old 300 bytes behind.
  EXPECT_EQ(OcProfileWriteFile(u"fs0:\\abc.CMO", Profile, 7), EFI_SUCCESS);
  EXPECT_EQ(support::ReadFileText(Stick + "/abc.CMO"), "PROFILE") << "no stale tail";
  EXPECT_EQ(OcProfileWriteFile(u"fs1:\\abc.CMO", Profile, 7), EFI_NOT_STARTED);
  EXPECT_EQ(support::ReadFileText(Locked + "/abc.CMO"), "old");
  EXPECT_EQ(OcProfileWriteFile(u"fs9:\\abc.CMO", Profile, 7), EFI_NOT_STARTED) << "no such volume";
}

TEST_F(OcProfileTest, WithoutAUsbVolumeTheLaunchTellsTheUserAndRefuses) {
  // A SATA disk is a volume, but not a USB drive.
  AddVolume(DevicePathOf({AcpiRootNode(), PciNode(0x17, 0), SataNode(0)}));
  // The message's modal loop ends after one pass, so the launch returns here instead of waiting
  // for an answer.
  EXPECT_EQ(OcProfileLaunch(nullptr), EFI_LOAD_ERROR);
  EXPECT_EQ(gOcProfilePage, nullptr) << "no page was built";
  EXPECT_EQ(gUsbVolumes.UsbVolumeCount, 0u);
  EXPECT_EQ(ModalPopupFlag, 0);
}

} // namespace
