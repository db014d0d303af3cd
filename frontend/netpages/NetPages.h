/** @file
  The network update pages: the internet road of the flash utility. The
  network page asks for the connection type (DHCP, PPPoE with account and
  password, or a fixed address), brings the link, DNS and HTTP up through
  the network client's five interfaces, fetches the board's update index,
  offers the newest image and downloads it under the progress popup; the
  flash core then checks, asks and flashes as on the storage road.

  The client's interfaces are reached through the protocol database; what
  the pages need of the layers above the front end (the client's shared
  addresses, its installation, the flash core's download road) comes
  through NET_PAGE_SERVICES, which the driver entry fills.
**/
#pragma once

#include "frontend/nodes/LayoutNode.h"
#include "net/NetClient.h"
#include "platform/uefi/UefiSpec.h"

/// What the pages need beyond the front end; a NULL member leaves its step out.
typedef struct {
  /// The addresses and buffers the pages and the client share.
  NET_CLIENT_SHARED *Shared;
  /// Installs the client's five interfaces on a new handle (only when none is installed yet).
  EFI_STATUS (*InstallClient)(EFI_HANDLE ImageHandle, EFI_HANDLE *Handle);
  /// A downloaded image: check, validation, "Download successfully!" question, flash and reset.
  EFI_STATUS (*FlashDownloaded)(const VOID *Image, UINTN Length);
} NET_PAGE_SERVICES;

/// Connection types.
enum : UINT8 { NET_TYPE_NONE = 0, NET_TYPE_DHCP = 1, NET_TYPE_PPPOE = 2, NET_TYPE_FIXED = 3 };

/// Outcomes of NetDisconnect.
enum : UINT8 {
  NET_RESULT_LINK = 0,     ///< link failure: texts only
  NET_RESULT_LOOKUP = 1,   ///< lookup or connection failure: the link goes down
  NET_RESULT_INDEX = 2,    ///< index failure
  NET_RESULT_DOWNLOAD = 3, ///< download failure
  NET_RESULT_UP_TO_DATE = 4,
};

/// Node ids of the network page: 702514 + (local id - 700466).
enum : UINT32 {
  NET_LOCAL_ROOT = 700466,
  NET_NODE_BASE = 702514,
  NET_NODE_TYPE_PANEL = 702517,
  NET_NODE_DHCP_BUTTON = 702522,
  NET_NODE_PPPOE_PANEL = 702527,
  NET_NODE_ACCOUNT = 702532,
  NET_NODE_PASSWORD = 702534,
  NET_NODE_FIXED_PANEL = 702537,
  NET_NODE_FIRST_OCTET = 702542,
  NET_NODE_NOTE_PANEL = 702577,
  NET_NODE_DOWNLOADING = 702583,
  NET_NODE_NOTE_OK = 702584,
  NET_NODE_RESULT_PANEL = 702586,
  NET_NODE_RESULT_OK = 702589,
};

/// Characters of the step-failure text, the terminator included.
#define NET_STEP_TEXT_CHARS 96
/// Characters of the account and the password sent to the peer.
#define NET_LOGIN_MAX_CHARS 40
/// The running firmware's version as one number ("52" and "14").
#define NET_RUNNING_VERSION 5214

/// The network page's root; NULL while not built.
extern LayoutNode *gNetConnectionPage;

/**
  Hands the pages their services; the record is copied.

  @param Services  The record, or NULL to forget it.
**/
VOID NetPageSetServices(IN const NET_PAGE_SERVICES *Services OPTIONAL);

/**
  Whether the firmware's network stack counts as enabled: byte 0 of
  NetworkStackVar is 1 and either "Setup" byte 444 is 6 or byte 438 is not 1.
**/
BOOLEAN NetStackIsEnabled(IN UINT8 StackEnable, IN UINT8 Setup444, IN UINT8 Setup438);

/**
  Makes sure the network stack is usable. When it is not, asks whether to
  enable it; "Yes" writes the stack switch and "Setup" back with the
  attributes they were read with (a variable that could not be read is not
  written), writes EnterZoUpdate = 1 and resets.

  @retval TRUE   The stack is enabled.
  @retval FALSE  The user declined (nothing was written).
**/
BOOLEAN EnsureNetworkStackEnabled(VOID);

