// Placeholder until form-set loading is written.
#include "engine/FormSetLoad.h"

EFI_STATUS EFIAPI PageTableApplyFixups(VOID) {
  return EFI_SUCCESS;
}
