// The volume list, volume paths, file reads and writes and the filtered
// directory listing over hosted volumes with real device paths.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/usb/UsbFiles.h"
#include "platform/Memory.h"
#include "tests/support/PlatformFixture.h"
#include "tests/support/UsbStick.h"

namespace {

namespace fs = std::filesystem;
using support::AcpiRootNode;
using support::DevicePathOf;
using support::PathNode;
using support::PciNode;
using support::SataNode;
using support::UsbNode;

// Turns host folders into volumes with made-up device paths and checks how the Usb functions
// classify, number, open and list them. AddVolume installs a folder, and UsbRefreshVolumes then
// fills the global gUsbVolumes, which is passed to the open and list calls. A test therefore adds
// its volumes first, refreshes next and only then opens files. Volumes are numbered from 0 in the
// order they were added, and that number is the N of an fsN path. Tear-down empties the global
// table again.
std::vector<uint8_t> CdromNode() {
  return PathNode(0x04, 0x02, std::vector<uint8_t>(20, 0));
}
// The 38 bytes are the body alone; with the four-byte header of a UEFI device path node they make
// up the 42 bytes of a hard drive node. The tests need its type only, so the body is zero.
std::vector<uint8_t> PartitionNode() {
  return PathNode(0x04, 0x01, std::vector<uint8_t>(38, 0));
}

// A null title becomes the text "(null)", so a missing string shows up as a failed comparison;
// building a string from a null pointer would be undefined.
std::u16string Wide(const CHAR16 *Text) {
  return Text != nullptr ? std::u16string(Text) : std::u16string(u"(null)");
}
// Widens each char to one unit, which is right for plain ASCII, the only text passed in here.
std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

class UsbFilesTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options = support::PlatformOptions::WithoutHii();
    Options.ImageHandle = true;
    return Options;
  }

  void TearDown() override {
    // gUsbVolumes outlives the test, so its contents are freed before the platform they came from
    // is taken down.
    UsbFreeVolumes();
    for (const std::string &Folder : mFolders) {
      std::error_code Error;
      // The overload with an error code does not throw on a file-system error, so one folder that
      // cannot be removed does not keep the others or the base tear-down from being handled.
      fs::remove_all(Folder, Error);
    }
    PlatformTest::TearDown();
  }

  /// A fresh host folder whose own name (the volume label) is Label plus six characters.
  std::string Folder(const std::string &Label) {
    std::string Made = support::MakeStickFolder(Label, {});
    EXPECT_FALSE(Made.empty());
    // Remembered here, so that tear-down removes the folder even when the test stops early at an
    // assertion.
    mFolders.push_back(Made);
    return Made;
  }

  // The order of calls fixes the volume numbers: the first folder added becomes fs0. The returned
  // host path lets a test put files into the volume or read them back past the firmware calls.
  std::string AddVolume(const std::string &Label, const std::vector<uint8_t> &Path) {
    std::string Made = Folder(Label);
    support::InstallStickFolder(Made, Path);
    return Made;
  }

  static void WriteFile(const std::string &Path, const std::string &Bytes) {
    fs::create_directories(fs::path(Path).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any firmware call can read it.
    std::ofstream(Path, std::ios::binary) << Bytes;
  }

  static UINT64 MiB(const std::string &Folder) {
    struct statvfs Fs = {};
    EXPECT_EQ(statvfs(Folder.c_str(), &Fs), 0);
    // Whole size of the host file system in units of 2^20 bytes, cut down: 262144 blocks of 4096
    // bytes give 1024. The cast keeps the product in 64 bits.
    return ((UINT64)Fs.f_blocks * Fs.f_frsize) >> 20;
  }

  std::vector<std::string> mFolders;
};

