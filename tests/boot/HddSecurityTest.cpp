// Hard-disk security: the board's drive model with the ATA security state
// machine, and the driver's list, POST unlock prompt, setup-side state and
// password changes, and the freeze that ends the life of a kept password.
#include "boot/security/HddSecurity.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boot/security/Passwords.h"
#include "platform/uefi/Protocol/StatusCode.h"
#include "engine/HiiHelpers.h"
#include "engine/Hooks.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextApp.h"
#include "engine/ui/TextScreen.h"
#include "sim/board/AtaSecurity.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/ControlFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// Exercises hard-disk password security twice: by direct calls to a simulated ATA drive's security
// protocol, and through the driver that lists disks, prompts at POST and serves setup. The
// simulator keeps each drive's state by port, apart from the installed disk, so removing a disk
// and installing it again acts as a power cycle, while ResetAtaDrives forgets the passwords. A
// password planted before the disk is installed makes it come up locked. Driver tests load the key
// script first, because the prompt runs inside HddRegisterNotify, then judge the outcome from the
// drive model, the command log, the text log and the driver's list.
constexpr EFI_GUID kStringsGuid = {0x6A1D0E53, 0x3B7C, 0x4E19, {9, 8, 7, 6, 5, 4, 3, 2}};

// The value-initialised array supplies the zero fill, and text beyond 32 bytes is cut. Nothing is
// folded to capitals here, so "USER1" and "user1" give different passwords.
std::array<uint8_t, HDD_PASSWORD_SIZE> Ascii(const std::string &Text) {
  std::array<uint8_t, HDD_PASSWORD_SIZE> Bytes{};
  std::memcpy(Bytes.data(), Text.data(), std::min<size_t>(Text.size(), 32));
  return Bytes;
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A failed
// lookup is therefore recorded and the test carries on with whatever pointer was obtained.
ORN_HDD_SECURITY_PROTOCOL *SecurityOf(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  EXPECT_EQ(sim::BootServices()->HandleProtocol(Handle, &gOrnHddSecurityProtocolGuid, &Interface),
            EFI_SUCCESS);
  return static_cast<ORN_HDD_SECURITY_PROTOCOL *>(Interface);
}

// Asks the drive again on every call, so a test sees the effect of the command it has just sent.
UINT16 Status(ORN_HDD_SECURITY_PROTOCOL *Security) {
  UINT16 Value = 0;
  EXPECT_EQ(Security->GetSecurityStatus(Security, &Value), EFI_SUCCESS);
  return Value;
}

// ---- the board's drive ---------------------------------------------------------

class AtaDriveTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    sim::ResetAtaDrives();
  }
  // Undoes the setup in reverse: the disks go while the simulated firmware is still running, then
  // the per-port drive state, and the base fixture last.
  void TearDown() override {
    sim::UninstallAtaSecurityDisks();
    sim::ResetAtaDrives();
    SimTest::TearDown();
  }
  /// A power cycle: the disk goes and comes back.
  ORN_HDD_SECURITY_PROTOCOL *PowerOn(uint16_t Port = 0) {
    // Only the disk is removed. The drive state stays, so a password survives while the unlocked
    // state, the freeze and the attempt counter do not. Protocol pointers from before this call
    // are stale, which is why callers assign the result back to their variable.
    sim::UninstallAtaSecurityDisks();
    sim::AtaDiskOptions Options;
    Options.Port = Port;
    EFI_HANDLE Handle = sim::InstallAtaSecurityDisk(Options);
    EXPECT_NE(Handle, nullptr);
    return SecurityOf(Handle);
  }
};

