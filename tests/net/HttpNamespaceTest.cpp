// The HTTP client against real servers in the test's own network namespace:
// Debian's nginx serving an update index and an image zip over one
// keep-alive connection, and the scripted responder for the responses a
// server may send in pieces or should never send. Sticks on the board's
// USB ports receive the copy.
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

const uint8_t kServer[4] = {192, 0, 2, 1};
const uint8_t kClient[4] = {192, 0, 2, 2};
const uint8_t kMask[4] = {255, 255, 255, 0};
// A writable array, since the protocol calls take a CHAR8 pointer without const.
CHAR8 kHost[] = "update.velk.test";

void WriteFile(const std::string &Path, const Bytes &Data) {
  // The web root is filled with nested paths such as /fw/b650, whose folders do not exist yet.
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary)
      .write((const char *)Data.data(), (std::streamsize)Data.size());
}

Bytes FileBytes(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

Bytes TextBytes(const std::string &Text) {
  return Bytes(Text.begin(), Text.end());
}

class HttpNamespaceTest : public nettest::NetNamespaceTest {
protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    // The base class may skip the test or fail; a return from its SetUp does not end this one, and
    // the protocols must not be looked up then.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    ASSERT_EQ(Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http)),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gVelkDownloadProtocolGuid, nullptr,
                                 reinterpret_cast<VOID **>(&Download)),
              EFI_SUCCESS);
    std::memcpy(gNetShared.ServerAddress, kServer, 4);
    std::memcpy(gNetShared.HttpStationAddress, kClient, 4);
    Blocks = sim::Pool().Blocks;
  }

  void TearDown() override {
    // After a skip, Blocks was never measured and the client never used, so only the folders are
    // cleaned up.
    if (!IsSkipped()) {
      // The image was handed to the test by Download_File, so the client's shutdown does not free
      // it and the count below would include it.
      FreeAndNull(&Image);
      HttpShutdown();
      EXPECT_EQ(sim::Pool().Blocks, Blocks) << "pool blocks left behind";
    }
    for (const std::string &Folder : Folders) {
      std::filesystem::remove_all(Folder);
    }
    NetNamespaceTest::TearDown();
  }

  EFI_STATUS Connect() {
    uint8_t Mask[4];
    // HTTPInit takes a writable mask, so the constant is copied.
    std::memcpy(Mask, kMask, 4);
    EFI_STATUS Status = Http->HTTPInit(Http, &Context, gNetShared.HttpStationAddress, Mask);
    if (Status == EFI_SUCCESS) {
      Status = Http->HTTPConnect(Http, Device, nullptr, Context);
    }
    // Stored even when connecting failed, so both protocols and the test refer to the same session
    // in either case.
    Http->Context = Context;
    Download->Context = Context;
    return Status;
  }

  /// A folder outside the network's own, which StopAll removes.
  std::string TempFolder() {
    std::string Folder = support::MakeStickFolder("orn-http-", {});
    Folders.push_back(Folder);
    return Folder;
  }

  std::string Stick(const std::vector<uint8_t> &Path) {
    std::string Folder = TempFolder();
    support::InstallStickFolder(Folder, Path);
    return Folder;
  }

  size_t Connections() const {
    size_t Count = 0;
    for (const std::string &Line : sim::NetGuardLog()) {
      // rfind with position 0 matches only at the start of the line; each match adds 1.
      Count += Line.rfind("connect tcp4 ", 0) == 0;
    }
    return Count;
  }

  VELK_HTTP_PROTOCOL *Http = nullptr;
  VELK_DOWNLOAD_PROTOCOL *Download = nullptr;
  HTTP_CONTEXT *Context = nullptr;
  VOID *Image = nullptr;
  UINTN ImageSize = 0;
  size_t Blocks = 0;
  std::vector<std::string> Folders;
};

