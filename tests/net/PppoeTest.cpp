// The PPPoE link and PPP on an in-process wire: golden discovery and LCP
// bytes, the discovery cases, every cell of the LCP and IPCP state tables,
// CHAP's Response checked against mbedTLS's MD5, malformed lengths, and the log.
#include <mbedtls/md5.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/net/support/PppoeFixture.h"

namespace nettest {
namespace {

/// A concentrator on the wire: PADO for each PADI, PADS for each PADR,
/// each built from the client's Host-Uniq by the case's functions.
struct ScriptedAc {
  // Left empty, it makes the concentrator silent: the request is still counted, but no frame goes
  // back. The retry cases rely on this.
  std::function<std::vector<Bytes>(const Bytes &HostUniq)> OnPadi;
  std::function<std::vector<Bytes>(const Bytes &HostUniq)> OnPadr;
  // Counted before the answer function is asked, so unanswered and resent requests show here too.
  // The retry limits are read from these.
  unsigned Padis = 0, Padrs = 0;
  // Frames whose EtherType is not 0x8863 are kept here without an answer.
  std::vector<Bytes> Session;

  // Called with each frame the client sends; the frames it returns are the concentrator's reply.
  // The EtherType sits at offset 12, after the two 6-byte addresses.
  std::vector<Bytes> operator()(const Bytes &Sent) {
    if (Get16(Sent, 12) != 0x8863) {
      Session.push_back(Sent);
      return {};
    }
    Bytes Uniq;
    // Tags start at 20: 14 bytes of Ethernet header and 6 of PPPoE header. Each tag is a 2-byte
    // type, a 2-byte length and the value. In the client's PADI the Service-Name tag fills 20 to
    // 27, so the walk moves by 4 + 4 to 28 and copies the Host-Uniq value from 32 to 35.
    for (size_t At = 20; At + 4 <= Sent.size();) {
      uint16_t Type = Get16(Sent, At), Length = Get16(Sent, At + 2);
      if (Type == 0x0103) {
        Uniq.assign(Sent.begin() + (long)At + 4, Sent.begin() + (long)At + 4 + Length);
      }
      At += 4 + Length;
    }
    // Byte 15 is the PPPoE code, behind the version and type byte at 14. Codes other than PADI and
    // PADR, such as the client's PADT, fall through to the empty answer.
    if (Sent[15] == 0x09) {
      Padis++;
      return OnPadi ? OnPadi(Uniq) : std::vector<Bytes>();
    }
    if (Sent[15] == 0x19) {
      Padrs++;
      return OnPadr ? OnPadr(Uniq) : std::vector<Bytes>();
    }
    return {};
  }
};

/// A 32-bit value in network order.
Bytes Be32(UINT32 Value) {
  return {(uint8_t)(Value >> 24), (uint8_t)(Value >> 16), (uint8_t)(Value >> 8), (uint8_t)Value};
}

// A PADO the client accepts: session 0, the requested service, a concentrator name and the
// Host-Uniq of the PADI being answered. The 3-byte cookie is there because the client has to send
// it back in its PADR.
Bytes GoodPado(const Bytes &Uniq) {
  return Frame(0x8863, 0x07, 0,
               Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("orn-ac")), Tag(0x0103, Uniq),
                       Tag(0x0104, {0xC0, 0x0C, 0x1E})}));
}

// The Host-Uniq must be the one from the PADR, which differs from the PADI's. This is the frame
// that gives the client its session id.
Bytes GoodPads(const Bytes &Uniq) {
  return Frame(0x8863, 0x65, kSessionId, Concat({Tag(0x0101, Text("BIOS")), Tag(0x0103, Uniq)}));
}

class PppoeDiscoveryTest : public PppoeTest {
protected:
  // The peer is set before Init so that the concentrator is on the wire before the first frame can
  // leave. It holds Ac by reference, which is why a test can read the counters from its own object
  // after discovery has returned.
  EFI_STATUS RunDiscovery(ScriptedAc &Ac) {
    sim::SetMnpPeer(Device, [&Ac](const Bytes &Sent) { return Ac(Sent); });
    Init();
    return Pppoe->Discovery(Pppoe, Service);
  }
};

// Walks one link from PADI to PADT and compares whole frames, so a change of any header byte, tag
// order or length shows up. The later steps build on the earlier ones: the LCP request and the
// PADT need the session id and address learned in discovery.
TEST_F(PppoeDiscoveryTest, PadiPadrAndPadtCarryTheirGoldenBytes) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  Ac.OnPadr = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPads(Uniq)}; };
  ASSERT_EQ(RunDiscovery(Ac), EFI_SUCCESS);
  EXPECT_EQ(Service->PPPOEState, PppoeSession);
  EXPECT_EQ(Service->Ppp->Phase, PppPhaseLcp);
  EXPECT_EQ(PppLcp(Service->Ppp)->LCPCurrentState, PppReqSent);
  std::vector<Bytes> Sent = NewFrames();
  // Just PADI and PADR: LCP is already in Req-Sent here, but its first request leaves only when
  // CheckPPPOutput is called below.
  ASSERT_EQ(Sent.size(), 2u);
  const Bytes Padi = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,              // broadcast
      0x02, 0x00, 0x5E, 0x00, 0x48, 0x01,              // own MAC
      0x88, 0x63, 0x11, 0x09, 0x00, 0x00, 0x00, 0x10,  // discovery, PADI, session 0, 16 bytes
      0x01, 0x01, 0x00, 0x04, 'B',  'I',  'O',  'S',   // Service-Name
      0x01, 0x03, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00}; // Host-Uniq 1, little-endian
  EXPECT_EQ(Sent[0], Padi);
  // The 23 bytes are 8 for Service-Name, 8 for Host-Uniq and 7 for the cookie tag with its 3-byte
  // value. Host-Uniq has moved from 1 to 2, so an answer to the PADI cannot pass for an answer to
  // the PADR.
  const Bytes Padr = {0x02, 0x00, 0x5E, 0x00, 0x48, 0xAC,             // the concentrator
                      0x02, 0x00, 0x5E, 0x00, 0x48, 0x01,             // own MAC
                      0x88, 0x63, 0x11, 0x19, 0x00, 0x00, 0x00, 0x17, // PADR, 23 bytes
                      0x01, 0x01, 0x00, 0x04, 'B',  'I',  'O',  'S',  // Service-Name
                      0x01, 0x03, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00, // Host-Uniq 2
                      0x01, 0x04, 0x00, 0x03, 0xC0, 0x0C, 0x1E};      // the cookie echoed
  EXPECT_EQ(Sent[1], Padr);
  ASSERT_NE(Config.ACName, nullptr);
  EXPECT_EQ(std::string((char *)Config.ACName, Config.ACNameLength), "orn-ac");

  // LCP's first Configure-Request: MRU 1492 and a Magic-Number.
  ASSERT_EQ(CheckPPPOutput(Service->Ppp, PppConfigureRequest), EFI_SUCCESS);
  Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u) << "one request per call";
  Bytes Request = Sent[0];
  // 14 bytes of Ethernet header, 6 of PPPoE header and 16 of payload.
  ASSERT_EQ(Request.size(), 36u);
  // The PPPoE length of 16 counts the 2-byte protocol number, while LCP's own length of 14 does
  // not: 4 bytes of LCP header, 4 for the MRU option and 6 for the Magic-Number option. The magic
  // number is read from the LCP block because the test has no fixed value for it.
  const Bytes Golden =
      Concat({{0x02, 0x00, 0x5E, 0x00, 0x48, 0xAC, 0x02, 0x00, 0x5E, 0x00, 0x48, 0x01, // header
               0x88, 0x64, 0x11, 0x00, 0x12, 0x34, 0x00, 0x10, // session, 16
               0xC0, 0x21, 0x01, 0x01, 0x00, 0x0E,             // LCP CR id 1, 14
               0x01, 0x04, 0x05, 0xD4,                         // MRU 1492
               0x05, 0x06},                                    // Magic-Number:
              Be32(PppLcp(Service->Ppp)->MagicNumber)});       // the stored one
  EXPECT_EQ(Request, Golden);

  ASSERT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
  // Cleared as soon as PPPOE_Stop succeeded, so that no later step works on a stopped service.
  Service = nullptr;
  Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  // A PADT carries no tags, so its length is 0 and the frame ends after 20 bytes. It names the
  // session 0x1234 and goes to the concentrator's own address, not to broadcast.
  const Bytes Padt = {0x02, 0x00, 0x5E, 0x00, 0x48, 0xAC, 0x02, 0x00, 0x5E, 0x00,
                      0x48, 0x01, 0x88, 0x63, 0x11, 0xA7, 0x12, 0x34, 0x00, 0x00};
  EXPECT_EQ(Sent[0], Padt);
  EXPECT_EQ(Config.ACName, nullptr);
  EXPECT_EQ(Config.Login_Password[0], 0) << "credentials wiped at stop";
}

// Times are in units of 100 ns on the simulated clock, so the bounds are 3.0 and 3.6 seconds.
// Spread over six PADIs that is 0.5 to 0.6 seconds for each. A change of the retry count or of the
// wait has to be matched here.
TEST_F(PppoeDiscoveryTest, WithoutAConcentratorSixPadisThenFailure) {
  ScriptedAc Ac;
  uint64_t Start = sim::Now100ns();
  EXPECT_EQ(RunDiscovery(Ac), EFI_UNSUPPORTED);
  EXPECT_EQ(Ac.Padis, 6u);
  EXPECT_TRUE(Logged("PPPOE Debug Message:PADI retries exceeded"));
  EXPECT_TRUE(Logged("Discovery fail"));
  uint64_t Elapsed = sim::Now100ns() - Start;
  EXPECT_GE(Elapsed, 30000000u);
  EXPECT_LE(Elapsed, 36000000u);
}

// With OnPadr left empty the PADO moves the client on to PADR, which then has a retry count of its
// own and a log line that differs from the PADI's.
TEST_F(PppoeDiscoveryTest, SilentAfterPadoSixPadrsThenFailure) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  EXPECT_EQ(RunDiscovery(Ac), EFI_UNSUPPORTED);
  EXPECT_EQ(Ac.Padrs, 6u);
  EXPECT_TRUE(Logged("PPPOE Debug Message:PADR retries exceeded"));
}