// The walk decides by the volume's own bus: the first messaging node is USB
// (a PCI bridge before it does not matter), no other bus comes first, and a
// CD-ROM on a USB drive is a CD-ROM.
TEST_F(UsbFilesTest, DevicePathsDecideWhichVolumesAreUsb) {
  // In the SATA case the ACPI and PCI nodes are passed over and the SATA node, as the first
  // messaging node, settles the answer, so the USB node after it no longer counts. A path without
  // any messaging node gives FALSE as well.
  struct CASE {
    const char *Name;
    std::vector<uint8_t> Path;
    BOOLEAN Usb;
  } Cases[] = {
      {"stick", DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(3), PartitionNode()}),
       TRUE},
      {"stick behind a PCI bridge",
       DevicePathOf({AcpiRootNode(), PciNode(0x1C, 0), PciNode(0, 0), UsbNode(1), UsbNode(2)}),
       TRUE},
      {"SATA disk with a USB node after its bus",
       DevicePathOf({AcpiRootNode(), PciNode(0x17, 0), SataNode(0), UsbNode(1), PartitionNode()}),
       FALSE},
      {"USB CD-ROM", DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(4), CdromNode()}),
       FALSE},
      {"no bus at all", DevicePathOf({AcpiRootNode(), PciNode(0x14, 0)}), FALSE},
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ(
        UsbDevicePathIsUsb(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Case.Path.data()),
                           Case.Path.size()),
        Case.Usb)
        << Case.Name;
  }
  // A node whose length runs past the bytes given is never read.
  std::vector<uint8_t> Cut = DevicePathOf({PciNode(0x14, 0), UsbNode(3)});
  // The vector holds the whole path, but only 6 bytes are declared. A UEFI PCI node takes up just
  // that much, so the USB node lies past the end and must not turn the answer to TRUE.
  EXPECT_FALSE(
      UsbDevicePathIsUsb(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Cut.data()), 6));
  // Type 3 and subtype 5 say USB, but the length field is 0. That is shorter than the node's own
  // header and would never move a walk forward, so the node is refused whatever its type says.
  std::vector<uint8_t> ZeroLength = {0x03, 0x05, 0x00, 0x00};
  EXPECT_FALSE(UsbDevicePathIsUsb(
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(ZeroLength.data()), ZeroLength.size()));
}

TEST_F(UsbFilesTest, VolumeListMarksUsbVolumesAndNumbersTheirTitlesApart) {
  // Volume 0. The five volumes alternate between kinds on purpose, so that the USB numbering
  // drifts away from the volume numbering.
  std::string Disk = AddVolume("sata", DevicePathOf({AcpiRootNode(), PciNode(0x17, 0), SataNode(0),
                                                     UsbNode(1), PartitionNode()}));
  std::string Stick = AddVolume(
      "usb", DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(3), PartitionNode()}));
  AddVolume("cd", DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(4), CdromNode()}));
  std::string Bridged =
      AddVolume("pci", DevicePathOf({AcpiRootNode(), PciNode(0x1C, 0), PciNode(0, 0), UsbNode(1)}));
  // The label is longer than the file-system information buffer holds.
  AddVolume("a-label-far-too-long-",
            DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(5), PartitionNode()}));

  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  ASSERT_EQ(gUsbVolumes.VolumeCount, 5u);
  ASSERT_EQ(gUsbVolumes.UsbVolumeCount, 3u);
  EXPECT_EQ(std::vector<UINT8>(gUsbVolumes.UsbFlags, gUsbVolumes.UsbFlags + 5),
            (std::vector<UINT8>{0, 1, 0, 1, 1}));
  EXPECT_EQ(Wide(gUsbVolumes.VolumePaths[3]), u"fs3:\\");
  EXPECT_EQ(Wide(gUsbVolumes.VolumeTitles[0]),
            Wide("fs0:\\ [" + std::to_string(MiB(Disk)) + " MB]"));
  // When the label does not fit, the size is left out and the title is the bare path. The volume
  // itself stays in the list and still counts as USB.
  EXPECT_EQ(Wide(gUsbVolumes.VolumeTitles[4]), u"fs4:\\");
  // Maps a USB number to its volume number: USB volume 1 is volume 3, because the SATA disk and
  // the CD-ROM are skipped.
  EXPECT_EQ(std::vector<UINT64>(gUsbVolumes.UsbToVolume, gUsbVolumes.UsbToVolume + 3),
            (std::vector<UINT64>{1, 3, 4}));
  // The titles count the USB volumes; the paths keep the volume index.
  EXPECT_EQ(Wide(gUsbVolumes.UsbTitles[0]),
            Wide("fs0:\\ [USB " + std::to_string(MiB(Stick)) + " MB]"));
  // The first stick shows both numberings at once: it is USB volume 0, so its title begins with
  // fs0, but volume 1, so its path is fs1. Only the path can be used for opening.
  EXPECT_EQ(Wide(gUsbVolumes.UsbPaths[0]), u"fs1:\\");
  EXPECT_EQ(Wide(gUsbVolumes.UsbTitles[1]),
            Wide("fs1:\\ [USB " + std::to_string(MiB(Bridged)) + " MB]"));
  EXPECT_EQ(Wide(gUsbVolumes.UsbPaths[1]), u"fs3:\\");
  EXPECT_EQ(Wide(gUsbVolumes.UsbTitles[2]), u"fs4:\\");
  EXPECT_EQ(gUsbVolumes.Spare, nullptr);

  // Tear-down calls this once more, so freeing an already empty table has to work too.
  EXPECT_EQ(UsbFreeVolumes(), EFI_SUCCESS);
  EXPECT_EQ(gUsbVolumes.VolumeCount, 0u);
  EXPECT_EQ(gUsbVolumes.UsbVolumeCount, 0u);
}