TEST_F(HttpNamespaceTest, NginxServesIndexAndImageOverOneConnection) {
  using namespace support;
  std::string Www = TempFolder();
  // 3145745 bytes, an odd size that no block size of a power of two divides evenly, so the
  // transfer ends in a partial block.
  Bytes Rom = nettest::MakeImageBytes(3 * 1024 * 1024 + 17);
  Bytes Zip = nettest::MakeZip("B650.CAP", Rom);
  WriteFile(Www + "/fw/b650/B650V402.ZIP", Zip);
  // Only the zip of version 402 exists on the server, so picking 401 from the index would end in a
  // 404.
  WriteFile(
      Www + "/idx/B650.txt",
      TextBytes("B650 update index\r\n"
                "<version> 0401\r\n<release-date> 05/11/2021\r\n<path>/fw/b650/B650V401.ZIP\r\n"
                "<version> 0402\r\n<release-date> 01/03/2022\r\n<path>/fw/b650/B650V402.ZIP\r\n"));
  std::string Front = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(1)}));
  std::string Rear = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x14, 0), UsbNode(7, 1)}));
  std::string Bridged =
      Stick(DevicePathOf({AcpiRootNode(), PciNode(0x1C, 2), PciNode(0, 0), UsbNode(1)}));
  std::string Disk = Stick(DevicePathOf({AcpiRootNode(), PciNode(0x17, 0), SataNode(1)}));
  std::string Why;
  ASSERT_TRUE(Network.StartNginx(Www, &Why)) << Why;
  ASSERT_EQ(Connect(), EFI_SUCCESS);

  ASSERT_EQ(Http->GET_Idx(Http, Context, kHost, const_cast<CHAR8 *>("/idx/B650.txt")), EFI_SUCCESS);
  ASSERT_EQ(Context->IdxCount, 2);
  IDX_DATA *Top = Context->IdexDataptr;
  EXPECT_EQ(Top->Version, 402u);
  EXPECT_EQ(sim::Utf16ToUtf8(Top->ROMPath), "/fw/b650");
  EXPECT_EQ(sim::Utf16ToUtf8(Top->Name), "B650V402.ZIP");
  EXPECT_EQ(Top->Year, 21) << "slot 0 keeps the first entry's date";

  // The request path is put together from the parsed index, which ties the download to what
  // GET_Idx found.
  std::string Path = sim::Utf16ToUtf8(Top->ROMPath) + "/" + sim::Utf16ToUtf8(Top->Name);
  // The first of the two ones asks for the unzip: the caller gets the unpacked image, and the
  // sticks get it under the name stored inside the zip.
  ASSERT_EQ(Download->Download_File(Download, kHost, Path.data(), 1, 1, &Image, &ImageSize),
            EFI_SUCCESS);
  EXPECT_TRUE(Logged("Check CRC32 ok!!"));
  ASSERT_EQ(ImageSize, Rom.size());
  EXPECT_EQ(std::memcmp(Image, Rom.data(), Rom.size()), 0);
  EXPECT_EQ(FileBytes(Front + "/B650.CAP"), Rom);
  EXPECT_EQ(FileBytes(Rear + "/B650.CAP"), Rom);
  EXPECT_TRUE(std::filesystem::is_empty(Bridged)) << "behind a PCI bridge";
  EXPECT_TRUE(std::filesystem::is_empty(Disk)) << "a SATA disk";
  UINT64 Total = 1, Received = 1;
  Download->GetProgress(Download, &Total, &Received);
  EXPECT_EQ(Total, 0u);
  EXPECT_EQ(Received, 0u);

  // With the unzip off the raw body goes to the sticks and the image stays as it was.
  VOID *Kept = Image;
  ASSERT_EQ(Download->Download_File(Download, kHost, Path.data(), 0, 1, &Image, &ImageSize),
            EFI_SUCCESS);
  EXPECT_EQ(Image, Kept);
  EXPECT_EQ(FileBytes(Front + "/Download.zip"), Zip);
  EXPECT_EQ(FileBytes(Rear + "/Download.zip"), Zip);
  EXPECT_EQ(sim::Utf16ToUtf8(Http->FileName), "\\Download.zip");
  EXPECT_EQ(Connections(), 1u) << "index and both downloads on one keep-alive connection";
  EXPECT_EQ(Context->Rom, nullptr) << "the image is the caller's once handed over";

  // Unzipped for the sticks only: the image no caller takes is freed (the
  // fixture's pool balance sees a leak).
  ASSERT_EQ(Download->Download_File(Download, kHost, Path.data(), 1, 1, nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(FileBytes(Front + "/B650.CAP"), Rom);
  EXPECT_EQ(Context->Rom, nullptr);

  // A path the server does not have: 404, nothing changes.
  EXPECT_EQ(Download->Download_File(Download, kHost, const_cast<CHAR8 *>("/fw/none.zip"), 1, 1,
                                    &Image, &ImageSize),
            HTTP_FAIL);
  EXPECT_EQ(Image, Kept);
  EXPECT_EQ(Http->Disconnect(Http, Context), EFI_SUCCESS);
  // The TCP4 child is destroyed on disconnect; one left behind would stay registered on the
  // device.
  EXPECT_EQ(sim::NetLiveChildren(Device, &gEfiTcp4ServiceBindingProtocolGuid), 0u);
}

TEST_F(HttpNamespaceTest, ResponderCasesEndInTheirStatus) {
  std::string Body;
  // The numbered lines come to 24890 bytes, and a missing or repeated piece changes the text.
  for (int Line = 0; Line < 2000; Line++) {
    Body += "<line " + std::to_string(Line) + ">\r\n";
  }
  // "close-after-body" and "no-length" both end with the server closing. With a known length the
  // body is complete before that and the result is success; without one the close itself marks the
  // end, so the caller gets the whole body together with EFI_CONNECTION_FIN.
  struct Case {
    const char *Name;
    EFI_STATUS Status;
    std::string Body;
  } Cases[] = {
      {"ok", EFI_SUCCESS, Body},
      {"cl-zero", EFI_SUCCESS, ""},
      {"not-found", HTTP_FAIL, ""},
      {"segments", EFI_SUCCESS, Body},
      {"close-after-body", EFI_SUCCESS, Body},
      {"no-length", EFI_CONNECTION_FIN, Body},
      {"split-header", EFI_SUCCESS, Body},
      {"chunked", HTTP_FAIL, ""},
      {"gzip", HTTP_FAIL, ""},
      {"lowercase", EFI_SUCCESS, Body},
      {"stall", HTTP_FAIL, ""},
      {"over-limit", HTTP_FAIL, ""},
      {"longer", EFI_SUCCESS, Body},
  };
  std::string BodyFile = TempFolder() + "/body";
  WriteFile(BodyFile, TextBytes(Body));
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Why;
    ASSERT_TRUE(Network.StartHttpResponder(C.Name, BodyFile, &Why)) << Why;
    ASSERT_EQ(Connect(), EFI_SUCCESS);
    std::vector<UINT64> Seen;
    // The counters are back at 0 when the receive returns, so progress can only be observed from
    // inside the polling. Equal values in a row are stored once.
    int Hook = sim::AddPollHook([&Seen] {
      if (Seen.empty() || Seen.back() != gDownloadReceived) {
        Seen.push_back(gDownloadReceived);
      }
    });
    uint64_t Started = sim::Now100ns();
    ASSERT_EQ(HTTP_GET(Context, kHost, "/any"), 0u);
    VOID *Got = nullptr;
    UINTN GotSize = 0;
    EXPECT_EQ(HTTP_RecieveFile(Context, Context->Tcp4pack, &Got, &GotSize), C.Status);
    // The hook holds a reference to Seen, which ends with this round, so it must be gone before
    // then.
    sim::RemovePollHook(Hook);
    if (C.Status != HTTP_FAIL) {
      EXPECT_EQ(std::string((const char *)Got, GotSize), C.Body);
    } else {
      EXPECT_EQ(Got, nullptr);
    }
    EXPECT_EQ(gDownloadTotal, 0u);
    EXPECT_EQ(gDownloadReceived, 0u);
    if (std::string(C.Name) == "segments") {
      EXPECT_GT(Seen.size(), 10u) << "progress seen after each segment";
      // The first step and the last value are left out, as the counter may start from and return
      // to 0. For 0, 1000, 2000, 0 only 2000 > 1000 is compared.
      for (size_t Index = 2; Index + 1 < Seen.size(); Index++) {
        EXPECT_GT(Seen[Index], Seen[Index - 1]);
      }
    }
    if (std::string(C.Name) == "stall") {
      uint64_t Waited = sim::Now100ns() - Started;
      // The clock counts in 100 ns units, so 300000000 is 30 s; the upper bound allows 2 s more.
      EXPECT_GE(Waited, 300000000u) << "30 s without a byte";
      EXPECT_LT(Waited, 320000000u);
    }
    // Each round receives its own block, and the pool balance in TearDown covers all of them.
    FreeAndNull(&Got);
    (VOID) Http->Disconnect(Http, Context);
    Network.StopAll(); // the peers go; lo and the veth pair stay up
  }
}

