/** @file
  What the parts of Advanced Mode share among themselves: the frame's row
  record, its build and release, the panel and the FAQ popup.
**/
#pragma once

#include "frontend/advanced/AdvancedMode.h"

/// Hover-and-action buttons of the frame.
enum : UINT32 { BINDING_KIND_HOVER_ROW = 0x10028 };

/// The frame rows' record: the extended row record, then the main setup form set's GUID.
struct ADVANCED_ROW_RECORD {
  ROW_RECORD_EX Row;
  EFI_GUID FormSetGuid;
};

/// The main setup form set 7B59104A-C00D-4158-87FF-F04D6396A915.
extern const EFI_GUID gMainSetupFormSetGuid;

/// The frame's template rows (with their end row) and how many there are.
const NodeTemplate *AdvancedFrameTemplate(UINT32 *Count);

/**
  Builds the frame from its template (the decoration row left out when
  gBoardItemFlag is set) and stores its root in gAdvancedPage.

  @retval EFI_SUCCESS           Built.
  @return The page builder's failure; gAdvancedPage is unchanged.
**/
EFI_STATUS BuildAdvancedFrame(VOID);

/// Frees the frame with every node made under it; gAdvancedPage becomes NULL.
VOID ReleaseAdvancedFrame(VOID);

/// The menu items under the menu bar, and gMenuRootPage.
VOID BuildMenuItemsOnce(VOID);

/// The hardware-monitor panel's groups and rows under node 30755.
VOID BuildHwMonitorPanel(VOID);

/// The FAQ hover popup, and its release.
VOID BuildAdvancedFaqPopup(VOID);
VOID FreeAdvancedFaqPopup(VOID);

/// "MyPinboard(F3)": Data NULL opens MyPinboard, else a UINT8 hover state shows its tip.
VOID OnMyPinHover(NodeBinding *Binding, VOID *Data);
/// "Rfan Control(F6)": Data NULL opens the R-Fan page, else a UINT8 hover state shows its tip.
VOID OnRFanRow(NodeBinding *Binding, VOID *Data);
/// The MyPinboard menu item.
VOID OnMyPinTab(NodeBinding *Binding, VOID *Data);

/// The FAQ popup's template rows and how many there are.
const NodeTemplate *AdvancedFaqTemplate(UINT32 *Count);
