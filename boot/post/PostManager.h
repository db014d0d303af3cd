/** @file
  The post-manager protocol (the POST services the platform's boot manager
  and other firmware modules call), the logo-invalidate protocol, and the
  console-arrival notifications that bring the POST screen up as the
  consoles appear.
**/
#pragma once

#include "engine/EngineEntry.h"
#include "platform/uefi/Protocol/ConsoleControl.h"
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

/**
  Writes a line of text for the board's maintainers to the debug console
  (I/O port 0x402, qemu's debugcon; the hosted board puts it in its log): why
  POST stopped or passed something over, where no screen says it.

  @param[in] Text  NUL-terminated ASCII, ending with a new line; NULL writes nothing.
**/
VOID PostDebugMessage(IN const CHAR8 *Text OPTIONAL);

/// The 0.5-second POST key-poll timer, or NULL while it does not run.
extern EFI_EVENT gKeyPollTimer;
/// A one-shot boot-delay timer another module may leave with the engine, or
/// NULL; the engine's own flows never arm one, but setup entry and the first
/// boot attempt cancel and close it.
extern EFI_EVENT gBootDelayTimer;
/// The console-control interface, copied from its arrival record by the sign-on.
extern EFI_CONSOLE_CONTROL_PROTOCOL *gConsoleControl;

/**
  The sign-on set-up, once the consoles are in: keeps the console control,
  loads the languages, takes the quiet-boot flag, fits the text geometry to
  ConOut, builds the version line, runs the POST password hook, draws the
  logo when the boot is quiet (else the POST text view) and starts the key poll.

  @retval EFI_SUCCESS  Always: every step that fails is passed over.
**/
EFI_STATUS PostShowSignOn(VOID);

/**
  Replaces *Template (a pool version-line format with three version
  placeholders and a year) by its text formatted from the firmware-info
  record's version.

  @retval EFI_SUCCESS            *Template is the formatted line (new pool; the old one freed).
  @retval EFI_INVALID_PARAMETER  Template or *Template is NULL, or the template
                                 has conversions other than four numbers.
  @retval EFI_OUT_OF_RESOURCES   No memory; *Template is unchanged.
  @return The firmware-info lookup's or query's failure, or EFI_COMPROMISED_DATA
          for a version record that is too short or not made of digits.
**/
EFI_STATUS PostFormatVersion(IN OUT CHAR16 **Template);

/// PostConvertTimeout's value for a wait without limit.
#define POST_TIMEOUT_FOREVER 0xFFFFu

/**
  The boot timeout in tenths of a second: 0xFFFF seconds stays 0xFFFF (no
  limit), 6553 seconds or more become 0xFFFE tenths, anything else is
  multiplied by 10; 0 is no wait.
**/
UINT32 PostConvertTimeout(IN UINT16 Seconds);

/// The boot timeout of VARIDX_TIMEOUT converted; a missing or short value
/// gives 10 seconds, which are written back.
UINT32 PostTimeoutTenths(VOID);

/// Writes the firmware version into HII string 4 of every language of the language list.
VOID PostUpdateVersionStrings(VOID);

/// The sign-on set-up has run.
extern BOOLEAN &gSignOnDone;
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
// The post-manager operations, in slot order. Slot 0 is the handshake
// (PostHandshake.cpp); the dialogs of slots 4, 11, 13, 14, 15 and 17 return
// EFI_UNSUPPORTED (after the console check) until the text-mode dialogs are
// connected.
//
/**
  The POST handshake, called by the platform's boot manager once the platform
  is ready to boot: waits the boot timeout while the keys are polled, then
  enters setup (through the registered setup entry) or boots BootNext, the
  BootOrder run and the boot flow's fallbacks. It returns only when a flow
  leaves the booting to its caller or refuses it; a nested call only offers setup.

  @retval EFI_SUCCESS      Boot flow 7: BootNext was deleted or the first attempt
                           returned; the caller boots.
  @retval EFI_UNSUPPORTED  Boot flow 7 met a setup request, another pending flow
                           or an unverified user password; or booting is blocked
                           while a user-level password holder may not enter setup
                           (the flow is abandoned: BootFlow = 0).
  @return A nested call: the setup entry's status (EFI_UNSUPPORTED when setup was
          not entered, EFI_NOT_FOUND without a registered entry).
**/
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
