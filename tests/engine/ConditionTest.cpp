// Condition codes: nested suppress, grey-out and disable scopes, check
// records, the access rule, the level limit, default expressions, the
// pre-save checks, and the board's own forms as its VFR source says.
#include "engine/ifr/FormSetLoad.h"
#include "sim/board/forms/BoardStrings.h"
#include "tests/engine/ExpressionFixture.h"

namespace engine_test {
namespace {

// Builds small VFR forms or the board's own, writes bytes into the cached variable and compares
// the condition code of a control with the one expected. A test first adds its form text, then
// calls LoadTables, and only then looks controls up, since the tables are built from what was
// added. Offsets 0 and 1 of the test variable are LogicVars.A and LogicVars.B, so SetByte(0, x) is
// what turns most conditions on and off. The later parameterised class repeats the board checks
// over two ways of loading the same forms.
class ConditionTest : public LogicTest {
protected:
  // A missing question is recorded with EXPECT, because gtest's ASSERT macros need a function that
  // returns void. The 0xFF return then avoids evaluating a null control and lets the caller's loop
  // go on to its next question.
  UINT8 CodeOf(uint16_t FormId, uint16_t QuestionId) {
    CONTROL_INFO *C = Question(FormId, QuestionId);
    EXPECT_NE(C, nullptr) << "question " << QuestionId;
    return C == nullptr ? 0xFF : ControlEvalConditions(C);
  }
};

// A = LogicVars.A decides every condition below: each case sets it and reads
// the codes of the questions 1-6.
const char *kNested = R"(
  form formid = 1, title = 1;
    suppressif ideqval LogicVars.A == 1;
      grayoutif ideqval LogicVars.A == 0;
        checkbox varid = LogicVars.Flag, questionid = 1, prompt = 2, help = 3, endcheckbox;
      endif;
    endif;
    grayoutif ideqval LogicVars.A == 0;
      suppressif ideqval LogicVars.A == 0;
        checkbox varid = LogicVars.Flag, questionid = 2, prompt = 2, help = 3, endcheckbox;
      endif;
    endif;
    grayoutif ideqval LogicVars.A == 2;
      suppressif ideqval LogicVars.A == 0;
        checkbox varid = LogicVars.Flag, questionid = 3, prompt = 2, help = 3, endcheckbox;
      endif;
      checkbox varid = LogicVars.Flag, questionid = 4, prompt = 2, help = 3, endcheckbox;
    endif;
    disableif ideqvallist LogicVars.A == 3 4;
      checkbox varid = LogicVars.Flag, questionid = 5, prompt = 2, help = 3, endcheckbox;
    endif;
    checkbox varid = LogicVars.Flag, questionid = 6, prompt = 2, help = 3, endcheckbox;
  endform;
)";

// Question 2 has both of its conditions true at A = 0, and the expected code is hidden: a suppress
// outranks a grey-out even when the grey-out is the outer scope.
TEST_F(ConditionTest, NestedScopesCombineFromTheInnermostOutward) {
  AddTestForms(kNested);
  LoadTables();
  struct Row {
    uint8_t A;
    UINT8 Codes[6];
  };
  // The plain 0 in the last two columns means the same as CONDITION_SHOWN; question 6 stands
  // outside all scopes and must keep it in each row. At A = 2 the suppress around question 3 is
  // false, so the outer grey-out decides and questions 3 and 4 agree. At A = 4 only the value list
  // "3 4" matches, and a true disableif gives question 5 the hidden code, as a suppress would.
  const Row Rows[] = {
      // A = 0: q1 suppress false around grayout true -> greyed; q2 grayout true around
      // suppress true -> hidden; q3 suppressed; q4 after the suppress closed -> shown.
      {0, {CONDITION_GREYED, CONDITION_HIDDEN, CONDITION_HIDDEN, CONDITION_SHOWN, 0, 0}},
      {1, {CONDITION_HIDDEN, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_SHOWN, 0, 0}},
      {2, {CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_GREYED, CONDITION_GREYED, 0, 0}},
      {4,
       {CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_HIDDEN, 0}},
  };
  for (const Row &R : Rows) {
    SetByte(0, R.A);
    for (uint16_t Q = 1; Q <= 6; Q++) {
      EXPECT_EQ(CodeOf(1, Q), R.Codes[Q - 1]) << "A = " << (int)R.A << ", question " << Q;
    }
  }
}

// The grey-out is opened before the form, so it has to reach both questions although neither lies
// directly in it. At A = 8 only the first is hidden, because the inner suppress closes before the
// second question.
TEST_F(ConditionTest, AFormSetLevelConditionCoversTheFormsInside) {
  AddTestForms(R"(
  grayoutif ideqval LogicVars.A == 7;
    form formid = 1, title = 1;
      suppressif ideqval LogicVars.A == 8;
        checkbox varid = LogicVars.Flag, questionid = 1, prompt = 2, help = 3, endcheckbox;
      endif;
      checkbox varid = LogicVars.Flag, questionid = 2, prompt = 2, help = 3, endcheckbox;
    endform;
  endif;
)");
  LoadTables();
  const struct {
    uint8_t A;
    UINT8 First, Second;
  } Rows[] = {{0, CONDITION_SHOWN, CONDITION_SHOWN},
              {7, CONDITION_GREYED, CONDITION_GREYED},
              {8, CONDITION_HIDDEN, CONDITION_SHOWN}};
  for (const auto &R : Rows) {
    SetByte(0, R.A);
    EXPECT_EQ(CodeOf(1, 1), R.First) << "A = " << (int)R.A;
    EXPECT_EQ(CodeOf(1, 2), R.Second) << "A = " << (int)R.A;
  }
}

// Both checks belong to question 7, and each has a control record of its own. The numeric and its
// checks therefore share one question id and are told apart by control type.
TEST_F(ConditionTest, ChecksGiveTheirCodeWhenTrueAndSeeTheirQuestion) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    numeric varid = LogicVars.B, questionid = 7, prompt = 2, help = 3,
      minimum = 0, maximum = 100, step = 1,
      inconsistentif prompt = 9, pushthis == 5 endif;
      nosubmitif prompt = 8, ideqval LogicVars.A == 1 endif;
    endnumeric;
  endform;
)");
  LoadTables();
  // The third argument picks the check record; without it the lookup for id 7 is used for the
  // question itself, as in the last line of this test.
  CONTROL_INFO *Inconsistent = Question(1, 7, CONTROL_TYPE_INCONSISTENT);
  CONTROL_INFO *NoSubmit = Question(1, 7, CONTROL_TYPE_NO_SUBMIT);
  ASSERT_NE(Inconsistent, nullptr);
  ASSERT_NE(NoSubmit, nullptr);
  EXPECT_EQ(ControlEvalConditions(Inconsistent), CONDITION_SHOWN);
  EXPECT_EQ(ControlEvalConditions(NoSubmit), CONDITION_SHOWN);
  SetByte(1, 5); // THIS of the check is the numeric's value
  SetByte(0, 1);
  EXPECT_EQ(ControlEvalConditions(Inconsistent), CONDITION_INCONSISTENT);
  EXPECT_EQ(ControlEvalConditions(NoSubmit), CONDITION_NO_SUBMIT);
  // The pointer is global and outlives the call, so a value left behind would still be there for
  // the next control evaluated.
  EXPECT_EQ(gExprCheckOpcode, nullptr) << "cleared when the check's evaluation ends";
  // The question itself is not affected by the checks in its scope.
  EXPECT_EQ(CodeOf(1, 7), CONDITION_SHOWN);
}

