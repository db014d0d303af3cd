// Setup's own popups over a real engine: the password dialog's results over
// the engine settings, a driver's own question and a disk password (checked
// and stored through the text-mode control's routines, wrong current
// passwords counted with text mode's, typed texts wiped before their pool goes
// back); the date and time popup following and setting the clock; the
// language popup's list and its choice, which reaches the store at once and
// turns the texts to the chosen language.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/HiiHelpers.h"
#include "engine/Services.h"
#include "engine/expr/Callbacks.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Password.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/dialog/DialogPage.h"
#include "frontend/factory/WidgetFactory.h"
#include "frontend/nodes/PageRoots.h"
#include "frontend/page/NodeEvents.h"
#include "frontend/page/PageDisplay.h"
#include "frontend/popup/Popups.h"
#include "frontend/popup/SetupPopups.h"
#include "frontend/values/DisplayValues.h"
#include "gui/app/Application.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/core/Element.h"
#include "gui/core/Widget.h"
#include "frontend/shell/Desktop.h"
#include "gui/input/PointerRouter.h"
#include "engine/ui/KeyMap.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "resources/OrnSetupStrings.h"
#include "sim/board/Rng.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/EngineFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

constexpr EFI_GUID kGuid = {0x5E7C0DE2, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr EFI_GUID kStringsGuid = {0x5E7C0DE3, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
// The cache index of a variable that belongs to no engine password, used for the question whose
// text is stored as typed.
constexpr UINTN kPlain = 4;

// The disk-security side, as a test wants it to answer.
struct DISK_FAKE {
  // What DiskRequired answers. SetUp resets the whole record, so nothing carries over from one
  // test to the next.
  bool HasPassword = false;
  // The texts handed to DiskVerify in call order, refused ones included.
  std::vector<std::u16string> Verified;
  std::vector<std::u16string> Set;
} gDisk;
BOOLEAN DiskRequired(const VOID *) {
  return gDisk.HasPassword;
}
EFI_STATUS DiskVerify(const VOID *, CHAR16 *Text, BOOLEAN Unlock) {
  gDisk.Verified.push_back(Text != nullptr ? Text : u"<none>");
  return Unlock && Text != nullptr && std::u16string(Text) == u"DISK" ? EFI_SUCCESS
                                                                      : EFI_UNSUPPORTED;
}
// Accepts whatever it is given and keeps a copy. Text must not be null, because a string is built
// from it.
EFI_STATUS DiskSet(const CONTROL_INFO *, CHAR16 *Text) {
  gDisk.Set.push_back(Text);
  return EFI_SUCCESS;
}
VOID DiskRefresh(VOID) {}

// Brings up an engine with a language variable, the engine settings, a disk variable and a plain
// one, two languages of strings, a page layer and consoles. A password test calls Make to describe
// its question, then Bind for a dialog without widgets or Open for a shown one, and drives it
// through Type, Enter or the dialog's handlers.
class SetupPopupsTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(sim::InstallRng(), EFI_SUCCESS);
    // A global that outlives the fixture, so TearDown puts the default count back.
    gPasswordHashIterations = 1000;
    gDisk = {};
    B.Screen(1, 2);
    B.AddFormSet(kGuid);
    // Six bytes hold a code such as "en-US" with its terminator. Unlike the three variables below,
    // this one isn't marked cache-only, and the language test expects its new value in the
    // variable store.
    B.AddVariable(VARIDX_LANGUAGE, u"PlatformLang", gEfiGlobalVariableGuid, 6);
    B.AddVariable(kPlain, u"Plain", kGuid, 40).Flags = VARIABLE_FLAG_CACHE_ONLY;
    // The tests use two 40-byte password fields in here: the user's at offset 0 and the
    // administrator's at 40.
    B.AddVariable(VARIDX_ENGINE_SETTINGS, u"ORNHLXSetup", kGuid, 81).Flags =
        VARIABLE_FLAG_CACHE_ONLY;
    B.AddVariable(VARIDX_HDD_SECURITY, u"IDESecDev", kGuid, 146).Flags = VARIABLE_FLAG_CACHE_ONLY;
    B.AddPage(0, 1, 0x20);
    Put(u"PlatformLang", gEfiGlobalVariableGuid, {'e', 'n', '-', 'U', 'S', 0});
    // The entries point at the fixture's own En and De arrays, and the table itself is a fixture
    // member.
    Languages[0] = {En, nullptr, const_cast<CHAR16 *>(u"English"), 1};
    Languages[1] = {De, nullptr, const_cast<CHAR16 *>(u"Deutsch"), 1};
    gLanguageTable = Languages;
    gLanguageCount = 2;
    ASSERT_NO_FATAL_FAILURE(LoadSetupBlob(B.Build()));
    // The entries are replaced after the setup blob is loaded, because the load is what sets up
    // the variable cache. A password field of zeros counts as no password.
    SetEntry(VARIDX_ENGINE_SETTINGS, std::vector<uint8_t>(81, 0));
    SetEntry(VARIDX_HDD_SECURITY, std::vector<uint8_t>(146, 0));
    SetEntry(kPlain, std::vector<uint8_t>(40, 0));
    ZeroMem(gCurrentLanguage, sizeof(gCurrentLanguage));
    ASSERT_NO_FATAL_FAILURE(RegisterStrings());
    gMainPage = nullptr;
    gShownPage = nullptr;
    // The desktop's page layer, which pages go on, over the whole design area.
    gScaleX = gScaleY = 1.0f;
    gScreenWidth = 1024;
    gScreenHeight = 768;
    Root = PoolNew<CElement>();
    ASSERT_NE(Root, nullptr);
    Root->SetWidth(1024);
    Root->SetHeight(768);
    CElement *Layer = PoolNew<CElement>(Root);
    Layer->SetWidth(1024);
    Layer->SetHeight(768);
    Layer->SetWidget(CDesktop::GetInstance());
    // The consoles with the 1024 x 768 memory GOP: a halted machine waits on their keyboard.
    sim::ConsoleOptions Options;
    Options.Gop.Modes = {{1024, 768}};
    Options.Gop.StartMode = 0;
    ASSERT_EQ(sim::InstallConsoles(Options), EFI_SUCCESS);
    // Simulated time counts 10,000,000 units to the second, as in the one-minute steps of the
    // clock test, so this limit is ten minutes.
    sim::SetTimeLimit(600ull * 10000000);
  }

  void TearDown() override {
    // The observer goes first: it refers to a local of the test that set it, and a test that
    // stopped early hasn't removed it.
    sim::SetFreePoolObserver(nullptr);
    // The popups are freed ahead of the element tree they were shown in. These calls also run for
    // tests that opened none of them.
    FreePasswordDialog();
    DateTimePopupCleanup();
    FreeLanguagePopup();
    FreeDialogPage();
    PopupFreePage(&FormPage);
    CApplication::GetInstance()->ClearFocusChains();
    CPointerRouter::GetInstance()->ReleaseRootStack();
    // The page layer goes with the root, and the desktop with its element.
    if (Root != nullptr) {
      Root->Release();
    }
    // Takes back the service table that the disk test installs.
    EngineSetBootServices(nullptr);
    sim::ShutdownConsoles();
    gPasswordHashIterations = PWD_HASH_DEFAULT_ITERATIONS;
    sim::UninstallRng();
    gEngineHiiHandle = nullptr;
    ZeroMem(gCurrentLanguage, sizeof(gCurrentLanguage));
    gMainPage = nullptr;
    gReturnBinding = nullptr;
    EngineTest::TearDown();
  }

  /// The front end's texts the popups show, in English and German.
  void RegisterStrings() {
    // Both maps use the same string ids, so a change of language changes the text behind an id and
    // not the id a popup asks for.
    const std::map<uint16_t, std::u16string> English = {
        {STR_ENTER_PASSWORD, u"Enter Password"},
        {STR_ENTER_CURRENT_PASSWORD, u"Enter Current Password"},
        {STR_CREATE_NEW_PASSWORD, u"Create New Password"},
        {STR_CONFIRM_NEW_PASSWORD, u"Confirm New Password"},
        {STR_BUTTON_OK, u"Ok"},
        {STR_BUTTON_CANCEL, u"Cancel"},
        {STR_FE_DATE_TIME_SAVE, u"Save"},
    };
    const std::map<uint16_t, std::u16string> German = {
        {STR_ENTER_PASSWORD, u"Kennwort eingeben"},
        {STR_ENTER_CURRENT_PASSWORD, u"Aktuelles Kennwort eingeben"},
        {STR_CREATE_NEW_PASSWORD, u"Neues Kennwort erstellen"},
        {STR_CONFIRM_NEW_PASSWORD, u"Neues Kennwort bestätigen"},
        {STR_BUTTON_OK, u"OK"},
        {STR_BUTTON_CANCEL, u"Abbrechen"},
        {STR_FE_DATE_TIME_SAVE, u"Speichern"},
    };
    std::vector<uint8_t> List =
        sim::BuildPackageList(kStringsGuid, {sim::BuildStringPackage("en-US", English),
                                             sim::BuildStringPackage("de-DE", German)});
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(
        Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
        EFI_SUCCESS);
    // The popups' texts are looked up through this handle, so the strings have to be registered
    // before a test builds a popup.
    gEngineHiiHandle = Handle;
  }

  // Replaces the whole entry, so its size follows Bytes: writing 'd', 'e', 0 leaves a 3-byte
  // language variable. The new buffer comes from the pool, as the next replacement frees it there.
  // Pointers into the old buffer are dead after this call.
  static void SetEntry(UINTN Index, const std::vector<uint8_t> &Bytes) {
    FreeAndNull(&gVariableCache[Index].Buffer);
    gVariableCache[Index].Buffer = MemAllocZeroed(Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), static_cast<uint8_t *>(gVariableCache[Index].Buffer));
    gVariableCache[Index].Size = (UINT32)Bytes.size();
  }

  /// The Size bytes at Offset of a cached variable.
  static std::vector<uint8_t> Field(UINTN Index, size_t Offset, size_t Size) {
    // Returns a copy, so a result taken before a check can be compared with one taken after it.
    // Offset + Size must lie within the entry, since nothing checks it.
    const uint8_t *P = static_cast<const uint8_t *>(gVariableCache[Index].Buffer) + Offset;
    return std::vector<uint8_t>(P, P + Size);
  }

  /// Stores the hash of Text in the administrator field (offset 40) of the engine settings.
  static void StoreAdmin(const std::u16string &Text) {
    // The field is 40 bytes, room for 20 characters of two bytes, so Text must not be longer than
    // that. The text is encoded in place and the result then copied over the administrator field
    // alone.
    std::vector<uint8_t> Hash(40, 0);
    std::copy(Text.begin(), Text.end(), reinterpret_cast<char16_t *>(Hash.data()));
    // The 40 is passed as the value of the pointer argument itself; it is not an address to read
    // from.
    ASSERT_EQ(PwdEncodeDefault(Hash.data(), (VOID *)(UINTN)40), EFI_SUCCESS);
    std::copy(Hash.begin(), Hash.end(),
              static_cast<uint8_t *>(gVariableCache[VARIDX_ENGINE_SETTINGS].Buffer) + 40);
  }

  /// A password question (prompt 90) on Variable at Offset, Min to Max characters, and the
  /// engine binding of its value row.
  void Make(UINT32 Variable, UINT16 Offset, UINT16 Min = 3, UINT16 Max = 20) {
    // The second byte is the record's length, 17, and 16-bit values go low byte first: offset 40
    // becomes 40, 0 and a maximum of 20 becomes 20, 0. The 0x21 in the record is repeated as
    // Info.QuestionId below, and the two have to agree.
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
    Info = {};
    Info.HiiHandle = CONTROL_HANDLE_ENGINE;
    Info.Flags = CONTROL_FLAG_PARSED;
    Info.ControlType = CONTROL_TYPE_PASSWORD;
    // Info keeps the address of Op's bytes and Control keeps the address of Info. Op therefore
    // must not change size while a dialog is bound, and a second Make changes the question under
    // any binding already made.
    Info.Opcode = (UINT64)(UINTN)Op.data();
    Info.VariableIndex = Variable;
    Info.QuestionId = 0x21;
    Control = {};
    Control.Origin = NODE_ORIGIN_ENGINE;
    Control.Kind = BINDING_KIND_ENGINE_VALUE;
    Control.Data = &Info;
  }

  /// Opens the dialog for the question as the bridge does.
  void Open() {
    // Unlike Bind, this shows the page, which gives its nodes widgets; tests that look at widget
    // states or at gShownPage need it.
    BuildPasswordDialog();
    ShowPasswordDialog(&Control);
  }

  /// Builds the dialog and binds it to the question (no widgets).
  void Bind() {
    // Tests that go on with the same question call BindPasswordDialog again with a null control.
    // It keeps the question and empties the entries.
    BuildPasswordDialog();
    ASSERT_NE(gPasswordPage, nullptr);
    BindPasswordDialog(gPasswordPage, &Control);
  }

  /// A dialog node by its row's local id (its node id is 8168 + the local id).
  static LayoutNode *Local(UINT32 LocalId) { return NodeFindById(gPasswordPage, 8168 + LocalId); }

  /// Types Text into a field as the bridge hands the field's characters on.
  static void Type(UINT32 FieldId, const std::u16string &Text) {
    LayoutNode *Field = Local(FieldId);
    ASSERT_NE(Field, nullptr);
    for (char16_t C : Text) {
      // The key handler gets the character by address because it may replace it, so each one is
      // copied out of the constant Text first.
      CHAR16 Character = C;
      PasswordDialogKey(Field->Binding, 'a', &Character);
    }
  }

  /// The three entries, then the check.
  UINT8 Enter(const std::u16string &Current, const std::u16string &New,
              const std::u16string &Confirm) {
    // Characters are added to what a field already holds, so a second Enter on the same dialog
    // needs a fresh bind in between. An empty string leaves its field untouched.
    Type(PASSWORD_ROW_CURRENT_FIELD, Current);
    Type(PASSWORD_ROW_NEW_FIELD, New);
    Type(PASSWORD_ROW_CONFIRM_FIELD, Confirm);
    return PasswordDialogCheck(gPasswordPage, nullptr);
  }

  /// A page to open the popups from, shown and made the main page.
  void ShowFormPage() {
    // The page is a single row, styled to fill the 1024 x 768 design area.
    static const NodeTemplate Rows[] = {{nullptr, 0, 0, 2001, 0, 1, 0x700}};
    static const StyleEntry Styles[] = {StyleRow(0x700, PROP_WIDTH, 1024),
                                        StyleRow(0x700, PROP_HEIGHT, 768), StyleSetEnd(0x700),
                                        StyleTableEnd()};
    PAGE_BUILD_RULES Rules{PAGE_RECORD_ROW, 0, nullptr, Styles};
    ASSERT_EQ(BuildTemplatePage(Rows, 1, &Rules, &FormPage), EFI_SUCCESS);
    // The popups are expected to come back to this page when they close. Tests that check the
    // return call this before they open anything.
    gMainPage = FormPage.Root;
    ShowPage(FormPage.Root, nullptr);
  }

  setupdata::SetupDataBuilder B{kGuid};
  // Released in TearDown, and still null there if SetUp stopped before creating it.
  CElement *Root = nullptr;
  TEMPLATE_PAGE FormPage = {};
  // Backs the address in Info.Opcode, so it has to live as long as the binding does.
  std::vector<UINT8> Op;
  CONTROL_INFO Info = {};
  NodeBinding Control = {};
  CHAR8 En[6] = "en-US";
  CHAR8 De[6] = "de-DE";
  LANGUAGE_ENTRY Languages[2] = {};
};

