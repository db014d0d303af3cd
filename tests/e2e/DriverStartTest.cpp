// The driver's start on the default board, in process, the way the runner
// starts it: its three protocols on one handle, its console notifications,
// and the POST screen it brings up once the consoles are in.
#include <gtest/gtest.h>

#include <vector>

#include "boot/security/HddSecurity.h"
#include "boot/security/Passwords.h"
#include "boot/post/PostManager.h"
#include "driver/DriverEntry.h"
#include "engine/expr/Callbacks.h"
#include "engine/vars/Defaults.h"
#include "engine/EngineEntry.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/vars/Save.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/BrowserControls.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Password.h"
#include "engine/ui/TextApp.h"
#include "sim/board/AtaSecurity.h"
#include "sim/board/Rng.h"
#include "sim/board/PlatformSetup.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/ControlFixture.h"
#include "tests/support/UefiFixture.h"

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

/// The driver started as the runner starts it, with the POST key poll gone
/// (setup would close it), so that typed keys reach the dialogs.
class DriverStarted : public DriverStart {
protected:
  void SetUp() override {
    DriverStart::SetUp();
    ASSERT_EQ(OrnDriverEntry(Image, St), EFI_SUCCESS);
    if (gKeyPollTimer != nullptr) {
      Bs->CloseEvent(gKeyPollTimer);
      gKeyPollTimer = nullptr;
    }
  }
  void TearDown() override {
    sim::SetPlatformSetupCallbackHook({});
    DriverStart::TearDown();
  }

  static void Type(const std::vector<std::string> &Names) { text_ui_test::TextUiKeys(Names); }
  static std::vector<std::string> Line(const std::string &Text) {
    std::vector<std::string> Names;
    for (char C : Text) {
      Names.push_back(std::string(1, C));
    }
    Names.push_back("Enter");
    return Names;
  }
  static std::vector<std::string> Lines(std::initializer_list<std::string> Texts) {
    std::vector<std::string> All;
    for (const std::string &Text : Texts) {
      std::vector<std::string> One = Line(Text);
      All.insert(All.end(), One.begin(), One.end());
    }
    return All;
  }
};

TEST_F(DriverStarted, LoadingDefaultsAsksTheBoardsDriverForItsQuestions) {
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  std::vector<EFI_QUESTION_ID> Asked;
  sim::SetPlatformSetupCallbackHook(
      [&Asked](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE *,
               EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
        if (Action == EFI_BROWSER_ACTION_DEFAULT_STANDARD) {
          Asked.push_back(Question);
        }
        return std::nullopt;
      });
  SetupSvcLoadDefaults();
  EXPECT_FALSE(Asked.empty()) << "the platform driver's interactive questions are asked first";
  EXPECT_TRUE(gSavePending);
  // A driver's request from its callback is served, not dropped.
  EXPECT_NE(EngineFrontEndServices()->ApplyActionRequest, nullptr);
}

