#include "platform/efi/launcher/UsbTablet.h"

#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "platform/efi/launcher/UsbBootMouse.h"
#include "platform/uefi/Protocol/AbsolutePointer.h"
#include "platform/uefi/Protocol/UsbIo.h"

namespace {

constexpr UINT8 kBootSubClass = 0x01;
constexpr UINT8 kBootKeyboard = 0x01;
constexpr UINT8 kBootMouse = 0x02;
constexpr UINT8 kGetDescriptor = 0x06;
constexpr UINT8 kDeviceToHost = 0x80;
constexpr UINT8 kInterfaceToHost = 0x81;
constexpr UINT8 kConfigurationType = 0x02;
constexpr UINT8 kInterfaceType = 0x04;
constexpr UINT8 kHidType = 0x21;
constexpr UINT8 kReportType = 0x22;
constexpr UINT32 kControlTimeoutMs = 500;
constexpr UINTN kMaxTablets = 4;
// Larger descriptors than these belong to no pointing device; a report
// longer than a full-speed packet is not read.
constexpr UINT16 kMaxConfiguration = 1024;
constexpr UINT16 kMaxReportDescriptor = 4096;
constexpr UINT32 kMaxReportBits = 64 * 8;
constexpr UINTN kMaxUsages = 16;
constexpr UINTN kMaxPushes = 4;

// The usages the tablet reads: Generic Desktop's X and Y, the Button page's first two.
constexpr UINT32 kGenericDesktop = 0x01;
constexpr UINT32 kButtonPage = 0x09;
constexpr UINT32 kUsageX = 0x30;
constexpr UINT32 kUsageY = 0x31;

/// Where one value lies in the input report, after its report id.
struct FIELD {
  BOOLEAN Found;
  UINT8 ReportId;
  UINT16 Offset; ///< in bits
  UINT8 Size;    ///< in bits, 1..32
  BOOLEAN Signed;
  INT64 Min, Max; ///< the logical range
};

enum { kFieldX, kFieldY, kFieldButton1, kFieldButton2, kFieldCount };

struct LAYOUT {
  FIELD Fields[kFieldCount];
  BOOLEAN UsesIds; ///< every report begins with its id
};

struct GLOBALS {
  UINT32 UsagePage;
  INT64 LogicalMin, LogicalMax;
  UINT32 ReportSize, ReportCount;
  UINT8 ReportId;
};

struct LOCALS {
  UINT32 Usages[kMaxUsages];
  UINTN UsageCount;
  UINT32 UsageMin, UsageMax;
  BOOLEAN HasRange;
};

/// The usage of an input item's Index-th value, its page in the high half; 0: none.
UINT32 UsageOf(const LOCALS &L, const GLOBALS &G, UINT32 Index) {
  UINT32 Usage = 0;
  if (L.UsageCount > 0) {
    Usage = L.Usages[Index < L.UsageCount ? Index : L.UsageCount - 1];
  } else if (L.HasRange && L.UsageMax >= L.UsageMin && Index <= L.UsageMax - L.UsageMin) {
    Usage = L.UsageMin + Index;
  }
  // A usage of one or two bytes is on the current page; one of four names its own.
  return Usage == 0 || (Usage >> 16) != 0 ? Usage : (G.UsagePage << 16) | Usage;
}

/// An input main item: its values take their bits of the report; the tablet notes its own.
VOID TakeInput(LAYOUT *Layout, const GLOBALS &G, const LOCALS &L, UINT32 Flags, UINT32 *Bits) {
  UINT32 &At = Bits[G.ReportId];
  if (G.ReportSize == 0) {
    return;
  }
  if (G.ReportSize > kMaxReportBits) {
    At = kMaxReportBits; // no later value of this report can be read
    return;
  }
  for (UINT32 I = 0; I < G.ReportCount && At < kMaxReportBits; I++, At += G.ReportSize) {
    BOOLEAN Constant = (Flags & 0x01) != 0;
    BOOLEAN Relative = (Flags & 0x04) != 0;
    UINT32 Usage = UsageOf(L, G, I);
    INT32 Slot = -1;
    if (Usage == ((kGenericDesktop << 16) | kUsageX) && !Relative) {
      Slot = kFieldX;
    } else if (Usage == ((kGenericDesktop << 16) | kUsageY) && !Relative) {
      Slot = kFieldY;
    } else if (Usage == ((kButtonPage << 16) | 1)) {
      Slot = kFieldButton1;
    } else if (Usage == ((kButtonPage << 16) | 2)) {
      Slot = kFieldButton2;
    }
    if (Constant || Slot < 0 || G.ReportSize > 32 || Layout->Fields[Slot].Found) {
      continue;
    }
    Layout->Fields[Slot] = {
        TRUE,         G.ReportId,  (UINT16)At, (UINT8)G.ReportSize, G.LogicalMin < 0,
        G.LogicalMin, G.LogicalMax};
  }
}

/// The item's data, little-endian, sign-extended from its size when Signed.
INT64 ItemValue(const UINT8 *Data, UINTN Size, BOOLEAN Signed) {
  UINT32 Value = 0;
  for (UINTN I = 0; I < Size; I++) {
    Value |= (UINT32)Data[I] << (8 * I);
  }
  if (Signed && Size > 0 && Size < 4 && (Value >> (8 * Size - 1)) != 0) {
    Value |= ~0u << (8 * Size);
  }
  return Signed ? (INT64)(INT32)Value : (INT64)Value;
}

/**
  Reads a report descriptor: where the input report holds an absolute X and
  Y, and the first two buttons.

  @retval EFI_SUCCESS            *Layout has X and Y in one report.
  @retval EFI_UNSUPPORTED        The device reports no absolute X and Y.
  @retval EFI_VOLUME_CORRUPTED   An item runs past the end, a report id is 0,
                                 or pushes and pops do not pair.
**/
EFI_STATUS ParseReportDescriptor(const UINT8 *Descriptor, UINTN Length, LAYOUT *Layout) {
  ZeroMem(Layout, sizeof(*Layout));
  UINT32 Bits[256] = {}; // each report's length so far, by report id
  GLOBALS G = {};
  GLOBALS Pushed[kMaxPushes];
  UINTN Pushes = 0;
  LOCALS L = {};
  for (UINTN At = 0; At < Length;) {
    UINT8 Prefix = Descriptor[At];
    if (Prefix == 0xFE) { // a long item: its size, its tag, its data; none the tablet reads
      if (At + 2 >= Length || Length - At - 3 < Descriptor[At + 1]) {
        return EFI_VOLUME_CORRUPTED;
      }
      At += 3 + Descriptor[At + 1];
      continue;
    }
    UINTN Size = (Prefix & 0x03) == 3 ? 4 : (Prefix & 0x03);
    if (Length - At - 1 < Size) {
      return EFI_VOLUME_CORRUPTED;
    }
    const UINT8 *Data = Descriptor + At + 1;
    UINT32 Value = (UINT32)ItemValue(Data, Size, FALSE);
    UINT8 TypeAndTag = Prefix & 0xFC;
    At += 1 + Size;
    switch (TypeAndTag) {
    case 0x80: // Input
      TakeInput(Layout, G, L, Value, Bits);
      L = {};
      break;
    case 0x90: // Output
    case 0xB0: // Feature
    case 0xA0: // Collection
    case 0xC0: // End Collection
      L = {};
      break;
    case 0x04: // Usage Page
      G.UsagePage = Value & 0xFFFF;
      break;
    case 0x14: // Logical Minimum
      G.LogicalMin = ItemValue(Data, Size, TRUE);
      break;
    case 0x24: // Logical Maximum
      G.LogicalMax = ItemValue(Data, Size, TRUE);
      break;
    case 0x74: // Report Size
      G.ReportSize = Value;
      break;
    case 0x84: // Report ID
      if (Value == 0 || Value > 0xFF) {
        return EFI_VOLUME_CORRUPTED;
      }
      G.ReportId = (UINT8)Value;
      Layout->UsesIds = TRUE;
      break;
    case 0x94: // Report Count
      G.ReportCount = Value;
      break;
    case 0xA4: // Push
      if (Pushes == kMaxPushes) {
        return EFI_VOLUME_CORRUPTED;
      }
      Pushed[Pushes++] = G;
      break;
    case 0xB4: // Pop
      if (Pushes == 0) {
        return EFI_VOLUME_CORRUPTED;
      }
      G = Pushed[--Pushes];
      break;
    case 0x08: // Usage
      if (L.UsageCount < kMaxUsages) {
        L.Usages[L.UsageCount++] = Value;
      }
      break;
    case 0x18: // Usage Minimum
      L.UsageMin = Value;
      L.HasRange = TRUE;
      break;
    case 0x28: // Usage Maximum
      L.UsageMax = Value;
      L.HasRange = TRUE;
      break;
    default: // the other items say nothing about where the values lie
      break;
    }
  }
  FIELD *Fields = Layout->Fields;
  for (UINTN I = 0; I < kFieldCount; I++) {
    // A maximum below the minimum was written unsigned, in no more bits than the field has.
    if (Fields[I].Found && Fields[I].Max < Fields[I].Min) {
      Fields[I].Max &= ((INT64)1 << Fields[I].Size) - 1;
      Fields[I].Signed = FALSE;
    }
  }
  if (!Fields[kFieldX].Found || !Fields[kFieldY].Found ||
      Fields[kFieldX].ReportId != Fields[kFieldY].ReportId ||
      Fields[kFieldX].Max <= Fields[kFieldX].Min || Fields[kFieldY].Max <= Fields[kFieldY].Min) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

/// The field's value in Report (its data after the id); FALSE when the report is too short.
BOOLEAN ReadField(const UINT8 *Report, UINTN Length, const FIELD &F, INT64 *Value) {
  if (((UINTN)F.Offset + F.Size + 7) / 8 > Length) {
    return FALSE;
  }
  UINT64 Raw = 0;
  for (UINTN Bit = 0; Bit < F.Size; Bit++) {
    UINTN At = F.Offset + Bit;
    Raw |= (UINT64)((Report[At / 8] >> (At % 8)) & 1) << Bit;
  }
  if (F.Signed && ((Raw >> (F.Size - 1)) & 1) != 0) {
    Raw |= ~(UINT64)0 << F.Size;
  }
  *Value = (INT64)Raw;
  return TRUE;
}

struct TABLET {
  EFI_ABSOLUTE_POINTER_PROTOCOL Protocol; // first: This is the tablet
  EFI_ABSOLUTE_POINTER_MODE Mode;
  EFI_USB_IO_PROTOCOL *UsbIo;
  UINT8 Endpoint;
  LAYOUT Layout;
  EFI_ABSOLUTE_POINTER_STATE State; // as the reports left it
  BOOLEAN Changed;                  // since the last GetState
};

TABLET mTablets[kMaxTablets];
UINTN mTabletCount = 0;

/// The position within the logical range, moved to start at 0 (the protocol's range is unsigned).
UINT64 RangePosition(INT64 Value, const FIELD &F) {
  Value = Value < F.Min ? F.Min : (Value > F.Max ? F.Max : Value);
  return (UINT64)(Value - F.Min);
}

EFI_STATUS EFIAPI OnReport(IN VOID *Data, IN UINTN DataLength, IN VOID *Context, IN UINT32 Status) {
  TABLET *Tablet = static_cast<TABLET *>(Context);
  const UINT8 *Report = static_cast<const UINT8 *>(Data);
  const FIELD *Fields = Tablet->Layout.Fields;
  if (Status != 0 || Report == nullptr) {
    return EFI_SUCCESS; // a failed transfer: the next one counts
  }
  if (Tablet->Layout.UsesIds) {
    if (DataLength == 0 || Report[0] != Fields[kFieldX].ReportId) {
      return EFI_SUCCESS; // another report of the device
    }
    Report++;
    DataLength--;
  }
  INT64 X = 0, Y = 0, Button = 0;
  if (!ReadField(Report, DataLength, Fields[kFieldX], &X) ||
      !ReadField(Report, DataLength, Fields[kFieldY], &Y)) {
    return EFI_SUCCESS; // a short report is dropped whole
  }
  EFI_ABSOLUTE_POINTER_STATE State = {RangePosition(X, Fields[kFieldX]),
                                      RangePosition(Y, Fields[kFieldY]), 0, 0};
  const UINT32 Bits[] = {EFI_ABSP_TouchActive, EFI_ABS_AltActive};
  for (UINTN I = 0; I < 2; I++) {
    const FIELD &F = Fields[kFieldButton1 + I];
    if (F.Found && F.ReportId == Fields[kFieldX].ReportId &&
        ReadField(Report, DataLength, F, &Button) && Button != 0) {
      State.ActiveButtons |= Bits[I];
    }
  }
  if (State.CurrentX != Tablet->State.CurrentX || State.CurrentY != Tablet->State.CurrentY ||
      State.ActiveButtons != Tablet->State.ActiveButtons) {
    Tablet->State = State;
    Tablet->Changed = TRUE;
    gBS->SignalEvent(Tablet->Protocol.WaitForInput);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabletReset(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This, IN BOOLEAN) {
  TABLET *Tablet = reinterpret_cast<TABLET *>(This);
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  Tablet->Changed = FALSE;
  gBS->RestoreTPL(Old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabletGetState(IN EFI_ABSOLUTE_POINTER_PROTOCOL *This,
                                 OUT EFI_ABSOLUTE_POINTER_STATE *State) {
  if (This == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TABLET *Tablet = reinterpret_cast<TABLET *>(This);
  // The reports come in a timer's callback: take the state as one.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  BOOLEAN Changed = Tablet->Changed;
  *State = Tablet->State;
  Tablet->Changed = FALSE;
  gBS->RestoreTPL(Old);
  return Changed ? EFI_SUCCESS : EFI_NOT_READY;
}

/// A standard GET_DESCRIPTOR into pool memory the caller frees; NULL when the device refuses.
UINT8 *GetDescriptor(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 RequestType, UINT8 Type, UINT16 Index,
                     UINT16 Length) {
  UINT8 *Buffer = static_cast<UINT8 *>(MemAllocZeroed(Length));
  if (Buffer == nullptr) {
    return nullptr;
  }
  UINT32 UsbStatus = 0;
  EFI_USB_DEVICE_REQUEST Request = {RequestType, kGetDescriptor, (UINT16)(Type << 8), Index,
                                    Length};
  if (EFI_ERROR(UsbIo->UsbControlTransfer(UsbIo, &Request, EfiUsbDataIn, kControlTimeoutMs, Buffer,
                                          Length, &UsbStatus)) ||
      UsbStatus != 0) {
    FreeAndNull(reinterpret_cast<VOID **>(&Buffer));
  }
  return Buffer;
}

/// The length of the interface's report descriptor, from the HID descriptor that follows it in the
/// configuration; 0: none.
UINT16 ReportDescriptorLength(EFI_USB_IO_PROTOCOL *UsbIo,
                              const EFI_USB_INTERFACE_DESCRIPTOR &Interface) {
  UINT8 *Head = GetDescriptor(UsbIo, kDeviceToHost, kConfigurationType, 0, 9);
  if (Head == nullptr) {
    return 0;
  }
  UINT16 Total = (UINT16)(Head[2] | (Head[3] << 8));
  FreeAndNull(reinterpret_cast<VOID **>(&Head));
  if (Total < 9 || Total > kMaxConfiguration) {
    return 0;
  }
  UINT8 *Config = GetDescriptor(UsbIo, kDeviceToHost, kConfigurationType, 0, Total);
  if (Config == nullptr) {
    return 0;
  }
  UINT16 Length = 0;
  BOOLEAN Ours = FALSE;
  for (UINTN At = 0; At + 2 <= Total && Config[At] >= 2 && Config[At] <= Total - At;
       At += Config[At]) {
    const UINT8 *D = Config + At;
    if (D[1] == kInterfaceType && D[0] >= 4) {
      Ours = D[2] == Interface.InterfaceNumber && D[3] == Interface.AlternateSetting;
    } else if (Ours && D[1] == kHidType && D[0] >= 6) {
      // The class descriptors it names: a type and a length each, from byte 6.
      for (UINTN E = 6; E + 3 <= D[0] && E < 6 + 3 * (UINTN)D[5]; E += 3) {
        if (D[E] == kReportType) {
          Length = (UINT16)(D[E + 1] | (D[E + 2] << 8));
          break;
        }
      }
      break;
    }
  }
  FreeAndNull(reinterpret_cast<VOID **>(&Config));
  return Length <= kMaxReportDescriptor ? Length : 0;
}

/// The tablet on Handle started when its report descriptor names an absolute X and Y.
EFI_STATUS StartTablet(EFI_HANDLE Handle, EFI_USB_IO_PROTOCOL *UsbIo,
                       const EFI_USB_INTERFACE_DESCRIPTOR &Interface) {
  // A boot keyboard types, a boot mouse moves relatively (the boot mice's own).
  if (Interface.InterfaceSubClass == kBootSubClass &&
      (Interface.InterfaceProtocol == kBootKeyboard || Interface.InterfaceProtocol == kBootMouse)) {
    return EFI_UNSUPPORTED;
  }
  UINT16 MaxPacket = 0;
  UINT8 Interval = 0;
  UINT8 Endpoint = UsbFindInterruptIn(UsbIo, Interface.NumEndpoints, &MaxPacket, &Interval);
  UINT16 Length = ReportDescriptorLength(UsbIo, Interface);
  if (Endpoint == 0 || Length == 0 || mTabletCount == kMaxTablets) {
    return EFI_UNSUPPORTED;
  }
  UINT8 *Descriptor =
      GetDescriptor(UsbIo, kInterfaceToHost, kReportType, Interface.InterfaceNumber, Length);
  if (Descriptor == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  TABLET *Tablet = &mTablets[mTabletCount];
  ZeroMem(Tablet, sizeof(*Tablet));
  EFI_STATUS Status = ParseReportDescriptor(Descriptor, Length, &Tablet->Layout);
  FreeAndNull(reinterpret_cast<VOID **>(&Descriptor));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const FIELD *Fields = Tablet->Layout.Fields;
  Tablet->UsbIo = UsbIo;
  Tablet->Endpoint = Endpoint;
  Tablet->Mode.AbsoluteMaxX = (UINT64)(Fields[kFieldX].Max - Fields[kFieldX].Min);
  Tablet->Mode.AbsoluteMaxY = (UINT64)(Fields[kFieldY].Max - Fields[kFieldY].Min);
  Tablet->Mode.Attributes = Fields[kFieldButton2].Found ? EFI_ABSP_SupportsAltActive : 0;
  Tablet->Protocol.Reset = TabletReset;
  Tablet->Protocol.GetState = TabletGetState;
  Tablet->Protocol.Mode = &Tablet->Mode;
  UINTN ReportLength = MaxPacket == 0 || MaxPacket > 64 ? 64 : MaxPacket;
  USB_REPORTS Reports = {
      UsbIo, Interface.InterfaceNumber, Endpoint, Interval, ReportLength, OnReport, Tablet};
  Status = UsbStartReports(Handle, &Reports, &gEfiAbsolutePointerProtocolGuid, &Tablet->Protocol,
                           &Tablet->Protocol.WaitForInput);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mTabletCount++;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS UsbTabletsStart(UINTN *Started) {
  return UsbStartInterfaces(&gEfiAbsolutePointerProtocolGuid, StartTablet, Started);
}