// One way to spoil a PADO. Name becomes the suffix of the test's name, so it must be unique and
// made of letters, digits and underscores. LogLine belongs to the check that should refuse the
// frame, which keeps a case from passing because some other check dropped it first.
struct PadoCase {
  const char *Name;
  std::function<std::vector<Bytes>(const Bytes &Uniq)> Answer;
  const char *LogLine;
};

class PppoeDroppedPadoTest : public PppoeDiscoveryTest,
                             public ::testing::WithParamInterface<PadoCase> {};

// The same bad PADO answers each PADI, so the client has to refuse it on every retry and end as if
// no concentrator were there.
TEST_P(PppoeDroppedPadoTest, IsDroppedWithItsLine) {
  ScriptedAc Ac;
  Ac.OnPadi = GetParam().Answer;
  EXPECT_EQ(RunDiscovery(Ac), EFI_UNSUPPORTED);
  EXPECT_EQ(Ac.Padrs, 0u) << "no PADR for a refused PADO";
  EXPECT_TRUE(LogHas(GetParam().LogLine)) << GetParam().LogLine;
}

// With the defaults just the tags vary. A case passes Session, To or Length when that header field
// is the one to spoil, which leaves the rest of the frame valid.
Bytes PadoWith(const Bytes &Tags, uint16_t Session = 0, const uint8_t *To = kClientMac,
               int Length = -1) {
  return Frame(0x8863, 0x07, Session, Tags, Length, kAcMac, To);
}

const uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
using Frames = std::vector<Bytes>;

