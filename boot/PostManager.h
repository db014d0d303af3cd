/** @file
  The post-manager protocol (the POST services the platform's boot manager
  and other firmware modules call), the logo-invalidate protocol, and the
  console-arrival notifications that bring the POST screen up as the
  consoles appear.
**/
#pragma once

#include "engine/EngineEntry.h"
#include "platform/uefi/Protocol/LogoInvalidate.h"
#include "platform/uefi/Protocol/PostManager.h"

/// The static interface installed under ORN_POST_MANAGER_PROTOCOL.
extern ORN_POST_MANAGER_PROTOCOL gPostManager;
/// The static interface installed under ORN_LOGO_INVALIDATE_PROTOCOL.
extern ORN_LOGO_INVALIDATE_PROTOCOL gLogoInvalidate;

/// One watched console protocol.
typedef struct {
  EFI_HANDLE Handle;     ///< handle on which the protocol arrived
  EFI_EVENT Event;       ///< the arrival notify event
  UINT32 Bit;            ///< this protocol's bit in gConsoleArrivals
  EFI_GUID *Guid;        ///< the protocol watched
  UINT8 NeedsDevicePath; ///< skip handles that carry no device path
  VOID *Registration;    ///< RegisterProtocolNotify's registration
  VOID *Interface;       ///< the arrived interface
  VOID **Target;         ///< where the interface is also stored, or NULL
} CONSOLE_NOTIFY_RECORD;

#define CONSOLE_ARRIVED_GOP 0x01u
#define CONSOLE_ARRIVED_CONSOLE_CONTROL 0x02u
#define CONSOLE_ARRIVED_TEXT_IN 0x04u
#define CONSOLE_ARRIVED_TEXT_OUT 0x08u
#define CONSOLE_ARRIVED_POINTER 0x10u

/// The watched protocols in order (Graphics Output, console control, text
/// input, text output, pointer), NULL-terminated.
extern CONSOLE_NOTIFY_RECORD *gConsoleNotifyList[];
/// Bits of the console protocols that have arrived.
extern UINT32 gConsoleArrivals;
/// A boot-flow value requested during POST and not yet acted on (0 none).
extern UINT32 gPendingBootFlow;
/// Setup has been requested.
extern BOOLEAN gEnterSetup;
/// The boot-flow step refused booting.
extern BOOLEAN gBootBlocked;
/// The password access level: 0 none, 1 user, 2 administrator.
extern UINT32 gAccessLevel;
/// The front end is running.
extern BOOLEAN gSetupActive;

/// Clears the pending boot flow, writes BootFlow = 0 and lowers gBootFlowDepth.
VOID PostMgrResetBootFlow(VOID);

/// The sign-on set-up has run.
extern BOOLEAN gSignOnDone;
/// POST message output is allowed (cleared while setup runs).
extern BOOLEAN gPostMessagesEnabled;

/**
  Marks the boot graphics table's logo as not displayed.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS EFIAPI InvalidateLogo(VOID);

/**
  Creates, for each record of gConsoleNotifyList and then for the Graphics
  Output lookup, a notify-signal event at TPL_CALLBACK, registers it for its
  protocol and signals it once, so that protocols installed before the
  driver are seen too. On a failure every event made so far is closed again:
  a driver whose entry fails must leave no notification behind that would
  call into it.

  @retval EFI_SUCCESS  Every notification is registered.
  @return The failing CreateEvent's or RegisterProtocolNotify's status.
**/
EFI_STATUS EFIAPI PostRegisterConsoleNotifies(VOID);

/// Closes every event PostRegisterConsoleNotifies made and forgets the registrations and arrived
/// handles.
VOID PostCloseConsoleNotifies(VOID);

/**
  A console protocol arrived (Context: its CONSOLE_NOTIFY_RECORD). Takes the
  next handle registered for the record, skipping handles without a device
  path where the record asks for one, keeps the interface and sets the
  record's arrival bit. Ignored once setup has been entered.
**/
VOID EFIAPI PostOnProtocolArrival(IN EFI_EVENT Event, IN VOID *Context);

