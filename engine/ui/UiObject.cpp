#include "engine/ui/UiObject.h"

EFI_STATUS EFIAPI ObjectNoop(IN VOID *This) {
  (VOID) This;
  return EFI_SUCCESS;
}
