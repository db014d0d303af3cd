// Synthetic form sets for the IFR parse's benchmark and its tables test: N
// questions (checkboxes, one-ofs with two options and numerics with a
// default, all in one varstore of one byte each), in one form or in forms of
// PerForm questions that the first form leads to with a REF each.
#pragma once

#include "tests/engine/IfrBuilder.h"

namespace ifrtest {

constexpr EFI_GUID kSyntheticFormSet = {0x27A00001, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kSyntheticStore = {0x27A00010, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};

/// Forms of a synthetic form set: one, or one per PerForm questions.
inline int SyntheticFormCount(int Questions, int PerForm) {
  return PerForm == 0 ? 1 : (Questions + PerForm - 1) / PerForm;
}

/// The forms package of Questions questions; PerForm 0 puts them all in one form.
inline Bytes SyntheticFormSet(int Questions, int PerForm) {
  IfrBuilder B;
  B.FormSet(kSyntheticFormSet, 2, 3);
  B.DefaultStore(4, 0);
  uint16_t StoreSize = (uint16_t)(Questions < 0xFFFF ? Questions + 1 : 0xFFFF);
  B.VarStore(kSyntheticStore, 1, StoreSize, "Bench");
  int Forms = SyntheticFormCount(Questions, PerForm);
  B.Form(1, 5);
  uint16_t Qid = 1;
  for (int F = 1; F < Forms; F++) {
    B.Ref(8, Qid++, (uint16_t)(F + 1));
  }
  for (int Q = 0; Q < Questions; Q++, Qid++) {
    if (PerForm != 0 && Q != 0 && Q % PerForm == 0) {
      B.End().Form((uint16_t)(Q / PerForm + 1), 5);
    }
    uint16_t Offset = (uint16_t)(Q % StoreSize);
    uint16_t Prompt = (uint16_t)(0x100 + Q % 0x1000);
    switch (Q % 3) {
    case 0:
      B.Checkbox(Prompt, Prompt, Qid, 1, Offset, 0, EFI_IFR_CHECKBOX_DEFAULT);
      break;
    case 1:
      B.OneOfOrNumeric(false, Prompt, Qid, 1, Offset, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0);
      B.Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
      B.Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      B.End();
      break;
    default:
      B.OneOfOrNumeric(true, Prompt, Qid, 1, Offset, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1);
      B.Default(0, EFI_IFR_TYPE_NUM_SIZE_8, 10);
      B.End();
      break;
    }
  }
  B.End().End();
  return B.Package();
}

} // namespace ifrtest
