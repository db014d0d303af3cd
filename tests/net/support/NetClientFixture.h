// The network client's links of the fixture chain: the platform link with an
// image handle, the hosted network reset, the debug log installed and the
// client's interfaces installed on their handle. The namespace link adds a
// device and the network of a namespace test, and skips where the test
// program does not run in a namespace of its own.
#pragma once

#include <algorithm>
#include <string>

#include "net/NetClient.h"
#include "net/NetInternal.h"
#include "sim/net/SimNet.h"
#include "tests/net/support/TestNetwork.h"
#include "tests/support/PlatformFixture.h"

namespace nettest {

class NetClientTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options = support::PlatformOptions::WithoutHii();
    Options.ImageHandle = true;
    return Options;
  }

  void SetUp() override {
    PlatformTest::SetUp();
    sim::NetReset();
    ZeroMem(&gNetShared, sizeof(gNetShared));
    ASSERT_EQ(sim::InstallDebugLog(), EFI_SUCCESS);
    ASSERT_EQ(InstallNetClientProtocols(ImageHandle, &ClientHandle), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(ClientHandle, &gVelkCableProtocolGuid,
                                 reinterpret_cast<VOID **>(&Cable)),
              EFI_SUCCESS);
    ASSERT_EQ(
        Bs->HandleProtocol(ClientHandle, &gVelkDnsProtocolGuid, reinterpret_cast<VOID **>(&Dns)),
        EFI_SUCCESS);
    mGetTime = sim::SystemTable()->RuntimeServices->GetTime;
  }

  void TearDown() override {
    RestoreClock();
    EXPECT_EQ(NetClientShutdown(), EFI_SUCCESS);
    EXPECT_EQ(sim::NetLiveChildren(), 0u) << "network children left";
    EXPECT_EQ(sim::Udp4UnrecycledRxData(), 0u) << "receive buffers not recycled";
    sim::NetReset();
    PlatformTest::TearDown();
  }

  /// GetTime answers Time from now on, whatever the virtual clock does.
  void FixClock(const EFI_TIME &Time) {
    mFixedTime = Time;
    sim::SystemTable()->RuntimeServices->GetTime = FixedGetTime;
  }

  /// GetTime follows the virtual clock again.
  void RestoreClock() { sim::SystemTable()->RuntimeServices->GetTime = mGetTime; }

  /// True when the client wrote Line to the debug log.
  static bool Logged(const std::string &Line) {
    const auto &Lines = sim::DebugLines();
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }

  EFI_HANDLE ClientHandle = nullptr;
  VELK_CABLE_PROTOCOL *Cable = nullptr;
  VELK_DNS_PROTOCOL *Dns = nullptr;

private:
  static EFI_STATUS EFIAPI FixedGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
    (void)Capabilities;
    if (Time == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Time = mFixedTime;
    return EFI_SUCCESS;
  }

  static inline EFI_TIME mFixedTime = {};
  decltype(EFI_RUNTIME_SERVICES::GetTime) mGetTime = nullptr;
};

/// A namespace test: one device, lo and the veth pair up, nothing started yet.
class NetNamespaceTest : public NetClientTest {
protected:
  void SetUp() override {
    NetClientTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    std::string Why;
    if (!sim::NetInTestNamespace(&Why)) {
      GTEST_SKIP() << "needs a network namespace of its own: " << Why;
    }
    ASSERT_TRUE(Network.BringUp(&Why)) << Why;
    Device = sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x45, 0x01});
    ASSERT_NE(Device, nullptr);
  }

  void TearDown() override {
    NetClientTest::TearDown();
    Network.StopAll();
  }

  TestNetwork Network;
  EFI_HANDLE Device = nullptr;
};

} // namespace nettest
