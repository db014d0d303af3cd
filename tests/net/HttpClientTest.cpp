// The HTTP client's steps that need no network: address text, the request
// bytes, the response reader fed segment by segment, the update index, the
// zip reader with its unzip and the copy to the USB sticks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "net/Http.h"
#include "sim/core/SimCore.h"
#include "tests/net/support/NetClientFixture.h"
#include "tests/net/support/ZipBuilder.h"
#include "tests/support/UsbStick.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nettest::NetClientTest;

// Feeds the HTTP client from memory, so that each stage is checked without a connection: StrToIp,
// HttpBuildRequest, the response reader, AnalyzeIdx, UnzipRom and CopyFileToUSB. The last three
// work on the fixture's Context, where UnzipRom turns zipRom into Rom and a file name, and
// CopyFileToUSB writes one of the two buffers to the sticks. Pool blocks are counted after SetUp
// and again in TearDown once the Context and the protocol have let go of theirs, so a leak in any
// test fails that test.
class HttpClientTest : public NetClientTest {
protected:
  void SetUp() override {
    NetClientTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http)),
              EFI_SUCCESS);
    Blocks = sim::Pool().Blocks;
  }

  void TearDown() override {
    // The three buffers belong to Context and have to go before the count below; a test that frees
    // one earlier must leave a null pointer behind.
    FreeAndNull(&Context.zipRom);
    FreeAndNull(&Context.Rom);
    FreeIdxData(&Context.IdexDataptr);
    HttpShutdown();
    EXPECT_EQ(sim::Pool().Blocks, Blocks) << "pool blocks left behind";
    for (const std::string &Folder : Folders) {
      std::filesystem::remove_all(Folder);
    }
    NetClientTest::TearDown();
  }

  /// The body as a pool block in Context.zipRom.
  void SetBody(const Bytes &Body) {
    FreeAndNull(&Context.zipRom);
    // The extra byte keeps the allocation from being zero bytes long for an empty body. zipRomSize
    // leaves it out, so the client sees the true length.
    Context.zipRom = MemAlloc(Body.size() + 1);
    std::memcpy(Context.zipRom, Body.data(), Body.size());
    Context.zipRomSize = Body.size();
  }

  std::string Stick(const std::vector<uint8_t> &Path) {
    std::string Folder = support::MakeStickFolder("orn-usb-", {});
    // The folder is noted before it is installed as a stick, so TearDown deletes it whatever
    // happens afterwards.
    Folders.push_back(Folder);
    support::InstallStickFolder(Folder, Path);
    return Folder;
  }

  static Bytes FileBytes(const std::string &Path) {
    // A file that does not exist reads as an empty vector, so a missing copy shows up as a failed
    // comparison with the image.
    std::ifstream In(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), {});
  }

  VELK_HTTP_PROTOCOL *Http = nullptr;
  // Zeroed, so the pointers that TearDown releases are null in tests that never fill them.
  HTTP_CONTEXT Context = {};
  size_t Blocks = 0;
  std::vector<std::string> Folders;
};

TEST_F(HttpClientTest, StrToIpTakesOnlyWellFormedAddresses) {
  struct Case {
    const char16_t *Text;
    bool Taken;
    uint8_t Address[4];
  } Cases[] = {
      {u"255.255.255.255", true, {255, 255, 255, 255}},
      {u"192.0.2.80", true, {192, 0, 2, 80}},
      {u" \t\r\n10.0.0.1\r\n", true, {10, 0, 0, 1}},
      {u"010.001.000.009", true, {10, 1, 0, 9}},
      {u"1.2.3.4 trailing", true, {1, 2, 3, 4}},
      {u"1.2.3", false, {}},
      {u"1.2.3.256", false, {}},
      {u"1.2.3.4x", false, {}},
      {u"1..2.3", false, {}},
      {u"1.2.3.", false, {}},
      {u"", false, {}},
      {u"   ", false, {}},
      {u"a.b.c.d", false, {}},
      {u"99999999999999999999.1.1.1", false, {}},
  };
  for (const Case &C : Cases) {
    uint8_t Out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The status is EFI_SUCCESS for refused text too. A caller can tell a refusal only by the
    // output keeping its old bytes, hence the 0xEE marker.
    EXPECT_EQ(Http->StrToIp(Http, const_cast<CHAR16 *>(C.Text), Out), EFI_SUCCESS);
    const uint8_t Untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(Out, C.Taken ? C.Address : Untouched, 4), 0) << sim::Utf16ToUtf8(C.Text);
  }
  EXPECT_EQ(Http->StrToIp(Http, const_cast<CHAR16 *>(u"1.2.3.4"), nullptr), EFI_SUCCESS);
}

