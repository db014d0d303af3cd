// Named reads of IFR opcode fields: each name lands on its layout's bytes, a
// field the opcode's length does not reach reads as 0 and is never written,
// and the question predicate tells questions from statements.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ifr/IfrFields.h"
#include "engine/vars/Varstore.h"

namespace {

// A CHECKBOX: prompt 0x1111, help 0x2222, question 0x3333, varstore 0x4444,
// offset 0x5555, question flags 0x04, checkbox flags 0x01.
const UINT8 kCheckbox[] = {EFI_IFR_CHECKBOX_OP,
                           14,
                           0x11,
                           0x11,
                           0x22,
                           0x22,
                           0x33,
                           0x33,
                           0x44,
                           0x44,
                           0x55,
                           0x55,
                           0x04,
                           0x01};

TEST(IfrFields, NamesReadTheirLayoutsBytes) {
  EXPECT_EQ(IfrOpCode(kCheckbox), EFI_IFR_CHECKBOX_OP);
  EXPECT_EQ(IfrOpLength(kCheckbox), sizeof(kCheckbox));
  EXPECT_EQ(IfrStatementPrompt(kCheckbox), 0x1111);
  EXPECT_EQ(IfrStatementHelp(kCheckbox), 0x2222);
  EXPECT_EQ(IfrQuestionId(kCheckbox), 0x3333);
  EXPECT_EQ(IfrQuestionVarStoreId(kCheckbox), 0x4444);
  EXPECT_EQ(IfrQuestionVarInfo(kCheckbox), 0x5555);
  EXPECT_EQ(IfrQuestionFlags(kCheckbox), 0x04);
  EXPECT_EQ(IfrOpU8(kCheckbox, IFR_FIELD(EFI_IFR_CHECKBOX, Flags)), 0x01);
  // An unaligned u32 and a wide number by its size.
  const UINT8 Efi[] = {EFI_IFR_VARSTORE_EFI_OP,
                       24,
                       1,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       7,
                       0,
                       0,
                       0x80};
  EXPECT_EQ(IfrOpU32(Efi, IFR_FIELD(EFI_IFR_VARSTORE_EFI, Attributes)), 0x80000007u);
  const UINT8 Wide[] = {EFI_IFR_UINT64_OP, 10, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(IfrOpNumber(Wide, IFR_FIELD(EFI_IFR_UINT64, Value), 8), 0x0807060504030201ull);
}

TEST(IfrFields, FieldsPastTheOpcodesLengthReadZeroAndStayUnwritten) {
  // A REF5 (13 bytes) has no form id, and a scope bit does not lengthen it.
  UINT8 Ref5[13 + 4] = {EFI_IFR_REF_OP, 0x80 | 13};
  Ref5[13] = 0x99;
  Ref5[14] = 0x99;
  EXPECT_TRUE(IfrOpScope(Ref5));
  EXPECT_EQ(IfrOpLength(Ref5), 13u);
  EXPECT_EQ(IfrOpU16(Ref5, IFR_FIELD(EFI_IFR_REF, FormId)), 0);
  EXPECT_EQ(IfrOpU8(Ref5, 13), 0);
  EXPECT_EQ(IfrOpNumber(Ref5, 12, 2), 0u);
  IfrOpSetU16(Ref5, IFR_FIELD(EFI_IFR_REF, FormId), 0x1234);
  EXPECT_EQ(Ref5[13], 0x99);
  EXPECT_EQ(Ref5[14], 0x99);
  IfrOpSetU16(Ref5, IFR_QUESTION_FIELD(QuestionId), 0x1234);
  EXPECT_EQ(IfrQuestionId(Ref5), 0x1234);
}

TEST(IfrFields, QuestionsAreTheOpcodesWithAQuestionHeader) {
  const UINT8 Questions[] = {EFI_IFR_ONE_OF_OP,      EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP,
                             EFI_IFR_PASSWORD_OP,    EFI_IFR_ACTION_OP,   EFI_IFR_REF_OP,
                             EFI_IFR_DATE_OP,        EFI_IFR_TIME_OP,     EFI_IFR_STRING_OP,
                             EFI_IFR_ORDERED_LIST_OP};
  for (int Op = 0; Op < 256; Op++) {
    BOOLEAN Listed =
        std::find(std::begin(Questions), std::end(Questions), Op) != std::end(Questions);
    EXPECT_EQ(IfrIsQuestionOpcode((UINT8)Op), Listed) << "opcode " << Op;
  }
  // A reset button is a statement, yet its prompt and help sit where a
  // question's do and the varstore accessors read them.
  const UINT8 Reset[] = {EFI_IFR_RESET_BUTTON_OP, 8, 0x21, 0, 0x22, 0, 0, 0};
  EXPECT_FALSE(IfrIsQuestionOpcode(IfrOpCode(Reset)));
  EXPECT_EQ(IfrGetPromptId(Reset), 0x21);
  EXPECT_EQ(IfrGetHelpId(Reset), 0x22);
}

} // namespace
