// TEMPORARY: the pieces of the sibling parts the bridge calls, until their branches are merged.
#pragma once
#include "frontend/nodes/LayoutNode.h"
#include "engine/setupdata/SetupDataLayout.h"
extern UINT8 gLanguageChanged;
extern UINT8 gLastNavigation;
#define LAST_NAVIGATION_PARENT_LINK 1
VOID ShowTabForm(UINT16 PageIndex);
VOID RefreshTimedControls(LayoutNode *Node, UINT8 *Changed);
VOID FormReevaluateRowStates(LayoutNode *Node);
VOID RebuildPageNodes(LayoutNode *Node, PAGE_INFO *Page);
VOID AdvancedMonitorTick(VOID);
VOID BuildPasswordDialog(VOID);
VOID ShowPasswordDialog(NodeBinding *Binding);
VOID PasswordDialogKey(NodeBinding *Binding, UINT32 Code, CHAR16 *Character);
