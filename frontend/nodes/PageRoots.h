/** @file
  The page roots and page globals of the front end. Each root is built and
  kept by the page that owns it; they sit here together because the page
  switch, the markers and the on-screen keyboard ask for them by name.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"

/// The main page in use: Advanced Mode, ZO Mode or the start page.
extern LayoutNode *gMainPage;
/// Focused when the main page is shown again.
extern NodeBinding *gReturnBinding;
extern LayoutNode *gCurrentFormPage;
extern UINT16 gCurrentFormId;

extern LayoutNode *gStartPage;
extern LayoutNode *gDialogPage;
extern LayoutNode *gBootOrderPage;
extern LayoutNode *gBbsMenuPage;
extern LayoutNode *gPasswordPage;
extern LayoutNode *gListPopupPage;
extern LayoutNode *gProgressPage;
extern LayoutNode *gAdvancedPage;
extern LayoutNode *gZoPage;
extern LayoutNode *gRFanPage;
extern LayoutNode *gMyPinPage;
extern LayoutNode *gDateTimePopup;
extern LayoutNode *gSaveResetDialog;
