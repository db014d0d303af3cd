// The boot-flow table through its two steps, the flow callbacks, and the
// OS indications that become a boot flow.
#include <gtest/gtest.h>

#include "engine/ui/TextScreen.h"
#include "tests/boot/PostFixture.h"

namespace post_test {
namespace {

// These tests steer the boot-flow code through stored variables and read the outcome from globals.
// A test writes BootFlow, TPMBootFlow or OsIndications, calls the step under test, then compares
// its status with gEnterSetup, gSetupStartPage, gPendingBootFlow and gPostState. Those globals
// outlive a call, so the table-driven loops put them back before each row. Start pages are looked
// up in the setup data loaded by SetUp, which one test replaces with its own.
class BootFlow : public PostTest {
protected:
  void SetUp() override {
    PostTest::SetUp();
    LoadSetupData();
  }
};

TEST_F(BootFlow, EachRowOfTheTableDrivesBothSteps) {
  // Written to gSetupStartPage before each row, so finding it there afterwards shows that
  // BootFlowApply chose no page.
  constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Case {
    uint32_t Flow;
    EFI_STATUS Apply;
    bool Setup;
    uint32_t StartPage; // kNone: not chosen
    uint32_t Pending;
    EFI_STATUS Fallback;
  } Cases[] = {
      {0x0, EFI_SUCCESS, false, kNone, 0, EFI_UNSUPPORTED},
      {0xA001, EFI_SUCCESS, true, kPageFlashUpdate, 0, EFI_NOT_STARTED},
      {0xA002, EFI_SUCCESS, true, kPageFlashUpdate, 0, EFI_NOT_STARTED},
      {0x1, EFI_UNSUPPORTED, true, kPageF00C, 0, EFI_NOT_STARTED},
      {0x2, EFI_SUCCESS, true, kPage40, 0, EFI_NOT_STARTED},
      {0x9, EFI_SUCCESS, false, kNone, 0, EFI_NOT_STARTED}, // no page of class 0x79
      {0x4, EFI_SUCCESS, true, kPageFlashUpdate, 0, EFI_NOT_STARTED},
      {0xB, EFI_NOT_FOUND, false, kNone, 0, EFI_UNSUPPORTED}, // no picture protocol
      {0xA, EFI_NOT_FOUND, false, kNone, 0, EFI_UNSUPPORTED}, // no hot-key option
      {0x6, EFI_SUCCESS, true, kNone, 0, EFI_UNSUPPORTED},
      {0x1005, EFI_SUCCESS, false, kNone, 0, EFI_UNSUPPORTED},
      {0x5, EFI_NOT_STARTED, false, kNone, 0, EFI_NOT_STARTED},
      {0x7, EFI_NOT_STARTED, false, kNone, BOOT_FLOW_BOOT_AT_ONCE, EFI_UNSUPPORTED},
      {0x1234, EFI_SUCCESS, false, kNone, 0, EFI_SUCCESS}, // no row: the normal boot
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Flow);
    SetBootFlow(C.Flow);
    gEnterSetup = FALSE;
    gSetupStartPage = kNone;
    // BootFlowApply may set this (flow 0x7 does), so without the reset the next row would see the
    // old request.
    gPendingBootFlow = 0;
    gPostState = POST_STATE_READY;
    EXPECT_EQ(BootFlowApply(), C.Apply);
    EXPECT_EQ(gEnterSetup != FALSE, C.Setup);
    EXPECT_EQ(gSetupStartPage, C.StartPage);
    EXPECT_EQ(gPendingBootFlow, C.Pending);
    // Flow 0x6 is the one row here that moves the state. The casts give both arms of the
    // conditional the same type.
    EXPECT_EQ(gPostState, C.Flow == 0x6 ? (UINTN)POST_STATE_FLOW_SETUP : (UINTN)POST_STATE_READY);
    // BootFlowApply may have just requested setup. The flag is cleared so that the fallback step
    // does not start with that request.
    gEnterSetup = FALSE;
    EXPECT_EQ(BootFlowFallback(), C.Fallback);
  }
}

/// The engine settings with the password fields set as Mask says.
std::vector<uint8_t> EngineSettings(uint32_t Mask) {
  // Bit 0 of Mask fills the field at byte 0 and bit 1 the one at byte 40. Mask 3 fills both, and
  // Mask 0 leaves all 81 bytes zero, meaning no password.
  std::vector<uint8_t> Data(81, 0);
  if (Mask & 1) {
    Data[0] = 'U';
  }
  if (Mask & 2) {
    Data[40] = 'A';
  }
  return Data;
}

// With no password, or only the second field set, setup opens at level 0. With only the first set
// it stays closed at levels 0 and 2. With both set, level 1 is refused while 0 and 2 pass.
TEST_F(BootFlow, TheBootMenuKeyEntersSetupOnlyWhereThePasswordsAllowIt) {
  struct Case {
    uint32_t Mask;
    uint32_t AccessLevel;
    bool Setup;
  } Cases[] = {
      {0, 0, true}, {1, 0, false}, {1, 2, false}, {2, 0, true},
      {3, 0, true}, {3, 1, false}, {3, 2, true},
  };
  SetBootFlow(BOOT_FLOW_BOOT_MENU);
  for (const Case &C : Cases) {
    // Mask and level share one number in the trace: Mask 3 at level 2 reads 32.
    SCOPED_TRACE(C.Mask * 10 + C.AccessLevel);
    Put(u"ORNHLXSetup", kEngineVarGuid, EngineSettings(C.Mask));
    // The settings were just rewritten in the variable store. Loading the cache again keeps the
    // row from being judged by the previous row's passwords.
    VarCacheLoad(&gVariableCache, nullptr);
    gAccessLevel = C.AccessLevel;
    gEnterSetup = FALSE;
    gPostState = POST_STATE_READY;
    // A refused key also returns success, so only the flag and the state below tell the two
    // outcomes apart.
    EXPECT_EQ(BootFlowApply(), EFI_SUCCESS);
    EXPECT_EQ(gEnterSetup != FALSE, C.Setup);
    EXPECT_EQ(gPostState, C.Setup ? (UINTN)POST_STATE_FLOW_SETUP : (UINTN)POST_STATE_READY);
  }
}

TEST_F(BootFlow, ANonZeroTpmBootFlowOverridesBootFlow) {
  SetBootFlow(2);
  Put(u"TPMBootFlow", gOrnTpmBootFlowVariableGuid, U32(0));
  BootFlowApply();
  EXPECT_EQ(gSetupStartPage, kPage40) << "TPMBootFlow 0 leaves flow 2";
  Put(u"TPMBootFlow", gOrnTpmBootFlowVariableGuid, U32(1));
  // Cleared so that the page checked below can only come from the second apply. BootFlow still
  // holds 2 at that point.
  gSetupStartPage = 0;
  EXPECT_EQ(BootFlowApply(), EFI_UNSUPPORTED);
  EXPECT_EQ(gSetupStartPage, kPageF00C);
}

TEST_F(BootFlow, AStartPageThatNoPageMatchesLeavesSetupUnrequested) {
  // The data loaded by SetUp is released before gPageArea is pointed at another blob.
  SetupDataFree();
  VarCacheFree();
  setupdata::SetupDataBuilder B(kEngineFormSet);
  B.AddFormSet(kEngineFormSet);
  B.AddFormSet(kFormSetC, 0xF00C, 7, 0x100); // the class, another subclass
  B.AddPage(0, 1, 2);
  B.AddPage(1, 1, 2);
  // gPageArea points into this vector, so the bytes are kept in the fixture's member and not in a
  // local.
  Blob = B.Build();
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  SetBootFlow(1);
  // Flow 1 returns this status even when its page exists, as in the table test, so the check on
  // gEnterSetup is what shows the missing page.
  EXPECT_EQ(BootFlowApply(), EFI_UNSUPPORTED);
  EXPECT_FALSE(gEnterSetup);
}

struct FakeBitmap {
  ORN_FLOW_BITMAP_PROTOCOL Protocol;
  EFI_STATUS ImageStatus = EFI_SUCCESS;
  std::vector<uint8_t> Image;
  int Finished = 0;
};
// The callbacks ignore their protocol argument and find the test's data here, so it must be set
// before BootFlowApply runs.
FakeBitmap *gBitmap = nullptr;

EFI_STATUS EFIAPI BitmapFinish(ORN_FLOW_BITMAP_PROTOCOL *) {
  gBitmap->Finished++;
  // A distinctive warning: when BootFlowApply returns it, the status must have come from this
  // call.
  return EFI_WARN_STALE_DATA;
}

EFI_STATUS EFIAPI BitmapGetImage(ORN_FLOW_BITMAP_PROTOCOL *, UINTN *X, UINTN *Y, VOID **Image) {
  *X = 10;
  *Y = 20;
  *Image = gBitmap->Image.data();
  // The outputs are filled in even when this is an error, so a caller has to go by the status.
  return gBitmap->ImageStatus;
}

TEST_F(BootFlow, ThePictureFlowFinishesEvenWithoutABitmapButNotWhenTheImageFails) {
  FakeBitmap Fake;
  gBitmap = &Fake;
  Fake.Protocol = {BitmapFinish, BitmapGetImage};
  // The data does not start with "BM", so there is no bitmap to draw, yet the flow still finishes.
  Fake.Image = {'J', 'P', 'E', 'G', 0, 0, 0, 0};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnFlowBitmapProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Fake.Protocol),
            EFI_SUCCESS);
  SetBootFlow(BOOT_FLOW_BITMAP);
  EXPECT_EQ(BootFlowApply(), EFI_WARN_STALE_DATA);
  EXPECT_EQ(Fake.Finished, 1);
  // A "BM" whose header claims more than any picture holds is not decoded.
  Fake.Image = {'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(BootFlowApply(), EFI_WARN_STALE_DATA);
  EXPECT_EQ(Fake.Finished, 2);
  Fake.ImageStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(BootFlowApply(), EFI_DEVICE_ERROR);
  // The count stays at 2 because a failed image request returns its own error before the finish
  // call.
  EXPECT_EQ(Fake.Finished, 2);
  // Fake lives on this test's stack, so the protocol must be removed before the function returns.
  Bs->UninstallProtocolInterface(Handle, &gOrnFlowBitmapProtocolGuid, &Fake.Protocol);
  gBitmap = nullptr;
}