// Follows one password through four power-ups: set, unlock and freeze, disable, and finally a
// start without a lock.
TEST_F(AtaDriveTest, SetPowerCycleUnlockDisableFreeze) {
  ORN_HDD_SECURITY_PROTOCOL *Disk = PowerOn();
  EXPECT_EQ(Status(Disk), HDD_STATUS_SUPPORTED);
  auto User = Ascii("USER1");
  ASSERT_EQ(Disk->SetPassword(Disk, HDD_PASSWORD_USER, User.data(), 0), EFI_SUCCESS);
  EXPECT_EQ(Status(Disk), HDD_STATUS_SUPPORTED | HDD_STATUS_ENABLED) << "unlocked until power-off";

  Disk = PowerOn();
  EXPECT_EQ(Status(Disk), HDD_STATUS_SUPPORTED | HDD_STATUS_ENABLED | HDD_STATUS_LOCKED);
  // Differs from the real password in case only, which shows that the drive compares bytes and
  // that folding is left to the driver.
  auto Wrong = Ascii("user1");
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, Wrong.data()), EFI_ACCESS_DENIED);
  EXPECT_EQ(Disk->FreezeLock(Disk), EFI_ACCESS_DENIED) << "a locked drive does not freeze";
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, User.data()), EFI_SUCCESS);
  EXPECT_EQ(Status(Disk), HDD_STATUS_SUPPORTED | HDD_STATUS_ENABLED);

  ASSERT_EQ(Disk->FreezeLock(Disk), EFI_SUCCESS);
  // Masks out the one bit of interest, so the check does not depend on the other status bits.
  EXPECT_EQ(Status(Disk) & HDD_STATUS_FROZEN, HDD_STATUS_FROZEN);
  auto Other = Ascii("OTHER");
  EXPECT_EQ(Disk->SetPassword(Disk, HDD_PASSWORD_USER, Other.data(), 0), EFI_ACCESS_DENIED);
  // The password given is the right one, so the refusal can only come from the freeze.
  EXPECT_EQ(Disk->DisablePassword(Disk, HDD_PASSWORD_USER, User.data()), EFI_ACCESS_DENIED);

  // The power cycle lifts the freeze but locks the drive again, so it has to be unlocked before
  // the password can be disabled.
  Disk = PowerOn();
  ASSERT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, User.data()), EFI_SUCCESS);
  // Being unlocked is not enough: the drive checks the password again before it disables security.
  EXPECT_EQ(Disk->DisablePassword(Disk, HDD_PASSWORD_USER, Wrong.data()), EFI_ACCESS_DENIED);
  ASSERT_EQ(Disk->DisablePassword(Disk, HDD_PASSWORD_USER, User.data()), EFI_SUCCESS);
  Disk = PowerOn();
  EXPECT_EQ(Status(Disk), HDD_STATUS_SUPPORTED) << "security disabled: no lock at power-on";
}

TEST_F(AtaDriveTest, FiveWrongPasswordsExpireTheCounterUntilPowerOff) {
  sim::AtaDriveSetUserPassword(0, "RIGHT");
  ORN_HDD_SECURITY_PROTOCOL *Disk = PowerOn();
  auto Wrong = Ascii("WRONG");
  auto Right = Ascii("RIGHT");
  // The fifth failure uses up the counter. From then on even the right password is refused, until
  // a power cycle resets the count.
  for (int I = 0; I < 5; I++) {
    EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, Wrong.data()), EFI_ACCESS_DENIED);
  }
  EXPECT_EQ(Status(Disk) & HDD_STATUS_COUNT_EXPIRED, HDD_STATUS_COUNT_EXPIRED);
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, Right.data()), EFI_ACCESS_DENIED);
  Disk = PowerOn();
  EXPECT_EQ(Status(Disk) & HDD_STATUS_COUNT_EXPIRED, 0);
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, Right.data()), EFI_SUCCESS);
}

