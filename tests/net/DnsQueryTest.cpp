// The DNS client's query bytes, its query id and the answer checks, driven
// without a network.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/Dns.h"
#include "tests/net/support/NetClientFixture.h"

namespace {

using nettest::NetClientTest;
using Bytes = std::vector<uint8_t>;

// Drives the DNS client from three sides: this helper turns a name into query bytes for the first
// two tests, the context tests open sessions through the Dns protocol of the fixture, and the
// parse test hands finished datagrams to DNSParseResponse. State passes through gNetShared: a
// session takes its server and station addresses from there at DNSInit, and an accepted answer is
// written to ServerAddress there. One session exists at a time, so the pointer from an earlier
// DNSInit goes stale with the next one.
Bytes BuildQuery(uint16_t Id, const char *Name, EFI_STATUS *Status, UINTN *QnameLength) {
  uint8_t Buffer[DNS_QUERY_SIZE];
  UINTN Length = 0;
  *Status = DnsBuildQuery(Id, Name, Buffer, &Length, QnameLength);
  // A refused name gives an empty vector, so whatever the builder left in Buffer never reaches a
  // comparison.
  return EFI_ERROR(*Status) ? Bytes() : Bytes(Buffer, Buffer + Length);
}

TEST(DnsQuery, NamesBecomeLabelsAfterTheHeader) {
  EFI_STATUS Status;
  UINTN QnameLength = 0;
  // The two id bytes differ, so a swapped byte order would show in the first two bytes of the
  // query.
  Bytes Query = BuildQuery(0xBEEF, "update.velk.test", &Status, &QnameLength);
  ASSERT_EQ(Status, EFI_SUCCESS);
  const Bytes Expected = {
      0xBE, 0xEF,                                     // id, high byte first
      0x01, 0x00,                                     // RD only
      0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // one question, nothing else
      6,    'u',  'p',  'd',  'a',  't',  'e',        // labels
      4,    'v',  'e',  'l',  'k',  4,    't',  'e',  's', 't', 0, 0x00, 0x01, 0x00, 0x01}; // A, IN
  EXPECT_EQ(Query, Expected);
  // The count covers length bytes and letters but not the closing zero: (1 + 6) + (1 + 4) + (1 +
  // 4) = 17.
  EXPECT_EQ(QnameLength, 17u);

  Query = BuildQuery(0x0102, "localhost", &Status, &QnameLength);
  ASSERT_EQ(Status, EFI_SUCCESS);
  // The first 12 bytes are the fixed header; the comparison starts at the length byte of the first
  // label.
  EXPECT_EQ(Bytes(Query.begin() + 12, Query.end()),
            (Bytes{9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0, 0, 1, 0, 1}))
      << "a name without a dot is one label";
}

TEST(DnsQuery, NamesTheBuffersCannotHoldAreRefused) {
  // 31 characters is the longest label the client takes, below the 63 that the DNS format itself
  // allows, so 32 must fail wherever the label stands in the name.
  const std::string Label31(31, 'a');
  const std::string Label32(32, 'a');
  // 12 + 3 * 32 + 1 + 4 = 113 bytes fit; one more label of 31 does not.
  const std::string Fits = Label31 + "." + Label31 + "." + Label31;
  // A fourth label brings the message to 12 + 4 * 32 + 1 + 4 = 145 bytes, although each label on
  // its own is still allowed.
  const std::string TooLong = Fits + "." + Label31;
  // The last three names hold an empty label. Encoded, it would be a zero length byte, which ends
  // a DNS name, so "update..test" would be cut to "update".
  struct {
    std::string Name;
    EFI_STATUS Status;
  } Cases[] = {{Label31, EFI_SUCCESS},
               {Label32, EFI_INVALID_PARAMETER},
               {Label31 + "." + Label32 + ".test", EFI_INVALID_PARAMETER},
               {Fits, EFI_SUCCESS},
               {TooLong, EFI_INVALID_PARAMETER},
               {std::string(400, 'b'), EFI_INVALID_PARAMETER},
               {"", EFI_INVALID_PARAMETER},
               {"update..test", EFI_INVALID_PARAMETER},
               {"update.test.", EFI_INVALID_PARAMETER}};
  for (const auto &Case : Cases) {
    EFI_STATUS Status;
    UINTN QnameLength = 0;
    Bytes Query = BuildQuery(1, Case.Name.c_str(), &Status, &QnameLength);
    EXPECT_EQ(Status, Case.Status) << Case.Name.size() << " characters: " << Case.Name;
    // This also holds for refused names, whose vector is empty.
    EXPECT_LE(Query.size(), (size_t)DNS_QUERY_SIZE);
  }
}

class DnsContextTest : public NetClientTest {};

TEST_F(DnsContextTest, QueryIdComesFromTheClock) {
  // ((~6) & 0xFF) << 24 | 28 << 16 | 5 << 8 | 9, ^ 2026 << 7, ^ 0x12345.
  FixClock({2026, 12, 28, 6, 5, 9, 0, 0x12345, EFI_UNSPECIFIED_TIMEZONE, 0, 0});
  // By hand: ~6 & 0xFF is 0xF9, which gives 0xF91C0509; 2026 << 7 is 0x3F500 and leads to
  // 0xF91FF009; the nanoseconds 0x12345 make it 0xF91ED34C. The month takes no part.
  EXPECT_EQ(RandomFromTime(), (0xF91C0509u ^ (2026u << 7)) ^ 0x12345u);
}

TEST_F(DnsContextTest, InitTakesTheSharedAddresses) {
  const uint8_t Server[4] = {8, 8, 8, 8};
  const uint8_t Station[4] = {192, 0, 2, 2};
  // Both addresses must be in place before DNSInit, which copies them into the UDP4 pack; the mask
  // is the only address passed as an argument.
  std::memcpy(gNetShared.DnsServerAddress, Server, 4);
  std::memcpy(gNetShared.DnsStationAddress, Station, 4);
  uint8_t Mask[4] = {255, 255, 255, 0};
  DNS_CONTEXT *Context = nullptr;
  ASSERT_EQ(Dns->DNSInit(Dns, &Context, Mask), EFI_SUCCESS);
  ASSERT_NE(Context, nullptr);
  UDP4_PACK *Pack = Context->Udp4pack;
  ASSERT_NE(Pack, nullptr);
  EXPECT_EQ(std::memcmp(Pack->RemoteAddress, Server, 4), 0);
  EXPECT_EQ(std::memcmp(Pack->StationAddress, Station, 4), 0);
  EXPECT_EQ(std::memcmp(Pack->SubnetMask, Mask, 4), 0);
  EXPECT_EQ(Pack->RemotePort, 53);
  EXPECT_EQ(Context->ImageHandle, ImageHandle);
  EXPECT_EQ(Context->Handle, ClientHandle);
  EXPECT_NE(Pack->TransmitCallback, nullptr);
  EXPECT_NE(Pack->ReceiveCallback, nullptr);
  EXPECT_TRUE(Logged("DNS Init Start"));

  // A second session replaces the first: nothing of the first is left.
  size_t Blocks = sim::Pool().Blocks;
  DNS_CONTEXT *Second = nullptr;
  ASSERT_EQ(Dns->DNSInit(Dns, &Second, Mask), EFI_SUCCESS);
  EXPECT_EQ(sim::Pool().Blocks, Blocks);
}

TEST_F(DnsContextTest, InitAndConnectRefuseWhatTheyCannotUse) {
  uint8_t Mask[4] = {255, 255, 255, 0};
  DNS_CONTEXT *Context = nullptr;
  // Each pass fails a later allocation, so what the earlier ones obtained has to be given back.
  // The expected count is 0 and not a baseline, because no session is open yet.
  for (size_t Nth = 1; Nth <= 3; Nth++) {
    sim::FailAllocation(Nth);
    EXPECT_EQ(Dns->DNSInit(Dns, &Context, Mask), EFI_OUT_OF_RESOURCES) << "allocation " << Nth;
    sim::FailAllocation(0);
    EXPECT_EQ(sim::Pool().Blocks, 0u) << "allocation " << Nth;
  }
  EXPECT_TRUE(Logged("Allocate memory fail"));
  ASSERT_EQ(Dns->DNSInit(Dns, &Context, Mask), EFI_SUCCESS);
  // Connecting needs a controller handle: null ends in EFI_ABORTED, while a handle without the
  // service binding gets as far as the lookup and ends in EFI_UNSUPPORTED.
  EXPECT_EQ(Dns->DNSConnect(Dns, nullptr, nullptr, Context), EFI_ABORTED);
  // No UDP4 service binding on the client's own handle.
  EXPECT_EQ(Dns->DNSConnect(Dns, ClientHandle, nullptr, Context), EFI_UNSUPPORTED);
  EXPECT_TRUE(Logged("Locate Udp4 Binding Protocol Fail"));
  EXPECT_TRUE(Logged("Open Udp4 Protocol Fail"));
  EXPECT_EQ(Dns->GetIPbyName(Dns, Context, const_cast<CHAR8 *>("update.velk.test")),
            EFI_INVALID_PARAMETER)
      << "a session without its UDP4 child sends nothing";
  EXPECT_EQ(Dns->GetIdxIPbyName(Dns, Context), EFI_INVALID_PARAMETER);
}

TEST_F(DnsContextTest, AReplacedSessionIsRefused) {
  uint8_t Mask[4] = {255, 255, 255, 0};
  DNS_CONTEXT *First = nullptr;
  DNS_CONTEXT *Second = nullptr;
  // First keeps its old value after the second DNSInit but points to freed memory, so the calls
  // below have to recognise it by comparing the pointer, without following it.
  ASSERT_EQ(Dns->DNSInit(Dns, &First, Mask), EFI_SUCCESS);
  ASSERT_EQ(Dns->DNSInit(Dns, &Second, Mask), EFI_SUCCESS);
  // The first context is freed now: nothing may read it.
  EXPECT_EQ(Dns->GetIPbyName(Dns, First, const_cast<CHAR8 *>("update.velk.test")),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Dns->GetIdxIPbyName(Dns, First), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Dns->DNSConnect(Dns, ClientHandle, nullptr, First), EFI_INVALID_PARAMETER);
}

/// A query for "a.test" with id 0x1234 and the answer fields a test changes.
struct Answer {
  Bytes Query = {0x12, 0x34, 0x01, 0x00, 0,   1,   0,   0, 0, 0, 0, 0,
                 1,    'a',  4,    't',  'e', 's', 't', 0, 0, 1, 0, 1};
  static constexpr UINTN kQnameLength = 7;

