// The network road's steps against recording fakes of the client's five
// interfaces, installed before the road looks for them: the call order per
// connection type, the step-failure texts, the second device, the lookups'
// retries, the result panels' texts and teardown, the type buttons and the
// PPPoE credentials.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/bridge/Bridge.h"
#include "frontend/netpages/NetPages.h"
#include "frontend/netpages/NetPagesInternal.h"
#include "net/Http.h"
#include "net/Pppoe.h"
#include "platform/Memory.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "resources/OrnSetupStrings.h"
#include "sim/hii/PackageBuilder.h"
#include "sim/net/SimNet.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Identity of the package list RegisterStrings builds. The tests reach the strings through the
// returned handle, not through this value.
constexpr EFI_GUID kStringsGuid = {0x5E7C0DE4, 7, 4, {4, 5, 6, 7, 8, 9, 10, 11}};
// GUID of the UEFI IPv4 configuration protocol. The last test installs it on bare handles so that
// the fixed road finds devices to try.
constexpr EFI_GUID kIp4ConfigGuid = {
    0x3B95AA31, 0x3793, 0x434B, {0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E}};

// Handles here are plain numbers that the fakes do not dereference. The 0x1000 base keeps device 0
// non-null, so Recorder::Call can tell it from "no device" and subtract the base again to log its
// index: Device(1) is 0x1001 and is logged as "@1".
EFI_HANDLE Device(UINTN Index) {
  return reinterpret_cast<EFI_HANDLE>(0x1000 + Index);
}

/// What the fakes do and what they saw; one instance per test.
struct Recorder {
  // Call order, with "@index" added when the operation was given a device. Tests compare the whole
  // vector, so an extra, missing or moved call fails them.
  std::vector<std::string> Calls;
  /// An operation's status by its name ("cable.Start") or by name and device ("cable.Start@1").
  std::map<std::string, EFI_STATUS> Fail;
  /// How many devices each DeviceHandle operation finds.
  UINTN Devices = 1;
  /// What each GetIPbyName answers in turn (then EFI_SUCCESS).
  std::vector<EFI_STATUS> Lookups;
  // The server address found in mShared at the moment of each lookup, which is how a switch of
  // resolver between retries becomes visible.
  std::vector<std::string> DnsServers;
  // Copies taken inside PPPOEInit, because the test finds the configuration's own fields wiped
  // once the connect has returned.
  std::string LoginName, LoginPassword;
  UINT8 LoginNameLength = 0;
  UINT64 IndexVersion = 5300;
  // Owns the characters that HttpGetIdx points the index entry at, so it must outlive any use of
  // that entry.
  std::u16string IndexName = u"TALON-K550-C-5300.zip";
  EFI_STATUS IndexStatus = EFI_SUCCESS;
  HTTP_CONTEXT Http = {};
  // HttpGetIdx fills entry 0 alone; the others stay zero.
  IDX_DATA Index[IDX_MAX_ENTRIES] = {};
  // Handed out by PppoeInit. While it is null the road has no session to stop, so a test that
  // expects pppoe.PPPOE_Stop must set it first.
  PPPOE_SERVICE *Service = nullptr;

  // Logs the call before deciding its result, so failed steps show up in Calls too. The entry with
  // the device wins over the bare name: Fail["cable.Start@0"] fails device 0 and lets device 1
  // succeed, while Fail["cable.Start"] fails both.
  EFI_STATUS Call(const std::string &Name, EFI_HANDLE On = nullptr) {
    std::string Entry = Name;
    if (On != nullptr) {
      Entry += "@" + std::to_string(reinterpret_cast<UINTN>(On) - 0x1000);
    }
    Calls.push_back(Entry);
    // Without a device, Entry equals Name, so this first search already covers the bare name.
    auto Exact = Fail.find(Entry);
    if (Exact != Fail.end()) {
      return Exact->second;
    }
    auto Any = Fail.find(Name);
    return Any != Fail.end() ? Any->second : EFI_SUCCESS;
  }
  // Shared body of the DeviceHandle fakes. On a failure Count and Out stay untouched. On success
  // the array comes from MemAllocZeroed because ownership passes to the caller: the road frees it
  // on teardown, or the fixture's Reset does.
  EFI_STATUS Handles(const std::string &Name, UINTN *Count, EFI_HANDLE **Out) {
    EFI_STATUS Status = Call(Name);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    *Count = Devices;
    *Out = static_cast<EFI_HANDLE *>(MemAllocZeroed(Devices * sizeof(EFI_HANDLE)));
    for (UINTN Index = 0; Index < Devices; Index++) {
      (*Out)[Index] = Device(Index);
    }
    return EFI_SUCCESS;
  }
};

// The fakes are plain C functions with no argument for test data, so they reach the current
// recorder through this pointer. SetUp must set it before any interface is called, and TearDown
// clears it.
Recorder *mRec = nullptr;

std::string Address(const UINT8 *A) {
  return std::to_string(A[0]) + "." + std::to_string(A[1]) + "." + std::to_string(A[2]) + "." +
         std::to_string(A[3]);
}

// The address block that the road and the fakes have in common, handed over through
// NetPageSetServices. SetUp clears it but Reset does not, so the addresses of the last connect can
// still be checked after a Reset.
NET_CLIENT_SHARED mShared;

// ---- the five fakes ------------------------------------------------------------

