// The password control's dialog on the text console: a new password, the
// current-password check against the stored hash (three wrong in a boot stop
// the machine), the case rule of the confirmation, clearing, the input range,
// and disk passwords, whose current password the disk itself checks.
#include <string>
#include <vector>

#include "engine/Services.h"
#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Password.h"
#include "engine/ui/TextApp.h"
#include "platform/Hardware.h"
#include "sim/board/Board.h"
#include "sim/board/Rng.h"
#include "sim/console/Console.h"
#include "tests/engine/ui/UiFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace engine_test {
namespace {

struct PasswordSeen {
  int Calls = 0;
  UINT32 VariableIndex = 0, Offset = 0, Size = 0;
  std::u16string Text;
} gSeen;

EFI_STATUS EFIAPI OnPassword(VOID *, VOID *, VOID *Data) {
  CONTROL_EVENT *Event = static_cast<CONTROL_EVENT *>(Data);
  gSeen.Calls++;
  gSeen.VariableIndex = Event->Data.Value.VariableIndex;
  gSeen.Offset = Event->Data.Value.ValueOffset;
  gSeen.Size = Event->Data.Value.ValueSize;
  gSeen.Text = static_cast<CHAR16 *>(Event->Data.Value.Value);
  return EFI_SUCCESS;
}

// The disk-security side, as the test wants it to answer.
bool gDiskHasPassword = false;
std::vector<std::u16string> gDiskChecked;
BOOLEAN FakeRequired(const VOID *) {
  return gDiskHasPassword;
}
EFI_STATUS FakeVerify(const VOID *, CHAR16 *Text, BOOLEAN Unlock) {
  gDiskChecked.push_back(Text != nullptr ? Text : u"<none>");
  // As the disk code does: the text reaches the disk folded.
  PwdUpperCase(Text, Text != nullptr ? std::u16string(Text).size() : 0);
  return Unlock && Text != nullptr && std::u16string(Text) == u"DISK" ? EFI_SUCCESS
                                                                      : EFI_UNSUPPORTED;
}
VOID FakeRefresh(VOID) {}

/// The disk-security members of the POST side's record; SetPassword may be NULL.
const ENGINE_BOOT_SERVICES *DiskServices(EFI_STATUS (*SetPassword)(const CONTROL_INFO *,
                                                                   CHAR16 *)) {
  static ENGINE_BOOT_SERVICES Services;
  Services = {};
  Services.DiskPasswordRequired = FakeRequired;
  Services.VerifyDiskPassword = FakeVerify;
  Services.RefreshDiskState = FakeRefresh;
  Services.SetDiskPassword = SetPassword;
  return &Services;
}

class PasswordControlTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterPasswordStrings();
    ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
    gPasswordHashIterations = 1000;
    gSeen = {};
    gDiskHasPassword = false;
    gDiskChecked.clear();
    // A dialog that waits for a key the test never types ends the run, not the test host.
    sim::SetTimeLimit(600ull * 10000000);
    // A variable table and a cache of seven entries: a plain question's store
    // (4), the engine settings (5) and the disk state (6).
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    B.AddVariable(4, u"Plain", kGuid, 40).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddVariable(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kGuid, 81).Flags =
        VARIABLE_FLAG_CACHE_ONLY;
    B.AddVariable(VARIDX_HDD_SECURITY, u"IDESecDev", kGuid, 146).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    Blob = B.Build();
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
    gVariableCacheCount = 7;
    gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(7 * sizeof(VAR_CACHE_ENTRY)));
    SetEntry(VARIDX_ENGINE_SETTINGS, std::vector<uint8_t>(81, 0));
    SetEntry(VARIDX_HDD_SECURITY, std::vector<uint8_t>(146, 0));
    SetEntry(4, std::vector<uint8_t>(40, 0));
  }

  void TearDown() override {
    if (Control != nullptr) {
      OBJECT_CALL(Control, Destroy, TRUE);
    }
    for (UINTN I = 0; I < gVariableCacheCount; I++) {
      FreeAndNull(&gVariableCache[I].Buffer);
    }
    FreeAndNull(&gVariableCache);
    gVariableCacheCount = 0;
    SetupDataFree();
    gPageArea = nullptr;
    EngineSetBootServices(nullptr);
    gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
    sim::UninstallRng();
    UiTest::TearDown();
  }

  void RegisterPasswordStrings() {
    // A second package of the engine's strings would replace the first: add to it.
    EFI_HII_STRING_PROTOCOL *Str = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
    const std::pair<UINT16, const char16_t *> Texts[] = {{20, u"Invalid Password"},
                                                         {67, u"Enter Current Password"},
                                                         {68, u"Create New Password"},
                                                         {69, u"Confirm New Password"},
                                                         {70, u"Clear Old Password. Continue?"},
                                                         {71, u"ERROR"},
                                                         {72, u"WARNING"},
                                                         {90, u"Setup Password"},
                                                         {190, u"No random number source"}};
    for (const auto &[Id, Text] : Texts) {
      ASSERT_EQ(Str->SetString(Str, gEngineHiiHandle, Id, (CHAR8 *)"en-US",
                               const_cast<CHAR16 *>(Text), nullptr),
                EFI_SUCCESS)
          << Id;
    }
  }

  static void SetEntry(UINTN Index, const std::vector<uint8_t> &Bytes) {
    FreeAndNull(&gVariableCache[Index].Buffer);
    gVariableCache[Index].Buffer = MemAllocZeroed(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), static_cast<uint8_t *>(gVariableCache[Index].Buffer));
    gVariableCache[Index].Size = Bytes.size();
  }

  /// Stores the hash of Text in the administrator field (offset 40) of variable 5.
  static void StoreAdmin(const std::u16string &Text) {
    std::vector<uint8_t> Field(40, 0);
    std::copy(Text.begin(), Text.end(), reinterpret_cast<char16_t *>(Field.data()));
    ASSERT_EQ(PwdEncodeDefault(Field.data(), (VOID *)(UINTN)40), EFI_SUCCESS);
    std::copy(Field.begin(), Field.end(),
              static_cast<uint8_t *>(gVariableCache[VARIDX_ENGINE_SETTINGS].Buffer) + 40);
  }

  /// An IFR PASSWORD opcode (prompt 90) on Variable at Offset, Min to Max characters.
  void Make(UINT32 Variable, UINT16 Offset, UINT16 Min = 3, UINT16 Max = 20) {
    Op = {0x08,
          17,
          90,
          0,
          0,
          0,
          0x21,
          0,
          1,
          0,
          (uint8_t)Offset,
          (uint8_t)(Offset >> 8),
          0,
          (uint8_t)Min,
          (uint8_t)(Min >> 8),
          (uint8_t)Max,
          (uint8_t)(Max >> 8)};
    Info = Head(Op.data(), CONTROL_TYPE_PASSWORD);
    Info.VariableIndex = Variable;
    VOID *Object = nullptr;
    ASSERT_EQ(gPasswordControlMethods.Create(&Object), EFI_SUCCESS);
    ASSERT_EQ(OBJECT_CALL(Object, Initialise, &Info), EFI_SUCCESS);
    Control = static_cast<PASSWORD_CONTROL *>(Object);
    OBJECT_CALL(Control, SetPosition, 0, 6);
    OBJECT_CALL(Control, SetDimensions, 60, 1);
    OBJECT_CALL(Control, SetCallback, nullptr, OnPassword, &Event);
  }

  /// Selects the control with the keys of the dialog already typed.
  void Edit(const std::vector<std::string> &KeyNames) {
    Keys(KeyNames);
    ACTION_SOURCE Action = {};
    Action.Methods = &gActionSourceMethods;
    Action.Kind = ACTION_KEY;
    Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
    EXPECT_EQ(OBJECT_CALL(Control, HandleAction, &Action), EFI_SUCCESS);
    EXPECT_EQ(sim::PendingKeys(), 0u) << "every typed key was used";
  }

  static std::vector<std::string> Type(const std::string &Text) {
    std::vector<std::string> Names;
    for (char C : Text) {
      Names.push_back(std::string(1, C));
    }
    Names.push_back("Enter");
    return Names;
  }

  static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> All;
    for (const auto &Part : Parts) {
      All.insert(All.end(), Part.begin(), Part.end());
    }
    return All;
  }

  static constexpr EFI_GUID kGuid = {0x5E7C0DE1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  setupdata::SetupDataBuilder B{kGuid};
  std::vector<uint8_t> Blob;
  std::vector<UINT8> Op;
  CONTROL_INFO Info = {};
  CONTROL_EVENT Event = {CONTROL_EVENT_PASSWORD, 40, {}};
  PASSWORD_CONTROL *Control = nullptr;
};