TEST_F(HttpClientTest, RequestBytesAreTheGetOfPathAndHost) {
  CHAR8 Text[1024];
  UINTN Length = 0;
  ASSERT_EQ(HttpBuildRequest("update.velk.test", "/idx/B650.txt", Text, sizeof(Text), &Length),
            EFI_SUCCESS);
  // The order of the header lines and their spelling are part of the comparison; a change to
  // either in the builder needs a change here.
  const std::string Golden = "GET /idx/B650.txt HTTP/1.1\r\n"
                             "Accept: */*\r\n"
                             "Accept-Encoding: gzip, deflate\r\n"
                             "Host: update.velk.test\r\n"
                             "Connection: Keep-Alive\r\n"
                             "\r\n";
  EXPECT_EQ(std::string(Text, Length), Golden);
  // Length leaves out the terminator, which still has to be there for callers that treat the text
  // as a string.
  EXPECT_EQ(Text[Length], '\0');

  // Control characters would split the request into lines the server reads as headers.
  EXPECT_EQ(HttpBuildRequest("h", "/a\r\nX-Evil: 1", Text, sizeof(Text), &Length),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(HttpBuildRequest("h\n", "/a", Text, sizeof(Text), &Length), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HttpBuildRequest("h", "/a\x7F", Text, sizeof(Text), &Length), EFI_INVALID_PARAMETER);
  // The request must fit the shared 1024-byte text with its terminator.
  size_t Fixed = Golden.size() - std::strlen("/idx/B650.txt") - std::strlen("update.velk.test");
  // The fixed text is 94 characters, so 928 times 'p' plus the slash and an empty host give 94 +
  // 929 = 1023. With the terminator that fills the 1024 bytes exactly, and one more 'p' is too
  // many.
  std::string Fits(1023 - Fixed - 1, 'p');
  std::string Path = "/" + Fits;
  EXPECT_EQ(HttpBuildRequest("", Path.c_str(), Text, sizeof(Text), &Length), EFI_SUCCESS);
  EXPECT_EQ(Length, 1023u);
  Path += "p";
  EXPECT_EQ(HttpBuildRequest("", Path.c_str(), Text, sizeof(Text), &Length), EFI_BUFFER_TOO_SMALL);
}

/// A TCP4 whose transmits complete a few polls after Transmit returned, as
/// a real one completes them once the peer acknowledged the data.
struct LateTcp4 {
  // The state is static because the protocol functions are plain function pointers without a place
  // for a test object; the test resets it before each round.
  static inline EFI_TCP4_IO_TOKEN *Pending = nullptr;
  static inline EFI_STATUS Outcome = EFI_SUCCESS;
  static inline int Polls = 0;
  // -1 stands for a token that never completed, which no poll count can be mistaken for.
  static inline int PollsAtCompletion = -1;

  static EFI_STATUS EFIAPI Transmit(EFI_TCP4_PROTOCOL *, EFI_TCP4_IO_TOKEN *Token) {
    // Only the token is remembered. Returning success here says that the send was accepted, not
    // that it finished, and the test relies on that difference.
    Pending = Token;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *) {
    if (Pending != nullptr && ++Polls == 3) {
      // The status is stored before the event is signalled: the event's callback raises the flag
      // the client waits on, and with the order reversed the client could read a status not yet
      // written.
      Pending->CompletionToken.Status = Outcome;
      gBS->SignalEvent(Pending->CompletionToken.Event);
      Pending = nullptr;
      PollsAtCompletion = Polls;
    }
    return EFI_SUCCESS;
  }
  // Stands in for the client's own transmit callback; the event created in the test passes the
  // address of TxFlag as its context.
  static VOID EFIAPI SetFlag(EFI_EVENT, VOID *Flag) { *static_cast<volatile UINT8 *>(Flag) = 1; }
};

TEST_F(HttpClientTest, GetWaitsForTheTransmitTokenAndReportsItsStatus) {
  // The second round completes the token with a reset, although Transmit itself returned success;
  // a client that looked only at the return value would pass the first round and fail this one.
  for (EFI_STATUS Outcome : {EFI_SUCCESS, EFI_CONNECTION_RESET}) {
    SCOPED_TRACE(Outcome);
    EFI_TCP4_PROTOCOL Tcp4 = {};
    Tcp4.Transmit = LateTcp4::Transmit;
    Tcp4.Poll = LateTcp4::Poll;
    TCP4_PACK Pack = {};
    Pack.Tcp4 = &Tcp4;
    ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LateTcp4::SetFlag,
                              const_cast<UINT8 *>(&Pack.TxFlag),
                              &Pack.TransmitToken.CompletionToken.Event),
              EFI_SUCCESS);
    // HTTP_GET has to clear this before it sends. If it kept the 1, it would return without
    // waiting and PollsAtCompletion would still be -1.
    Pack.TxFlag = 1; // left by an earlier transfer
    LateTcp4::Outcome = Outcome;
    LateTcp4::Polls = 0;
    LateTcp4::PollsAtCompletion = -1;
    Context.Tcp4pack = &Pack;
    EFI_STATUS Got = HTTP_GET(&Context, "update.velk.test", "/idx/B650.txt");
    EXPECT_EQ(Got, Outcome == EFI_SUCCESS ? 0 : HTTP_FAIL);
    EXPECT_EQ(LateTcp4::PollsAtCompletion, 3) << "the token completed before GET returned";
    EXPECT_EQ(LateTcp4::Polls, 3) << "no poll after the completion";
    EXPECT_EQ(Pack.TxFlag, 0);
    // Pack and Tcp4 live on this round's stack, so Context must not keep the pointer past the end
    // of the round.
    Context.Tcp4pack = nullptr;
    EXPECT_EQ(Bs->CloseEvent(Pack.TransmitToken.CompletionToken.Event), EFI_SUCCESS);
  }
}