// Each row is tried with 5 and then with 6 in the checked field. The second value shows that the
// failure code came from the field and not from a check that always fails.
TEST_F(ConditionTest, AChecksOwnQuestionNamedByIdReadsAsThisDoes) {
  // Each form's numeric is checked by a condition that names the numeric
  // itself, by THIS or by its own id, in some rows next to another question.
  const struct {
    const char *Field;
    // Byte offset of Field inside the variable; the two must be changed together, because the form
    // text uses the name and SetByte uses the offset.
    UINTN Offset;
    const char *Check;
    const char *Condition;
    UINT8 Failed;
  } Rows[] = {
      {"B", 1, "nosubmitif", "pushthis == 5", CONDITION_NO_SUBMIT},
      {"W", 2, "nosubmitif", "ideqval LogicVars.W == 5", CONDITION_NO_SUBMIT},
      {"D", 4, "nosubmitif", "ideqvallist LogicVars.D == 3 5", CONDITION_NO_SUBMIT},
      {"Flag", 8, "nosubmitif", "questionref(LogicVars.Flag) == 5", CONDITION_NO_SUBMIT},
      {"Rest[0]", 36, "nosubmitif", "ideqval LogicVars.Rest[0] == 5 AND ideqval LogicVars.A == 1",
       CONDITION_NO_SUBMIT},
      {"Rest[1]", 37, "inconsistentif", "ideqval LogicVars.Rest[1] == 5", CONDITION_INCONSISTENT},
  };
  std::string Forms;
  // Row numbers become ids: row 0 gives form 1 with question 1, row 5 gives form 6 with question
  // 6. The lookup below relies on this by passing Row + 1 for both.
  for (UINT16 Row = 0; Row < std::size(Rows); Row++) {
    const std::string Id = std::to_string(Row + 1);
    Forms += std::string("form formid = ") + Id + ", title = 1;\n  numeric varid = LogicVars." +
             Rows[Row].Field + ", questionid = " + Id +
             ", prompt = 2, help = 3, minimum = 0, maximum = 100, step = 1,\n    " +
             Rows[Row].Check + " prompt = 8, " + Rows[Row].Condition +
             " endif;\n  endnumeric;\nendform;\n";
  }
  AddTestForms(Forms);
  LoadTables();
  // A stays 1 for the whole loop, so in the row for Rest[0] the second half of the AND is true and
  // the field alone decides.
  SetByte(0, 1);
  for (UINT16 Row = 0; Row < std::size(Rows); Row++) {
    SCOPED_TRACE(Rows[Row].Condition);
    const UINT16 Type = Rows[Row].Failed == CONDITION_NO_SUBMIT ? CONTROL_TYPE_NO_SUBMIT
                                                                : CONTROL_TYPE_INCONSISTENT;
    CONTROL_INFO *Check = Question(Row + 1, Row + 1, Type);
    ASSERT_NE(Check, nullptr);
    // Only one byte is written. For the two-byte W this is the low byte, so the question reads as
    // 5 only while its upper byte is zero.
    SetByte(Rows[Row].Offset, 5);
    EXPECT_EQ(ControlEvalConditions(Check), Rows[Row].Failed);
    SetByte(Rows[Row].Offset, 6);
    EXPECT_EQ(ControlEvalConditions(Check), CONDITION_SHOWN);
  }
}

