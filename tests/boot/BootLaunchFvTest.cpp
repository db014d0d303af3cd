// Launching a firmware-volume file by its GUID (the boot flows' UEFI Shell
// fallback): every Firmware Volume 2 handle in turn, the next one only when
// the launch on the one before failed, and the last attempt's status when
// none starts.
#include <gtest/gtest.h>

#include "boot/post/PostInternal.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/Board.h"
#include "sim/storage/FirmwareVolume.h"
#include "tests/boot/BootOptionsTestFixture.h"
#include "tools/fvbuild/FvBuild.h"

namespace boot_test {
namespace {

const EFI_GUID kWantedFile = {
    0x3F6D2A10, 0x8C41, 0x4B7E, {0x9A, 0x25, 0x61, 0x0E, 0xD3, 0x47, 0xB8, 0x01}};
const EFI_GUID kOtherFile = {
    0x3F6D2A10, 0x8C41, 0x4B7E, {0x9A, 0x25, 0x61, 0x0E, 0xD3, 0x47, 0xB8, 0x02}};
const EFI_GUID kVolumeNames[] = {
    {0x7A0C5E21, 0x14B3, 0x4D8F, {0xA6, 0x9E, 0x30, 0x5B, 0xC2, 0x71, 0x0D, 0x01}},
    {0x7A0C5E21, 0x14B3, 0x4D8F, {0xA6, 0x9E, 0x30, 0x5B, 0xC2, 0x71, 0x0D, 0x02}},
};

/// What a volume holds under kWantedFile.
enum FILE_KIND {
  NoFile,  ///< only another file
  Starts,  ///< an application that returns EFI_SUCCESS
  Fails,   ///< an application that returns EFI_LOAD_ERROR
  NoImage, ///< a file of that name without a PE32 section
};

/// One run of a volume's image: the volume it came from and the path it was loaded by.
struct FV_RUN {
  EFI_HANDLE Device;
  std::string FilePath;
  UINT32 LoadOptionsSize;
};
std::vector<FV_RUN> gFvRuns;

EFI_STATUS RecordFvRun(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St, EFI_STATUS Result) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  St->BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (Loaded != nullptr) {
    gFvRuns.push_back(
        {Loaded->DeviceHandle, sim::DevicePathToText(Loaded->FilePath), Loaded->LoadOptionsSize});
  }
  return Result;
}

class BootLaunchFvTest : public BootTest {
protected:
  void SetUp() override {
    BootTest::SetUp();
    gFvRuns.clear();
    sim::RegisterImage("fv-starts", [](EFI_HANDLE I, EFI_SYSTEM_TABLE *St) {
      return RecordFvRun(I, St, EFI_SUCCESS);
    });
    sim::RegisterImage("fv-fails", [](EFI_HANDLE I, EFI_SYSTEM_TABLE *St) {
      return RecordFvRun(I, St, EFI_LOAD_ERROR);
    });
  }

  /// Installs one named volume per kind, in order; their handles in Volumes.
  void InstallVolumes(const std::vector<FILE_KIND> &Kinds) {
    for (size_t I = 0; I < Kinds.size(); I++) {
      fvbuild::Volume Volume;
      fvbuild::File Other;
      Other.Name = kOtherFile;
      Other.Type = EFI_FV_FILETYPE_APPLICATION;
      Other.Sections = {fvbuild::Pe32Section(sim::MakeImageFile("fv-starts"))};
      Volume.Files.push_back(Other);
      if (Kinds[I] != NoFile) {
        fvbuild::File Wanted;
        Wanted.Name = kWantedFile;
        Wanted.Type = EFI_FV_FILETYPE_APPLICATION;
        if (Kinds[I] == NoImage) {
          Wanted.Sections = {fvbuild::RawSection({'n', 'o', ' ', 'c', 'o', 'd', 'e'})};
        } else {
          Wanted.Sections = {fvbuild::Pe32Section(
                                 sim::MakeImageFile(Kinds[I] == Starts ? "fv-starts" : "fv-fails")),
                             fvbuild::UiSection(u"Tool")};
        }
        Volume.Files.push_back(Wanted);
      }
      EFI_HANDLE Handle = nullptr;
      ASSERT_EQ(sim::InstallFirmwareVolume(fvbuild::BuildVolume(Volume), &kVolumeNames[I], &Handle),
                EFI_SUCCESS);
      Volumes.push_back(Handle);
    }
  }