TEST_F(UsbFilesTest, NoVolumeAnswersUnsupportedAndOpensNothing) {
  EXPECT_EQ(UsbRefreshVolumes(), EFI_UNSUPPORTED);
  EXPECT_EQ(gUsbVolumes.VolumeCount, 0u);
  // With a volume count of 0 even fs0 is out of range, so opening and listing both answer null.
  EXPECT_EQ(UsbOpenFile(&gUsbVolumes, u"fs0:\\a.cap", EFI_FILE_MODE_READ), nullptr);
  const CHAR16 *Filters[] = {u".cap", u".CAP"};
  EXPECT_EQ(UsbListDirectory(&gUsbVolumes, u"fs0:\\", Filters, 2), nullptr);
}

TEST_F(UsbFilesTest, VolumePrefixesAndTrimming) {
  // Blanks before the digits are skipped, and a prefix without digits gives 0. The value
  // 18446744073709551615 is the largest that 64 bits hold; one more, or a longer number, stays at
  // that limit and does not wrap round to a small volume number.
  struct CASE {
    const CHAR16 *Path;
    UINT64 Volume;
  } Cases[] = {
      {u"fs0:\\", 0},
      {u"fs12:\\dir\\file.cap", 12},
      {u"fs 7:", 7},
      {u"FS3:", 0}, // the letters are lower case: no digits follow them
      {u"fs18446744073709551615:", ~0ULL},
      {u"fs18446744073709551616:", ~0ULL},
      {u"fs99999999999999999999999999:", ~0ULL},
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ(UsbSplitVolumePrefix(Case.Path), Case.Volume);
  }
  // Trimming works in place, so the text must be a writable array. Both ends lose all their
  // backslashes while the one between a and b stays.
  CHAR16 Text[] = u"\\\\a\\b\\\\";
  TrimChar(Text, u'\\');
  EXPECT_EQ(Wide(Text), u"a\\b");
  // Text made up of nothing but the trimmed character must end as an empty string, without the
  // scan running off either end.
  CHAR16 All[] = u"ffff";
  TrimChar(All, u'f');
  EXPECT_EQ(Wide(All), u"");
}

TEST_F(UsbFilesTest, OpensReadsAndWritesByVolumePath) {
  std::vector<std::string> Folders;
  // Thirteen volumes make the last number 12, so a reader that stopped after one digit would look
  // in fs1, where the file does not exist.
  for (int Index = 0; Index < 13; Index++) {
    Folders.push_back(
        AddVolume("v", DevicePathOf({PciNode(0x14, 0), UsbNode((uint8_t)Index), PartitionNode()})));
  }
  WriteFile(Folders[12] + "/dir/file.bin", "twelve's file");
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);

  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, u"fs12:\\dir\\file.bin", EFI_FILE_MODE_READ);
  ASSERT_NE(File, nullptr);
  VOID *Data = nullptr;
  UINT64 Size = 0;
  // The result and Size both give the bytes read. The buffer is allocated for the caller, who has
  // to free it, as is done after each successful read here.
  EXPECT_EQ(UsbReadFile(File, &Data, &Size, 0), 13u);
  EXPECT_EQ(Size, 13u);
  EXPECT_EQ(std::string((const char *)Data, 13), "twelve's file");
  FreeAndNull(&Data);
  // A first guess smaller than the information record still reads it.
  EXPECT_EQ(UsbReadFile(File, &Data, &Size, 8), 13u);
  FreeAndNull(&Data);
  EXPECT_EQ(UsbReadFile(File, &Data, nullptr, 0), 0u);
  File->Close(File);

  // A prefix with no path behind it opens nothing, and neither does 13, one past the last volume.
  EXPECT_EQ(UsbOpenFile(&gUsbVolumes, u"fs12:", EFI_FILE_MODE_READ), nullptr);
  EXPECT_EQ(UsbOpenFile(&gUsbVolumes, u"fs13:\\dir\\file.bin", EFI_FILE_MODE_READ), nullptr);
  EXPECT_EQ(UsbOpenFile(&gUsbVolumes, u"fs12:\\missing.bin", EFI_FILE_MODE_READ), nullptr);

  // UEFI accepts the create flag only together with read and write.
  EFI_FILE_PROTOCOL *Out =
      UsbOpenFile(&gUsbVolumes, u"fs2:\\new.bmp",
                  EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  ASSERT_NE(Out, nullptr);
  char Bytes[] = "BM-picture";
  VOID *Buffer = Bytes;
  UINT64 Written = 0;
  // A refusal comes back through the same return value as the byte count. UEFI error codes have
  // their top bit set, so they cannot be taken for a real count.
  EXPECT_EQ(UsbWriteFile(Out, nullptr, &Written, 10), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UsbWriteFile(Out, &Buffer, nullptr, 10), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UsbWriteFile(Out, &Buffer, &Written, 10), 10u);
  EXPECT_EQ(Written, 10u);
  // Closed before the host looks at the file, so that the bytes are there to be read.
  Out->Close(Out);
  std::ifstream In(Folders[2] + "/new.bmp", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "BM-picture");
}

