// HII ConfigRouting: routing by PATH to test Config Access drivers (buffer and
// name/value storage) that record what reaches them, the block conversions in
// both directions, broken strings refused with Progress at the fault and
// nothing routed, and ALTCFG lookups.
#include <cstdio>
#include <map>
#include <memory>

#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "sim/hii/ConfigString.h"
#include "tests/sim/hii/HiiFixture.h"

namespace sim {
namespace {

// Checks how configuration strings are routed, using test drivers that keep what reaches them for
// the tests to compare. AddDriver puts a device path and a Config Access interface on one handle;
// the routing protocol matches a section's PATH to that handle and calls DriverExtract or
// DriverRoute. For buffer storage those call back into the block conversions through gRouting, so
// SetUp has to fill gRouting before a driver is used. The block conversions and the ALTCFG lookup
// are also tested directly, without a driver.
constexpr EFI_GUID kStoreGuid = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr EFI_GUID kPathA = {0x0A0A0A0A, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xA}};
constexpr EFI_GUID kPathB = {0x0B0B0B0B, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xB}};

// A global because the driver functions receive only their own Access pointer and cannot reach the
// fixture.
EFI_HII_CONFIG_ROUTING_PROTOCOL *gRouting = nullptr;

struct TestDriver;

// Access has to stay the first member: Self() casts the interface pointer to a pointer to the
// whole record, which works only while both share one address.
struct AccessRecord {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  TestDriver *Self;
};

/// A driver that owns one storage: a buffer (answered through BlockToConfig
/// and ConfigToBlock, as drivers do) or name/value pairs.
struct TestDriver {
  AccessRecord Record;
  // The installed device path interface points straight at these bytes, so the vector must not be
  // resized while the driver is installed.
  std::vector<uint8_t> Path;
  // The GUID, NAME and PATH part of a section; its length is also the position of the '&' before
  // the first element.
  std::u16string Header;
  bool NameValue = false;
  std::vector<uint8_t> Store;
  std::map<std::u16string, std::u16string> Values;
  // Requests in the order they came; a null one is kept as "(null)" so that it differs from a bare
  // header.
  std::vector<std::u16string> Extracted;
  std::vector<std::u16string> Routed;
  // Null until the first InstallProtocolInterface call creates the handle; the second call adds to
  // that same handle.
  EFI_HANDLE Handle = nullptr;
};

TestDriver *Self(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<const AccessRecord *>(This)->Self;
}

CHAR16 *PoolCopy(const std::u16string &S) {
  return hii::PoolString(S);
}

// Answers from Store or Values. A null Request is handled like a bare header, which asks for the
// whole storage.
EFI_STATUS EFIAPI DriverExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                CONST EFI_STRING Request, EFI_STRING *Progress,
                                EFI_STRING *Results) {
  TestDriver *D = Self(This);
  std::u16string Req = Request != nullptr ? std::u16string(Request) : D->Header;
  D->Extracted.push_back(Request != nullptr ? Req : u"(null)");
  *Progress = Request;
  if (D->NameValue) {
    std::u16string Out = D->Header;
    size_t Pos = D->Header.size();
    // Pos stands on the '&' before an element and Next on the one after it. "&Speed&Mode" after
    // the header is cut into "Speed" and "Mode"; at the last name Next is npos and substr takes
    // the rest.
    while (Pos < Req.size()) {
      size_t Next = Req.find(u'&', Pos + 1);
      std::u16string Name =
          Req.substr(Pos + 1, Next == std::u16string::npos ? Next : Next - Pos - 1);
      Out += u"&" + Name + u"=" + D->Values[Name];
      Pos = Next == std::u16string::npos ? Req.size() : Next;
    }
    if (Req.size() == D->Header.size()) {
      for (auto &[Name, Value] : D->Values) {
        Out += u"&" + Name + u"=" + Value;
      }
    }
    *Results = PoolCopy(Out);
    return EFI_SUCCESS;
  }
  // A bare header names no block, so it is widened to one block over the whole store. The width is
  // hexadecimal: 16 bytes give WIDTH=10.
  if (Req.size() == D->Header.size()) {
    char Width[24];
    snprintf(Width, sizeof(Width), "%zx", D->Store.size());
    Req += u"&OFFSET=0&WIDTH=" + Utf8ToUtf16(Width);
  }
  // This position points into the local Req, which ends with this call, so it is not passed on to
  // the caller's Progress.
  EFI_STRING BlockProgress = nullptr;
  return gRouting->BlockToConfig(gRouting, Req.data(), D->Store.data(), D->Store.size(), Results,
                                 &BlockProgress);
}