// At level 1 the rule replaces the conditions in both directions: rule 1 shows the suppressed
// question, while rules 2 and 3 grey and hide the plain one. At level 2 the same rules 2 and 3
// leave both questions shown. With level 0 and rule 0 the conditions decide as usual.
TEST_F(ConditionTest, AccessRuleAppliesOnlyAtTheUserLevel) {
  AddTestForms(kNested);
  LoadTables();
  SetByte(0, 1); // question 1 is suppressed
  CONTROL_INFO *Suppressed = Question(1, 1);
  CONTROL_INFO *Plain = Question(1, 6);
  UINT32 Level = 0;
  ENGINE_BOOT_SERVICES Services = {};
  // Services keeps the address of Level, so the loop changes the level by assigning the local
  // variable, with no second call to EngineSetBootServices.
  Services.AccessLevel = &Level;
  EngineSetBootServices(&Services);
  struct Row {
    UINT32 Level;
    UINT32 Rule;
    UINT8 Suppressed, Plain;
  } Rows[] = {
      {0, 0, CONDITION_HIDDEN, CONDITION_SHOWN},  {1, 2, CONDITION_GREYED, CONDITION_GREYED},
      {1, 3, CONDITION_HIDDEN, CONDITION_HIDDEN}, {1, 1, CONDITION_SHOWN, CONDITION_SHOWN},
      {2, 2, CONDITION_SHOWN, CONDITION_SHOWN}, // administrator: rule wins over conditions
      {2, 3, CONDITION_SHOWN, CONDITION_SHOWN},
  };
  for (const Row &R : Rows) {
    Level = R.Level;
    // The rule sits one bit up in Flags: rule 2 is stored as 4, rule 3 as 6. The old rule has to
    // be masked out first because the rows reuse the same controls; going from rule 3 to rule 1 by
    // OR alone would give 6 | 2 = 6, still rule 3.
    Suppressed->Flags = (Suppressed->Flags & ~CONTROL_FLAG_ACCESS_MASK) | (R.Rule << 1);
    Plain->Flags = (Plain->Flags & ~CONTROL_FLAG_ACCESS_MASK) | (R.Rule << 1);
    EXPECT_EQ(ControlEvalConditions(Suppressed), R.Suppressed) << R.Level << "/" << R.Rule;
    EXPECT_EQ(ControlEvalConditions(Plain), R.Plain) << R.Level << "/" << R.Rule;
  }
}