// ---- the password dialog --------------------------------------------------------------------

TEST_F(SetupPopupsTest, TheChecksResultsOverTheEngineSettings) {
  // Each case sets up the stored password, types the three entries and names the result and the
  // password left behind. The last one types 21 letters against a maximum of 20: the "u" is
  // dropped, so the entry equals the 20-letter confirmation and is stored.
  struct {
    const char *Name;
    const char16_t *Stored; ///< the administrator password before; nullptr: none
    const char16_t *Current, *New, *Confirm;
    UINT8 Result;
    const char16_t *After; ///< the password that matches afterwards; nullptr: none set
  } const Cases[] = {
      {"a first password, confirmed in another case", nullptr, u"", u"secret", u"SeCrEt",
       PASSWORD_RESULT_STORED, u"SECRET"},
      {"shorter than the minimum though both match", nullptr, u"", u"ab", u"ab",
       PASSWORD_RESULT_INVALID, nullptr},
      {"the two entries differ", nullptr, u"", u"abcd", u"abce", PASSWORD_RESULT_INVALID, nullptr},
      {"right current, both empty: clear?", u"old", u"OLD", u"", u"", PASSWORD_RESULT_CLEAR,
       u"old"},
      {"wrong current", u"old", u"bad", u"new", u"new", PASSWORD_RESULT_WRONG_CURRENT, u"old"},
      {"right current, a new one", u"old", u"Old", u"newer", u"NEWER", PASSWORD_RESULT_STORED,
       u"newer"},
      {"a stored password and no current one", u"old", u"", u"newer", u"newer",
       PASSWORD_RESULT_INVALID, u"old"},
      {"a field takes no more than the maximum", nullptr, u"", u"abcdefghijklmnopqrstu",
       u"abcdefghijklmnopqrst", PASSWORD_RESULT_STORED, u"abcdefghijklmnopqrst"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starts from empty fields, so a password stored by the case before can't decide this one.
    SetEntry(VARIDX_ENGINE_SETTINGS, std::vector<uint8_t>(81, 0));
    if (Case.Stored != nullptr) {
      StoreAdmin(Case.Stored);
    }
    // Taken after the old password is stored, so that every result other than "stored" can be
    // checked for leaving the field byte for byte as it was. That includes the clear result, which
    // is still a question at this point.
    std::vector<uint8_t> Before = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
    Make(VARIDX_ENGINE_SETTINGS, 40);
    ASSERT_NO_FATAL_FAILURE(Bind());
    EXPECT_EQ(Enter(Case.Current, Case.New, Case.Confirm), Case.Result);
    EXPECT_EQ(gPasswordDialogResult, Case.Result);
    std::vector<uint8_t> After = Field(VARIDX_ENGINE_SETTINGS, 40, 40);
    if (Case.Result != PASSWORD_RESULT_STORED) {
      EXPECT_EQ(After, Before) << "nothing stored";
    } else {
      EXPECT_TRUE(PwdFieldIsHash(After.data(), After.size())) << "stored as the salted hash";
    }
    if (Case.After == nullptr) {
      EXPECT_TRUE(PwdFieldIsEmpty(After.data(), After.size()));
    } else {
      // The check ignores case for this field: "secret" was typed and "SECRET" matches.
      EXPECT_TRUE(PwdVerifyField(After.data(), After.size(), Case.After));
    }
    // The user field lies directly before the administrator field, so a write at the wrong offset
    // would show up here.
    EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 0, 40), std::vector<uint8_t>(40, 0))
        << "the user field stays";
  }
}