TEST_F(AtaDriveTest, MasterPasswordUnlocksAtLevelHighOnlyAndCommandsCarryTheAtaBlock) {
  sim::AtaDriveSetUserPassword(0, "USER");
  ORN_HDD_SECURITY_PROTOCOL *Disk = PowerOn();
  UINT32 Flags = 0;
  ASSERT_EQ(Disk->GetPasswordFlags(Disk, &Flags), EFI_SUCCESS);
  EXPECT_EQ(Flags, HDD_FLAG_USER_SET);
  // Set a master password while unlocked; it then unlocks after a power cycle.
  auto User = Ascii("USER");
  ASSERT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, User.data()), EFI_SUCCESS);
  auto Master = Ascii("MASTER");
  ASSERT_EQ(Disk->SetPassword(Disk, HDD_PASSWORD_MASTER, Master.data(), 0x1234), EFI_SUCCESS);
  // Fetched straight after the set, while that command's block is still the last one sent.
  const auto &Block = sim::AtaLastDataBlock();
  EXPECT_EQ(Block[0], 1) << "word 0 bit 0: the master password";
  // The password field is bytes 2 to 33. "MASTER" fills bytes 2 to 7, and the zero fill checked
  // next covers 8 to 33.
  EXPECT_EQ(std::string(Block.begin() + 2, Block.begin() + 8), "MASTER");
  EXPECT_TRUE(std::all_of(Block.begin() + 8, Block.begin() + 34, [](uint8_t B) { return !B; }));
  // Words are little-endian: byte 34 holds 0x34 and byte 35 holds 0x12, which join to 0x1234.
  EXPECT_EQ(Block[34] | (Block[35] << 8), 0x1234) << "word 17: the revision code";
  ASSERT_EQ(Disk->GetPasswordFlags(Disk, &Flags), EFI_SUCCESS);
  EXPECT_EQ(Flags, HDD_FLAG_USER_SET | HDD_FLAG_MASTER_SET);
  Disk = PowerOn();
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_MASTER, Master.data()), EFI_SUCCESS);

  // The power cycle is written out because PowerOn has no way to ask for level maximum. The master
  // password that worked a moment ago is now refused, while the user password still unlocks.
  sim::UninstallAtaSecurityDisks();
  sim::AtaDiskOptions Maximum;
  Maximum.LevelMaximum = true;
  Disk = SecurityOf(sim::InstallAtaSecurityDisk(Maximum));
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_MASTER, Master.data()), EFI_ACCESS_DENIED);
  EXPECT_EQ(Disk->Unlock(Disk, HDD_PASSWORD_USER, User.data()), EFI_SUCCESS);
  // The search is case-sensitive on purpose: log lines name the password kind in small letters, as
  // in "unlock user", so only a leaked password could match "USER".
  for (const std::string &Line : sim::AtaCommandLog()) {
    EXPECT_EQ(Line.find("USER"), std::string::npos) << "passwords never reach the log";
  }
}

// ---- the driver ------------------------------------------------------------------

class HddSecurityTest : public support::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    sim::ResetAtaDrives();
    // A fatal failure inside a helper only leaves that helper. The wrapper makes it end this setup
    // as well.
    ASSERT_NO_FATAL_FAILURE(text_ui_test::TextUiOpenScreen());
    ASSERT_EQ(HiiLocateProtocols(), EFI_SUCCESS);
    std::vector<uint8_t> List = sim::BuildPackageList(
        kStringsGuid,
        {sim::BuildStringPackage("en-US", {{20, u"Invalid Password"},
                                           {157, u"Invalid Password. HDD is Locked"},
                                           {158, u"HDD"},
                                           {159, u"Enter User password:"},
                                           {160, u"Enter Master password:"},
                                           {161, u"Power-off the system and then power it on"},
                                           {162, u"Press ESC To Enter Master Password"},
                                           {155, u"Setting password is not supported"},
                                           {56, u"Ok"},
                                           {71, u"ERROR"}})});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(),
                                           nullptr, &gEngineHiiHandle),
              EFI_SUCCESS);
    // Static, because the language entry keeps pointers to these arrays after SetUp has returned.
    static CHAR8 En[] = "en-US";
    static CHAR16 EnWide[] = u"en-US";
    Language = {En, EnWide, nullptr, 0};
    // Points into the fixture object itself, so TearDown has to clear it before the fixture is
    // destroyed.
    gLanguageTable = &Language;
    gLanguageCount = 1;
    HookSetTable(nullptr);
    // A prompt that waits for a key the script never types ends the run, not the test host.
    sim::SetTimeLimit(600ull * 10000000);
  }

  void TearDown() override {
    // The driver drops its list and state first, while the disks and the HII database it refers to
    // still exist.
    HddSecurityCleanup();
    sim::ClearInputScript();
    sim::UninstallAtaSecurityDisks();
    sim::ResetAtaDrives();
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gHiiDatabase->RemovePackageList(gHiiDatabase, gEngineHiiHandle);
    gEngineHiiHandle = nullptr;
    ScreenFreeBuffers();
    sim::ShutdownConsoles();
    PlatformTest::TearDown();
  }

  // In the scripts below, "\\n" reaches the script as an escape that presses Enter after the typed
  // text, while the plain "\n" ends the script line. A script error fails the test but leaves only
  // this helper, so the test body goes on.
  static void Keys(const std::string &Lines) {
    std::string Error;
    ASSERT_TRUE(sim::LoadInputScript("wait 100ms\n" + Lines, &Error)) << Error;
  }

  static EFI_HANDLE Disk(uint16_t Port, uint32_t BusKind = HDD_BUS_CONTROLLER,
                         const std::string &Model = "ORN SATA SSD 256GB") {
    sim::AtaDiskOptions Options;
    Options.Port = Port;
    Options.BusKind = BusKind;
    Options.Model = Model;
    return sim::InstallAtaSecurityDisk(Options);
  }

  static std::u16string Name(UINT16 Id) {
    CHAR16 *Text = HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
    std::u16string Out = Text == nullptr ? u"<none>" : Text;
    FreeAndNull(&Text);
    return Out;
  }

  // Compares whole log lines, so the needle has to give port, command and result exactly, as in
  // "port 0 unlock user -> aborted".
  static size_t Count(const std::string &Needle) {
    return std::count_if(sim::AtaCommandLog().begin(), sim::AtaCommandLog().end(),
                         [&](const std::string &Line) { return Line == Needle; });
  }

  LANGUAGE_ENTRY Language = {};
};