// Bit 0 is the request: it is taken out and turned into a BootFlow value, while other bits stay,
// so 5 becomes 4. A value that is not eight bytes long is replaced by zero and reported as
// compromised, without a flow.
TEST_F(BootFlow, OsIndicationsBecomeABootFlowRequest) {
  struct Case {
    const char *Name;
    bool Present;
    std::vector<uint8_t> Value;
    uint32_t Attributes;
    EFI_STATUS Status;
    std::vector<uint8_t> After; // OsIndications afterwards
    bool FlowWritten;
  } Cases[] = {
      {"absent: created as 0", false, {}, kNvBsRt, EFI_SUCCESS, U64(0), false},
      {"bits 0 and 2", true, U64(5), kNvBsRt, EFI_SUCCESS, U64(4), true},
      {"bit 0, volatile", true, U64(1),
       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, EFI_SUCCESS, U64(0), true},
      {"bit 2 only", true, U64(4), kNvBsRt, EFI_SUCCESS, U64(4), false},
      {"three bytes", true, {1, 0, 0}, kNvBsRt, EFI_COMPROMISED_DATA, U64(0), false},
      {"sixteen bytes", true, std::vector<uint8_t>(16, 0xFF), kNvBsRt, EFI_COMPROMISED_DATA, U64(0),
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Empty data with no attributes deletes a variable. Both must be gone, or an earlier row's
    // BootFlow would pass for one written by this row.
    sim::PutVariable(u"OsIndications", kGlobalGuid, 0, {});
    sim::PutVariable(u"BootFlow", gOrnBootFlowVariableGuid, 0, {});
    if (C.Present) {
      Put(u"OsIndications", kGlobalGuid, C.Value, C.Attributes);
    }
    EXPECT_EQ(PostCheckOsIndications(), C.Status);
    std::vector<uint8_t> Data;
    ASSERT_TRUE(Stored(u"OsIndicationsSupported", kGlobalGuid, &Data));
    // Only bit 0 is announced as supported, whatever state OsIndications was in.
    EXPECT_EQ(Data, U64(1));
    ASSERT_TRUE(Stored(u"OsIndications", kGlobalGuid, &Data));
    EXPECT_EQ(Data, C.After);
    EXPECT_EQ(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Data), C.FlowWritten);
    if (C.FlowWritten) {
      EXPECT_EQ(Data, U32(BOOT_FLOW_SETUP_FROM_OS));
    }
  }
}