TEST_F(SetupPopupsTest, TheCurrentPasswordRowShowsOnlyWhenAPasswordIsStored) {
  for (bool Stored : {false, true}) {
    SCOPED_TRACE(Stored ? "a password is stored" : "no password");
    SetEntry(VARIDX_ENGINE_SETTINGS, std::vector<uint8_t>(81, 0));
    if (Stored) {
      StoreAdmin(u"old");
    }
    Make(VARIDX_ENGINE_SETTINGS, 40);
    EXPECT_EQ(PasswordIsSet(&Control), Stored);
    // Uses Open rather than Bind because the rows' visibility is a state of their widgets.
    Open();
    ASSERT_NE(gPasswordPage, nullptr);
    EXPECT_EQ(gShownPage, gPasswordPage);
    for (UINT32 Row :
         {PASSWORD_ROW_CURRENT, PASSWORD_ROW_CURRENT_LABEL, PASSWORD_ROW_CURRENT_FIELD}) {
      CControl *Widget = NodeControl(Local(Row));
      ASSERT_NE(Widget, nullptr) << Row;
      // Hidden has to be true exactly when nothing is stored, so this one comparison covers both
      // rounds of the loop.
      EXPECT_EQ(Widget->GetState() == CONTROL_STATE_HIDDEN, !Stored) << Row;
    }
    // Every field carries its own copy of the control's binding.
    NodeBinding *Fields[] = {Local(PASSWORD_ROW_CURRENT_FIELD)->Binding,
                             Local(PASSWORD_ROW_NEW_FIELD)->Binding,
                             Local(PASSWORD_ROW_CONFIRM_FIELD)->Binding};
    for (NodeBinding *Copy : Fields) {
      ASSERT_NE(Copy, nullptr);
      // The copies are separate objects that still share the question's Info through Data.
      EXPECT_NE(Copy, &Control);
      EXPECT_EQ(Copy->Kind, (UINT32)BINDING_KIND_ENGINE_VALUE);
      EXPECT_EQ(Copy->Data, &Info);
    }
    // The key handler is given just a binding, so the fields' bindings must differ for it to tell
    // which entry a character belongs to.
    EXPECT_NE(Fields[0], Fields[1]);
  }
}