TEST_F(PasswordControlTest, NewPasswordWithoutAStoredOneReachesTheCallbackFolded) {
  Make(VARIDX_ENGINE_SETTINGS, 40);
  EXPECT_FALSE(PasswordCtlHasValue(&Info));
  // No current password is asked: new, then a confirmation differing in case.
  Edit(Join({Type("secret"), Type("SeCrEt")}));
  EXPECT_EQ(gSeen.Calls, 1);
  EXPECT_EQ(gSeen.Text, u"SECRET");
  EXPECT_EQ(gSeen.VariableIndex, (UINT32)VARIDX_ENGINE_SETTINGS);
  EXPECT_EQ(gSeen.Offset, 40u);
  EXPECT_EQ(gSeen.Size, 40u);
  EXPECT_EQ(std::u16string(Control->NewPassword), u"SECRET");
}

TEST_F(PasswordControlTest, OtherQuestionsKeepCaseAndComparePlainly) {
  Make(4, 0);
  // The confirmation differs in case: refused with "Invalid Password" (closed by Enter).
  Edit(Join({Type("secret"), Type("SECRET"), {"Enter"}}));
  EXPECT_EQ(gSeen.Calls, 0);
  Edit(Join({Type("secret"), Type("secret")}));
  EXPECT_EQ(gSeen.Text, u"secret");
}

