// What node widgets are given, over forms the engine parsed: the display
// value of every engine binding kind by control type, a one-of's index and
// the value it falls back to, front-end rows, the title path of a form, and
// the control descriptors of editable nodes.
#include "boot/bootmgr/BootOptions.h"
#include "engine/HiiHelpers.h"
#include "engine/vars/VariableCache.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/bridge/Bridge.h"
#include "frontend/popup/Popups.h"
#include "frontend/start/StartLayout.h"
#include "gui/containers/FreePositionContainer.h"
#include "frontend/values/DisplayValues.h"
#include "frontend/values/OptionList.h"
#include "gui/controls/ControlDescriptor.h"
#include "gui/controls/ValueFormat.h"
#include "platform/uefi/DevicePath.h"
#include "tests/engine/ExpressionFixture.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace frontendtest {
namespace {

using Bytes = std::vector<uint8_t>;

/// A front-end binding of Kind over Data and the display value it must give.
struct FrontEndCase {
  // Printed after a failed expectation, so a failure inside a table-driven loop names its row.
  const char *What;
  UINT32 Kind;
  // Held as const so a table can point at its own records. Bind casts the const away, and what it
  // points at must outlive the read.
  const VOID *Data;
  // Empty means that no bytes come back. The status is not part of this table.
  Bytes Expected;
};

// Fixture for reading node values against parsed forms. A test calls Forms to add its VFR, may
// then adjust DescribedPage, and calls LoadTables after that. Only then do Question, At and
// PageOfForm find the controls and pages that Bind wraps in bindings. Value then performs one read
// and returns its result as bytes, so that texts, numbers and records all compare in the same way.
class DisplayValuesTest : public engine_test::LogicTest {
protected:
  void SetUp() override {
    engine_test::LogicTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here before anything builds on its state.
    if (HasFailure()) {
      return;
    }
    // Texts of our own: the forms name them by "@n", front-end rows through
    // the engine's package list, which stands for the board's here.
    for (int N = 0; N < 10; N++) {
      // One digit is appended, giving "Text 0" to "Text 9". The digit is also the index into Ids
      // and the n of "@n".
      std::u16string T = u"Text " + std::u16string(1, (char16_t)(u'0' + N));
      Ids[N] = HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, T.c_str());
      ASSERT_NE(Ids[N], 0);
    }
    // Kept so that TearDown can put the global back for whatever runs after this test.
    SavedEngineHandle = gEngineHiiHandle;
    gEngineHiiHandle = sim::PlatformSetupHiiHandle();
  }

  void TearDown() override {
    gEngineHiiHandle = SavedEngineHandle;
    // Reading a one-of leaves an option list on its binding, and nothing else in these tests frees
    // the last one. This has to happen before the base fixture is taken down.
    for (NodeBinding &B : Bindings) {
      FreeAndNull(&B.Options);
    }
    engine_test::LogicTest::TearDown();
  }

  // Adds VFR source after replacing each "@n" by the decimal id of text n. With Ids[4] equal to
  // 37, "title = @4" becomes "title = 37". Exactly one digit is read after the sign, so a form can
  // name only the ten texts of SetUp, and '@' cannot be used for anything else in the source.
  void Forms(std::string Vfr) {
    for (size_t At = Vfr.find('@'); At != std::string::npos; At = Vfr.find('@', At)) {
      // The two characters "@n" give way to digits, which hold no '@'. Searching on from the same
      // position therefore moves forward and the loop ends.
      Vfr.replace(At, 2, std::to_string(Ids[Vfr[At + 1] - '0']));
    }
    AddTestForms(Vfr);
  }

  /// The described page of a form, before the tables are loaded.
  setupdata::Page &DescribedPage(uint16_t FormId) {
    // The last one: the fixture describes pages of its own before ours.
    auto &Pages = Description().Description.Pages;
    // Searching from the back finds the page added last when a fixture page has the same form id.
    for (auto P = Pages.rbegin(); P != Pages.rend(); ++P) {
      if (P->FormId == FormId) {
        return *P;
      }
    }
    ADD_FAILURE() << "no form " << FormId;
    return Description().Description.Pages.front();
  }

  std::u16string Txt(UINTN N) const { return Text(Ids[N]); }

  // Makes a zeroed binding that lives until the end of the test. The pointer stays valid while
  // more bindings are added, and TearDown frees the option list a read may attach to it.
  NodeBinding *Bind(UINT32 Origin, UINT32 Kind, const VOID *Data) {
    Bindings.push_back(NodeBinding{});
    NodeBinding &B = Bindings.back();
    B.Origin = Origin;
    B.Kind = Kind;
    // The binding's data pointer is not const, and a list row's handler does write through it, so
    // a row passed here with a handler must be a writable object.
    B.Data = const_cast<VOID *>(Data);
    return &B;
  }

  /// The display value as bytes; Status is NodeGetDisplayText's.
  static Bytes Value(const NodeBinding *Binding, EFI_STATUS *Status = nullptr) {
    // Both outputs start out empty, so a call that fails without touching them yields an empty
    // result.
    VOID *Data = nullptr;
    UINT32 Size = 0;
    EFI_STATUS Got = NodeGetDisplayText(Binding, &Data, &Size);
    if (Status != nullptr) {
      *Status = Got;
    }
    // The size counts only when there is data. A null pointer gives an empty vector whatever size
    // was reported.
    Bytes Out((uint8_t *)Data, (uint8_t *)Data + (Data != nullptr ? Size : 0));
    // The returned buffer belongs to the caller, so it is freed as soon as its bytes are copied.
    FreeAndNull(&Data);
    return Out;
  }

  static Bytes TextBytes(const std::u16string &Text) {
    // Covers size() + 1 characters of two bytes each: u"pw" becomes six bytes and the empty text
    // becomes two.
    Bytes Out((const uint8_t *)Text.c_str(),
              (const uint8_t *)(Text.c_str() + Text.size() + 1)); // with the terminator
    return Out;
  }

