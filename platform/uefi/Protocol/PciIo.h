/** @file
  EFI_PCI_IO_PROTOCOL: one PCI function as its bus driver publishes it. The
  driver uses the configuration-space read and the location; the other
  members keep their places in the layout.
**/
#pragma once

#include "platform/uefi/UefiSpec.h"

typedef struct EFI_PCI_IO_PROTOCOL EFI_PCI_IO_PROTOCOL;

typedef enum {
  EfiPciIoWidthUint8 = 0,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
} EFI_PCI_IO_PROTOCOL_WIDTH;

/// Memory and I/O space accesses: (This, Width, BarIndex, Offset, Count, Buffer).
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(IN EFI_PCI_IO_PROTOCOL *This,
                                                       IN EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       IN UINT8 BarIndex, IN UINT64 Offset,
                                                       IN UINTN Count, IN OUT VOID *Buffer);
/// @retval EFI_SUCCESS            Count items of Width read from (written to) Offset.
/// @retval EFI_INVALID_PARAMETER  Width or Buffer is invalid.
/// @retval EFI_UNSUPPORTED        Offset + Count items lie past the configuration space.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(IN EFI_PCI_IO_PROTOCOL *This,
                                                       IN EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       IN UINT32 Offset, IN UINTN Count,
                                                       IN OUT VOID *Buffer);
/// @retval EFI_SUCCESS            The function's segment, bus, device and function numbers.
/// @retval EFI_INVALID_PARAMETER  An out pointer is NULL.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(IN EFI_PCI_IO_PROTOCOL *This,
                                                             OUT UINTN *SegmentNumber,
                                                             OUT UINTN *BusNumber,
                                                             OUT UINTN *DeviceNumber,
                                                             OUT UINTN *FunctionNumber);
/// Members the driver never calls, kept for the layout.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_UNUSED)(IN EFI_PCI_IO_PROTOCOL *This);

typedef struct {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_UNUSED PollMem;
  EFI_PCI_IO_PROTOCOL_UNUSED PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_PCI_IO_PROTOCOL_UNUSED CopyMem;
  EFI_PCI_IO_PROTOCOL_UNUSED Map;
  EFI_PCI_IO_PROTOCOL_UNUSED Unmap;
  EFI_PCI_IO_PROTOCOL_UNUSED AllocateBuffer;
  EFI_PCI_IO_PROTOCOL_UNUSED FreeBuffer;
  EFI_PCI_IO_PROTOCOL_UNUSED Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  EFI_PCI_IO_PROTOCOL_UNUSED Attributes;
  EFI_PCI_IO_PROTOCOL_UNUSED GetBarAttributes;
  EFI_PCI_IO_PROTOCOL_UNUSED SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};

inline EFI_GUID gEfiPciIoProtocolGuid = {
    0x4CF5B200, 0x68B8, 0x4CE5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};