TEST_F(HddSecurityTest, ListNamesDisksByPortOrModel) {
  // The trailing spaces stand for a padded model field. They must be gone from both strings, and
  // only the controller disk gets the port prefix "P2:".
  Disk(2, HDD_BUS_CONTROLLER, "ORN SATA SSD 256GB   ");
  Disk(3, HDD_BUS_MODEL_ONLY, "NVME BOX");
  ASSERT_EQ(HddBuildDiskList(), 2u);
  EXPECT_EQ(Name(HddFindDisk(0)->NameStringId), u"P2:ORN SATA SSD 256GB");
  EXPECT_EQ(Name(HddFindDisk(0)->ModelStringId), u"ORN SATA SSD 256GB");
  EXPECT_EQ(Name(HddFindDisk(1)->NameStringId), u"NVME BOX");
  EXPECT_EQ(HddFindDisk(2), nullptr);
  // The security driver sees the list through its interface, without passwords.
  ORN_HDD_SECURITY_PROTOCOL *Security = HddFindDisk(0)->Security;
  // Compares addresses, not values: the interface points at the driver's own globals, so a rebuilt
  // list shows through it without an update.
  EXPECT_EQ(Security->DiskCount, &gHddDiskCount);
  EXPECT_EQ(Security->DiskList, &gHddDisks);
  // An unchanged set of handles keeps the list.
  HDD_DISK_ENTRY *Before = gHddDisks;
  EXPECT_EQ(HddBuildDiskList(), 2u);
  // The same pointer means the list was not rebuilt, so the state held in its entries survives a
  // repeated call.
  EXPECT_EQ(gHddDisks, Before);
}

TEST_F(HddSecurityTest, ADiskArrivingLaterIsListedAndMarked) {
  Disk(0);
  EXPECT_EQ(HddRegisterNotify(), 0u);
  EXPECT_EQ(gHddDiskCount, 1u);
  EFI_HANDLE Later = Disk(1);
  ASSERT_NE(Later, nullptr);
  Bs->Stall(1); // the arrival notification runs
  EXPECT_EQ(gHddDiskCount, 2u);
  VOID *Mark = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Later, &gOrnHddHandleMarkGuid, &Mark), EFI_SUCCESS);
  EFI_HANDLE Ready = nullptr;
  // The buffer has room for one handle. Success therefore also proves that a single handle carries
  // the ready protocol, since a second one would give EFI_BUFFER_TOO_SMALL.
  UINTN Size = sizeof(Ready);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gOrnHddListReadyGuid, nullptr, &Size, &Ready),
            EFI_SUCCESS);
  // A handle lives until its last protocol is removed, so the marks are taken off by hand. The
  // first disk carries one too.
  for (EFI_HANDLE Handle : {Later, HddFindDisk(0)->Handle}) {
    Bs->UninstallProtocolInterface(Handle, &gOrnHddHandleMarkGuid, nullptr);
  }
}

