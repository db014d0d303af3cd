/*
 * Storage for the page pointers the front end shares: every pointer starts NULL and the form id 0,
 * so a reader must expect NULL until the owning page stores its root.
 */
#include "frontend/nodes/PageRoots.h"

LayoutNode *gMainPage = nullptr;
NodeBinding *gReturnBinding = nullptr;
LayoutNode *gCurrentFormPage = nullptr;
UINT16 gCurrentFormId = 0;

LayoutNode *gStartPage = nullptr;
LayoutNode *gDialogPage = nullptr;
LayoutNode *gBootOrderPage = nullptr;
LayoutNode *gBbsMenuPage = nullptr;
LayoutNode *gPasswordPage = nullptr;
LayoutNode *gListPopupPage = nullptr;
LayoutNode *gProgressPage = nullptr;
LayoutNode *gAdvancedPage = nullptr;
LayoutNode *gZoPage = nullptr;
LayoutNode *gRFanPage = nullptr;
LayoutNode *gMyPinPage = nullptr;
LayoutNode *gDateTimePopup = nullptr;
LayoutNode *gSaveResetDialog = nullptr;