INSTANTIATE_TEST_SUITE_P(
    Cases, PppoeDroppedPadoTest,
    ::testing::Values(
        PadoCase{"ShortHostUniq",
                 [](const Bytes &) {
                   // The value has 2 bytes where the client sends 4.
                   return Frames{PadoWith(Concat(
                       {Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")), Tag(0x0103, {1, 0})}))};
                 },
                 "Host-Uniq tag has wrong length: 2"},
        PadoCase{
            "NoHostUniq",
            [](const Bytes &) {
              return Frames{PadoWith(Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac"))}))};
            },
            "HaveHostUniq = 0"},
        PadoCase{"NoAcName",
                 [](const Bytes &U) {
                   return Frames{PadoWith(Concat({Tag(0x0101, Text("BIOS")), Tag(0x0103, U)}))};
                 },
                 "ACName == NULL"},
        PadoCase{"ErrorTag",
                 [](const Bytes &U) {
                   // Apart from the error tag 0x0202 this PADO is complete and would be accepted,
                   // so the refusal can come from that tag alone.
                   return Frames{
                       PadoWith(Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")),
                                        Tag(0x0103, U), Tag(0x0202, Text("busy"))}))};
                 },
                 "ERROR Type"},
        PadoCase{"HostUniqHighByteDiffers",
                 [](const Bytes &U) {
                   Bytes Wrong = U;
                   // The value is little-endian, so byte 3 is its highest: 01 00 00 00 turns into
                   // 01 00 00 01, which is 0x01000001 instead of 1. A comparison of just the low
                   // bytes would miss the difference.
                   Wrong[3] ^= 0x01;
                   return Frames{PadoWith(Concat(
                       {Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")), Tag(0x0103, Wrong)}))};
                 },
                 "PPPOEService->PPPOEHostUniq"},
        PadoCase{"OtherServiceName",
                 [](const Bytes &U) {
                   // The client asked for BIOS. A concentrator that offers another service must
                   // not be chosen, even if its Host-Uniq matches.
                   return Frames{PadoWith(Concat(
                       {Tag(0x0101, Text("ISP")), Tag(0x0102, Text("ac")), Tag(0x0103, U)}))};
                 },
                 "CheckPassFlag"},
        PadoCase{"NonZeroSession",
                 [](const Bytes &U) {
                   // A session id exists only from the PADS on, so a PADO has to carry 0.
                   return Frames{PadoWith(
                       Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")), Tag(0x0103, U)}),
                       7)};
                 },
                 "PADO with nonzero session id"},
        PadoCase{"Broadcast",
                 [](const Bytes &U) {
                   // The tags are all good here; just the destination is wrong, since a PADO
                   // answers one client and is sent to its address.
                   return Frames{PadoWith(
                       Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")), Tag(0x0103, U)}),
                       0, kBroadcastMac)};
                 },
                 "PADO Destion is broadcast address"},
        PadoCase{"TagPastPayload",
                 [](const Bytes &U) {
                   Bytes Tags = Concat({Tag(0x0102, Text("ac")), Tag(0x0103, U)});
                   // Index 3 is the low byte of the first tag's length, which was 2. The tags take
                   // 14 bytes in all, so 64 runs far past the payload even though the frame's own
                   // lengths agree.
                   Tags[3] = 0x40; // AC-Name claims 64 bytes
                   return Frames{PadoWith(Tags)};
                 },
                 "Tags is Invalid"},
        PadoCase{"EndTagWithLength",
                 [](const Bytes &U) {
                   // Type 0 ends the tag list and has to have length 0. It stands first, so the
                   // good Host-Uniq behind it cannot rescue the frame.
                   return Frames{PadoWith(Concat({Tag(0x0000, {1}), Tag(0x0103, U)}))};
                 },
                 "Tags is Invalid"},
        PadoCase{"PayloadLengthPastFrame",
                 [](const Bytes &U) {
                   Bytes Tags =
                       Concat({Tag(0x0101, Text("BIOS")), Tag(0x0102, Text("ac")), Tag(0x0103, U)});
                   // The tags take 8 + 6 + 8 = 22 bytes while the header claims 222. The tags
                   // themselves are well formed, so the header's length has to be checked against
                   // the received size before any of them is read.
                   return Frames{PadoWith(Tags, 0, kClientMac, (int)Tags.size() + 200)};
                 },
                 "Receive Discovery Packet Size Error"}),
    [](const ::testing::TestParamInfo<PadoCase> &Info) { return std::string(Info.param.Name); });

// Both PADOs come back in one answer. The first moves the client on to sending its PADR, so the
// second finds it in a state that takes no PADO, and it must not replace the address the PADR goes
// to.
TEST_F(PppoeDiscoveryTest, SecondPadoIsRefusedInPadrSent) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) {
    static const uint8_t kOther[6] = {0x02, 0x00, 0x5E, 0x00, 0x48, 0xBB};
    Bytes Second = GoodPado(Uniq);
    // Bytes 6 to 11 are the source address. The rest of the frame stays equal to the first PADO,
    // so nothing but the state can be the reason to refuse it.
    std::copy(kOther, kOther + 6, Second.begin() + 6);
    return std::vector<Bytes>{GoodPado(Uniq), Second};
  };
  Ac.OnPadr = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPads(Uniq)}; };
  ASSERT_EQ(RunDiscovery(Ac), EFI_SUCCESS);
  EXPECT_TRUE(Logged("State Error: 2"));
  EXPECT_TRUE(PppBytesEqual(Service->Ac->AcMac, kAcMac, 6)) << "the first concentrator is kept";
}

// The refusal is logged but leaves the client waiting in the same state, so the PADR runs through
// all six tries before discovery gives up.
TEST_F(PppoeDiscoveryTest, PadsWithServiceNameErrorChangesNothing) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  Ac.OnPadr = [](const Bytes &Uniq) {
    return std::vector<Bytes>{
        Frame(0x8863, 0x65, 0, Concat({Tag(0x0103, Uniq), Tag(0x0201, Text("no"))}))};
  };
  EXPECT_EQ(RunDiscovery(Ac), EFI_UNSUPPORTED);
  EXPECT_TRUE(Logged("ErrorType: Service-Name-Error"));
  EXPECT_EQ(Ac.Padrs, 6u) << "the PADR kept being retried";
}

// Unlike a PADO for the wrong service, which is just dropped, this PADS has already opened a
// session at the concentrator. The client therefore has to end it with a PADT before it falls back
// to idle.
TEST_F(PppoeDiscoveryTest, PadsForAnotherServiceEndsDiscoveryWithPadt) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  Ac.OnPadr = [](const Bytes &Uniq) {
    return std::vector<Bytes>{
        Frame(0x8863, 0x65, kSessionId, Concat({Tag(0x0101, Text("ISP")), Tag(0x0103, Uniq)}))};
  };
  EXPECT_EQ(RunDiscovery(Ac), EFI_UNSUPPORTED);
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_FALSE(Sent.empty());
  EXPECT_EQ(Sent.back()[15], 0xA7) << "a PADT ends it";
  EXPECT_EQ(Service->PPPOEState, PppoeIdle);
}

// Session needs the link that Discovery sets up. Called straight after Init it returns an error
// instead of starting PPP.
TEST_F(PppoeDiscoveryTest, SessionRefusesWithoutDiscovery) {
  Init();
  UINT8 Local[4], Dns[4];
  EXPECT_EQ(Pppoe->Session(Pppoe, Service, Local, Dns), EFI_NOT_READY);
}

//
// ---- received session frames -------------------------------------------------
//

class PppoeSessionFrameTest : public PppoeTest {};

// A PADT ends a session but travels as a discovery frame, so it is handed to the discovery
// receiver. The state says that the peer ended the link, and Result keeps the reason for a later
// caller.
TEST_F(PppoeSessionFrameTest, PadtOfTheSessionEndsIt) {
  InitSession();
  Bytes Padt = Frame(0x8863, 0xA7, kSessionId, {});
  PPPOE_Receive_Discovery(Service, Padt.data(), Padt.size());
  EXPECT_EQ(Service->PPPOEState, PppoeEndedByPeer);
  EXPECT_EQ(Service->Result, PppoeResultTerminated);
}

// Each case spoils one thing in a frame that would otherwise belong to the session: source,
// destination, session id, code or length. The expected line shows which check caught it. The
// payload is 2 bytes of protocol and 8 of Echo-Request, so the claimed length of 200 cannot fit.
TEST_F(PppoeSessionFrameTest, RefusedFramesAreLoggedAndDropped) {
  InitSession();
  static const uint8_t kStranger[6] = {0x02, 0x00, 0x5E, 0x00, 0x48, 0x77};
  Bytes Echo = PppPacket(9, 1, {0, 0, 0, 0});
  // Used cut to its first 14 bytes: a full Ethernet header with no PPPoE header behind it, which
  // must be refused before the PPPoE fields are read.
  Bytes Good = SessionFrame(0xC021, Echo);
  struct {
    Bytes Frame;
    const char *Line;
  } Cases[] = {
      {Frame(0x8864, 0, kSessionId, Concat({{0xC0, 0x21}, Echo}), -1, kStranger),
       "Packet not from expected server"},
      {Frame(0x8864, 0, kSessionId, Concat({{0xC0, 0x21}, Echo}), -1, kAcMac, kStranger),
       "Packet is not directly for us"},
      {Frame(0x8864, 0, 0x9999, Concat({{0xC0, 0x21}, Echo})), "Session id is no match"},
      {Frame(0x8864, 7, kSessionId, Concat({{0xC0, 0x21}, Echo})),
       "Session stage packet with non-0 code"},
      {Frame(0x8864, 0, kSessionId, Concat({{0xC0, 0x21}, Echo}), 200), "Wrong Length: 200"},
      {Bytes(Good.begin(), Good.begin() + 14), "Receive Discovery Packet Size Error"},
  };
  for (auto &Case : Cases) {
    // Without this a line left by an earlier case could satisfy the check below.
    sim::ClearDebugLines();
    PPPOE_Receive_Session(Service, Case.Frame.data(), Case.Frame.size());
    EXPECT_TRUE(LogHas(Case.Line)) << Case.Line;
    EXPECT_TRUE(NewFrames().empty()) << Case.Line;
  }
  // The counter stands still because a frame is counted only after it has passed the checks.
  EXPECT_EQ(Service->SessionFrames, 0u);
}

TEST_F(PppoeSessionFrameTest, PppLengthsOutsideTheFrameAreDropped) {
  InitSession();
  // In Opened an Echo-Request draws a reply and a Configure-Request restarts the negotiation. A
  // malformed packet that slipped through would therefore show as a sent frame or as a changed
  // state.
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  // The PPPoE header is right in all of these; the wrong length sits inside the PPP packet. An
  // option length of 0 would keep a walk over the options on the same byte for ever, and 1 is less
  // than the option's own type and length bytes. The CHAP case claims a value of 32 bytes where 3
  // follow.
  const Bytes Cases[] = {
      SessionFrame(0xC021, PppPacket(9, 1, {0, 0, 0, 0}, 40)),         // length past frame
      SessionFrame(0xC021, PppPacket(9, 1, {0, 0, 0, 0}, 3)),          // shorter than header
      SessionFrame(0xC021, PppPacket(1, 1, {0x01, 0x09, 0x05, 0xD4})), // option past packet
      SessionFrame(0xC021, PppPacket(1, 1, {0x0D, 0x00, 0x05, 0xD4})), // option length 0
      SessionFrame(0xC021, PppPacket(1, 1, {0x0D, 0x01})),             // option length 1
      SessionFrame(0x8021, PppPacket(1, 1, {0x03, 0x04, 10, 0})),      // short address
      SessionFrame(0xC223, PppPacket(1, 1, {0x20, 1, 2, 3})),          // Value-Size past
  };
  for (const Bytes &Case : Cases) {
    PPPOE_Receive_Session(Service, const_cast<uint8_t *>(Case.data()), Case.size());
  }
  EXPECT_TRUE(NewFrames().empty()) << "nothing answers a malformed packet";
  EXPECT_EQ(PppLcp(Service->Ppp)->LCPCurrentState, PppOpened);
}

// LCP has to be Opened, since a Protocol-Reject may be sent in no other state. IPv4 is not
// rejected: it is what the link is for, so its protocol number is noted and the packet draws no
// answer.
TEST_F(PppoeSessionFrameTest, UnhandledProtocolGetsProtocolRejectAndIpv4IsIgnored) {
  InitSession();
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  Bytes Ccp = SessionFrame(0x80FD, PppPacket(1, 5, {}));
  PPPOE_Receive_Session(Service, Ccp.data(), Ccp.size());
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  // The length of 10 is 4 bytes of LCP header, 2 for the refused protocol 0x80FD and 4 for the
  // packet that came with it.
  const Bytes Reject = {0xC0, 0x21, 0x08, 0x05, 0x00, 0x0A, 0x80, 0xFD, 0x01, 0x05, 0x00, 0x04};
  EXPECT_EQ(Bytes(Sent[0].begin() + 20, Sent[0].end()), Reject);
  Bytes Ip = SessionFrame(0x0021, {0x45, 0, 0, 20});
  PPPOE_Receive_Session(Service, Ip.data(), Ip.size());
  EXPECT_TRUE(NewFrames().empty());
  EXPECT_EQ(Service->Ppp->ReceivedProtocol, 0x0021);
}

//
// ---- the LCP and IPCP state tables ------------------------------------------------
//

/// What a state did with one packet: its new state and the codes it sent
/// (LCP codes, or 0x80 + code for an IPCP packet).
struct Cell {
  // States are numbered as in RFC 1661: 0 Initial, 1 Starting, 2 Closed, 3 Stopped, 4 Closing, 5
  // Stopping, 6 Req-Sent, 7 Ack-Rcvd, 8 Ack-Sent, 9 Opened.
  uint16_t State;
  // A name for LcpTablePacket or IpcpTablePacket. Both turn a name they do not know into the code
  // 12 packet, so a misspelt name tests UNK instead of failing by itself.
  const char *Packet;
  uint16_t Next;
  // In the order of sending: {1, 2} is a Configure-Request followed by a Configure-Ack, and {2, 1}
  // would not match it.
  std::vector<int> Sent;
  uint16_t NextLcp = 0xFFFF; ///< IPCP cells: LCP's state after, when it changes
};

class PppTableTest : public PppoeTest {
protected:
  void SetUp() override {
    PppoeTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this test
    // InitSession would go on with a fixture that is half set up.
    if (!HasFatalFailure()) {
      InitSession();
    }
  }

  // Reading the frames also takes them out of the queue, so each one is counted for a single
  // packet. The protocol is at offset 20 and the PPP code at 22. An IPCP Ack shows as 0x82 and an
  // LCP Ack as 2.
  std::vector<int> SentCodes() {
    std::vector<int> Codes;
    for (const Bytes &Sent : NewFrames()) {
      uint16_t Protocol = Get16(Sent, 20);
      Codes.push_back((Protocol == 0x8021 ? 0x80 : 0) + Sent[22]);
    }
    return Codes;
  }
};

// Turns the codes into text so that a failed comparison prints both lists. They are printed in
// decimal: an IPCP Ack, 0x82, reads as 130.
std::string CodesText(const std::vector<int> &Codes) {
  std::string Out;
  for (int Code : Codes) {
    Out += std::to_string(Code) + " ";
  }
  return Out;
}

// Builds the packet behind a name in the LCP table. The name tells what the packet should mean to
// the client. OwnMagic matters for NAK_MAGIC alone, which has to quote the number the client is
// using at that moment.
Bytes LcpTablePacket(const std::string &Name, UINT32 OwnMagic) {
  Bytes Magic = {(uint8_t)(OwnMagic >> 24), (uint8_t)(OwnMagic >> 16), (uint8_t)(OwnMagic >> 8),
                 (uint8_t)OwnMagic};
  if (Name == "CR_OK") {
    return PppPacket(1, 7, {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x11, 0x22, 0x33, 0x44});
  }
  // Option 0x0D is one the client does not take, so the answer is a Configure-Reject, code 4, and
  // not a Nak.
  if (Name == "CR_BAD") {
    return PppPacket(1, 7, {0x0D, 0x03, 0x06});
  }
  if (Name == "ACK") {
    return PppPacket(2, 1, {0x01, 0x04, 0x05, 0xD4});
  }
  if (Name == "NAK_PLAIN") {
    return PppPacket(3, 1, {0x01, 0x04, 0x05, 0xD4});
  }
  // A Nak that quotes our own magic number hints at a looped line, so the client picks a new
  // number for its next request.
  if (Name == "NAK_MAGIC") {
    return PppPacket(3, 1, Concat({{0x05, 0x06}, Magic}));
  }
  // The option is quoted just as the client sent it, MRU 1492. That is what makes it count as a
  // Reject of its request.
  if (Name == "REJ") {
    return PppPacket(4, 1, {0x01, 0x04, 0x05, 0xD4});
  }
  if (Name == "REJ_OTHER") {
    return PppPacket(4, 1, {0x0D, 0x03, 0x06});
  }
  if (Name == "TR") {
    return PppPacket(5, 9, {});
  }
  if (Name == "TA") {
    return PppPacket(6, 1, {});
  }
  if (Name == "CJ") {
    return PppPacket(7, 9, {0x0C, 0x01, 0x00, 0x04});
  }
  // A Protocol-Reject of 0x80FD. The table expects it to be answered with a Code-Reject and to
  // leave the state alone.
  if (Name == "PR") {
    return PppPacket(8, 9, {0x80, 0xFD, 0x01, 0x01, 0x00, 0x04});
  }
  if (Name == "ER") {
    return PppPacket(9, 9, {0xAA, 0xBB, 0xCC, 0xDD, 'x'});
  }
  if (Name == "EREP") {
    return PppPacket(10, 9, {0xAA, 0xBB, 0xCC, 0xDD});
  }
  if (Name == "DR") {
    return PppPacket(11, 9, {0xAA, 0xBB, 0xCC, 0xDD});
  }
  // Code 12 has no handler, which makes it the UNK packet that draws a Code-Reject.
  return PppPacket(12, 9, {});
}

// The 15 names are listed once more for the states without rows, which are tried against each of
// them. A packet added to LcpTablePacket belongs here as well.
const std::vector<std::string> kLcpPackets = {
    "CR_OK", "CR_BAD", "ACK", "NAK_PLAIN", "NAK_MAGIC", "REJ", "REJ_OTHER", "TR",
    "TA",    "CJ",     "PR",  "ER",        "EREP",      "DR",  "UNK"};

// Codes: 1 CR, 2 Ack, 3 Nak, 4 Reject, 5 TR, 6 TA, 7 Code-Reject, 10 Echo-Reply.
// A Nak or Reject of what we sent shapes a new request in every negotiating
// state; a Reject of an option we never sent changes nothing.
// clang-format off
const std::vector<Cell> kLcpCells = {
    {6, "CR_OK", 8, {2}},
    {6, "CR_BAD", 6, {4}},
    {6, "ACK", 7, {}},
    {6, "NAK_PLAIN", 6, {1}},
    {6, "NAK_MAGIC", 6, {1}},
    {6, "REJ", 6, {1}},
    {6, "REJ_OTHER", 6, {}},
    {6, "TR", 6, {6}},
    {6, "TA", 6, {}},
    {6, "CJ", 3, {}},
    {6, "PR", 6, {7}},
    {6, "ER", 6, {10}},
    {6, "EREP", 6, {7}},
    {6, "DR", 6, {}},
    {6, "UNK", 6, {7}},

    {7, "CR_OK", 9, {2}},
    {7, "CR_BAD", 7, {4}},
    {7, "ACK", 6, {1}},
    {7, "NAK_PLAIN", 6, {1}},
    {7, "NAK_MAGIC", 6, {1}},
    {7, "REJ", 6, {1}},
    {7, "REJ_OTHER", 7, {}},
    {7, "TR", 6, {6}},
    {7, "TA", 6, {}},
    {7, "CJ", 3, {}},
    {7, "PR", 7, {7}},
    {7, "ER", 7, {10}},
    {7, "EREP", 7, {7}},
    {7, "DR", 7, {}},
    {7, "UNK", 7, {7}},

    {8, "CR_OK", 8, {2}},
    {8, "CR_BAD", 6, {4}},
    {8, "ACK", 9, {}},
    {8, "NAK_PLAIN", 8, {1}},
    {8, "NAK_MAGIC", 8, {1}},
    {8, "REJ", 8, {1}},
    {8, "REJ_OTHER", 8, {}},
    {8, "TR", 6, {6}},
    {8, "TA", 8, {}},
    {8, "CJ", 3, {}},
    {8, "PR", 8, {7}},
    {8, "ER", 8, {10}},
    {8, "EREP", 8, {7}},
    {8, "DR", 8, {}},
    {8, "UNK", 8, {7}},

    {9, "CR_OK", 8, {1, 2}},
    {9, "CR_BAD", 6, {1, 4}},
    {9, "ACK", 6, {1}},
    {9, "NAK_PLAIN", 6, {1}},
    {9, "NAK_MAGIC", 6, {1}},
    {9, "REJ", 6, {1}},
    {9, "REJ_OTHER", 9, {}},
    {9, "TR", 5, {6}},
    {9, "TA", 6, {1}},
    {9, "CJ", 5, {5}},
    {9, "PR", 9, {7}},
    {9, "ER", 9, {10}},
    {9, "EREP", 9, {}},
    {9, "DR", 9, {}},
    {9, "UNK", 9, {7}},

    {4, "CR_OK", 4, {}},
    {4, "CR_BAD", 4, {}},
    {4, "ACK", 4, {}},
    {4, "NAK_PLAIN", 4, {}},
    {4, "NAK_MAGIC", 4, {}},
    {4, "REJ", 4, {}},
    {4, "REJ_OTHER", 4, {}},
    {4, "TR", 4, {6}},
    {4, "TA", 2, {}},
    {4, "CJ", 2, {}},
    {4, "PR", 4, {7}},
    {4, "ER", 4, {}},
    {4, "EREP", 4, {7}},
    {4, "DR", 4, {}},
    {4, "UNK", 4, {7}},

    {5, "CR_OK", 5, {}},
    {5, "CR_BAD", 5, {}},
    {5, "ACK", 5, {}},
    {5, "NAK_PLAIN", 5, {}},
    {5, "NAK_MAGIC", 5, {}},
    {5, "REJ", 5, {}},
    {5, "REJ_OTHER", 5, {}},
    {5, "TR", 1, {6}},
    {5, "TA", 3, {}},
    {5, "CJ", 3, {}},
    {5, "PR", 5, {7}},
    {5, "ER", 5, {}},
    {5, "EREP", 5, {7}},
    {5, "DR", 5, {}},
    {5, "UNK", 5, {7}},
};
// clang-format on

TEST_F(PppTableTest, EveryLcpCell) {
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  // A row reads like {9, "CR_OK", 8, {1, 2}}: a good request in Opened reopens the negotiation, so
  // the client sends its own request, then the Ack, and lands in Ack-Sent. In {7, "ACK", 6, {1}} a
  // second Ack means the two sides are out of step, so the client asks again and returns to
  // Req-Sent.
  for (const Cell &C : kLcpCells) {
    // The state is set by hand, so a row does not depend on how the one before it ended.
    Lcp->LCPCurrentState = C.State;
    Lcp->MruOption = 1; // as a Reject of an earlier cell may have left it
    Service->Ppp->Phase = PppPhaseLcp;
    // Built in the loop from the current magic number, because an earlier NAK_MAGIC row has
    // replaced it. With a stale number the packet would be an ordinary Nak.
    Bytes Packet = LcpTablePacket(C.Packet, Lcp->MagicNumber);
    // Empties the queue so that SentCodes sees just what this packet caused.
    NewFrames();
    PPP_LCP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
    std::string Where = "state " + std::to_string(C.State) + " " + C.Packet;
    EXPECT_EQ(Lcp->LCPCurrentState, C.Next) << Where;
    EXPECT_EQ(CodesText(SentCodes()), CodesText(C.Sent)) << Where;
  }
  // States without a handler ignore everything.
  for (uint16_t State : {0, 1, 2, 3}) {
    // 4 states with 15 packets each: the state must hold and nothing may be sent, not even the
    // Code-Reject that UNK draws elsewhere.
    for (const std::string &Name : kLcpPackets) {
      Lcp->LCPCurrentState = State;
      Bytes Packet = LcpTablePacket(Name, Lcp->MagicNumber);
      PPP_LCP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
      EXPECT_EQ(Lcp->LCPCurrentState, State) << Name;
      EXPECT_TRUE(SentCodes().empty()) << Name;
    }
  }
}

// Shares names with the LCP packets, but the contents are IPCP's: option 0x03 is the address, 0x81
// and 0x83 the two DNS servers.
Bytes IpcpTablePacket(const std::string &Name) {
  if (Name == "CR_OK") {
    return PppPacket(1, 3, {0x03, 0x06, 10, 0, 0, 1});
  }
  // The address is fine. The DNS option makes the request bad: the client asks the peer for DNS
  // servers and has none to hand out, so it rejects that option.
  if (Name == "CR_BAD") {
    return PppPacket(1, 3, {0x03, 0x06, 10, 0, 0, 1, 0x81, 0x06, 0, 0, 0, 0});
  }
  if (Name == "ACK") {
    return PppPacket(2, 1, {0x03, 0x06, 0, 0, 0, 0});
  }
  if (Name == "NAK_OK") {
    return PppPacket(3, 1, {0x03, 0x06, 10, 0, 0, 7});
  }
  // Option 0x02 is header compression, which the client never asked for. It answers this Nak with
  // a Reject, code 0x84 in the table.
  if (Name == "NAK_BAD") {
    return PppPacket(3, 1, {0x02, 0x06, 0x00, 0x2D, 0x0F, 0x01});
  }
  // The client can do without a second DNS server, so it drops the option and carries on. The
  // table shows no request sent at once, unlike LCP, where a Reject draws the new request right
  // away.
  if (Name == "REJ_DNS") {
    return PppPacket(4, 1, {0x83, 0x06, 0, 0, 0, 0});
  }
  // Without an address the link is of no use, so this Reject ends it. While negotiating, IPCP and
  // LCP both go to Stopped, 3; in Opened an LCP Terminate-Request is sent and IPCP goes to
  // Stopping, 5.
  if (Name == "REJ_IP") {
    return PppPacket(4, 1, {0x03, 0x06, 0, 0, 0, 0});
  }
  if (Name == "TR") {
    return PppPacket(5, 4, {});
  }
  if (Name == "TA") {
    return PppPacket(6, 1, {});
  }
  if (Name == "EREP") {
    return PppPacket(10, 4, {0, 0, 0, 0});
  }
  if (Name == "CJ") {
    return PppPacket(7, 4, {0x0C, 0x01, 0x00, 0x04});
  }
  return PppPacket(12, 4, {});
}

// IPCP codes sent show as 0x80 + code (0x81 CR, 0x82 Ack, 0x84 Reject,
// 0x86 TA, 0x87 Code-Reject); 5 is LCP's Terminate-Request.
const std::vector<Cell> kIpcpCells = {
    {6, "CR_OK", 8, {0x82}},
    {6, "CR_BAD", 6, {0x84}},
    {6, "ACK", 7, {}},
    {6, "NAK_OK", 6, {0x81}},
    {6, "NAK_BAD", 6, {0x84}},
    {6, "REJ_DNS", 6, {}},
    {6, "REJ_IP", 3, {}, 3},
    {6, "TR", 6, {0x86}},
    {6, "TA", 6, {}},
    {6, "EREP", 6, {0x87}},
    {6, "CJ", 6, {0x87}},
    {6, "UNK", 6, {0x87}},

    {7, "CR_OK", 9, {0x82}},
    {7, "CR_BAD", 7, {0x84}},
    {7, "ACK", 6, {0x81}},
    {7, "NAK_OK", 6, {0x81}},
    {7, "NAK_BAD", 7, {0x84}},
    {7, "REJ_DNS", 6, {}},
    {7, "REJ_IP", 3, {}, 3},
    {7, "TR", 6, {0x86}},
    {7, "TA", 6, {}},
    {7, "EREP", 7, {0x87}},
    {7, "CJ", 7, {0x87}},
    {7, "UNK", 7, {0x87}},

    {8, "CR_OK", 8, {0x82}},
    {8, "CR_BAD", 6, {0x84}},
    {8, "ACK", 9, {}},
    {8, "NAK_OK", 8, {0x81}},
    {8, "NAK_BAD", 8, {0x84}},
    {8, "REJ_DNS", 8, {}},
    {8, "REJ_IP", 3, {}, 3},
    {8, "TR", 6, {0x86}},
    {8, "TA", 8, {}},
    {8, "EREP", 8, {0x87}},
    {8, "CJ", 8, {0x87}},
    {8, "UNK", 8, {0x87}},

    {9, "CR_OK", 8, {0x81, 0x82}},
    {9, "CR_BAD", 6, {0x81, 0x84}},
    {9, "ACK", 6, {0x81}},
    {9, "NAK_OK", 6, {0x81}},
    {9, "NAK_BAD", 6, {0x84, 0x81}},
    {9, "REJ_DNS", 9, {}},
    {9, "REJ_IP", 5, {5}},
    {9, "TR", 5, {0x86}},
    {9, "TA", 6, {0x81}},
    {9, "EREP", 9, {0x87}},
    {9, "CJ", 9, {0x87}},
    {9, "UNK", 9, {0x87}},

    {5, "CR_OK", 5, {}},
    {5, "CR_BAD", 5, {}},
    {5, "ACK", 5, {}},
    {5, "NAK_OK", 5, {}},
    {5, "NAK_BAD", 5, {}},
    {5, "REJ_DNS", 3, {}, 3},
    {5, "REJ_IP", 5, {}},
    {5, "TR", 1, {0x86}, 1},
    {5, "TA", 3, {}, 3},
    {5, "EREP", 5, {}},
    {5, "CJ", 5, {0x87}},
    {5, "UNK", 5, {0x87}},
};

TEST_F(PppTableTest, EveryIpcpCell) {
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  IPCP_BLOCK *Ipcp = PppIpcp(Service->Ppp);
  for (const Cell &C : kIpcpCells) {
    // Put back for every row, because some rows move LCP as well: REJ_IP in state 6 leaves it at
    // 3.
    Lcp->LCPCurrentState = PppOpened;
    Ipcp->IPCPCurrentState = (UINT8)C.State;
    // REJ_DNS switches the second DNS option off. Switched on again here, the next such row again
    // rejects an option that is in the request.
    Ipcp->PrimaryDnsOn = Ipcp->SecondaryDnsOn = 1;
    Service->Ppp->Phase = PppPhaseIpcp;
    Bytes Packet = IpcpTablePacket(C.Packet);
    NewFrames();
    PPP_NCP_IP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
    std::string Where = "state " + std::to_string(C.State) + " " + C.Packet;
    EXPECT_EQ(Ipcp->IPCPCurrentState, C.Next) << Where;
    // A row without NextLcp expects LCP to stay Opened. That holds even for REJ_IP in state 9,
    // where an LCP Terminate-Request goes out but LCP's own state does not change.
    EXPECT_EQ(Lcp->LCPCurrentState, C.NextLcp == 0xFFFF ? (uint16_t)PppOpened : C.NextLcp) << Where;
    EXPECT_EQ(CodesText(SentCodes()), CodesText(C.Sent)) << Where;
  }
  // IPCP has one more state without a handler than LCP: Closing, 4, ignores packets here, while
  // LCP still answers some of them there.
  for (uint8_t State : {0, 1, 2, 3, 4}) {
    Ipcp->IPCPCurrentState = State;
    Bytes Packet = IpcpTablePacket("CR_OK");
    PPP_NCP_IP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
    EXPECT_EQ(Ipcp->IPCPCurrentState, State);
    EXPECT_TRUE(SentCodes().empty());
  }
}

// Sends one Configure-Request per case and compares the whole answer. An Ack has to repeat the
// options unchanged, a Reject returns the refused ones, and a Nak for an authentication the client
// cannot do offers PAP, 0xC023. When an unknown option and such an authentication come together,
// the Nak alone is sent.
TEST_F(PppTableTest, LcpRequestChecksBuildTheirReplies) {
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  struct {
    Bytes Options;
    Bytes Reply; ///< code and options of the one reply
    // What AuthSelection must hold afterwards: 2 for acknowledged PAP, 1 for CHAP with MD5, and 0
    // where no authentication was asked for or the request was not acknowledged.
    uint8_t Auth;
  } Cases[] = {
      {{0x01, 0x04, 0x05, 0xD4, 0x03, 0x04, 0xC0, 0x23, 0x05, 0x06, 1, 2, 3, 4},
       {2, 0x01, 0x04, 0x05, 0xD4, 0x03, 0x04, 0xC0, 0x23, 0x05, 0x06, 1, 2, 3, 4},
       2},
      {{0x03, 0x04, 0xC2, 0x27}, {3, 0x03, 0x04, 0xC0, 0x23}, 0},
      {{0x0D, 0x03, 0x06}, {4, 0x0D, 0x03, 0x06}, 0},
      {{0x0D, 0x03, 0x06, 0x03, 0x04, 0xC2, 0x27}, {3, 0x03, 0x04, 0xC0, 0x23}, 0},
      {{0x03, 0x05, 0xC2, 0x23, 0x05}, {2, 0x03, 0x05, 0xC2, 0x23, 0x05}, 1},
      {{0x03, 0x05, 0xC2, 0x23, 0x81}, {3, 0x03, 0x04, 0xC0, 0x23}, 0}, // MS-CHAP: PAP offered
      {{0x02, 0x06, 0, 0, 0, 0, 0x07, 0x02, 0x08, 0x02},
       {2, 0x02, 0x06, 0, 0, 0, 0, 0x07, 0x02, 0x08, 0x02},
       0},
  };
  for (auto &Case : Cases) {
    // Cleared for each case; otherwise a 0 could not be told from a choice left over by the case
    // before.
    Service->Ppp->AuthSelection = 0;
    Lcp->LCPCurrentState = PppReqSent;
    Bytes Packet = PppPacket(1, 0x42, Case.Options);
    PPP_LCP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
    std::vector<Bytes> Sent = NewFrames();
    ASSERT_EQ(Sent.size(), 1u);
    // Takes the code at 22 and the options from 26 on. The identifier at 23 is checked separately
    // below and the length at 24 is left out.
    Bytes Got = {Sent[0][22]};
    Got.insert(Got.end(), Sent[0].begin() + 26, Sent[0].end());
    EXPECT_EQ(Got, Case.Reply);
    EXPECT_EQ(Sent[0][23], 0x42) << "the request's identifier";
    EXPECT_EQ(Service->Ppp->AuthSelection, Case.Auth);
  }
  // A peer that sends our own magic number back is offered a new one.
  Lcp->LCPCurrentState = PppReqSent;
  UINT32 M = Lcp->MagicNumber;
  Bytes Loop = PppPacket(
      1, 1, {0x05, 0x06, (uint8_t)(M >> 24), (uint8_t)(M >> 16), (uint8_t)(M >> 8), (uint8_t)M});
  PPP_LCP_Interpret(Service->Ppp, Loop.data(), (UINT16)Loop.size());
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  // Code 3 is a Nak, and its first option must be the Magic-Number, 0x05. The number offered is
  // not compared here.
  EXPECT_EQ(Sent[0][22], 3);
  EXPECT_EQ(Sent[0][26], 0x05);
}

// Starts each case from the same request, MRU 1492 and a known magic number, answers it with one
// Nak or Reject, and reads the options of the request that follows. An MRU of 1400 (0x0578) is
// taken over, while 1500 (0x05DC) and 0 are not usable and leave 1492 in place.
TEST_F(PppTableTest, LcpNakAndRejectShapeTheNextRequest) {
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  constexpr UINT32 kOwn = 0x11223344;
  const Bytes Mru1492 = {0x01, 0x04, 0x05, 0xD4};
  const Bytes OwnMagic = Concat({{0x05, 0x06}, Be32(kOwn)});
  struct {
    const char *Name;
    uint8_t Code; ///< 3 Nak, 4 Reject
    Bytes Options;
    Bytes Next; ///< the options of the request sent next; empty: nothing is sent
    // When set, Next is not looked at: the new number cannot be known beforehand, so the check
    // uses the one stored in the LCP block.
    bool FreshMagic = false;
  } Cases[] = {
      {"nak mru", 3, {0x01, 0x04, 0x05, 0x78}, Concat({{0x01, 0x04, 0x05, 0x78}, OwnMagic})},
      {"nak mru over the buffers", 3, {0x01, 0x04, 0x05, 0xDC}, Concat({Mru1492, OwnMagic})},
      {"nak mru 0", 3, {0x01, 0x04, 0x00, 0x00}, Concat({Mru1492, OwnMagic})},
      {"nak magic",
       3,
       {0x05, 0x06, 0xCA, 0xFE, 0xF0, 0x0D},
       Concat({Mru1492, {0x05, 0x06, 0xCA, 0xFE, 0xF0, 0x0D}})},
      {"nak of our own magic", 3, OwnMagic, {}, true},
      {"nak of magic 0", 3, {0x05, 0x06, 0, 0, 0, 0}, {}, true},
      {"nak of an option not offered", 3, {0x02, 0x06, 0, 0, 0, 0}, Concat({Mru1492, OwnMagic})},
      {"reject mru", 4, Mru1492, OwnMagic},
      {"reject magic", 4, OwnMagic, Mru1492},
      {"reject both", 4, Concat({Mru1492, OwnMagic}), {}},
      {"reject of another mru", 4, {0x01, 0x04, 0x05, 0x78}, {}},
      {"reject of an option not sent", 4, {0x02, 0x06, 0, 0, 0, 0}, {}},
  };
  for (auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Put back in each round because the case before may have changed the MRU, dropped an option
    // or replaced the magic number.
    Lcp->LCPCurrentState = PppReqSent;
    Lcp->Mru = 1492;
    Lcp->MruOption = 1;
    Lcp->MagicNumber = kOwn;
    NewFrames();
    Bytes Answer = PppPacket(Case.Code, 1, Case.Options);
    PPP_LCP_Interpret(Service->Ppp, Answer.data(), (UINT16)Answer.size());
    std::vector<Bytes> Sent = NewFrames();
    // The case's name decides the branch: names that begin with "reject of" are those that must
    // change nothing. Rename such a case and it is checked as one that draws a request. A Reject
    // counts only if it quotes the option as sent, so 1400 against a request for 1492 is ignored.
    bool Ignored = std::string(Case.Name).find("reject of") == 0;
    if (Ignored) {
      EXPECT_TRUE(Sent.empty());
      EXPECT_EQ(Lcp->MruOption, 1);
      EXPECT_EQ(Lcp->MagicNumber, kOwn);
      continue;
    }
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0][22], 1) << "a Configure-Request";
    Bytes Options(Sent[0].begin() + 26, Sent[0].end());
    if (Case.FreshMagic) {
      EXPECT_NE(Lcp->MagicNumber, kOwn);
      EXPECT_NE(Lcp->MagicNumber, 0u);
      EXPECT_EQ(Options, Concat({Mru1492, {0x05, 0x06}, Be32(Lcp->MagicNumber)}));
    } else {
      // The case that rejects both options comes here with Next empty: a request still goes out,
      // with no options and a length of 4.
      EXPECT_EQ(Options, Case.Next);
    }
    // The length covers the 4-byte LCP header and shrinks with the options: once the magic number
    // is rejected only the MRU is left, 4 + 4 = 8.
    EXPECT_EQ(Get16(Sent[0], 24), Options.size() + 4) << "the length follows the options";
    EXPECT_EQ(Lcp->RequestLength, Options.size() + 4);
  }
  // With the magic number rejected, an Echo-Reply carries 0.
  Lcp->LCPCurrentState = PppReqSent;
  Lcp->MagicNumber = kOwn;
  Bytes Reject = PppPacket(4, 1, OwnMagic);
  PPP_LCP_Interpret(Service->Ppp, Reject.data(), (UINT16)Reject.size());
  // Drops the request that the Reject drew, so that the next read holds the Echo-Reply alone.
  NewFrames();
  Lcp->LCPCurrentState = PppOpened;
  Bytes Echo = PppPacket(9, 0x31, {0xAA, 0xBB, 0xCC, 0xDD});
  PPP_LCP_Interpret(Service->Ppp, Echo.data(), (UINT16)Echo.size());
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Bytes(Sent[0].begin() + 26, Sent[0].end()), Bytes({0, 0, 0, 0}));
}