TEST_F(PasswordControlTest, ChangeNeedsTheCurrentPasswordCheckedAgainstTheHash) {
  StoreAdmin(u"old");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  ASSERT_TRUE(PasswordCtlHasValue(&Info));
  EXPECT_TRUE(PasswordCtlCheckStored(Control, u"OLD"));
  EXPECT_TRUE(PasswordCtlCheckStored(Control, u"old"));
  EXPECT_FALSE(PasswordCtlCheckStored(Control, u"older"));
  // Wrong current password: "Invalid Password", nothing changes.
  Edit(Join({Type("bad"), {"Enter"}}));
  EXPECT_EQ(gSeen.Calls, 0);
  // The right one, then the new password twice.
  Edit(Join({Type("Old"), Type("new"), Type("new")}));
  EXPECT_EQ(gSeen.Calls, 1);
  EXPECT_EQ(gSeen.Text, u"NEW");
}

TEST_F(PasswordControlTest, ThirdWrongCurrentPasswordStopsTheMachine) {
  StoreAdmin(u"old");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  Edit(Join({Type("one"), {"Enter"}}));
  Edit(Join({Type("two"), {"Enter"}}));
  Keys(Join({Type("three"), {"Enter"}}));
  ACTION_SOURCE Action = {};
  Action.Methods = &gActionSourceMethods;
  Action.Kind = ACTION_KEY;
  Action.Payload.Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
  bool Halted = false;
  try {
    OBJECT_CALL(Control, HandleAction, &Action);
  } catch (const sim::BootEnded &Ended) {
    Halted = Ended.What == sim::BootEnded::Halted;
  }
  EXPECT_TRUE(Halted);
  EXPECT_EQ(gSeen.Calls, 0);
}

TEST_F(PasswordControlTest, EmptyNewPasswordClearsAfterYes) {
  StoreAdmin(u"old");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  // Current, an empty new password, "Yes" to the clear question.
  Edit(Join({Type("old"), {"Enter"}, {"Enter"}}));
  EXPECT_EQ(gSeen.Calls, 1);
  EXPECT_EQ(gSeen.Text, u"");
}

