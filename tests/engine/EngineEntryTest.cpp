// The engine's entry on the default board: what a successful start leaves
// (three protocols on one handle, console notifications, the driver's
// strings), each failing step's status and what it undoes, the removal of
// another Form Browser 2 provider, and the tear-down routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/post/BootFlow.h"
#include "boot/LanguageList.h"
#include "boot/post/PostHotkeys.h"
#include "boot/post/PostManager.h"
#include "engine/EngineEntry.h"
#include "engine/ui/TextApp.h"
#include "engine/FormBrowser.h"
#include "engine/HiiHelpers.h"
#include "engine/setupdata/SetupData.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextScreen.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/HiiPackageList.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/Pointer.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"

namespace {

constexpr EFI_GUID kStringsGuid = {
    0x17D6031D, 0xF31E, 0x4892, {0x84, 0xC4, 0x75, 0xC3, 0x2F, 0xFA, 0x80, 0x89}};
constexpr EFI_GUID kOtherFileGuid = {0x0BADF11E, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

// Only what the entry itself uses of the POST side.
ENGINE_BOOT_SERVICES EntryBootServices() {
  ENGINE_BOOT_SERVICES Services = {};
  Services.EngineStartedDefault = PostInitBootRequest;
  Services.PostManager = &gPostManager;
  Services.LogoInvalidate = &gLogoInvalidate;
  Services.RegisterConsoleNotifies = PostRegisterConsoleNotifies;
  return Services;
}

EFI_BOOT_SERVICES *gTestBs = nullptr;
decltype(EFI_BOOT_SERVICES::RegisterProtocolNotify) mRealRegisterNotify = nullptr;
decltype(EFI_BOOT_SERVICES::InstallProtocolInterface) mRealInstall = nullptr;

// The pointer protocol is the last console watched: refusing it shows that
// the notifications registered before it are taken back too.
EFI_STATUS EFIAPI RefusePointerNotify(IN EFI_GUID *Protocol, IN EFI_EVENT Event,
                                      OUT VOID **Registration) {
  if (CompareGuid(Protocol, &gOrnPointerProtocolGuid)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mRealRegisterNotify(Protocol, Event, Registration);
}

// The entry installs one protocol per call, so one pair is all it passes.
EFI_STATUS EFIAPI RefusePostManagerInstall(IN OUT EFI_HANDLE *Handle, ...) {
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  EFI_GUID *Guid = __builtin_va_arg(Args, EFI_GUID *);
  VOID *Interface = __builtin_va_arg(Args, VOID *);
  __builtin_ms_va_end(Args);
  if (CompareGuid(Guid, &gOrnPostManagerProtocolGuid)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mRealInstall(Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
}

struct BoardSetup {
  bool Hii = true;
  bool OwnStrings = true;         // the driver's package list on its image handle
  const EFI_GUID *File = nullptr; // the image's firmware file; nullptr: the driver's
};

class EngineEntryTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    gTestBs = Bs;
  }

  void TearDown() override {
    Unwind();
    SimTest::TearDown();
  }

  /// The board the runner builds, up to the driver's image handle.
  void Build(const BoardSetup &Setup = BoardSetup()) {
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    if (Setup.Hii) {
      ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
      ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    }
    ASSERT_EQ(sim::InstallConsoles(), EFI_SUCCESS);
    FilePath =
        sim::MakeDevicePath({sim::FwFileNode(Setup.File ? *Setup.File : sim::kDriverFileGuid)});
    Loaded = {};
    Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    Loaded.SystemTable = St;
    Loaded.DeviceHandle = sim::BoardFirmwareVolumeHandle();
    Loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath.data());
    Image = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Image, &gEfiLoadedImageProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Loaded),
              EFI_SUCCESS);
    if (Setup.OwnStrings) {
      Strings = sim::BuildPackageList(
          kStringsGuid, {sim::BuildStringPackage("en-US", {{1, u"English"},
                                                           {3, u"Setup Utility - %04x"},
                                                           {4, u"Version %x.%02x.%04x %04x"}})});
      ASSERT_EQ(Bs->InstallProtocolInterface(&Image, &gEfiHiiPackageListProtocolGuid,
                                             EFI_NATIVE_INTERFACE, Strings.data()),
                EFI_SUCCESS);
    }
    ASSERT_EQ(PlatformLibInit(nullptr, St), EFI_SUCCESS);
    const ENGINE_BOOT_SERVICES Services = EntryBootServices();
    EngineSetBootServices(&Services);
    // A line on the console shows whether the failure path reset it.
    CHAR16 Marker[] = u"before the entry";
    St->ConOut->OutputString(St->ConOut, Marker);
    EventsBefore = sim::OpenEvents();
  }

