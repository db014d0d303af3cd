// The board's platform setup driver: its form sets in the HII database (the
// main one built in, the board's other setup modules' from their files in the
// board's volume), the varstore defaults it writes, and its Config Access
// protocol for buffer, EFI and name/value varstores.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/HiiConfigRouting.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/HiiString.h"
#include "sim/board/Board.h"
#include "sim/board/PlatformSetup.h"
#include "sim/board/forms/BoardForms.h"
#include "sim/board/forms/BoardStrings.h"
#include "sim/hii/ConfigString.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"
#include "tools/ifrdump/IfrDump.h"

namespace {

using sim::SetupVarStore;

// Brings up the core and the runtime variable services but not the driver. Tests call Install
// themselves, so that they can store variables beforehand or choose a core without ConfigRouting.
class PlatformSetupTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
  }
  void TearDown() override {
    // Taken down in reverse order of SetUp: the runtime goes before the core it was started on.
    sim::RuntimeShutdown();
    SimTest::TearDown();
  }

  /// Installs the driver; WithRouting false gives a core whose HII has no
  /// ConfigRouting, so the driver converts blocks itself.
  void Install(bool WithRouting = true) {
    if (!WithRouting) {
      EFI_HANDLE Hii = nullptr;
      // The database and the string protocol have to be in place before the driver starts.
      // ConfigRouting is the one left out.
      ASSERT_EQ(sim::InstallHiiDatabase(&Hii), EFI_SUCCESS);
      ASSERT_EQ(sim::InstallHiiString(&Hii), EFI_SUCCESS);
    }
    ASSERT_EQ(sim::InstallPlatformSetup(), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(sim::PlatformSetupDriverHandle(), &gEfiHiiConfigAccessProtocolGuid,
                                 (VOID **)&Access),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  }

  // Looks a store up by name alone and returns the first match. A missing name records a failure
  // but still gives a valid reference, to an empty store, so the caller can go on.
  const SetupVarStore &Store(const std::u16string &Name) {
    for (const SetupVarStore &S : sim::PlatformSetupVarStores()) {
      if (S.Name == Name) {
        return S;
      }
    }
    ADD_FAILURE() << "no varstore " << sim::Utf16ToUtf8(Name);
    static const SetupVarStore None;
    return None;
  }

  // A missing variable is a non-fatal failure, so the remaining comparisons of the test still run
  // and report.
  std::vector<uint8_t> Variable(const std::u16string &Name, const EFI_GUID &Guid) {
    std::vector<uint8_t> Data;
    EXPECT_TRUE(sim::GetVariableData(Name, Guid, &Data)) << sim::Utf16ToUtf8(Name);
    return Data;
  }

  /// "GUID=..&NAME=..&PATH=.." of a varstore of the driver.
  std::u16string Header(const EFI_GUID &Guid, const std::u16string &Name) {
    VOID *Path = nullptr;
    // The PATH part is built from the device path on the driver's own handle, so the driver must
    // be installed before a header can be made.
    EXPECT_EQ(
        Bs->HandleProtocol(sim::PlatformSetupDriverHandle(), &gEfiDevicePathProtocolGuid, &Path),
        EFI_SUCCESS);
    return sim::hii::BuildConfigHeader(Guid, Name, static_cast<const uint8_t *>(Path),
                                       sim::hii::DevicePathBytes(Path));
  }
  std::u16string SetupHeader() { return Header(sim::kSetupVariableGuid, u"Setup"); }

  // Looks the protocol up on each call, so no pointer from an earlier core is kept. It records a
  // failure on a core installed without ConfigRouting.
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Cr = nullptr;
    EXPECT_EQ(Bs->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, (VOID **)&Cr),
              EFI_SUCCESS);
    return Cr;
  }

  /// Extract through the driver or through routing; the answer, or the status text.
  std::u16string Extract(const std::u16string &Request, bool Routed) {
    // The protocol takes a writable string and returns Progress as a pointer into it, so the
    // request is copied into a local that lives until Progress has been compared.
    std::u16string Text = Request;
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EFI_STATUS Status = Routed
                            ? Routing()->ExtractConfig(Routing(), Text.data(), &Progress, &Results)
                            : Access->ExtractConfig(Access, Text.data(), &Progress, &Results);
    if (EFI_ERROR(Status)) {
      // Returning the status as text lets one string comparison check success and also show the
      // error when a call fails.
      return sim::Utf8ToUtf16(sim::StatusText(Status));
    }
    // After a successful call Progress must point at the terminator, which means that the whole
    // request was consumed.
    EXPECT_EQ(Progress, Text.data() + Text.size());
    // The answer is copied before the pool buffer is released; the caller of ExtractConfig owns
    // that buffer.
    std::u16string Out = sim::hii::ReadCallerText(Results);
    Bs->FreePool(Results);
    return Out;
  }

  EFI_STATUS Route(const std::u16string &Config, bool Routed, size_t *ProgressAt = nullptr) {
    // Progress points into this local copy, so it is turned into an index before the function
    // returns.
    std::u16string Text = Config;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routed ? Routing()->RouteConfig(Routing(), Text.data(), &Progress)
                               : Access->RouteConfig(Access, Text.data(), &Progress);
    // The position counts characters, not bytes. A null Progress becomes SIZE_MAX, which no
    // expected fault position can equal.
    if (ProgressAt != nullptr) {
      *ProgressAt = Progress == nullptr ? SIZE_MAX : (size_t)(Progress - Text.data());
    }
    return Status;
  }

  // Both pointers stay null until Install, or the SetUp of the modules fixture, fills them.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
};

