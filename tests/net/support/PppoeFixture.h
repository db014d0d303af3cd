// The PPPoE link's fixture: the network client with one device on an
// in-process wire, the board's delay port (its reads move the virtual clock
// and dispatch), and builders for the frames an access concentrator sends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/Pppoe.h"
#include "sim/board/Board.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kClientMac[6] = {0x02, 0x00, 0x5E, 0x00, 0x48, 0x01};
inline constexpr uint8_t kAcMac[6] = {0x02, 0x00, 0x5E, 0x00, 0x48, 0xAC};
inline constexpr uint16_t kSessionId = 0x1234;

inline void Put16(Bytes &Out, uint16_t Value) {
  Out.push_back((uint8_t)(Value >> 8));
  Out.push_back((uint8_t)Value);
}

inline uint16_t Get16(const Bytes &In, size_t At) {
  return (uint16_t)(In[At] << 8 | In[At + 1]);
}

/// One discovery tag: type, length, value.
inline Bytes Tag(uint16_t Type, const Bytes &Value) {
  Bytes Out;
  Put16(Out, Type);
  Put16(Out, (uint16_t)Value.size());
  Out.insert(Out.end(), Value.begin(), Value.end());
  return Out;
}

inline Bytes Text(const std::string &S) {
  return Bytes(S.begin(), S.end());
}

/// The Host-Uniq value the client sends for its Nth PADI or PADR (little-endian).
inline Bytes HostUniq(uint32_t N) {
  return {(uint8_t)N, (uint8_t)(N >> 8), (uint8_t)(N >> 16), (uint8_t)(N >> 24)};
}

/// A frame from the concentrator to the client: Ethernet header, PPPoE
/// header with the payload length given (or the real one), the payload.
inline Bytes Frame(uint16_t EtherType, uint8_t Code, uint16_t Session, const Bytes &Payload,
                   int LengthField = -1, const uint8_t *From = kAcMac,
                   const uint8_t *To = kClientMac) {
  Bytes Out(To, To + 6);
  Out.insert(Out.end(), From, From + 6);
  Put16(Out, EtherType);
  Out.push_back(0x11);
  Out.push_back(Code);
  Put16(Out, Session);
  Put16(Out, LengthField >= 0 ? (uint16_t)LengthField : (uint16_t)Payload.size());
  Out.insert(Out.end(), Payload.begin(), Payload.end());
  return Out;
}

inline Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

/// A PPP packet: code, identifier, length (or the real one), data.
inline Bytes PppPacket(uint8_t Code, uint8_t Id, const Bytes &Data, int LengthField = -1) {
  Bytes Out = {Code, Id};
  Put16(Out, LengthField >= 0 ? (uint16_t)LengthField : (uint16_t)(Data.size() + 4));
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

/// A session frame carrying Protocol and Packet.
inline Bytes SessionFrame(uint16_t Protocol, const Bytes &Packet) {
  Bytes Payload;
  Put16(Payload, Protocol);
  Payload.insert(Payload.end(), Packet.begin(), Packet.end());
  return Frame(0x8864, 0x00, kSessionId, Payload);
}

class PppoeTest : public NetClientTest {
protected:
  void SetUp() override {
    NetClientTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    ASSERT_EQ(sim::InstallHardwareModel(), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(ClientHandle, &gVelkPppoeProtocolGuid,
                                 reinterpret_cast<VOID **>(&Pppoe)),
              EFI_SUCCESS);
    std::array<uint8_t, 6> Mac;
    std::copy(kClientMac, kClientMac + 6, Mac.begin());
    Device = sim::AddNetDevice(Mac);
    ASSERT_NE(Device, nullptr);
    std::strcpy(Config.Login_Name, "orn-user");
    std::strcpy(Config.Login_Password, "s3cret-Pa55");
  }

  void TearDown() override {
    if (Service != nullptr) {
      EXPECT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
      Service = nullptr;
    }
    EXPECT_EQ(sim::MnpUnrecycledRxData(), 0u) << "receive buffers not recycled";
    NetClientTest::TearDown();
  }

  /// PPPOEInit on the device.
  void Init() { ASSERT_EQ(Pppoe->PPPOEInit(Pppoe, Device, &Service, &Config), EFI_SUCCESS); }

  /// A service as a finished discovery leaves it, without the wire traffic.
  void InitSession() {
    Init();
    if (HasFatalFailure()) {
      return;
    }
    Service->PPPOEState = PppoeSession;
    std::copy(kAcMac, kAcMac + 6, Service->Ac->AcMac);
    Service->Ac->SessionId[0] = (uint8_t)(kSessionId >> 8);
    Service->Ac->SessionId[1] = (uint8_t)kSessionId;
    Service->Ppp->Phase = PppPhaseLcp;
    Service->Ppp->LcpOutputEnabled = 1;
  }

  /// Frames sent since the last call.
  std::vector<Bytes> NewFrames() {
    std::vector<Bytes> All = sim::MnpSentFrames(Device);
    std::vector<Bytes> Fresh(All.begin() + (long)std::min(mSeen, All.size()), All.end());
    mSeen = All.size();
    return Fresh;
  }

  /// Runs what is due: the send completions and the frames waiting on the wire.
  void Dispatch() {
    for (int Pass = 0; Pass < 4; Pass++) {
      PppDelay();
    }
  }

  /// Whether any debug line contains Needle.
  static bool LogHas(const std::string &Needle) {
    for (const std::string &Line : sim::DebugLines()) {
      if (Line.find(Needle) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  VELK_PPPOE_PROTOCOL *Pppoe = nullptr;
  EFI_HANDLE Device = nullptr;
  PPPOE_CONFIG_DATA Config = {};
  PPPOE_SERVICE *Service = nullptr;

private:
  size_t mSeen = 0;
};

} // namespace nettest
