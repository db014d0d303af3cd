// TEMPORARY: the pieces of the sibling parts the bridge calls, until their branches are merged.
#pragma once
#include "frontend/advanced/AdvancedMode.h"
#include "frontend/mirror/PageMirror.h"
#include "frontend/nodes/LayoutNode.h"
#include "engine/setupdata/SetupDataLayout.h"
VOID BuildPasswordDialog(VOID);
VOID ShowPasswordDialog(NodeBinding *Binding);
VOID PasswordDialogKey(NodeBinding *Binding, UINT32 Code, CHAR16 *Character);