TEST_F(ConditionTest, TooManyOpenLevelsIsAnErrorTheCallerSees) {
  std::string Open, Close;
  // The loop includes its bound, so it opens CONDITION_LEVELS_MAX + 1 scopes, one more than the
  // limit.
  for (int I = 0; I <= CONDITION_LEVELS_MAX; I++) {
    Open += "grayoutif ideqval LogicVars.A == 9;\n";
    Close += "endif;\n";
  }
  AddTestForms("form formid = 1, title = 1;\n" + Open +
               "checkbox varid = LogicVars.Flag, questionid = 1, prompt = 2, help = 3, "
               "endcheckbox;\n" +
               Close + "endform;\n");
  LoadTables();
  UINT8 Code = 0;
  // The Ex form returns the status apart from the code. A true grey-out could at most give greyed,
  // so the hidden code checked next comes from the error: a control whose conditions cannot be
  // followed to the end is not shown.
  EXPECT_EQ(ControlEvalConditionsEx(Question(1, 1), &Code), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Code, CONDITION_HIDDEN);
}

// Greyed is the one result that proves both halves. Had the failed suppress counted as true, the
// code would be hidden; had the failure ended the walk early, the grey-out would have been missed.
TEST_F(ConditionTest, EvaluationFailuresCountAsFalse) {
  // The first condition divides by zero; the inner one still decides.
  AddTestForms(R"(
  form formid = 1, title = 1;
    suppressif 1 / 0 == 1;
      grayoutif TRUE;
        checkbox varid = LogicVars.Flag, questionid = 1, prompt = 2, help = 3, endcheckbox;
      endif;
    endif;
  endform;
)");
  LoadTables();
  EXPECT_EQ(CodeOf(1, 1), CONDITION_GREYED);
}

// The suppress tests A, the very field the question computes. With B = 3 the read expression gives
// 3 * 2 = 6, so the question is hidden only if the read runs before the condition.
TEST_F(ConditionTest, ComputedQuestionsTakeTheirReadValueFirst) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    suppressif ideqval LogicVars.A == 6;
      numeric varid = LogicVars.A, questionid = 1, prompt = 2, help = 3,
        minimum = 0, maximum = 255, step = 1,
        read get(LogicVars.B) * 2;
      endnumeric;
    endif;
  endform;
)");
  LoadTables();
  CONTROL_INFO *C = Question(1, 1);
  // The test sets the flag by hand, and it must do so before the evaluation, which is where the
  // read expression is run.
  C->Flags |= CONTROL_FLAG_COMPUTED;
  SetByte(1, 3);
  EXPECT_EQ(ControlEvalConditions(C), CONDITION_HIDDEN) << "A became 6 before the condition";
  // The computed value is also stored in the variable cache, not just used for this one
  // evaluation.
  EXPECT_EQ(Cached(kLogicVar)[0], 6);
}

// With A = 0x22 the expression gives 0x22 + 0x100 = 0x122. The result is cut to the question's own
// width, two bytes for W, and laid out low byte first: 0x22, 0x01. Question 2 has to be on the
// form because questionref needs a question for A; it also serves as the case without a default,
// where the size returned is 0.
TEST_F(ConditionTest, DefaultExpressionGivesTheValueBytes) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    numeric varid = LogicVars.W, questionid = 1, prompt = 2, help = 3,
      minimum = 0, maximum = 60000, step = 1,
      default value = questionref(LogicVars.A) + 0x100,
    endnumeric;
    numeric varid = LogicVars.A, questionid = 2, prompt = 2, help = 3,
      minimum = 0, maximum = 255, step = 1,
    endnumeric;
  endform;
)");
  LoadTables();
  SetByte(0, 0x22);
  UINT8 Bytes[8] = {0};
  ASSERT_EQ(ControlEvalDefaultExpr(Question(1, 1), Bytes), 2u);
  EXPECT_EQ(Bytes[0], 0x22);
  EXPECT_EQ(Bytes[1], 0x01);
  EXPECT_EQ(ControlEvalDefaultExpr(Question(1, 2), Bytes), 0u) << "no DEFAULT";
}