  /// Everything the engine and the POST side keep, released, and the board
  /// taken down, so that the pool balance and open events can be checked.
  void Unwind() {
    // The sign-on ran once every console was there: its key poll and
    // language list go with the driver.
    PostStopKeyPoll();
    BootFreeLanguages();
    gSignOnDone = FALSE;
    PostCloseConsoleNotifies();
    EngineCleanup(EFI_SUCCESS);
    VarCacheFree();
    VarCacheFreeNvramCopy();
    SetupDataFree();
    ScreenFreeBuffers();
    HiiHelpersCleanup();
    SupportLibCleanup();
    EngineSetBootServices(nullptr);
    PlatformLibDone();
    gHiiFont = nullptr;
    gHiiDatabase = nullptr;
    gHiiString = nullptr;
    gHiiConfigRouting = nullptr;
    gEngineHiiHandle = nullptr;
    gEngineHandle = nullptr;
    gConsoleArrivals = 0;
    gGop = nullptr;
    gPostState = 0;
    sim::ShutdownConsoles();
    sim::RuntimeShutdown();
  }

  /// Every handle that carries Guid.
  std::vector<EFI_HANDLE> HandlesOf(EFI_GUID *Guid) {
    UINTN Size = 0;
    if (Bs->LocateHandle(ByProtocol, Guid, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<EFI_HANDLE> Handles(Size / sizeof(EFI_HANDLE));
    EXPECT_EQ(Bs->LocateHandle(ByProtocol, Guid, nullptr, &Size, Handles.data()), EFI_SUCCESS);
    return Handles;
  }

  VOID *InterfaceOn(EFI_HANDLE Handle, EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return EFI_ERROR(Bs->HandleProtocol(Handle, Guid, &Interface)) ? nullptr : Interface;
  }

  bool NoEngineProtocols() {
    return HandlesOf(&gOrnPostManagerProtocolGuid).empty() &&
           HandlesOf(&gEfiFormBrowser2ProtocolGuid).empty() &&
           HandlesOf(&gOrnLogoInvalidateProtocolGuid).empty();
  }

  bool ConsoleShowsMarker() { return sim::TextRowString(0).find("before the entry") == 0; }

  EFI_HANDLE Image = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded = {};
  std::vector<uint8_t> FilePath;
  std::vector<uint8_t> Strings;
  size_t EventsBefore = 0;
};

TEST_F(EngineEntryTest, StartsWithThreeProtocolsOnOneHandleAndTheConsoleNotifications) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);