struct ReaderResult {
  EFI_STATUS Status;
  std::string Body;
  std::vector<size_t> Progress;
};

/// Feeds Response in segments of Segment bytes until the reader decides.
ReaderResult Read(const std::string &Response, size_t Segment) {
  HTTP_RESPONSE_READER Reader;
  // A failed init becomes the result: the loop condition then stops before any segment is fed.
  ReaderResult Result = {HttpReaderInit(&Reader), {}, {}};
  for (size_t At = 0; At < Response.size() && Result.Status == EFI_SUCCESS;) {
    size_t Size = std::min(Segment, Response.size() - At);
    EFI_STATUS Status =
        HttpReaderFeed(&Reader, reinterpret_cast<const UINT8 *>(Response.data()) + At, Size);
    // Recorded after each segment, including the one that decides, so the list shows how the body
    // grew.
    Result.Progress.push_back(Reader.BodySize);
    At += Size;
    // EFI_NOT_READY means that the reader wants more bytes; any other status is final, and the
    // rest of the response is not fed.
    if (Status != EFI_NOT_READY) {
      Result.Status = Status;
      break;
    }
    // The input ran out before the reader decided, as for a response without a length, where only
    // the end of the connection can close the body.
    if (At == Response.size()) {
      Result.Status = EFI_NOT_READY;
    }
  }
  // The body belongs to the reader, so it is copied out before the release.
  if (Reader.Body != nullptr) {
    Result.Body.assign(reinterpret_cast<char *>(Reader.Body), Reader.BodySize);
  }
  HttpReaderRelease(&Reader);
  return Result;
}