/// A Graphics Output protocol arrived: runs GfxLocateGop.
VOID EFIAPI PostOnGopArrival(IN EFI_EVENT Event, IN VOID *Context);

/**
  gGop becomes LocateProtocol's Graphics Output interface when at least one
  handle with the protocol also carries a device path (a real display, not a
  splitter's virtual one); NULL otherwise.
**/
VOID GfxLocateGop(VOID);

//
// The post-manager operations, in slot order. Those whose POST screen,
// dialogs or handshake do not exist yet return EFI_UNSUPPORTED (after the
// console check where their slot has one).
//
EFI_STATUS EFIAPI PostMgrRunBootFlow(VOID);
EFI_STATUS EFIAPI PostMgrPrintMessage(IN CHAR16 *Text);
EFI_STATUS EFIAPI PostMgrPrintMessageAtCursor(IN CHAR16 *Text, IN UINTN Mode);
EFI_STATUS EFIAPI PostMgrPrintGraphicText(IN CHAR16 *Text, IN UINTN X, IN UINTN Y,
                                          IN UINTN Placement,
                                          IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground,
                                          IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background);
EFI_STATUS EFIAPI PostMgrShowMessageBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINT8 Type,
                                        OUT UINT8 *Button OPTIONAL);
EFI_STATUS EFIAPI PostMgrEnterPostScreen(VOID);
EFI_STATUS EFIAPI PostMgrSetCursor(IN UINTN Column, IN UINTN Row);
EFI_STATUS EFIAPI PostMgrGetCursor(OUT UINTN *Column, OUT UINTN *Row);
EFI_STATUS EFIAPI PostMgrStartProgressBar(IN UINTN X, IN UINTN Y, IN UINTN Width, IN UINTN Height,
                                          IN UINTN Delta);
EFI_STATUS EFIAPI PostMgrStepProgressBar(VOID);
UINT32 EFIAPI PostMgrGetPostState(VOID);
EFI_STATUS EFIAPI PostMgrShowInfoBox(IN CHAR16 *Title, IN CHAR16 *Message, IN UINTN Seconds,
                                     OUT EFI_EVENT *Event OPTIONAL);
EFI_STATUS EFIAPI PostMgrSetTextAttribute(IN UINT8 Attribute);
EFI_STATUS EFIAPI PostMgrShowMenu(IN EFI_HII_HANDLE PackageList OPTIONAL, IN UINT16 TitleId,
                                  IN UINT16 HelpId, IN LIST_MENU_ITEM *Items, IN UINT16 Count,
                                  IN OUT UINT16 *Selection);
EFI_STATUS EFIAPI PostMgrShowMessageBoxEx(IN CHAR16 *Title, IN CHAR16 *Message,
                                          IN CHAR16 *StatusText OPTIONAL, IN UINT32 ColourType,
                                          IN UINT8 Kind, IN UINT16 *ButtonIds OPTIONAL,
                                          IN UINT16 ButtonCount, IN MSGBOX_KEY *CloseKeys OPTIONAL,
                                          IN UINT16 CloseKeyCount, OUT UINT8 *Button OPTIONAL,
                                          OUT MSGBOX_KEY *Key OPTIONAL);
EFI_STATUS EFIAPI PostMgrShowProgressBox(IN UINT8 State, IN CHAR16 *Title, IN CHAR16 *Message,
                                         IN CHAR16 *StatusText OPTIONAL, IN UINT8 Percent,
                                         IN OUT VOID **Box, OUT MSGBOX_KEY *Key OPTIONAL);
EFI_STATUS EFIAPI PostMgrGetTextAttribute(OUT UINT8 *Attribute);
EFI_STATUS EFIAPI PostMgrShowTextBox(IN EFI_HII_HANDLE PackageList, IN UINT16 TitleId,
                                     IN TEXT_BOX_ITEM *Items, IN UINT16 Count,
                                     IN TEXT_BOX_VALIDATE Validate OPTIONAL);
