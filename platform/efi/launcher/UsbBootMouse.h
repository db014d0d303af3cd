/** @file
  A USB mouse in the HID boot protocol, for firmware that has no mouse driver
  of its own (Debian's OVMF): the launcher, playing the platform, gives each
  boot-protocol mouse interface a Simple Pointer on its own handle, fed by the
  interface's interrupt endpoint. The boot protocol's report is fixed by the
  HID specification (buttons, X and Y movement, and the wheel where the mouse
  sends a fourth byte), so no report descriptor is read.
**/
#pragma once

#include "platform/uefi/Protocol/UsbIo.h"

/**
  Connects every USB host controller's drivers down to its devices, then
  starts a Simple Pointer over each boot-protocol mouse interface found that
  has none yet.

  @param[out] Started  How many mice were started.

  @retval EFI_SUCCESS    The search ran (also when it found no mouse).
  @return LocateHandleBuffer's failure other than EFI_NOT_FOUND.
**/
EFI_STATUS UsbBootMiceStart(UINTN *Started);

/**
  Starts one HID interface's pointing device on its handle.

  @retval EFI_SUCCESS  Started.
  @return Why not: EFI_UNSUPPORTED when the interface is not of its kind.
**/
typedef EFI_STATUS (*USB_INTERFACE_START)(EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo,
                                          const EFI_USB_INTERFACE_DESCRIPTOR &Interface);

/**
  Connects every USB host controller's drivers down to its devices (the
  firmware connects only its consoles and boot devices, and a pointing
  device is neither), then calls Start for each HID interface whose handle
  has no Installed protocol yet.

  @param[in]  Installed  The protocol Start installs.
  @param[in]  Start      Starts one interface.
  @param[out] Started    How many Start started.

  @retval EFI_SUCCESS    The search ran (also when it found none).
  @return LocateHandleBuffer's failure other than EFI_NOT_FOUND.
**/
EFI_STATUS UsbStartInterfaces(EFI_GUID *Installed, USB_INTERFACE_START Start, UINTN *Started);

/**
  The interrupt IN endpoint of an interface.

  @param[in]  UsbIo      The interface.
  @param[in]  Endpoints  How many endpoints its descriptor names.
  @param[out] MaxPacket  The endpoint's largest packet.
  @param[out] Interval   The endpoint's polling interval (ms).

  @return The endpoint's address; 0 when the interface has none.
**/
UINT8 UsbFindInterruptIn(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Endpoints, UINT16 *MaxPacket,
                         UINT8 *Interval);

/// Where a HID interface's reports come from and where they go.
typedef struct {
  EFI_USB_IO_PROTOCOL *UsbIo;
  UINT8 InterfaceNumber;
  UINT8 Endpoint; ///< the interrupt IN endpoint
  UINT8 Interval; ///< its polling interval (ms); 0: 8 ms
  UINTN ReportLength;
  EFI_ASYNC_USB_TRANSFER_CALLBACK OnReport;
  VOID *Context;
} USB_REPORTS;

/**
  Starts a HID interface's pointing device: the interface sends reports only
  on a change, *WaitForInput is made (OnReport signals it), the endpoint is
  polled into OnReport, and Protocol is installed on Handle. A failure
  undoes what was done.

  @param[in]  Handle        The interface's handle.
  @param[in]  Reports       The reports' source and their callback.
  @param[in]  Guid          The protocol to install.
  @param[in]  Protocol      Its interface.
  @param[out] WaitForInput  The protocol's wait event.

  @retval EFI_SUCCESS  The device is started.
  @return CreateEvent's, UsbAsyncInterruptTransfer's or InstallProtocolInterface's failure.
**/
EFI_STATUS UsbStartReports(EFI_HANDLE Handle, const USB_REPORTS *Reports, EFI_GUID *Guid,
                           VOID *Protocol, EFI_EVENT *WaitForInput);
