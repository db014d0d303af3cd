// Placeholder until the password encoding is written: the field is left as typed.
#include "engine/ui/Password.h"

EFI_STATUS EFIAPI PwdEncodeDefault(IN OUT VOID *Buffer, IN VOID *Size) {
  (VOID) Buffer;
  (VOID) Size;
  return EFI_SUCCESS;
}