  // The lowest Width bytes of Value in the little-endian order of the platform: Number(0x1234, 8)
  // is 34 12 followed by six zero bytes. Width must not exceed 8, because the copy reads from a
  // 64-bit variable.
  static Bytes Number(uint64_t Value, size_t Width) {
    Bytes Out(Width);
    std::memcpy(Out.data(), &Value, Width);
    return Out;
  }

  static uint64_t CachedAt(UINTN Offset, UINTN Width) {
    // Zeroed first because a read of one or four bytes fills only the low part of the variable.
    uint64_t Value = 0;
    EXPECT_EQ(VarCacheGetValue(engine_test::kLogicVar, Offset, Width, &Value, FALSE), EFI_SUCCESS);
    return Value;
  }

  // String ids of the texts, indexed by their digit. They are nonzero once SetUp has passed.
  EFI_STRING_ID Ids[10] = {};
  EFI_HII_HANDLE SavedEngineHandle = nullptr;
  std::list<NodeBinding> Bindings; // a list: bindings must not move once handed out
};

// Form shared by several tests. The tests address its variables by raw offset: A at 0, B at 1, W
// at 2, D at 4, Flag at 8 and Str at 16, so a change to that layout breaks them. Question 5 marks
// its third option as default, question 6 has no default and its smallest value in second place,
// and question 7 is hidden while A is 1.
const char *kValueForms = R"(
  form formid = 1, title = @4;
    checkbox varid = LogicVars.Flag, questionid = 1, prompt = @2, help = @3, endcheckbox;
    numeric varid = LogicVars.W, questionid = 2, prompt = @2, help = @3,
      minimum = 0, maximum = 60000, step = 1,
    endnumeric;
    string varid = LogicVars.Str, questionid = 3, prompt = @2, help = @3,
      minsize = 1, maxsize = 7,
    endstring;
    password varid = LogicVars.Str, questionid = 4, prompt = @2, help = @3,
      minsize = 2, maxsize = 6,
    endpassword;
    text help = @3, text = @2, text = @5;
    subtitle text = @6;
    oneof varid = LogicVars.B, questionid = 5, prompt = @2, help = @3,
      option text = @4, value = 3;
      option text = @5, value = 7;
      option text = @6, value = 9, flags = DEFAULT;
    endoneof;
    oneof varid = LogicVars.D, questionid = 6, prompt = @2, help = @3,
      option text = @4, value = 30;
      option text = @5, value = 20;
      option text = @6, value = 40;
    endoneof;
    suppressif ideqval LogicVars.A == 1;
      oneof varid = LogicVars.Flag, questionid = 7, prompt = @2, help = @3,
        option text = @4, value = 0;
      endoneof;
    endif;
  endform;
)";