  ASSERT_NE(gEngineHandle, nullptr);
  EXPECT_EQ(HandlesOf(&gOrnPostManagerProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
  EXPECT_EQ(HandlesOf(&gEfiFormBrowser2ProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
  EXPECT_EQ(HandlesOf(&gOrnLogoInvalidateProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
  EXPECT_EQ(InterfaceOn(gEngineHandle, &gOrnPostManagerProtocolGuid), &gPostManager);
  EXPECT_EQ(InterfaceOn(gEngineHandle, &gEfiFormBrowser2ProtocolGuid), &gFormBrowser2);
  EXPECT_EQ(InterfaceOn(gEngineHandle, &gOrnLogoInvalidateProtocolGuid), &gLogoInvalidate);

  // Every console was installed before the driver: the one signal at
  // registration found them all, and the Graphics Output is the board's.
  EXPECT_EQ(gConsoleArrivals, CONSOLE_ARRIVED_GOP | CONSOLE_ARRIVED_CONSOLE_CONTROL |
                                  CONSOLE_ARRIVED_TEXT_IN | CONSOLE_ARRIVED_TEXT_OUT |
                                  CONSOLE_ARRIVED_POINTER);
  EXPECT_NE(gGop, nullptr);
  // Five console records, the Graphics Output lookup and the POST key poll
  // the sign-on started.
  EXPECT_EQ(sim::OpenEvents(), EventsBefore + 7);
  EXPECT_NE(gKeyPollTimer, nullptr);
  EXPECT_TRUE(gSignOnDone);

  ASSERT_NE(gEngineHiiHandle, nullptr);
  CHAR16 *Title = HiiFetchString(gEngineHiiHandle, 3, nullptr);
  ASSERT_NE(Title, nullptr);
  EXPECT_EQ(std::u16string(Title), u"Setup Utility - %04x");
  FreeAndNull(&Title);

  ASSERT_NE(gScreenInfo, nullptr);
  EXPECT_EQ(gScreenInfo->TitleStringId, 3);
  EXPECT_EQ(gScreenInfo->VersionStringId, 4);
  EXPECT_NE(gVariableCache, nullptr);
  // The consoles were all there, so the sign-on put up the POST text view.
  EXPECT_EQ(gPostState, 1u);
  EXPECT_EQ(gBootFlowDepth, 0u);
  EXPECT_NE(gScreen, nullptr);
}

TEST_F(EngineEntryTest, ConsoleArrivingAfterTheEntryIsSeen) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EFI_HANDLE Late = nullptr;
  static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL LateOut = {};
  gConsoleArrivals &= ~CONSOLE_ARRIVED_TEXT_OUT;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Late, &gEfiSimpleTextOutProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &LateOut),
            EFI_SUCCESS);
  EXPECT_NE(gConsoleArrivals & CONSOLE_ARRIVED_TEXT_OUT, 0u);
  EXPECT_EQ(gConsoleNotifyList[3]->Handle, Late);
  EXPECT_EQ(gConsoleNotifyList[3]->Interface, &LateOut);
  ASSERT_EQ(Bs->UninstallProtocolInterface(Late, &gEfiSimpleTextOutProtocolGuid, &LateOut),
            EFI_SUCCESS);
}

TEST_F(EngineEntryTest, StartsWithoutItsOwnPackageList) {
  Build({.OwnStrings = false});
  EXPECT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EXPECT_EQ(gEngineHiiHandle, nullptr);
  EXPECT_EQ(HandlesOf(&gOrnPostManagerProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
}

TEST_F(EngineEntryTest, StartsWhenTheScreenBuffersCannotBeAllocated) {
  Build({.OwnStrings = false});
  // No package list to register and the HII protocols found without
  // allocating: the screen image is the entry's first allocation.
  sim::FailAllocation(1);
  EXPECT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EXPECT_EQ(gScreen, nullptr);
  EXPECT_FALSE(NoEngineProtocols());
}

// ---- failing steps ---------------------------------------------------------------

TEST_F(EngineEntryTest, MissingHiiProtocolsFailAtOnceAndUndoNothing) {
  Build({.Hii = false, .OwnStrings = false});
  EXPECT_EQ(EngineEntry(Image, St), EFI_NOT_FOUND);
  EXPECT_TRUE(NoEngineProtocols());
  EXPECT_EQ(sim::OpenEvents(), EventsBefore);
  EXPECT_TRUE(ConsoleShowsMarker()) << "no clean-up runs before the setup data is looked for";
}

struct SetupDataCase {
  const char *Name;
  bool WithLoadedImage;
  const EFI_GUID *File;
  EFI_STATUS Expected;
};

class EngineEntrySetupDataTest : public EngineEntryTest,
                                 public ::testing::WithParamInterface<SetupDataCase> {};

TEST_P(EngineEntrySetupDataTest, FailsAfterTheCleanUp) {
  const SetupDataCase &Case = GetParam();
  Build({.File = Case.File});
  EFI_HANDLE Target = Image;
  if (!Case.WithLoadedImage) {
    Target = nullptr;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Target, &gEfiHiiPackageListProtocolGuid,
                                           EFI_NATIVE_INTERFACE, Strings.data()),
              EFI_SUCCESS);
  }
  EXPECT_EQ(EngineEntry(Target, St), Case.Expected);
  EXPECT_TRUE(NoEngineProtocols());
  EXPECT_EQ(sim::OpenEvents(), EventsBefore);
  EXPECT_EQ(gVariableCache, nullptr);
  EXPECT_FALSE(ConsoleShowsMarker()) << "the clean-up resets and clears the console";
  if (!Case.WithLoadedImage) {
    Bs->UninstallProtocolInterface(Target, &gEfiHiiPackageListProtocolGuid, Strings.data());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineEntrySetupDataTest,
    ::testing::Values(SetupDataCase{"FileWithoutSetupData", true, &kOtherFileGuid, EFI_NOT_FOUND},
                      SetupDataCase{"ImageWithoutLoadedImage", false, nullptr, EFI_UNSUPPORTED}),
    [](const ::testing::TestParamInfo<SetupDataCase> &Info) { return Info.param.Name; });

TEST_F(EngineEntryTest, RefusedPostManagerInstallSkipsTheOtherTwoAndStillRegisters) {
  Build();
  mRealInstall = Bs->InstallProtocolInterface;
  Bs->InstallMultipleProtocolInterfaces = RefusePostManagerInstall;
  EXPECT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EXPECT_TRUE(NoEngineProtocols());
  EXPECT_EQ(gEngineHandle, nullptr);
  // The console notifications and the key poll of the sign-on they ran.
  EXPECT_EQ(sim::OpenEvents(), EventsBefore + 7);
}

TEST_F(EngineEntryTest, FailingConsoleNotificationsTakeEveryProtocolAndEventBack) {
  Build();
  mRealRegisterNotify = Bs->RegisterProtocolNotify;
  Bs->RegisterProtocolNotify = RefusePointerNotify;
  EXPECT_EQ(EngineEntry(Image, St), EFI_OUT_OF_RESOURCES);
  Bs->RegisterProtocolNotify = mRealRegisterNotify;
  // The logo-invalidate interface goes with the other two.
  EXPECT_TRUE(NoEngineProtocols());
  EXPECT_EQ(gEngineHandle, nullptr);
  EXPECT_EQ(sim::OpenEvents(), EventsBefore);
  EXPECT_TRUE(ConsoleShowsMarker()) << "this failure runs no clean-up";
}

TEST_F(EngineEntryTest, FailedNotificationsLeaveAnotherBrowserAloneWhenTheEngineInstalledNone) {
  Build();
  static EFI_FORM_BROWSER2_PROTOCOL Other = {};
  EFI_HANDLE OtherHandle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&OtherHandle, &gEfiFormBrowser2ProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Other),
            EFI_SUCCESS);
  mRealInstall = Bs->InstallProtocolInterface;
  mRealRegisterNotify = Bs->RegisterProtocolNotify;
  Bs->InstallMultipleProtocolInterfaces = RefusePostManagerInstall;
  Bs->RegisterProtocolNotify = RefusePointerNotify;
  EXPECT_EQ(EngineEntry(Image, St), EFI_OUT_OF_RESOURCES);
  Bs->RegisterProtocolNotify = mRealRegisterNotify;
  EXPECT_EQ(InterfaceOn(OtherHandle, &gEfiFormBrowser2ProtocolGuid), &Other);
  ASSERT_EQ(Bs->UninstallProtocolInterface(OtherHandle, &gEfiFormBrowser2ProtocolGuid, &Other),
            EFI_SUCCESS);
}

// Whichever allocation fails, the entry either starts completely or returns
// an error with no protocol and no notification of the engine left behind.
// Every start makes thousands of allocations and each is failed in a fresh
// start of its own, so the sweep is dealt out over a few processes: the
// shard of parameter K fails the allocations K+1, K+1+kSweepShards, ...
constexpr size_t kSweepShards = 4;

class EngineEntrySweepTest : public EngineEntryTest,
                             public ::testing::WithParamInterface<size_t> {};

TEST_P(EngineEntrySweepTest, AnyFailingAllocationLeavesAWholeEngineOrNone) {
  Build();
  size_t Before = sim::Pool().Allocations;
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  size_t Needed = sim::Pool().Allocations - Before;
  ASSERT_GT(Needed, 0u);
  for (size_t Nth = 1 + GetParam(); Nth <= Needed; Nth += kSweepShards) {
    SCOPED_TRACE("allocation " + std::to_string(Nth));
    Unwind();
    ASSERT_EQ(sim::Pool().Blocks, 0u) << "the previous run leaked";
    sim::CoreShutdown();
    sim::CoreInit();
    St = sim::SystemTable();
    Bs = St->BootServices;
    Build();
    sim::FailAllocation(Nth);
    EFI_STATUS Status = EngineEntry(Image, St);
    sim::FailAllocation(0);
    if (EFI_ERROR(Status)) {
      EXPECT_TRUE(NoEngineProtocols());
      EXPECT_EQ(sim::OpenEvents(), EventsBefore);
    } else {
      EXPECT_EQ(HandlesOf(&gOrnPostManagerProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
      EXPECT_EQ(HandlesOf(&gOrnLogoInvalidateProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, EngineEntrySweepTest, ::testing::Range<size_t>(0, kSweepShards));

// ---- Form Browser 2 -----------------------------------------------------------------

TEST_F(EngineEntryTest, AnotherFormBrowserProviderLosesItsInterface) {
  Build();
  static EFI_FORM_BROWSER2_PROTOCOL Other = {};
  EFI_HANDLE OtherHandle = nullptr;
  static UINT8 Keep = 0;
  // A second protocol keeps the provider's handle alive once the browser is gone.
  EFI_GUID KeepGuid = kOtherFileGuid;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&OtherHandle, &gEfiFormBrowser2ProtocolGuid,
                                                  &Other, &KeepGuid, &Keep, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EXPECT_EQ(InterfaceOn(OtherHandle, &gEfiFormBrowser2ProtocolGuid), nullptr);
  EXPECT_EQ(HandlesOf(&gEfiFormBrowser2ProtocolGuid), std::vector<EFI_HANDLE>{gEngineHandle});
  VOID *Found = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &gFormBrowser2);
  ASSERT_EQ(Bs->UninstallProtocolInterface(OtherHandle, &KeepGuid, &Keep), EFI_SUCCESS);
}

TEST_F(EngineEntryTest, FormBrowserRemoveExistingWithoutAProviderChangesNothing) {
  Build();
  FormBrowserRemoveExisting();
  EXPECT_TRUE(HandlesOf(&gEfiFormBrowser2ProtocolGuid).empty());
  EXPECT_EQ(sim::Pool().Blocks, 0u) << "the handle buffer is freed";
}

TEST_F(EngineEntryTest, BrowserOperationsAreRefusedUntilTheBrowserRuns) {
  Build();
  UINTN Size = 0;
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(gFormBrowser2.SendForm(&gFormBrowser2, &Handle, 1, nullptr, 0, nullptr, nullptr),
            EFI_UNSUPPORTED);
  EXPECT_EQ(gFormBrowser2.BrowserCallback(&gFormBrowser2, &Size, nullptr, TRUE, nullptr, nullptr),
            EFI_UNSUPPORTED);
}

// ---- clean-up --------------------------------------------------------------------------

TEST_F(EngineEntryTest, CleanUpWithNothingAllocatedReturnsItsArgument) {
  Build();
  for (EFI_STATUS Status :
       {EFI_SUCCESS, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES, EFI_ABORTED, EFI_WARN_BUFFER_TOO_SMALL}) {
    EXPECT_EQ(EngineCleanup(Status), Status);
  }
  EXPECT_EQ(sim::Pool().Blocks, 0u);
  EXPECT_FALSE(ConsoleShowsMarker());
  // Without a console output there is nothing to reset.
  sim::ShutdownConsoles();
  EXPECT_EQ(EngineCleanup(EFI_DEVICE_ERROR), EFI_DEVICE_ERROR);
}

TEST_F(EngineEntryTest, CleanUpAfterAStartFreesTheCacheAndTheTables) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  EXPECT_EQ(EngineCleanup(EFI_SUCCESS), EFI_SUCCESS);
  EXPECT_EQ(gVariableCache, nullptr);
  EXPECT_FALSE(ConsoleShowsMarker());
  // The protocols stay for the life of the boot.
  EXPECT_FALSE(NoEngineProtocols());
}

TEST_F(EngineEntryTest, CleanUpDestroysTheTextBrowserFirst) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  VOID *App = nullptr;
  ASSERT_EQ(AppCreate(&App), EFI_SUCCESS);
  gApplication = static_cast<APPLICATION *>(App);
  // Deep inside the handshake it is only told to stop: its caller still runs it.
  gBootFlowDepth = 3;
  EXPECT_EQ(EngineCleanup(EFI_SUCCESS), EFI_SUCCESS);
  ASSERT_EQ(gApplication, App);
  EXPECT_EQ(gApplication->Exit, 1);
  gBootFlowDepth = 0;
  EXPECT_EQ(EngineCleanup(EFI_SUCCESS), EFI_SUCCESS);
  EXPECT_EQ(gApplication, nullptr);
}

// ---- the post manager's first operations ----------------------------------------------

TEST_F(EngineEntryTest, PostManagerCursorStateAndAttribute) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  ORN_POST_MANAGER_PROTOCOL *Post = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, (VOID **)&Post), EFI_SUCCESS);

  EXPECT_EQ(Post->SetCursor(gScreenColumns, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Post->SetCursor(0, gScreenRows), EFI_UNSUPPORTED);
  ASSERT_EQ(Post->SetCursor(gScreenColumns - 1, gScreenRows - 1), EFI_SUCCESS);
  ScreenSetGeometry(40, 10);
  UINTN Column = 0, Row = 0;
  ASSERT_EQ(Post->GetCursor(&Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(Column, 39u) << "clamped after the geometry shrank";
  EXPECT_EQ(Row, 9u);
  EXPECT_EQ(Post->GetCursor(nullptr, &Row), EFI_INVALID_PARAMETER);

  gPostState = POST_STATE_LOGO;
  EXPECT_EQ(Post->GetPostState(), 2u);

  UINT8 Attribute = 0;
  ASSERT_EQ(Post->SetTextAttribute(0x1F), EFI_SUCCESS);
  ASSERT_EQ(Post->GetTextAttribute(&Attribute), EFI_SUCCESS);
  EXPECT_EQ(Attribute, 0x1F);
  EXPECT_EQ(Post->GetTextAttribute(nullptr), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Post->PrintMessageAtCursor(const_cast<CHAR16 *>(u"x"), 2), EFI_UNSUPPORTED);
  gPostMessagesEnabled = FALSE;
  EXPECT_EQ(Post->PrintMessage(const_cast<CHAR16 *>(u"x")), EFI_UNSUPPORTED);
  gPostMessagesEnabled = TRUE;
  EXPECT_EQ(Post->PrintMessage(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gLogoInvalidate.InvalidateLogo(), EFI_SUCCESS);
}

TEST_F(EngineEntryTest, PostManagerDialogsNeedTheConsole) {
  Build();
  ASSERT_EQ(EngineEntry(Image, St), EFI_SUCCESS);
  UINT8 Button = 0;
  UINT16 Selection = 0;
  EXPECT_EQ(gPostManager.ShowMenu(nullptr, 0, 0, nullptr, 0, &Selection), EFI_NOT_READY)
      << "POST is not ready yet";
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = St->ConOut;
  St->ConOut = nullptr;
  EXPECT_EQ(gPostManager.PrintMessage(const_cast<CHAR16 *>(u"x")), EFI_NOT_READY);
  EXPECT_EQ(gPostManager.ShowMessageBox(const_cast<CHAR16 *>(u"t"), const_cast<CHAR16 *>(u"m"), 0,
                                        &Button),
            EFI_NOT_READY);
  EXPECT_EQ(gPostManager.ShowInfoBox(nullptr, nullptr, 1, nullptr), EFI_NOT_READY);
  St->ConOut = ConOut;
}

} // namespace