TEST_F(HddSecurityTest, PostPromptUnlocksWithTheFoldedPasswordAndKeepsItUntilTheFreeze) {
  sim::AtaDriveSetUserPassword(0, "SECRET");
  Disk(0);
  Keys("type secret\\n\n");
  EXPECT_EQ(HddRegisterNotify(), 0u);
  EXPECT_TRUE(sim::InputScriptFinished());
  EXPECT_FALSE(sim::AtaDrive(0).Locked);
  // Six small letters reach the drive as capitals, zero-filled.
  const auto &Block = sim::AtaLastDataBlock();
  EXPECT_EQ(std::string(Block.begin() + 2, Block.begin() + 8), "SECRET");
  EXPECT_TRUE(std::all_of(Block.begin() + 8, Block.begin() + 34, [](uint8_t B) { return !B; }));
  for (UINTN I = 0; I < gHddDiskCount; I++) {
    const HDD_DISK_ENTRY &E = gHddDisks[I];
    EXPECT_TRUE(std::all_of(E.Reserved, E.Reserved + HDD_PASSWORD_SIZE, [](UINT8 B) { return !B; }))
        << "the shared list never holds the password";
  }
  std::vector<uint8_t> SecDev;
  ASSERT_TRUE(sim::GetVariableData(u"IDESecDev", gOrnIdeSecDevVariableGuid, &SecDev));
  ASSERT_EQ(SecDev.size(), 146u);
  EXPECT_EQ(SecDev[0], 1) << "the disk count";

  // Clearing in setup presents the password that unlocked the disk at POST.
  CHAR16 Empty[1] = {0};
  // The call names no old password, and the drive disables security only for the right one.
  // Success shows that the driver still held "SECRET".
  EXPECT_TRUE(HddSetPassword(0, Empty, TRUE));
  EXPECT_FALSE(sim::AtaDrive(0).Enabled);
}

TEST_F(HddSecurityTest, FreezeWipesTheKeptPasswordAndFreezesEveryDisk) {
  sim::AtaDriveSetUserPassword(0, "SECRET");
  Disk(0);
  Disk(1);
  // One typed line is enough, because the disk on port 1 has no password and raises no prompt.
  Keys("type secret\\n\n");
  HddRegisterNotify();
  ASSERT_FALSE(sim::AtaDrive(0).Locked);
  HddFreezeAllDisks();
  EXPECT_TRUE(gHddFrozen);
  EXPECT_TRUE(sim::AtaDrive(0).Frozen);
  EXPECT_TRUE(sim::AtaDrive(1).Frozen);
  HddFreezeAllDisks();
  EXPECT_EQ(Count("port 0 freeze-lock -> ok"), 1u) << "frozen once per boot";
  // A clear now would present no password: the drive refuses it.
  sim::AtaDrive(0).Frozen = false;
  CHAR16 Empty[1] = {0};
  EXPECT_FALSE(HddSetPassword(0, Empty, TRUE));
  EXPECT_TRUE(sim::AtaDrive(0).Enabled);
  const auto &Block = sim::AtaLastDataBlock();
  EXPECT_TRUE(std::all_of(Block.begin() + 2, Block.begin() + 34, [](uint8_t B) { return !B; }));
}

TEST_F(HddSecurityTest, ThreeWrongUserPasswordsLeaveTwoMasterAttempts) {
  sim::AtaDriveSetUserPassword(0, "USER");
  sim::AtaDriveSetMasterPassword(0, "MASTER");
  Disk(0);
  // Each wrong password is followed by an Enter that closes the error box. Here a, b and c use up
  // the three user attempts, d is the first master attempt, and "master" succeeds as the fifth
  // attempt overall, before the drive's counter runs out.
  Keys("type a\\n\nkey Enter\ntype b\\n\nkey Enter\ntype c\\n\nkey Enter\n"
       "type d\\n\nkey Enter\ntype master\\n\n");
  HddRegisterNotify();
  EXPECT_TRUE(sim::InputScriptFinished());
  EXPECT_EQ(Count("port 0 unlock user -> aborted"), 3u);
  EXPECT_EQ(Count("port 0 unlock master -> aborted"), 1u);
  EXPECT_EQ(Count("port 0 unlock master -> ok"), 1u);
  EXPECT_FALSE(sim::AtaDrive(0).Locked);
  EXPECT_EQ(HddFindDisk(0)->MasterUnlocked, 1);
  HDD_SECURITY_STATE State = {};
  HddReadSecurityState(&State, 0);
  EXPECT_EQ(State.Enabled, 1);
  EXPECT_EQ(State.Locked, 0);
  EXPECT_EQ(State.UserPasswordSet, 1);
  EXPECT_EQ(State.MasterPasswordSet, 1);
  EXPECT_EQ(State.UserChangeBarred, 1) << "unlocked with the master password";
}