TEST_F(HttpClientTest, ResponseReaderTakesPlainBodiesAndRefusesTheRest) {
  // These are 16 bytes with the line end, the number that the Content-Length values below
  // announce.
  const std::string Body = "<version> 0402\r\n";
  // Segment is the number of bytes per feed. With 37 the first feed ends right after the
  // Content-Length line (17 + 20 bytes), so the blank line opens the second one and the reader has
  // to find the header's end across two feeds. The limits are probed from above: 67108865 is 64
  // MiB plus one, and twenty nines do not fit in 64 bits. The padded header passes 8 KiB before
  // its blank line arrives.
  struct Case {
    const char *What;
    std::string Response;
    size_t Segment;
    EFI_STATUS Status;
    std::string Body;
  } Cases[] = {
      {"one segment", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + Body, 4096, EFI_SUCCESS,
       Body},
      {"header split in 3-byte pieces", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + Body, 3,
       EFI_SUCCESS, Body},
      {"blank line split across segments", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + Body,
       37, EFI_SUCCESS, Body},
      {"lower-case name, no blank", "HTTP/1.1 200 OK\r\ncontent-length:16\r\n\r\n" + Body, 4096,
       EFI_SUCCESS, Body},
      {"blanks around the value", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH \t: 16 \r\n\r\n" + Body, 4096,
       EFI_SUCCESS, Body},
      {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 4096, EFI_SUCCESS, ""},
      {"bytes beyond the length dropped",
       "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + Body + "HTTP/1.1 200 OK\r\n", 4096,
       EFI_SUCCESS, Body},
      {"identity encoding",
       "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 16\r\n\r\n" + Body, 4096,
       EFI_SUCCESS, Body},
      {"no Content-Length: until the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Body,
       4096, EFI_NOT_READY, Body},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 16\r\n\r\n" + Body, 4096, HTTP_FAIL, ""},
      {"no status line", "Content-Length: 16\r\n\r\n" + Body, 4096, HTTP_FAIL, ""},
      {"short status line", "HTTP/1.1 2\r\n\r\n", 4096, HTTP_FAIL, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + Body, 4096,
       HTTP_FAIL, ""},
      {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 16\r\n\r\n" + Body,
       4096, HTTP_FAIL, ""},
      {"gzip, lower case",
       "HTTP/1.1 200 OK\r\ncontent-encoding:GZIP\r\ncontent-length:16\r\n\r\n" + Body, 4096,
       HTTP_FAIL, ""},
      {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n", 4096,
       HTTP_FAIL, ""},
      {"length of 20 digits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       4096, HTTP_FAIL, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", 4096, HTTP_FAIL, ""},
      {"header over 8 KiB",
       "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(8200, 'a') + "\r\nContent-Length: 1\r\n\r\nx",
       1000, HTTP_FAIL, ""},
  };
  for (const Case &C : Cases) {
    ReaderResult Got = Read(C.Response, C.Segment);
    EXPECT_EQ(Got.Status, C.Status) << C.What;
    // A refused response may have left part of a body in the reader; its content is not part of
    // the contract tested here, so only the status counts.
    if (C.Status != HTTP_FAIL) {
      EXPECT_EQ(Got.Body, C.Body) << C.What;
    }
  }
}

TEST_F(HttpClientTest, ResponseReaderAssemblesManySegmentsInOrder) {
  std::string Body;
  // The lines add up to 28890 bytes. With the 42-byte header that makes 29 segments of up to 1000
  // bytes, and the numbering makes lost or swapped pieces visible.
  for (int Line = 0; Line < 3000; Line++) {
    Body += "line " + std::to_string(Line) + "\n";
  }
  std::string Response =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
  ReaderResult Got = Read(Response, 1000);
  EXPECT_EQ(Got.Status, EFI_SUCCESS);
  EXPECT_EQ(Got.Body, Body);
  ASSERT_GT(Got.Progress.size(), 20u);
  for (size_t Index = 1; Index < Got.Progress.size(); Index++) {
    // The header ends within the first segment, so each later one carries body bytes and the size
    // has to rise every time.
    EXPECT_GT(Got.Progress[Index], Got.Progress[Index - 1]) << "segment " << Index;
  }

  // A body allocation that fails ends the read with its own status.
  HTTP_RESPONSE_READER Reader;
  // The reader is set up before the failure is armed, so the allocation that fails is one made
  // while feeding. The 4096 bytes hold the whole header and the start of the body.
  ASSERT_EQ(HttpReaderInit(&Reader), EFI_SUCCESS);
  sim::FailAllocation(1);
  EXPECT_EQ(HttpReaderFeed(&Reader, reinterpret_cast<const UINT8 *>(Response.data()), 4096),
            EFI_OUT_OF_RESOURCES);
  sim::FailAllocation(0);
  // The reader still has to be released after a failed feed; the pool balance in TearDown would
  // show what it kept.
  HttpReaderRelease(&Reader);
}

/// An index entry in the server's format.
std::string Entry(unsigned Version, const std::string &Date, const std::string &Path) {
  char Text[256];
  // The version is padded to four digits, so 401 is written as "0401" and must still be read as
  // decimal 401.
  std::snprintf(Text, sizeof(Text), "<version> %04u\r\n<release-date>%s\r\n<path>%s\r\n", Version,
                Date.c_str(), Path.c_str());
  return Text;
}

std::string Narrow(const CHAR16 *Text) {
  // A missing string becomes a fixed text, so the tables can state that a slot has no name and a
  // failure prints legibly.
  return Text == nullptr ? "(null)" : sim::Utf16ToUtf8(Text);
}