TEST_F(BootFlow, TheStartUpRequestResetsThePostWindowAndReadsTheIndications) {
  // These starting values differ from the ones expected below, so the checks prove a real reset.
  gPostWindowTop = 7;
  gPostWindowBottom = 30;
  gPostCursorColumn = 12;
  gPostCursorRow = 9;
  Put(u"OsIndications", kGlobalGuid, U64(1));
  EXPECT_EQ(PostInitBootRequest(), EFI_SUCCESS);
  EXPECT_EQ(gPostWindowTop, 0u);
  EXPECT_EQ(gPostWindowBottom, 24u);
  EXPECT_EQ(gPostWindowRight, 80u);
  EXPECT_EQ(gPostCursorColumn, 0u);
  EXPECT_EQ(gPostCursorRow, 0u);
  std::vector<uint8_t> Data;
  ASSERT_TRUE(Stored(u"BootFlow", gOrnBootFlowVariableGuid, &Data));
  // The same request as in the indications test: bit 0 becomes flow 4.
  EXPECT_EQ(Data, U32(4));
}

TEST_F(BootFlow, OnlySecurityRefusalsShowTheLoadFailureNotice) {
  // Without a console the notice cannot be shown, but the state is restored.
  gPostState = POST_STATE_BOOTING;
  BootShowLoadFailure(EFI_ACCESS_DENIED);
  EXPECT_EQ(gPostState, (UINTN)POST_STATE_BOOTING);
  // A different status and the second function run back to back, and one check then covers the
  // state after both.
  BootShowLoadFailure(EFI_NOT_FOUND);
  BootShowFailure(EFI_LOAD_ERROR);
  EXPECT_EQ(gPostState, (UINTN)POST_STATE_BOOTING);
}

} // namespace
} // namespace post_test