TEST_F(HttpNamespaceTest, IndexFaultsShowAsNotFoundAndAClosedServerFailsTheDownload) {
  std::string Folder = TempFolder();
  std::string Why;
  WriteFile(Folder + "/html", TextBytes("<html><body>Moved</body></html>"));
  ASSERT_TRUE(Network.StartHttpResponder("ok", Folder + "/html", &Why)) << Why;
  ASSERT_EQ(Connect(), EFI_SUCCESS);
  // The transfer itself succeeds with a 200. The page holds no entry, and GET_Idx turns the count
  // of 0 into EFI_NOT_FOUND.
  EXPECT_EQ(Http->GET_Idx(Http, Context, kHost, const_cast<CHAR8 *>("/idx")), EFI_NOT_FOUND);
  EXPECT_EQ(Context->IdxCount, 0);
  (VOID) Http->Disconnect(Http, Context);
  Network.StopAll();

  Folder = TempFolder();
  WriteFile(Folder + "/idx",
            TextBytes("<version>402\r\n<release-date>1/1/2022\r\n<path>/fw/B650.ZIP\r\n"));
  ASSERT_TRUE(Network.StartHttpResponder("close-after-index", Folder + "/idx", &Why)) << Why;
  ASSERT_EQ(Connect(), EFI_SUCCESS);
  EXPECT_EQ(Http->GET_Idx(Http, Context, kHost, const_cast<CHAR8 *>("/idx")), EFI_SUCCESS);
  // The session still looks connected after the index, so the closed peer shows only when the next
  // request is made. Any error will do here; what matters is that no image comes out.
  EFI_STATUS Status = Download->Download_File(Download, kHost, const_cast<CHAR8 *>("/fw/B650.ZIP"),
                                              1, 1, &Image, &ImageSize);
  EXPECT_TRUE(EFI_ERROR(Status)) << "the server closed after the index";
  EXPECT_EQ(Image, nullptr);
  EXPECT_FALSE(Logged("Check CRC32 ok!!"));
}

