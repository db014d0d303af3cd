// The launcher's USB tablet over a scripted HID interface: which report
// descriptors give an Absolute Pointer, and where a report's X, Y and buttons
// are read from. OVMF's own tablet (qemu's) is the qemu tests'.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/efi/launcher/UsbTablet.h"
#include "platform/uefi/Protocol/AbsolutePointer.h"
#include "platform/uefi/Protocol/UsbIo.h"
#include "tests/qemu/FakeUsbInterface.h"
#include "tests/support/PlatformFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

/// One HID interface (not a boot one) with one interrupt IN endpoint.
struct FakeTablet {
  EFI_USB_IO_PROTOCOL UsbIo = {};
  Bytes Configuration;
  Bytes Report;
};
FakeTablet mFake;

EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *, EFI_USB_DEVICE_REQUEST *Request,
                                  EFI_USB_DATA_DIRECTION, UINT32, VOID *Data, UINTN Length,
                                  UINT32 *Status) {
  *Status = 0;
  if (Request->Request != 0x06) {
    return EFI_SUCCESS; // SET_IDLE
  }
  const Bytes &Source = Request->Value == 0x0200 ? mFake.Configuration : mFake.Report;
  if (Request->Value != 0x0200 && Request->Value != 0x2200) {
    return EFI_DEVICE_ERROR;
  }
  memcpy(Data, Source.data(), Length < Source.size() ? Length : Source.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterfaceDescriptor(EFI_USB_IO_PROTOCOL *, EFI_USB_INTERFACE_DESCRIPTOR *Out) {
  *Out = {9, 4, 0, 0, 1, 0x03, 0x00, 0x00, 0}; // HID, no boot protocol
  return EFI_SUCCESS;
}

/// The configuration: its header, the interface, its HID descriptor (when Hid) naming a report
/// descriptor of ReportLength, the endpoint.
Bytes Configuration(size_t ReportLength, bool Hid) {
  Bytes Out = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0x03, 0x00, 0x00, 0};
  if (Hid) {
    Bytes HidDescriptor = {
        9, 0x21, 0x11, 0x01, 0, 1, 0x22, (UINT8)ReportLength, (UINT8)(ReportLength >> 8)};
    Out.insert(Out.end(), HidDescriptor.begin(), HidDescriptor.end());
  }
  Bytes Endpoint = {7, 5, 0x81, 0x03, 8, 0, 10};
  Out.insert(Out.end(), Endpoint.begin(), Endpoint.end());
  Out[2] = (UINT8)Out.size();
  return Out;
}

// Three buttons and five bits of padding, X and Y of 16 bits in 0..0x7FFF,
// a relative wheel: a tablet as qemu's reports.
const Bytes kTablet = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                       0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                       0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
                       0x00, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x09, 0x38, 0x15,
                       0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0};
// Report 1 another control's; report 2 two buttons, two bits of padding, X
// and Y of 12 bits named with their page (four-byte usages), four bits of padding.
const Bytes kTabletWithIds = {
    0x85, 0x01, 0x05, 0x0C, 0x09, 0xE9, 0x15, 0x00, 0x25, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
    0x85, 0x02, 0x05, 0x09, 0x09, 0x01, 0x09, 0x02, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02, 0x75, 0x02,
    0x95, 0x01, 0x81, 0x03, 0x0B, 0x30, 0x00, 0x01, 0x00, 0x0B, 0x31, 0x00, 0x01, 0x00, 0x15, 0x00,
    0x26, 0xFF, 0x0F, 0x75, 0x0C, 0x95, 0x02, 0x81, 0x02, 0x75, 0x04, 0x95, 0x01, 0x81, 0x03};
// X and Y of 16 bits in -1000..1000, after a push and pop and a long item;
// a field of no bits counted 65535 times before them.
const Bytes kSignedRange = {0x05, 0x01, 0xA4, 0x75, 0x00, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xB4,
                            0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x09, 0x30, 0x09, 0x31, 0x16, 0x18,
                            0xFC, 0x26, 0xE8, 0x03, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02};

Bytes With(Bytes Base, size_t At, Bytes Replacement) {
  std::copy(Replacement.begin(), Replacement.end(), Base.begin() + (long)At);
  return Base;
}

class UsbTabletTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }

  /// Starts the tablets over a fresh interface with Report as its report descriptor.
  EFI_ABSOLUTE_POINTER_PROTOCOL *Start(const Bytes &Report, bool Hid = true) {
    mFake = FakeTablet();
    mFake.UsbIo = fakeusb::UsbIo(ControlTransfer, InterfaceDescriptor);
    mFake.Configuration = Configuration(Report.size(), Hid);
    mFake.Report = Report;
    Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiUsbIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mFake.UsbIo),
              EFI_SUCCESS);
    UINTN Started = 0;
    EXPECT_EQ(UsbTabletsStart(&Started), EFI_SUCCESS);
    EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer = nullptr;
    EFI_STATUS Found = Bs->HandleProtocol(Handle, &gEfiAbsolutePointerProtocolGuid,
                                          reinterpret_cast<VOID **>(&Pointer));
    EXPECT_EQ(Started, Found == EFI_SUCCESS ? 1u : 0u);
    return Found == EFI_SUCCESS ? Pointer : nullptr;
  }

  void Stop(EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer) {
    if (Pointer != nullptr) {
      EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiAbsolutePointerProtocolGuid, Pointer),
                EFI_SUCCESS);
      EXPECT_EQ(Bs->CloseEvent(Pointer->WaitForInput), EFI_SUCCESS);
    }
    EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiUsbIoProtocolGuid, &mFake.UsbIo),
              EFI_SUCCESS);
  }

  EFI_HANDLE Handle = nullptr;
};

