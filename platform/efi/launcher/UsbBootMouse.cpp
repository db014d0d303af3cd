/*
 * Turns USB mice that speak the HID boot protocol into Simple Pointer devices on their own USB
 * handles. UsbBootMiceStart connects the USB host controllers, walks the USB I/O handles and has
 * StartMouse set up each HID interface that fits. From then on the interrupt transfer calls
 * OnReport, which adds up movement in the mouse's record and signals its wait event, and
 * MouseGetState hands out the sums and clears them. The endpoint search, the start of reports and
 * the interface walk know nothing of mice: the protocol and the callbacks are passed in.
 */
#include "platform/efi/launcher/UsbBootMouse.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/uefi/Protocol/PciIo.h"
#include "platform/uefi/Protocol/SimplePointer.h"
#include "platform/uefi/Protocol/UsbIo.h"

namespace {

constexpr UINT8 kHidClass = 0x03;
constexpr UINT8 kBootSubClass = 0x01;
constexpr UINT8 kMouseProtocol = 0x02;
// HID class requests to the interface.
constexpr UINT8 kHidSetIdle = 0x0A;
constexpr UINT8 kHidSetProtocol = 0x0B;
constexpr UINT8 kClassToInterface = 0x21;
constexpr UINT16 kBootProtocol = 0;
constexpr UINT32 kControlTimeoutMs = 500;
constexpr UINTN kMaxMice = 4;
// The boot protocol's movement counts are small; the firmware pointer's
// speed turns them into pixels.
constexpr UINT64 kCountsPerMillimetre = 2;

// The installed protocol and the running transfer both keep pointers into this record, so it must
// stay at its address once the mouse has started.
struct BOOT_MOUSE {
  EFI_SIMPLE_POINTER_PROTOCOL Protocol; // first: This is the mouse
  EFI_SIMPLE_POINTER_MODE Mode;
  EFI_USB_IO_PROTOCOL *UsbIo;
  UINT8 Endpoint;
  // What the reports brought since the last GetState.
  INT32 Dx, Dy, Dz;
  // The state of the last report, not a sum, so reading it does not clear it.
  BOOLEAN Left, Right;
  BOOLEAN Changed;
};

BOOT_MOUSE mMice[kMaxMice];
UINTN mMouseCount = 0;

/// Each report: byte 0 the buttons, bytes 1 and 2 the movement, byte 3 (when sent) the wheel.
EFI_STATUS EFIAPI OnReport(IN VOID *Data, IN UINTN DataLength, IN VOID *Context, IN UINT32 Status) {
  BOOT_MOUSE *Mouse = static_cast<BOOT_MOUSE *>(Context);
  if (Status != 0 || Data == nullptr || DataLength < 3) {
    return EFI_SUCCESS; // a failed or short transfer: the next one counts
  }
  const UINT8 *Report = static_cast<const UINT8 *>(Data);
  Mouse->Left = (Report[0] & 0x01) != 0;
  Mouse->Right = (Report[0] & 0x02) != 0;
  // The counts are signed bytes: 0xFF is -1, not 255. Adding them up keeps movement from getting
  // lost between two polls: reports of 5 and -2 read as 3.
  Mouse->Dx += (INT8)Report[1];
  Mouse->Dy += (INT8)Report[2];
  if (DataLength > 3) {
    // The report's wheel counts up when turned away from the user, where
    // Simple Pointer's Z grows towards the user.
    Mouse->Dz -= (INT8)Report[3];
  }
  Mouse->Changed = TRUE;
  // Whoever waits on the pointer wakes for this report.
  gBS->SignalEvent(Mouse->Protocol.WaitForInput);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseReset(IN EFI_SIMPLE_POINTER_PROTOCOL *This, IN BOOLEAN) {
  BOOT_MOUSE *Mouse = reinterpret_cast<BOOT_MOUSE *>(This);
  // Holds off OnReport, so that no report lands between the clears and leaves half a state.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  Mouse->Dx = Mouse->Dy = Mouse->Dz = 0;
  Mouse->Left = Mouse->Right = FALSE;
  Mouse->Changed = FALSE;
  gBS->RestoreTPL(Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MouseGetState(IN EFI_SIMPLE_POINTER_PROTOCOL *This,
                                OUT EFI_SIMPLE_POINTER_STATE *State) {
  if (This == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOT_MOUSE *Mouse = reinterpret_cast<BOOT_MOUSE *>(This);
  // The reports come in a timer's callback: take them as one.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  BOOLEAN Changed = Mouse->Changed;
  State->RelativeMovementX = Mouse->Dx;
  State->RelativeMovementY = Mouse->Dy;
  State->RelativeMovementZ = Mouse->Dz;
  State->LeftButton = Mouse->Left;
  State->RightButton = Mouse->Right;
  // Only the movement is used up. The buttons stay, since a button still held sends no new report
  // when the device reports changes only.
  Mouse->Dx = Mouse->Dy = Mouse->Dz = 0;
  Mouse->Changed = FALSE;
  gBS->RestoreTPL(Old);
  // State is filled in either way; without a new report it carries zero movement and the last
  // known buttons.
  return Changed ? EFI_SUCCESS : EFI_NOT_READY;
}

} // namespace

// Returns the address of the first endpoint that is both IN (bit 7) and interrupt (attribute bits
// 3), such as 0x81. An IN address is at least 0x80, so 0 can mean that none was found; MaxPacket
// and Interval are then left as they were.
UINT8 UsbFindInterruptIn(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Endpoints, UINT16 *MaxPacket,
                         UINT8 *Interval) {
  for (UINT8 I = 0; I < Endpoints; I++) {
    EFI_USB_ENDPOINT_DESCRIPTOR Endpoint;
    if (!EFI_ERROR(UsbIo->UsbGetEndpointDescriptor(UsbIo, I, &Endpoint)) &&
        (Endpoint.EndpointAddress & 0x80) != 0 && (Endpoint.Attributes & 0x03) == 0x03) {
      *MaxPacket = Endpoint.MaxPacketSize;
      *Interval = Endpoint.Interval;
      return Endpoint.EndpointAddress;
    }
  }
  return 0;
}

namespace {

/// The mouse on Handle started: boot protocol, no idle reports, its endpoint polled.
EFI_STATUS StartMouse(EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo,
                      const EFI_USB_INTERFACE_DESCRIPTOR &Interface) {
  if (Interface.InterfaceSubClass != kBootSubClass ||
      Interface.InterfaceProtocol != kMouseProtocol) {
    return EFI_UNSUPPORTED;
  }
  UINT16 MaxPacket = 0;
  UINT8 Interval = 0;
  UINT8 Endpoint = UsbFindInterruptIn(UsbIo, Interface.NumEndpoints, &MaxPacket, &Interval);
  // Checked before any request goes out, so a mouse beyond the table's four is left untouched.
  if (Endpoint == 0 || mMouseCount == kMaxMice) {
    return EFI_UNSUPPORTED;
  }
  UINT32 UsbStatus = 0;
  // OnReport relies on the fixed boot layout, so a device that refuses this request is given up,
  // unlike one that refuses the idle rate.
  EFI_USB_DEVICE_REQUEST Request = {kClassToInterface, kHidSetProtocol, kBootProtocol,
                                    Interface.InterfaceNumber, 0};
  EFI_STATUS Status = UsbIo->UsbControlTransfer(UsbIo, &Request, EfiUsbNoData, kControlTimeoutMs,
                                                nullptr, 0, &UsbStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The slot is taken only when the count goes up at the end. After a failure the next mouse uses
  // it again, hence the clearing.
  BOOT_MOUSE *Mouse = &mMice[mMouseCount];
  ZeroMem(Mouse, sizeof(*Mouse));
  Mouse->UsbIo = UsbIo;
  Mouse->Endpoint = Endpoint;
  Mouse->Mode.ResolutionX = kCountsPerMillimetre;
  Mouse->Mode.ResolutionY = kCountsPerMillimetre;
  Mouse->Mode.ResolutionZ = 1;
  Mouse->Mode.LeftButton = TRUE;
  Mouse->Mode.RightButton = TRUE;
  Mouse->Protocol.Reset = MouseReset;
  Mouse->Protocol.GetState = MouseGetState;
  Mouse->Protocol.Mode = &Mouse->Mode;
  // Asks for at most 8 bytes a report: a packet size of 4 asks for 4, one of 64 for 8.
  USB_REPORTS Reports = {UsbIo,    Interface.InterfaceNumber,      Endpoint,
                         Interval, MaxPacket < 8 ? MaxPacket : 8U, OnReport,
                         Mouse};
  Status = UsbStartReports(Handle, &Reports, &gEfiSimplePointerProtocolGuid, &Mouse->Protocol,
                           &Mouse->Protocol.WaitForInput);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mMouseCount++;
  return EFI_SUCCESS;
}

/// The firmware connects only its consoles and boot devices; a pointing device is neither.
VOID UsbConnectHostControllers(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(
          gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN I = 0; I < Count; I++) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    UINT8 Class[3] = {}; // programming interface, sub-class, base class
    // The three bytes from configuration offset 0x09 are the class code; 0x0C with 0x03 is a USB
    // host controller. The programming interface is not compared, so every controller generation
    // matches.
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiPciIoProtocolGuid,
                                       reinterpret_cast<VOID **>(&PciIo))) &&
        !EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 0x09, 3, Class)) &&
        Class[2] == 0x0C && Class[1] == 0x03) {
      // Recursive, so that hubs and the devices behind them get their USB I/O handles before the
      // caller looks for them. A controller that fails to connect does not stop the others.
      gBS->ConnectController(Handles[I], nullptr, nullptr, TRUE);
    }
  }
  gBS->FreePool(Handles);
}

} // namespace