TEST_F(HttpClientTest, IndexSlotZeroSummarisesTheHighestCompleteEntry) {
  // The last separator splits folder from file name: "/pub/x/y/A402.ZIP" gives "/pub/x/y" and
  // "A402.ZIP", and "/ROOT.ZIP" leaves an empty folder. Entries lacking a usable path are not
  // counted, yet their version still appears in slot 0. In the NOSEP.ZIP case the search for a
  // separator has to stop at the line end, or the backslash in the note would be taken for one.
  struct Case {
    const char *What;
    std::string Text;
    UINT8 Count;
    UINT64 Version;
    std::string Name, Path;
  } Cases[] = {
      {"ascending",
       Entry(401, "05/11/2021", "/pub/x/y/A401.ZIP") +
           Entry(402, "01/02/2022", "/pub/x/y/A402.ZIP"),
       2, 402, "A402.ZIP", "/pub/x/y"},
      {"descending",
       Entry(402, "01/02/2022", "/pub/B402.ZIP") + Entry(401, "05/11/2021", "/pub/B401.ZIP"), 2,
       402, "B402.ZIP", "/pub"},
      {"backslash path, text around",
       "header\r\n" + Entry(500, "1/1/2024", "\\fw\\b650\\C500.ZIP") + "footer\r\n", 1, 500,
       "C500.ZIP", "\\fw\\b650"},
      {"only separator first", Entry(600, "1/1/2024", "/ROOT.ZIP"), 1, 600, "ROOT.ZIP", ""},
      {"no line feed after the path", "<version>700\r\n<release-date>1/1/2024\r\n<path>/d/E700.ZIP",
       1, 700, "E700.ZIP", "/d"},
      {"no <version>", "<html>Not an index</html>", 0, 315, "(null)", "(null)"},
      {"no <path>", "<version> 0801\r\n<release-date>1/1/2024\r\n", 0, 801, "(null)", "(null)"},
      {"path line without separator, a later backslash elsewhere",
       "<version>900\r\n<release-date>1/1/2024\r\n<path>NOSEP.ZIP\r\nnote \\ here\r\n", 0, 900,
       "(null)", "(null)"},
      {"name without carriage return", "<version>901\n<release-date>1/1/2024\n<path>/d/F901.ZIP\n",
       1, 901, "F901.ZIP", "/d"},
  };
  for (const Case &C : Cases) {
    IDX_DATA *Entries = nullptr;
    // The call succeeds even when the text holds no index; IdxCount is what tells the two apart.
    EXPECT_EQ(AnalyzeIdx(&Context, C.Text.data(), C.Text.size(), &Entries), EFI_SUCCESS);
    // Context keeps the table so that the next AnalyzeIdx call, or TearDown after the last one,
    // can free it with its strings.
    Context.IdexDataptr = Entries;
    ASSERT_NE(Entries, nullptr);
    EXPECT_EQ(Context.IdxCount, C.Count) << C.What;
    EXPECT_EQ(Entries[0].Version, C.Version) << C.What;
    EXPECT_EQ(Narrow(Entries[0].Name), C.Name) << C.What;
    EXPECT_EQ(Narrow(Entries[0].ROMPath), C.Path) << C.What;
    EXPECT_EQ(Entries[0].Module_name, nullptr);
  }
}

TEST_F(HttpClientTest, IndexDatesCountsAndReparsing) {
  std::string Text = Entry(401, "05/11/2021", "/pub/x/y/IMAGE.ZIP");
  IDX_DATA *Entries = nullptr;
  AnalyzeIdx(&Context, Text.data(), Text.size(), &Entries);
  Context.IdexDataptr = Entries;
  // The date is read as day, month, year, so "05/11/2021" is the 5th of month 11, and the year is
  // kept as 21.
  EXPECT_EQ(Entries[0].Day, 5);
  EXPECT_EQ(Entries[0].Month, 11);
  EXPECT_EQ(Entries[0].Year, 21);
  EXPECT_EQ(Narrow(Entries[0].ROMPath), "/pub/x/y");
  EXPECT_EQ(Narrow(Entries[0].Name), "IMAGE.ZIP");
  // The pool with a one-entry index in place; returning to this text later must return to this
  // count.
  size_t Single = sim::Pool().Blocks;

  // 25 entries: only 20 are taken; slot 0 names the highest of them.
  std::string Many;
  // Versions run from 100 to 124. The first twenty end at 119, so the five higher ones must not
  // influence slot 0. Slot 0 takes over the name N19.ZIP, while slots 1 and 19 keep their own.
  for (unsigned Index = 0; Index < 25; Index++) {
    Many += Entry(100 + Index, "1/1/2024", "/m/N" + std::to_string(Index) + ".ZIP");
  }
  AnalyzeIdx(&Context, Many.data(), Many.size(), &Entries);
  Context.IdexDataptr = Entries;
  EXPECT_EQ(Context.IdxCount, 20);
  EXPECT_EQ(Entries[0].Version, 119u);
  EXPECT_EQ(Narrow(Entries[0].Name), "N19.ZIP");
  EXPECT_EQ(Narrow(Entries[19].Name), "N19.ZIP");
  EXPECT_EQ(Entries[19].Version, 119u);
  EXPECT_EQ(Narrow(Entries[1].Name), "N1.ZIP");

  // The strings of the earlier index go with it.
  AnalyzeIdx(&Context, Text.data(), Text.size(), &Entries);
  Context.IdexDataptr = Entries;
  EXPECT_EQ(sim::Pool().Blocks, Single);

  // A release date without its slashes leaves the parts it did not reach at 0.
  std::string NoSlash = "<version>5\r\n<release-date>12-2024\r\n<path>/a/B.ZIP\r\n";
  AnalyzeIdx(&Context, NoSlash.data(), NoSlash.size(), &Entries);
  Context.IdexDataptr = Entries;
  // The entry still counts: a damaged date does not disqualify it, only a missing path does.
  EXPECT_EQ(Context.IdxCount, 1);
  EXPECT_EQ(Entries[0].Day, 0);
  EXPECT_EQ(Entries[0].Month, 0);
}