// Reads one form through each engine binding kind. Labels and help come from the control's
// strings, while values come from the variable cache at the width of the question. The string and
// the password share the same storage, which lets the table show that only the string question
// returns it.
TEST_F(DisplayValuesTest, EngineBindingsShowTheirControlsTextsAndTheQuestionsBytes) {
  Forms(kValueForms);
  LoadTables();
  SetByte(8, 1);                                                                           // Flag
  // The bytes are given in storage order, so W holds 0x1234 and the numeric must return 34 12
  // unchanged.
  ASSERT_EQ(VarCacheSetValueQuiet(engine_test::kLogicVar, 2, 2, "\x34\x12"), EFI_SUCCESS); // W
  const char16_t Typed[] = u"pw";
  ASSERT_EQ(VarCacheSetValueQuiet(engine_test::kLogicVar, 16, sizeof(Typed), Typed), EFI_SUCCESS);
  CONTROL_INFO *Text = nullptr;
  CONTROL_INFO *Memo = nullptr;
  // Text and subtitle controls have no question id to look up, so the form's controls are scanned
  // by type. At may return null, and the form has fewer than 20 statements.
  for (UINTN I = 0; I < 20; I++) {
    CONTROL_INFO *C = At(1, I);
    // Keeps the earlier hit when this control is not a match, so the last match wins.
    Text = C != nullptr && C->ControlType == 0x03 ? C : Text;
    Memo = C != nullptr && C->ControlType == 0x08 ? C : Memo;
  }
  // The table below embeds both pointers. A null one would turn its rows into the case without a
  // control.
  ASSERT_NE(Text, nullptr);
  ASSERT_NE(Memo, nullptr);
  // maxsize = 7 gives seven two-byte characters. "pw" with its terminator fills the first six
  // bytes and the other eight stay zero.
  Bytes StrBytes(14, 0); // seven characters
  std::memcpy(StrBytes.data(), Typed, sizeof(Typed));
  struct Case {
    const char *What;
    UINT32 Kind;
    const CONTROL_INFO *Control;
    Bytes Expected; ///< empty: nothing is produced
  };
  // The password row expects 12 zero bytes, which is maxsize = 6 times two, although "pw" is
  // stored in the variable it shares with question 3. The memo row uses the subtitle's only text,
  // and the text control's second text is its value rather than its label.
  const Case Cases[] = {
      {"label", BINDING_KIND_ENGINE_ROW, Question(1, 1), TextBytes(Txt(2))},
      {"special label", BINDING_KIND_ENGINE_SPECIAL, Question(1, 2), TextBytes(Txt(2))},
      {"help", BINDING_KIND_ENGINE_HELP, Question(1, 1), TextBytes(Txt(3))},
      {"memo label is its title", BINDING_KIND_ENGINE_ROW, Memo, TextBytes(Txt(6))},
      {"text label is its prompt", BINDING_KIND_ENGINE_ROW, Text, TextBytes(Txt(2))},
      {"text value is its second text", BINDING_KIND_ENGINE_VALUE, Text, TextBytes(Txt(5))},
      {"checkbox", BINDING_KIND_ENGINE_VALUE, Question(1, 1), {1}},
      {"numeric at its width", BINDING_KIND_ENGINE_VALUE, Question(1, 2), {0x34, 0x12}},
      {"string at its width", BINDING_KIND_ENGINE_VALUE, Question(1, 3), StrBytes},
      {"password is never read", BINDING_KIND_ENGINE_VALUE, Question(1, 4), Bytes(12, 0)},
      {"other engine kind", 0x10003, Question(1, 1), {}},
      {"no control", BINDING_KIND_ENGINE_VALUE, nullptr, {}},
  };
  for (const Case &C : Cases) {
    EFI_STATUS Status = EFI_SUCCESS;
    Bytes Got = Value(Bind(NODE_ORIGIN_ENGINE, C.Kind, C.Control), &Status);
    EXPECT_EQ(Got, C.Expected) << C.What;
    // Ties the status to the result: an error exactly when nothing is produced, so an empty
    // success would fail here.
    EXPECT_EQ(EFI_ERROR(Status), C.Expected.empty()) << C.What;
  }
  // A missing binding and the NODE_NO_BINDING marker both yield no bytes. Missing output pointers
  // are refused with a status of their own.
  EXPECT_TRUE(Value(nullptr).empty());
  EXPECT_TRUE(Value(NODE_NO_BINDING).empty());
  EXPECT_EQ(NodeGetDisplayText(nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// The date question has a variable behind it, yet the value shown must match the runtime clock.
// Only year, month and day are compared, since the time of day moves on between the two clock
// reads.
TEST_F(DisplayValuesTest, DateAndTimeShowTheClockAsAnEfiTime) {
  Forms(R"(
  form formid = 1, title = @4;
    date varid = LogicVars.D, prompt = @2, help = @3, enddate;
  endform;
)");
  LoadTables();
  CONTROL_INFO *Date = nullptr;
  for (UINTN I = 0; I < 8; I++) {
    CONTROL_INFO *C = At(1, I);
    Date = C != nullptr && C->ControlType == 0x04 ? C : Date;
  }
  ASSERT_NE(Date, nullptr);
  EFI_TIME Now{};
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  Bytes Got = Value(Bind(NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Date));
  // An EFI_TIME is 16 bytes. Checking this first keeps the copy below inside the buffer.
  ASSERT_EQ(Got.size(), 16u);
  EFI_TIME Shown;
  std::memcpy(&Shown, Got.data(), sizeof(Shown));
  EXPECT_EQ(Shown.Year, Now.Year);
  EXPECT_EQ(Shown.Month, Now.Month);
  EXPECT_EQ(Shown.Day, Now.Day);
}

// A one-of's value is the index of the option whose value is stored. When the stored value names
// no option, the read picks a replacement and writes it to the cache, so each case checks the
// index, the status and the cached value afterwards. A hidden question is neither shown nor
// repaired.
TEST_F(DisplayValuesTest, AOneOfShowsItsOptionIndexAndRepairsAValueThatNamesNone) {
  Forms(kValueForms);
  // Question 5's standard default is its third option.
  for (setupdata::Control &C : DescribedPage(1).Controls) {
    // Changed in the description, before LoadTables builds the tables from it. A change made later
    // would not reach the control that is read.
    if (C.QuestionId == 5) {
      C.ValueSize = 1;
      C.StdDefault = {9};
      C.MfgDefault = {9};
    }
  }
  LoadTables();
  // Checks that the default arrived in the loaded control. Without it the second case would
  // exercise the fallback to the smallest value instead.
  ASSERT_EQ(Question(1, 5)->DefaultSize, 1);
  ASSERT_EQ(*ControlGetStdDefault(Question(1, 5)), 9);
  struct Case {
    const char *What;
    uint16_t QuestionId;
    UINTN Offset;
    UINTN Width;
    uint64_t Stored;
    uint8_t A; ///< LogicVars.A: 1 hides question 7
    EFI_STATUS Status;
    // Compared only when the read succeeds, as an eight-byte number.
    uint64_t Index;
    // What the variable holds after the read: the stored value if it matched or the question was
    // hidden, otherwise the replacement.
    uint64_t CachedAfter;
  };
  // Question 5 offers 3, 7 and 9: a stored 7 is index 1, while 8 matches nothing, so the default 9
  // is written and index 2 returned. Question 6 offers 30, 20 and 40 without a default: 99 becomes
  // 20, the smallest, at index 1. Question 7 keeps its unmatched 5 while A is 1, and shows index 0
  // once A is 0 again.
  const Case Cases[] = {
      {"value of the second option", 5, 1, 1, 7, 0, EFI_SUCCESS, 1, 7},
      {"no match: the default option", 5, 1, 1, 8, 0, EFI_SUCCESS, 2, 9},
      {"no match, no default: the smallest value", 6, 4, 4, 99, 0, EFI_SUCCESS, 1, 20},
      {"hidden: nothing", 7, 8, 1, 5, 1, EFI_NOT_FOUND, 0, 5},
      {"shown again", 7, 8, 1, 0, 0, EFI_SUCCESS, 0, 0},
  };
  for (const Case &C : Cases) {
    // Set before each read because the suppressif of question 7 depends on it. Rows with 0 also
    // undo the hiding done by an earlier row.
    SetByte(0, C.A);
    ASSERT_EQ(VarCacheSetValueQuiet(engine_test::kLogicVar, C.Offset, C.Width, &C.Stored),
              EFI_SUCCESS);
    NodeBinding *B = Bind(NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Question(1, C.QuestionId));
    EFI_STATUS Status = EFI_SUCCESS;
    Bytes Got = Value(B, &Status);
    EXPECT_EQ(Status, C.Status) << C.What;
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(Got, Number(C.Index, 8)) << C.What;
      // A successful read leaves the list it searched on the binding, where the descriptor of an
      // option list can find the same choices.
      ASSERT_NE(B->Options, nullptr) << C.What;
    }
    EXPECT_EQ(CachedAt(C.Offset, C.Width), C.CachedAfter) << C.What;
  }
  // Every read rebuilds the list: the old one is freed, the balance holds.
  NodeBinding *B = Bind(NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Question(1, 5));
  for (int Round = 0; Round < 3; Round++) {
    // Index 2 rests on the 9 that the second case left in the cache, so this loop depends on the
    // table having run.
    EXPECT_EQ(Value(B), Number(2, 8));
  }
  // Looked up after the last read, since each read replaces the list and an earlier pointer would
  // dangle.
  const auto *List = static_cast<const OPTION_LIST *>(B->Options);
  ASSERT_EQ(List->Count, 3);
  // Items keep the order of the form, which is what makes an index into them meaningful.
  EXPECT_EQ(List->Items[0].StringId, Ids[4]);
  EXPECT_EQ(List->Items[2].Value, 9u);
}

// An editable node needs a descriptor that tells its widget what may be entered. Numerics give a
// range in a struct of their own width, strings and passwords give length limits, and one-ofs give
// a list of choices. The plain structs are compared byte by byte. The one-of is checked by field
// because its entries hold pointers.
TEST_F(DisplayValuesTest, EditableEngineNodesGetTheirRangesLimitsAndChoices) {
  Forms(R"(
  form formid = 1, title = @4;
    numeric varid = LogicVars.A, questionid = 1, prompt = @2, help = @3, flags = DISPLAY_INT_DEC,
      minimum = 1, maximum = 100, step = 5,
    endnumeric;
    numeric varid = LogicVars.W, questionid = 2, prompt = @2, help = @3, flags = DISPLAY_UINT_DEC,
      minimum = 10, maximum = 60000, step = 2,
    endnumeric;
    numeric varid = LogicVars.D, questionid = 3, prompt = @2, help = @3, flags = DISPLAY_UINT_HEX,
      minimum = 0x100, maximum = 0x12345678, step = 0x10,
    endnumeric;
    string varid = LogicVars.Str, questionid = 4, prompt = @2, help = @3,
      minsize = 1, maxsize = 7,
    endstring;
    password varid = LogicVars.Str, questionid = 5, prompt = @2, help = @3,
      minsize = 2, maxsize = 6,
    endpassword;
    oneof varid = LogicVars.B, questionid = 6, prompt = @2, help = @3,
      option text = @4, value = 3;
      option text = @5, value = 7;
    endoneof;
    checkbox varid = LogicVars.Flag, questionid = 7, prompt = @2, help = @3, endcheckbox;
  endform;
)");
  LoadTables();
  auto Range8 = [](uint8_t Min, uint8_t Max, uint8_t Step, uint8_t Display, uint32_t Kind) {
    RANGE_8_DESCRIPTOR R{Kind, Min, Max, Step, Display};
    return Bytes((uint8_t *)&R, (uint8_t *)&R + sizeof(R));
  };
  // The last field follows the display flag of the numeric: 0 for DISPLAY_INT_DEC, 16 for
  // DISPLAY_UINT_DEC and 32 for DISPLAY_UINT_HEX. The kind follows the width: 204, 209 and 210 for
  // one, two and four bytes.
  RANGE_16_DESCRIPTOR R16{209, 10, 60000, 2, 16};
  RANGE_32_DESCRIPTOR R32{210, 0x100, 0x12345678, 0x10, 32};
  // The limits are the minsize and maxsize of the form, counted in characters and not in bytes.
  TEXT_LIMITS_DESCRIPTOR StringLimits{201, 1, 7};
  TEXT_LIMITS_DESCRIPTOR PasswordLimits{201, 2, 6};
  struct Case {
    const char *What;
    UINT32 Kind;
    uint16_t QuestionId;
    Bytes Expected; ///< empty: no descriptor
  };
  // The same question can answer differently by binding kind: a password gives its limits for the
  // label as well as for the value, while the label of a numeric gives nothing.
  const Case Cases[] = {
      {"1-byte signed", BINDING_KIND_ENGINE_VALUE, 1, Range8(1, 100, 5, 0, 204)},
      {"2-byte unsigned", BINDING_KIND_ENGINE_VALUE, 2,
       Bytes((uint8_t *)&R16, (uint8_t *)&R16 + sizeof(R16))},
      {"4-byte hexadecimal", BINDING_KIND_ENGINE_VALUE, 3,
       Bytes((uint8_t *)&R32, (uint8_t *)&R32 + sizeof(R32))},
      {"string lengths", BINDING_KIND_ENGINE_VALUE, 4,
       Bytes((uint8_t *)&StringLimits, (uint8_t *)&StringLimits + sizeof(StringLimits))},
      {"password lengths", BINDING_KIND_ENGINE_VALUE, 5,
       Bytes((uint8_t *)&PasswordLimits, (uint8_t *)&PasswordLimits + sizeof(PasswordLimits))},
      {"password label", BINDING_KIND_ENGINE_ROW, 5,
       Bytes((uint8_t *)&PasswordLimits, (uint8_t *)&PasswordLimits + sizeof(PasswordLimits))},
      {"label of a numeric", BINDING_KIND_ENGINE_ROW, 1, {}},
      {"checkbox value", BINDING_KIND_ENGINE_VALUE, 7, {}},
      {"help", BINDING_KIND_ENGINE_HELP, 1, {}},
  };
  for (const Case &C : Cases) {
    LayoutNode Node{};
    Node.Binding = Bind(NODE_ORIGIN_ENGINE, C.Kind, Question(1, C.QuestionId));
    // Each expected descriptor starts with its 32-bit kind, so the node asks for the kind it
    // should get. Rows without a descriptor ask for 201, which does produce limits for a string,
    // so the null there is due to the binding.
    Node.EditKind = C.Expected.empty() ? 201 : *(const uint32_t *)C.Expected.data();
    VOID *Descriptor = NodeBuildControlDescriptor(&Node);
    if (C.Expected.empty()) {
      EXPECT_EQ(Descriptor, nullptr) << C.What;
      continue;
    }
    ASSERT_NE(Descriptor, nullptr) << C.What;
    EXPECT_EQ(Bytes((uint8_t *)Descriptor, (uint8_t *)Descriptor + C.Expected.size()), C.Expected)
        << C.What;
    ReleaseControlDescriptor(Node.EditKind, Descriptor);
  }

  LayoutNode OneOf{};
  OneOf.Binding = Bind(NODE_ORIGIN_ENGINE, BINDING_KIND_ENGINE_VALUE, Question(1, 6));
  OneOf.EditKind = EDIT_KIND_OPTION_LIST;
  auto *List = static_cast<OPTION_LIST_DESCRIPTOR *>(NodeBuildControlDescriptor(&OneOf));
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->Kind, 202u);
  ASSERT_EQ(List->Count, 2);
  // An engine one-of leaves the title empty, unlike a front-end combo, which supplies one.
  EXPECT_EQ(List->Title, nullptr);
  OPTION_ENTRY *Entries = OptionEntries(List);
  for (UINTN I = 0; I < 2; I++) {
    EXPECT_EQ(Entries[I].Kind, 203u);
    EXPECT_EQ(Entries[I].Reserved, 0);
    EXPECT_EQ(Entries[I].ValueKind, (UINT32)VALUE_KIND_TEXT);
    ASSERT_NE(Entries[I].Text, nullptr);
    EXPECT_EQ(std::u16string(Entries[I].Text), Txt(4 + I));
    FreeAndNull(&Entries[I].Text); // a widget would keep them
  }
  ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
}

// A list row of a front-end page: its handler refreshes the record first.
struct ListRowPage {
  // Counts handler runs, which shows that reading the value and building the descriptor each
  // refresh the record once.
  static inline int Calls = 0;
  static inline CHAR16 First[] = u"First";
  static inline CHAR16 Third[] = u"Third";
  // The gap in the middle checks that a missing text keeps its place in the list instead of
  // shifting the later ones.
  static inline CHAR16 *Texts[] = {First, nullptr, Third};
  static VOID Handler(NodeBinding *Binding, ROW_LIST_EVENT *Event) {
    Calls++;
    // -1 stands for no chosen entry: this event asks for a refresh and not for a selection to be
    // stored.
    EXPECT_EQ(Event->Index, -1);
    auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
    // The record starts out zeroed in the test, so an index of 2 in the result can only come from
    // this call.
    Record->Index = 2;
    Record->TextList = Texts;
    Record->TextCount = 3;
  }
};

// Front-end bindings point at records instead of controls. The row texts are found by string id
// through gEngineHiiHandle, which SetUp redirects, and a list row's index is a 16-bit number that
// is valid only after its handler has run.
TEST_F(DisplayValuesTest, FrontEndRowsShowTheirTextsIndexesAndChoices) {
  Forms(kValueForms);
  LoadTables();
  ROW_RECORD Row{Ids[2], 0, nullptr};
  ROW_RECORD_EX ListRow{};
  ListRow.ListHandler = &ListRowPage::Handler;
  ROW_RECORD_EX Plain{};
  // Nonzero on purpose: without a handler the row must report 0, so this stored index must not
  // show through.
  Plain.Index = 5;
  // The not focusable row uses the same record as the text rows, so its empty result comes from
  // the kind alone.
  const FrontEndCase Cases[] = {
      {"row text", BINDING_KIND_ROW_TEXT_1, &Row, TextBytes(Txt(2))},
      {"row text of another kind", BINDING_KIND_ROW_TEXT_6, &Row, TextBytes(Txt(2))},
      {"empty text", BINDING_KIND_EMPTY_TEXT_1, nullptr, TextBytes(u"")},
      {"list row after its handler", BINDING_KIND_LIST_ROW, &ListRow, Number(2, 2)},
      {"list row without a handler", BINDING_KIND_LIST_ROW, &Plain, Number(0, 2)},
      {"not focusable row", BINDING_KIND_NOT_FOCUSABLE_1, &Row, {}},
  };
  for (const FrontEndCase &C : Cases) {
    EXPECT_EQ(Value(Bind(NODE_ORIGIN_FRONTEND, C.Kind, C.Data)), C.Expected) << C.What;
  }
  EXPECT_EQ(ListRowPage::Calls, 1);

  // Its choices: copies of the handler's texts, a NULL text kept NULL.
  LayoutNode Node{};
  Node.Binding = Bind(NODE_ORIGIN_FRONTEND, BINDING_KIND_LIST_ROW, &ListRow);
  Node.EditKind = EDIT_KIND_OPTION_LIST;
  auto *List = static_cast<OPTION_LIST_DESCRIPTOR *>(NodeBuildControlDescriptor(&Node));
  // Building the choices runs the handler again, so they do not depend on an earlier read of the
  // value.
  EXPECT_EQ(ListRowPage::Calls, 2);
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->Count, 3);
  OPTION_ENTRY *Entries = OptionEntries(List);
  ASSERT_NE(Entries[0].Text, nullptr);
  // A different address proves a copy. The handler's own array is static and must not be freed by
  // whoever takes the entry.
  EXPECT_NE(Entries[0].Text, ListRowPage::First);
  EXPECT_EQ(std::u16string(Entries[0].Text), u"First");
  EXPECT_EQ(Entries[1].Text, nullptr);
  EXPECT_EQ(std::u16string(Entries[2].Text), u"Third");
  for (UINTN I = 0; I < 3; I++) {
    // The entry texts are owned separately from the list, so they are freed before the list itself
    // is released.
    FreeAndNull(&Entries[I].Text);
  }
  ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
  // The list popup's list is the popup's to describe; other edit kinds get nothing.
  Node.LocalId = NODE_LOCAL_ID_LIST_POPUP_LIST;
  // The binding and edit kind are the ones that gave a list above, so the local id alone makes the
  // difference.
  EXPECT_EQ(NodeBuildControlDescriptor(&Node), nullptr);
  Node.LocalId = 0;
  Node.EditKind = 201;
  EXPECT_EQ(NodeBuildControlDescriptor(&Node), nullptr);
  EXPECT_EQ(NodeBuildControlDescriptor(nullptr), nullptr);
}