EFI_STATUS EFIAPI CableDevices(VOID *, UINTN *Count, EFI_HANDLE **Handles) {
  return mRec->Handles("cable.DeviceHandle", Count, Handles);
}
EFI_STATUS EFIAPI CableStart(VELK_CABLE_PROTOCOL *, EFI_HANDLE Controller,
                             EFI_IP4_IPCONFIG_DATA *IpConfig) {
  EFI_STATUS Status = mRec->Call("cable.Start", Controller);
  // The address and mask are written on success alone, so after a failed start the configuration
  // holds nothing from this device.
  if (!EFI_ERROR(Status)) {
    IpConfig->StationAddress = {{192, 0, 2, 2}};
    IpConfig->SubnetMask = {{255, 255, 255, 0}};
  }
  return Status;
}
EFI_STATUS EFIAPI CableStop(VELK_CABLE_PROTOCOL *) {
  return mRec->Call("cable.Stop");
}
EFI_STATUS EFIAPI PppoeDevices(VOID *, UINTN *Count, EFI_HANDLE **Handles) {
  return mRec->Handles("pppoe.DeviceHandle", Count, Handles);
}
EFI_STATUS EFIAPI PppoeInit(VELK_PPPOE_PROTOCOL *, EFI_HANDLE Controller, PPPOE_SERVICE **Service,
                            PPPOE_CONFIG_DATA *Config) {
  // Recorded before the status is chosen, so the credentials are captured even when PPPOEInit is
  // told to fail. The assignments read up to a terminating zero, which the road must have written.
  mRec->LoginName = Config->Login_Name;
  mRec->LoginPassword = Config->Login_Password;
  mRec->LoginNameLength = Config->LoginNameLength;
  *Service = mRec->Service;
  return mRec->Call("pppoe.PPPOEInit", Controller);
}
EFI_STATUS EFIAPI PppoeDiscovery(VELK_PPPOE_PROTOCOL *, PPPOE_SERVICE *) {
  return mRec->Call("pppoe.Discovery");
}
EFI_STATUS EFIAPI PppoeSession(VELK_PPPOE_PROTOCOL *, PPPOE_SERVICE *, UINT8 *Local, UINT8 *Dns) {
  // The second address is the name server the PPPoE tests expect for the first lookup. Both are
  // written even if the session is then reported as failed.
  static const UINT8 kLocal[4] = {198, 51, 100, 20}, kDns[4] = {198, 51, 100, 1};
  memcpy(Local, kLocal, 4);
  memcpy(Dns, kDns, 4);
  return mRec->Call("pppoe.Session");
}
EFI_STATUS EFIAPI PppoeStop(VELK_PPPOE_PROTOCOL *, PPPOE_SERVICE *) {
  return mRec->Call("pppoe.PPPOE_Stop");
}
EFI_STATUS EFIAPI DnsDevices(VOID *, UINTN *Count, EFI_HANDLE **Handles) {
  return mRec->Handles("dns.DNSDeviceHandle", Count, Handles);
}
EFI_STATUS EFIAPI DnsInit(VELK_DNS_PROTOCOL *, DNS_CONTEXT **Context, UINT8 *) {
  *Context = reinterpret_cast<DNS_CONTEXT *>(0xD115);
  return mRec->Call("dns.DNSInit");
}
EFI_STATUS EFIAPI DnsConnect(VELK_DNS_PROTOCOL *, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA *,
                             DNS_CONTEXT *) {
  return mRec->Call("dns.DNSConnect", Device);
}
// Logs the server first, then takes the status. A failure set in Fail has priority and leaves
// Lookups alone; otherwise the front answer is used up. With {EFI_TIMEOUT, EFI_SUCCESS} the first
// call times out, the second succeeds, and later calls succeed because the vector is empty.
EFI_STATUS EFIAPI DnsLookup(VELK_DNS_PROTOCOL *, DNS_CONTEXT *, CHAR8 *) {
  mRec->DnsServers.push_back(Address(mShared.DnsServerAddress));
  EFI_STATUS Status = mRec->Call("dns.GetIPbyName");
  if (Status == EFI_SUCCESS && !mRec->Lookups.empty()) {
    Status = mRec->Lookups.front();
    mRec->Lookups.erase(mRec->Lookups.begin());
  }
  return Status;
}
// Not recorded, so a call to it would leave no trace in Calls.
EFI_STATUS EFIAPI DnsIdxLookup(VELK_DNS_PROTOCOL *, DNS_CONTEXT *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI HttpDevices(VOID *, UINTN *Count, EFI_HANDLE **Handles) {
  return mRec->Handles("http.DeviceHandle", Count, Handles);
}
EFI_STATUS EFIAPI HttpStrToIp(VELK_HTTP_PROTOCOL *, CHAR16 *Text, UINT8 *Out) {
  UINT32 Part = 0, Value = 0;
  for (; *Text != 0; Text++) {
    if (*Text == u'.') {
      Out[Part++] = (UINT8)Value;
      Value = 0;
    } else {
      Value = Value * 10 + (UINT32)(*Text - u'0');
    }
  }
  // The last part has no dot after it, so it is stored once the loop ends.
  Out[Part] = (UINT8)Value;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI HttpInit(VELK_HTTP_PROTOCOL *, HTTP_CONTEXT **Context, UINT8 *, UINT8 *) {
  *Context = &mRec->Http;
  // The context handed out lives inside the recorder. Assigning a new Recorder keeps its address,
  // which lets a test compare the interfaces' Context with &Rec.Http.
  return mRec->Call("http.HTTPInit");
}
EFI_STATUS EFIAPI HttpConnect(VELK_HTTP_PROTOCOL *, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA *,
                              HTTP_CONTEXT *) {
  return mRec->Call("http.HTTPConnect", Device);
}
// Logs the path after a space and takes its result from IndexStatus, not from Fail. The entry is
// rebuilt on each call, so a test can change IndexName or IndexVersion between two calls and the
// next one sees it.
EFI_STATUS EFIAPI HttpGetIdx(VELK_HTTP_PROTOCOL *, HTTP_CONTEXT *Context, CHAR8 *, CHAR8 *Path) {
  mRec->Calls.push_back(std::string("http.GET_Idx ") + Path);
  if (EFI_ERROR(mRec->IndexStatus)) {
    return mRec->IndexStatus;
  }
  mRec->Index[0].Version = mRec->IndexVersion;
  mRec->Index[0].Name = const_cast<CHAR16 *>(mRec->IndexName.c_str());
  mRec->Index[0].ROMPath = const_cast<CHAR16 *>(u"\\pub\\rom");
  Context->IdexDataptr = mRec->Index;
  return EFI_SUCCESS;
}
// Leaves no entry in Calls, so tests of the teardown see the link's own stop call alone.
EFI_STATUS EFIAPI HttpDisconnect(VELK_HTTP_PROTOCOL *, HTTP_CONTEXT *) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DownloadFile(VELK_DOWNLOAD_PROTOCOL *, CHAR8 *, CHAR8 *, UINT8, UINT8, VOID **,
                               UINTN *) {
  return mRec->Call("download.Download_File");
}
EFI_STATUS EFIAPI DownloadProgress(VELK_DOWNLOAD_PROTOCOL *, UINT64 *Total, UINT64 *Received) {
  *Total = *Received = 0;
  return EFI_SUCCESS;
}

// The five tables are filled by position, so their order must follow the protocol structures, with
// null for members left unset. They are file-level objects that SetUp does not refill: a Context
// written during one connect stays until the next one overwrites it.
VELK_CABLE_PROTOCOL mCable = {nullptr, CableDevices, CableStart, CableStop};
VELK_PPPOE_PROTOCOL mPppoe = {nullptr,        nullptr,      PppoeDevices, PppoeInit,
                              PppoeDiscovery, PppoeSession, PppoeStop};
VELK_DNS_PROTOCOL mDns = {nullptr,    nullptr,   DnsDevices,  DnsInit,
                          DnsConnect, DnsLookup, DnsIdxLookup};
VELK_DOWNLOAD_PROTOCOL mDownload = {nullptr, DownloadFile, DownloadProgress};
VELK_HTTP_PROTOCOL mHttp = {nullptr,     nullptr,    nullptr, HttpDevices,    HttpStrToIp, HttpInit,
                            HttpConnect, HttpGetIdx, nullptr, HttpDisconnect, nullptr};

// Installs the fakes on a fresh simulated platform for each test and points the page code's
// globals at data owned by the fixture. Tests that loop over cases call Reset between them, which
// frees what the road allocated and keeps the interfaces and strings installed.
class NetPagesTest : public support::PlatformTest {
protected:
  support::PlatformOptions Platform() const override {
    support::PlatformOptions Options;
    Options.ImageHandle = true;
    return Options;
  }

  // The order matters: the base class provides the boot services, mRec must be valid before a fake
  // can run, and the text buffers must have their size before Reset stores pointers to them. The
  // page state is blanked before Reset because Reset frees the pointers it finds there.
  void SetUp() override {
    PlatformTest::SetUp();
    mRec = &Rec;
    mShared = {};
    ASSERT_NO_FATAL_FAILURE(RegisterStrings());
    // Client starts as null, so the firmware call creates one new handle that carries all five
    // interfaces. The closing null ends the argument list.
    ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(
                  &Client, &gVelkCableProtocolGuid, &mCable, &gVelkPppoeProtocolGuid, &mPppoe,
                  &gVelkDnsProtocolGuid, &mDns, &gVelkHttpProtocolGuid, &mHttp,
                  &gVelkDownloadProtocolGuid, &mDownload, nullptr),
              EFI_SUCCESS);
    NET_PAGE_SERVICES Services = {&mShared, nullptr, nullptr};
    NetPageSetServices(&Services);
    Account.assign(NET_PAGE_TEXT_CHARS, 0);
    Password.assign(NET_PAGE_TEXT_CHARS, 0);
    *NetState() = NET_PAGE_STATE{};
    Reset();
    // Stays valid across Reset, which assigns a new value to the same state object instead of
    // moving it.
    gNetPageFields = &NetState()->Fields;
    Languages[0] = {En, EnCode, const_cast<CHAR16 *>(u"English"), 1};
    gLanguageTable = Languages;
    gLanguageCount = 1;
    sim::InstallDebugLog();
  }

  /// What the road allocated goes; the state starts again with the page's buffers.
  void Reset() {
    NET_PAGE_STATE *State = NetState();
    // The lists must be freed before the state is overwritten, since it holds the pointers to
    // them.
    for (NET_DEVICE_LIST *List :
         {&State->CableDevices, &State->PppoeDevices, &State->DnsDevices, &State->HttpDevices}) {
      FreeAndNull(&List->Handles);
    }
    FreeAndNull(&State->PppoeConfig);
    *State = NET_PAGE_STATE{};
    State->Fields.Account = Account.data();
    State->Fields.Password = Password.data();
    // Points at a literal, so it must not be freed or written through.
    State->HostName = const_cast<CHAR8 *>("update.velk.test");
  }

  // Frees first, while the platform still exists, then blanks the state again because Reset has
  // just pointed it at buffers that die with the fixture. The globals are cleared for the same
  // reason, and the base class goes last.
  void TearDown() override {
    Reset();
    *NetState() = NET_PAGE_STATE{};
    gLanguageTable = nullptr;
    gLanguageCount = 0;
    gNetPageFields = nullptr;
    NetPageSetServices(nullptr);
    gEngineHiiHandle = nullptr;
    mRec = nullptr;
    PlatformTest::TearDown();
  }

  // Registers the texts in a real package list so that the page code can fetch and replace them by
  // id. The ids of the file name and the two result lines are included because the tests read back
  // what the road writes there.
  void RegisterStrings() {
    std::map<uint16_t, std::u16string> English = {
        {STR_FLASH_INTERNET_BUTTON, u"Internet"},
        {STR_FLASH_INTERNET_ONLINE, u"Internet (Online)"},
        {STR_FLASH_INTERNET_OFFLINE, u"Internet (Offline)"},
        {STR_NET_CONNECTION_FAILED, u"Connection Failed."},
        {STR_NET_CHECK_CONNECTION, u"Please check your network connection and try again."},
        {STR_NET_FILE_NOT_FOUND, u"File not found!"},
        {STR_NET_SERVER_FAILED, u"Server connection failed."},
        {STR_NET_SMILE, u":)"},
        {STR_NET_UP_TO_DATE, u"BIOS version is already up to date!"},
        {STR_NET_FILE_NAME, u""},
        {STR_NET_RESULT_LINE1, u""},
        {STR_NET_RESULT_LINE2, u""},
    };
    std::vector<uint8_t> List =
        sim::BuildPackageList(kStringsGuid, {sim::BuildStringPackage("en-US", English)});
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(
        Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr, &Handle),
        EFI_SUCCESS);
    gEngineHiiHandle = Handle;
  }

  // Reads the text as the HII database holds it now and frees the fetched copy. A missing string
  // gives "(none)", so a comparison fails with readable output instead of building a string from
  // null.
  static std::u16string Text(UINT16 Id) {
    CHAR16 *Fetched = HiiFetchString(HII_HANDLE_ENGINE, Id, nullptr);
    std::u16string Out = Fetched != nullptr ? Fetched : u"(none)";
    FreeAndNull(&Fetched);
    return Out;
  }

  /// Connects through Type with the interfaces found first.
  EFI_STATUS Connect(UINT8 Type) {
    // Set first because NetConnect picks its sequence of steps by this value.
    NetState()->Type = Type;
    EFI_STATUS Status = InstallNetClientProtocols();
    return EFI_ERROR(Status) ? Status : NetConnect();
  }

  // Held by value and refreshed with Rec = Recorder{}, so its address, and with it mRec, stays
  // good for the whole test.
  Recorder Rec;
  EFI_HANDLE Client = nullptr;
  // The language table keeps pointers to these arrays, so they are members and live as long as the
  // table is in use.
  CHAR8 En[6] = "en-US";
  CHAR16 EnCode[6] = u"en-US";
  LANGUAGE_ENTRY Languages[1] = {};
  // Stand behind the page's edit fields. Resizing them after Reset would leave the state with
  // dangling pointers.
  std::vector<CHAR16> Account, Password;
};