TEST_F(HttpClientTest, UnzipTakesOnlyAnEntryThatInflatesToItsSizeAndCrc) {
  Bytes Image = nettest::MakeImageBytes(200000);
  Bytes Good = nettest::MakeZip("B650.CAP", Image);
  SetBody(Good);
  ASSERT_EQ(UnzipRom(&Context), EFI_SUCCESS);
  EXPECT_TRUE(Logged("Check CRC32 ok!!"));
  ASSERT_EQ(Context.RomSize, Image.size());
  EXPECT_EQ(std::memcmp(Context.Rom, Image.data(), Image.size()), 0);
  EXPECT_EQ(Narrow(Context.outFileName), "B650.CAP");
  EXPECT_EQ(Narrow(Http->FileName), "B650.CAP");
  // The table below expects this very pointer after each failure, so a rejected zip must neither
  // free nor replace an image unpacked earlier.
  VOID *Kept = Context.Rom;

  // Writes Value low byte first, as zip headers store numbers. The offsets used below are fields
  // of the local file header: 14 is the CRC, 18 the compressed size, 22 the uncompressed size, 26
  // the name length and 28 the extra field length.
  auto Patched = [&](size_t At, uint32_t Value, int Width) {
    Bytes Zip = Good;
    for (int Byte = 0; Byte < Width; Byte++) {
      Zip[At + Byte] = (uint8_t)(Value >> (8 * Byte));
    }
    return Zip;
  };
  Bytes Flipped = Good;
  // The header takes 30 bytes and the name B650.CAP another 8, so this flips one bit 100 bytes
  // into the compressed data.
  Flipped[30 + 8 + 100] ^= 0x01;
  Bytes Cut(Good.begin(), Good.begin() + 30 + 8 + 50);
  // The bytes after header and name; half of this as the compressed size makes the data stop in
  // the middle of its stream.
  uint32_t Packed = (uint32_t)(Good.size() - 30 - 8);
  // The status separates two kinds of refusal: EFI_UNSUPPORTED for a container the reader does not
  // handle, EFI_CRC_ERROR for one whose lengths, data or checksum do not agree. One byte more or
  // less in the uncompressed size is enough for the second.
  struct Case {
    const char *What;
    Bytes Body;
    EFI_STATUS Status;
  } Cases[] = {
      {"flipped byte in the data", Flipped, EFI_CRC_ERROR},
      {"stored entry", nettest::MakeZip("B650.CAP", Image, nettest::ZipKind::Stored),
       EFI_UNSUPPORTED},
      {"streamed entry", nettest::MakeZip("B650.CAP", Image, nettest::ZipKind::Streamed),
       EFI_UNSUPPORTED},
      {"not a zip", Bytes(100, 'x'), EFI_UNSUPPORTED},
      {"shorter than a header", Bytes(Good.begin(), Good.begin() + 29), EFI_CRC_ERROR},
      {"data cut short", Cut, EFI_CRC_ERROR},
      {"compressed size past the body", Patched(18, 0x7FFFFFFF, 4), EFI_CRC_ERROR},
      {"name past the body", Patched(26, 0xFFFF, 2), EFI_CRC_ERROR},
      {"extra field past the body", Patched(28, 0xFFFF, 2), EFI_CRC_ERROR},
      {"huge uncompressed size", Patched(22, 0xFFFFFFF0, 4), EFI_CRC_ERROR},
      {"uncompressed size one short", Patched(22, (uint32_t)Image.size() - 1, 4), EFI_CRC_ERROR},
      {"uncompressed size one more", Patched(22, (uint32_t)Image.size() + 1, 4), EFI_CRC_ERROR},
      {"compressed size short of the stream", Patched(18, Packed / 2, 4), EFI_CRC_ERROR},
      {"wrong CRC", Patched(14, nettest::Crc32Of(Image) ^ 1, 4), EFI_CRC_ERROR},
      {"empty image", nettest::MakeZip("B650.CAP", {}), EFI_CRC_ERROR},
  };
  for (const Case &C : Cases) {
    // The successful unzip above logged the same line; without clearing, the check for its absence
    // would find the old one.
    sim::ClearDebugLines();
    SetBody(C.Body);
    EXPECT_EQ(UnzipRom(&Context), C.Status) << C.What;
    EXPECT_EQ(Context.Rom, Kept) << C.What << ": Rom changed";
    EXPECT_FALSE(Logged("Check CRC32 ok!!")) << C.What;
  }
}