EFI_STATUS UsbStartReports(EFI_HANDLE Handle, const USB_REPORTS *Reports, EFI_GUID *Guid,
                           VOID *Protocol, EFI_EVENT *WaitForInput) {
  EFI_USB_IO_PROTOCOL *UsbIo = Reports->UsbIo;
  // Reports only on a change (an idle rate of 0); a device that refuses still reports.
  UINT32 UsbStatus = 0;
  EFI_USB_DEVICE_REQUEST Request = {kClassToInterface, kHidSetIdle, 0, Reports->InterfaceNumber, 0};
  UsbIo->UsbControlTransfer(UsbIo, &Request, EfiUsbNoData, kControlTimeoutMs, nullptr, 0,
                            &UsbStatus);
  // Signalled by each report (the device's OnReport).
  EFI_STATUS Status = gBS->CreateEvent(0, TPL_NOTIFY, nullptr, nullptr, WaitForInput);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The event has to exist by now, because a report may arrive and signal it as soon as the
  // transfer runs. An interval of 0 is not valid for the call, so 8 ms stands in.
  Status = UsbIo->UsbAsyncInterruptTransfer(
      UsbIo, Reports->Endpoint, TRUE, Reports->Interval == 0 ? 8 : Reports->Interval,
      Reports->ReportLength, Reports->OnReport, Reports->Context);
  if (!EFI_ERROR(Status)) {
    // Handle already exists, so the protocol joins the USB interface's own handle and shares its
    // device path.
    Status = gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Protocol);
    if (EFI_ERROR(Status)) {
      // The transfer stops before the event is closed below; otherwise a later report would signal
      // a closed event.
      UsbIo->UsbAsyncInterruptTransfer(UsbIo, Reports->Endpoint, FALSE, 0, 0, nullptr, nullptr);
    }
  }
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(*WaitForInput);
    *WaitForInput = nullptr;
  }
  return Status;
}