// The text browser's password control, as the control-type table the driver
// fills makes it, on the engine's setup password and the board's disk: set,
// change and clear, each reaching its store.
TEST_F(DriverStarted, TheTextBrowserSetsChangesAndClearsTheSetupAndDiskPasswords) {
  // What the disk security page does when it opens: the disk's state into
  // IDESecDev and from there into the cache.
  ASSERT_GE(HddBuildDiskList(), 1u);
  HddUpdateSecDevVariable(0);
  VarCacheReload(VARIDX_HDD_SECURITY);
  // What the browser registers when it starts: its callbacks of the control types.
  BrowserControlsRegister();
  CONTROL_TYPE_ENTRY *Row = ControlTypeFind(CONTROL_TYPE_PASSWORD);
  ASSERT_NE(Row, nullptr);
  ASSERT_EQ(Row->Callback, FrameOnPasswordChange);
  auto Make = [&](std::vector<UINT8> &Op, UINT32 Variable, UINT16 Offset, UINT16 Max,
                  CONTROL_INFO &Info, CONTROL_EVENT &Event) -> PASSWORD_CONTROL * {
    Op = {EFI_IFR_PASSWORD_OP, 17, 67, 0, 0, 0,          0, 0, 1, 0,
          (UINT8)Offset,       0,  0,  1, 0, (UINT8)Max, 0};
    Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = CONTROL_TYPE_PASSWORD;
    Info.Opcode = (UINT64)(UINTN)Op.data();
    Info.VariableIndex = Variable;
    Event = {CONTROL_EVENT_PASSWORD, 40, {}};
    VOID *Object = nullptr;
    EXPECT_EQ(Row->Methods->Create(&Object), EFI_SUCCESS);
    EXPECT_EQ(OBJECT_CALL(Object, Initialise, &Info), EFI_SUCCESS);
    OBJECT_CALL(Object, SetPosition, 0, 6);
    OBJECT_CALL(Object, SetDimensions, 60, 1);
    OBJECT_CALL(Object, SetCallback, nullptr, Row->Callback, &Event);
    return static_cast<PASSWORD_CONTROL *>(Object);
  };
  auto Select = [](PASSWORD_CONTROL *Control) {
    ACTION_SOURCE Action = {};
    Action.Methods = &gActionSourceMethods;
    Action.Kind = ACTION_KEY;
    Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
    EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Action), EFI_SUCCESS);
  };
  auto StoredAdmin = []() {
    std::vector<uint8_t> Data;
    EXPECT_TRUE(sim::GetVariableData(u"ORNHLXSetup", gOrnPasswordVariableGuid, &Data));
    Data.resize(sizeof(PASSWORD_VARIABLE));
    return std::vector<uint8_t>(Data.begin() + PASSWORD_FIELD_SIZE,
                                Data.begin() + 2 * PASSWORD_FIELD_SIZE);
  };

  std::vector<UINT8> AdminOp, DiskOp;
  CONTROL_INFO AdminInfo, DiskInfo;
  CONTROL_EVENT AdminEvent, DiskEvent;
  PASSWORD_CONTROL *Admin = Make(AdminOp, VARIDX_ENGINE_SETTINGS, PASSWORD_FIELD_SIZE,
                                 PASSWORD_FIELD_CHARS, AdminInfo, AdminEvent);
  PASSWORD_CONTROL *Disk =
      Make(DiskOp, VARIDX_HDD_SECURITY, HDD_USER_PASSWORD_OFFSET, 32, DiskInfo, DiskEvent);
  ASSERT_NE(Admin, nullptr);
  ASSERT_NE(Disk, nullptr);

  // Few PBKDF2 rounds keep the run short; the stored form is the same.
  gPasswordHashIterations = 1000;
  // The setup password: set, saved as its salted hash.
  Type(Lines({"secret", "secret"}));
  Select(Admin);
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  std::vector<uint8_t> Set = StoredAdmin();
  ASSERT_TRUE(PwdFieldIsHash(Set.data(), Set.size()));
  EXPECT_TRUE(PwdVerifyField(Set.data(), Set.size(), u"SECRET"));
  // Changed: the current one first, then the new one twice.
  Type(Lines({"secret", "fresh1", "fresh1"}));
  Select(Admin);
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  std::vector<uint8_t> Changed = StoredAdmin();
  EXPECT_TRUE(PwdVerifyField(Changed.data(), Changed.size(), u"FRESH1"));
  EXPECT_FALSE(PwdVerifyField(Changed.data(), Changed.size(), u"SECRET"));
  // Cleared: the current one, an empty new one, "Yes".
  Type(Lines({"fresh1", "", ""}));
  Select(Admin);
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  EXPECT_EQ(StoredAdmin(), std::vector<uint8_t>(PASSWORD_FIELD_SIZE, 0));

  // The disk's user password goes to the drive itself.
  const uint16_t Port = 0; // the board's one drive
  Type(Lines({"disk", "disk"}));
  Select(Disk);
  EXPECT_TRUE(sim::AtaDrive(Port).UserSet);
  EXPECT_TRUE(sim::AtaDrive(Port).Enabled);
  Type(Lines({"disk", "other", "other"}));
  Select(Disk);
  EXPECT_TRUE(sim::AtaDrive(Port).UserSet);
  EXPECT_EQ(std::string((const char *)sim::AtaDrive(Port).User.data(), 5), "OTHER")
      << "the drive took the new password, folded";
  Type(Lines({"other", "", ""}));
  Select(Disk);
  EXPECT_FALSE(sim::AtaDrive(Port).Enabled);
  EXPECT_EQ(sim::PendingKeys(), 0u) << "every typed key was used";

  OBJECT_CALL(Admin, Destroy, TRUE);
  OBJECT_CALL(Disk, Destroy, TRUE);
  gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
}