EFI_STATUS EFIAPI DriverRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                              CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  TestDriver *D = Self(This);
  std::u16string Config(Configuration);
  D->Routed.push_back(Config);
  if (D->NameValue) {
    size_t Pos = D->Header.size();
    while (Pos < Config.size()) {
      size_t Next = Config.find(u'&', Pos + 1);
      std::u16string Pair =
          Config.substr(Pos + 1, Next == std::u16string::npos ? Next : Next - Pos - 1);
      size_t Eq = Pair.find(u'=');
      // "Speed=00A1" stores "00A1" under "Speed", as text and without conversion.
      D->Values[Pair.substr(0, Eq)] = Pair.substr(Eq + 1);
      Pos = Next == std::u16string::npos ? Config.size() : Next;
    }
    *Progress = Configuration + Config.size();
    return EFI_SUCCESS;
  }
  UINTN Size = D->Store.size();
  return gRouting->ConfigToBlock(gRouting, Configuration, D->Store.data(), &Size, Progress);
}

EFI_STATUS EFIAPI DriverCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION,
                                 EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                                 EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

class ConfigRoutingTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&gRouting),
              EFI_SUCCESS);
    Routing = gRouting;
  }

  // The interfaces point into the objects in Drivers, so they are removed before the fixture's
  // members are destroyed, and before HiiTest::TearDown. Each uninstall passes the same pointer
  // that was installed, which identifies the entry.
  void TearDown() override {
    for (auto &D : Drivers) {
      Bs->UninstallProtocolInterface(D->Handle, &gEfiHiiConfigAccessProtocolGuid,
                                     &D->Record.Access);
      Bs->UninstallProtocolInterface(D->Handle, &gEfiDevicePathProtocolGuid, D->Path.data());
    }
    HiiTest::TearDown();
  }

  // Builds the driver on the heap, since Record.Self and the installed interfaces hold addresses
  // inside it that must not change when Drivers grows. The fixture keeps ownership; the returned
  // pointer is only for access.
  TestDriver *AddDriver(const EFI_GUID &PathGuid, const std::u16string &Name, bool NameValue) {
    auto D = std::make_unique<TestDriver>();
    D->Record.Access = {DriverExtract, DriverRoute, DriverCallback};
    D->Record.Self = D.get();
    D->Path = MakeDevicePath({VendorNode(PathGuid)});
    D->Header = hii::BuildConfigHeader(kStoreGuid, Name, D->Path.data(), D->Path.size());
    D->NameValue = NameValue;
    for (uint8_t I = 0; I < 16; I++) {
      D->Store.push_back(I);
    }
    EXPECT_EQ(Bs->InstallProtocolInterface(&D->Handle, &gEfiDevicePathProtocolGuid,
                                           EFI_NATIVE_INTERFACE, D->Path.data()),
              EFI_SUCCESS);
    EXPECT_EQ(Bs->InstallProtocolInterface(&D->Handle, &gEfiHiiConfigAccessProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &D->Record.Access),
              EFI_SUCCESS);
    Drivers.push_back(std::move(D));
    return Drivers.back().get();
  }

  /// Takes a pool string from the protocol: its text, and the block freed.
  std::u16string Take(CHAR16 *S) {
    std::u16string Out = S != nullptr ? std::u16string(S) : u"";
    if (S != nullptr) {
      Bs->FreePool(S);
    }
    return Out;
  }

  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  std::vector<std::unique_ptr<TestDriver>> Drivers;
};