TEST_F(HttpClientTest, OnlyABareImageNameNamesTheCopy) {
  // Allowed names have at most 15 characters with the extension, a non-empty stem and the ending
  // .CAP in either case. Separators, blanks and double dots are refused.
  struct Case {
    std::string Name;
    bool Allowed;
  } Cases[] = {
      {"B650.CAP", true},
      {"b650-v2_1.cap", true},
      {"ABCDEFGHIJK.CAP", true}, // 15 characters
      {"ABCDEFGHIJKL.CAP", false},
      {"", false},
      {".CAP", false},
      {"..\\..\\B650.CAP", false},
      {"../B650.CAP", false},
      {"A..B.CAP", false},
      {"\\EFI\\BOOT\\BOOTX64.EFI", false},
      {"EFI/B650.CAP", false},
      {"startup.nsh", false},
      {"B650.ZIP", false},
      {"B650 1.CAP", false},
      {std::string("B650\0.CAP", 9), false},
      {std::string(200, 'A') + ".CAP", false},
  };
  Bytes Image = nettest::MakeImageBytes(5000);
  for (const Case &C : Cases) {
    // The length is passed along, so the name with a zero byte in the middle is judged on all nine
    // characters and not as "B650".
    EXPECT_EQ(UsbCopyNameAllowed(C.Name.data(), C.Name.size()), C.Allowed) << C.Name;
    SetBody(nettest::MakeZip(C.Name, Image));
    // Rom is emptied first, so the image checked in this round can only come from this round's
    // zip.
    FreeAndNull(&Context.Rom);
    ASSERT_EQ(UnzipRom(&Context), EFI_SUCCESS) << C.Name << ": the image is still good";
    // A refused name does not fail the unzip: the image is kept and Http->FileName stays empty,
    // which the copy step below then meets.
    EXPECT_EQ(Http->FileName[0] != 0, C.Allowed) << C.Name;
    // The 204-character name has to be cut or dropped before it reaches these fixed-size buffers,
    // terminator included.
    EXPECT_LT(WideStrLen(Context.outFileName), (UINTN)HTTP_OUT_FILE_NAME_SIZE);
    EXPECT_LT(WideStrLen(Http->FileName), (UINTN)HTTP_FILE_NAME_SIZE);
  }
  std::string Folder = Stick(support::DevicePathOf(
      {support::AcpiRootNode(), support::PciNode(0x14, 0), support::UsbNode(1)}));
  // The last round of the loop used a refused name, so FileName is empty here although a valid
  // image is waiting in Context.
  EXPECT_EQ(CopyFileToUSB(&Context, 1), EFI_SECURITY_VIOLATION);
  EXPECT_TRUE(std::filesystem::is_empty(Folder)) << "no copy under a refused name";
}