// ---- the form set in the database ------------------------------------------------

TEST_F(PlatformSetupTest, RegistersAWellFormedFormSetWithItsDriverAndStrings) {
  Install();
  ASSERT_NE(sim::PlatformSetupHiiHandle(), nullptr);
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Db->GetPackageListHandle(Db, sim::PlatformSetupHiiHandle(), &Driver), EFI_SUCCESS);
  // The handle registered with the package list is the one that carries Config Access, so a
  // browser can get from the forms to the driver's storage.
  EXPECT_EQ(Driver, sim::PlatformSetupDriverHandle());

  UINTN Size = 0;
  // A first call with size 0 and no buffer must fail with the needed size in Size; the second call
  // fills a buffer of exactly that size.
  ASSERT_EQ(Db->ExportPackageLists(Db, sim::PlatformSetupHiiHandle(), &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> List(Size);
  ASSERT_EQ(Db->ExportPackageLists(Db, sim::PlatformSetupHiiHandle(), &Size,
                                   (EFI_HII_PACKAGE_LIST_HEADER *)List.data()),
            EFI_SUCCESS);
  std::string Dump, Error;
  ASSERT_TRUE(ifrdump::DumpHii(List, &Dump, &Error)) << Error;
  EXPECT_NE(Dump.find("FORM_SET guid=7b59104a-c00d-4158-87ff-f04d6396a915"), std::string::npos);
  // The platform setup class GUID, or the engine refuses the form set.
  EXPECT_NE(Dump.find("class-guid=93039971-8545-4b04-b45e-32eb8326040e"), std::string::npos);
  // The blank after the number in the search text keeps an id from matching the beginning of a
  // longer one.
  for (int Form : {10001, 10003, 10004, 10005, 10009, 10409, 10010, 10013, 10015, 10017, 10018,
                   10019, 10082}) {
    EXPECT_NE(Dump.find("FORM id=" + std::to_string(Form) + " "), std::string::npos) << Form;
  }

  // Every title and prompt the forms name is a string of the list.
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
  ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, (VOID **)&Str), EFI_SUCCESS);
  // Out is written only on success. Bytes is a size in bytes for 256 characters, so a longer
  // string would come back as an error and fail the check that uses it.
  auto Text = [&](const char *Lang, EFI_STRING_ID Id, std::u16string *Out) {
    CHAR16 Buffer[256];
    UINTN Bytes = sizeof(Buffer);
    EFI_STATUS Status =
        Str->GetString(Str, Lang, sim::PlatformSetupHiiHandle(), Id, Buffer, &Bytes, nullptr);
    if (Status == EFI_SUCCESS) {
      *Out = Buffer;
    }
    return Status;
  };
  // A text in words (two lower-case letters running) reads German in German too; the
  // board's names stay as they are in every language.
  const EFI_STRING_ID kNames[] = {STR_EXIT_BOOT_DISK, STR_EXIT_FLASH_UTILITY, STR_BOARD_NAME_VALUE,
                                  STR_PROCESSOR_VALUE, STR_CPU_NAME};
  // Names are exempt by string id, so a new board name that contains words must be added to kNames
  // or the German check fails for it.
  auto IsName = [&](EFI_STRING_ID Id) {
    return std::find(std::begin(kNames), std::end(kNames), Id) != std::end(kNames);
  };
  // Looks at neighbouring pairs from index 1, so empty and one-character strings have no words.
  // "Main" qualifies through "ai", while a text such as "USB 3.0" does not.
  auto HasWords = [](const std::u16string &Text) {
    for (size_t At = 1; At < Text.size(); At++) {
      if (Text[At - 1] >= u'a' && Text[At - 1] <= u'z' && Text[At] >= u'a' && Text[At] <= u'z') {
        return true;
      }
    }
    return false;
  };
  // Matches each string reference in the dump, with text2? covering both text and text2. The
  // second group holds the four hex digits of the id.
  std::regex Ref("(title|prompt|help|text2?)=0x([0-9a-f]{4})");
  size_t Checked = 0;
  for (std::sregex_iterator It(Dump.begin(), Dump.end(), Ref), End; It != End; ++It) {
    EFI_STRING_ID Id = (EFI_STRING_ID)std::stoul((*It)[2].str(), nullptr, 16);
    std::u16string Out, German;
    // Id 0 stands for no string, so it is neither looked up nor counted.
    if (Id != 0) {
      EXPECT_EQ(Text("en-US", Id, &Out), EFI_SUCCESS) << "string " << Id;
      if (HasWords(Out) && !IsName(Id)) {
        // Only the existence of a German string is tested; one that equals the English text would
        // pass.
        EXPECT_EQ(Text("de-DE", Id, &German), EFI_SUCCESS)
            << "no German for string " << Id << " \"" << sim::Utf16ToUtf8(Out) << "\"";
      }
      Checked++;
    }
  }
  // Keeps the loop from passing on nothing: if the dump format changed and the pattern no longer
  // matched, no string would be checked at all.
  EXPECT_GT(Checked, 300u);
  char Languages[128] = {};
  UINTN LanguagesSize = sizeof(Languages);
  ASSERT_EQ(Str->GetLanguages(Str, sim::PlatformSetupHiiHandle(), Languages, &LanguagesSize),
            EFI_SUCCESS);
  // An exact comparison, so both the set of languages and their order are fixed here.
  EXPECT_STREQ(Languages, "en-US;fr-FR;zh-cht;chs;ja-JP;de-DE;es-ES;ru-RU;ko-KR");
  std::u16string Title;
  ASSERT_EQ(Text("en-US", STR_MAIN_TITLE, &Title), EFI_SUCCESS);
  EXPECT_EQ(Title, u"Main");
  ASSERT_EQ(Text("de-DE", STR_MAIN_TITLE, &Title), EFI_SUCCESS);
  EXPECT_EQ(Title, u"Hauptmenü");
}