// The tail shared by the roads once a link on device 0 has an address: find, initialise, connect
// and look up by DNS, then find, initialise and connect by HTTP.
const std::vector<std::string> kDnsAndHttp = {
    "dns.DNSDeviceHandle", "dns.DNSInit",   "dns.DNSConnect@0",   "dns.GetIPbyName",
    "http.DeviceHandle",   "http.HTTPInit", "http.HTTPConnect@0",
};

std::vector<std::string> Join(std::vector<std::string> Head, const std::vector<std::string> &Tail) {
  Head.insert(Head.end(), Tail.begin(), Tail.end());
  return Head;
}

// The rows fit one rule: the switch must be exactly 1, and either the mode is 6 or the policy is
// not 1. So {1, 0, 2} is enabled through its policy, {1, 5, 1} fails both alternatives, and {2, 6,
// 0} fails on the switch despite a good mode.
TEST_F(NetPagesTest, StackCountsAsEnabledOnlyWithTheSwitchOnAndTheModeOrPolicyRight) {
  struct CASE {
    UINT8 Stack, Mode444, Policy438;
    BOOLEAN Enabled;
  } Cases[] = {
      {1, 6, 1, TRUE},  {1, 6, 0, TRUE},  {1, 0, 0, TRUE},  {1, 0, 2, TRUE},  {1, 0, 1, FALSE},
      {1, 5, 1, FALSE}, {0, 6, 0, FALSE}, {0, 0, 1, FALSE}, {2, 6, 0, FALSE},
  };
  for (const CASE &Case : Cases) {
    // The casts make a failure print numbers, since a UINT8 would be streamed as a character.
    EXPECT_EQ(NetStackIsEnabled(Case.Stack, Case.Mode444, Case.Policy438), Case.Enabled)
        << int(Case.Stack) << " " << int(Case.Mode444) << " " << int(Case.Policy438);
  }
}

