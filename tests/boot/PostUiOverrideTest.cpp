// The hand-over to another driver's graphical POST UI: absent, it is looked
// for again on the next call; present, it receives the engine's data in
// order, then the image, and its answer for the boot graphics key decides
// whether the call is forwarded.
#include <vector>

#include "boot/LanguageList.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostUiOverride.h"
#include "engine/vars/VariableCache.h"
#include "engine/ui/TextScreen.h"
#include "platform/UefiLib.h"
#include "tests/support/UefiFixture.h"

namespace {

// Two fake protocol functions write each call into file-level records, and the tests compare those
// records with what PostUiOverrideLocate returns and leaves in gPostUiOverride. The functions get
// no context argument, so the records and the configurable key answer live outside the fixture,
// and SetUp resets them for each test. A test publishes the fake interface with Install, calls
// PostUiOverrideLocate and then reads the records. TearDown withdraws the interface before the
// fixture that holds it is destroyed.
struct DataCall {
  UINTN Index;
  BOOLEAN Set;
  VOID *Input;
  VOID *Output;
};

std::vector<DataCall> mDataCalls;
std::vector<int> mOrder; // 0: SetEngineData, 1: SetImage
EFI_HANDLE mImage = nullptr;
EFI_SYSTEM_TABLE *mSystemTable = nullptr;
// Returned for POST_UI_DATA_BGRT_KEY alone, so a test can refuse at that step while the other data
// calls succeed.
EFI_STATUS mKeyAnswer = EFI_SUCCESS;

EFI_STATUS EFIAPI FakeSetEngineData(UINTN Index, BOOLEAN Set, VOID *Input, VOID *Output) {
  mDataCalls.push_back({Index, Set, Input, Output});
  mOrder.push_back(0);
  return Index == POST_UI_DATA_BGRT_KEY ? mKeyAnswer : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeSetImage(EFI_HANDLE Image, EFI_SYSTEM_TABLE *SystemTable) {
  mImage = Image;
  mSystemTable = SystemTable;
  mOrder.push_back(1);
  return EFI_SUCCESS;
}

class PostUiOverrideTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(PlatformLibInit(kImage, St), EFI_SUCCESS);
    mDataCalls.clear();
    mOrder.clear();
    mImage = nullptr;
    mSystemTable = nullptr;
    mKeyAnswer = EFI_SUCCESS;
    Fake.SetEngineData = FakeSetEngineData;
    Fake.SetImage = FakeSetImage;
  }

  void TearDown() override {
    if (Installed != nullptr) {
      EXPECT_EQ(Bs->UninstallProtocolInterface(Installed, &gOrnPostUiOverrideProtocolGuid, &Fake),
                EFI_SUCCESS);
    }
    // Fake is a member of this fixture, and PostUiOverrideLocate keeps using an interface it has
    // found, so a pointer left here would reach the next test after its target is gone.
    gPostUiOverride = nullptr;
    PlatformLibDone();
    SimTest::TearDown();
  }

  void Install() {
    ASSERT_EQ(Bs->InstallProtocolInterface(&Installed, &gOrnPostUiOverrideProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Fake),
              EFI_SUCCESS);
  }

  static inline EFI_HANDLE const kImage = reinterpret_cast<EFI_HANDLE>(0x1A6E);
  ORN_POST_UI_OVERRIDE_PROTOCOL Fake = {};
  EFI_HANDLE Installed = nullptr;
};

TEST_F(PostUiOverrideTest, AbsentOverrideIsSoughtAgainLater) {
  EXPECT_EQ(PostUiOverrideLocate(), EFI_NOT_FOUND);
  EXPECT_EQ(gPostUiOverride, nullptr);
  EXPECT_TRUE(mOrder.empty());
  // A graphical UI driver that loads after the first dialog must still get the next one.
  Install();
  EXPECT_EQ(PostUiOverrideLocate(), EFI_SUCCESS);
  EXPECT_EQ(gPostUiOverride, &Fake);
}