  // Nested calls join header, question and answer, so a test can swap or cut one part and keep the
  // others.
  static Bytes Response(const Bytes &Header, const Bytes &Rest) {
    Bytes Out = Header;
    Out.insert(Out.end(), Rest.begin(), Rest.end());
    return Out;
  }
};

class DnsParseTest : public NetClientTest {};

TEST_F(DnsParseTest, AnswersAreReadWithinTheDatagram) {
  Answer A;
  // Flags 0x8180 mark a response without an error code; the counts say one question and one
  // answer.
  const Bytes Header = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};
  const Bytes Question(A.Query.begin() + 12, A.Query.end());
  // The answer's name is the pointer 0xC00C, meaning offset 12, where the question's name starts.
  // The datagram is 12 + 12 + 16 = 40 bytes.
  const Bytes Good = Answer::Response(
      Header,
      Answer::Response(Question, {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 80}));
  Bytes LongerData = Good;
  // Index 35 is the low byte of RDLENGTH: the answer starts at 24, and name, type, class and TTL
  // take ten bytes before the two length bytes.
  LongerData[Good.size() - 5] = 5; // RDLENGTH 5 with four bytes left
  struct {
    const char *Name;
    Bytes Response;
    EFI_STATUS Result;
  } Cases[] = {
      {"RDLENGTH past the end", LongerData, 1},
      {"whole answer", Good, 0},
      {"empty", {}, 1},
      {"id only", {0x12, 0x34}, 1},
      {"header only", Header, 1},
      {"question cut", Bytes(Good.begin(), Good.begin() + 16), 1},
      {"type and class cut", Bytes(Good.begin(), Good.begin() + 21), 1},
      {"answer header cut", Bytes(Good.begin(), Good.begin() + 30), 1},
      {"last address byte missing", Bytes(Good.begin(), Good.end() - 1), 1},
  };
  for (const auto &Case : Cases) {
    // The marker shows whether the parser wrote an address; a refused answer must leave all four
    // bytes at 0xEE.
    std::memset(gNetShared.ServerAddress, 0xEE, 4);
    // Exact-size heap copies: a read past the end is an ASan report.
    std::vector<uint8_t> Copy(Case.Response);
    Copy.shrink_to_fit();
    EXPECT_EQ(DNSParseResponse(A.Query.data(), Answer::kQnameLength,
                               Copy.empty() ? nullptr : Copy.data(), Copy.size()),
              Case.Result)
        << Case.Name;
    const uint8_t Taken[4] = {192, 0, 2, 80};
    const uint8_t Untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(gNetShared.ServerAddress, Case.Result == 0 ? Taken : Untouched, 4), 0)
        << Case.Name;
  }
}

} // namespace