TEST_F(PlatformSetupTest, IfrdumpListsTheBuiltFormsPackage) {
  // Runs the real tool on the built package. Standard error is merged into the output so that a
  // failure message below can show what the tool complained about.
  std::string Command = std::string(ORN_IFRDUMP_EXE) + " " + ORN_BOARD_FORMS + " 2>&1";
  FILE *Pipe = popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string Out;
  char Buffer[4096];
  // Reads until fread returns 0. The chunks have no terminator, so each is appended with its
  // length.
  for (size_t N; (N = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;) {
    Out.append(Buffer, N);
  }
  // pclose waits for the tool and returns its exit status, so this follows the loop that drains
  // the pipe.
  EXPECT_EQ(pclose(Pipe), 0) << Out;
  EXPECT_NE(Out.find("FORM_SET guid=7b59104a-c00d-4158-87ff-f04d6396a915"), std::string::npos);
  // The front end's start form and the menu root, with their titles.
  char Root[64], Start[64];
  // The string ids come from the strings header and may change when strings are added, so the
  // expected lines are formatted from the constants instead of being written out.
  std::snprintf(Root, sizeof(Root), "FORM id=10001 title=0x%04x", STR_MENU_TITLE);
  std::snprintf(Start, sizeof(Start), "FORM id=10004 title=0x%04x", STR_MAIN_TITLE);
  EXPECT_NE(Out.find(Root), std::string::npos) << Out.substr(0, 2000);
  EXPECT_NE(Out.find(Start), std::string::npos);
  EXPECT_NE(Out.find("VARSTORE id=1 guid=ec87d643-eba4-4bb5-a1e5-3f3e36b20da9 size=456 name=Setup"),
            std::string::npos);
}

TEST_F(PlatformSetupTest, IfrdumpCountsTheModulesFormSetsAsTheBuildMadeThem) {
  // The package lists the board's volume carries, beside the volume.
  struct {
    const char *File;
    const char *Summary;
  } Lists[] = {{"boot-recovery.hpk", "forms=2 questions=5 varstores=1\n"},
               {"network-stack.hpk", "forms=2 questions=8 varstores=2\n"}};
  // Each file is checked in a run of its own, and L.File in the message says which one differed.
  for (const auto &L : Lists) {
    std::string Command = std::string(ORN_IFRDUMP_EXE) + " --summary " + ORN_BINARY_DIR +
                          "/board/" + L.File + " 2>&1";
    FILE *Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Out;
    char Buffer[256];
    for (size_t N; (N = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;) {
      Out.append(Buffer, N);
    }
    EXPECT_EQ(pclose(Pipe), 0) << Out;
    // The whole output must equal the summary, so a warning on standard error fails this as well.
    EXPECT_EQ(Out, L.Summary) << L.File;
  }
}

// ---- varstores and defaults --------------------------------------------------------

TEST_F(PlatformSetupTest, VarstoresHaveTheSizesAndDefaultsTheBoardCodeReads) {
  Install();
  struct {
    std::u16string Name;
    size_t Size;
  } Expected[] = {{u"Setup", 456},          {u"RFan", 54},
                  {u"RFanConfig", 74},      {u"VARSTORE_OCMR_SETTINGS_NAME", 32},
                  {u"AmdSetup", 1553},      {u"SIBoardItemControl", 29},
                  {u"SetupHWMFeatures", 7}, {u"ExitPage", 2},
                  {u"BootManager", 2},      {u"ExitOptions", 1}};
  // With the count equal and each of the ten different names found below, the driver can have no
  // further store.
  ASSERT_EQ(sim::PlatformSetupVarStores().size(), std::size(Expected));
  for (const auto &E : Expected) {
    const SetupVarStore &S = Store(E.Name);
    EXPECT_EQ(S.StdDefaults.size(), E.Size) << sim::Utf16ToUtf8(E.Name);
    // Written on this first boot, exactly the standard defaults.
    EXPECT_EQ(Variable(S.Name, S.Guid), S.StdDefaults) << sim::Utf16ToUtf8(E.Name);
  }
  const std::vector<uint8_t> &Curve = Store(u"RFanConfig").StdDefaults;
  EXPECT_EQ(std::vector<uint8_t>(Curve.begin(), Curve.begin() + 9),
            (std::vector<uint8_t>{35, 45, 55, 65, 75, 90, 130, 180, 230}));
  // Standard and manufacturing defaults are separate images of the same store. Byte 0 is 1 in one
  // and 0 in the other, so a mix-up of the two would show.
  EXPECT_EQ(Store(u"RFan").StdDefaults[0], 1); // fan 1 automatic
  EXPECT_EQ(Store(u"RFan").MfgDefaults[0], 0); // manufacturing: full speed
  EXPECT_EQ(Store(u"RFan").StdDefaults[1], 0); // fan 1 profile: standard,
  EXPECT_EQ(Store(u"RFan").MfgDefaults[1], 4); // manufacturing: full speed
  EXPECT_EQ(Store(u"RFan").StdDefaults[4], 1); // fan 1 speed warning at 200 RPM
  EXPECT_EQ(Store(u"SIBoardItemControl").StdDefaults[1], 1);
  EXPECT_EQ(Store(u"SetupHWMFeatures").StdDefaults, (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0}));
  // The Exit page's selectors never equal one of its conditions' constants.
  EXPECT_EQ(Store(u"ExitPage").StdDefaults, (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(Store(u"BootManager").StdDefaults, (std::vector<uint8_t>{0xFF, 0xFF}));
  const std::vector<uint8_t> &Setup = Store(u"Setup").StdDefaults;
  EXPECT_EQ(Setup[453], 0); // pages slide in
  // A 16-bit numeric default lands little-endian: CPU frequency 4500 MHz at offset 1.
  EXPECT_EQ(Setup[1] | Setup[2] << 8, 4500);
  const std::vector<uint8_t> &Mfg = Store(u"Setup").MfgDefaults;
  EXPECT_EQ(Mfg[1] | Mfg[2] << 8, 4500); // from a DEFAULT of default store 0x20
}

TEST_F(PlatformSetupTest, ExistingVariablesAreKeptAndOnlyMissingOnesWritten) {
  // Has the true size of the store but a fill that is not its defaults, so any rewrite by the
  // driver would be visible.
  std::vector<uint8_t> Mine(456, 0xA5);
  // The attributes 7 make the variable non-volatile and visible both to boot services and at
  // runtime.
  ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7, Mine), EFI_SUCCESS);
  Install();
  EXPECT_EQ(Variable(u"Setup", sim::kSetupVariableGuid), Mine);
  EXPECT_EQ(Variable(u"RFan", sim::kSetupVariableGuid), Store(u"RFan").StdDefaults);
  // A second start in the same boot is refused: the device path is taken.
  EXPECT_EQ(sim::InstallPlatformSetup(), EFI_ALREADY_STARTED);
  // The next boot (a new core over the same variables) writes nothing.
  sim::CoreShutdown();
  sim::CoreInit(Options());
  // The old pointer belonged to the core that was just shut down. RuntimeInit is not repeated,
  // which is why the variables of the first boot are still there.
  Bs = sim::BootServices();
  sim::SetRuntimeServices(sim::RuntimeServices());
  size_t Writes = 0;
  // The sink has to be in place before the driver starts, or its lines would be missed. It
  // captures Writes by reference and is removed once the install is over.
  int Sink = sim::AddLogSink([&](const std::string &Category, const std::string &Line) {
    // Adds 1 for each setup line that reports a written variable and 0 for other lines.
    Writes += Category == "setup" && Line.find(" written") != std::string::npos;
  });
  ASSERT_EQ(sim::InstallPlatformSetup(), EFI_SUCCESS);
  sim::RemoveLogSink(Sink);
  EXPECT_EQ(Writes, 0u);
  EXPECT_EQ(Variable(u"Setup", sim::kSetupVariableGuid), Mine);
}

TEST_F(PlatformSetupTest, MalformedFormsPackagesAreRefusedWithTheOffset) {
  std::vector<uint8_t> Good = sim::BoardFormsPackage();
  sim::SetupFormsInfo Info;
  std::string Error;
  // The untouched package must pass first; otherwise the refusals below could have a cause other
  // than the damage done here.
  ASSERT_TRUE(sim::ReadSetupForms(Good, &Info, &Error)) << Error;

  // The package header still states the old length, one byte more than the buffer now holds, so
  // the fault is at offset 0.
  std::vector<uint8_t> Short(Good.begin(), Good.end() - 1);
  EXPECT_FALSE(sim::ReadSetupForms(Short, &Info, &Error));
  EXPECT_EQ(Error.rfind("offset 0x0:", 0), 0u) << Error; // header length no longer matches

  std::vector<uint8_t> Cut = Good;
  // The first opcode follows the four-byte package header, and its second byte holds the length in
  // the low seven bits with the scope flag above. The opcode now claims 0x7F = 127 bytes.
  Cut[4 + 1] = 0x80 | 0x7F; // FORM_SET claims more than the package holds
  // The header length is set to 36, the same as the resized buffer, so the length check passes.
  // Only the opcode is wrong then: it claims 127 bytes where 32 remain, and the error names offset
  // 4.
  Cut[0] = 4 + 0x20;        // and the package ends inside it
  Cut[1] = 0;
  Cut[2] = 0;
  Cut.resize(4 + 0x20);
  EXPECT_FALSE(sim::ReadSetupForms(Cut, &Info, &Error));
  EXPECT_EQ(Error.rfind("offset 0x4:", 0), 0u) << Error;
}

// ---- configuration strings --------------------------------------------------------

class PlatformSetupConfigTest : public PlatformSetupTest,
                                public ::testing::WithParamInterface<int> {
protected:
  // 0: the driver's protocol with ConfigRouting present; 1: through routing;
  // 2: the driver's protocol on a core without ConfigRouting.
  bool Routed() const { return GetParam() == 1; }
  // Decides only how Install prepares the core; Routed decides which protocol then gets the
  // strings.
  bool WithRouting() const { return GetParam() != 2; }
};

TEST_P(PlatformSetupConfigTest, ExtractAndRouteRoundTripOnSetup) {
  Install(WithRouting());
  std::u16string H = SetupHeader();
  // Numbers in these strings are hex: offset 1c3 is 451, and width 3 covers bytes 451 to 453.
  EXPECT_EQ(Extract(H + u"&OFFSET=1c3&WIDTH=3", Routed()), H + u"&OFFSET=1c3&WIDTH=3&VALUE=000000");
  // Two blocks in one string, the second one a 16-bit field.
  ASSERT_EQ(Route(H + u"&OFFSET=1c4&WIDTH=1&VALUE=02&OFFSET=1&WIDTH=2&VALUE=1388", Routed()),
            EFI_SUCCESS);
  std::vector<uint8_t> Setup = Variable(u"Setup", sim::kSetupVariableGuid);
  ASSERT_EQ(Setup.size(), 456u);
  EXPECT_EQ(Setup[452], 2);
  // VALUE=1388 is the number 5000 with its high digits first, while the store keeps it low byte
  // first as 88 13.
  EXPECT_EQ(Setup[1] | Setup[2] << 8, 5000);
  // The three bytes 00 02 00 come back as one number, 000200. The second block has a lower offset
  // than the first, so the answer follows the order of the request.
  EXPECT_EQ(Extract(H + u"&OFFSET=1c3&WIDTH=3&OFFSET=1&WIDTH=2", Routed()),
            H + u"&OFFSET=1c3&WIDTH=3&VALUE=000200&OFFSET=1&WIDTH=2&VALUE=1388");
  // A bare header asks for the whole store.
  std::u16string All = Extract(Header(sim::kSetupVariableGuid, u"RFan"), Routed());
  // Width 36 is hex for the 54 bytes of the store. The position must equal the header length, so
  // the block follows the header directly.
  EXPECT_EQ(All.find(u"&OFFSET=0&WIDTH=36&VALUE="),
            Header(sim::kSetupVariableGuid, u"RFan").size());
  // The 25 characters are the text from &OFFSET to VALUE=, followed by two hex digits for each of
  // the 54 bytes. Equal length means that nothing comes after them.
  EXPECT_EQ(All.size(), Header(sim::kSetupVariableGuid, u"RFan").size() + 25 + 2 * 54);
}

INSTANTIATE_TEST_SUITE_P(Paths, PlatformSetupConfigTest, ::testing::Values(0, 1, 2));

TEST_F(PlatformSetupTest, ExtractWithoutRequestGivesEveryVarstore) {
  Install();
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, nullptr, &Progress, &Results), EFI_SUCCESS);
  std::u16string All = sim::hii::ReadCallerText(Results);
  Bs->FreePool(Results);
  size_t Sections = 0;
  // Each section starts with GUID=, so counting that text counts the stores. The search goes on
  // one character further to get past the last hit.
  for (size_t P = All.find(u"GUID="); P != std::u16string::npos; P = All.find(u"GUID=", P + 1)) {
    Sections++;
  }
  EXPECT_EQ(Sections, 10u);
  // Found at position 0, so Setup is the first section; width 1c8 is its 456 bytes.
  EXPECT_EQ(All.find(SetupHeader() + u"&OFFSET=0&WIDTH=1c8&VALUE="), 0u);
  // Progress is a required output even when no request is given.
  EXPECT_EQ(Access->ExtractConfig(Access, nullptr, nullptr, &Results), EFI_INVALID_PARAMETER);
}

