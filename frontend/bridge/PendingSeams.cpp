// TEMPORARY: weak stand-ins for the sibling parts' pieces the bridge calls, until their
// branches are merged; their own definitions replace these.
#include "frontend/bridge/PendingSeams.h"

#define PENDING_SEAM __attribute__((weak))

PENDING_SEAM VOID BuildPasswordDialog(VOID) {}
PENDING_SEAM VOID ShowPasswordDialog(NodeBinding *Binding) {
  (VOID) Binding;
}
PENDING_SEAM VOID PasswordDialogKey(NodeBinding *Binding, UINT32 Code, CHAR16 *Character) {
  (VOID) Binding;
  (VOID) Code;
  (VOID) Character;
}