TEST_F(HttpNamespaceTest, Tcp4RefusesNoAddressAndEndsAConnectAfterFifteenSeconds) {
  // 0.0.0.0 would reach the local host on Linux.
  std::memset(gNetShared.ServerAddress, 0, 4);
  EXPECT_EQ(Connect(), EFI_INVALID_PARAMETER);
  const uint8_t Outside[4] = {203, 0, 113, 5};
  std::memcpy(gNetShared.ServerAddress, Outside, 4);
  EXPECT_EQ(Connect(), EFI_ACCESS_DENIED);
  EXPECT_TRUE(Logged("TCP Configure Fail"));

  // Nobody listens on the server end: refused at once.
  std::memcpy(gNetShared.ServerAddress, kServer, 4);
  EXPECT_EQ(Connect(), EFI_CONNECTION_REFUSED);

  // No host at the address: the 15-s connection time-out ends the attempt.
  const uint8_t Nobody[4] = {192, 0, 2, 99};
  // This one is inside the subnet but unused, so nothing answers and no refusal arrives; only the
  // time-out can end the attempt.
  std::memcpy(gNetShared.ServerAddress, Nobody, 4);
  uint64_t Started = sim::Now100ns();
  EXPECT_EQ(Connect(), EFI_TIMEOUT);
  uint64_t Waited = sim::Now100ns() - Started;
  // 150000000 units of 100 ns are 15 s, with up to 1 s allowed on top.
  EXPECT_GE(Waited, 150000000u);
  EXPECT_LT(Waited, 160000000u);
  // Five attempts have failed by now, each at its own stage, and none may leave its TCP4 child
  // behind.
  EXPECT_EQ(sim::NetLiveChildren(Device, &gEfiTcp4ServiceBindingProtocolGuid), 0u)
      << "a failed connect leaves no child";
}

} // namespace