// The first 4 data bytes of an echo are the sender's magic number, so the reply puts the client's
// own there. The identifier and the rest of the data, here "hi", go back as they came, for a
// length of 4 + 4 + 2 = 10.
TEST_F(PppTableTest, EchoReplyCarriesTheStoredMagic) {
  LCP_BLOCK *Lcp = PppLcp(Service->Ppp);
  Lcp->LCPCurrentState = PppOpened;
  Bytes Echo = PppPacket(9, 0x31, {0xAA, 0xBB, 0xCC, 0xDD, 'h', 'i'});
  PPP_LCP_Interpret(Service->Ppp, Echo.data(), (UINT16)Echo.size());
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  UINT32 M = Lcp->MagicNumber;
  const Bytes Reply = {
      0x0A,       0x31, 0x00, 0x0A, (uint8_t)(M >> 24), (uint8_t)(M >> 16), (uint8_t)(M >> 8),
      (uint8_t)M, 'h',  'i'};
  EXPECT_EQ(Bytes(Sent[0].begin() + 22, Sent[0].end()), Reply);
}

// The Nak gives all three values at once and the next request has to carry them all: 4 + 3 * 6 =
// 22 bytes. After the Reject of the second DNS server the request is 4 + 2 * 6 = 16 bytes and
// still holds the address and the first server.
TEST_F(PppTableTest, IpcpNakAndRejectShapeTheNextRequest) {
  IPCP_BLOCK *Ipcp = PppIpcp(Service->Ppp);
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  Service->Ppp->Phase = PppPhaseIpcp;
  Ipcp->IPCPCurrentState = PppReqSent;
  Bytes Nak =
      PppPacket(3, 1, {0x03, 0x06, 10, 0, 0, 7, 0x81, 0x06, 8, 8, 8, 8, 0x83, 0x06, 8, 8, 4, 4});
  PPP_NCP_IP_Interpret(Service->Ppp, Nak.data(), (UINT16)Nak.size());
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  const Bytes Request = {0x03, 0x06, 10, 0, 0, 7, 0x81, 0x06, 8, 8, 8, 8, 0x83, 0x06, 8, 8, 4, 4};
  EXPECT_EQ(Bytes(Sent[0].begin() + 26, Sent[0].end()), Request);
  EXPECT_EQ(Get16(Sent[0], 24), 22);

  Bytes Reject = PppPacket(4, 2, {0x83, 0x06, 8, 8, 4, 4});
  PPP_NCP_IP_Interpret(Service->Ppp, Reject.data(), (UINT16)Reject.size());
  EXPECT_EQ(Ipcp->SecondaryDnsOn, 0);
  // Called by hand because a Reject of the DNS option sends nothing by itself in Req-Sent.
  ASSERT_EQ(NCP_IP_Send_Config_Req(Service->Ppp, Ipcp), EFI_SUCCESS);
  Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(Get16(Sent[0], 24), 16);
  EXPECT_EQ(Bytes(Sent[0].begin() + 26, Sent[0].end()),
            Bytes({0x03, 0x06, 10, 0, 0, 7, 0x81, 0x06, 8, 8, 8, 8}));
}