/// A post manager whose message box records what it was asked to show.
struct RecordingPostManager {
  // Static because the protocol member is a plain function pointer and gets no object in which to
  // keep the record.
  static inline std::vector<std::u16string> Boxes;
  // Title and message are joined into one string, so a search finds the prompt text in whichever
  // of them it was placed.
  static EFI_STATUS EFIAPI ShowMessageBox(CHAR16 *Title, CHAR16 *Message, UINT8, UINT8 *) {
    Boxes.push_back(std::u16string(Title) + u"|" + Message);
    return EFI_SUCCESS;
  }
};

// The checks return TRUE only when a failure was found and its box could be shown. FALSE is thus
// expected in two different situations, and the test separates them by changing the values and the
// post manager one at a time.
TEST_F(ConditionTest, PreSaveChecksShowTheFirstFailure) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    numeric varid = LogicVars.B, questionid = 7, prompt = 2, help = 3,
      minimum = 0, maximum = 100, step = 1,
      inconsistentif prompt = )" +
               std::to_string(STR_FAN1_MODE) + R"(, pushthis > 50 endif;
      nosubmitif prompt = )" +
               std::to_string(STR_CSM) + R"(, ideqval LogicVars.A == 1 endif;
    endnumeric;
  endform;
)");
  LoadTables();
  PAGE_INFO *Page = PageOfForm(1);
  // Nothing fails, and a failure without a post manager cannot be shown.
  EXPECT_FALSE(PageCheckInconsistent(Page));
  // B = 60 breaks the limit of 50 and A = 1 makes the nosubmitif true, so from here both checks
  // fail.
  SetByte(1, 60);
  SetByte(0, 1);
  EXPECT_FALSE(PageCheckInconsistent(Page));
  EXPECT_FALSE(FormsCheckNoSubmit());
  ORN_POST_MANAGER_PROTOCOL PostManager{};
  PostManager.ShowMessageBox = RecordingPostManager::ShowMessageBox;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gOrnPostManagerProtocolGuid,
                                                  &PostManager, nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(PageCheckInconsistent(Page));
  EXPECT_TRUE(FormsCheckNoSubmit());
  // One box for each of the two calls, in call order: the first holds the inconsistentif prompt,
  // the second the nosubmitif prompt.
  ASSERT_EQ(RecordingPostManager::Boxes.size(), 2u);
  EXPECT_NE(RecordingPostManager::Boxes[0].find(Text(STR_FAN1_MODE)), std::u16string::npos);
  EXPECT_NE(RecordingPostManager::Boxes[1].find(Text(STR_CSM)), std::u16string::npos);
  // The post manager is still installed here, so FALSE now means that the conditions hold no
  // failure, not that a box could not be shown.
  SetByte(1, 10);
  SetByte(0, 0);
  EXPECT_FALSE(PageCheckInconsistent(Page));
  EXPECT_FALSE(FormsCheckNoSubmit());
  // PostManager is a local object, so its interface has to leave the protocol database before the
  // function returns, or the database would keep a pointer into a dead stack frame.
  ASSERT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gOrnPostManagerProtocolGuid,
                                                    &PostManager, nullptr),
            EFI_SUCCESS);
}

