// The setup-services protocol: installation and its announcement, the live
// cache lookup, the tables, whole-variable access, the message box through
// the post manager, and the popups' seam.
#include <cstddef>

#include "engine/vars/VariableCache.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "resources/OrnSetupStrings.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/frontend/BoardFixture.h"

namespace {

using board_test::BoardTest;
using board_test::kOtherGuid;
using board_test::kSetupGuid;
using board_test::kSetupIndex;

// The protocol is a plain struct of pointers, so a caller finds a member purely by its offset.
// Slots count from 1 and members from 0: slot 5 is member 4, at byte 32 with 8-byte pointers.
// Adding or removing a member ahead of it stops the build here.
static_assert(offsetof(VELK_SETUP_SERVICES_PROTOCOL, FindVariableByName) == 4 * sizeof(VOID *),
              "slot 5 is member 4");
static_assert(offsetof(VELK_SETUP_SERVICES_PROTOCOL, LoadDefaults) == 9 * sizeof(VOID *),
              "slot 10 is member 9");

// Proves that the lookup hands out the cache's own memory and not a copy: a byte stored through
// the returned pointer must come back from VarCacheGetValue, with no write call in between.
TEST_F(BoardTest, ALookupHandsOutTheLiveCacheBuffer) {
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  VELK_SETUP_SERVICES_PROTOCOL *Services = SetupServicesLocate();
  ASSERT_NE(Services, nullptr);
  ASSERT_EQ(Services->FindVariableByName(u"Setup", &kSetupGuid, &Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Buffer, gVariableCache[kSetupIndex].Buffer);
  EXPECT_EQ(Size, board_test::kSetupSize);
  static_cast<UINT8 *>(Buffer)[452] = 0x3C;
  UINT8 Value = 0;
  ASSERT_EQ(VarCacheGetValue(kSetupIndex, 452, 1, &Value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x3C);
  // The same name under another GUID is another variable.
  ASSERT_EQ(Services->FindVariableByName(u"Setup", &kOtherGuid, &Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Buffer, gVariableCache[board_test::kOtherSetupIndex].Buffer);
}

// The two near misses show that the whole name is compared: "Setu" is a prefix of the cached name
// and "SetupX" extends it, and neither may match.
TEST_F(BoardTest, ALookupThatFindsNothingLeavesTheOutputsAlone) {
  constexpr EFI_GUID Unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // A marker address that is only compared, never dereferenced. Together with the size 77 it would
  // reveal a failed lookup that cleared or overwrote its outputs.
  VOID *Buffer = reinterpret_cast<VOID *>(0x1234);
  UINTN Size = 77;
  EXPECT_EQ(FindVariableByName(u"Setup", &Unknown, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(FindVariableByName(u"Setu", &kSetupGuid, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(FindVariableByName(u"SetupX", &kSetupGuid, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Buffer, reinterpret_cast<VOID *>(0x1234));
  EXPECT_EQ(Size, 77u);
  EXPECT_EQ(FindVariableByName(nullptr, &kSetupGuid, &Buffer, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(BoardTest, TablesAndWholeVariablesThroughTheProtocol) {
  VELK_SETUP_SERVICES_PROTOCOL *Services = SetupServicesLocate();
  ASSERT_NE(Services, nullptr);
  SETUP_SVC_TABLES Tables = {};
  EXPECT_EQ(Services->GetTables(&Tables), EFI_SUCCESS);
  EXPECT_EQ(Tables.VariableCache, gVariableCache);
  EXPECT_EQ(Tables.VariableTable, gVariableTable);
  std::vector<uint8_t> Ocmr(board_test::kOcmrSize, 0x11);
  // The write covers the whole variable, and it has to reach the simulated variable store, not
  // just the cache. That is why the result is read back through sim::GetVariableData, which
  // bypasses the protocol.
  EXPECT_EQ(Services->VarWrite(board_test::kOcmrIndex, Ocmr.data(), Ocmr.size()), EFI_SUCCESS);
  std::vector<uint8_t> Stored;
  ASSERT_TRUE(sim::GetVariableData(u"VARSTORE_OCMR_SETTINGS_NAME", board_test::kOcmrGuid, &Stored));
  EXPECT_EQ(Stored, Ocmr);
  UINTN Size = 0;
  VOID *Read = Services->VarRead(board_test::kOcmrIndex, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Size, Ocmr.size());
  // The buffer from VarRead belongs to the caller and has to be freed, unlike the pointer from
  // FindVariableByName, which is the live cache.
  FreeAndNull(&Read);
  EXPECT_EQ(Services->Nothing(), EFI_SUCCESS);
}

// Runs with no UI table set, so each entry has to fall back by itself: the input box leaves the
// buffer alone, the profile page reports unsupported and the flags read as 0.
TEST_F(BoardTest, PopupsThatAreNotThereChangeNothing) {
  CHAR16 Buffer[8] = u"keep";
  SetupSvcInputBox(nullptr, 1, 2, Buffer, 8);
  EXPECT_EQ(std::u16string(Buffer), u"keep");
  EXPECT_EQ(LaunchOcProfilePage(nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(SetupSvcGetEditConfirmFlags(), 0u);
}

struct InputCall {
  EFI_HII_HANDLE Handle;
  UINT16 Title, Prompt;
};
// Kept at namespace scope because the InputBox callback is a plain function pointer, so its lambda
// cannot capture a local list.
std::vector<InputCall> gInputCalls;

TEST_F(BoardTest, TheInputBoxUsesTheFrontEndsTextsWithoutAHandle) {
  static const SETUP_SERVICES_UI Ui = {
      .InputBox =
          [](EFI_HII_HANDLE Handle, UINT16 Title, UINT16 Prompt, CHAR16 *Buffer, UINTN) {
            gInputCalls.push_back({Handle, Title, Prompt});
            Buffer[0] = u'7';
            Buffer[1] = 0;
          },
      .LaunchOcProfilePage = nullptr,
      .EditConfirmFlags = [] { return (UINT32)0x5; },
  };
  // From here until the reset to null at the end, calls to the input box and the flags reach the
  // lambdas above.
  SetupServicesSetUi(&Ui);
  CHAR16 Buffer[4] = {};
  // With a null handle the ids 1 and 2 have no string package to refer to, so the front end's own
  // title and prompt ids must arrive instead. The next call has a handle, and its ids pass through
  // unchanged.
  SetupSvcInputBox(nullptr, 1, 2, Buffer, 4);
  EFI_HII_HANDLE Mine = reinterpret_cast<EFI_HII_HANDLE>(0x99);
  SetupSvcInputBox(Mine, 1, 2, Buffer, 4);
  ASSERT_EQ(gInputCalls.size(), 2u);
  EXPECT_EQ(gInputCalls[0].Title, STR_FE_EDIT_BOX_TITLE);
  EXPECT_EQ(gInputCalls[0].Prompt, STR_FE_EDIT_BOX_PROMPT);
  EXPECT_EQ(gInputCalls[1].Handle, Mine);
  EXPECT_EQ(gInputCalls[1].Title, 1);
  EXPECT_EQ(std::u16string(Buffer), u"7");
  EXPECT_EQ(SetupSvcGetEditConfirmFlags(), 5u);
  // The table is shared state outside the fixture. Left in place, it would break the test that
  // expects popups to be absent, depending on run order.
  SetupServicesSetUi(nullptr);
}

// ---- the message box -------------------------------------------------------------------------

std::u16string gTitle, gMessage;
UINT8 gType = 0;

// Stands in for the post manager's box. The texts are copied into strings, so the checks don't
// depend on how long the caller keeps its buffers, and button 1 becomes the value
// SetupSvcMessageBox returns.
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Button) {
  gTitle = Title;
  gMessage = Message;
  gType = Type;
  *Button = 1;
  return EFI_SUCCESS;
}

TEST_F(BoardTest, TheMessageBoxShowsThePackagesStringsThroughThePostManager) {
  SETUP_SVC_TEXT_REQUEST Request = {};
  EXPECT_EQ(SetupSvcMessageBox(&Request, 1), SETUP_SVC_MESSAGE_BOX_FAILED) << "no post manager";

  // Installing a protocol interface records the pointer, not a copy, so the struct is static to
  // outlive the test body.
  static ORN_POST_MANAGER_PROTOCOL Manager = {};
  Manager.ShowMessageBox = RecordBox;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gOrnPostManagerProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Manager),
            EFI_SUCCESS);
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  // The ids 1 and 2 given to the strings here are the ones the request names below as title and
  // message.
  std::vector<uint8_t> List = sim::BuildPackageList(
      kOtherGuid, {sim::BuildStringPackage("en-US", {{1, u"Unable"}, {2, u"Plug it in"}})});
  EFI_HII_HANDLE Strings = nullptr;
  ASSERT_EQ(
      Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Strings),
      EFI_SUCCESS);
  Request.TitleId = 1;
  Request.Handle = Strings;
  Request.MessageId = 2;
  EXPECT_EQ(SetupSvcMessageBox(&Request, 1), 1);
  EXPECT_EQ(gTitle, u"Unable");
  EXPECT_EQ(gMessage, u"Plug it in");
  EXPECT_EQ(gType, 1);
  // The title still resolves, so this shows that one missing string is enough to fail the whole
  // box.
  Request.MessageId = 99; // no such string
  EXPECT_EQ(SetupSvcMessageBox(&Request, 1), SETUP_SVC_MESSAGE_BOX_FAILED);
}

// ---- installation ----------------------------------------------------------------------------

VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) {
  (*static_cast<UINT8 *>(Context))++;
}

// Keeps the base fixture from installing the services, so the test can register its notification
// before the first installation happens.
class SetupServicesInstall : public BoardTest {
  bool InstallServices() const override { return false; }
};

TEST_F(SetupServicesInstall, IsAnnouncedToTheReadyGroupOnce) {
  UINT8 Signalled = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signalled, &Event),
            EFI_SUCCESS);
  VOID *Registration = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gVelkSetupServicesReadyGuid, Event, &Registration),
            EFI_SUCCESS);
  EXPECT_EQ(SetupServicesLocate(), nullptr);
  EXPECT_EQ(InstallSetupServices(), EFI_SUCCESS);
  // A repeated installation still reports success but must not signal the group again, so the
  // counter stays at 1.
  EXPECT_EQ(InstallSetupServices(), EFI_SUCCESS);
  EXPECT_EQ(Signalled, 1);
  EXPECT_EQ(SetupServicesLocate(), &gSetupServices);
  // The event's context points at the local counter, so it must be closed before the function
  // returns; a later signal would write to a dead stack slot.
  Bs->CloseEvent(Event);
}

} // namespace