//
// ---- authentication ------------------------------------------------------------------
//

TEST_F(PppTableTest, ChapResponseHashesIdPasswordAndTheWholeChallenge) {
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  // 24 bytes is longer than an MD5 digest, so code that takes every challenge to be 16 bytes long
  // would pass the first round and fail the second.
  for (size_t Size : {16u, 24u}) {
    Bytes Value(Size);
    for (size_t I = 0; I < Size; I++) {
      Value[I] = (uint8_t)(0xA0 + I);
    }
    Bytes Challenge = PppPacket(1, 0x2A, Concat({{(uint8_t)Size}, Value, Text("ac")}));
    PPP_CHAP_Interpret(Service->Ppp, Challenge.data(), (UINT16)Challenge.size());
    std::vector<Bytes> Sent = NewFrames();
    ASSERT_EQ(Sent.size(), 1u);
    // CHAP hashes the identifier, the password and the challenge value, in this order. The size
    // byte before the value and the name after it stay out of the hash.
    Bytes Md5Input = Concat({{0x2A}, Text("s3cret-Pa55"), Value});
    UINT8 Expected[16];
    ASSERT_EQ(mbedtls_md5_ret(Md5Input.data(), Md5Input.size(), Expected), 0);
    // The length of 29 is 4 bytes of header, 1 for the value's size, 16 for the digest and 8 for
    // the name. The response repeats the challenge's identifier, 0x2A.
    Bytes Response =
        Concat({{0x02, 0x2A, 0x00, 29, 16}, Bytes(Expected, Expected + 16), Text("orn-user")});
    EXPECT_EQ(Get16(Sent[0], 20), 0xC223);
    EXPECT_EQ(Bytes(Sent[0].begin() + 22, Sent[0].end()), Response);
    // The PPPoE length counts the 2-byte protocol number too, so it is 31 for a response of 29.
    EXPECT_EQ(Get16(Sent[0], 18), Response.size() + 2);
  }
  // Success starts IPCP in Req-Sent, as PAP's Authenticate-Ack does.
  Bytes Success = PppPacket(3, 0x2A, {});
  PPP_CHAP_Interpret(Service->Ppp, Success.data(), (UINT16)Success.size());
  EXPECT_EQ(PppIpcp(Service->Ppp)->IPCPCurrentState, PppReqSent);
  EXPECT_TRUE(LogHas("IPCP CurrentState set to REQ_SENT"));
  // Before LCP opened a Challenge is ignored.
  PppLcp(Service->Ppp)->LCPCurrentState = PppAckSent;
  Bytes Challenge = PppPacket(1, 1, Concat({{16}, Bytes(16, 1)}));
  PPP_CHAP_Interpret(Service->Ppp, Challenge.data(), (UINT16)Challenge.size());
  EXPECT_TRUE(NewFrames().empty());
}