// The driver itself, with and without ConfigRouting's block helpers (through
// routing, a later section's fault would come after the earlier sections
// reached their drivers).
class PlatformSetupBrokenTest : public PlatformSetupConfigTest {};

// Each case puts a valid block ahead of the fault. A driver that stored blocks while it was still
// parsing would leave the 07 behind, so the whole string has to be checked before anything is
// written.
TEST_P(PlatformSetupBrokenTest, BrokenRouteConfigWritesNothingAndPointsAtTheFault) {
  Install(WithRouting());
  std::u16string H = SetupHeader();
  std::u16string Fan = Header(sim::kSetupVariableGuid, u"RFan");
  std::u16string Good = u"&OFFSET=0&WIDTH=1&VALUE=07";
  // The first section is complete and the second breaks off after an OFFSET without its WIDTH.
  // Neither section may be stored, and Progress points at the end of the text.
  std::u16string Cut = Fan + Good + u"&" + H + u"&OFFSET=2&WIDTH=1&VALUE=01&OFFSET=5";
  struct {
    const char *What;
    std::u16string Config;
    // Usually the & in front of the part that could not be used. The block at 1c7 is 455 + 2 = 457
    // bytes, one past the 456 of the store, so Progress points before that whole block. For an
    // unknown store it points at the GUID= of its section.
    size_t FaultAt; // where Progress must point
    EFI_STATUS Status;
  } Cases[] = {
      {"value not hex", H + Good + u"&OFFSET=1&WIDTH=1&VALUE=zz",
       (H + Good + u"&OFFSET=1&WIDTH=1").size(), EFI_INVALID_PARAMETER},
      {"block past the store", H + Good + u"&OFFSET=1c7&WIDTH=2&VALUE=0101", (H + Good).size(),
       EFI_INVALID_PARAMETER},
      {"width missing", H + Good + u"&OFFSET=1&VALUE=01", (H + Good + u"&OFFSET=1").size(),
       EFI_INVALID_PARAMETER},
      {"unknown store", Fan + Good + u"&" + Header(sim::kSetupVariableGuid, u"Nope") + Good,
       (Fan + Good + u"&").size(), EFI_NOT_FOUND},
      {"second section cut short", Cut, Cut.size(), EFI_INVALID_PARAMETER},
  };
  // Taken after Install, so the defaults written at the start are already part of it.
  std::vector<sim::VariableRecord> Before = sim::Variables();
  for (const auto &C : Cases) {
    size_t At = 0;
    // Not routed, so Progress is the driver's own answer and the index refers to the string
    // exactly as it was passed.
    EXPECT_EQ(Route(C.Config, false, &At), C.Status) << C.What;
    EXPECT_EQ(At, C.FaultAt) << C.What;
  }
  std::vector<sim::VariableRecord> After = sim::Variables();
  // The records are compared by position, so equal counts must be certain before the loop indexes
  // both lists.
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); I++) {
    EXPECT_EQ(After[I].Data, Before[I].Data) << sim::Utf16ToUtf8(After[I].Name);
  }
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Access->RouteConfig(Access, nullptr, &Progress), EFI_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Driver, PlatformSetupBrokenTest, ::testing::Values(0, 2));