TEST_F(NetPagesTest, AnEnabledStackAsksNothingAndWritesNothing) {
  // The setup buffer is long enough for the byte at offset 444 that is set to 6 below; together
  // with the switch at offset 0 this is an enabled stack.
  std::vector<uint8_t> Stack(8, 0), Setup(456, 0);
  Stack[0] = 1;
  Setup[444] = 6;
  UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  EFI_GUID StackGuid = {
      0xD1405D16, 0x7AFC, 0x4695, {0xBB, 0x12, 0x41, 0x45, 0x9D, 0x36, 0x95, 0xA2}};
  EFI_GUID SetupGuid = {
      0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"NetworkStackVar"), &StackGuid, Attributes, 8,
                             Stack.data()),
            EFI_SUCCESS);
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Setup"), &SetupGuid, Attributes, Setup.size(),
                             Setup.data()),
            EFI_SUCCESS);
  EXPECT_TRUE(EnsureNetworkStackEnabled());
  EFI_GUID EnterGuid = {
      0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};
  UINT8 Enter = 0;
  UINTN Size = 1;
  // The variable must still be absent, which shows that the check returned without writing its
  // marker.
  EXPECT_EQ(
      gRT->GetVariable(const_cast<CHAR16 *>(u"EnterZoUpdate"), &EnterGuid, nullptr, &Size, &Enter),
      EFI_NOT_FOUND);
}