TEST_F(SetupPopupsTest, OkShowsEachResultsMessageAndItsAnswersDoWhatTheySay) {
  // The form page is shown before the dialog opens, so that closing the dialog has a page to
  // return to.
  ASSERT_NO_FATAL_FAILURE(ShowFormPage());
  BuildDialogPage();
  StoreAdmin(u"old");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  Open();
  // A wrong current password: "Invalid Current Password. Retry?"; its Ok brings the dialog back.
  Type(PASSWORD_ROW_CURRENT_FIELD, u"bad");
  // The two new entries are still empty here. The wrong current password decides the result before
  // they matter.
  OnPasswordOk(gPasswordPage->Binding, nullptr);
  EXPECT_EQ(gShownPage, gDialogPage);
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_PASSWORD_RETRY);
  DIALOG_STATE Shown = {};
  DialogSaveState(&Shown);
  EXPECT_EQ(Shown.TitleId, STR_ERROR_TITLE);
  EXPECT_EQ(Shown.MessageId, STR_FE_INVALID_CURRENT_PASSWORD);
  // Stands in for the message page's button. Button.Data points at Row, so the later steps only
  // change Row.Argument to answer for another dialog kind.
  ROW_RECORD Row = {0, DIALOG_KIND_PASSWORD_RETRY, nullptr};
  NodeBinding Button = {};
  Button.Origin = NODE_ORIGIN_FRONTEND;
  Button.Kind = 0x10030;
  Button.Data = &Row;
  DialogPageOk(&Button);
  EXPECT_EQ(gShownPage, gPasswordPage) << "back in the dialog";
  // The right one and two empty entries: "Clear Old Password. Continue?", and Ok clears it.
  Type(PASSWORD_ROW_CURRENT_FIELD, u"old");
  OnPasswordOk(gPasswordPage->Binding, nullptr);
  EXPECT_EQ(DialogCurrentKind(), (UINT32)DIALOG_KIND_CLEAR_PASSWORD);
  DialogSaveState(&Shown);
  EXPECT_EQ(Shown.MessageId, STR_CLEAR_OLD_PASSWORD_QUERY);
  EXPECT_FALSE(PwdFieldIsEmpty(Field(VARIDX_ENGINE_SETTINGS, 40, 40).data(), 40))
      << "nothing is cleared before the answer";
  Row.Argument = DIALOG_KIND_CLEAR_PASSWORD;
  DialogPageOk(&Button);
  // Clearing writes plain zeros over the whole field, not the hash of an empty text.
  EXPECT_EQ(Field(VARIDX_ENGINE_SETTINGS, 40, 40), std::vector<uint8_t>(40, 0));
  EXPECT_EQ(gShownPage, FormPage.Root) << "back where the dialog was opened from";
  // Without a stored password, a mismatch: "Invalid Password"; Cancel goes back.
  Open();
  // The two entries have the same length and the same letters, and they meet the minimum of 3, so
  // only their comparison can fail.
  Type(PASSWORD_ROW_NEW_FIELD, u"first");
  Type(PASSWORD_ROW_CONFIRM_FIELD, u"frist");
  OnPasswordOk(gPasswordPage->Binding, nullptr);
  DialogSaveState(&Shown);
  EXPECT_EQ(Shown.MessageId, STR_INVALID_PASSWORD);
  // The mismatch is answered under the same retry kind as a wrong current password.
  Row.Argument = DIALOG_KIND_PASSWORD_RETRY;
  DialogPageCancel(&Button);
  EXPECT_EQ(gShownPage, FormPage.Root);
}