EFI_STATUS UsbStartInterfaces(EFI_GUID *Installed, USB_INTERFACE_START Start, UINTN *Started) {
  *Started = 0;
  UsbConnectHostControllers();
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiUsbIoProtocolGuid, nullptr, &Count, &Handles);
  // No USB device at all is a normal outcome: success, with Started at 0.
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN I = 0; I < Count; I++) {
    EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
    VOID *Existing = nullptr;
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    // An interface that already carries the protocol is skipped, so a second call, or a driver of
    // the firmware's, does not lead to two on one handle.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &gEfiUsbIoProtocolGuid,
                                      reinterpret_cast<VOID **>(&UsbIo))) ||
        !EFI_ERROR(gBS->HandleProtocol(Handles[I], Installed, &Existing)) ||
        EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      continue;
    }
    // A failed Start only leaves its interface uncounted; the walk goes on and still returns
    // success.
    if (Interface.InterfaceClass == kHidClass && !EFI_ERROR(Start(Handles[I], UsbIo, Interface))) {
      (*Started)++;
    }
  }
  gBS->FreePool(Handles);
  return EFI_SUCCESS;
}

EFI_STATUS UsbBootMiceStart(UINTN *Started) {
  return UsbStartInterfaces(&gEfiSimplePointerProtocolGuid, StartMouse, Started);
}