TEST_F(NetPagesTest, EachTypeCallsTheInterfacesInItsOrder) {
  struct CASE {
    UINT8 Type;
    std::vector<std::string> Calls;
    const char *DnsServer;
  } Cases[] = {
      {NET_TYPE_DHCP, Join({"cable.DeviceHandle", "cable.Start@0"}, kDnsAndHttp), "8.8.8.8"},
      {NET_TYPE_PPPOE,
       Join({"pppoe.DeviceHandle", "pppoe.PPPOEInit@0", "pppoe.Discovery", "pppoe.Session"},
            {"dns.DNSDeviceHandle", "dns.DNSInit", "dns.DNSConnect@0", "dns.GetIPbyName",
             "http.DeviceHandle", "http.HTTPInit", "http.HTTPConnect@0"}),
       "198.51.100.1"},
      {NET_TYPE_FIXED, kDnsAndHttp, "192.0.2.53"},
  };
  for (const CASE &Case : Cases) {
    Rec = Recorder{};
    // Four groups of four octets, one UINT16 each: station address, subnet mask, gateway, name
    // server. They are filled in for all three types, yet the expected servers show that DHCP and
    // PPPoE don't take the fourth group.
    UINT16 Octets[16] = {192, 0, 2, 9, 255, 255, 255, 0, 192, 0, 2, 1, 192, 0, 2, 53};
    memcpy(NetState()->Fields.Octets, Octets, sizeof(Octets));
    ASSERT_EQ(Connect(Case.Type), EFI_SUCCESS) << int(Case.Type);
    EXPECT_EQ(Rec.Calls, Case.Calls) << int(Case.Type);
    ASSERT_EQ(Rec.DnsServers.size(), 1u);
    EXPECT_EQ(Rec.DnsServers[0], Case.DnsServer);
    EXPECT_TRUE(NetState()->Connected);
    EXPECT_EQ(NetState()->ConnectedType, Case.Type);
    // One HTTP context serves both interfaces: the download must use the connection that HTTPInit
    // set up.
    EXPECT_EQ(mHttp.Context, &Rec.Http);
    EXPECT_EQ(mDownload.Context, &Rec.Http);
    Reset();
  }
  // The fixed road: the entered addresses, with the gateway as the one route.
  EXPECT_EQ(Address(mShared.HttpStationAddress), "192.0.2.9");
  // These checks run after the last Reset and still see the fixed case, the final row, because
  // Reset leaves mShared alone.
  EXPECT_EQ(Address(mShared.SubnetMask), "255.255.255.0");
  EXPECT_EQ(Address(mShared.DnsStationAddress), "192.0.2.9");
  ASSERT_EQ(mShared.IpConfig.RouteTableSize, 1u);
  EXPECT_EQ(Address(mShared.IpConfig.RouteTable[0].GatewayAddress.Addr), "192.0.2.1");
}