TEST_F(SetupPopupsTest, TheThirdWrongCurrentPasswordOfABootStopsTheMachine) {
  StoreAdmin(u"old");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  ASSERT_NO_FATAL_FAILURE(Bind());
  // The first wrong entry, which brings the count to one.
  EXPECT_EQ(Enter(u"one", u"", u""), PASSWORD_RESULT_WRONG_CURRENT);
  // A right one starts the count again.
  BindPasswordDialog(gPasswordPage, nullptr);
  // The new password equals the old one, so "old" stays the right answer for the steps that
  // follow.
  EXPECT_EQ(Enter(u"old", u"old", u"old"), PASSWORD_RESULT_STORED);
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"two", u"", u""), PASSWORD_RESULT_WRONG_CURRENT);
  // The text-mode dialog's wrong one counts in the same boot.
  PasswordCountCurrentCheck(FALSE);
  // By now one wrong entry from this dialog and one from text mode have been counted since the
  // right one, so the next is the third.
  BindPasswordDialog(gPasswordPage, nullptr);
  bool Halted = false;
  // The simulator reports the end of the boot by throwing. If Enter simply returns, or the boot
  // ends in another way, Halted stays false and the test fails.
  try {
    Enter(u"three", u"", u"");
  } catch (const sim::BootEnded &Ended) {
    Halted = Ended.What == sim::BootEnded::Halted;
  }
  EXPECT_TRUE(Halted);
}

TEST_F(SetupPopupsTest, TypedTextsAreWipedBeforeTheirPoolGoesBack) {
  std::vector<std::u16string> Seen;
  // Any freed block that still holds a typed text (as typed or folded) is a leak.
  sim::SetFreePoolObserver([&Seen](const void *Block, size_t Size) {
    // The block is searched as 16-bit characters, so a typed text is found at any even offset in
    // it. An odd last byte is left out.
    std::u16string Bytes(static_cast<const char16_t *>(Block), Size / sizeof(char16_t));
    for (const char16_t *Secret : {u"oldpw", u"OLDPW", u"newpw", u"NEWPW"}) {
      if (Bytes.find(Secret) != std::u16string::npos) {
        Seen.push_back(Secret);
      }
    }
  });
  StoreAdmin(u"oldpw");
  Make(VARIDX_ENGINE_SETTINGS, 40);
  ASSERT_NO_FATAL_FAILURE(Bind());
  EXPECT_EQ(Enter(u"oldpw", u"newpw", u"newpw"), PASSWORD_RESULT_STORED);
  // The second round swaps the words, so each of them passes through both the current and the new
  // field.
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"newpw", u"oldpw", u"olDPw"), PASSWORD_RESULT_STORED);
  // Typed and then given up on: the dialog's free wipes them too.
  Type(PASSWORD_ROW_CURRENT_FIELD, u"oldpw");
  Type(PASSWORD_ROW_NEW_FIELD, u"newpw");
  FreePasswordDialog();
  sim::SetFreePoolObserver(nullptr);
  // The message is evaluated only when the expectation fails, and then Seen has a first element to
  // print. The secrets are plain ASCII, so narrowing them to char loses nothing.
  EXPECT_TRUE(Seen.empty()) << "a freed block held " << std::string(Seen[0].begin(), Seen[0].end());
}

TEST_F(SetupPopupsTest, OnlyPrintableCharactersReachAFieldAndEraseTakesTheLast) {
  Make(VARIDX_ENGINE_SETTINGS, 40);
  ASSERT_NO_FATAL_FAILURE(Bind());
  NodeBinding *New = Local(PASSWORD_ROW_NEW_FIELD)->Binding;
  struct {
    CHAR16 Character;
    UINT32 Code;
    CHAR16 Given; ///< what the field is left to take
  } const Keys[] = {
      {u'a', 'a', u'a'},    {u'~', '~', u'~'}, {0xE9, 0xE9, 0x2000},           {0x7F, 0x7F, 0x2000},
      {0x1F, 0x1F, 0x2000}, {u'b', 'b', u'b'}, {0x08, UI_KEY_BACKSPACE, 0x08},
  };
  // A refused character is turned into 0x2000, while backspace passes through unchanged. After the
  // seven keys the entry holds "a~": three were refused and the backspace removed the "b".
  for (const auto &Key : Keys) {
    CHAR16 Character = Key.Character;
    PasswordDialogKey(New, Key.Code, &Character);
    EXPECT_EQ((UINT32)Character, (UINT32)Key.Given) << std::hex << (UINT32)Key.Character;
  }
  // "a~b" less its last: "a~" twice stores "A~".
  Type(PASSWORD_ROW_NEW_FIELD, u"x");
  // The confirmation is typed in one go and has to equal the "a~" left by the keys plus the "x"
  // just added.
  Type(PASSWORD_ROW_CONFIRM_FIELD, u"a~x");
  EXPECT_EQ(PasswordDialogCheck(gPasswordPage, nullptr), PASSWORD_RESULT_STORED);
  EXPECT_TRUE(PwdVerifyField(Field(VARIDX_ENGINE_SETTINGS, 40, 40).data(), 40, u"A~X"));
}

TEST_F(SetupPopupsTest, ADriversOwnQuestionKeepsItsCaseAndIsComparedAtItsWidth) {
  // Another driver's question on its own variable: stored as typed, not hashed.
  Make(kPlain, 0, 1, 20);
  // The question allows one character, so no entry in this test fails for its length.
  ASSERT_NO_FATAL_FAILURE(Bind());
  EXPECT_EQ(Enter(u"", u"Plain1", u"Plain1"), PASSWORD_RESULT_STORED);
  // "Plain1" takes 12 bytes and the other 28 stay zero, so the comparison also covers what follows
  // the text.
  std::vector<uint8_t> Expected(40, 0);
  std::u16string Text = u"Plain1";
  std::copy(Text.begin(), Text.end(), reinterpret_cast<char16_t *>(Expected.data()));
  EXPECT_EQ(Field(kPlain, 0, 40), Expected);
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"plain1", u"other", u"other"), PASSWORD_RESULT_WRONG_CURRENT)
      << "no case folding";
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"Plain", u"other", u"other"), PASSWORD_RESULT_WRONG_CURRENT)
      << "a prefix is no match";
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"Plain1", u"other", u"other"), PASSWORD_RESULT_STORED);
}

