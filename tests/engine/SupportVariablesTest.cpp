// The two-step variable reads (probe, allocate, read) on their success and
// failure paths, milestone signalling and status-code reporting.
#include <cstring>

#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

constexpr EFI_GUID kVendor = {0x6E0F1A2B, 0x1111, 0x4222, {0x83, 0x33, 0, 1, 2, 3, 4, 5}};
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class SupportVariablesTest : public SupportTest {
protected:
  // Puts a five-byte variable in place for each test. If this assertion fails, the test framework
  // skips the test body, so the tests may rely on "Five" being there.
  void SetUp() override {
    SupportTest::SetUp();
    ASSERT_EQ(sim::PutVariable(u"Five", kVendor, kNvBs, {1, 2, 3, 4, 5}), EFI_SUCCESS);
  }
};

TEST_F(SupportVariablesTest, VarReadAllocReturnsTheDataFollowedByAZeroByte) {
  UINT32 Attributes = 0;
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(VarReadAlloc(u"Five", &kVendor, &Attributes, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, kNvBs);
  // Six bytes are compared although Size reports 5: the added zero is in the block but is not
  // counted, so text data can be used as a terminated string.
  const UINT8 Expected[] = {1, 2, 3, 4, 5, 0};
  EXPECT_EQ(memcmp(Data, Expected, sizeof(Expected)), 0);
  // One block is left, the returned one, so the read keeps no working buffer of its own. The
  // caller frees it.
  EXPECT_EQ(sim::Pool().Blocks, 1u);
  FreeAndNull(&Data);

  Size = 0;
  Data = static_cast<UINT8 *>(VarReadAlloc(u"Five", &kVendor, nullptr, &Size));
  ASSERT_NE(Data, nullptr) << "attributes are optional";
  FreeAndNull(&Data);
}

TEST_F(SupportVariablesTest, VarReadAllocFailuresReturnNullAndLeaveNoBlock) {
  struct Case {
    const char *What;
    const CHAR16 *Name;
    const EFI_GUID *Guid;
    bool NullSize;
    // Which allocation from now on is to fail; 0 lets all of them succeed.
    size_t FailNth;
  };
  const Case Cases[] = {
      {"missing variable", u"Missing", &kVendor, false, 0},
      {"allocation fails", u"Five", &kVendor, false, 1},
      {"NULL name", nullptr, &kVendor, false, 0},
      {"NULL GUID", u"Five", nullptr, false, 0},
      {"NULL size", u"Five", &kVendor, true, 0},
  };
  for (const Case &C : Cases) {
    // The failure is armed just before the call, so that it hits the allocation made by
    // VarReadAlloc. It is disarmed straight afterwards, so that it cannot reach into a later case.
    sim::FailAllocation(C.FailNth);
    UINTN Size = 0;
    EXPECT_EQ(VarReadAlloc(C.Name, C.Guid, nullptr, C.NullSize ? nullptr : &Size), nullptr)
        << C.What;
    sim::FailAllocation(0);
    // A failed read reports no length, so a caller that looks only at Size does not take the data
    // for present.
    EXPECT_EQ(Size, 0u) << C.What;
    EXPECT_EQ(sim::Pool().Blocks, 0u) << C.What;
  }
}

TEST_F(SupportVariablesTest, VarReadGrowReusesABigEnoughBufferAndReplacesASmallOne) {
  // No buffer: the size is forced to 0 and a buffer made.
  VOID *Buffer = nullptr;
  // A size of 1000 with no buffer is a false claim. Taken at its word, it would let the read go
  // ahead with a null destination.
  UINTN Size = 1000;
  ASSERT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, &Size, &Buffer), EFI_SUCCESS);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Size, 5u);
  FreeAndNull(&Buffer);

  // Big enough: the same block is used.
  Buffer = MemAlloc(16);
  // Comparing the pointer afterwards shows that the block was not replaced; equal contents alone
  // would not.
  VOID *Held = Buffer;
  Size = 16;
  ASSERT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, &Size, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer, Held);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(memcmp(Buffer, "\1\2\3\4\5", 5), 0);
  FreeAndNull(&Buffer);

  // Too small: the old block is freed and a larger one read into.
  Buffer = MemAlloc(2);
  // Two bytes cannot take the five of the variable, so the first read only learns the size and a
  // second one fills the new block.
  Size = 2;
  ASSERT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, &Size, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(memcmp(Buffer, "\1\2\3\4\5", 5), 0);
  // A count of one proves that the 2-byte block was freed; with a leak there would be two.
  EXPECT_EQ(sim::Pool().Blocks, 1u);
  FreeAndNull(&Buffer);
}