// The GUID is written as its bytes lie in little-endian memory: 0x12345678 becomes 78563412 and
// 0x9ABC becomes bc9a, while the last eight bytes keep their order. NAME has four digits per
// character, high digits first, so 'A' is 0041 and 'b' is 0062.
TEST_F(ConfigRoutingTest, HeaderEncodesGuidNameAndPathInStorageOrder) {
  uint8_t Path[] = {0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(hii::BuildConfigHeader(kStoreGuid, u"Ab", Path, sizeof(Path)),
            u"GUID=78563412bc9af0de0123456789abcdef&NAME=00410062&PATH=7fff0400");
}

TEST_F(ConfigRoutingTest, ExtractBufferStorageByPath) {
  TestDriver *A = AddDriver(kPathA, u"Setup", false);
  TestDriver *B = AddDriver(kPathB, u"Setup", false);
  // Makes B's data differ from A's, so an answer from the wrong store would show. Offsets 2 to 5
  // hold C2 03 04 05, printed last byte first as 050403c2.
  B->Store[2] = 0xC2;
  std::u16string Request = B->Header + u"&OFFSET=2&WIDTH=4";
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), B->Header + u"&OFFSET=2&WIDTH=4&VALUE=050403c2");
  EXPECT_EQ(Progress, Request.data() + Request.size());
  EXPECT_TRUE(A->Extracted.empty());
  ASSERT_EQ(B->Extracted.size(), 1u);
  EXPECT_EQ(B->Extracted[0], Request);
}

TEST_F(ConfigRoutingTest, RouteBufferWithAndWithoutTrailingAmpersand) {
  TestDriver *D = AddDriver(kPathA, u"Setup", false);
  for (const std::u16string Tail : {u"", u"&"}) {
    std::u16string Config = D->Header + u"&OFFSET=1&WIDTH=2&VALUE=BBAA" + Tail;
    EFI_STRING Progress = nullptr;
    ASSERT_EQ(Routing->RouteConfig(Routing, Config.data(), &Progress), EFI_SUCCESS);
    EXPECT_EQ(Progress, Config.data() + Config.size());
    ASSERT_FALSE(D->Routed.empty());
    // The driver gets the section without the engine's trailing '&'.
    EXPECT_EQ(D->Routed.back(), D->Header + u"&OFFSET=1&WIDTH=2&VALUE=BBAA");
    EXPECT_EQ(D->Store[1], 0xAA);
    EXPECT_EQ(D->Store[2], 0xBB);
    // Cleared so that the second pass has to write the bytes again and cannot pass on leftovers.
    D->Store[1] = D->Store[2] = 0;
  }
}

TEST_F(ConfigRoutingTest, NameValueStorageRoundTrip) {
  TestDriver *D = AddDriver(kPathA, u"Fans", true);
  // The engine's write: header, "&" name "=" value, trailing "&".
  std::u16string Config = D->Header + u"&Speed=00A1&";
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->RouteConfig(Routing, Config.data(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(D->Values[u"Speed"], u"00A1");

  std::u16string Request = D->Header + u"&Speed";
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), D->Header + u"&Speed=00A1");
}