TEST_F(PlatformSetupTest, CallbackAnswersItsInteractiveQuestionsAndLogsEveryCall) {
  Install();
  // Starts with a value other than NONE, so the check below proves that the callback wrote it.
  EFI_BROWSER_ACTION_REQUEST Request = 0xFF;
  EFI_IFR_TYPE_VALUE Value;
  // The value is a union of several widths; clearing it leaves defined bytes beyond the u8 set
  // next.
  std::memset(&Value, 0, sizeof(Value));
  Value.u8 = 2;
  // Question 14: fan 1's control mode, the one the fan code keys on.
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_FORM_OPEN, 14, EFI_IFR_TYPE_NUM_SIZE_8,
                             &Value, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, 14, EFI_IFR_TYPE_NUM_SIZE_8,
                             &Value, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_NONE);
  // A changed question needs somewhere to put the browser request, so a null pointer is refused.
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, 14, EFI_IFR_TYPE_NUM_SIZE_8,
                             &Value, nullptr),
            EFI_INVALID_PARAMETER);
  // Defaults are not supplied by callback: the action is refused even for a question that the
  // driver does answer.
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_DEFAULT_STANDARD, 14,
                             EFI_IFR_TYPE_NUM_SIZE_8, &Value, &Request),
            EFI_UNSUPPORTED);
  // Question 1 is not one the driver handles, so the same action that worked for question 14 is
  // unsupported here.
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, 1, EFI_IFR_TYPE_NUM_SIZE_8, &Value,
                             &Request),
            EFI_UNSUPPORTED);
  const std::vector<std::string> &Lines = sim::LogLines();
  // Action 1 is EFI_BROWSER_ACTION_CHANGED, and the value is the u8 that was passed in.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "setup: callback action 1 question 14 value 2"),
            Lines.end());
  // The call for question 1 was refused but is in the log all the same, so a call is recorded
  // whatever its result.
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), "setup: callback action 1 question 1 value 2"),
            Lines.end());
}