// Covers fields whose values live in page globals, in small records or in the boot option table.
// Each global is pointed at local data for the reads and then put back, because the locals end
// with the test.
TEST_F(DisplayValuesTest, PagesOwnFieldsShowTheirTextsNumbersAndRecords) {
  Forms(kValueForms);
  LoadTables();
  CHAR16 Account[NET_PAGE_TEXT_CHARS] = u"user";
  CHAR16 Secret[NET_PAGE_TEXT_CHARS] = u"pw";
  NET_PAGE_FIELDS Net{Account, Secret, {}};
  // The octets form one run of 16, and an octet's binding kind is the first kind plus its index.
  // Setting both ends with different values checks the whole span of that mapping.
  Net.Octets[0] = 192;
  Net.Octets[15] = 7;
  NET_PAGE_FIELDS *SavedNet = gNetPageFields;
  gNetPageFields = &Net;
  // A pinned item's text comes from its control's package list, colour escapes removed.
  EFI_STRING_ID Coloured =
      HiiStoreStringAllLanguages(sim::PlatformSetupHiiHandle(), 0, u"\x1b[1;31mCPU\x1b[0m Ratio");
  ASSERT_NE(Coloured, 0);
  CONTROL_INFO Control{};
  Control.HiiHandle = (UINT64)(UINTN)sim::PlatformSetupHiiHandle();
  PIN_ITEM_RECORD Pin{Coloured, &Control, nullptr, 0};
  PIN_ITEM_RECORD Unpinned{Coloured, nullptr, nullptr, 0};
  // 0x1234 tells the widths apart: a combo widens the 16-bit value to eight bytes, while a switch
  // or a slider takes only the first byte, 0x34 in little-endian order.
  FRONTEND_VALUE_RECORD Record{0x1234, nullptr};
  UINT32 SavedProgress = ProgressValue;
  ProgressValue = 42;
  UINT64 NoSuchOption = 0xFFFF;
  const FrontEndCase Cases[] = {
      {"network account", BRIDGE_KIND_NET_ACCOUNT, nullptr, TextBytes(u"user")},
      {"network password", BRIDGE_KIND_NET_PASSWORD, nullptr, TextBytes(u"pw")},
      {"first octet", BRIDGE_KIND_NET_OCTET_FIRST, nullptr, Number(192, 2)},
      {"last octet", BRIDGE_KIND_NET_OCTET_LAST, nullptr, Number(7, 2)},
      {"edit box without a popup: no text, no length", BRIDGE_KIND_EDIT_BOX_FIELD, nullptr, {}},
      {"pinned item", BINDING_KIND_PIN_ITEM, &Pin, TextBytes(u"CPU Ratio")},
      {"pinned item without a control", BINDING_KIND_PIN_ITEM, &Unpinned, {}},
      {"combo: u16 value in eight bytes", BRIDGE_KIND_COMBO_VALUE, &Record, Number(0x1234, 8)},
      {"switch: the record's first byte", BRIDGE_KIND_SWITCH_VALUE, &Record, Number(0x34, 1)},
      {"slider: the record's first byte", BRIDGE_KIND_SLIDER_RECORD, &Record, Number(0x34, 1)},
      {"record missing", BRIDGE_KIND_COMBO_VALUE, nullptr, {}},
      {"boot order item of an unknown option", BINDING_KIND_BOOT_ORDER_ITEM, &NoSuchOption, {}},
  };
  for (const FrontEndCase &C : Cases) {
    EXPECT_EQ(Value(Bind(NODE_ORIGIN_FRONTEND, C.Kind, C.Data)), C.Expected) << C.What;
  }
  // The progress bar's percentage comes without size: the bar reads a size as its maximum,
  // and 42 of a maximum of 8 would fill it.
  VOID *Percent = nullptr;
  // Starts at 8 so that the 0 expected below proves the call wrote it.
  UINT32 PercentSize = 8;
  EXPECT_EQ(NodeGetDisplayText(Bind(NODE_ORIGIN_FRONTEND, PROGRESS_BAR_KIND, nullptr), &Percent,
                               &PercentSize),
            EFI_SUCCESS);
  EXPECT_EQ(Percent != nullptr ? *static_cast<UINT32 *>(Percent) : 0u, 42u);
  EXPECT_EQ(PercentSize, 0u);
  FreeAndNull(&Percent);
  // A boot order item names its option; a draggable list gets its own copy of the order.
  UINT8 DiskPath[] = {MEDIA_DEVICE_PATH, 1, 4, 0, 0x7F, 0xFF, 4, 0};
  BOOT_OPTION Disk{};
  Disk.OptionNumber = 3;
  Disk.Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
  // A minimal device path: one four-byte media node followed by the four-byte end node that a path
  // walk needs to stop.
  Disk.DevicePath = DiskPath;
  Disk.Description = const_cast<CHAR16 *>(u"Disk");
  BOOT_OPTION *SavedOptions = gBootOptions;
  UINTN SavedCount = gBootOptionCount;
  // A single object serves as an array of one, which is why the count must be set along with it.
  gBootOptions = &Disk;
  gBootOptionCount = 1;
  // The item holds the option's number, not its position: 3 finds Disk although it is entry 0 of
  // the table.
  UINT64 DiskNumber = 3;
  EXPECT_EQ(Value(Bind(NODE_ORIGIN_FRONTEND, BINDING_KIND_BOOT_ORDER_ITEM, &DiskNumber)),
            TextBytes(u"Disk"));
  gBootOptions = SavedOptions;
  gBootOptionCount = SavedCount;
  // Distinct and descending, so a copy that sorted or renumbered the items would be noticed.
  UINT16 Layout[] = {9, 8, 7, 6, 5};
  UINT16 *SavedLayout = gStartLayout;
  UINT16 SavedItems = gStartItemCount;
  gStartLayout = Layout;
  gStartItemCount = 5;
  VOID *Data = nullptr;
  UINT32 Size = 0;
  ASSERT_EQ(NodeGetDisplayText(Bind(NODE_ORIGIN_FRONTEND, BRIDGE_KIND_START_ITEM_ORDER, nullptr),
                               &Data, &Size),
            EFI_SUCCESS);
  // Put back before the checks below, since a fatal one would leave the globals pointing at this
  // local array.
  gStartLayout = SavedLayout;
  gStartItemCount = SavedItems;
  auto *Order = static_cast<CHILD_ID_LIST *>(Data);
  // The size covers the ids, five of two bytes each, and not the head that the data pointer leads
  // to.
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Order->Kind, EDIT_KIND_OPTION_LIST);
  ASSERT_EQ(Order->Count, 5);
  EXPECT_NE(Order->Ids, Layout) << "a copy, released with the head";
  EXPECT_EQ(std::vector<UINT16>(Order->Ids, Order->Ids + 5),
            std::vector<UINT16>(Layout, Layout + 5));
  FreeAndNull(&Data);
  // Without the network page open its fields show nothing.
  gNetPageFields = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
  // The same binding kind gave "user" above; only the missing page record turns it into
  // EFI_NOT_FOUND.
  EXPECT_EQ(Value(Bind(NODE_ORIGIN_FRONTEND, BRIDGE_KIND_NET_ACCOUNT, nullptr), &Status), Bytes{});
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  gNetPageFields = SavedNet;
  ProgressValue = SavedProgress;
}