TEST_F(SetupPopupsTest, ADisksCurrentPasswordIsAskedWheneverItHasOneAndCheckedByTheDisk) {
  // The engine is given the table's address, so the table is static and is emptied at the start of
  // each run.
  static ENGINE_BOOT_SERVICES Services;
  Services = {};
  Services.DiskPasswordRequired = DiskRequired;
  Services.VerifyDiskPassword = DiskVerify;
  Services.RefreshDiskState = DiskRefresh;
  Services.SetDiskPassword = DiskSet;
  EngineSetBootServices(&Services);
  Make(VARIDX_HDD_SECURITY, 18, 1, 32);
  gDisk.HasPassword = true;
  ASSERT_NO_FATAL_FAILURE(Bind());
  // An empty current entry is refused before the disk is asked, which the list of verified texts
  // below confirms.
  EXPECT_EQ(Enter(u"", u"fresh", u"fresh"), PASSWORD_RESULT_INVALID)
      << "the current one is missing";
  EXPECT_TRUE(gDisk.Set.empty());
  BindPasswordDialog(gPasswordPage, nullptr);
  // With an engine password the same entries would give the clear result; here they are invalid
  // even though the disk accepts "DISK".
  EXPECT_EQ(Enter(u"disk", u"", u""), PASSWORD_RESULT_INVALID)
      << "a disk password is never cleared";
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"disk", u"fresh", u"Fresh"), PASSWORD_RESULT_STORED);
  // One entry comes from the attempt with empty new fields and one from the change that was
  // stored. Both reached the disk in capitals.
  EXPECT_EQ(gDisk.Verified, (std::vector<std::u16string>{u"DISK", u"DISK"}));
  EXPECT_EQ(gDisk.Set, (std::vector<std::u16string>{u"FRESH"}));
  // Without a password on the disk nothing is asked.
  gDisk.HasPassword = false;
  BindPasswordDialog(gPasswordPage, nullptr);
  EXPECT_EQ(Enter(u"", u"first", u"first"), PASSWORD_RESULT_STORED);
  EXPECT_EQ(gDisk.Set.back(), u"FIRST");
}

// ---- the date and time popup ----------------------------------------------------------------

EFI_TIME Clock() {
  EFI_TIME Now = {};
  EXPECT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  return Now;
}

/// A field's display value, as the field's widget gets it.
UINT16 Shown(UINT32 Kind) {
  // The binding carries a kind and no data, so the value has to come from the popup's own time.
  NodeBinding Binding = {};
  Binding.Origin = NODE_ORIGIN_FRONTEND;
  Binding.Kind = Kind;
  VOID *Data = nullptr;
  UINT32 Size = 0;
  EXPECT_EQ(NodeGetDisplayText(&Binding, &Data, &Size), EFI_SUCCESS);
  // 0xFFFF is left when the data is missing or not two bytes long. It lies outside the range of
  // every field, so a comparison with a real value then fails.
  UINT16 Value = 0xFFFF;
  if (Data != nullptr && Size == sizeof(Value)) {
    CopyMem(&Value, Data, sizeof(Value));
  }
  // The display data is handed over to the caller, who frees it.
  FreeAndNull(&Data);
  return Value;
}

TEST_F(SetupPopupsTest, TheDateAndTimePopupFollowsTheClockUntilAFieldIsTouched) {
  ASSERT_NO_FATAL_FAILURE(ShowFormPage());
  // Read before the popup opens, as the reference for the values it takes from the clock.
  EFI_TIME Start = Clock();
  OpenDateTimePopup(nullptr, nullptr);
  ASSERT_NE(gDateTimePopup, nullptr);
  ASSERT_NE(gDateTimeFields, nullptr);
  EXPECT_EQ(gShownPage, gDateTimePopup);
  EXPECT_EQ(gDateTimeRefresh, 1);
  EXPECT_EQ(Shown(DATE_TIME_FIELD_YEAR), Start.Year);
  EXPECT_EQ(Shown(DATE_TIME_FIELD_MINUTE), Start.Minute);
  // The six fields, each an edit box on its member with the popup's number range.
  struct {
    UINT32 LocalId, Kind;
    // A maximum of 0, as in the day's row, stands for the length of the current month.
    UINT16 Minimum, Maximum;
  } const Fields[] = {
      {40970, DATE_TIME_FIELD_MONTH, 1, 12},     {40973, DATE_TIME_FIELD_DAY, 1, 0},
      {40967, DATE_TIME_FIELD_YEAR, 1970, 2999}, {40977, DATE_TIME_FIELD_HOUR, 0, 23},
      {40980, DATE_TIME_FIELD_MINUTE, 0, 59},    {40983, DATE_TIME_FIELD_SECOND, 0, 59},
  };
  for (const auto &Row : Fields) {
    // Local ids count from 40960 and the popup's node ids from 40987, so the minute field's 40980
    // becomes node 41007.
    LayoutNode *Node = NodeFindById(gDateTimePopup, 40987 + (Row.LocalId - 40960));
    ASSERT_NE(Node, nullptr) << Row.LocalId;
    EXPECT_EQ(Node->WidgetType, (UINT32)WIDGET_EDIT_BOX);
    EXPECT_EQ(Node->Binding->Kind, Row.Kind);
    auto *Range = static_cast<RANGE_16_DESCRIPTOR *>(NodeBuildControlDescriptor(Node));
    ASSERT_NE(Range, nullptr);
    EXPECT_EQ(Range->Kind, 205u);
    EXPECT_EQ(Range->Minimum, Row.Minimum);
    EXPECT_EQ(Range->Maximum,
              Row.Maximum != 0 ? Row.Maximum : DateTimeDaysInMonth(Start.Year, Start.Month));
    EXPECT_EQ(Range->Step, 1);
    // A descriptor is built for each call, so each one is released here.
    ReleaseControlDescriptor(EDIT_KIND_NUMBER_FIELD, Range);
  }
  // A tick a minute later shows the clock's minute.
  sim::Step(60ull * 10000000);
  EFI_TIME Later = Clock();
  OnDateTimeTick(gDateTimePopup->Binding, nullptr);
  EXPECT_EQ(Shown(DATE_TIME_FIELD_MINUTE), Later.Minute);
  // Typing in a field stops it: the next minute does not show.
  OnDateTimeFieldFocus(NodeFindById(gDateTimePopup, 41004)->Binding, &Later);
  EXPECT_EQ(gDateTimeRefresh, 0);
  sim::Step(60ull * 10000000);
  // The tick still arrives, but with the refresh off it must leave the popup's time alone.
  OnDateTimeTick(gDateTimePopup->Binding, nullptr);
  EXPECT_EQ(Shown(DATE_TIME_FIELD_MINUTE), Later.Minute);
  // Opening again follows the clock again.
  OpenDateTimePopup(nullptr, nullptr);
  EXPECT_EQ(gDateTimeRefresh, 1);
  EXPECT_EQ(Shown(DATE_TIME_FIELD_MINUTE), Clock().Minute);
}