  /// The log's LoadImage lines for the wanted file, in order.
  static std::vector<std::string> LoadsOfTheFile() {
    std::vector<std::string> Out;
    std::string File = "FvFile(" + sim::GuidToText(kWantedFile) + ")";
    for (const std::string &Line : sim::LogLines()) {
      if (Line.rfind("image: LoadImage", 0) == 0 && Line.find(File) != std::string::npos) {
        Out.push_back(Line);
      }
    }
    return Out;
  }

  std::vector<EFI_HANDLE> Volumes;
};

TEST_F(BootLaunchFvTest, EachVolumeIsTriedUntilTheFileStarts) {
  struct Case {
    const char *What;
    std::vector<FILE_KIND> Kinds;
    EFI_STATUS Expected;
    std::vector<size_t> Ran; ///< the volumes whose copy of the file started, in order
    size_t Loads;            ///< LoadImage calls of the file's path
  };
  const Case Cases[] = {
      {"in the second volume", {NoFile, Starts}, EFI_SUCCESS, {1}, 2},
      {"in both: only the first starts", {Starts, Starts}, EFI_SUCCESS, {0}, 1},
      {"the first copy fails: the next volume's starts", {Fails, Starts}, EFI_SUCCESS, {0, 1}, 2},
      {"only a failing copy", {NoFile, Fails}, EFI_LOAD_ERROR, {1}, 2},
      {"in no volume", {NoFile, NoFile}, EFI_NOT_FOUND, {}, 2},
      {"a file without an image", {NoImage}, EFI_NOT_FOUND, {}, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    InstallVolumes(C.Kinds);
    size_t LoadsBefore = LoadsOfTheFile().size();
    EFI_GUID File = kWantedFile;
    EXPECT_EQ(BootLaunchFvFile(&File), C.Expected);
    ASSERT_EQ(gFvRuns.size(), C.Ran.size());
    for (size_t I = 0; I < C.Ran.size(); I++) {
      EXPECT_EQ(gFvRuns[I].Device, Volumes[C.Ran[I]]);
      // Loaded from the volume's own path and the file's node, without load options.
      EXPECT_EQ(gFvRuns[I].FilePath, "FvFile(" + sim::GuidToText(kWantedFile) + ")");
      EXPECT_EQ(gFvRuns[I].LoadOptionsSize, 0u);
    }
    std::vector<std::string> Loads = LoadsOfTheFile();
    EXPECT_EQ(Loads.size() - LoadsBefore, C.Loads);
    if (Loads.size() > LoadsBefore) {
      EXPECT_NE(Loads[LoadsBefore].find("Fv(" + sim::GuidToText(kVolumeNames[0]) + ")"),
                std::string::npos)
          << "the first volume comes first: " << Loads[LoadsBefore];
    }
    EXPECT_EQ(gPostState, 3u) << "restored after each attempt";
    for (EFI_HANDLE Volume : Volumes) {
      ASSERT_EQ(sim::UninstallFirmwareVolume(Volume), EFI_SUCCESS);
    }
    Volumes.clear();
    gFvRuns.clear();
  }
}

TEST_F(BootLaunchFvTest, TheBoardsOwnVolumeIsSearchedToo) {
  // The board's volume holds the driver's file but no shell: the shell
  // fallback finds nothing there; the driver's own file is found and loaded.
  EFI_HANDLE Board = nullptr;
  ASSERT_EQ(
      sim::InstallFirmwareVolumeFile(sim::BoardFirmwareVolumePath(), &sim::kBoardFvGuid, &Board),
      EFI_SUCCESS);
  EFI_GUID Shell = gOrnShellFileGuid;
  EXPECT_EQ(BootLaunchFvFile(&Shell), EFI_NOT_FOUND);
  InstallVolumes({Starts});
  EFI_GUID File = kWantedFile;
  EXPECT_EQ(BootLaunchFvFile(&File), EFI_SUCCESS);
  ASSERT_EQ(gFvRuns.size(), 1u);
  EXPECT_EQ(gFvRuns[0].Device, Volumes[0]);
}

} // namespace
} // namespace boot_test
