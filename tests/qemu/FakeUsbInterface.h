// A scripted USB interface's interrupt IN endpoint for the launcher's USB
// pointing devices' tests: the callback the device polls into, and the one
// endpoint the interface has.
#pragma once

#include "platform/uefi/Protocol/UsbIo.h"

namespace fakeusb {

/// What the device started polling its endpoint with; null while it does not.
struct INTERRUPT {
  EFI_ASYNC_USB_TRANSFER_CALLBACK OnReport = nullptr;
  VOID *Context = nullptr;
};
inline INTERRUPT gInterrupt;

inline EFI_STATUS EFIAPI AsyncInterrupt(EFI_USB_IO_PROTOCOL *, UINT8, BOOLEAN IsNew, UINTN, UINTN,
                                        EFI_ASYNC_USB_TRANSFER_CALLBACK Callback, VOID *Context) {
  gInterrupt.OnReport = IsNew ? Callback : nullptr;
  gInterrupt.Context = IsNew ? Context : nullptr;
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI EndpointDescriptor(EFI_USB_IO_PROTOCOL *, UINT8 Index,
                                            EFI_USB_ENDPOINT_DESCRIPTOR *Out) {
  if (Index != 0) {
    return EFI_NOT_FOUND;
  }
  *Out = {7, 5, 0x81, 0x03, 8, 10}; // interrupt IN, 8 bytes, every 10 ms
  return EFI_SUCCESS;
}

/// The interface's USB I/O: Control and Interface answer for the kind of device.
inline EFI_USB_IO_PROTOCOL UsbIo(EFI_USB_IO_CONTROL_TRANSFER Control,
                                 EFI_USB_IO_GET_INTERFACE_DESCRIPTOR Interface) {
  gInterrupt = INTERRUPT();
  EFI_USB_IO_PROTOCOL Io = {};
  Io.UsbControlTransfer = Control;
  Io.UsbAsyncInterruptTransfer = AsyncInterrupt;
  Io.UsbGetInterfaceDescriptor = Interface;
  Io.UsbGetEndpointDescriptor = EndpointDescriptor;
  return Io;
}

} // namespace fakeusb
