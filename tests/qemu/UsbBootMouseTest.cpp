// The launcher's USB boot mouse over a scripted USB interface: the Simple
// Pointer it installs, fed by the interface's interrupt reports. OVMF's own
// mouse is the qemu kit check's.
#include <gtest/gtest.h>

#include "platform/efi/launcher/UsbBootMouse.h"
#include "platform/uefi/Protocol/SimplePointer.h"
#include "platform/uefi/Protocol/UsbIo.h"
#include "tests/qemu/FakeUsbInterface.h"
#include "tests/support/PlatformFixture.h"

namespace {

/// One boot-protocol mouse interface with one interrupt IN endpoint.
struct FakeMouse {
  EFI_USB_IO_PROTOCOL UsbIo = {};
};
FakeMouse mFake;

EFI_STATUS EFIAPI ControlTransfer(EFI_USB_IO_PROTOCOL *, EFI_USB_DEVICE_REQUEST *,
                                  EFI_USB_DATA_DIRECTION, UINT32, VOID *, UINTN, UINT32 *Status) {
  *Status = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterfaceDescriptor(EFI_USB_IO_PROTOCOL *, EFI_USB_INTERFACE_DESCRIPTOR *Out) {
  *Out = {9, 4, 0, 0, 1, 0x03, 0x01, 0x02, 0}; // HID, boot, mouse
  return EFI_SUCCESS;
}

class UsbBootMouseTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    return support::PlatformOptions::WithoutHii();
  }

  void SetUp() override {
    PlatformTest::SetUp();
    mFake.UsbIo = fakeusb::UsbIo(ControlTransfer, InterfaceDescriptor);
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiUsbIoProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mFake.UsbIo),
              EFI_SUCCESS);
  }

  void TearDown() override {
    if (Pointer != nullptr) {
      EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiSimplePointerProtocolGuid, Pointer),
                EFI_SUCCESS);
      EXPECT_EQ(Bs->CloseEvent(Pointer->WaitForInput), EFI_SUCCESS);
    }
    EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &gEfiUsbIoProtocolGuid, &mFake.UsbIo),
              EFI_SUCCESS);
    PlatformTest::TearDown();
  }

  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
};

TEST_F(UsbBootMouseTest, AReportWakesWhoeverWaitsOnThePointer) {
  UINTN Started = 0;
  ASSERT_EQ(UsbBootMiceStart(&Started), EFI_SUCCESS);
  ASSERT_EQ(Started, 1u);
  ASSERT_EQ(Bs->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid,
                               reinterpret_cast<VOID **>(&Pointer)),
            EFI_SUCCESS);
  ASSERT_NE(fakeusb::gInterrupt.OnReport, nullptr);
  EXPECT_EQ(Bs->CheckEvent(Pointer->WaitForInput), EFI_NOT_READY) << "nothing moved yet";

  UINT8 Report[4] = {0x01, 5, (UINT8)-3, 1}; // left button, right 5, up 3, wheel away
  EXPECT_EQ(fakeusb::gInterrupt.OnReport(Report, sizeof(Report), fakeusb::gInterrupt.Context, 0),
            EFI_SUCCESS);
  // Signalled: a WaitForEvent on it returns.
  EXPECT_EQ(Bs->CheckEvent(Pointer->WaitForInput), EFI_SUCCESS);

  EFI_SIMPLE_POINTER_STATE State = {};
  ASSERT_EQ(Pointer->GetState(Pointer, &State), EFI_SUCCESS);
  EXPECT_EQ(State.RelativeMovementX, 5);
  EXPECT_EQ(State.RelativeMovementY, -3);
  EXPECT_EQ(State.RelativeMovementZ, -1);
  EXPECT_TRUE(State.LeftButton);
  EXPECT_FALSE(State.RightButton);
  EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY);

  // A failed or short transfer brings nothing to wake for.
  EXPECT_EQ(fakeusb::gInterrupt.OnReport(Report, 2, fakeusb::gInterrupt.Context, 0), EFI_SUCCESS);
  EXPECT_EQ(fakeusb::gInterrupt.OnReport(Report, sizeof(Report), fakeusb::gInterrupt.Context, 1),
            EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Pointer->WaitForInput), EFI_NOT_READY);
}

} // namespace