// ---- the board's other setup modules ------------------------------------------------

/// The default board: its volume carries the module files the driver
/// publishes form sets from.
class PlatformModulesTest : public PlatformSetupTest {
protected:
  void SetUp() override {
    PlatformSetupTest::SetUp();
    // The default board starts the platform setup driver itself, so these tests must not call
    // Install as well: a second start in the same boot is refused.
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    ASSERT_EQ(Bs->HandleProtocol(sim::PlatformSetupDriverHandle(), &gEfiHiiConfigAccessProtocolGuid,
                                 (VOID **)&Access),
              EFI_SUCCESS);
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
  }

  // The name/value store has no name of its own, so NAME is empty by default. A test may pass the
  // name of a single value instead.
  std::u16string RecoveryHeader(const std::u16string &Name = u"") {
    return Header(sim::kBootRecoveryStoreGuid, Name);
  }
  // Each named value is kept as a variable of its own under the GUID of the store.
  std::vector<uint8_t> Recovery(const std::u16string &Name) {
    return Variable(Name, sim::kBootRecoveryStoreGuid);
  }
  // Returns the first store of the kind, or null when there is none, so callers must check before
  // they use it.
  const SetupVarStore *Kind(sim::SetupStoreKind K) {
    for (const SetupVarStore &S : sim::PlatformSetupVarStores()) {
      if (S.Kind == K) {
        return &S;
      }
    }
    return nullptr;
  }

  // Asks for the size first and then exports into a buffer of that size, as the database protocol
  // expects.
  std::vector<uint8_t> Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> List(Size);
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)List.data()),
              EFI_SUCCESS);
    return List;
  }
};

