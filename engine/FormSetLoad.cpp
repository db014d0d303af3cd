// Placeholders until form-set loading and REF resolution are written; each
// keeps its final name.
#include "engine/FormSetLoad.h"

#include "engine/SetupDataLayout.h"

EFI_STATUS EFIAPI PageTableApplyFixups(VOID) {
  return EFI_SUCCESS;
}

/// Loads every form set of the HII database into the engine tables.
EFI_STATUS FormSetsLoadAll(VOID) {
  return EFI_SUCCESS;
}

/// Shows a message the engine cannot recover from.
VOID ShowUnrecoverableError(const CHAR16 *Message) {
  (void)Message;
}

/// Fills TargetPageIndex and TargetQuestionId of a REF control.
EFI_STATUS IfrResolveRefTarget(PAGE_INFO *Page, CONTROL_INFO *Control) {
  (void)Page;
  (void)Control;
  return EFI_SUCCESS;
}