// A driver's callback on an interactive password question leaves the typed
// text; when no hash can be made of it (no random source at all) the field
// keeps the password stored before, never an empty one.
TEST_F(DriverStarted, AFailedHashInADriversCallbackKeepsTheOldPassword) {
  // The fix-up after every callback needs the tables setup builds.
  ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
  gPasswordHashIterations = 1000;
  std::vector<UINT8> Op = {EFI_IFR_PASSWORD_OP,
                           17,
                           67,
                           0,
                           0,
                           0,
                           0x44,
                           0x07,
                           1,
                           0,
                           (UINT8)PASSWORD_FIELD_SIZE,
                           0,
                           0x04,
                           1,
                           0,
                           PASSWORD_FIELD_CHARS,
                           0};
  CONTROL_INFO Info = {};
  Info.HiiHandle = (UINT64)(UINTN)sim::PlatformSetupHiiHandle();
  Info.Flags = CONTROL_FLAG_PARSED | CONTROL_FLAG_INTERACTIVE;
  Info.ControlType = CONTROL_TYPE_PASSWORD;
  Info.Opcode = (UINT64)(UINTN)Op.data();
  Info.VariableIndex = VARIDX_ENGINE_SETTINGS;
  Info.QuestionId = 0x744;
  int Calls = 0;
  sim::SetPlatformSetupCallbackHook(
      [&Calls](EFI_BROWSER_ACTION, EFI_QUESTION_ID Question, UINT8, EFI_IFR_TYPE_VALUE *,
               EFI_BROWSER_ACTION_REQUEST *) -> std::optional<EFI_STATUS> {
        if (Question != 0x744) {
          return std::nullopt;
        }
        Calls++;
        return EFI_SUCCESS;
      });
  auto Field = []() {
    const uint8_t *Bytes =
        static_cast<const uint8_t *>(gVariableCache[VARIDX_ENGINE_SETTINGS].Buffer);
    return std::vector<uint8_t>(Bytes + PASSWORD_FIELD_SIZE, Bytes + 2 * PASSWORD_FIELD_SIZE);
  };
  // With the board's generator the driver's answer is stored as its hash.
  CallbackKeepNewValue(&Info, u"SECRET");
  CallbackKeepOldValue(&Info);
  ASSERT_EQ(ControlRunCallback(&Info, Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED), EFI_SUCCESS);
  ASSERT_EQ(Calls, 2) << "changing, then changed";
  std::vector<uint8_t> Old = Field();
  ASSERT_TRUE(PwdVerifyField(Old.data(), Old.size(), u"SECRET"));

  // Neither an RNG protocol nor RDRAND: the old hash stays.
  sim::UninstallRng();
  sim::SetCpuRandom(false);
  CallbackKeepNewValue(&Info, u"FRESH");
  CallbackKeepOldValue(&Info);
  ControlRunCallback(&Info, Info.QuestionId, 0, CALLBACK_RUN_VALUE_CHANGED);
  EXPECT_EQ(Field(), Old);
  sim::SetCpuRandom(true);
  gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
}

} // namespace