TEST_F(PlatformModulesTest, PublishesTheModulesFormSetsForItsOwnDriverHandle) {
  struct {
    const EFI_GUID *FormSet;
    const char *Summary;
    const char *Listed; // what the listing must show
  } Sets[] = {
      {&sim::kBootRecoveryFormSetGuid, "forms=2 questions=5 varstores=1\n",
       "VARSTORE_NAME_VALUE id=1 guid=3f5c7a10-6d2e-4b81-9a47-0e8d51c26b39"},
      {&sim::kNetworkStackFormSetGuid, "forms=2 questions=8 varstores=2\n", "FTMActiveFlag"},
  };
  for (const auto &Set : Sets) {
    // Adds the form set's GUID to each failure message in this round of the loop.
    SCOPED_TRACE(sim::GuidToText(*Set.FormSet));
    EFI_HII_HANDLE Handle = sim::PlatformSetupFormSetHandle(*Set.FormSet);
    ASSERT_NE(Handle, nullptr);
    // The module has a package list of its own, yet the driver handle checked next is the same, so
    // one Config Access protocol serves all the form sets.
    EXPECT_NE(Handle, sim::PlatformSetupHiiHandle());
    EFI_HANDLE Driver = nullptr;
    ASSERT_EQ(Db->GetPackageListHandle(Db, Handle, &Driver), EFI_SUCCESS);
    EXPECT_EQ(Driver, sim::PlatformSetupDriverHandle());
    std::vector<uint8_t> List = Export(Handle);
    std::string Summary, Dump, Error;
    ASSERT_TRUE(ifrdump::SummarizeHii(List, &Summary, &Error)) << Error;
    EXPECT_EQ(Summary, Set.Summary);
    ASSERT_TRUE(ifrdump::DumpHii(List, &Dump, &Error)) << Error;
    EXPECT_NE(Dump.find(Set.Listed), std::string::npos) << Dump;
    // The module's file carries no path to this driver; the node in the exported list is there
    // because the list was registered with the driver's handle.
    EXPECT_NE(Dump.find("package device path"), std::string::npos) << "the driver's path is added";
  }
  // The boot flow that opens the recovery page names it by class and form id.
  std::string Dump, Error;
  ASSERT_TRUE(ifrdump::DumpHii(
      Export(sim::PlatformSetupFormSetHandle(sim::kBootRecoveryFormSetGuid)), &Dump, &Error));
  // Class and form id together are the address of the recovery page, so changing either would
  // break the boot flow that opens it.
  EXPECT_NE(Dump.find("GUID class=0xf00c"), std::string::npos);
  EXPECT_NE(Dump.find("FORM id=1 "), std::string::npos);
  // The ten stores of the main form set plus one from the recovery module and two from the network
  // module.
  EXPECT_EQ(sim::PlatformSetupVarStores().size(), 13u);
}

TEST_F(PlatformModulesTest, NamedAndEfiStoresHaveTheirDefaultsWrittenOnFirstBoot) {
  const SetupVarStore *Store = Kind(sim::SetupStoreKind::NameValue);
  ASSERT_NE(Store, nullptr);
  EXPECT_TRUE(CompareGuid(&Store->Guid, &sim::kBootRecoveryStoreGuid));
  struct {
    std::u16string Name;
    std::vector<uint8_t> Std, Mfg;
  } Values[] = {{u"RecoveryAction", {0}, {2}},
                {u"RecoveryRetries", {2}, {0}},
                {u"RecoveryDelay", {30, 0}, {0, 0}},
                {u"RecoveryWatchdog", {0}, {1}}};
  // Must hold before the loop indexes Store->Values. The loop compares by position, so the order
  // of the values is fixed as well.
  ASSERT_EQ(Store->Values.size(), std::size(Values));
  for (size_t I = 0; I < std::size(Values); I++) {
    SCOPED_TRACE(sim::Utf16ToUtf8(Values[I].Name));
    EXPECT_EQ(Store->Values[I].Name, Values[I].Name);
    EXPECT_EQ(Store->Values[I].StdDefault, Values[I].Std);
    EXPECT_EQ(Store->Values[I].MfgDefault, Values[I].Mfg);
    // The variable holds the standard default. The manufacturing value differs in all four rows,
    // so storing the wrong set would be noticed.
    EXPECT_EQ(Recovery(Values[I].Name), Values[I].Std);
  }
  const SetupVarStore *Net = Kind(sim::SetupStoreKind::Efi);
  ASSERT_NE(Net, nullptr);
  EXPECT_EQ(Net->Name, u"NetworkStackVar");
  // The attributes of an EFI varstore apply to its variable; 7 is non-volatile with boot-service
  // and runtime access.
  EXPECT_EQ(Net->Attributes, 7u);
  EXPECT_EQ(Net->StdDefaults, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Variable(u"NetworkStackVar", sim::kNetworkStackVarGuid), Net->StdDefaults);
}