TEST_F(PostUiOverrideTest, HandsOverTheEngineDataThenTheImage) {
  LANGUAGE_ENTRY Rows[2] = {};
  // Rows lives on the stack, so the pointer must not outlast this test; the last lines clear it
  // together with the count.
  gLanguageTable = Rows;
  gLanguageCount = 2;
  gEngineHiiHandle = reinterpret_cast<EFI_HII_HANDLE>(0xE11);
  Install();
  ASSERT_EQ(PostUiOverrideLocate(), EFI_SUCCESS);
  // Rows are in call order, as the loop compares by position. The HII handle and the address of
  // gGop travel in Input alone, the language table in Input with the address of its count in
  // Output, and the other seven entries pass only an address in Output.
  const DataCall Expected[] = {
      {POST_UI_DATA_HII_HANDLE, TRUE, gEngineHiiHandle, nullptr},
      {POST_UI_DATA_LANGUAGES, TRUE, Rows, &gLanguageCount},
      {POST_UI_DATA_GOP, TRUE, &gGop, nullptr},
      {POST_UI_DATA_POST_STATE, TRUE, nullptr, &gPostState},
      {POST_UI_DATA_LOGO_SHOWN, TRUE, nullptr, &gLogoShown},
      {POST_UI_DATA_SCREEN_FLAGS, TRUE, nullptr, &gPostScreenFlags},
      {POST_UI_DATA_BOOT_DISABLED_MARKER, TRUE, nullptr, &gBootDisabledMarker},
      {POST_UI_DATA_DRIVER_DISABLED_MARKER, TRUE, nullptr, &gDriverDisabledMarker},
      {POST_UI_DATA_BGRT_TABLE, TRUE, nullptr, &gBgrtTable},
      {POST_UI_DATA_BGRT_KEY, TRUE, nullptr, &gBgrtTableKey},
  };
  // A mismatch must stop the test: the loop runs over the recorded calls and would read past
  // Expected if there were more than ten.
  ASSERT_EQ(mDataCalls.size(), std::size(Expected));
  for (size_t I = 0; I < mDataCalls.size(); I++) {
    SCOPED_TRACE(I);
    EXPECT_EQ(mDataCalls[I].Index, Expected[I].Index);
    EXPECT_EQ(mDataCalls[I].Set, Expected[I].Set);
    EXPECT_EQ(mDataCalls[I].Input, Expected[I].Input);
    EXPECT_EQ(mDataCalls[I].Output, Expected[I].Output);
  }
  ASSERT_FALSE(mOrder.empty());
  EXPECT_EQ(mOrder.back(), 1) << "SetImage comes after every SetEngineData";
  EXPECT_EQ(mImage, kImage);
  EXPECT_EQ(mSystemTable, St);

  // Every forwarding hands the data over again, to the interface found first.
  mDataCalls.clear();
  ASSERT_EQ(PostUiOverrideLocate(), EFI_SUCCESS);
  EXPECT_EQ(mDataCalls.size(), std::size(Expected));
  gLanguageTable = nullptr;
  gLanguageCount = 0;
  gEngineHiiHandle = nullptr;
}

TEST_F(PostUiOverrideTest, TheBootGraphicsKeyAnswerDecidesForwarding) {
  Install();
  // EFI_ERROR tests the high bit, not for non-zero. EFI_WARN_UNKNOWN_GLYPH is non-zero with that
  // bit clear, so it still forwards, while the two error codes do not.
  struct Case {
    EFI_STATUS Answer;
    bool Forwarded;
  } Cases[] = {{EFI_SUCCESS, true},
               {EFI_WARN_UNKNOWN_GLYPH, true},
               {EFI_UNSUPPORTED, false},
               {EFI_NOT_READY, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Answer);
    mKeyAnswer = C.Answer;
    mOrder.clear();
    EFI_STATUS Status = PostUiOverrideLocate();
    EXPECT_EQ(Status, C.Answer);
    EXPECT_EQ(!EFI_ERROR(Status), C.Forwarded);
    EXPECT_EQ(mOrder.back(), 1) << "SetImage runs whatever the answer";
    EXPECT_EQ(gPostUiOverride, &Fake) << "a refusal is no reason to look the interface up again";
  }
}

TEST_F(PostUiOverrideTest, TheScreenFlagsCarryTheSignOnStateItself) {
  Install();
  gSignOnDone = TRUE;
  ASSERT_EQ(PostUiOverrideLocate(), EFI_SUCCESS);
  EXPECT_EQ(gPostScreenFlags.SignOnDone, 1);
  // The override writes through the record it was handed: the engine sees it.
  gPostScreenFlags.SignOnDone = 0;
  EXPECT_FALSE(gSignOnDone);
  // Equal addresses prove that both names are one storage location, so no copying step is needed
  // to keep them in line.
  EXPECT_EQ(&gSignOnDone, &gPostScreenFlags.SignOnDone);
}

} // namespace