TEST_F(SupportVariablesTest, VarReadGrowReportsItsFailures) {
  // This block is allocated before the failure is armed, so the allocation that fails is the
  // replacement inside VarReadGrow.
  VOID *Buffer = MemAlloc(2);
  UINTN Size = 2;
  sim::FailAllocation(1);
  EXPECT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, &Size, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr) << "the old buffer is freed, not left dangling";
  EXPECT_EQ(sim::Pool().Blocks, 0u);

  Buffer = MemAlloc(8);
  Size = 8;
  // Only a buffer that is too small leads to a replacement. Other errors leave the block with the
  // caller, so the caller frees Buffer whatever the status was.
  EXPECT_EQ(VarReadGrow(u"Missing", &kVendor, nullptr, &Size, &Buffer), EFI_NOT_FOUND);
  EXPECT_NE(Buffer, nullptr) << "the caller still owns its buffer";
  FreeAndNull(&Buffer);

  EXPECT_EQ(VarReadGrow(nullptr, &kVendor, nullptr, &Size, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, nullptr, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarReadGrow(u"Five", &kVendor, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SupportVariablesTest, FireProtocolNotifyWakesARegisteredNotificationAndLeavesNoHandle) {
  EFI_GUID Milestone = {0x0A0B0C0D, 0x1234, 0x4567, {0x89, 0xAB, 0xCD, 0xEF, 0, 1, 2, 3}};
  UINT8 Fired = 0;
  EFI_EVENT Event = nullptr;
  // The address of Fired is the event's context, and SetFlagNotify sets the byte behind it to 1.
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlagNotify, &Fired, &Event),
            EFI_SUCCESS);
  VOID *Registration = nullptr;
  // The registration has to come before the firing, because a notification reports only
  // installations made after it.
  ASSERT_EQ(Bs->RegisterProtocolNotify(&Milestone, Event, &Registration), EFI_SUCCESS);

  EXPECT_EQ(FireProtocolNotify(&Milestone), EFI_SUCCESS);
  Bs->Stall(0);
  EXPECT_EQ(Fired, 1);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // No handle carries the GUID any more, so the installation that woke the event has been undone.
  // With EFI_NOT_FOUND there is no handle buffer to free.
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &Milestone, nullptr, &Count, &Handles),
            EFI_NOT_FOUND);
  EXPECT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(FireProtocolNotify(nullptr), EFI_INVALID_PARAMETER);
  // A null context has to be tolerated; there is no flag to set then.
  SetFlagNotify(nullptr, nullptr);
}

// Keeps one reported call. For the two pointers only their presence is noted, as the test expects
// SendStatusCode to pass neither.
struct StatusCodeCall {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  bool HadCallerId;
  bool HadData;
};
// The service function has no context argument, so it records into a global, which the test clears
// before counting.
std::vector<StatusCodeCall> gStatusCodes;

EFI_STATUS EFIAPI FakeReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                       UINT32 Instance, EFI_GUID *CallerId,
                                       EFI_STATUS_CODE_DATA *Data) {
  gStatusCodes.push_back({Type, Value, Instance, CallerId != nullptr, Data != nullptr});
  return EFI_SUCCESS;
}

TEST_F(SupportVariablesTest, SendStatusCodeReportsThroughTheServiceUnlessSwitchedOff) {
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 0x03051001), EFI_NOT_FOUND) << "no service yet";

  // The installed service is a local object, so it is uninstalled before the test returns.
  EFI_STATUS_CODE_PROTOCOL Service = {FakeReportStatusCode};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Service),
            EFI_SUCCESS);
  gStatusCodes.clear();
  // The lookup that failed above is not remembered: once the protocol is installed, the same call
  // finds it.
  EXPECT_EQ(SendStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051002), EFI_SUCCESS);
  ASSERT_EQ(gStatusCodes.size(), 1u);
  EXPECT_EQ(gStatusCodes[0].Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(gStatusCodes[0].Value, 0x03051002u);
  EXPECT_EQ(gStatusCodes[0].Instance, 0u);
  EXPECT_FALSE(gStatusCodes[0].HadCallerId);
  EXPECT_FALSE(gStatusCodes[0].HadData);

  // Switched off gives EFI_UNSUPPORTED, distinct from the EFI_NOT_FOUND of a missing service, and
  // the count of calls stays at 1. The switch outlives the call, so it is turned on again below.
  StatusCodeReportingEnable(FALSE);
  EXPECT_EQ(LocateStatusCodeService(), EFI_UNSUPPORTED);
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(gStatusCodes.size(), 1u);
  StatusCodeReportingEnable(TRUE);
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 2), EFI_SUCCESS);
  EXPECT_EQ(gStatusCodes.size(), 2u);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiStatusCodeRuntimeProtocolGuid, &Service),
            EFI_SUCCESS);
}

} // namespace
} // namespace engine_test
