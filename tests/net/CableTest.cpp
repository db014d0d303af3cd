// The DHCP link against the scripted DHCP4 instance: the lease with its
// default route, the waits in virtual time, and every failing step's status
// with the result left as it was and the child destroyed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/uefi/Protocol/Dhcp4.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"

namespace {

using sim::Dhcp4Script;
using Outcome = sim::Dhcp4Script::Outcome;

class CableTest : public nettest::NetClientTest {
protected:
  EFI_HANDLE AddDevice(const Dhcp4Script &Script) {
    return sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x45, 0x10}, Script);
  }

  /// Runs Start and frees the route entry of a lease; the virtual seconds it took.
  double StartOn(EFI_HANDLE Device, EFI_STATUS *Status) {
    // The virtual clock counts units of 100 ns, so 1e7 of them make a second: a three-second wait
    // adds 30,000,000.
    uint64_t Before = sim::Now100ns();
    *Status = Cable->Start(Cable, Device, &Result);
    return (double)(sim::Now100ns() - Before) / 1e7;
  }

  // A successful Start hands the route table to its caller. Freeing it here covers each test that
  // uses Result, including one that stops early at a failed assertion.
  void TearDown() override {
    FreeAndNull(&Result.RouteTable);
    NetClientTest::TearDown();
  }

  // The 0xA5 pattern makes a stray write to the result visible. The route table is null instead,
  // because TearDown passes that pointer to FreeAndNull and the pattern is no address of a pool
  // block.
  static EFI_IP4_IPCONFIG_DATA Untouched() {
    EFI_IP4_IPCONFIG_DATA Marker;
    std::memset(&Marker, 0xA5, sizeof(Marker));
    Marker.RouteTable = nullptr;
    return Marker;
  }

  EFI_IP4_IPCONFIG_DATA Result = Untouched();
};

TEST_F(CableTest, LeaseComesWithOneDefaultRouteAndTheParameterRequestList) {
  Dhcp4Script Script;
  Script.Address = {192, 0, 2, 33};
  Script.Router = {192, 0, 2, 254};
  // The server answers after three virtual seconds. The bounds of 3 to 4 show that Start waits for
  // it and then returns soon, with some room for the step of its wait.
  Script.DelaySeconds = 3;
  EFI_HANDLE Device = AddDevice(Script);
  EFI_STATUS Status;
  double Seconds = StartOn(Device, &Status);
  ASSERT_EQ(Status, EFI_SUCCESS);
  EXPECT_GE(Seconds, 3.0);
  EXPECT_LT(Seconds, 4.0);
  EXPECT_EQ(std::vector<uint8_t>(Result.StationAddress.Addr, Result.StationAddress.Addr + 4),
            (std::vector<uint8_t>{192, 0, 2, 33}));
  EXPECT_EQ(std::vector<uint8_t>(Result.SubnetMask.Addr, Result.SubnetMask.Addr + 4),
            (std::vector<uint8_t>{255, 255, 255, 0}));
  // These two checks are assertions because the entry is read right after them.
  ASSERT_EQ(Result.RouteTableSize, 1u);
  ASSERT_NE(Result.RouteTable, nullptr);
  const EFI_IP4_ROUTE_TABLE &Route = Result.RouteTable[0];
  const uint8_t Zero[4] = {};
  // An all-zero subnet and mask match every destination, which makes this the default route; the
  // gateway is the router from the script.
  EXPECT_EQ(std::memcmp(Route.SubnetAddress.Addr, Zero, 4), 0);
  EXPECT_EQ(std::memcmp(Route.SubnetMask.Addr, Zero, 4), 0);
  const uint8_t Router[4] = {192, 0, 2, 254};
  EXPECT_EQ(std::memcmp(Route.GatewayAddress.Addr, Router, 4), 0);

  sim::Dhcp4Activity Activity = sim::Dhcp4ActivityOf(Device);
  // The bytes are compared whole and in order, so the same requests in another order would fail as
  // well.
  EXPECT_EQ(Activity.OptionBytes, (std::vector<uint8_t>{0x37, 0x03, 0x01, 0x03, 0x06}));
  EXPECT_EQ(Activity.Starts, 1u);
  EXPECT_EQ(sim::NetLiveChildren(Device), 0u) << "the DHCP4 child outlived Start";
  EXPECT_TRUE(Logged("Cable_Init start success:"));
  EXPECT_TRUE(Logged("    192.0.2.33"));
  EXPECT_TRUE(Logged("    255.255.255.0"));
  EXPECT_TRUE(Logged("    192.0.2.254"));
}