// These descriptors follow from the binding kind, so no form is loaded and the bindings carry no
// data. The kind asked for and the kind built can differ: number fields ask with 111 and receive a
// 16-bit range.
TEST_F(DisplayValuesTest, TheFrontEndsOwnFieldsGetTheirLimitsAndRanges) {
  struct Case {
    const char *What;
    UINT32 Kind;
    UINT32 EditKind;
    UINT32 Expected; // descriptor kind, 0 for none
    UINT16 Minimum, Maximum;
  };
  // Octet kinds step by four per address: 0 starts the address, 4 the mask, 8 the gateway and 12
  // the name server, whose last octet is 15. An edit box without its popup still gets a
  // descriptor, with both limits at 0.
  const Case Cases[] = {
      {"network account", BRIDGE_KIND_NET_ACCOUNT, 201, EDIT_KIND_TEXT_LIMITS, 0, 255},
      {"network password", BRIDGE_KIND_NET_PASSWORD, 201, EDIT_KIND_TEXT_LIMITS, 0, 255},
      {"edit box without a popup", BRIDGE_KIND_EDIT_BOX_FIELD, 201, EDIT_KIND_TEXT_LIMITS, 0, 0},
      // Every octet takes 0-255: the bridge clamps a host's first octet as it stores it.
      {"address: first octet", BRIDGE_KIND_NET_OCTET_FIRST, 111, EDIT_KIND_RANGE_16, 0, 255},
      {"address: second octet", BRIDGE_KIND_NET_OCTET_FIRST + 1, 111, EDIT_KIND_RANGE_16, 0, 255},
      {"mask: first octet", BRIDGE_KIND_NET_OCTET_FIRST + 4, 111, EDIT_KIND_RANGE_16, 0, 255},
      {"gateway: first octet", BRIDGE_KIND_NET_OCTET_FIRST + 8, 111, EDIT_KIND_RANGE_16, 0, 255},
      {"name server: first octet", BRIDGE_KIND_NET_OCTET_FIRST + 12, 111, EDIT_KIND_RANGE_16, 0,
       255},
      {"name server: last octet", BRIDGE_KIND_NET_OCTET_LAST, 111, EDIT_KIND_RANGE_16, 0, 255},
      {"a number field of no known kind", BINDING_KIND_ROW_TEXT_1, 111, 0, 0, 0},
  };
  for (const Case &C : Cases) {
    LayoutNode Node{};
    Node.Binding = Bind(NODE_ORIGIN_FRONTEND, C.Kind, nullptr);
    Node.EditKind = C.EditKind;
    VOID *Descriptor = NodeBuildControlDescriptor(&Node);
    if (C.Expected == 0) {
      EXPECT_EQ(Descriptor, nullptr) << C.What;
      continue;
    }
    ASSERT_NE(Descriptor, nullptr) << C.What;
    // The two descriptor types have different layouts, so the expected kind decides the cast.
    if (C.Expected == EDIT_KIND_TEXT_LIMITS) {
      auto *Limits = static_cast<TEXT_LIMITS_DESCRIPTOR *>(Descriptor);
      EXPECT_EQ(Limits->Kind, C.Expected) << C.What;
      EXPECT_EQ(Limits->Minimum, C.Minimum) << C.What;
      EXPECT_EQ(Limits->Maximum, C.Maximum) << C.What;
    } else {
      auto *Range = static_cast<RANGE_16_DESCRIPTOR *>(Descriptor);
      EXPECT_EQ(Range->Kind, C.Expected) << C.What;
      EXPECT_EQ(Range->Minimum, C.Minimum) << C.What;
      EXPECT_EQ(Range->Maximum, C.Maximum) << C.What;
      EXPECT_EQ(Range->Step, 1) << C.What;
      EXPECT_EQ(Range->Display, 0) << C.What;
    }
    // Released by the kind that was built, not by Node.EditKind, which is 111 for the octets.
    ReleaseControlDescriptor(C.Expected, Descriptor);
  }
}