// Global because the status code callback takes no context argument. The test clears it before
// use.
std::vector<EFI_STATUS_CODE_VALUE> gReported;
EFI_STATUS EFIAPI RecordStatusCode(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE Value, UINT32,
                                   EFI_GUID *, EFI_STATUS_CODE_DATA *) {
  gReported.push_back(Value);
  return EFI_SUCCESS;
}

TEST_F(HddSecurityTest, MasterPasswordOnTheFifthAttemptUnlocksWithoutTheLockedNotice) {
  EFI_STATUS_CODE_PROTOCOL Service = {RecordStatusCode};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Service),
            EFI_SUCCESS);
  gReported.clear();
  sim::AtaDriveSetUserPassword(0, "USER");
  sim::AtaDriveSetMasterPassword(0, "MASTER");
  Disk(0);
  Keys("type a\\n\nkey Enter\ntype b\\n\nkey Enter\ntype c\\n\nkey Enter\n"
       "type d\\n\nkey Enter\ntype master\\n\n");
  // Drops text drawn earlier, so the title count below covers only what the prompt draws.
  sim::ClearTextLog();
  HddRegisterNotify();
  EXPECT_FALSE(sim::AtaDrive(0).Locked);
  EXPECT_EQ(Count("port 0 unlock master -> ok"), 1u);
  std::string DiskName;
  // Narrowing each character is enough, as the disk name is plain ASCII.
  for (char16_t C : Name(HddFindDisk(0)->NameStringId)) {
    DiskName += (char)C;
  }
  bool Locked = false;
  size_t Titles = 0;
  for (const std::string &Line : sim::TextLog()) {
    Locked = Locked || Line.find("HDD is Locked") != std::string::npos;
    Titles += Line.find(DiskName) != std::string::npos ? 1 : 0;
  }
  EXPECT_FALSE(Locked) << "the fifth attempt unlocked the disk";
  // Five attempts but two titled lines: a retry stays in its box, and a new one appears only on
  // the change from user to master.
  EXPECT_EQ(Titles, 2u) << "the user box and the master box are both titled " << DiskName;
  EXPECT_EQ(std::count(gReported.begin(), gReported.end(), 0x03051004u), 0);
  ASSERT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiStatusCodeRuntimeProtocolGuid, &Service),
            EFI_SUCCESS);
}

TEST_F(HddSecurityTest, EscAtTheUserPromptLeavesFiveMasterAttempts) {
  sim::AtaDriveSetUserPassword(0, "USER");
  sim::AtaDriveSetMasterPassword(0, "MASTER");
  Disk(0);
  // Esc gives up the user prompt before any attempt is spent, so all five remain for the master
  // password. The limit is five in total, not a fixed share for each kind.
  Keys("key Esc\ntype 1\\n\nkey Enter\ntype 2\\n\nkey Enter\ntype 3\\n\nkey Enter\n"
       "type 4\\n\nkey Enter\ntype 5\\n\n");
  HddRegisterNotify();
  EXPECT_TRUE(sim::InputScriptFinished());
  EXPECT_EQ(Count("port 0 unlock user -> aborted"), 0u);
  EXPECT_EQ(Count("port 0 unlock master -> aborted"), 5u);
  EXPECT_TRUE(sim::AtaDrive(0).Locked) << "POST goes on with the disk locked";
  EXPECT_TRUE(HddFindDisk(0)->Prompted);
}

TEST_F(HddSecurityTest, ExpiredCounterEndsThePromptAndTheDiskStaysLocked) {
  sim::AtaDriveSetUserPassword(0, "USER");
  Disk(0);
  // Set after the disk is installed, because a power-on resets the counter.
  sim::AtaDrive(0).FailedAttempts = 5;
  // The single Enter closes the notice. No password is typed, since the driver sees the expired
  // counter before it prompts.
  Keys("key Enter\n");
  HddRegisterNotify();
  EXPECT_TRUE(sim::InputScriptFinished());
  EXPECT_TRUE(sim::AtaCommandLog().empty()) << "no unlock is even tried";
  EXPECT_TRUE(sim::AtaDrive(0).Locked);
}