TEST_F(UsbTabletTest, ReadsWhereTheReportDescriptorPutsXYAndTheButtons) {
  struct Case {
    const char *Name;
    Bytes Descriptor;
    UINT64 MaxX, MaxY;
    Bytes Report; // one the tablet takes
    UINT64 X, Y;
    UINT32 Buttons;
    Bytes Ignored; // one it drops: short, or another report's
  } Cases[] = {
      {"qemu's tablet",
       kTablet,
       0x7FFF,
       0x7FFF,
       {0x01, 0xBC, 0x6C, 0x34, 0x12, 0xFF},
       0x6CBC,
       0x1234,
       EFI_ABSP_TouchActive,
       {0x00, 0x10, 0x00, 0x10}},
      {"report ids, 12-bit fields",
       kTabletWithIds,
       0xFFF,
       0xFFF,
       {0x02, 0xC2, 0xAB, 0x23, 0x01},
       0xABC,
       0x123,
       EFI_ABS_AltActive,
       {0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"a signed range starts at 0",
       kSignedRange,
       2000,
       2000,
       {0x00, 0x00, 0xE8, 0x03},
       1000,
       2000,
       0,
       {0x00, 0x00, 0x00}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer = Start(C.Descriptor);
    ASSERT_NE(Pointer, nullptr);
    EXPECT_EQ(Pointer->Mode->AbsoluteMinX, 0u);
    EXPECT_EQ(Pointer->Mode->AbsoluteMaxX, C.MaxX);
    EXPECT_EQ(Pointer->Mode->AbsoluteMaxY, C.MaxY);
    ASSERT_NE(fakeusb::gInterrupt.OnReport, nullptr);
    auto Send = [](Bytes Report, UINT32 Status) {
      fakeusb::gInterrupt.OnReport(Report.data(), Report.size(), fakeusb::gInterrupt.Context,
                                   Status);
    };
    EFI_ABSOLUTE_POINTER_STATE State = {};
    EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY) << "no report yet";

    Send(C.Ignored, 0);
    EXPECT_EQ(Bs->CheckEvent(Pointer->WaitForInput), EFI_NOT_READY);
    Send(C.Report, 0);
    EXPECT_EQ(Bs->CheckEvent(Pointer->WaitForInput), EFI_SUCCESS);
    ASSERT_EQ(Pointer->GetState(Pointer, &State), EFI_SUCCESS);
    EXPECT_EQ(State.CurrentX, C.X);
    EXPECT_EQ(State.CurrentY, C.Y);
    EXPECT_EQ(State.ActiveButtons, C.Buttons);
    // The same report again, or a failed transfer, changes nothing.
    Send(C.Report, 0);
    Send(C.Report, 1);
    EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY);
    Stop(Pointer);
  }
}

TEST_F(UsbTabletTest, AnInterfaceThatReadsAsNoTabletIsLeftAlone) {
  struct Case {
    const char *Name;
    Bytes Descriptor;
    bool Hid;
  } Cases[] = {
      // Input Data, Var, Rel for X and Y: a mouse without the boot protocol.
      {"relative X and Y", With(kTablet, 47, {0x81, 0x06}), true},
      {"the descriptor ends inside an item", Bytes(kTablet.begin(), kTablet.begin() + 42), true},
      {"a long item past the end", {0x05, 0x01, 0x09, 0x30, 0xFE, 0x20, 0x00, 0x01}, true},
      // Report id 0 is reserved.
      {"report id 0", With(kTabletWithIds, 0, {0x85, 0x00}), true},
      // The second Report ID moved in front of Y's usage puts Y into report 3.
      {"X and Y in two reports",
       {0x05, 0x01, 0x85, 0x01, 0x09, 0x30, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75,
        0x10, 0x95, 0x01, 0x81, 0x02, 0x85, 0x03, 0x09, 0x31, 0x81, 0x02},
       true},
      {"a pop without a push", With(kSignedRange, 2, {0xB4}), true},
      {"no range", With(kTablet, 40, {0x25, 0x00, 0x00}), true},
      // A value of 2^32 - 1 bits, four billion times, before X and Y: past any report.
      {"a field larger than any report",
       {0x05, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x09,
        0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02},
       true},
      {"no HID descriptor", kTablet, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer = Start(C.Descriptor, C.Hid);
    EXPECT_EQ(Pointer, nullptr);
    EXPECT_EQ(fakeusb::gInterrupt.OnReport, nullptr) << "the endpoint is not polled";
    Stop(Pointer);
  }
}

} // namespace