TEST_F(CableTest, AlreadyBoundReturnsTheLeaseWithoutSendingAnything) {
  Dhcp4Script Script;
  Script.What = Outcome::AlreadyBound;
  EFI_HANDLE Device = AddDevice(Script);
  EFI_STATUS Status;
  double Seconds = StartOn(Device, &Status);
  ASSERT_EQ(Status, EFI_SUCCESS);
  // Exactly zero means that Start did not stall even once.
  EXPECT_EQ(Seconds, 0.0);
  sim::Dhcp4Activity Activity = sim::Dhcp4ActivityOf(Device);
  // With a lease already in place the client neither configures nor starts DHCP again. It still
  // has to build the route table from that lease, as the size below shows.
  EXPECT_EQ(Activity.Configures, 0u);
  EXPECT_EQ(Activity.Starts, 0u);
  // The script sets no address, so the final 2 comes from its default one.
  EXPECT_EQ(Result.StationAddress.Addr[3], 2);
  EXPECT_EQ(Result.RouteTableSize, 1u);
  EXPECT_TRUE(Logged("Cable_Init DHCP already complete!"));
}

TEST_F(CableTest, FailingLinksLeaveTheResultAndDestroyTheChild) {
  // Equal bounds demand an exact time, and a null message leaves the log unchecked. The first
  // change of the second may come at once or after nearly a full second, so the eleventh falls 10
  // to 11 seconds after the start; a half-second stall can add up to 0.5, which gives the 11.5.
  struct {
    const char *Name;
    Outcome What;
    bool StoppedClock;
    EFI_STATUS Status;
    double MinSeconds, MaxSeconds; ///< Virtual time Start takes.
    const char *Message;
  } Cases[] = {
      // The eleventh change of the clock's second ends the wait.
      {"no server", Outcome::NoServer, false, EFI_TIMEOUT, 10.0, 11.5,
       "Cable_Init timeout fail -EFI_TIMEOUT!"},
      // A clock that never moves: 22 stalls of half a second.
      {"stopped clock", Outcome::NoServer, true, EFI_TIMEOUT, 11.0, 11.0,
       "Cable_Init timeout fail -EFI_TIMEOUT!"},
      {"ends not bound", Outcome::EndsNotBound, false, EFI_NO_MAPPING, 2.0, 2.5, nullptr},
      {"start fails", Outcome::StartFails, false, EFI_NO_MEDIA, 0.0, 0.0,
       "Cable_Init start fail -EFI_NO_MEDIA!"},
  };
  for (const auto &Case : Cases) {
    // Only the clock that tells the time of day stands still. The virtual time measured by StartOn
    // still moves with each stall, so 22 stalls of 0.5 seconds come to 11.0.
    if (Case.StoppedClock) {
      FixClock({2026, 12, 28, 6, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0});
    }
    Dhcp4Script Script;
    Script.What = Case.What;
    // Set for every row, but it decides the status only in the row whose start fails.
    Script.StartStatus = EFI_NO_MEDIA;
    EFI_HANDLE Device = AddDevice(Script);
    // Result is carried from row to row. Since every row must leave it alone, it still holds the
    // marker pattern at the end.
    const EFI_IP4_IPCONFIG_DATA Before = Result;
    EFI_STATUS Status;
    double Seconds = StartOn(Device, &Status);
    // Runs for every row, so a stopped clock does not reach the next one.
    RestoreClock();
    EXPECT_EQ(Status, Case.Status) << Case.Name;
    EXPECT_GE(Seconds, Case.MinSeconds) << Case.Name;
    EXPECT_LE(Seconds, Case.MaxSeconds) << Case.Name;
    // Comparing the bytes also covers the route table pointer, so a table that was allocated and
    // left in the result would show.
    EXPECT_EQ(std::memcmp(&Result, &Before, sizeof(Result)), 0) << Case.Name;
    EXPECT_EQ(sim::NetLiveChildren(Device), 0u) << Case.Name;
    EXPECT_EQ(sim::OpenEvents(), 0u) << Case.Name << ": the completion event was left open";
    if (Case.Message != nullptr) {
      EXPECT_TRUE(Logged(Case.Message)) << Case.Name;
    }
  }
}