TEST_F(PasswordControlTest, TextOutsideTheRangeIsRefused) {
  Make(VARIDX_ENGINE_SETTINGS, 40, 4, 20);
  Edit(Join({Type("abc"), {"Enter"}}));
  EXPECT_EQ(gSeen.Calls, 0);
}

TEST_F(PasswordControlTest, DiskCurrentPasswordIsAskedWheneverTheDiskHasOne) {
  EngineSetBootServices(DiskServices(nullptr));
  Make(VARIDX_HDD_SECURITY, 18, 1, 32);
  gDiskHasPassword = true;
  Edit(Join({Type("disk"), Type("fresh"), Type("fresh")}));
  EXPECT_EQ(gDiskChecked, (std::vector<std::u16string>{u"disk"}));
  EXPECT_EQ(gSeen.Calls, 1);
  EXPECT_EQ(gSeen.Text, u"FRESH");
  // A wrong one is refused by the disk and ends the dialog.
  gSeen = {};
  Edit(Join({Type("nope"), {"Enter"}}));
  EXPECT_EQ(gSeen.Calls, 0);
  // Without a password on the disk no current password is asked.
  gDiskHasPassword = false;
  gDiskChecked.clear();
  Edit(Join({Type("first"), Type("first")}));
  EXPECT_TRUE(gDiskChecked.empty());
  EXPECT_EQ(gSeen.Text, u"FIRST");
}

TEST_F(PasswordControlTest, DiskPasswordsNeedTheDiskServices) {
  Make(VARIDX_HDD_SECURITY, 18, 1, 32);
  Edit({"Enter"});
  EXPECT_EQ(gSeen.Calls, 0);
}