TEST_F(SetupPopupsTest, SaveSetsTheClockAndCancelLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(ShowFormPage());
  OpenDateTimePopup(nullptr, nullptr);
  // Read before the fields are changed, so that Cancel can be shown to have left the clock's year
  // as it was.
  EFI_TIME Before = Clock();
  // The bridge stores the fields' numbers in the popup's time.
  gDateTimeFields->Year = 2031;
  gDateTimeFields->Month = 7;
  gDateTimeFields->Day = 14;
  gDateTimeFields->Hour = 9;
  OnDateTimeCancel(nullptr, nullptr);
  EXPECT_EQ(gShownPage, FormPage.Root);
  EXPECT_EQ(Clock().Year, Before.Year) << "Cancel keeps the clock's time";

  // The popup is opened anew, and the fields are filled in again before Save.
  OpenDateTimePopup(nullptr, nullptr);
  gDateTimeFields->Year = 2031;
  gDateTimeFields->Month = 7;
  gDateTimeFields->Day = 14;
  gDateTimeFields->Hour = 9;
  gDateTimeFields->Minute = 30;
  OnDateTimeSave(nullptr, nullptr);
  EXPECT_EQ(gShownPage, FormPage.Root);
  EFI_TIME After = Clock();
  // The seconds aren't compared, since the test doesn't set them.
  EXPECT_EQ(After.Year, 2031);
  EXPECT_EQ(After.Month, 7);
  EXPECT_EQ(After.Day, 14);
  EXPECT_EQ(After.Hour, 9);
  EXPECT_EQ(After.Minute, 30);
}

TEST_F(SetupPopupsTest, AFieldsCommittedNumberIsStoredWithinTheClocksLimits) {
  ASSERT_NO_FATAL_FAILURE(ShowFormPage());
  // Each row gives a starting date, the field and the number typed, then the time expected; every
  // case starts at 10:20. Days are cut to the month's length and months to 12. Years end up
  // between 1998 and 2097, so 1990 gives 1998 and 2100 gives 2097. Hour 24 and minute 60 become 0.
  struct {
    const char *Name;
    UINT16 Year;
    UINT8 Month, Day;
    UINT32 Kind;
    UINT16 Typed;
    UINT16 Year2;
    UINT8 Month2, Day2, Hour2, Minute2;
  } const Cases[] = {
      {"day 31 in April", 2021, 4, 1, DATE_TIME_FIELD_DAY, 31, 2021, 4, 30, 10, 20},
      {"February with day 30 in 2020", 2020, 1, 30, DATE_TIME_FIELD_MONTH, 2, 2020, 2, 29, 10, 20},
      {"February with day 30 in 2019", 2019, 1, 30, DATE_TIME_FIELD_MONTH, 2, 2019, 2, 28, 10, 20},
      {"month 13", 2021, 5, 5, DATE_TIME_FIELD_MONTH, 13, 2021, 12, 5, 10, 20},
      {"year 1990", 2021, 5, 5, DATE_TIME_FIELD_YEAR, 1990, 1998, 5, 5, 10, 20},
      {"year 2100", 2021, 5, 5, DATE_TIME_FIELD_YEAR, 2100, 2097, 5, 5, 10, 20},
      {"hour 24", 2021, 5, 5, DATE_TIME_FIELD_HOUR, 24, 2021, 5, 5, 0, 20},
      {"minute 60", 2021, 5, 5, DATE_TIME_FIELD_MINUTE, 60, 2021, 5, 5, 10, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    OpenDateTimePopup(nullptr, nullptr);
    // The starting date is written straight into the popup's time after opening, replacing what
    // came from the clock.
    EFI_TIME *Time = gDateTimeFields;
    ASSERT_NE(Time, nullptr);
    Time->Year = Case.Year;
    Time->Month = Case.Month;
    Time->Day = Case.Day;
    Time->Hour = 10;
    Time->Minute = 20;
    NodeBinding *Field = nullptr;
    // The field of the kind, as its edit box reports the commit.
    for (UINT32 Id = 40987; Id < 40987 + 26 && Field == nullptr; ++Id) {
      // The 26 ids are searched for the kind instead of using fixed node numbers. An id without a
      // node, or a node without a binding, is passed over.
      LayoutNode *Node = NodeFindById(gDateTimePopup, Id);
      if (Node != nullptr && NodeGetBinding(Node) != nullptr && Node->Binding->Kind == Case.Kind) {
        Field = Node->Binding;
      }
    }
    ASSERT_NE(Field, nullptr);
    UINT16 Typed = Case.Typed;
    CONTROL_EVENT_RECORD Event = {NODE_EVENT_ACTIVATED};
    // The committed number travels as a pointer to a 16-bit value, whatever the width of the
    // member it ends up in.
    OnNodeControlEvent(Field, &Event, &Typed);
    // All members are compared because one field can change another: typing month 2 on January 30,
    // 2020 also moves the day to 29.
    EXPECT_EQ(Time->Year, Case.Year2);
    EXPECT_EQ(Time->Month, Case.Month2);
    EXPECT_EQ(Time->Day, Case.Day2);
    EXPECT_EQ(Time->Hour, Case.Hour2);
    EXPECT_EQ(Time->Minute, Case.Minute2);
    EXPECT_EQ(Shown(Case.Kind), Case.Kind == DATE_TIME_FIELD_YEAR    ? Case.Year2
                                : Case.Kind == DATE_TIME_FIELD_MONTH ? Case.Month2
                                : Case.Kind == DATE_TIME_FIELD_DAY   ? Case.Day2
                                : Case.Kind == DATE_TIME_FIELD_HOUR  ? Case.Hour2
                                                                     : Case.Minute2);
  }
}

TEST_F(SetupPopupsTest, MonthLengthsFollowTheLeapYearRule) {
  // 2100 divides by 100 but not by 400 and has 28 days in February; 2000 divides by 400 and has
  // 29. Months 0 and 13 aren't real months and are answered with 31.
  struct {
    UINT16 Year;
    UINT8 Month, Days;
  } const Cases[] = {{2019, 2, 28},  {2020, 2, 29}, {2100, 2, 28}, {2000, 2, 29}, {2021, 4, 30},
                     {2021, 12, 31}, {2021, 1, 31}, {2021, 0, 31}, {2021, 13, 31}};
  for (const auto &Case : Cases) {
    EXPECT_EQ(DateTimeDaysInMonth(Case.Year, Case.Month), Case.Days)
        << Case.Year << "-" << (int)Case.Month;
  }
}

// ---- the language popup -------------------------------------------------------------------

TEST_F(SetupPopupsTest, TheLanguageListShowsEachLanguageInItselfWithTheCurrentOneSelected) {
  // The popup is built but not shown; filling the list needs its nodes and no widgets.
  BuildLanguagePopup();
  ASSERT_NE(gLanguagePopup, nullptr);
  LayoutNode *List = NodeFindById(gLanguagePopup, 3);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->Binding->Kind, 0x1002Au);
  EXPECT_EQ(List->EditKind, 202u);
  auto *Record = static_cast<ROW_RECORD_EX *>(List->Binding->Data);
  // An index of -1 asks the handler to fill the rows and select the current one. Zero or more is a
  // choice, as in the next test.
  ROW_LIST_EVENT Fill = {-1};
  OnLanguageChosen(List->Binding, &Fill);
  ASSERT_EQ(Record->TextCount, 2u);
  EXPECT_EQ(std::u16string(Record->TextList[0]), u"English");
  EXPECT_EQ(std::u16string(Record->TextList[1]), u"Deutsch");
  EXPECT_EQ(Record->Index, 0);
  // The variable holding German selects the second row; a code no row has, the first.
  SetEntry(VARIDX_LANGUAGE, {'d', 'e', '-', 'D', 'E', 0});
  OnLanguageChosen(List->Binding, &Fill);
  EXPECT_EQ(Record->Index, 1);
  // "de" is only the beginning of "de-DE", so this also shows that a partial code doesn't match.
  SetEntry(VARIDX_LANGUAGE, {'d', 'e', 0});
  OnLanguageChosen(List->Binding, &Fill);
  EXPECT_EQ(Record->Index, 0);
  // One language: one row, selected.
  gLanguageCount = 1;
  OnLanguageChosen(List->Binding, &Fill);
  EXPECT_EQ(Record->TextCount, 1u);
  EXPECT_EQ(Record->Index, 0);
}

