/** @file
  USB I/O protocol (the members the boot manager calls keep their shapes;
  the transfer members keep their slots) and the USB device descriptor.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

#pragma pack(push, 1)
typedef struct {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
} EFI_USB_DEVICE_DESCRIPTOR;
#pragma pack(pop)

static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "the USB device descriptor is 18 bytes");

typedef struct _EFI_USB_IO_PROTOCOL EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_USB_IO_UNUSED)(IN EFI_USB_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(
    IN EFI_USB_IO_PROTOCOL *This, OUT EFI_USB_DEVICE_DESCRIPTOR *DeviceDescriptor);
/// *String is pool memory the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_STRING_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL *This,
                                                             IN UINT16 LangId, IN UINT8 StringId,
                                                             OUT CHAR16 **String);
/// *TableSize is in bytes; the table belongs to the device.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_SUPPORTED_LANGUAGES)(IN EFI_USB_IO_PROTOCOL *This,
                                                               OUT UINT16 **LangIdTable,
                                                               OUT UINT16 *TableSize);

struct _EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_UNUSED UsbControlTransfer;
  EFI_USB_IO_UNUSED UsbBulkTransfer;
  EFI_USB_IO_UNUSED UsbAsyncInterruptTransfer;
  EFI_USB_IO_UNUSED UsbSyncInterruptTransfer;
  EFI_USB_IO_UNUSED UsbIsochronousTransfer;
  EFI_USB_IO_UNUSED UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_UNUSED UsbGetConfigDescriptor;
  EFI_USB_IO_UNUSED UsbGetInterfaceDescriptor;
  EFI_USB_IO_UNUSED UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_GET_SUPPORTED_LANGUAGES UsbGetSupportedLanguages;
  EFI_USB_IO_UNUSED UsbPortReset;
};

inline EFI_GUID gEfiUsbIoProtocolGuid = {
    0x2B2F68D6, 0x0CD2, 0x44CF, {0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75}};
inline EFI_GUID gEfiDiskIoProtocolGuid = {
    0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