TEST_F(ConfigRoutingTest, SeveralSectionsGoToTheirDriversAndResultsAreJoined) {
  TestDriver *A = AddDriver(kPathA, u"Setup", false);
  TestDriver *B = AddDriver(kPathB, u"Fans", true);
  B->Values[u"Mode"] = u"0002";
  std::u16string Request = A->Header + u"&OFFSET=0&WIDTH=1&" + B->Header + u"&Mode";
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), A->Header + u"&OFFSET=0&WIDTH=1&VALUE=00&" + B->Header + u"&Mode=0002");
  EXPECT_EQ(A->Extracted.at(0), A->Header + u"&OFFSET=0&WIDTH=1");
  EXPECT_EQ(B->Extracted.at(0), B->Header + u"&Mode");

  // An export has no request, so each driver gives its whole storage: A's 16 bytes become WIDTH=10
  // with byte 15 first. DriverExtract copes with a null request and with a bare header.
  ASSERT_EQ(Routing->ExportConfig(Routing, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), A->Header +
                               u"&OFFSET=0&WIDTH=10&VALUE=0f0e0d0c0b0a09080706050403020100&" +
                               B->Header + u"&Mode=0002");
}

TEST_F(ConfigRoutingTest, UnknownPathRoutesNothing) {
  TestDriver *A = AddDriver(kPathA, u"Setup", false);
  std::vector<uint8_t> Other = MakeDevicePath({VendorNode(kPathB)});
  std::u16string Good = A->Header + u"&OFFSET=0&WIDTH=1&VALUE=77";
  std::u16string Lost = hii::BuildConfigHeader(kStoreGuid, u"Setup", Other.data(), Other.size()) +
                        u"&OFFSET=0&WIDTH=1&VALUE=66";
  // The good section comes first, so routing while still parsing would already have stored 0x77 in
  // A. The paths of both sections have to be resolved before the first driver is called.
  std::u16string Config = Good + u"&" + Lost;
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Routing->RouteConfig(Routing, Config.data(), &Progress), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, Config.data() + Good.size() + 1) << "at the G of the section's GUID";
  EXPECT_TRUE(A->Routed.empty());
  EXPECT_EQ(A->Store[0], 0);
}