/**
  Opens the network road: the stack question, the host name, the page with
  its panels hidden; straight to the index when the link is up already.
  The handler of the flash page's internet button and of "via Internet".
**/
VOID SelectUpdateServer(IN NodeBinding *Binding, IN VOID *Data);

/**
  Finds the client's five interfaces (installing them on a new handle the
  first time) and opens each on that handle by driver, with the image
  handle as agent.

  @retval EFI_SUCCESS  The five interface pointers are kept.
  @return The installation's failure, or the status of the open that failed.
**/
EFI_STATUS InstallNetClientProtocols(VOID);

/**
  Brings the link, DNS and HTTP up for the current connection type; a
  failure shows its result panel (except a fixed address's failed lookup,
  which the caller may retry on the second device) and leaves the failed
  step's name and status in the step-failure text.

  @retval EFI_SUCCESS  Connected; the connected flag is set.
  @return The failing step's status.
**/
EFI_STATUS NetConnect(VOID);

/**
  Fetches the update index and offers the newest image on the note panel,
  or shows the result panel (index failure, or nothing newer).
**/
VOID BuildIndexPath(VOID);

/**
  Shows the result panel for Kind (NET_RESULT_*), taking the link down for
  kinds 1 to 3.
**/
VOID NetDisconnect(IN UINT8 Kind);

/// The step-failure text of the last failed bring-up step (empty when none failed).
const CHAR16 *NetStepFailureText(VOID);

/// The type-selection panel's buttons: a first press selects, a second proceeds.
VOID OnNetTypeDhcp(IN NodeBinding *Binding, IN VOID *Data);
VOID OnNetTypePppoe(IN NodeBinding *Binding, IN VOID *Data);
VOID OnNetTypeFixedIp(IN NodeBinding *Binding, IN VOID *Data);
/// "Next": proceeds as the second press of the selected type; nothing without one.
VOID OnNetTypeNext(IN NodeBinding *Binding, IN VOID *Data);
/// "OK" of the PPPoE and fixed-address panels: the fields commit, then the bring-up.
VOID OnNetDetailsConnect(IN NodeBinding *Binding, IN VOID *Data);
/// "Back" of the PPPoE and fixed-address panels: the type-selection panel again.
VOID OnNetDetailsBack(IN NodeBinding *Binding, IN VOID *Data);
/// "OK" of the note panel: download, check, question and flash.
VOID OnNetDownload(IN NodeBinding *Binding, IN VOID *Data);
/// "Cancel": back to the flash utility.
VOID OnNetBack(IN NodeBinding *Binding, IN VOID *Data);
/// "OK" of the result panel: back to the flash utility.
VOID OnNetResultOk(IN NodeBinding *Binding, IN VOID *Data);
/// The download timer: the client's counters into the progress popup.
VOID EFIAPI OnNetProgress(IN EFI_EVENT Event, IN VOID *Context);

/**
  Builds the network page into gNetConnectionPage.

  @retval EFI_SUCCESS  Built.
  @return The page builder's failure; gNetConnectionPage is NULL then.
**/
EFI_STATUS BuildNetConnectionPage(VOID);
/// Shows one panel (raised, the focus on FocusId) and hides the one shown before.
VOID ShowNetPanel(IN UINT32 PanelId, IN UINT32 FocusId);
/// Hides one panel.
VOID HideNetPanel(IN UINT32 PanelId);
/// Stores Text (as plain text) under the front end's StringId and rebuilds NodeId of Root.
VOID SetNetFieldText(IN UINT16 StringId, IN const CHAR16 *Text, IN LayoutNode *Root,
                     IN UINT32 NodeId);
/// SetNetFieldText with the text of the front end's SourceId.
VOID SetNetPageText(IN UINT16 TargetId, IN LayoutNode *Root, IN UINT32 NodeId, IN UINT16 SourceId);
/// Mode 1 opens the download's progress popup and its 0.1-s timer, 0 closes both.
VOID NetDownloadProgress(IN UINT8 Mode);

/// Releases the page (setup's end); the link and the interfaces stay.
VOID NetPagesRelease(VOID);