// Fails one step at a time and checks the recorded failure text, the result panel and the
// teardown. LinkTornDown is FALSE for the steps up to the one that starts the link, because there
// is nothing to stop yet, and TRUE for the steps after it.
TEST_F(NetPagesTest, AFailedStepIsNamedAndShowsItsResult) {
  struct CASE {
    UINT8 Type;
    const char *Failing;
    const char16_t *Text;
    BOOLEAN LinkTornDown;
  } Cases[] = {
      {NET_TYPE_DHCP, "cable.DeviceHandle", u"velkcable->DeviceHandle = EFI_NOT_FOUND", FALSE},
      {NET_TYPE_DHCP, "cable.Start", u"velkcable->Start = EFI_NOT_FOUND", FALSE},
      {NET_TYPE_PPPOE, "pppoe.DeviceHandle", u"velkpppoe->DeviceHandle = EFI_NOT_FOUND", FALSE},
      {NET_TYPE_PPPOE, "pppoe.PPPOEInit", u"velkpppoe->PPPOEInit = EFI_NOT_FOUND", FALSE},
      {NET_TYPE_PPPOE, "pppoe.Discovery", u"velkpppoe->Discovery = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_PPPOE, "pppoe.Session", u"velkpppoe->Session = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "dns.DNSDeviceHandle", u"velkdns->DNSDeviceHandle = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "dns.DNSInit", u"velkdns->DNSInit = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "dns.DNSConnect", u"velkdns->DNSConnect = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "dns.GetIPbyName", u"velkdns->GetIPbyName = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "http.DeviceHandle", u"velkhttp->DeviceHandle = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "http.HTTPInit", u"velkhttp->HTTPInit = EFI_NOT_FOUND", TRUE},
      {NET_TYPE_DHCP, "http.HTTPConnect", u"velkhttp->HTTPConnect = EFI_NOT_FOUND", TRUE},
  };
  for (const CASE &Case : Cases) {
    Rec = Recorder{};
    // A marker the road can pass to PPPOE_Stop; the fake does not look inside it.
    Rec.Service = reinterpret_cast<PPPOE_SERVICE *>(0x5E55);
    Rec.Fail[Case.Failing] = EFI_NOT_FOUND;
    if (std::string(Case.Failing) == "pppoe.Discovery") {
      Rec.Service = nullptr; // no managed-network child to reset in the fake
    }
    EXPECT_EQ(Connect(Case.Type), EFI_NOT_FOUND) << Case.Failing;
    EXPECT_EQ(std::u16string(NetStepFailureText()), Case.Text) << Case.Failing;
    EXPECT_FALSE(NetState()->Connected);
    EXPECT_EQ(Text(STR_NET_RESULT_LINE1), u"Connection Failed.") << Case.Failing;
    EXPECT_EQ(Text(STR_NET_RESULT_LINE2), u"Please check your network connection and try again.");
    EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_RESULT_PANEL);
    std::string Stop = Case.Type == NET_TYPE_DHCP ? "cable.Stop" : "pppoe.PPPOE_Stop";
    BOOLEAN Stopped = std::find(Rec.Calls.begin(), Rec.Calls.end(), Stop) != Rec.Calls.end();
    // A stop call is expected for a link that was up, and for PPPoE only with a service to stop.
    // So a failed Session expects pppoe.PPPOE_Stop, while a failed Discovery, run here with a null
    // Service, expects none.
    EXPECT_EQ(Stopped, Case.LinkTornDown && (Case.Type == NET_TYPE_DHCP || Rec.Service != nullptr))
        << Case.Failing;
    // Only a teardown releases the lists. After an earlier failure they may still be held, and the
    // Reset below frees them.
    if (Case.LinkTornDown) {
      EXPECT_EQ(NetState()->CableDevices.Handles, nullptr) << Case.Failing;
      EXPECT_EQ(NetState()->PppoeDevices.Handles, nullptr) << Case.Failing;
      EXPECT_EQ(NetState()->DnsDevices.Handles, nullptr) << Case.Failing;
    }
    Reset();
  }
}

// The device index must carry through: once cable.Start succeeds on device 1, DNS and HTTP connect
// on device 1 as well, although their own lists also offer device 0.
TEST_F(NetPagesTest, TheSecondDeviceCarriesTheLinkWhenTheFirstFailsStart) {
  Rec.Devices = 2;
  Rec.Fail["cable.Start@0"] = EFI_DEVICE_ERROR;
  ASSERT_EQ(Connect(NET_TYPE_DHCP), EFI_SUCCESS);
  EXPECT_EQ(Rec.Calls,
            (std::vector<std::string>{"cable.DeviceHandle", "cable.Start@0", "cable.Start@1",
                                      "dns.DNSDeviceHandle", "dns.DNSInit", "dns.DNSConnect@1",
                                      "dns.GetIPbyName", "http.DeviceHandle", "http.HTTPInit",
                                      "http.HTTPConnect@1"}));
  // With one device there is no second try.
  Reset();
  Rec = Recorder{};
  Rec.Fail["cable.Start@0"] = EFI_DEVICE_ERROR;
  EXPECT_EQ(Connect(NET_TYPE_DHCP), EFI_DEVICE_ERROR);
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"cable.DeviceHandle", "cable.Start@0"}));
}

TEST_F(NetPagesTest, ASilentServerIsAskedThreeTimesTheLaterTwoAtThePublicResolver) {
  struct CASE {
    UINT8 Type;
    std::vector<EFI_STATUS> Answers;
    EFI_STATUS Result;
    std::vector<std::string> Servers;
  } Cases[] = {
      {NET_TYPE_PPPOE,
       {EFI_TIMEOUT, EFI_TIMEOUT, EFI_TIMEOUT},
       EFI_TIMEOUT,
       {"198.51.100.1", "8.8.8.8", "8.8.8.8"}},
      {NET_TYPE_PPPOE, {EFI_TIMEOUT, EFI_SUCCESS}, EFI_SUCCESS, {"198.51.100.1", "8.8.8.8"}},
      // A refused answer is a failed lookup, never a connect to a stale server address.
      {NET_TYPE_PPPOE, {1}, EFI_NOT_FOUND, {"198.51.100.1"}},
  };
  for (const CASE &Case : Cases) {
    Rec = Recorder{};
    Rec.Lookups = Case.Answers;
    EXPECT_EQ(Connect(Case.Type), Case.Result);
    EXPECT_EQ(Rec.DnsServers, Case.Servers);
    BOOLEAN Http =
        std::find(Rec.Calls.begin(), Rec.Calls.end(), "http.HTTPInit") != Rec.Calls.end();
    // HTTP may start only after a lookup that gave an address.
    EXPECT_EQ(Http, Case.Result == EFI_SUCCESS);
    if (Case.Result != EFI_SUCCESS) {
      EXPECT_EQ(Text(STR_NET_RESULT_LINE1), u"Connection Failed.");
    }
    Reset();
  }
}