TEST_F(ConfigRoutingTest, BrokenStringsAreRefusedWithProgressAtTheFault) {
  TestDriver *D = AddDriver(kPathA, u"Setup", false);
  const std::u16string H = D->Header;
  const std::u16string G = u"GUID=78563412bc9af0de0123456789abcdef";
  struct Case {
    const char *What;
    std::u16string Text;
    size_t Progress;
  };
  // Progress stops at the '&' before the faulty element, or at 0 when the first GUID is bad.
  // "&NAME=0041" is 10 characters, hence G.size() + 10 for a bad or absent PATH;
  // "&OFFSET=0&WIDTH=1&VALUE=00" is 26, hence H.size() + 26 for the broken second section.
  const Case Cases[] = {
      {"empty", u"", 0},
      {"no GUID", u"NAME=0041&PATH=00", 0},
      {"short GUID", u"GUID=0123&NAME=0041&PATH=00", 0},
      {"non-hex GUID", u"GUID=x8563412bc9af0de0123456789abcdef&NAME=0041&PATH=00", 0},
      {"NAME not in groups of four", G + u"&NAME=004&PATH=00", G.size()},
      {"odd PATH", G + u"&NAME=0041&PATH=7ff", G.size() + 10},
      {"truncated after NAME", G + u"&NAME=0041", G.size() + 10},
      {"empty element", H + u"&&OFFSET=0&WIDTH=1&VALUE=00", H.size()},
      {"non-hex OFFSET", H + u"&OFFSET=zz&WIDTH=1&VALUE=00", H.size()},
      {"broken second section", H + u"&OFFSET=0&WIDTH=1&VALUE=00&GUID=12", H.size() + 26},
  };
  for (const Case &C : Cases) {
    std::u16string Text = C.Text;
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing->RouteConfig(Routing, Text.data(), &Progress), EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(Progress - Text.data(), (ptrdiff_t)C.Progress) << C.What;
    EFI_STRING Results = nullptr;
    EXPECT_EQ(Routing->ExtractConfig(Routing, Text.data(), &Progress, &Results),
              EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(Results, nullptr);
  }
  // This covers the last case too, where the first section is correct: the whole string is checked
  // before a driver is reached.
  EXPECT_TRUE(D->Routed.empty());
  EXPECT_TRUE(D->Extracted.empty());
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Routing->RouteConfig(Routing, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, nullptr);
}

TEST_F(ConfigRoutingTest, BlockToConfigWritesValuesLastByteFirst) {
  uint8_t Block[6] = {0x01, 0x02, 0x03, 0x04, 0xA5, 0x06};
  // The placeholder header the engine writes before asking the browser is accepted as it is.
  std::u16string Header = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
  std::u16string Request = Header + u"&OFFSET=0&WIDTH=2&OFFSET=4&WIDTH=1";
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(
      Routing->BlockToConfig(Routing, Request.data(), Block, sizeof(Block), &Config, &Progress),
      EFI_SUCCESS);
  EXPECT_EQ(Take(Config), Header + u"&OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=4&WIDTH=1&VALUE=a5");
  EXPECT_EQ(Progress, Request.data() + Request.size());

  // The second block covers bytes 5 and 6, one past the 6-byte Block. Its '&' is 17 characters
  // after the header, the length of "&OFFSET=0&WIDTH=1".
  std::u16string Outside = Header + u"&OFFSET=0&WIDTH=1&OFFSET=5&WIDTH=2";
  EXPECT_EQ(
      Routing->BlockToConfig(Routing, Outside.data(), Block, sizeof(Block), &Config, &Progress),
      EFI_DEVICE_ERROR);
  EXPECT_EQ(Progress - Outside.data(), (ptrdiff_t)(Header.size() + 17));
  // Config still held the address that Take had freed, so null here shows that the failed call
  // reset it.
  EXPECT_EQ(Config, nullptr);

  std::u16string NoWidth = Header + u"&OFFSET=0";
  EXPECT_EQ(
      Routing->BlockToConfig(Routing, NoWidth.data(), Block, sizeof(Block), &Config, &Progress),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, NoWidth.data() + NoWidth.size());
}

TEST_F(ConfigRoutingTest, ConfigToBlockAppliesAllOrNothing) {
  const std::u16string H = u"GUID=78563412bc9af0de0123456789abcdef&NAME=0041&PATH=7fff0400";
  uint8_t Block[4] = {};
  UINTN Size = sizeof(Block);
  EFI_STRING Progress = nullptr;
  // Fewer digits than the width are leading zeros of the number.
  std::u16string Resp = H + u"&OFFSET=1&WIDTH=2&VALUE=BbaA&OFFSET=3&WIDTH=1&VALUE=7&";
  // BbaA puts AA at offset 1 and BB at offset 2, whatever the case of the digits. Byte 0 lies in
  // no block and stays 0.
  ASSERT_EQ(Routing->ConfigToBlock(Routing, Resp.data(), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(Block, Block + 4), (std::vector<uint8_t>{0x00, 0xAA, 0xBB, 0x07}));
  EXPECT_EQ(Progress, Resp.data() + Resp.size());

  std::u16string Big = H + u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=6&WIDTH=2&VALUE=0000";
  // With no buffer and Size 0 the call is a size probe: the furthest block ends at 6 + 2, so 8
  // bytes are needed.
  Size = 0;
  EXPECT_EQ(Routing->ConfigToBlock(Routing, Big.data(), nullptr, &Size, &Progress),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 8u);
  // With a real 4-byte block the same string gets EFI_DEVICE_ERROR instead, and Progress is 26
  // characters into the body, at the '&' of the second block.
  Size = sizeof(Block);
  EXPECT_EQ(Routing->ConfigToBlock(Routing, Big.data(), Block, &Size, &Progress), EFI_DEVICE_ERROR);
  EXPECT_EQ(Progress - Big.data(), (ptrdiff_t)(H.size() + 26));
  EXPECT_EQ(Block[0], 0x00) << "nothing is written when a block does not fit";

  struct Case {
    const char *What;
    std::u16string Tail;
    size_t Progress; // from the end of the header
  };
  // 17 is the length of "&OFFSET=0&WIDTH=1", so Progress is where VALUE starts or should start; 9
  // is that of "&OFFSET=0" and leads to the WIDTH element; 0 is the first element.
  const Case Cases[] = {
      {"more digits than the width", u"&OFFSET=0&WIDTH=1&VALUE=123", 17},
      {"non-hex value", u"&OFFSET=0&WIDTH=1&VALUE=1g", 17},
      {"missing value", u"&OFFSET=0&WIDTH=1", 17},
      {"zero width", u"&OFFSET=0&WIDTH=0&VALUE=00", 9},
      {"name/value element", u"&Speed=00A1", 0},
  };
  for (const Case &C : Cases) {
    std::u16string Text = H + C.Tail;
    Size = sizeof(Block);
    EXPECT_EQ(Routing->ConfigToBlock(Routing, Text.data(), Block, &Size, &Progress),
              EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ(Progress - Text.data(), (ptrdiff_t)(H.size() + C.Progress)) << C.What;
  }
  EXPECT_EQ(Block[0], 0x00);

  // A bare body without a header is taken too, and checked the same way.
  std::u16string Bare = u"OFFSET=0&WIDTH=1&VALUE=5A";
  Size = sizeof(Block);
  ASSERT_EQ(Routing->ConfigToBlock(Routing, Bare.data(), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ(Block[0], 0x5A);
  std::u16string BadBare = u"OFFSET=zz&WIDTH=1&VALUE=00";
  EXPECT_EQ(Routing->ConfigToBlock(Routing, BadBare.data(), Block, &Size, &Progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, BadBare.data());
}

TEST_F(ConfigRoutingTest, GetAltConfigPicksTheSectionOfTheDefaultId) {
  std::vector<uint8_t> Path = MakeDevicePath({VendorNode(kPathA)});
  std::u16string H = hii::BuildConfigHeader(kStoreGuid, u"Setup", Path.data(), Path.size());
  // Three sections share one header: the first has no ALTCFG, the others are for default ids 0 and
  // 1. The VALUE bytes 01, 02 and 03 tell which section was returned.
  std::u16string Resp = H + u"&OFFSET=0&WIDTH=1&VALUE=01&" + H +
                        u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=02&" + H +
                        u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=03";
  CHAR16 Name[] = u"Setup";
  // Out is set on failure too, so text from an earlier call cannot be mistaken for a new result.
  auto Alt = [&](const UINT16 *Id, const EFI_GUID *Guid, std::u16string *Out) {
    EFI_STRING Result = nullptr;
    EFI_STATUS Status =
        Routing->GetAltConfig(Routing, Resp.data(), Guid, Name,
                              (const EFI_DEVICE_PATH_PROTOCOL *)Path.data(), Id, &Result);
    *Out = Take(Result);
    return Status;
  };
  std::u16string Out;
  UINT16 Standard = 0, Manufacturing = 1, Missing = 5;
  EXPECT_EQ(Alt(&Standard, &kStoreGuid, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, H + u"&OFFSET=0&WIDTH=1&VALUE=02");
  EXPECT_EQ(Alt(&Manufacturing, &kStoreGuid, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, H + u"&OFFSET=0&WIDTH=1&VALUE=03");
  // A null id selects the section without ALTCFG.
  EXPECT_EQ(Alt(nullptr, &kStoreGuid, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, H + u"&OFFSET=0&WIDTH=1&VALUE=01");
  EXPECT_EQ(Alt(&Missing, &kStoreGuid, &Out), EFI_NOT_FOUND);
  // kPathB serves only as a GUID that no section has; a matching id alone is not enough.
  EXPECT_EQ(Alt(&Standard, &kPathB, &Out), EFI_NOT_FOUND);
}

} // namespace
} // namespace sim