TEST_F(PasswordControlTest, DrawsItsPromptAndRegistersForItsType) {
  Make(VARIDX_ENGINE_SETTINGS, 40);
  EXPECT_EQ(OBJECT_CALL(Control, Draw), EFI_SUCCESS);
  EXPECT_EQ(ImageRow(6).substr(0, 14), "Setup Password");
  UINT16 Rows = 0;
  EXPECT_EQ(OBJECT_CALL(Control, GetHeight, nullptr, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows, 1);
  ASSERT_EQ(PasswordCtlRegister(), EFI_SUCCESS);
  EXPECT_EQ(ControlTypeFind(CONTROL_TYPE_PASSWORD)->Methods, &gPasswordControlMethods);
}

// The text browser's own password callback behind the dialog: the stored
// field is the salted hash of what was typed (only its characters), a disk
// password goes to the disk code, and without a random source for the salt
// the change is refused with a message and the old field stays.
std::vector<std::u16string> gDiskSet;
EFI_STATUS FakeSetDisk(const CONTROL_INFO *, CHAR16 *Text) {
  gDiskSet.push_back(Text);
  return EFI_SUCCESS;
}

class PasswordBrowserTest : public PasswordControlTest {
protected:
  void SetUp() override {
    PasswordControlTest::SetUp();
    gDiskSet.clear();
    HardwareAccessReset();
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
  }
  void TearDown() override {
    HardwareAccessReset();
    PasswordControlTest::TearDown();
  }

  void MakeBrowsed(UINT32 Variable, UINT16 Offset, UINT16 Min = 3, UINT16 Max = 20) {
    Make(Variable, Offset, Min, Max);
    OBJECT_CALL(Control, SetCallback, nullptr, FrameOnPasswordChange, &Event);
  }

  static std::vector<uint8_t> Field(UINTN Index, UINTN Offset, UINTN Size) {
    const uint8_t *Bytes = static_cast<const uint8_t *>(gVariableCache[Index].Buffer);
    return std::vector<uint8_t>(Bytes + Offset, Bytes + Offset + Size);
  }

  static bool Shown(const std::string &Text) {
    for (const std::string &Line : sim::TextLog()) {
      if (Line.find(Text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(PasswordBrowserTest, SetChangeAndClearStoreTheSaltedHash) {
  MakeBrowsed(VARIDX_ENGINE_SETTINGS, 40);
  Edit(Join({Type("secret"), Type("secret")}));
  std::vector<uint8_t> First = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
  ASSERT_TRUE(PwdFieldIsHash(First.data(), First.size()));
  EXPECT_TRUE(PwdVerifyField(First.data(), First.size(), u"SECRET"));
  EXPECT_FALSE(PwdVerifyField(First.data(), First.size(), u"other"));
  EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 0, 40), std::vector<uint8_t>(40, 0))
      << "the neighbouring field is untouched";
  // A change asks for the current one; the new hash has its own salt.
  Edit(Join({Type("secret"), Type("fresh"), Type("fresh")}));
  std::vector<uint8_t> Second = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
  EXPECT_TRUE(PwdVerifyField(Second.data(), Second.size(), u"FRESH"));
  EXPECT_FALSE(std::equal(First.begin() + 4, First.begin() + 16, Second.begin() + 4));
  // Clearing leaves an all-zero field.
  Edit(Join({Type("fresh"), {"Enter"}, {"Enter"}}));
  EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 40, 40), std::vector<uint8_t>(40, 0));
}

TEST_F(PasswordBrowserTest, APlainQuestionTakesOnlyTheTypedCharacters) {
  // The accepted text is a pool copy of its own length: a copy of the field's
  // size would read past it.
  MakeBrowsed(4, 0);
  Edit(Join({Type("abc"), Type("abc")}));
  std::vector<uint8_t> Expected(40, 0);
  Expected[0] = 'a', Expected[2] = 'b', Expected[4] = 'c';
  EXPECT_EQ(Field(4, 0, 40), Expected);
}

TEST_F(PasswordBrowserTest, WithoutAnRngProtocolTheSaltComesFromRdrand) {
  sim::UninstallRng();
  MakeBrowsed(VARIDX_ENGINE_SETTINGS, 40);
  Edit(Join({Type("secret"), Type("secret")}));
  std::vector<uint8_t> Stored = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
  EXPECT_TRUE(PwdVerifyField(Stored.data(), Stored.size(), u"SECRET"));
  bool Drawn = false;
  for (const sim::HwAccess &Access : sim::HardwareLog()) {
    Drawn = Drawn || Access.Kind == "rdrand";
  }
  EXPECT_TRUE(Drawn);
}

TEST_F(PasswordBrowserTest, WithoutAnyRandomSourceTheChangeIsRefusedAndTheOldKept) {
  StoreAdmin(u"old");
  std::vector<uint8_t> Old = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
  sim::UninstallRng();
  sim::SetCpuRandom(false);
  MakeBrowsed(VARIDX_ENGINE_SETTINGS, 40);
  sim::ClearTextLog();
  // Current, new twice, then Enter closes the refusal.
  Edit(Join({Type("old"), Type("fresh"), Type("fresh"), {"Enter"}}));
  EXPECT_TRUE(Shown("No random number source"));
  EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 40, 40), Old);
  // A new password is refused the same way: never an empty field for a typed one.
  SetEntry(VARIDX_ENGINE_SETTINGS, std::vector<uint8_t>(81, 0));
  Edit(Join({Type("fresh"), Type("fresh"), {"Enter"}}));
  EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 40, 40), std::vector<uint8_t>(40, 0));
  EXPECT_FALSE(PasswordCtlHasValue(&Info));
}

TEST_F(PasswordBrowserTest, ADiskPasswordGoesToTheDiskCodeNotTheCache) {
  EngineSetBootServices(DiskServices(FakeSetDisk));
  MakeBrowsed(VARIDX_HDD_SECURITY, 18, 1, 32);
  Edit(Join({Type("disk"), Type("disk")}));
  EXPECT_EQ(gDiskSet, (std::vector<std::u16string>{u"DISK"}));
  EXPECT_EQ(Field(VARIDX_HDD_SECURITY, 0, 146), std::vector<uint8_t>(146, 0));
}

} // namespace
} // namespace engine_test
