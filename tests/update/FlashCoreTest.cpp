// The flash core end to end on the hosted board's flash service: the checks,
// the question, the flash with progress, the failures with their reasons,
// the reset, and the capsule road of a flash update boot. The pages are a
// recorder of the core's services record.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "platform/uefi/PiHob.h"
#include "sim/board/Board.h"
#include "sim/board/Decompress.h"
#include "sim/board/FlashDriver.h"
#include "sim/board/Rng.h"
#include "sim/console/Console.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/PlatformFixture.h"
#include "tests/update/UpdateImageBuilder.h"
#include "update/FlashCore.h"
#include "tests/support/Files.h"

namespace {

using update_test::Nesting;
using update_test::UpdateImageBuilder;

// Keeps the low byte of each CHAR16, which is enough for the plain ASCII texts compared here. A
// null pointer gives an empty string, so a box without a title is recorded and not a crash.
std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  for (; Text != nullptr && *Text != 0; Text++) {
    Out.push_back((char)*Text);
  }
  return Out;
}

/// What the pages were asked to show.
struct SHOWN {
  std::string Title;
  std::string Text;
  // The ids are kept beside the texts so that a test can tell which string was asked for apart
  // from how it reads.
  UINT16 TitleId;
  UINT16 TextId;
  UINT8 Buttons;
  bool InputLocked; // the console's input lock when the box came up
};

// One global record, because the UI services are plain function pointers and cannot carry a test
// object. SetUp assigns a fresh one, and tests that loop over cases do so again for each case, or
// counts and boxes would run on from the case before.
struct RECORDER {
  std::vector<SHOWN> Boxes;
  std::deque<UINTN> Answers; // for Yes/No boxes; empty: Yes
  std::vector<UINT32> Progress;
  size_t ModalPasses = 0;
  size_t Processing = 0;
  std::vector<FLASH_BIOS_INFO> Info;
  /// The success box waits this long (100-ns units) for an Ok that never comes.
  uint64_t SuccessWait = 0;
};
RECORDER mRecorder;

// Stands in for the person at the screen. The box is recorded first, so it is kept even when the
// wait below ends in a reset that leaves by exception. The texts are copied, and the input lock is
// sampled at this moment because it can change once the box is gone.
UINTN RecordBox(const FLASH_MESSAGE *M) {
  mRecorder.Boxes.push_back({Narrow(M->Title), Narrow(M->Text), M->TitleId, M->TextId, M->Buttons,
                             sim::ConsoleInputLocked()});
  if (M->TextId == FLASH_STR_UPDATE_SUCCESS && mRecorder.SuccessWait != 0) {
    // Nobody presses Ok: the time passes until the board resets.
    for (uint64_t Waited = 0; Waited < mRecorder.SuccessWait; Waited += 1000000) {
      // Stall takes microseconds: 100000 of them are 100 ms, or 1000000 units of 100 ns, the step
      // of the loop. A SuccessWait of 100000000 is thus 100 stalls, 10 seconds in all.
      gBS->Stall(100000);
    }
  }
  // Boxes without a Yes/No choice return here before the queue is touched, so an answer queued for
  // the question cannot be used up by a message. 0 means Yes and 1 means No.
  if (M->Buttons != FLASH_BOX_YES_NO || mRecorder.Answers.empty()) {
    return 0;
  }
  UINTN Answer = mRecorder.Answers.front();
  mRecorder.Answers.pop_front();
  return Answer;
}

// The lambdas capture nothing, which lets them convert to function pointers. Two entries are null,
// so these tests also run the core with pages it has to do without. SetProgress drops the total
// and keeps the steps done.
const FLASH_UI_SERVICES mRecordingUi = {
    .MessageBox = RecordBox,
    .ModalPass = []() { mRecorder.ModalPasses++; },
    .ShowFlashPage = nullptr,
    .ShowProcessing = []() { mRecorder.Processing++; },
    .SetProgress = [](UINT32 Done, UINT32) { mRecorder.Progress.push_back(Done); },
    .ShowImageInfo = [](const FLASH_BIOS_INFO *Info) { mRecorder.Info.push_back(*Info); },
    .ShowFlashName = nullptr,
};

class FlashCoreTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options = support::PlatformOptions::WithoutHii();
    // A test below names ImageHandle as the agent when it opens a protocol, so the platform has to
    // supply one.
    Options.ImageHandle = true;
    return Options;
  }

  // The base fixture comes first because the installs need its boot services. The recorder is
  // connected last, when the board is complete.
  void SetUp() override {
    PlatformTest::SetUp();
    mRecorder = RECORDER();
    sim::ConsoleOptions Consoles;
    Consoles.Graphics = false;
    ASSERT_EQ(sim::InstallConsoles(Consoles), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallFlashService(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallDecompress(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallTestExtractor(), EFI_SUCCESS);
    // The process id in the name keeps test processes that run side by side from sharing one flash
    // file.
    FlashPath = std::filesystem::temp_directory_path() /
                ("orn-flash-" + std::to_string(::getpid()) + ".bin");
    sim::SetFlashFile(FlashPath.string());
    FlashSetUiServices(&mRecordingUi);
  }

  // The core lets go of the recorder first, and the image block goes back to the pool before the
  // base fixture takes the platform down. Removing the flash file is no error when a test wrote
  // none.
  void TearDown() override {
    FlashSetUiServices(nullptr);
    FreeImage();
    sim::ShutdownConsoles();
    std::filesystem::remove(FlashPath);
    PlatformTest::TearDown();
  }

  /// The image in a pool block of its own size, as a file read leaves it.
  UINT8 *PoolImage(const std::vector<uint8_t> &Bytes) {
    // Gives back the block of the case before, so a loop can call this repeatedly without a leak.
    // The fixture owns the new block until the next call, FreeImage or TearDown.
    FreeImage();
    // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, Bytes.size(), (VOID **)&Image), EFI_SUCCESS);
    std::memcpy(Image, Bytes.data(), Bytes.size());
    ImageSize = Bytes.size();
    return Image;
  }

  void FreeImage() {
    if (Image != nullptr) {
      Bs->FreePool(Image);
      Image = nullptr;
    }
  }

  /// Runs the file road; a reset or halt ends it with the boot's end.
  EFI_STATUS RunFileRoad(const std::vector<uint8_t> &Bytes, sim::BootEnded *Ended = nullptr) {
    PoolImage(Bytes);
    try {
      // The simulated board reports a reset or halt by throwing BootEnded, since on a machine the
      // call would not come back. A plain return therefore means that the core gave up or the user
      // declined.
      return ZoFlashImageBuffer(Image, ImageSize);
    } catch (const sim::BootEnded &End) {
      if (Ended != nullptr) {
        *Ended = End;
      }
      // The boot is over: the reset timer stays armed as a machine leaves it.
      CheckBalance = false;
      // This status is the helper's own mark for a boot that ended, not one from the core. Callers
      // that need to tell a reset from a halt pass Ended.
      return EFI_ABORTED;
    }
  }

  // Matches any part of an entry, so "flash wrote" is found whatever details follow it in the log.
  bool LogHas(const std::string &Line) const {
    for (const std::string &Entry : sim::FlashServiceLog()) {
      if (Entry.find(Line) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Comparing the whole list checks the number and order of the boxes together with their wording.
  std::vector<std::string> Texts() const {
    std::vector<std::string> Out;
    for (const SHOWN &Box : mRecorder.Boxes) {
      Out.push_back(Box.Text);
    }
    return Out;
  }

  /// Running instance back and alone.
  void ExpectRunningServiceRestored() {
    // Both checks are needed: the first fails when the board's service is gone, the second when
    // the image's service was left installed beside it.
    EXPECT_NE(sim::RunningFlashServiceHandle(), nullptr);
    EXPECT_EQ(sim::InstalledFlashServices(), 1u);
  }

  std::filesystem::path FlashPath;
  UINT8 *Image = nullptr;
  size_t ImageSize = 0;
};

TEST_F(FlashCoreTest, AnImageWithoutAFlashDriverIsNotAUefiBios) {
  UpdateImageBuilder Builder;
  // The driver goes in as a raw file, so the volume is there but the search for a driver in it
  // finds nothing.
  Builder.DriverFileType = EFI_FV_FILETYPE_RAW;
  EXPECT_EQ(RunFileRoad(Builder.Firmware()), EFI_NOT_FOUND);
  // A single box means the refusal came before the question about updating.
  ASSERT_EQ(mRecorder.Boxes.size(), 1u);
  EXPECT_EQ(mRecorder.Boxes[0].TitleId, FLASH_STR_TITLE);
  EXPECT_EQ(mRecorder.Boxes[0].TextId, FLASH_STR_NOT_UEFI_BIOS);
  EXPECT_EQ(mRecorder.Boxes[0].Text, "Selected file is not a UEFI BIOS!");
  EXPECT_FALSE(LogHas("image driver started"));
  ExpectRunningServiceRestored();
}

TEST_F(FlashCoreTest, TheRunningServiceDecidesWhetherTheImageIsAProperBios) {
  struct CASE {
    const char *Name;
    bool RunningInstalled;
    std::string ImageBoard;
  };
  for (const CASE &Case : {CASE{"image for another board", true, "OTHER-BOARD"},
                           CASE{"no running service", false, "ORN-X570"}}) {
    SCOPED_TRACE(Case.Name);
    mRecorder = RECORDER();
    // Puts the board's service back for each case, as the second one removes it. Installing again
    // does not add a second service: the count is still expected to be 1 after the first case.
    ASSERT_EQ(sim::InstallFlashService(), EFI_SUCCESS);
    if (!Case.RunningInstalled) {
      ASSERT_EQ(sim::UninstallRunningFlashService(), EFI_SUCCESS);
    }
    UpdateImageBuilder Builder;
    Builder.Tag.BoardTag = Case.ImageBoard;
    // Having no service to ask gives the same status and text as a refusal by the service, so an
    // image that nobody can judge is not flashed.
    EXPECT_EQ(RunFileRoad(Builder.Firmware()), EFI_UNSUPPORTED);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Selected file is not a proper BIOS!"});
    EXPECT_FALSE(LogHas("image driver started"));
    // The refusal can be in the log only when there was a service to give it.
    if (Case.RunningInstalled) {
      EXPECT_TRUE(LogHas("validate running refused option=262401"));
      ExpectRunningServiceRestored();
    }
  }
}

TEST_F(FlashCoreTest, NoStartsNoCodeOfTheImage) {
  UpdateImageBuilder Builder;
  Builder.Tag.Model = "ORN X570 ZO PRO";
  Builder.Tag.Version1 = "53";
  Builder.Tag.Version2 = "02";
  Builder.Tag.Date = "05/01/2026";
  // Queues a No for the question. With an empty queue the recorder would say Yes and the flash
  // would go ahead.
  mRecorder.Answers = {1};
  // Declining counts as success, not as an error, and brings up no further box.
  EXPECT_EQ(RunFileRoad(Builder.Firmware()), EFI_SUCCESS);
  ASSERT_EQ(mRecorder.Boxes.size(), 1u);
  // The question shows what the board's own service read of the image.
  EXPECT_EQ(mRecorder.Boxes[0].Title, "Do you really want to update BIOS?");
  // The version line joins the two parts without a separator: "53" and "02" become 5302.
  EXPECT_EQ(mRecorder.Boxes[0].Text,
            "BIOS information:\n  Model: ORN X570 ZO PRO\n  Ver. 5302\n  Date: 05/01/2026");
  EXPECT_EQ(mRecorder.Boxes[0].Buttons, FLASH_BOX_YES_NO);
  ASSERT_EQ(mRecorder.Info.size(), 1u);
  EXPECT_STREQ(mRecorder.Info[0].Model, "ORN X570 ZO PRO");
  EXPECT_FALSE(LogHas("image driver started"));
  EXPECT_TRUE(sim::FlashContents().empty());
  ExpectRunningServiceRestored();
}

TEST_F(FlashCoreTest, AFailedFlashSaysWhyUnlocksTheInputAndPutsTheServiceBack) {
  struct CASE {
    const char *Failure;
    const char *Reason;
  };
  // Each case breaks the image's driver at another stage. The "flash" reason is specific to the
  // part, "start" carries the name of the status, and "install" falls back to the general text.
  // "validate" fails in the image's own service, after the board's service had accepted the same
  // image.
  for (const CASE &Case :
       {CASE{"flash", "Flash part did not answer."},
        CASE{"start", "The image's flash driver did not start (EFI_DEVICE_ERROR)."},
        CASE{"install", "Updating failed!"},
        CASE{"validate", "Selected file is not a proper BIOS!"}}) {
    SCOPED_TRACE(Case.Failure);
    mRecorder = RECORDER();
    ASSERT_EQ(sim::InstallFlashService(), EFI_SUCCESS);
    UpdateImageBuilder Builder;
    Builder.Driver.Failure = Case.Failure;
    EXPECT_NE(RunFileRoad(Builder.Firmware()), EFI_SUCCESS);
    // The first box is the question, answered Yes by the empty queue, and the second is the
    // failure.
    ASSERT_EQ(mRecorder.Boxes.size(), 2u);
    EXPECT_EQ(mRecorder.Boxes[1].Title, "BIOS update failed!");
    EXPECT_EQ(mRecorder.Boxes[1].Text, Case.Reason);
    // Ok can be pressed on the failure's message.
    EXPECT_FALSE(mRecorder.Boxes[1].InputLocked);
    EXPECT_FALSE(sim::ConsoleInputLocked());
    // Expected even for the "start" case: the driver's entry was run and then returned its error.
    EXPECT_TRUE(LogHas("image driver started"));
    EXPECT_TRUE(sim::FlashContents().empty());
    ExpectRunningServiceRestored();
  }
}

TEST_F(FlashCoreTest, AServiceThatCannotBeTakenOffStopsTheFlashBeforeTheImageRuns) {
  // A second service installed after the board's own: the take-off meets it
  // after the board's service is already off its handle.
  FLASH_UPDATE_PROTOCOL Other = {};
  struct CASE {
    const char *Name;
    bool PinRunning;
  };
  for (const CASE &Case :
       {CASE{"the board's service held open", true}, CASE{"a later service held open", false}}) {
    SCOPED_TRACE(Case.Name);
    mRecorder = RECORDER();
    ASSERT_EQ(sim::InstallFlashService(), EFI_SUCCESS);
    EFI_HANDLE OtherHandle = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&OtherHandle, &gFlashUpdateProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Other),
              EFI_SUCCESS);
    // Chooses which removal fails. With the board's service pinned the first removal is refused.
    // With the later one pinned the board's service is already off, so the core has to install it
    // again.
    EFI_HANDLE Pinned = Case.PinRunning ? sim::RunningFlashServiceHandle() : OtherHandle;
    VOID *Interface = nullptr;
    // An open BY_DRIVER makes the uninstall of the protocol fail with EFI_ACCESS_DENIED when no
    // driver lets go of it, and that is the status the flash returns below.
    ASSERT_EQ(Bs->OpenProtocol(Pinned, &gFlashUpdateProtocolGuid, &Interface, ImageHandle, Pinned,
                               EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
    UpdateImageBuilder Builder;
    EXPECT_EQ(RunFileRoad(Builder.Firmware()), EFI_ACCESS_DENIED);
    ASSERT_EQ(mRecorder.Boxes.size(), 2u);
    EXPECT_EQ(mRecorder.Boxes[1].Title, "BIOS update failed!");
    EXPECT_EQ(mRecorder.Boxes[1].Text, "Updating failed!");
    EXPECT_FALSE(LogHas("image driver started")) << "the image's driver ran";
    EXPECT_FALSE(LogHas("flash wrote"));
    EXPECT_TRUE(sim::FlashContents().empty());
    EXPECT_FALSE(sim::ConsoleInputLocked());
    // Back, on a new handle where its own went away with it.
    EXPECT_NE(sim::RunningFlashServiceHandle(), nullptr) << "the board's service is back";
    // Both services count here, the board's and Other, so a flash that gave up halfway must leave
    // neither missing.
    EXPECT_EQ(sim::InstalledFlashServices(), 2u);

    // The pinned interface was not removed, so its handle is still valid. It must be closed before
    // Other is uninstalled, or the second case would be refused here too. Other is a local record
    // and may not stay installed after the test.
    EXPECT_EQ(Bs->CloseProtocol(Pinned, &gFlashUpdateProtocolGuid, ImageHandle, Pinned),
              EFI_SUCCESS);
    EXPECT_EQ(Bs->UninstallProtocolInterface(OtherHandle, &gFlashUpdateProtocolGuid, &Other),
              EFI_SUCCESS);
  }
}

TEST_F(FlashCoreTest, ASuccessfulFlashWritesTheImageWithRisingProgressAndResets) {
  UpdateImageBuilder Builder;
  Builder.How = Nesting::LzmaCompressed;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  // The file is the firmware in its wrapper, while the flash is compared with the bare firmware. A
  // wrapper written along with it would show as a difference.
  EXPECT_EQ(RunFileRoad(UpdateImageBuilder::Wrap(Firmware), &Ended), EFI_ABORTED);
  EXPECT_EQ(Ended.What, sim::BootEnded::Reset);
  EXPECT_EQ(Ended.ResetType, EfiResetCold);
  // The flash holds the image after its wrapper.
  EXPECT_EQ(sim::FlashContents(), Firmware);
  EXPECT_EQ(support::ReadFileBytes(FlashPath), Firmware);
  // Eight steps, each reported once and in order, so a repeated, skipped or falling value fails
  // the test.
  EXPECT_EQ(mRecorder.Progress, (std::vector<UINT32>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The pages must get at least one pass per progress step to stay alive during the flash. More
  // passes are allowed.
  EXPECT_GE(mRecorder.ModalPasses, 8u);
  EXPECT_EQ(mRecorder.Processing, 1u);
  EXPECT_TRUE(LogHas("validate image accepted option=262401"));
  EXPECT_TRUE(LogHas("flash wrote"));
  ASSERT_EQ(mRecorder.Boxes.size(), 2u);
  EXPECT_EQ(mRecorder.Boxes[1].TextId, FLASH_STR_UPDATE_SUCCESS);
  EXPECT_EQ(mRecorder.Boxes[1].Text, "Update successfully! System will be reset!");
  // The opposite of the failure box: after a successful flash the input is still locked while the
  // message stands, and the reset does not depend on a key.
  EXPECT_TRUE(mRecorder.Boxes[1].InputLocked);
  EXPECT_FALSE(sim::ConsoleLockPhrase().empty());
  // Once the test's own block is gone the pool must be empty, which shows that the core freed its
  // buffers before the reset. FreeImage clears the pointer, so TearDown does not free it twice.
  FreeImage();
  EXPECT_EQ(sim::Pool().Blocks, 0u);
  EXPECT_EQ(sim::OpenEvents(), 1u) << "only the armed reset timer";
}

TEST_F(FlashCoreTest, TheBoardResetsWithin5SecondsWithoutOk) {
  mRecorder.SuccessWait = 100000000; // 10 s
  UpdateImageBuilder Builder;
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  uint64_t Start = 0;
  // Calls the core directly and not through RunFileRoad, so that the clock is read after the image
  // is allocated and right before the flash begins.
  PoolImage(Builder.Firmware());
  try {
    Start = sim::Now100ns();
    ZoFlashImageBuffer(Image, ImageSize);
  } catch (const sim::BootEnded &End) {
    Ended = End;
    CheckBalance = false;
  }
  EXPECT_EQ(Ended.What, sim::BootEnded::Reset);
  uint64_t Elapsed = sim::Now100ns() - Start;
  // The window is 5 to 5.6 seconds in units of 100 ns. It covers the flash itself as well as the
  // wait, and lies well below the 10 seconds the box would otherwise stay up.
  EXPECT_GE(Elapsed, 50000000u);
  EXPECT_LT(Elapsed, 56000000u);
}

TEST_F(FlashCoreTest, AResetThatReturnsEndsInThePostCodeLoop) {
  // ResetSystem now comes back to its caller, so the core has to stop the board by itself. That
  // shows as Halted and not as Reset.
  sim::SetResetSystemReturns(true);
  UpdateImageBuilder Builder;
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  RunFileRoad(Builder.Firmware(), &Ended);
  EXPECT_EQ(Ended.What, sim::BootEnded::Halted);
  // An ASSERT, because calling back() on an empty list is undefined.
  ASSERT_FALSE(sim::PostCodes().empty());
  EXPECT_EQ(sim::PostCodes().back(), 0x55);
}

TEST_F(FlashCoreTest, TheWrapperIsTakenOffOnlyWhenItsSizeIsTheFileLength) {
  UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  struct CASE {
    const char *Name;
    std::vector<uint8_t> File;
    EFI_STATUS Expected;
    size_t ImageOffset;
  };
  std::vector<uint8_t> Equal = UpdateImageBuilder::Wrap(Firmware, 32);
  // The size field is one less than the file length, so the wrapper stays on. The search then
  // starts at byte 0 and misses the volume at byte 32, which is not on a step it tries.
  std::vector<uint8_t> Different =
      UpdateImageBuilder::Wrap(Firmware, 32, (uint32_t)Equal.size() - 1);
  // The size field leaves out the 4096 bytes in front, so this wrapper stays on as well. The
  // volume lies on a search step and is found, and the candidate is the whole file with offset 0.
  std::vector<uint8_t> PaddedOnStep =
      UpdateImageBuilder::Wrap(Firmware, 4096, (uint32_t)Firmware.size());
  std::vector<uint8_t> PastEnd = Equal;
  // The offset field has 16 bits, so the file is cut to at most 0xFFFF bytes for its length to
  // fit. A file of 100000 bytes becomes 65535 long, with 65535 as both size and offset. The size
  // matches, so the wrapper is accepted, but the image would begin where the file ends.
  uint16_t Offset = (uint16_t)std::min<size_t>(PastEnd.size(), 0xFFFF);
  PastEnd.resize(Offset);
  UpdateImageBuilder::Put32(&PastEnd, 24, (uint32_t)PastEnd.size());
  std::memcpy(PastEnd.data() + 28, &Offset, 2);
  for (const CASE &Case : {CASE{"size equal", Equal, EFI_SUCCESS, 32},
                           CASE{"size different, volume off its step", Different, EFI_NOT_FOUND, 0},
                           CASE{"size different, volume on a step", PaddedOnStep, EFI_SUCCESS, 0},
                           CASE{"offset past the end", PastEnd, EFI_VOLUME_CORRUPTED, 0}}) {
    SCOPED_TRACE(Case.Name);
    PoolImage(Case.File);
    FLASH_CANDIDATE Candidate = {};
    EXPECT_EQ(CheckFlashImage(Image, ImageSize, &Candidate), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Candidate.Image, Image + Case.ImageOffset);
      EXPECT_EQ(Candidate.Length, ImageSize - Case.ImageOffset);
      // Compares the driver byte for byte with the one that was built in. This has to come before
      // the candidate is released.
      EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t *>(Candidate.Driver),
                                     static_cast<const uint8_t *>(Candidate.Driver) +
                                         Candidate.DriverSize),
                sim::MakeFlashDriverImage(Builder.Driver));
    }
    // Runs for the failed checks too, so the release has to accept a candidate that started zeroed
    // and was not filled.
    FlashReleaseCandidate(&Candidate);
    // Checking changes nothing: the running service stays, nothing starts.
    ExpectRunningServiceRestored();
    EXPECT_FALSE(LogHas("image driver started"));
  }
}

TEST_F(FlashCoreTest, TheServicesTextsAreReadWithinTheirBounds) {
  // A service whose texts run on without an end within the bounds.
  std::vector<char> Long(FLASH_INFO_TEXT_MAX + 40, 'M');
  std::vector<char> Short = {'5', '2', 0};
  UINT8 Info[FLASH_INFO_SIZE] = {};
  // Writes the pointer itself into the block, not the text behind it. memcpy is used because a
  // byte array need not be aligned for pointers.
  auto Store = [&](size_t Offset, const void *Pointer) {
    std::memcpy(Info + Offset, &Pointer, sizeof(Pointer));
  };
  Store(FLASH_INFO_MODEL_OFFSET, Long.data());
  Store(FLASH_INFO_VERSION1_OFFSET, Short.data());
  // The slots for the second version part and the date were not stored and stay null. They have to
  // read as empty strings.
  FLASH_UPDATE_PROTOCOL Protocol = {1, Info, nullptr, nullptr};
  FLASH_BIOS_INFO Read;
  ASSERT_EQ(FillFlashBiosInfo(&Protocol, &Read), EFI_SUCCESS);
  // The text is cut at the limit and ended there: FLASH_INFO_TEXT_MAX letters are kept and the 40
  // beyond them are left out.
  EXPECT_EQ(std::string(Read.Model), std::string(FLASH_INFO_TEXT_MAX, 'M'));
  EXPECT_STREQ(Read.Version1, "52");
  EXPECT_STREQ(Read.Version2, "");
  EXPECT_STREQ(Read.Date, "");
  EXPECT_EQ(FillFlashBiosInfo(nullptr, &Read), EFI_INVALID_PARAMETER);
  // Before an image is read the board's service tells its own firmware.
  FLASH_UPDATE_PROTOCOL *Running = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gFlashUpdateProtocolGuid, nullptr, (VOID **)&Running), EFI_SUCCESS);
  ASSERT_EQ(FillFlashBiosInfo(Running, &Read), EFI_SUCCESS);
  EXPECT_STREQ(Read.Model, "ORN X570 ZO");
  EXPECT_STREQ(Read.Date, "08/21/2019");
}

// ---- the capsule road -------------------------------------------------------------

class CapsuleRoadTest : public FlashCoreTest {
protected:
  // The counterpart of RunFileRoad for the capsule entry. It needs no image block, because the
  // core finds the capsule by itself. Ended must not be null here.
  EFI_STATUS RunCapsuleRoad(sim::BootEnded *Ended) {
    try {
      return ZoFlashFromCapsule();
    } catch (const sim::BootEnded &End) {
      *Ended = End;
      CheckBalance = false;
      return EFI_ABORTED;
    }
  }
};

TEST_F(CapsuleRoadTest, OnlyAFlashUpdateBootLooksForACapsule) {
  UpdateImageBuilder Builder;
  // A usable capsule is present, so the boot mode alone is what keeps it from being flashed.
  sim::SetCapsules(
      {UpdateImageBuilder::OuterCapsule(UpdateImageBuilder::Wrap(Builder.Firmware()))});
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  EXPECT_EQ(RunCapsuleRoad(&Ended), EFI_SUCCESS);
  EXPECT_TRUE(mRecorder.Boxes.empty());
  // An ordinary boot does not even ask the flash service, and it returns success so that booting
  // goes on.
  EXPECT_TRUE(sim::FlashServiceLog().empty());
}

TEST_F(CapsuleRoadTest, AFlashUpdateBootWithoutACapsuleReportsUpdateFailed) {
  sim::SetBootMode(BOOT_ON_FLASH_UPDATE);
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  EXPECT_EQ(RunCapsuleRoad(&Ended), EFI_NOT_FOUND);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Update failed!"});
  EXPECT_EQ(mRecorder.Boxes[0].TitleId, FLASH_STR_EMPTY_TITLE);
  // Marker values that no search would produce. They show that a failed search leaves both outputs
  // as the caller set them.
  VOID *Address = reinterpret_cast<VOID *>(0x1234);
  UINTN Length = 77;
  EXPECT_EQ(FindFwUpdateCapsule(&Address, &Length), EFI_NOT_FOUND);
  EXPECT_EQ(Address, reinterpret_cast<VOID *>(0x1234));
  EXPECT_EQ(Length, 77u);
}

TEST_F(CapsuleRoadTest, AFlashUpdateBootFlashesItsCapsuleWithoutAQuestion) {
  UpdateImageBuilder Builder;
  Builder.How = Nesting::UefiCompressed;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  sim::SetBootMode(BOOT_ON_FLASH_UPDATE);
  // A capsule that is not ours comes first and is passed over.
  sim::SetCapsules({std::vector<uint8_t>(64, 0xA5),
                    UpdateImageBuilder::OuterCapsule(UpdateImageBuilder::Wrap(Firmware))});
  sim::BootEnded Ended{sim::BootEnded::Booted, ""};
  EXPECT_EQ(RunCapsuleRoad(&Ended), EFI_ABORTED);
  EXPECT_EQ(Ended.What, sim::BootEnded::Reset);
  // The success message is the sole box. With a question asked first, the list would have two
  // entries.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Update successfully! System will be reset!"});
  EXPECT_EQ(sim::FlashContents(), Firmware);
}

TEST_F(CapsuleRoadTest, APaddedCapsuleIsSearchedFromItsFirstByte) {
  UpdateImageBuilder Builder;
  std::vector<uint8_t> Firmware = Builder.Firmware();
  // The two offsets differ in one point: 4096 is on a search step and 32 is not. The first capsule
  // is flashed, the second fails with the general capsule message.
  for (uint16_t Offset : {(uint16_t)4096, (uint16_t)32}) {
    SCOPED_TRACE(Offset);
    mRecorder = RECORDER();
    ASSERT_EQ(sim::InstallFlashService(), EFI_SUCCESS);
    // The wrapper's size is not larger than what is left, but not equal to it.
    std::vector<uint8_t> Padded = UpdateImageBuilder::Wrap(Firmware, Offset, 4096);
    // The 512 zero bytes at the end are padding outside the firmware. They make sure the wrapper's
    // size of 4096 cannot equal what is left of the capsule.
    Padded.resize(Padded.size() + 512, 0);
    sim::SetBootMode(BOOT_ON_FLASH_UPDATE);
    sim::SetCapsules({UpdateImageBuilder::OuterCapsule(Padded)});
    sim::BootEnded Ended{sim::BootEnded::Booted, ""};
    EFI_STATUS Status = RunCapsuleRoad(&Ended);
    if (Offset == 4096) {
      EXPECT_EQ(Ended.What, sim::BootEnded::Reset);
      EXPECT_EQ(Texts(), std::vector<std::string>{"Update successfully! System will be reset!"});
    } else {
      EXPECT_EQ(Status, EFI_NOT_FOUND);
      EXPECT_EQ(Texts(), std::vector<std::string>{"Update failed!"});
    }
  }
}

TEST_F(CapsuleRoadTest, TheOuterCapsuleGuidComesFromFwUpdCapGuidWhenSet) {
  const EFI_GUID Own = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  const EFI_GUID VariableGuid = {
      0x8E99C26B, 0x2C18, 0x44CE, {0x9F, 0x89, 0x1D, 0x93, 0x48, 0x57, 0xCE, 0xA2}};
  // SetVariable takes pointers to non-const data, so the constants are handed over as copies.
  EFI_GUID Copy = VariableGuid;
  EFI_GUID Value = Own;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"FwUpdCapGuid"), &Copy,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                             sizeof(Value), &Value),
            EFI_SUCCESS);
  UpdateImageBuilder Builder;
  // The outer capsule carries the GUID stored in the variable, so it is found only if the search
  // reads that variable.
  std::vector<uint8_t> Capsule =
      UpdateImageBuilder::OuterCapsule(UpdateImageBuilder::Wrap(Builder.Firmware()), Own);
  sim::SetCapsules({Capsule});
  VOID *Address = nullptr;
  UINTN Length = 0;
  // No boot mode is set here. The search works without one, since the boot mode is checked by
  // ZoFlashFromCapsule and not by this function.
  ASSERT_EQ(FindFwUpdateCapsule(&Address, &Length), EFI_SUCCESS);
  // The outer header is 28 bytes, a 16-byte GUID and three 32-bit fields, and is not part of the
  // result. The address points at the inner wrapper, which is still in place and starts with its
  // own GUID.
  EXPECT_EQ(Length, Capsule.size() - 28);
  EXPECT_EQ(std::memcmp(Address, &update_test::kFirmwareImageGuid, 16), 0);
}

} // namespace
