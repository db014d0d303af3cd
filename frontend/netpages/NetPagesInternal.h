/** @file
  What the network page's building and the road's steps share: the one
  connection state and the services record.
**/
#pragma once

#include "frontend/bridge/Bridge.h"
#include "frontend/netpages/NetPages.h"

/// Handles one DeviceHandle operation returned, and the one taken.
typedef struct {
  EFI_HANDLE *Handles;
  UINTN Count;
  EFI_HANDLE Taken;
} NET_DEVICE_LIST;

/// The front end's network state (one instance).
typedef struct {
  UINT8 Type;          ///< NET_TYPE_*
  UINT8 Selection;     ///< the type whose button was pressed once, or 0
  BOOLEAN Connected;   ///< 1 after a complete bring-up
  UINT8 ConnectedType; ///< the type that was connected
  UINT8 DeviceIndex;   ///< which handle of each DeviceHandle list is used
  EFI_HANDLE ClientHandle;
  VELK_CABLE_PROTOCOL *Cable;
  VELK_PPPOE_PROTOCOL *Pppoe;
  VELK_DNS_PROTOCOL *Dns;
  VELK_HTTP_PROTOCOL *Http;
  VELK_DOWNLOAD_PROTOCOL *Download;
  NET_DEVICE_LIST CableDevices;
  NET_DEVICE_LIST PppoeDevices;
  NET_DEVICE_LIST DnsDevices;
  NET_DEVICE_LIST HttpDevices;
  PPPOE_SERVICE *PppoeService;
  DNS_CONTEXT *DnsContext;
  HTTP_CONTEXT *HttpContext;
  PPPOE_CONFIG_DATA *PppoeConfig;
  /// The account, the password (NET_PAGE_TEXT_CHARS each) and the sixteen octets.
  NET_PAGE_FIELDS Fields;
  CHAR8 *HostName;
  UINT32 VisiblePanel;
  CHAR16 StepFailure[NET_STEP_TEXT_CHARS];
  LayoutNode *ReturnPage; ///< the page current when the road opened (the flash utility)
  NodeBinding *ReturnFocus;
  // The download's progress.
  VOID *ProgressHandle;
  UINT8 Percent;
  EFI_EVENT ProgressTimer;
  BOOLEAN ProgressRunning;
  BOOLEAN ProgressBoxOpen; ///< the progress box's first step succeeded
} NET_PAGE_STATE;

/// The network state.
NET_PAGE_STATE *NetState(VOID);
/// The services the driver entry handed over (members may be NULL).
const NET_PAGE_SERVICES *NetServices(VOID);
/// The shared record, or NULL without services.
NET_CLIENT_SHARED *NetShared(VOID);

/// Shows the page the road opened over, then the network page with the focus on FocusId.
VOID NetShowPages(IN UINT32 FocusId);
/// Hides all five panels.
VOID NetHideAllPanels(VOID);
/// The flash page's internet button reads the front end's string TextId.
VOID NetSetInternetButton(IN UINT16 TextId);
/// The note panel's "Downloading, please wait..." line shows or hides.
VOID NetShowDownloadingLine(IN BOOLEAN Shown);
/// Raises the activation event on a field so that it commits its entry.
VOID NetCommitField(IN UINT32 NodeId);