TEST_F(HttpClientTest, CopyGoesToSticksDirectlyOnAUsbPortOnly) {
  using namespace support;
  // Front and Back have one PCI node followed directly by a USB node. Bridged has a second PCI
  // node in between, and Disk ends in a SATA node; neither of these may receive a file.
  std::string Front = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(1)}));
  std::string Back = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(4, 1)}));
  std::string Bridged =
      Stick(DevicePathOf({AcpiRootNode(), PciNode(0x1C, 0), PciNode(0, 0), UsbNode(1)}));
  std::string Disk = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x17, 0), SataNode(0)}));
  // A longer file of the same name must not keep its tail.
  std::ofstream(Back + "/B650.CAP", std::ios::binary) << std::string(300000, 'S');

  Bytes Image = nettest::MakeImageBytes(100000);
  Bytes Zip = nettest::MakeZip("B650.CAP", Image);
  SetBody(Zip);
  ASSERT_EQ(UnzipRom(&Context), EFI_SUCCESS);
  EXPECT_EQ(CopyFileToUSB(&Context, 1), EFI_SUCCESS);
  EXPECT_EQ(FileBytes(Front + "/B650.CAP"), Image);
  // Back held 300000 bytes under this name and the image has 100000, so equality also proves that
  // the old file was cut.
  EXPECT_EQ(FileBytes(Back + "/B650.CAP"), Image);
  EXPECT_TRUE(std::filesystem::is_empty(Bridged));
  EXPECT_TRUE(std::filesystem::is_empty(Disk));

  // Without the unzip the body itself goes out under the download name.
  std::u16string Name = u"\\Download.zip";
  // The name is set by hand because the unzip stored B650.CAP there; the length plus one takes the
  // terminator along. The second argument of the copy then selects the zip instead of the unpacked
  // image.
  std::memcpy(Http->FileName, Name.c_str(), (Name.size() + 1) * sizeof(CHAR16));
  EXPECT_EQ(CopyFileToUSB(&Context, 0), EFI_SUCCESS);
  EXPECT_EQ(FileBytes(Front + "/Download.zip"), Zip);
  EXPECT_EQ(FileBytes(Back + "/Download.zip"), Zip);
  EXPECT_FALSE(std::filesystem::exists(Bridged + "/Download.zip"));
}

TEST_F(HttpClientTest, DownloadRefusesMissingArgumentsAndReportsNoProgress) {
  VELK_DOWNLOAD_PROTOCOL *Download = nullptr;
  ASSERT_EQ(
      Bs->LocateProtocol(&gVelkDownloadProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Download)),
      EFI_SUCCESS);
  // Both start at 7, so the zeros below must have been written by the call.
  UINT64 Total = 7, Received = 7;
  EXPECT_EQ(Download->GetProgress(Download, &Total, &Received), EFI_SUCCESS);
  EXPECT_EQ(Total, 0u);
  EXPECT_EQ(Received, 0u);
  VOID *Image = nullptr;
  UINTN Size = 0;
  EXPECT_EQ(
      Download->Download_File(Download, const_cast<CHAR8 *>("h"), nullptr, 1, 1, &Image, &Size),
      EFI_INVALID_PARAMETER);
  // Now both strings are given, so the refusal comes from the protocol's own Context, which is
  // still null.
  EXPECT_EQ(Download->Download_File(Download, const_cast<CHAR8 *>("h"),
                                    const_cast<CHAR8 *>("/a.zip"), 1, 1, &Image, &Size),
            EFI_INVALID_PARAMETER)
      << "no connection in Context";
  HTTP_CONTEXT *Http2 = nullptr;
  uint8_t Station[4] = {192, 0, 2, 2}, Mask[4] = {255, 255, 255, 0};
  // HTTPInit alone yields a session without a connection. That moves the result from
  // EFI_INVALID_PARAMETER to HTTP_FAIL: the arguments are acceptable, but the transfer cannot
  // start.
  ASSERT_EQ(Http->HTTPInit(Http, &Http2, Station, Mask), EFI_SUCCESS);
  Download->Context = Http2;
  EXPECT_EQ(Download->Download_File(Download, const_cast<CHAR8 *>("h"),
                                    const_cast<CHAR8 *>("/a.zip"), 1, 1, &Image, &Size),
            HTTP_FAIL)
      << "not connected";
  EXPECT_EQ(Http->GET_Idx(Http, Http2, const_cast<CHAR8 *>("h"), const_cast<CHAR8 *>("/i")),
            HTTP_FAIL);
  EXPECT_EQ(Http->HTTPConnect(Http, nullptr, nullptr, Http2), EFI_ABORTED);
  // There is no connection to take down, and the session itself stays until HttpShutdown frees it
  // in TearDown.
  EXPECT_EQ(Http->Disconnect(Http, Http2), EFI_INVALID_PARAMETER);
  // The protocol outlives this session, so the pointer is taken back before TearDown frees what it
  // points to.
  Download->Context = nullptr;
  EXPECT_EQ(Image, nullptr);
}

} // namespace