TEST_F(UsbFilesTest, EmptyFileReadsNothing) {
  std::string Stick = AddVolume("e", DevicePathOf({PciNode(0x14, 0), UsbNode(1)}));
  WriteFile(Stick + "/empty.cap", "");
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *File = UsbOpenFile(&gUsbVolumes, u"fs0:\\empty.cap", EFI_FILE_MODE_READ);
  ASSERT_NE(File, nullptr);
  // Data and Size start with junk, so the checks below prove that an empty file clears both; a
  // caller can then test Data for null.
  VOID *Data = reinterpret_cast<VOID *>(1);
  UINT64 Size = 5;
  EXPECT_EQ(UsbReadFile(File, &Data, &Size, 0), 0u);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Size, 0u);
  File->Close(File);
}

TEST_F(UsbFilesTest, ListingKeepsDirectoriesAndFilteredFiles) {
  std::string Stick = AddVolume("l", DevicePathOf({PciNode(0x14, 0), UsbNode(1)}));
  WriteFile(Stick + "/a/b/X570.CAP", "12345");
  WriteFile(Stick + "/a/b/old.CAP.bak", "1");
  WriteFile(Stick + "/a/b/low.cap", "12");
  WriteFile(Stick + "/a/b/mixed.Cap", "123");
  WriteFile(Stick + "/a/b/readme.txt", "x");
  // A name longer than the first information buffer holds.
  std::string Long = std::string(200, 'n') + ".CAP";
  WriteFile(Stick + "/a/b/" + Long, "1234");
  fs::create_directories(Stick + "/a/b/c");
  ASSERT_EQ(UsbRefreshVolumes(), EFI_SUCCESS);

  // Names are matched by case, and the filter may occur anywhere in them: old.CAP.bak is kept
  // because it contains .CAP, while mixed.Cap fits neither filter. Directories such as c are kept
  // without matching.
  const CHAR16 *Filters[] = {u".cap", u".CAP"};
  DIRECTORY_LISTING *Listing = UsbListDirectory(&gUsbVolumes, u"fs0:\\a\\b\\", Filters, 2);
  ASSERT_NE(Listing, nullptr);
  // Keyed by name, because the host returns directory entries in no fixed order. Only the place of
  // the parent entry is fixed, and it is checked on its own below.
  std::map<std::u16string, std::pair<UINT8, UINT64>> Seen;
  for (UINT64 Index = 0; Index < Listing->Count; Index++) {
    Seen[Listing->Names[Index]] = {Listing->IsDirectory[Index], Listing->Sizes[Index]};
  }
  std::map<std::u16string, std::pair<UINT8, UINT64>> Expected = {
      {u"..", {1, 0}},          {u"c", {1, 0}},       {u"X570.CAP", {0, 5}},
      {u"old.CAP.bak", {0, 1}}, {u"low.cap", {0, 2}}, {Wide(Long), {0, 4}},
  };
  EXPECT_EQ(Seen, Expected);
  EXPECT_EQ(Wide(Listing->Names[0]), u"..");
  EXPECT_GE(Listing->Times[0].Year, 2000);
  // Takes the address of the pointer so that it can be cleared, which keeps the caller from using
  // the freed listing.
  UsbFreeDirectoryListing(&Listing);
  EXPECT_EQ(Listing, nullptr);

  EXPECT_EQ(UsbListDirectory(&gUsbVolumes, u"fs0:\\nothing\\", Filters, 2), nullptr);
}

} // namespace