TEST_F(ConditionTest, OptionListsAskTheEvaluatorAboutTheirSuppressIf) {
  AddTestForms(R"(
  form formid = 1, title = 1;
    oneof varid = LogicVars.B, questionid = 1, prompt = 2, help = 3,
      option text = 4, value = 0, flags = DEFAULT;
      suppressif ideqval LogicVars.A == 1;
        option text = 5, value = 1;
      endif;
    endoneof;
  endform;
)");
  LoadTables();
  CONTROL_INFO *C = Question(1, 1);
  // IfrCollectOptions is given only the opcode, with no control or page, so the page the question
  // belongs to is put in the global first.
  gCurrentPageIndex = C->PageIndex;
  ConditionInstallEvaluator();
  for (uint8_t A : {0, 1}) {
    SetByte(0, A);
    UINT16 *Ids = nullptr;
    UINT64 *Values = nullptr;
    UINTN Count = 0;
    // At A = 1 the option inside the suppressif drops out and one remains; at A = 0 both are
    // collected. The call hands back two new arrays each time, which the loop frees before its
    // next round.
    ASSERT_EQ(IfrCollectOptions(reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode), &Ids,
                                &Values, &Count),
              EFI_SUCCESS);
    EXPECT_EQ(Count, A == 1 ? 1u : 2u) << "A = " << (int)A;
    FreeAndNull(&Ids);
    FreeAndNull(&Values);
  }
  // The evaluator is a global hook; clearing it keeps later tests from collecting options through
  // it.
  gIfrConditionEvaluator = nullptr;
}

// The board's forms (sim/board/forms/BoardSetup.vfr): laid out by the test
// (false) and as the form-set loader parses them from the HII database (true).
class BoardConditionTest : public ConditionTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    ConditionTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before forms are loaded on an unfinished fixture.
    if (HasFailure()) {
      return;
    }
    if (GetParam()) {
      Load();
      ASSERT_EQ(FormSetsLoadAll(), EFI_SUCCESS);
    } else {
      AddBoardForms();
      LoadTables();
    }
  }

  void TearDown() override {
    // gtest runs TearDown even when SetUp stopped early, so this cleanup can follow a load that
    // failed or never began. The loader's data is released before the base fixture is taken down.
    if (GetParam()) {
      FormSetLoadCleanup();
    }
    ConditionTest::TearDown();
  }

  /// The control of a form whose prompt is Prompt.
  static CONTROL_INFO *ByPrompt(uint16_t FormId, uint16_t Prompt) {
    // An unknown form gives a null page; the loop is then skipped and the lookup ends in the same
    // recorded failure as an unknown prompt. Controls with a zero Opcode are passed over because
    // there are no opcode bytes to read a prompt from. The first match in page order wins.
    PAGE_INFO *P = PageOfForm(FormId);
    for (UINTN I = 0; P != nullptr && I < P->ControlCount; I++) {
      CONTROL_INFO *C = PageGetControl(P, I);
      if (C->Opcode != 0 &&
          IfrGetPromptId(reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode)) == Prompt) {
        return C;
      }
    }
    ADD_FAILURE() << "no control with prompt " << Prompt << " on form " << FormId;
    return nullptr;
  }

  // Writes one byte at the question's own offset in its variable, whatever the question's width. C
  // must not be null, and a failed ASSERT here leaves only this helper, not the calling test.
  static void Store(CONTROL_INFO *C, uint8_t Value) {
    const UINT8 *Op = reinterpret_cast<const UINT8 *>((uintptr_t)C->Opcode);
    ASSERT_EQ(VarCacheSetValueQuiet(C->VariableIndex, IfrGetVarOffset(Op), 1, &Value), EFI_SUCCESS);
  }
};