TEST_F(HddSecurityTest, RefreshingTheCachedStateAsksTheTextApplicationToRedraw) {
  Disk(0);
  ASSERT_EQ(HddBuildDiskList(), 1u);
  setupdata::SetupDataBuilder B{kStringsGuid};
  B.Screen(1, 2);
  B.AddFormSet(kStringsGuid);
  B.AddVariable(VARIDX_HDD_SECURITY, u"IDESecDev", gOrnIdeSecDevVariableGuid,
                sizeof(HDD_SECURITY_STATE))
      .Flags = VARIABLE_FLAG_CACHE_ONLY;
  B.AddPage(0, 1, 0x20);
  std::vector<uint8_t> Blob = B.Build();
  // The engine reads the setup data from Blob's memory, so Blob has to outlive SetupDataFree
  // below.
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  // The cache is indexed by variable number, so it needs one entry more than the index used. The
  // entries below it stay zeroed.
  gVariableCacheCount = VARIDX_HDD_SECURITY + 1;
  gVariableCache =
      static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(gVariableCacheCount * sizeof(VAR_CACHE_ENTRY)));
  ASSERT_NE(gVariableCache, nullptr);
  gVariableCache[VARIDX_HDD_SECURITY].Buffer = MemAllocZeroed(sizeof(HDD_SECURITY_STATE));
  gVariableCache[VARIDX_HDD_SECURITY].Size = sizeof(HDD_SECURITY_STATE);
  APPLICATION App = {};
  gApplication = &App;
  HddRefreshCacheState();
  EXPECT_EQ(App.Redraw, 1) << "the disk page shows the new state";
  const auto *State =
      static_cast<const HDD_SECURITY_STATE *>(gVariableCache[VARIDX_HDD_SECURITY].Buffer);
  EXPECT_EQ(State->Supported, 1) << "the disk's state reached the cache";
  // App lives on the stack, so the global pointer to it is cleared before the test returns.
  gApplication = nullptr;
  VarCacheFree();
  SetupDataFree();
  gPageArea = nullptr;
}

TEST_F(HddSecurityTest, SetupSetsAndClearsPasswordsOnUnlockedDisksOnly) {
  Disk(0);
  ASSERT_EQ(HddBuildDiskList(), 1u);
  // A writable array, because HddSetPassword folds the text to capitals in the caller's buffer.
  CHAR16 New[] = u"newpass";
  EXPECT_TRUE(HddSetPassword(0, New, TRUE));
  EXPECT_EQ(std::u16string(New), u"NEWPASS") << "folded in place";
  EXPECT_TRUE(sim::AtaDrive(0).Enabled);
  HDD_SECURITY_STATE State = {};
  HddReadSecurityState(&State, 0);
  EXPECT_EQ(State.UserPasswordSet, 1);
  // Changing the user password stays allowed here, unlike after an unlock with the master
  // password.
  EXPECT_EQ(State.UserChangeBarred, 0);
  CHAR16 Empty[1] = {0};
  EXPECT_TRUE(HddSetPassword(0, Empty, TRUE)) << "the new password is the one a clear presents";
  EXPECT_FALSE(sim::AtaDrive(0).Enabled);
  Keys("key Enter\n"); // closes "Setting password is not supported for this drive"
  EXPECT_FALSE(HddSetPassword(7, New, TRUE)) << "no such disk";
  EXPECT_TRUE(sim::InputScriptFinished());

  // The password goes straight into the drive model, and removing and reinstalling the disk then
  // brings it up locked. HddSecurityCleanup in between drops the list that still names the removed
  // disk, so the next build starts afresh.
  sim::AtaDriveSetUserPassword(0, "LOCKED");
  sim::UninstallAtaSecurityDisks();
  HddSecurityCleanup();
  Disk(0);
  ASSERT_EQ(HddBuildDiskList(), 1u);
  CHAR16 Other[] = u"other";
  EXPECT_FALSE(HddSetPassword(0, Other, TRUE)) << "a locked disk takes no password";
}

} // namespace