// A combo record can carry its choices as inline texts or as string ids. When it has ids they win,
// and its title id likewise wins over the title text. Entries without a text stay in the list as
// null.
TEST_F(DisplayValuesTest, AComboOffersItsInlineTextsOrItsStringsAndATitle) {
  const CHAR16 *Inline[] = {u"Off", nullptr, u"Turbo"};
  // 0xFFFF has no string behind it, so the second entry must come out without a text, like the
  // null in Inline.
  const UINT16 Ids3[] = {Ids[1], 0xFFFF, Ids[3]};
  COMBO_VALUE_RECORD ByText{{1, nullptr}, 3, 0, nullptr, u"Mode", Inline};
  // Inline texts and a title text are filled in as well, so the expected result shows that the ids
  // take precedence.
  COMBO_VALUE_RECORD ById{{1, nullptr}, 3, Ids[4], Ids3, u"ignored", Inline};
  struct Case {
    const char *What;
    const COMBO_VALUE_RECORD *Record;
    std::u16string Title;
    std::vector<std::u16string> Texts; // u"-" for no text
  };
  const Case Cases[] = {
      {"inline texts", &ByText, u"Mode", {u"Off", u"-", u"Turbo"}},
      {"string ids", &ById, Txt(4), {Txt(1), u"-", Txt(3)}},
  };
  for (const Case &C : Cases) {
    LayoutNode Node{};
    Node.Binding = Bind(NODE_ORIGIN_FRONTEND, BRIDGE_KIND_COMBO_VALUE, C.Record);
    Node.EditKind = EDIT_KIND_OPTION_LIST;
    auto *List = static_cast<OPTION_LIST_DESCRIPTOR *>(NodeBuildControlDescriptor(&Node));
    ASSERT_NE(List, nullptr) << C.What;
    // Fatal, because the next line builds a string from the pointer.
    ASSERT_NE(List->Title, nullptr) << C.What;
    EXPECT_EQ(std::u16string(List->Title), C.Title) << C.What;
    ASSERT_EQ(List->Count, C.Texts.size()) << C.What;
    OPTION_ENTRY *Entries = OptionEntries(List);
    for (UINTN I = 0; I < List->Count; I++) {
      std::u16string Got = Entries[I].Text != nullptr ? Entries[I].Text : u"-";
      EXPECT_EQ(Got, C.Texts[I]) << C.What << " entry " << I;
      // An entry must not share the inline text's address, as it is freed right below. Where the
      // inline text is null, the dummy address 1 is compared instead, so a null entry passes.
      EXPECT_NE(Entries[I].Text, Inline[I] != nullptr ? Inline[I] : (const CHAR16 *)1);
      FreeAndNull(&Entries[I].Text);
    }
    ReleaseControlDescriptor(EDIT_KIND_OPTION_LIST, List);
  }
  // Only its option list edit kind gets the choices.
  LayoutNode Other{};
  Other.Binding = Bind(NODE_ORIGIN_FRONTEND, BRIDGE_KIND_COMBO_VALUE, &ByText);
  Other.EditKind = 201;
  EXPECT_EQ(NodeBuildControlDescriptor(&Other), nullptr);
}

