// The driver's start on the default board, in process, the way the runner
// starts it: its three protocols on one handle, its console notifications,
// and the POST screen it brings up once the consoles are in.
#include <gtest/gtest.h>

#include <vector>

#include "boot/PostManager.h"
#include "driver/DriverEntry.h"
#include "engine/EngineEntry.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/sim/SimFixture.h"

namespace {

class DriverStart : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // The driver keeps its state for the life of the boot; the core's
    // shutdown takes it with the boot, as a reset would.
    CheckBalance = false;
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallConsoles(), EFI_SUCCESS);
    FilePath = sim::MakeDevicePath({sim::FwFileNode(sim::kDriverFileGuid)});
    Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    Loaded.SystemTable = St;
    Loaded.DeviceHandle = sim::BoardFirmwareVolumeHandle();
    Loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath.data());
    ASSERT_EQ(Bs->InstallProtocolInterface(&Image, &gEfiLoadedImageProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Loaded),
              EFI_SUCCESS);
  }

  void TearDown() override {
    sim::ShutdownConsoles();
    sim::RuntimeShutdown();
    SimTest::TearDown();
  }

  std::vector<EFI_HANDLE> HandlesOf(EFI_GUID *Guid) {
    UINTN Size = 0;
    if (Bs->LocateHandle(ByProtocol, Guid, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<EFI_HANDLE> Handles(Size / sizeof(EFI_HANDLE));
    EXPECT_EQ(Bs->LocateHandle(ByProtocol, Guid, nullptr, &Size, Handles.data()), EFI_SUCCESS);
    return Handles;
  }

  EFI_HANDLE Image = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded = {};
  std::vector<uint8_t> FilePath;
};

TEST_F(DriverStart, InstallsItsProtocolsOnOneHandleAndWatchesTheConsoles) {
  size_t EventsBefore = sim::OpenEvents();
  ASSERT_EQ(OrnDriverEntry(Image, St), EFI_SUCCESS);

  std::vector<EFI_HANDLE> PostManager = HandlesOf(&gOrnPostManagerProtocolGuid);
  ASSERT_EQ(PostManager.size(), 1u);
  EXPECT_EQ(PostManager[0], gEngineHandle);
  EXPECT_EQ(HandlesOf(&gEfiFormBrowser2ProtocolGuid), PostManager);
  EXPECT_EQ(HandlesOf(&gOrnLogoInvalidateProtocolGuid), PostManager);

  EXPECT_GE(sim::OpenEvents(), EventsBefore + 7)
      << "five console notifications, the GOP lookup and the key poll";
  EXPECT_EQ(gConsoleArrivals & 0x0Fu, 0x0Fu) << "every console was seen at registration";
  // The consoles were all there: the sign-on ran once, the boot is not quiet
  // (no engine settings yet), so the POST text view is up and the keys are polled.
  EXPECT_TRUE(gSignOnDone);
  EXPECT_EQ(gPostState, (UINTN)POST_STATE_TEXT_VIEW);
  EXPECT_NE(gKeyPollTimer, nullptr);
}

} // namespace