TEST_P(BoardConditionTest, FanPageFollowsModeAndProfile) {
  CONTROL_INFO *Mode = ByPrompt(10013, STR_FAN1_MODE);
  CONTROL_INFO *Profile = ByPrompt(10013, STR_FAN1_PROFILE);
  CONTROL_INFO *Limit = ByPrompt(10013, STR_FAN1_LIMIT);
  ASSERT_NE(Mode, nullptr);
  ASSERT_NE(Profile, nullptr);
  ASSERT_EQ(Mode->QuestionId, 14);
  EXPECT_NE(Mode->Flags & CONTROL_FLAG_INTERACTIVE, 0u);
  // The numerics under the profile's grey-out, in VFR order: upper temp and duty,
  // then the DC points (shown in DC mode 3), then the PWM points.
  PAGE_INFO *Page = PageOfForm(10013);
  std::vector<CONTROL_INFO *> Points;
  // Takes the first ten controls that match the type and share the profile question's Condition.
  // The rest of the test goes by position: 0 and 1 are the upper pair, 2 to 5 the DC points, 6 to
  // 9 the PWM points, so reordering these questions in the VFR breaks it.
  for (UINTN I = 0; I < Page->ControlCount && Points.size() < 10; I++) {
    CONTROL_INFO *C = PageGetControl(Page, I);
    if (C->ControlType == 0x0B && C->Condition == Profile->Condition) {
      Points.push_back(C);
    }
  }
  // Fatal, because the loops below index up to Points[9].
  ASSERT_EQ(Points.size(), 10u);
  // Mode 0 hides the profile and all points, even with profile 3 stored. Profile 3 leaves the
  // visible points editable, while 0 and 1 grey them. In the last row the PWM points are both
  // greyed by profile 1 and suppressed by mode 3, and hidden wins.
  struct Row {
    uint8_t Mode, Profile;
    UINT8 ProfileCode, Upper, Dc, Pwm;
  } Rows[] = {
      {0, 3, CONDITION_HIDDEN, CONDITION_HIDDEN, CONDITION_HIDDEN, CONDITION_HIDDEN},
      {1, 0, CONDITION_SHOWN, CONDITION_GREYED, CONDITION_HIDDEN, CONDITION_GREYED},
      {2, 3, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_HIDDEN, CONDITION_SHOWN},
      {3, 3, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_SHOWN, CONDITION_HIDDEN},
      {3, 1, CONDITION_SHOWN, CONDITION_GREYED, CONDITION_GREYED, CONDITION_HIDDEN},
  };
  for (const Row &R : Rows) {
    Store(Mode, R.Mode);
    Store(Profile, R.Profile);
    std::string At = "mode " + std::to_string(R.Mode) + " profile " + std::to_string(R.Profile);
    EXPECT_EQ(ControlEvalConditions(Mode), CONDITION_SHOWN) << At;
    EXPECT_EQ(ControlEvalConditions(Profile), R.ProfileCode) << At;
    EXPECT_EQ(ControlEvalConditions(Points[0]), R.Upper) << At;
    EXPECT_EQ(ControlEvalConditions(Points[1]), R.Upper) << At;
    for (size_t I = 2; I < 6; I++) {
      EXPECT_EQ(ControlEvalConditions(Points[I]), R.Dc) << At << " DC point " << I;
    }
    for (size_t I = 6; I < 10; I++) {
      EXPECT_EQ(ControlEvalConditions(Points[I]), R.Pwm) << At << " PWM point " << I;
    }
    // The limit lies outside these conditions and has to stay shown in each row.
    EXPECT_EQ(ControlEvalConditions(Limit), CONDITION_SHOWN) << At;
  }
}

// The CSM question is on form 10015, but the mode question it greys is on form 10017. The stored
// byte must therefore reach conditions on another page through the variable cache, with no page
// change in between.
TEST_P(BoardConditionTest, BootAndSecurityPagesFollowCsm) {
  CONTROL_INFO *Csm = ByPrompt(10015, STR_CSM);
  CONTROL_INFO *Pxe = ByPrompt(10015, STR_PXE_OPROM);
  CONTROL_INFO *Mode = ByPrompt(10017, STR_SB_MODE);
  CONTROL_INFO *Tpm = ByPrompt(10017, STR_TPM);
  ASSERT_NE(Csm, nullptr);
  Store(Csm, 0);
  EXPECT_EQ(ControlEvalConditions(Pxe), CONDITION_HIDDEN);
  EXPECT_EQ(ControlEvalConditions(Mode), CONDITION_SHOWN);
  Store(Csm, 1);
  EXPECT_EQ(ControlEvalConditions(Pxe), CONDITION_SHOWN);
  EXPECT_EQ(ControlEvalConditions(Mode), CONDITION_GREYED);
  EXPECT_EQ(ControlEvalConditions(Tpm), CONDITION_SHOWN);
  EXPECT_EQ(ControlEvalConditions(Csm), CONDITION_SHOWN);
}

// Each TEST_P above runs once per layout, so a failure under just one name points to the way the
// forms were loaded rather than to the evaluator. gtest accepts only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(Layouts, BoardConditionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &Info) {
                           return Info.param ? "ParsedFromHii" : "TestLayout";
                         });

} // namespace
} // namespace engine_test