// Each case begins with a full connect because three of the kinds take the link down. An
// up-to-date result and a link failure leave Connected as it was, so the button text still says
// Online.
TEST_F(NetPagesTest, ResultKindsShowTheirTextsAndTakeTheLinkDownForOneToThree) {
  struct CASE {
    UINT8 Kind;
    const char16_t *First, *Second;
    BOOLEAN Down;
  } Cases[] = {
      {NET_RESULT_LINK, u"Connection Failed.",
       u"Please check your network connection and try again.", FALSE},
      {NET_RESULT_LOOKUP, u"Connection Failed.",
       u"Please check your network connection and try again.", TRUE},
      {NET_RESULT_INDEX, u"File not found!", u"Server connection failed.", TRUE},
      {NET_RESULT_DOWNLOAD, u"File not found!", u"Server connection failed.", TRUE},
      {NET_RESULT_UP_TO_DATE, u":)", u"BIOS version is already up to date!", FALSE},
  };
  for (const CASE &Case : Cases) {
    Rec = Recorder{};
    ASSERT_EQ(Connect(NET_TYPE_DHCP), EFI_SUCCESS);
    BuildIndexPath();
    EXPECT_EQ(Text(STR_FLASH_INTERNET_BUTTON), u"Internet (Online)");
    // Given a value beforehand, so that the check for NET_TYPE_NONE below proves NetDisconnect
    // cleared it.
    NetState()->Selection = NET_TYPE_DHCP;
    // Drops the calls of the connect, leaving just what NetDisconnect does.
    Rec.Calls.clear();
    NetDisconnect(Case.Kind);
    EXPECT_EQ(Text(STR_NET_RESULT_LINE1), Case.First) << int(Case.Kind);
    EXPECT_EQ(Text(STR_NET_RESULT_LINE2), Case.Second) << int(Case.Kind);
    EXPECT_EQ(Rec.Calls,
              Case.Down ? std::vector<std::string>{"cable.Stop"} : std::vector<std::string>{});
    EXPECT_EQ(NetState()->Connected, !Case.Down) << int(Case.Kind);
    EXPECT_EQ(Text(STR_FLASH_INTERNET_BUTTON),
              Case.Down ? u"Internet (Offline)" : u"Internet (Online)");
    EXPECT_EQ(NetState()->Selection, NET_TYPE_NONE);
    EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_RESULT_PANEL);
    EXPECT_EQ(NetState()->CableDevices.Handles == nullptr, Case.Down);
    Reset();
  }
}

// Three index answers in a row on one connection. The order matters: the up-to-date answer keeps
// the link, so the failed one after it still has a link to take down.
TEST_F(NetPagesTest, TheIndexOffersOnlyANewerImageAndKeepsItsNameAsText) {
  ASSERT_EQ(Connect(NET_TYPE_DHCP), EFI_SUCCESS);
  // The name comes from the server and contains format specifiers. Used as a format string it
  // would read arguments that don't exist, so it must reach the panel and the path unchanged.
  Rec.IndexName = u"50%s%n.zip";
  BuildIndexPath();
  EXPECT_EQ(Rec.Calls.back(), "http.GET_Idx /pub/VELK/mb/idx/AM4/private/TALON-K550-C.idx");
  EXPECT_EQ(Text(STR_NET_FILE_NAME), u"50%s%n.zip");
  // The entry's ROMPath keeps its backslashes and is joined to the name with a forward slash.
  EXPECT_EQ(std::u16string(mShared.DownloadPath), u"\\pub\\rom/50%s%n.zip");
  EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_NOTE_PANEL);
  // The running version itself is nothing newer; a missing index is a kind-2 failure.
  Rec.IndexVersion = NET_RUNNING_VERSION;
  BuildIndexPath();
  EXPECT_EQ(Text(STR_NET_RESULT_LINE1), u":)");
  EXPECT_TRUE(NetState()->Connected);
  Rec.IndexStatus = EFI_NOT_FOUND;
  BuildIndexPath();
  EXPECT_EQ(Text(STR_NET_RESULT_LINE1), u"File not found!");
  EXPECT_FALSE(NetState()->Connected);
  EXPECT_EQ(Text(STR_FLASH_INTERNET_BUTTON), u"Internet (Offline)");
}

// Follows the two fields the buttons work on: Selection is the highlighted choice, Type the one
// confirmed. The first press sets Selection; a second press of the same button, or Next, moves it
// to Type and clears Selection.
TEST_F(NetPagesTest, TypeButtonsSelectOnTheFirstPressAndProceedOnTheSecondOrNext) {
  // With nothing selected, Next must neither choose a type nor touch the network.
  OnNetTypeNext(nullptr, nullptr);
  EXPECT_TRUE(Rec.Calls.empty());
  EXPECT_EQ(NetState()->Type, NET_TYPE_NONE);
  OnNetTypePppoe(nullptr, nullptr);
  EXPECT_EQ(NetState()->Selection, NET_TYPE_PPPOE);
  EXPECT_EQ(NetState()->Type, NET_TYPE_NONE);
  // Another button moves the selection; its second press proceeds.
  OnNetTypeFixedIp(nullptr, nullptr);
  EXPECT_EQ(NetState()->Selection, NET_TYPE_FIXED);
  OnNetTypeFixedIp(nullptr, nullptr);
  EXPECT_EQ(NetState()->Type, NET_TYPE_FIXED);
  EXPECT_EQ(NetState()->Selection, NET_TYPE_NONE);
  EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_FIXED_PANEL);
  OnNetDetailsBack(nullptr, nullptr);
  EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_TYPE_PANEL);
  OnNetTypePppoe(nullptr, nullptr);
  OnNetTypeNext(nullptr, nullptr);
  EXPECT_EQ(NetState()->Type, NET_TYPE_PPPOE);
  EXPECT_EQ(NetState()->VisiblePanel, (UINT32)NET_NODE_PPPOE_PANEL);
  // Confirming the fixed and PPPoE types just opens their detail panels; no interface is called
  // until the user connects from there.
  EXPECT_TRUE(Rec.Calls.empty());
  // DHCP brings the link up at once and goes on to the index.
  OnNetTypeDhcp(nullptr, nullptr);
  EXPECT_TRUE(Rec.Calls.empty());
  OnNetTypeDhcp(nullptr, nullptr);
  EXPECT_EQ(NetState()->Type, NET_TYPE_DHCP);
  ASSERT_FALSE(Rec.Calls.empty());
  EXPECT_EQ(Rec.Calls.front(), "cable.DeviceHandle");
  // A search limited to position 0 is a "starts with" test, so the path after the operation's name
  // doesn't matter.
  EXPECT_EQ(Rec.Calls.back().rfind("http.GET_Idx", 0), 0u);
  EXPECT_TRUE(NetState()->Connected);
}