// The name and the password each follow a length byte: 4 + 1 + 8 + 1 + 11 = 25. State is 1 once
// the request is sent and 3 after a Nak, and an Ack starts IPCP.
TEST_F(PppTableTest, PapRequestAndItsAnswers) {
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  Service->Ppp->Phase = PppPhasePap;
  ASSERT_EQ(CheckPPPOutput(Service->Ppp, 0), EFI_SUCCESS);
  std::vector<Bytes> Sent = NewFrames();
  ASSERT_EQ(Sent.size(), 1u);
  Bytes Request = Concat({{0x01, 0x01, 0x00, 25, 8}, Text("orn-user"), {11}, Text("s3cret-Pa55")});
  EXPECT_EQ(Bytes(Sent[0].begin() + 22, Sent[0].end()), Request);
  EXPECT_EQ(PppPap(Service->Ppp)->State, 1);
  Bytes Ack = PppPacket(2, 1, {0});
  PPP_PAP_Interpret(Service->Ppp, Ack.data(), (UINT16)Ack.size());
  EXPECT_EQ(PppIpcp(Service->Ppp)->IPCPCurrentState, PppReqSent);
  Bytes Nak = PppPacket(3, 1, {0});
  PPP_PAP_Interpret(Service->Ppp, Nak.data(), (UINT16)Nak.size());
  EXPECT_EQ(PppPap(Service->Ppp)->State, 3);
}

TEST_F(PppTableTest, RepeatedAuthenticationLeavesIpcpUnderWay) {
  // A peer may challenge again mid-session, and a resent Authenticate-Request
  // may draw a late Ack: only an IPCP not yet started moves to Req-Sent.
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  IPCP_BLOCK *Ipcp = PppIpcp(Service->Ppp);
  const Bytes ChapSuccess = PppPacket(3, 0x2A, {});
  const Bytes PapAck = PppPacket(2, 1, {0});
  for (bool Chap : {true, false}) {
    for (uint8_t State : {PppInitial, PppReqSent, PppAckRcvd, PppAckSent, PppOpened}) {
      SCOPED_TRACE(std::string(Chap ? "CHAP Success" : "PAP Ack") + " in IPCP state " +
                   std::to_string(State));
      // Set again for each round, since the Initial case moves it to Req-Sent.
      Ipcp->IPCPCurrentState = State;
      const Bytes &Packet = Chap ? ChapSuccess : PapAck;
      if (Chap) {
        PPP_CHAP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
      } else {
        PPP_PAP_Interpret(Service->Ppp, Packet.data(), (UINT16)Packet.size());
      }
      EXPECT_EQ(Ipcp->IPCPCurrentState, State == PppInitial ? (uint8_t)PppReqSent : State);
      // Holds for the Initial case as well: starting IPCP sets the state, and no request leaves
      // from within the call that handled the answer.
      EXPECT_TRUE(NewFrames().empty());
    }
  }
}

