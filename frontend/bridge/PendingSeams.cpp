// TEMPORARY: weak stand-ins for the sibling parts' pieces the bridge calls, until their
// branches are merged; their own definitions replace these.
#include "frontend/bridge/PendingSeams.h"

#define PENDING_SEAM __attribute__((weak))

PENDING_SEAM UINT8 gLanguageChanged = 0;
PENDING_SEAM UINT8 gLastNavigation = 0;
PENDING_SEAM VOID ShowTabForm(UINT16 PageIndex) {
  (VOID) PageIndex;
}
PENDING_SEAM VOID RefreshTimedControls(LayoutNode *Node, UINT8 *Changed) {
  (VOID) Node;
  (VOID) Changed;
}
PENDING_SEAM VOID FormReevaluateRowStates(LayoutNode *Node) {
  (VOID) Node;
}
PENDING_SEAM VOID RebuildPageNodes(LayoutNode *Node, PAGE_INFO *Page) {
  (VOID) Node;
  (VOID) Page;
}
PENDING_SEAM VOID AdvancedMonitorTick(VOID) {}
PENDING_SEAM VOID BuildPasswordDialog(VOID) {}
PENDING_SEAM VOID ShowPasswordDialog(NodeBinding *Binding) {
  (VOID) Binding;
}
PENDING_SEAM VOID PasswordDialogKey(NodeBinding *Binding, UINT32 Code, CHAR16 *Character) {
  (VOID) Binding;
  (VOID) Code;
  (VOID) Character;
}