TEST_F(NetPagesTest, PppoeSendsFortyAsciiCharactersAndWipesEveryCopy) {
  std::u16string Long;
  // Sixty letters, the alphabet repeated, exceed the 40 that are sent. The cut falls after index
  // 39, and 39 % 26 is 13, so the last letter sent is 'n'.
  for (int Index = 0; Index < 60; Index++) {
    Long += (char16_t)(u'a' + Index % 26);
  }
  std::copy(Long.begin(), Long.end(), Account.begin());
  const std::u16string Secret = u"s\u0153cret"; // the low byte of U+0153 is 0x53
  std::copy(Secret.begin(), Secret.end(), Password.begin());
  // Earlier debug output is dropped so that the scan below covers this connect alone.
  sim::ClearDebugLines();
  ASSERT_EQ(Connect(NET_TYPE_PPPOE), EFI_SUCCESS);
  EXPECT_EQ(Rec.LoginName, std::string(Long.begin(), Long.begin() + 40));
  EXPECT_EQ(Rec.LoginNameLength, 40);
  // Narrowing keeps the low byte, and 0x53 is 'S', which gives "sScret" for the six characters
  // entered.
  EXPECT_EQ(Rec.LoginPassword, "sScret");
  EXPECT_EQ(std::u16string(Account.data()), u"");
  EXPECT_EQ(std::u16string(Password.data()), u"");
  ASSERT_NE(NetState()->PppoeConfig, nullptr);
  EXPECT_EQ(NetState()->PppoeConfig->Login_Name[0], 0);
  EXPECT_EQ(NetState()->PppoeConfig->Login_Password[0], 0);
  // Neither the start of the account name nor the narrowed password may appear in the debug log,
  // which outlives the wiped buffers.
  for (const std::string &Line : sim::DebugLines()) {
    EXPECT_EQ(Line.find("abcdef"), std::string::npos) << Line;
    EXPECT_EQ(Line.find("Scret"), std::string::npos) << Line;
  }
  // A failed attempt wipes them as well.
  std::copy(Secret.begin(), Secret.end(), Password.begin());
  Rec.Fail["pppoe.PPPOEInit"] = EFI_DEVICE_ERROR;
  // There is no Reset between the two attempts, so the state from the first one is still in place;
  // only Connected is put back by hand.
  NetState()->Connected = FALSE;
  EXPECT_EQ(Connect(NET_TYPE_PPPOE), EFI_DEVICE_ERROR);
  EXPECT_EQ(std::u16string(Password.data()), u"");
}

TEST_F(NetPagesTest, TheFixedRoadLooksForTheAddressProtocolAndRetriesOnTheSecondDevice) {
  NetState()->Type = NET_TYPE_FIXED;
  // The first octet 223 is the last one below the multicast range that begins at 224, so this
  // station address sits at the upper edge of the usable ones.
  UINT16 Octets[16] = {223, 0, 2, 9, 255, 255, 255, 0, 192, 0, 2, 1, 192, 0, 2, 53};
  memcpy(NetState()->Fields.Octets, Octets, sizeof(Octets));
  // No device carries the IPv4 configuration protocol: nothing is tried.
  OnNetDetailsConnect(nullptr, nullptr);
  EXPECT_TRUE(Rec.Calls.empty());
  EFI_HANDLE Devices[2] = {};
  // Each handle starts as null, so each install creates a new one and writes it back through the
  // reference. The interface itself is null because its presence on a handle is what counts here.
  for (EFI_HANDLE &Handle : Devices) {
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&kIp4ConfigGuid),
                                           EFI_NATIVE_INTERFACE, nullptr),
              EFI_SUCCESS);
  }
  // The fakes' device count is separate from the two handles just created, and the "@0" and "@1"
  // entries below refer to the fakes' own lists.
  Rec.Devices = 2;
  // Set by bare name, so the lookup fails on both devices and the whole DNS sequence, starting
  // with the device search, runs twice.
  Rec.Fail["dns.GetIPbyName"] = EFI_NOT_FOUND;
  OnNetDetailsConnect(nullptr, nullptr);
  // A lookup failure on the fixed road leaves the retry on the second device to the caller.
  EXPECT_EQ(Rec.Calls,
            (std::vector<std::string>{"dns.DNSDeviceHandle", "dns.DNSInit", "dns.DNSConnect@0",
                                      "dns.GetIPbyName", "dns.DNSDeviceHandle", "dns.DNSInit",
                                      "dns.DNSConnect@1", "dns.GetIPbyName"}));
  // Shown once both devices have failed, with the entered station address still in the shared
  // block.
  EXPECT_EQ(Text(STR_NET_RESULT_LINE1), u"Connection Failed.");
  EXPECT_EQ(Address(mShared.HttpStationAddress), "223.0.2.9");
}

} // namespace