// Builds a chain of four forms by setting parent indexes and checks the text joined from their
// titles. The walk goes upwards from the given page, while the text reads from the top form down,
// separated by backslashes.
TEST_F(DisplayValuesTest, AFormsPathJoinsTheTitlesBelowItsTopPage) {
  // Page indexes 0 and 1 stand for no parent and the top: the forms of the
  // path come after two others.
  Forms(R"(
  form formid = 50, title = @0;
  endform;
  form formid = 51, title = @0;
  endform;
  form formid = 1, title = @2;
  endform;
  form formid = 2, title = @3;
  endform;
  form formid = 3, title = @4;
  endform;
  form formid = 4, title = @5;
  endform;
)");
  for (uint16_t Form = 1; Form <= 4; Form++) {
    // Form n gets text n + 1, the same one its VFR title names: form 1 has text 2 and form 4 has
    // text 5.
    DescribedPage(Form).TitleStringId = Ids[Form + 1];
  }
  LoadTables();
  PAGE_INFO *Top = PageOfForm(1);
  ASSERT_NE(Top, nullptr);
  // Index 0 means no parent, so a form placed there could not be linked to from below.
  ASSERT_NE(Top->PageIndex, 0);
  // Ends the chain: index 1 is the top page, whose own title is left out of the path.
  Top->ParentPageIndex = 1;
  PageOfForm(2)->ParentPageIndex = Top->PageIndex;
  PageOfForm(3)->ParentPageIndex = PageOfForm(2)->PageIndex;
  PageOfForm(4)->ParentPageIndex = PageOfForm(3)->PageIndex;
  auto Path = [](UINT16 PageIndex) {
    CHAR16 *T = BuildFormPathText(PageIndex);
    // Keeps a null result distinct from an empty text, which would otherwise look alike.
    std::u16string S = T == nullptr ? u"<none>" : std::u16string(T);
    FreeAndNull(&T);
    return S;
  };
  // Form 3 has forms 2 and 1 above it, so its path has three titles: texts 2, 3 and 4.
  std::u16string Three = Txt(2) + u"\\" + Txt(3) + u"\\" + Txt(4);
  EXPECT_EQ(Path(PageOfForm(1)->PageIndex), Txt(2));
  EXPECT_EQ(Path(PageOfForm(3)->PageIndex), Three);
  EXPECT_EQ(Path(0), u"<none>");

  // The parent link of the deepest form shows its path.
  PARENT_LINK_RECORD Link{{}, PageOfForm(4), PageOfForm(4)->PageIndex, PageOfForm(3)->PageIndex, 4};
  EXPECT_EQ(Value(Bind(NODE_ORIGIN_FRONTEND, BINDING_KIND_PARENT_LINK, &Link)),
            TextBytes(Three + u"\\" + Txt(5)));

  // Parent links that loop end instead of recursing for ever.
  PageOfForm(2)->ParentPageIndex = PageOfForm(3)->PageIndex;
  std::u16string Looped = Path(PageOfForm(3)->PageIndex);
  EXPECT_NE(Looped, u"<none>");
  // How often the looped titles repeat is left open. Only the ending is fixed: the path still
  // closes with the title of the form asked for.
  EXPECT_EQ(Looped.substr(Looped.size() - Txt(4).size()), Txt(4));
}

} // namespace
} // namespace frontendtest