class PlatformNamedValueTest : public PlatformModulesTest,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(PlatformNamedValueTest, ExtractAndRouteRoundTripOnNamedValues) {
  bool Routed = GetParam();
  std::u16string H = RecoveryHeader();
  // The names are asked for against their order in the store, and the answer keeps the order of
  // the request. 30 is written as 001e, with four digits for a two-byte value.
  EXPECT_EQ(Extract(H + u"&RecoveryDelay&RecoveryRetries", Routed),
            H + u"&RecoveryDelay=001e&RecoveryRetries=02");
  // A 16-bit value is one number: 00A1 is the bytes A1 00.
  ASSERT_EQ(Route(H + u"&RecoveryDelay=00A1&RecoveryWatchdog=1&", Routed), EFI_SUCCESS);
  EXPECT_EQ(Recovery(u"RecoveryDelay"), (std::vector<uint8_t>{0xA1, 0x00}));
  // A single digit is enough for a one-byte value, and the & at the end of the string above does
  // no harm.
  EXPECT_EQ(Recovery(u"RecoveryWatchdog"), (std::vector<uint8_t>{0x01}));
  // A header that names the value itself, as a browser that keeps each value
  // as a variable of its own writes it.
  std::u16string Own = RecoveryHeader(u"RecoveryDelay");
  // The answer repeats the header as it was given, NAME included. The value went in as 00A1 and
  // comes back in lower case.
  EXPECT_EQ(Extract(Own + u"&RecoveryDelay", Routed), Own + u"&RecoveryDelay=00a1");
  // A bare header asks for every value.
  EXPECT_EQ(Extract(H, Routed),
            H + u"&RecoveryAction=00&RecoveryRetries=02&RecoveryDelay=00a1&RecoveryWatchdog=01");
  // The EFI varstore through the same driver.
  std::u16string Net = Header(sim::kNetworkStackVarGuid, u"NetworkStackVar");
  ASSERT_EQ(Route(Net + u"&OFFSET=5&WIDTH=1&VALUE=03", Routed), EFI_SUCCESS);
  // Only byte 5 has changed. A block is merged into the stored variable, and the other seven bytes
  // keep their values.
  EXPECT_EQ(Variable(u"NetworkStackVar", sim::kNetworkStackVarGuid),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 3, 1, 0}));
  // The bytes 00 01 read as one number, high digits first, give 0100.
  EXPECT_EQ(Extract(Net + u"&OFFSET=0&WIDTH=2", Routed), Net + u"&OFFSET=0&WIDTH=2&VALUE=0100");
}

INSTANTIATE_TEST_SUITE_P(Paths, PlatformNamedValueTest, ::testing::Bool());

TEST_F(PlatformModulesTest, BrokenNamedValueStringsWriteNothingAndPointAtTheFault) {
  std::u16string H = RecoveryHeader();
  // Valid on its own, and different from the default of 30, so a value stored before the fault was
  // found would show in the comparison below.
  std::u16string Good = u"&RecoveryDelay=0001";
  struct {
    const char *What;
    std::u16string Config;
    // Points at the & before the faulty name, even when the fault lies in its value.
    // RecoveryRetries is one byte, so 100, which is 256, does not fit. A foreign GUID fails at
    // position 0 because the header itself matches no store.
    size_t FaultAt;
    EFI_STATUS Status;
  } Cases[] = {
      {"unknown name", H + Good + u"&Nope=1", (H + Good).size(), EFI_NOT_FOUND},
      {"value wider than its question", H + Good + u"&RecoveryRetries=100", (H + Good).size(),
       EFI_INVALID_PARAMETER},
      {"value missing", H + Good + u"&RecoveryRetries", (H + Good).size(), EFI_INVALID_PARAMETER},
      {"value not hex", H + u"&RecoveryDelay=zz", H.size(), EFI_INVALID_PARAMETER},
      {"store of another GUID", Header(sim::kSetupVariableGuid, u"") + Good, 0, EFI_NOT_FOUND},
  };
  std::vector<sim::VariableRecord> Before = sim::Variables();
  for (const auto &C : Cases) {
    size_t At = 0;
    // Sent to the driver directly, so the position refers to this string and not to a part that
    // routing passed on.
    EXPECT_EQ(Route(C.Config, false, &At), C.Status) << C.What;
    EXPECT_EQ(At, C.FaultAt) << C.What;
  }
  std::vector<sim::VariableRecord> After = sim::Variables();
  // Guards the loop below, which pairs the records by index. A failed call must not have created a
  // variable either.
  ASSERT_EQ(After.size(), Before.size());
  for (size_t I = 0; I < After.size(); I++) {
    EXPECT_EQ(After[I].Data, Before[I].Data) << sim::Utf16ToUtf8(After[I].Name);
  }
  // An extract of a name the store does not have.
  std::u16string Request = H + u"&RecoveryDelay&Nope";
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_EQ(Access->ExtractConfig(Access, Request.data(), &Progress, &Results), EFI_NOT_FOUND);
  // Progress stops at the & before the unknown name, after the part that could be answered.
  EXPECT_EQ(Progress, Request.data() + (H + u"&RecoveryDelay").size());
}

TEST_F(PlatformModulesTest, ExtractWithoutRequestGivesEveryStoreOfEveryFormSet) {
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, nullptr, &Progress, &Results), EFI_SUCCESS);
  std::u16string All = sim::hii::ReadCallerText(Results);
  Bs->FreePool(Results);
  size_t Sections = 0;
  // One GUID= for each section, so the count covers the stores of the main form set and of both
  // modules.
  for (size_t P = All.find(u"GUID="); P != std::u16string::npos; P = All.find(u"GUID=", P + 1)) {
    Sections++;
  }
  EXPECT_EQ(Sections, 13u);
  // The recovery store answers in a single section with its four values as names, not as offset
  // blocks.
  EXPECT_NE(All.find(RecoveryHeader() + u"&RecoveryAction=00&RecoveryRetries=02&RecoveryDelay=001e"
                                        u"&RecoveryWatchdog=00"),
            std::u16string::npos);
  // The eight bytes are written as one number, last byte first. This default reads the same in
  // both directions.
  EXPECT_NE(All.find(Header(sim::kNetworkStackVarGuid, u"NetworkStackVar") +
                     u"&OFFSET=0&WIDTH=8&VALUE=0001000000000100"),
            std::u16string::npos);
}

} // namespace