TEST_F(CableTest, NullArgumentsAreRefused) {
  EFI_HANDLE Device = AddDevice(Dhcp4Script());
  // The object is passed explicitly, so a null one can be tested while the function is still
  // reached through the real Cable.
  EXPECT_EQ(Cable->Start(nullptr, Device, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cable->Start(Cable, nullptr, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cable->Start(Cable, Device, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Logged("Cable_Init invalid parameters!"));
  // No Configure call was made, so the refusals came before any work on the device.
  EXPECT_EQ(sim::Dhcp4ActivityOf(Device).Configures, 0u);
}

TEST_F(CableTest, DeviceWithoutDhcpBindingGivesItsStatus) {
  // The client's own handle carries no DHCP4 service binding.
  EFI_STATUS Status = Cable->Start(Cable, ClientHandle, &Result);
  // The status of the failed child creation reaches the caller as it is.
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_TRUE(Logged("Cable_Init create service child fail -EFI_UNSUPPORTED!"));
}

TEST_F(CableTest, DeviceHandleListsTheDhcpDevicesAndStopSucceeds) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // No device has been added yet, so the list is empty and the call reports EFI_NOT_FOUND instead
  // of success with a count of zero.
  EXPECT_EQ(Cable->DeviceHandle(Cable, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_TRUE(Logged("Locate Handle Buffer support Ip4 Config2 = EFI_NOT_FOUND"));
  EFI_HANDLE First = AddDevice(Dhcp4Script());
  // Another last address byte makes this a separate device. The handles are expected in the order
  // in which the devices were added.
  EFI_HANDLE Second = sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x45, 0x11});
  ASSERT_EQ(Cable->DeviceHandle(Cable, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], First);
  EXPECT_EQ(Handles[1], Second);
  // The array belongs to the caller and is freed; the handles in it still belong to their devices.
  FreeAndNull(&Handles);
  EXPECT_EQ(Cable->Stop(Cable), EFI_SUCCESS);
}

TEST_F(CableTest, AllocationFailuresLeaveNothingBehind) {
  EFI_HANDLE Device = AddDevice(Dhcp4Script());
  // Each round fails one later allocation until Start needs fewer than Nth and succeeds. If it
  // made four, rounds 1 to 4 would fail and round 5 would end the loop. The limit of 16 keeps the
  // loop finite.
  for (size_t Nth = 1; Nth < 16; Nth++) {
    sim::PoolStats Before = sim::Pool();
    sim::FailAllocation(Nth);
    // A fresh result for each round keeps the null check on the route table independent of the
    // rounds before.
    EFI_IP4_IPCONFIG_DATA Local = Untouched();
    EFI_STATUS Status = Cable->Start(Cable, Device, &Local);
    // Disarmed before anything else runs, because a Start that succeeded has not used up the
    // failure and a later allocation would meet it.
    sim::FailAllocation(0);
    if (Status == EFI_SUCCESS) {
      // TearDown frees the table of Result, not of this local, so the lease of the successful
      // round is freed here.
      FreeAndNull(&Local.RouteTable);
      break;
    }
    EXPECT_EQ(Local.RouteTable, nullptr) << "allocation " << Nth;
    EXPECT_EQ(sim::Pool().Blocks, Before.Blocks) << "allocation " << Nth;
    EXPECT_EQ(sim::NetLiveChildren(Device), 0u) << "allocation " << Nth;
  }
}

} // namespace