// 33 characters is the first length past the limit. The test asks for an error and an empty wire,
// so a password that is too long is neither cut short nor sent.
TEST_F(PppoeTest, PapRefusesCredentialsLongerThan32BytesBeforeSending) {
  std::memset(Config.Login_Password, 'p', 33);
  Config.Login_Password[33] = 0;
  InitSession();
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  Service->Ppp->Phase = PppPhasePap;
  EXPECT_EQ(CheckPPPOutput(Service->Ppp, 0), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(NewFrames().empty());
}

//
// ---- the log ----------------------------------------------------------------------------
//

TEST_F(PppTableTest, NoCredentialReachesTheLog) {
  PppLcp(Service->Ppp)->LCPCurrentState = PppOpened;
  Service->Ppp->Phase = PppPhasePap;
  ASSERT_EQ(CheckPPPOutput(Service->Ppp, 0), EFI_SUCCESS);
  Bytes Challenge = PppPacket(1, 7, Concat({{16}, Bytes(16, 3)}));
  PPP_CHAP_Interpret(Service->Ppp, Challenge.data(), (UINT16)Challenge.size());
  Bytes PapFromPeer = SessionFrame(
      0xC023, Concat({{0x01, 0x09, 0x00, 25, 8}, Text("orn-user"), {11}, Text("s3cret-Pa55")}));
  PPPOE_Receive_Session(Service, PapFromPeer.data(), PapFromPeer.size());
  Dispatch();
  // Names and passwords in text and in the hex rows of frame dumps.
  std::string HexName = "6F 72 6E 2D", HexPassword = "73 33 63 72";
  for (const std::string &Line : sim::DebugLines()) {
    EXPECT_EQ(Line.find("orn-user"), std::string::npos) << Line;
    EXPECT_EQ(Line.find("s3cret"), std::string::npos) << Line;
    EXPECT_EQ(Line.find(HexName), std::string::npos) << Line;
    EXPECT_EQ(Line.find(HexPassword), std::string::npos) << Line;
  }
  // Shows that the log was not just empty. Identifier 1 is the client's own PAP request, as the
  // peer's has 9; its header fields may be logged, its contents may not.
  EXPECT_TRUE(LogHas("PPP protocol=c023 code=1 id=1 length=25"));
}

} // namespace
} // namespace nettest

namespace nettest {
namespace {

/// A PPP peer behind the scripted concentrator: its own LCP request (with
/// the authentication it asks for), PAP or CHAP-MD5 as an authenticator,
/// and IPCP that hands out 10.0.0.7 with DNS 8.8.8.8 and 8.8.4.4.
struct PppPeer {
  // Changes while the peer runs: MsChap turns into Pap once the client has refused it.
  enum class Auth { None, Pap, Chap, MsChap } Asks = Auth::Pap;
  // Decides the outcome of PAP by itself, as the name and password in the client's request are not
  // compared. With CHAP the digest has to match as well.
  bool Accept = true;
  // The first request of the client is counted but gets no reaction, so it has to be sent again.
  bool DropFirstClientRequest = false;
  // The peer still sends its own request, but holds back the first Ack.
  bool LoseFirstAck = false;
  // Discovery still works, because those frames go to the scripted concentrator and not to this
  // peer.
  bool Silent = false;
  // Each LCP request of the client is answered with a PADT and nothing else.
  bool PadtInLcp = false;
  bool RejectSecondaryDns = false;
  uint16_t NakMru = 0;      ///< asks the client for this MRU until it offers it
  bool RejectMagic = false; ///< rejects the client's Magic-Number option
  // The peer's copy of the secret, used for the CHAP digest. A case changes it to make the two
  // sides disagree.
  std::string Password = "s3cret-Pa55";

  bool LcpStarted = false, LcpOpen = false, IpcpStarted = false, IpcpAcked = false;
  unsigned ClientLcpRequests = 0, AcksSent = 0;
  // Kept from the moment it is sent, because the digest in the response can be checked only
  // against the same bytes.
  Bytes Challenge;

  // Receives each frame the client sends and returns the peer's answers in order. It splits by PPP
  // protocol and works on the packet from offset 22, so in the methods below index 0 is the code
  // and 1 the identifier.
  std::vector<Bytes> operator()(const Bytes &Sent) {
    if (Silent || Get16(Sent, 12) != 0x8864) {
      return {};
    }
    uint16_t Protocol = Get16(Sent, 20);
    Bytes Packet(Sent.begin() + 22, Sent.end());
    std::vector<Bytes> Out;
    if (Protocol == 0xC021) {
      Lcp(Packet, Out);
    } else if (Protocol == 0xC023 && Packet[0] == 1) {
      // Code 2 is the Ack and 3 the Nak; the single 0 is the length of an empty message. On
      // success the peer's IPCP request follows in the same answer.
      Out.push_back(SessionFrame(0xC023, PppPacket(Accept ? 2 : 3, Packet[1], {0})));
      if (Accept) {
        StartIpcp(Out);
      }
    } else if (Protocol == 0xC223 && Packet[0] == 2) {
      // The same hash as the client's, built from the peer's own password, with the identifier
      // taken from the response.
      Bytes Input = Concat({{Packet[1]}, Text(Password), Challenge});
      UINT8 Md5[16];
      mbedtls_md5_ret(Input.data(), Input.size(), Md5);
      // Byte 4 is the size of the value and has to be 16 before the digest from byte 5 on is
      // compared.
      bool Right = Packet[4] == 16 && std::memcmp(&Packet[5], Md5, 16) == 0;
      Out.push_back(SessionFrame(0xC223, PppPacket(Right && Accept ? 3 : 4, Packet[1], {})));
      if (Right && Accept) {
        StartIpcp(Out);
      }
    } else if (Protocol == 0x8021) {
      Ipcp(Packet, Out);
    }
    return Out;
  }

  // On a client request the order matters: lost request, PADT, the peer's own request, a Nak or
  // Reject, a lost Ack, and at last the Ack. The client's Ack of the peer's request moves on to
  // authentication. For PAP nothing is sent then, since the client speaks first.
  void Lcp(const Bytes &Packet, std::vector<Bytes> &Out) {
    if (Packet[0] == 1) {
      // Every request is counted here, whatever the flag says. Only the first, when the count was
      // still 0, can be dropped.
      if (ClientLcpRequests++ == 0 && DropFirstClientRequest) {
        return;
      }
      if (PadtInLcp) {
        Out.push_back(Frame(0x8863, 0xA7, kSessionId, {}));
        return;
      }
      // Sent once, ahead of the checks below, so the client gets it even when its own request is
      // Nak'ed, rejected or left without an Ack.
      if (!LcpStarted) {
        LcpStarted = true;
        Bytes Options = {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x0A, 0x0B, 0x0C, 0x0D};
        if (Asks == Auth::Pap) {
          Options = Concat({Options, {0x03, 0x04, 0xC0, 0x23}});
        } else if (Asks == Auth::Chap) {
          Options = Concat({Options, {0x03, 0x05, 0xC2, 0x23, 0x05}});
        } else if (Asks == Auth::MsChap) {
          Options = Concat({Options, {0x03, 0x05, 0xC2, 0x23, 0x81}});
        }
        Out.push_back(SessionFrame(0xC021, PppPacket(1, 0x50, Options)));
      }
      // A request answered with a Nak or Reject must not be acknowledged too.
      if (AnswerOptions(Packet, Out)) {
        return;
      }
      // The flag is tested first, so AcksSent moves only in the case that loses an Ack.
      if (LoseFirstAck && AcksSent++ == 0) {
        return;
      }
      // An Ack repeats the identifier and options as they came, so changing the code in a copy of
      // the request is enough.
      Bytes Ack = Packet;
      Ack[0] = 2;
      Out.push_back(SessionFrame(0xC021, Ack));
    } else if (Packet[0] == 2) {
      LcpOpen = true;
      if (Asks == Auth::Chap) {
        Challenge.assign(24, 0);
        // Gives 24 differing values from 1 to 162, so bytes that are swapped or left out change
        // the digest.
        for (size_t I = 0; I < 24; I++) {
          Challenge[I] = (uint8_t)(I * 7 + 1);
        }
        Out.push_back(
            SessionFrame(0xC223, PppPacket(1, 0x2A, Concat({{24}, Challenge, Text("ac")}))));
      } else if (Asks == Auth::None) {
        StartIpcp(Out);
      }
    } else if (Packet[0] == 3 && Asks == Auth::MsChap) {
      // Offered PAP instead of MS-CHAP: ask again with PAP.
      Asks = Auth::Pap;
      Out.push_back(SessionFrame(0xC021, PppPacket(1, 0x51,
                                                   {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x0A, 0x0B,
                                                    0x0C, 0x0D, 0x03, 0x04, 0xC0, 0x23})));
    }
  }

  /// A Nak or Reject of the client's LCP request, when the case asks for one.
  bool AnswerOptions(const Bytes &Packet, std::vector<Bytes> &Out) {
    Bytes Nak, Reject;
    // Options start behind the 4-byte header. The walk ends at an option with a length below 2,
    // which would otherwise keep it from moving forward.
    for (size_t At = 4; At + 2 <= Packet.size() && Packet[At + 1] >= 2; At += Packet[At + 1]) {
      Bytes Option(Packet.begin() + (long)At, Packet.begin() + (long)(At + Packet[At + 1]));
      // With NakMru at 1400 the client's first request for 1492 gets a Nak with 05 78. Its next
      // one offers 1400, which is equal, so no Nak is built and the request is acknowledged.
      if (Option[0] == 0x01 && NakMru != 0 && Get16(Option, 2) != NakMru) {
        Nak = Concat({Nak, {0x01, 0x04, (uint8_t)(NakMru >> 8), (uint8_t)NakMru}});
      } else if (Option[0] == 0x05 && RejectMagic) {
        Reject = Concat({Reject, Option});
      }
    }
    // A Reject goes before a Nak when both are due, and the Nak can follow on the next request.
    // True tells the caller that the request has been answered.
    if (!Reject.empty()) {
      Out.push_back(SessionFrame(0xC021, PppPacket(4, Packet[1], Reject)));
    } else if (!Nak.empty()) {
      Out.push_back(SessionFrame(0xC021, PppPacket(3, Packet[1], Nak)));
    }
    return !Reject.empty() || !Nak.empty();
  }

  // The flag keeps the peer from sending its request twice, for example when PAP is acknowledged
  // again. Ipcp clears it when a repeat is wanted.
  void StartIpcp(std::vector<Bytes> &Out) {
    if (!IpcpStarted) {
      IpcpStarted = true;
      Out.push_back(SessionFrame(0x8021, PppPacket(1, 0x60, {0x03, 0x06, 10, 0, 0, 1})));
    }
  }