TEST_F(SetupPopupsTest, ChoosingDeutschWritesPlatformLangAtOnceAndTurnsTheTextsGerman) {
  ASSERT_NO_FATAL_FAILURE(ShowFormPage());
  // Reads the English text first, so the later "Speichern" proves a change. The fetched string
  // belongs to the caller.
  CHAR16 *Save = HiiFetchString(gEngineHiiHandle, STR_FE_DATE_TIME_SAVE, nullptr);
  EXPECT_EQ(std::u16string(Save), u"Save");
  FreeAndNull(&Save);
  OpenLanguagePopup();
  ASSERT_EQ(gShownPage, gLanguagePopup);
  LayoutNode *List = NodeFindById(gLanguagePopup, 3);
  // Row 1 is German in the order of the fixture's language table.
  ROW_LIST_EVENT Choice = {1};
  OnLanguageChosen(List->Binding, &Choice);
  std::vector<uint8_t> Stored;
  // Reads the variable store and not the engine's cache, so a change that was merely cached would
  // fail here.
  ASSERT_TRUE(sim::GetVariableData(u"PlatformLang", gEfiGlobalVariableGuid, &Stored));
  EXPECT_EQ(Stored, (std::vector<uint8_t>{'d', 'e', '-', 'D', 'E', 0})) << "written at once";
  EXPECT_EQ(std::string(gCurrentLanguage), "de-DE");
  EXPECT_EQ(gShownPage, FormPage.Root) << "the main page again";
  Save = HiiFetchString(gEngineHiiHandle, STR_FE_DATE_TIME_SAVE, nullptr);
  EXPECT_EQ(std::u16string(Save), u"Speichern");
  FreeAndNull(&Save);
  // The popups built from now on speak German.
  Make(VARIDX_ENGINE_SETTINGS, 40);
  // The dialog is built after the switch, so its title is looked up in the new language.
  Open();
  VOID *Title = nullptr;
  UINT32 Size = 0;
  ASSERT_EQ(NodeGetDisplayText(Local(PASSWORD_ROW_TITLE)->Binding, &Title, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Title)), u"Kennwort eingeben");
  FreeAndNull(&Title);
  // The same language again writes the same code and only refreshes the page.
  OpenLanguagePopup();
  // The node is looked up again, because the popup was reopened and the earlier pointer may no
  // longer belong to it.
  List = NodeFindById(gLanguagePopup, 3);
  OnLanguageChosen(List->Binding, &Choice);
  ASSERT_TRUE(sim::GetVariableData(u"PlatformLang", gEfiGlobalVariableGuid, &Stored));
  EXPECT_EQ(Stored, (std::vector<uint8_t>{'d', 'e', '-', 'D', 'E', 0}));
  EXPECT_EQ(std::string(gCurrentLanguage), "de-DE");
}

} // namespace
