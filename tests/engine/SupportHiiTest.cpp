// The language choice, string reads with language fallback over real string
// packages in the hosted database, the browser's pending data, the generic
// varstore's configuration operations and controller names.
#include <cstring>

#include "platform/uefi/Protocol/ComponentName2.h"
#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "sim/core/SimCore.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/PackageBuilder.h"
#include "tests/engine/SupportFixture.h"

namespace engine_test {
namespace {

// Register replaces Data2 in a copy of this GUID, so the value here is only the common base of the
// lists.
constexpr EFI_GUID kListGuid = {0x51A7E000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class SupportHiiStringTest : public SupportTest {
protected:
  // Every language gets the same two string ids: 1 is the text and 2 is the text with an
  // exclamation mark, so a read of the wrong id is visible. Packages are added in the order given,
  // which is the order HiiPackageLanguages later reports.
  EFI_HII_HANDLE Register(const std::vector<std::pair<std::string, std::u16string>> &Languages) {
    std::vector<std::vector<uint8_t>> Packages;
    for (const auto &[Language, Text] : Languages) {
      Packages.push_back(sim::BuildStringPackage(Language, {{1, Text}, {2, Text + u"!"}}));
    }
    EFI_GUID Guid = kListGuid;
    Guid.Data2 = (UINT16)++Registered; // the database refuses a GUID twice
    std::vector<uint8_t> List = sim::BuildPackageList(Guid, Packages);
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    EFI_HII_HANDLE Handle = nullptr;
    // An EXPECT is used because gtest's ASSERT macros return without a value and so do not compile
    // in a function that returns a handle. On failure the caller receives NULL.
    EXPECT_EQ(
        Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
        EFI_SUCCESS);
    return Handle;
  }
  // gtest builds a new fixture object for every test, so the count starts at 0 each time and the
  // first list gets Data2 = 1.
  int Registered = 0;

  // The value is stored with its terminator, which Ascii appends. A failed ASSERT leaves only this
  // helper, and the calling test carries on.
  void SetPlatformLang(const char *Language) {
    ASSERT_EQ(sim::PutVariable(u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, Ascii(Language)),
              EFI_SUCCESS);
  }

  /// HiiStringRead through a size probe; the status of the read.
  EFI_STATUS Read(EFI_HII_HANDLE List, EFI_STRING_ID Id, std::u16string *Out,
                  const CHAR8 *Language = nullptr, bool WithLanguage = false) {
    // Size 0 with a NULL buffer asks for the size alone. WithLanguage is separate from Language
    // because a NULL language passed to HiiStringReadLang is a case of its own.
    UINTN Size = 0;
    EFI_STATUS Status = WithLanguage ? HiiStringReadLang(List, Id, Language, &Size, nullptr)
                                     : HiiStringRead(List, Id, &Size, nullptr);
    // Errors such as a missing id already appear in the probe. They are returned as they are, and
    // Out keeps its old text.
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    // Size is in bytes and includes the terminator, so "Hello" reports 12 and needs 6 characters.
    std::vector<CHAR16> Buffer(Size / 2);
    Status = WithLanguage ? HiiStringReadLang(List, Id, Language, &Size, Buffer.data())
                          : HiiStringRead(List, Id, &Size, Buffer.data());
    if (Status == EFI_SUCCESS) {
      *Out = Buffer.data();
    }
    return Status;
  }
};

TEST_F(SupportHiiStringTest, MatchBestLanguageChoosesByWholeTagThenPrimarySubtag) {
  struct Case {
    const char *Supported;
    std::vector<const char *> Candidates;
    const char *Expected; // nullptr: no match
  };
  // Candidates are tried in order, and their order outranks that of the supported list, as the
  // fourth row shows. For one candidate a whole-tag match ends the scan at once. A match on the
  // primary subtag is only remembered and may be replaced by a later one, so en-NZ ends at en-AU,
  // the last en entry. The result is the supported list's own spelling, not the candidate's.
  const Case Cases[] = {
      {"en-US;fr-FR", {"fr"}, "fr-FR"},
      {"en-US;fr-FR", {"de-DE"}, nullptr},
      {"en-US;fr-FR", {"en-AU"}, "en-US"},
      {"en-US;fr-FR", {"de-DE", "fr-FR", "en-US"}, "fr-FR"}, // first candidate that matches
      {"en-GB;en-US;en-AU", {"en-NZ"}, "en-AU"},             // subtag only: the last one
      {"en-GB;en-US", {"en-US"}, "en-US"},                   // whole tag stops the scan
      {"en;fr-FR", {"en-US"}, "en"},                         // element is the primary subtag
      {"enx;fr", {"en-US"}, nullptr},                        // "en" is not "enx"
      {"fr-FR;de-DE", {"ja-JP", "fr-FR;de-DE"}, "fr-FR"},    // the list itself: its first
      {"", {"en-US"}, nullptr},
  };
  for (const Case &C : Cases) {
    std::vector<const char *> Args = C.Candidates;
    // The call below has a fixed number of arguments, but its list ends at the first NULL. Padding
    // with NULL therefore hides the unused places, and three real candidates end at the last
    // argument.
    while (Args.size() < 3) {
      Args.push_back(nullptr);
    }
    // The cast on the final NULL matters: variadic arguments are not converted to a parameter
    // type, and the end mark must be read back as a pointer.
    CHAR8 *Chosen = MatchBestLanguage(C.Supported, Args[0], Args[1], Args[2], (CHAR8 *)nullptr);
    if (C.Expected == nullptr) {
      EXPECT_EQ(Chosen, nullptr) << C.Supported << " / " << C.Candidates[0];
    } else {
      ASSERT_NE(Chosen, nullptr) << C.Supported << " / " << C.Candidates[0];
      EXPECT_STREQ(Chosen, C.Expected);
    }
    // The match comes back as its own allocated string, so the caller has to free it.
    FreeAndNull(&Chosen);
  }
  EXPECT_EQ(MatchBestLanguage(nullptr, "en-US", (CHAR8 *)nullptr), nullptr);
}

TEST_F(SupportHiiStringTest, HiiStringReadFallsBackFromThePlatformLanguage) {
  EFI_HII_HANDLE Three =
      Register({{"en-US", u"Hello"}, {"fr-FR", u"Bonjour"}, {"de-DE", u"Hallo"}});
  EFI_HII_HANDLE FrenchOnly = Register({{"fr-FR", u"Bonjour"}});
  struct Case {
    const char *PlatformLang; // nullptr: variable missing
    EFI_HII_HANDLE List;
    std::u16string Expected;
  };
  // de-DE matches a whole tag and fr matches fr-FR by its primary subtag. With no match, or no
  // variable, Three gives its en-US text. FrenchOnly has neither the platform language nor en-US,
  // so the one language it has is used rather than failing the read.
  const Case Cases[] = {
      {"de-DE", Three, u"Hallo"},        {"ja-JP", Three, u"Hello"},
      {nullptr, Three, u"Hello"},        {"fr", Three, u"Bonjour"},
      {"en-US", FrenchOnly, u"Bonjour"}, {"de-DE", FrenchOnly, u"Bonjour"},
  };
  for (const Case &C : Cases) {
    if (C.PlatformLang != nullptr) {
      SetPlatformLang(C.PlatformLang);
    } else {
      // Writing a variable with no data deletes it in UEFI. That is needed here because the row
      // before has left ja-JP behind.
      ASSERT_EQ(sim::PutVariable(u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, {}),
                EFI_SUCCESS);
    }
    std::u16string Out;
    EXPECT_EQ(Read(C.List, 1, &Out), EFI_SUCCESS) << (C.PlatformLang ? C.PlatformLang : "none");
    EXPECT_EQ(Out, C.Expected) << (C.PlatformLang ? C.PlatformLang : "none");
  }
}

TEST_F(SupportHiiStringTest, HiiStringReadLangPrefersTheRequestedLanguageAndKeepsPlatformLang) {
  EFI_HII_HANDLE Three =
      Register({{"en-US", u"Hello"}, {"fr-FR", u"Bonjour"}, {"de-DE", u"Hallo"}});
  SetPlatformLang("de-DE");
  std::u16string Out;
  // The requested language wins although the platform language de-DE is in the list too.
  ASSERT_EQ(Read(Three, 1, &Out, "fr-FR", true), EFI_SUCCESS);
  EXPECT_EQ(Out, u"Bonjour");
  ASSERT_EQ(Read(Three, 1, &Out, "ko-KR", true), EFI_SUCCESS);
  EXPECT_EQ(Out, u"Hallo") << "then the platform language";

  // The kept value is not read again; HiiStringRead refreshes it.
  SetPlatformLang("fr-FR");
  // The variable now says fr-FR, but de-DE was kept by the earlier reads. A NULL request goes
  // directly to that kept value, so the answer is still German.
  ASSERT_EQ(Read(Three, 1, &Out, nullptr, true), EFI_SUCCESS);
  EXPECT_EQ(Out, u"Hallo");
  ASSERT_EQ(Read(Three, 1, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out, u"Bonjour");
  // FALSE returns the kept value without reading the variable. It is fr-FR now because the
  // HiiStringRead just before has refreshed it.
  EXPECT_STREQ(CachedPlatformLang(FALSE), "fr-FR");
}

TEST_F(SupportHiiStringTest, ReadsReportSizesAndFailures) {
  EFI_HII_HANDLE Three = Register({{"en-US", u"Hello"}, {"fr-FR", u"Bonjour"}});
  SetPlatformLang("en-US");
  CHAR16 Small[2];
  UINTN Size = sizeof(Small);
  // Small holds 4 bytes and the string needs 12: six characters of two bytes, terminator included.
  // The needed size is written back so that the caller can allocate and try again.
  EXPECT_EQ(HiiStringRead(Three, 1, &Size, Small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u) << "Hello and its terminator";
  // The size pointer is required even though a buffer is given, because the buffer's length is
  // known only through it.
  EXPECT_EQ(HiiStringRead(Three, 1, nullptr, Small), EFI_INVALID_PARAMETER);
  std::u16string Out;
  EXPECT_EQ(Read(Three, 7, &Out), EFI_NOT_FOUND) << "no such string id";
  // The handle is an invented number. It has to be refused by a lookup among the registered lists,
  // before anything is read through it.
  EXPECT_EQ(Read(reinterpret_cast<EFI_HII_HANDLE>(0x1234), 1, &Out), EFI_NOT_FOUND)
      << "no such package list";

  // Every language of a list is tried in order; unknown ones are skipped.
  Size = 64;
  CHAR16 Buffer[32];
  // The caller's order decides, not the order of the packages. xx-XX is skipped, then fr-FR is
  // found before en-US is tried, and id 2 brings the exclamation mark.
  ASSERT_EQ(HiiStringReadAnyLang(Three, 2, "xx-XX;fr-FR;en-US", &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Text(Buffer), u"Bonjour!");
  // Size is both input and output, so it is set again after the successful read. If no language
  // matches, it must come back unchanged.
  Size = 64;
  EXPECT_EQ(HiiStringReadAnyLang(Three, 2, "xx-XX;yy", &Size, Buffer), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Size, 64u);

  // The list is an allocated string in package order, and the caller frees it.
  char *Languages = HiiPackageLanguages(Three);
  ASSERT_NE(Languages, nullptr);
  EXPECT_STREQ(Languages, "en-US;fr-FR");
  FreeAndNull(&Languages);
}

TEST_F(SupportHiiStringTest, CachedPlatformLangFallsBackToEnUsAndTerminatesAStoredValue) {
  // FALSE would return a value kept from before, so this check counts on no other language being
  // cached when the test starts.
  EXPECT_STREQ(CachedPlatformLang(FALSE), "en-US") << "no variable";
  // Stored without its terminator: the copy still ends.
  ASSERT_EQ(
      sim::PutVariable(u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, {'f', 'r', '-', 'F', 'R'}),
      EFI_SUCCESS);
  // TRUE forces a new read of the variable, which holds five bytes and no zero. The function has
  // to end the string itself and needs room for one byte more than the variable's size.
  EXPECT_STREQ(CachedPlatformLang(TRUE), "fr-FR");
  // The failure is armed before the variable is stored. It must hit the allocation inside
  // CachedPlatformLang, so storing the variable may not use up the count.
  sim::FailAllocation(1);
  ASSERT_EQ(sim::PutVariable(u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, Ascii("de-DE-long")),
            EFI_SUCCESS);
  EXPECT_STREQ(CachedPlatformLang(TRUE), "en-US") << "a failed read caches the default";
  // 0 switches the failure off. The next forced read then returns the stored value, so the default
  // cached after a failure does not stick.
  sim::FailAllocation(0);
  EXPECT_STREQ(CachedPlatformLang(TRUE), "de-DE-long");
}

//
// Browser data and the generic varstore.
//

class SupportConfigTest : public SupportTest {
protected:
  // Unlike Text, this turns NULL into an empty string, so a missing result compares unequal to an
  // expected configuration string.
  static std::u16string AsText(const CHAR16 *S) { return S == nullptr ? u"" : S; }
};

// The test sets the first fields to control what the browser answers and reads the last two to see
// what was sent back. The callback reaches them through gBrowser, since it ignores its protocol
// argument.
struct FakeBrowser {
  EFI_FORM_BROWSER2_PROTOCOL Protocol;
  std::u16string Pending = u"OFFSET=0&WIDTH=4&VALUE=aabbccdd";
  // This is what the callback returns when the buffer is too small. Changing it lets the test make
  // the size probe fail in another way.
  EFI_STATUS ProbeStatus = EFI_BUFFER_TOO_SMALL;
  std::u16string Sent;
  UINTN SentSize = 0;
};
// It points at a local object of the test that uses it, and must be set before anything calls the
// callback.
FakeBrowser *gBrowser = nullptr;

EFI_STATUS EFIAPI FakeBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size,
                                      EFI_STRING Results, BOOLEAN Retrieve, const EFI_GUID *,
                                      const CHAR16 *) {
  // Retrieve tells the direction. FALSE means the caller hands results to the browser, so they are
  // recorded and the pending text stays as it was.
  if (!Retrieve) {
    gBrowser->Sent = Results;
    gBrowser->SentSize = *Size;
    return EFI_SUCCESS;
  }
  // The size is in bytes and includes the terminator, both in the comparison and in what is
  // reported back.
  UINTN Needed = (gBrowser->Pending.size() + 1) * sizeof(CHAR16);
  if (*Size < Needed) {
    *Size = Needed;
    // The needed size is stored whatever this status is, so a caller has to judge the probe by the
    // status and not by a changed size.
    return gBrowser->ProbeStatus;
  }
  memcpy(Results, gBrowser->Pending.c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

TEST_F(SupportConfigTest, BrowserDataWriteSendsTheBlockAsTheBrowsersOwnRequestAnswered) {
  const EFI_GUID VarGuid = {0xABCD0001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const UINT8 Block[4] = {0x11, 0x22, 0x33, 0x44};
  // No form browser protocol is installed yet, so this call must come before the installation
  // below.
  EXPECT_EQ(BrowserDataWrite(4, Block, &VarGuid, u"Setup"), EFI_NOT_FOUND) << "no browser";

  FakeBrowser Browser;
  // BrowserDataWrite has no use for SendForm. Leaving it NULL would turn an unexpected call into a
  // crash.
  Browser.Protocol.SendForm = nullptr;
  Browser.Protocol.BrowserCallback = FakeBrowserCallback;
  gBrowser = &Browser;
  EFI_HANDLE Handle = nullptr;
  // The database stores a pointer into the local Browser object, so the protocol is removed again
  // before the test returns.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &gEfiFormBrowser2ProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Browser.Protocol),
            EFI_SUCCESS);

  ASSERT_EQ(BrowserDataWrite(4, Block, &VarGuid, u"Setup"), EFI_SUCCESS);
  // The browser's VALUE was stripped; ConfigRouting answered the request from the block.
  EXPECT_EQ(Browser.Sent, u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00"
                          u"&OFFSET=0&WIDTH=4&VALUE=44332211");
  // The size handed over is in bytes and includes the terminator, the same rule the callback
  // follows when it reports a size.
  EXPECT_EQ(Browser.SentSize, (Browser.Sent.size() + 1) * sizeof(CHAR16));

  // A probe that fails with anything other than EFI_BUFFER_TOO_SMALL ends the write, and its
  // status reaches the caller unchanged.
  Browser.ProbeStatus = EFI_NOT_FOUND;
  EXPECT_EQ(BrowserDataWrite(4, Block, &VarGuid, u"Setup"), EFI_NOT_FOUND);
  // The normal probe answer is restored first, so that the next call gets past the probe and fails
  // at its first allocation.
  Browser.ProbeStatus = EFI_BUFFER_TOO_SMALL;
  sim::FailAllocation(1);
  EXPECT_EQ(BrowserDataWrite(4, Block, &VarGuid, u"Setup"), EFI_OUT_OF_RESOURCES);
  sim::FailAllocation(0);
  EXPECT_EQ(BrowserDataWrite(4, nullptr, &VarGuid, u"Setup"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      Bs->UninstallProtocolInterface(Handle, &gEfiFormBrowser2ProtocolGuid, &Browser.Protocol),
      EFI_SUCCESS);
}

TEST_F(SupportConfigTest, VarstoreExportAndImportRoundTripAPlainVariable) {
  const EFI_GUID VarGuid = {0xFEED0001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The variable's GUID also names the vendor node. The path is installed on a handle because the
  // import looks for a handle that carries the path given in the header.
  std::vector<uint8_t> Path = sim::MakeDevicePath({sim::VendorNode(VarGuid)});
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         Path.data()),
            EFI_SUCCESS);
  // Attributes 3 are non-volatile and boot-service access. The import must keep them when it
  // rewrites the variable.
  ASSERT_EQ(sim::PutVariable(u"Knobs", VarGuid, 3, {1, 2, 3, 4, 5}), EFI_SUCCESS);
  std::u16string Header = sim::hii::BuildConfigHeader(VarGuid, u"Knobs", Path.data(), Path.size());

  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // A header without any OFFSET element asks for the whole variable, and the answer names the full
  // range of 5 bytes itself.
  ASSERT_EQ(VarstoreExportConfig(nullptr, (EFI_STRING)Header.c_str(), &Progress, &Results),
            EFI_SUCCESS);
  // VALUE is written as one number with the highest byte first, so the bytes 1, 2, 3, 4, 5 appear
  // in reverse. The string is allocated for the caller, who frees it.
  EXPECT_EQ(AsText(Results), Header + u"&OFFSET=0&WIDTH=5&VALUE=0504030201");
  FreeAndNull(&Results);

  // Offset 1 and width 2 select the bytes 2 and 3, which read 0302 as a number.
  std::u16string Part = Header + u"&OFFSET=1&WIDTH=2";
  ASSERT_EQ(VarstoreExportConfig(nullptr, (EFI_STRING)Part.c_str(), &Progress, &Results),
            EFI_SUCCESS);
  EXPECT_EQ(AsText(Results), Part + u"&VALUE=0302");
  FreeAndNull(&Results);

  // Import: one byte changed, and the variable grows when a block lies past its end.
  std::u16string Config = Header + u"&OFFSET=1&WIDTH=1&VALUE=ee&OFFSET=6&WIDTH=1&VALUE=77";
  ASSERT_EQ(VarstoreImportConfig(nullptr, (EFI_STRING)Config.c_str(), &Progress), EFI_SUCCESS);
  std::vector<uint8_t> Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE(sim::GetVariableData(u"Knobs", VarGuid, &Data, &Attributes));
  // Offset 6 with width 1 needs 7 bytes where the variable had 5. Byte 5 is covered by no block
  // and is filled with zero. Bytes that no block names keep their values, so an import merges and
  // does not replace.
  EXPECT_EQ(Data, (std::vector<uint8_t>{1, 0xEE, 3, 4, 5, 0, 0x77}));
  EXPECT_EQ(Attributes, 3u);

  // A missing variable starts empty, non-volatile with boot-service access.
  std::u16string Fresh = sim::hii::BuildConfigHeader(VarGuid, u"New", Path.data(), Path.size()) +
                         u"&OFFSET=0&WIDTH=2&VALUE=beef";
  ASSERT_EQ(VarstoreImportConfig(nullptr, (EFI_STRING)Fresh.c_str(), &Progress), EFI_SUCCESS);
  ASSERT_TRUE(sim::GetVariableData(u"New", VarGuid, &Data, &Attributes));
  // The number beef is stored lowest byte first, so EF comes before BE.
  EXPECT_EQ(Data, (std::vector<uint8_t>{0xEF, 0xBE}));
  EXPECT_EQ(Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  // Both results were freed above, so a count of zero shows that neither the exports nor the
  // imports kept a block, including the import that had to grow its data.
  EXPECT_EQ(sim::Pool().Blocks, 0u);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Driver, &gEfiDevicePathProtocolGuid, Path.data()),
            EFI_SUCCESS);
}

TEST_F(SupportConfigTest, VarstoreOperationsRefuseOtherShapes) {
  const EFI_GUID VarGuid = {0xFEED0002, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  std::vector<uint8_t> Path = sim::MakeDevicePath({sim::VendorNode(VarGuid)});
  // The path is put into the header but is not installed on a handle in this test. The import
  // check further down depends on that.
  std::u16string Header = sim::hii::BuildConfigHeader(VarGuid, u"Knobs", Path.data(), Path.size());
  struct Case {
    const char *What;
    std::u16string Request;
    size_t ProgressAt;
  };
  // ProgressAt is the offset where parsing stopped. A bad value is reported at its first
  // character: 5 is just behind "GUID=", and 43 is 37 plus the six characters of "&NAME=". A
  // missing or unexpected element is reported at its ampersand: 37 is "GUID=" plus 32 hex digits,
  // and the last row stops right behind the header.
  const Case Cases[] = {
      {"no GUID", u"NAME=0041", 0},
      {"short GUID", u"GUID=0011&NAME=0041", 5},
      {"no NAME", Header.substr(0, 37) + u"&PATH=00", 37},
      {"odd NAME", Header.substr(0, 37) + u"&NAME=004", 43},
      {"other element", Header + u"&WIDTH=1", Header.size()},
  };
  for (const Case &C : Cases) {
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    // Progress points into the request string itself, so the subtraction below is valid only if
    // the same pointer is used for the call and for the difference.
    EFI_STRING Request = (EFI_STRING)C.Request.c_str();
    EXPECT_EQ(VarstoreExportConfig(nullptr, Request, &Progress, &Results), EFI_INVALID_PARAMETER)
        << C.What;
    EXPECT_EQ((size_t)(Progress - Request), C.ProgressAt) << C.What;
    // A refused request leaves Results NULL, so there is nothing for the caller to free.
    EXPECT_EQ(Results, nullptr);
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // This header is well formed, so the status differs from the rows above. Callers can tell a bad
  // request from absent data.
  EXPECT_EQ(VarstoreExportConfig(nullptr, (EFI_STRING)Header.c_str(), &Progress, &Results),
            EFI_NOT_FOUND)
      << "no such variable";
  std::u16string Config = Header + u"&OFFSET=0&WIDTH=1&VALUE=01";
  // A missing variable alone would not stop an import, which creates one, as the round-trip test
  // shows. The refusal comes from the path, which no handle has here.
  EXPECT_EQ(VarstoreImportConfig(nullptr, (EFI_STRING)Config.c_str(), &Progress), EFI_NOT_FOUND)
      << "no handle carries the path";
  EXPECT_EQ(VarstoreImportConfig(nullptr, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarstoreExportConfig(nullptr, nullptr, &Progress, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarstoreCallback(nullptr, 0, 0, 0, nullptr, nullptr), EFI_UNSUPPORTED);
}

//
// Controller names.
//

std::vector<std::string> gAskedLanguages;
// The names are static arrays because the callbacks hand out bare pointers that are used after
// they return. They are not pool blocks, and the test does not free them.
CHAR16 gName2[] = u"Disk by CN2";
CHAR16 gName1[] = u"Disk by CN";

EFI_STATUS EFIAPI Cn2ControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE,
                                    CHAR8 *Language, CHAR16 **Name) {
  gAskedLanguages.push_back(std::string("2:") + Language);
  // The comparison is exact, so en-US is refused. That forces the lookup to make a second attempt
  // with another language code.
  if (strcmp(Language, "en") != 0) {
    return EFI_UNSUPPORTED;
  }
  *Name = gName2;
  return EFI_SUCCESS;
}

// This one accepts any language, so a wrong code would still give a name. The recorded list is
// what proves that "eng" was asked.
EFI_STATUS EFIAPI CnControllerName(EFI_COMPONENT_NAME_PROTOCOL *, EFI_HANDLE, EFI_HANDLE,
                                   CHAR8 *Language, CHAR16 **Name) {
  gAskedLanguages.push_back(std::string("1:") + Language);
  *Name = gName1;
  return EFI_SUCCESS;
}

TEST_F(SupportConfigTest, LookupControllerNameAsksTheDriverThatOpenedTheController) {
  EFI_GUID BlockIo = {0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  UINT32 Interface = 0;
  EFI_HANDLE Controller = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Controller, &BlockIo, EFI_NATIVE_INTERFACE, &Interface),
            EFI_SUCCESS);
  CHAR16 *Name = nullptr;
  // The lookup finds a driver through the controller's open-protocol records. There are none yet,
  // so it returns FALSE.
  EXPECT_FALSE(LookupControllerName(Controller, nullptr, &Name, nullptr)) << "nobody opened it";

  EFI_COMPONENT_NAME2_PROTOCOL Cn2 = {nullptr, Cn2ControllerName, (CHAR8 *)"en"};
  EFI_COMPONENT_NAME_PROTOCOL Cn = {nullptr, CnControllerName, (CHAR8 *)"eng"};
  // The driver's handle keeps a protocol of its own, so it outlives the name protocols.
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiComponentName2ProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Cn2),
            EFI_SUCCESS);
  VOID *Opened = nullptr;
  // Opening BY_DRIVER with Driver as the agent creates the record that ties the driver to the
  // controller. The interface itself is a dummy, since the lookup needs just the record.
  ASSERT_EQ(Bs->OpenProtocol(Controller, &BlockIo, &Opened, Driver, Controller,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  gAskedLanguages.clear();
  BOOLEAN ChildFound = FALSE;
  ASSERT_TRUE(LookupControllerName(Controller, nullptr, &Name, &ChildFound));
  EXPECT_EQ(Text(Name), u"Disk by CN2");
  EXPECT_FALSE(ChildFound);
  // en-US is tried first, the default when no PlatformLang is set. After its refusal "en" is
  // asked, and the name from that second call is the one returned.
  EXPECT_EQ(gAskedLanguages, (std::vector<std::string>{"2:en-US", "2:en"}));

  // Without Component Name 2 the older protocol is asked in "eng".
  ASSERT_EQ(Bs->UninstallProtocolInterface(Driver, &gEfiComponentName2ProtocolGuid, &Cn2),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiComponentNameProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &Cn),
            EFI_SUCCESS);
  gAskedLanguages.clear();
  // The last argument is optional: a caller that does not care about children passes NULL.
  ASSERT_TRUE(LookupControllerName(Controller, nullptr, &Name, nullptr));
  EXPECT_EQ(Text(Name), u"Disk by CN");
  EXPECT_EQ(gAskedLanguages, (std::vector<std::string>{"1:eng"}));

  // A child's name comes from the entry opened for that child.
  EFI_HANDLE Child = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Child, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         nullptr),
            EFI_SUCCESS);
  // The open record now names Child as the controller handle and has the BY_CHILD_CONTROLLER
  // attribute. This is how a bus driver ties a child to its parent.
  ASSERT_EQ(Bs->OpenProtocol(Controller, &BlockIo, &Opened, Driver, Child,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  // The flag is reset, so a TRUE afterwards can come only from the lookup that follows.
  ChildFound = FALSE;
  ASSERT_TRUE(LookupControllerName(Controller, Child, &Name, &ChildFound));
  EXPECT_TRUE(ChildFound);
  // A NULL controller returns FALSE even though a driver with a name protocol is installed.
  EXPECT_FALSE(LookupControllerName(nullptr, nullptr, &Name, nullptr));
  EXPECT_EQ(sim::Pool().Blocks, 0u) << "the protocol and open lists are freed";
}

} // namespace
} // namespace engine_test