  /// Like a real server: the client's request is Nak'ed until it asks for
  /// the address and DNS servers handed out; its own request goes again
  /// until the client acknowledged it.
  void Ipcp(const Bytes &Packet, std::vector<Bytes> &Out) {
    if (Packet[0] == 2) {
      IpcpAcked = true;
      return;
    }
    if (Packet[0] != 1) {
      return;
    }
    // Clearing the flag is what lets StartIpcp send the request again. It stops once the client's
    // Ack has arrived.
    if (!IpcpAcked) {
      IpcpStarted = false;
      StartIpcp(Out);
    }
    Bytes Options(Packet.begin() + 4, Packet.end());
    const Bytes Wanted[3] = {
        {0x03, 0x06, 10, 0, 0, 7}, {0x81, 0x06, 8, 8, 8, 8}, {0x83, 0x06, 8, 8, 4, 4}};
    Bytes Nak;
    // Steps by 6 because the address and both DNS options are 6 bytes long: type, length and 4
    // bytes of value.
    for (size_t At = 0; At + 6 <= Options.size(); At += 6) {
      Bytes Option(Options.begin() + (long)At, Options.begin() + (long)At + 6);
      // Returns at once, so any Nak collected so far is dropped. The client's next request comes
      // without this option and gets its Nak then.
      if (Option[0] == 0x83 && RejectSecondaryDns) {
        Out.push_back(SessionFrame(0x8021, PppPacket(4, Packet[1], Option)));
        return;
      }
      for (const Bytes &Want : Wanted) {
        // An option of a wanted type with another value is answered with the right one. A request
        // for other values than those handed out gets a Nak with all that differ; the next request
        // then matches and is acknowledged.
        if (Want[0] == Option[0] && Want != Option) {
          Nak = Concat({Nak, Want});
        }
      }
    }
    if (!Nak.empty()) {
      Out.push_back(SessionFrame(0x8021, PppPacket(3, Packet[1], Nak)));
      return;
    }
    Bytes Ack = Packet;
    Ack[0] = 2;
    Out.push_back(SessionFrame(0x8021, Ack));
  }
};

// Setup changes a fresh peer before the link starts. LogLine may be null, and then no line is
// looked for.
struct SessionCase {
  const char *Name;
  std::function<void(PppPeer &)> Setup;
  EFI_STATUS Expected;
  const char *LogLine;
};

class PppSessionTest : public PppoeTest, public ::testing::WithParamInterface<SessionCase> {};

// Runs discovery and the whole of PPP against the scripted peer. Discovery has to succeed in each
// case, so that an expected failure can come from Session alone.
TEST_P(PppSessionTest, EndsInASessionOrAClearFailureWithinItsBound) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  Ac.OnPadr = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPads(Uniq)}; };
  PppPeer Peer;
  GetParam().Setup(Peer);
  // Frames go by EtherType: 0x8863 to the concentrator and the others to the PPP peer, so
  // ScriptedAc keeps no session frames here.
  sim::SetMnpPeer(
      Device, [&](const Bytes &Sent) { return Get16(Sent, 12) == 0x8863 ? Ac(Sent) : Peer(Sent); });
  Init();
  ASSERT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_SUCCESS);
  UINT8 Local[4] = {}, Dns[4] = {};
  uint64_t Start = sim::Now100ns();
  EXPECT_EQ(Pppoe->Session(Pppoe, Service, Local, Dns), GetParam().Expected);
  // 10000000 units of 100 ns are one second, so the limit is 32 seconds on the simulated clock:
  // the bound and 2 seconds of slack.
  EXPECT_LE(sim::Now100ns() - Start, 32ull * 10000000) << "within the 30-second bound";
  if (GetParam().Expected == EFI_SUCCESS) {
    EXPECT_EQ(Bytes(Local, Local + 4), Bytes({10, 0, 0, 7}));
    // Session gives back the first DNS server only in this buffer, also when the second one was
    // rejected.
    EXPECT_EQ(Bytes(Dns, Dns + 4), Bytes({8, 8, 8, 8}));
    PPPOE_DATA *Data = nullptr;
    ASSERT_EQ(
        Bs->LocateProtocol(&gVelkPppoeDataProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Data)),
        EFI_SUCCESS);
    EXPECT_EQ(Data->Active, 1);
    // The bytes 12 34 from the wire, read as a little-endian number.
    EXPECT_EQ(Data->SessionId, 0x3412) << "network order as the PADS carried it";
    // IPCP's request length is its own: LCP's next request is still whole.
    NewFrames();
    ASSERT_EQ(LCP_Send_Config_Req(Service->Ppp), EFI_SUCCESS);
    std::vector<Bytes> Sent = NewFrames();
    ASSERT_FALSE(Sent.empty());
    EXPECT_EQ(Get16(Sent[0], 20), 0xC021);
    // The length at 18 is PPPoE's and includes the 2-byte protocol number; the one at 24 is LCP's
    // own.
    EXPECT_EQ(Get16(Sent[0], 24), Get16(Sent[0], 18) - 2) << "the length covers the options";
    EXPECT_EQ(PppLcp(Service->Ppp)->RequestLength, Get16(Sent[0], 24));
  }
  if (GetParam().LogLine != nullptr) {
    EXPECT_TRUE(Logged(GetParam().LogLine)) << GetParam().LogLine;
  }
  // Checked after success and failure alike, so a path that leaves Session early must wipe the
  // password too.
  EXPECT_EQ(Config.Login_Password[0], 0) << "credentials wiped when Session ends";
  for (const std::string &Line : sim::DebugLines()) {
    EXPECT_EQ(Line.find("s3cret"), std::string::npos) << Line;
  }
}

// Two kinds of failure are told apart: a refused login gives EFI_INVALID_PARAMETER, while a link
// that LCP could not bring up, because of a PADT or silence, gives EFI_UNSUPPORTED. Lost packets,
// a Nak or a rejected option must still end in a session.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PppSessionTest,
    ::testing::Values(
        SessionCase{"Pap", [](PppPeer &) {}, EFI_SUCCESS, "!!PPP Connect IpConfig!!"},
        SessionCase{"Chap", [](PppPeer &P) { P.Asks = PppPeer::Auth::Chap; }, EFI_SUCCESS,
                    "!!PPP CHAP Configure Request!!"},
        SessionCase{"NoAuthentication", [](PppPeer &P) { P.Asks = PppPeer::Auth::None; },
                    EFI_SUCCESS, nullptr},
        SessionCase{"MsChapOfferedPap", [](PppPeer &P) { P.Asks = PppPeer::Auth::MsChap; },
                    EFI_SUCCESS, "!!PPP PAP Configure Request!!"},
        SessionCase{"ClientRequestLost", [](PppPeer &P) { P.DropFirstClientRequest = true; },
                    EFI_SUCCESS, "LCP request sent again"},
        SessionCase{"PeerAckLost", [](PppPeer &P) { P.LoseFirstAck = true; }, EFI_SUCCESS,
                    "LCP request sent again"},
        SessionCase{"LcpMruNaked", [](PppPeer &P) { P.NakMru = 1400; }, EFI_SUCCESS, nullptr},
        SessionCase{"LcpMagicRejected", [](PppPeer &P) { P.RejectMagic = true; }, EFI_SUCCESS,
                    nullptr},
        SessionCase{"SecondaryDnsRejected", [](PppPeer &P) { P.RejectSecondaryDns = true; },
                    EFI_SUCCESS, "Secondary DNS rejected"},
        SessionCase{"PapNak", [](PppPeer &P) { P.Accept = false; }, EFI_INVALID_PARAMETER,
                    "PAP_FAIL"},
        SessionCase{"ChapFailure",
                    [](PppPeer &P) {
                      P.Asks = PppPeer::Auth::Chap;
                      // The digest is right here and the peer refuses all the same. The next case
                      // gets its failure from the digest.
                      P.Accept = false;
                    },
                    EFI_INVALID_PARAMETER, "CHAP_FAIL"},
        SessionCase{"ChapWrongSecret",
                    [](PppPeer &P) {
                      P.Asks = PppPeer::Auth::Chap;
                      // The client still hashes the fixture's password, so the two digests differ
                      // and the peer sends a Failure although Accept is true.
                      P.Password = "other";
                    },
                    EFI_INVALID_PARAMETER, "CHAP_FAIL"},
        SessionCase{"PadtInLcp", [](PppPeer &P) { P.PadtInLcp = true; }, EFI_UNSUPPORTED,
                    "LCP_FAIL"},
        SessionCase{"SilentPeer", [](PppPeer &P) { P.Silent = true; }, EFI_UNSUPPORTED,
                    "LCP_FAIL"}),
    [](const ::testing::TestParamInfo<SessionCase> &Info) { return std::string(Info.param.Name); });

// Goes through the link twice on one device, so that whatever the first stop leaves behind would
// disturb the second start. After each stop the data record can still be found, but is marked as
// not active.
TEST_F(PppoeTest, StopAfterSessionLeavesTheRecordInstalledAndInactive) {
  ScriptedAc Ac;
  Ac.OnPadi = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPado(Uniq)}; };
  Ac.OnPadr = [](const Bytes &Uniq) { return std::vector<Bytes>{GoodPads(Uniq)}; };
  PppPeer Peer;
  sim::SetMnpPeer(
      Device, [&](const Bytes &Sent) { return Get16(Sent, 12) == 0x8863 ? Ac(Sent) : Peer(Sent); });
  UINT8 Local[4], Dns[4];
  for (int Round = 0; Round < 2; Round++) {
    Ac.Padis = Ac.Padrs = 0;
    // Assigned to the same object, because the lambda set as peer holds a reference to it. The
    // flags of the first round would otherwise keep the peer from sending its LCP request again.
    Peer = PppPeer();
    // Written again in each round, since Session wipes the password from Config when it ends.
    std::strcpy(Config.Login_Name, "orn-user");
    std::strcpy(Config.Login_Password, "s3cret-Pa55");
    Init();
    ASSERT_EQ(Pppoe->Discovery(Pppoe, Service), EFI_SUCCESS);
    ASSERT_EQ(Pppoe->Session(Pppoe, Service, Local, Dns), EFI_SUCCESS);
    EXPECT_EQ(Bytes(gNetShared.PppoeLocalAddress, gNetShared.PppoeLocalAddress + 4),
              Bytes({10, 0, 0, 7}));
    ASSERT_EQ(Pppoe->PPPOE_Stop(Pppoe, Service), EFI_SUCCESS);
    Service = nullptr;
    PPPOE_DATA *Data = nullptr;
    ASSERT_EQ(
        Bs->LocateProtocol(&gVelkPppoeDataProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Data)),
        EFI_SUCCESS);
    EXPECT_EQ(Data->Active, 0);
  }
  // Checked after both rounds, so a child that either of them failed to give back would show up
  // here.
  EXPECT_EQ(sim::NetLiveChildren(Device), 0u);
}

} // namespace
} // namespace nettest
