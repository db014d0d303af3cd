// Save and discard: what a save writes and in which order, the boot order
// and its load options, failed writes (reported, nothing torn, the retry
// saves), the checks that block a save, discard, and the page-wise save and
// discard over submenus.
#include "engine/vars/Save.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "resources/OrnSetupStrings.h"
#include "engine/vars/SaveJournal.h"
#include "tests/engine/SaveTestFixture.h"
#include "tests/support/Files.h"

namespace engine_test {
namespace {

class SaveChangesTest : public SaveTest {
protected:
  void TearDown() override {
    gBootOptions = nullptr;
    gBootOptionCount = 0;
    SaveTest::TearDown();
  }

  /// Parses the pages and loads the cache and the defaults from the stores.
  void Load() {
    Parse();
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(VarCacheBuildDefaults(), EFI_SUCCESS);
  }

  /// Three boot options 1, 2, 3 (A active; B and C not) in BootOrder [1, 2, 3].
  void PutBootOptions() {
    for (uint16_t N = 1; N <= 3; N++) {
      Options[N - 1].OptionNumber = N;
      Options[N - 1].Attributes = N == 1 ? BOOT_OPTION_ATTRIBUTE_ACTIVE : 0;
      std::vector<uint8_t> LoadOption = {
          (uint8_t)Options[N - 1].Attributes, 0, 0, 0, 4, 0, 'x', 0, 0, 0, 0x7F, 0xFF, 4, 0};
      std::u16string Name = u"Boot000" + std::u16string(1, (char16_t)(u'0' + N));
      Put(Name, kGlobalGuid, LoadOption);
    }
    gBootOptions = Options;
    gBootOptionCount = 3;
    gBootDisabledMarker = 0xFFFF;
    Put(u"BootOrder", kGlobalGuid, U16s({1, 2, 3}));
  }

  static uint32_t StoredAttributes(const std::u16string &Name) {
    std::vector<uint8_t> Option = Stored(Name, kGlobalGuid);
    return Option.size() < 4 ? 0xFFFFFFFF : Option[0] | Option[1] << 8;
  }

  /// Edits of every kind: a plain variable, a fixed index, the HII varstore, the boot order.
  void Edit() {
    uint8_t Tuning[2] = {0x51, 0x52};
    ASSERT_EQ(VarCacheSetValue(kTuning, 0, 2, Tuning), EFI_SUCCESS);
    uint8_t Timeout[2] = {12, 0};
    ASSERT_EQ(VarCacheSetValue(VARIDX_TIMEOUT, 0, 2, Timeout), EFI_SUCCESS);
    uint8_t Setup = 0x5A;
    ASSERT_EQ(VarCacheSetValue(kSetup, 0, 1, &Setup), EFI_SUCCESS);
    uint16_t C = 3;
    ASSERT_EQ(VarCacheSetValue(VARIDX_BOOT_ORDER, 2, 2, &C), EFI_SUCCESS);
  }

  BOOT_OPTION Options[3] = {};
};

TEST_F(SaveChangesTest, WritesEveryVariableInIndexOrderWithTheBootOrderRebuilt) {
  DescribePages();
  PutStartValues();
  PutBootOptions();
  Load();
  // B and C are not active: the cache shows [A, marker, marker].
  ASSERT_EQ(Cached(VARIDX_BOOT_ORDER), U16s({1, 0xFFFF, 0xFFFF}));
  Edit();
  ASSERT_EQ(Cached(VARIDX_BOOT_ORDER), U16s({1, 3, 0xFFFF}));

  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  std::vector<std::u16string> Seen;
  for (const std::u16string &N : WrittenNames()) {
    if (N != u"ORNHLXSetup" && N != u"DisabledDevs" && N != u"LegacyDevOrder") {
      Seen.push_back(N);
    }
  }
  // The journal of the changed plain variables comes first and goes last.
  const std::vector<std::u16string> Expected = {u"OrnSaveJournal", u"Timeout",  u"Boot0001",
                                                u"Boot0002",       u"Boot0003", u"BootOrder",
                                                u"Setup",          u"Tuning",   u"OrnSaveJournal"};
  EXPECT_EQ(Seen, Expected);
  EXPECT_FALSE(sim::GetVariableData(u"OrnSaveJournal", gOrnSaveJournalGuid, nullptr));
  // The disabled place is filled with B, which stays inactive; C became active.
  EXPECT_EQ(Stored(u"BootOrder", kGlobalGuid), U16s({1, 3, 2}));
  EXPECT_EQ(StoredAttributes(u"Boot0001") & 1, 1u);
  EXPECT_EQ(StoredAttributes(u"Boot0002") & 1, 0u);
  EXPECT_EQ(StoredAttributes(u"Boot0003") & 1, 1u);
  EXPECT_EQ(Options[2].Attributes & 1, 1u);
  // The cache keeps its marker; the stores have the new values.
  EXPECT_EQ(Cached(VARIDX_BOOT_ORDER), U16s({1, 3, 0xFFFF}));
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid), (std::vector<uint8_t>{0x51, 0x52, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), U16s({12}));
  EXPECT_EQ(Stored(u"Setup", sim::kSetupVariableGuid)[0], 0x5A);
  EXPECT_FALSE(gValuesChanged);
}

TEST_F(SaveChangesTest, MilestonesAndTheBootOrderChangeOnlyWhenItChanged) {
  DescribePages();
  PutStartValues();
  PutBootOptions();
  Load();
  Edit();
  ASSERT_TRUE(VarCacheSaveChanges(nullptr));
  ASSERT_TRUE(VarCacheSaveChanges(nullptr));
  EXPECT_EQ(MilestoneCount(ORN_BOOT_ORDER_CHANGED_EVENT_GUID), 1u);
  EXPECT_EQ(MilestoneCount(ORN_BEFORE_SAVE_EVENT_GUID), 2u);
  EXPECT_EQ(MilestoneCount(ORN_AFTER_SAVE_EVENT_GUID), 2u);
}

/// What a driver listening for boot-order changes read each time it heard of one.
void EFIAPI ReadOrdersOnChange(EFI_EVENT, VOID *Context) {
  auto *Heard = static_cast<std::vector<std::vector<uint8_t>> *>(Context);
  std::vector<uint8_t> Order, Legacy;
  sim::GetVariableData(u"BootOrder", kGlobalGuid, &Order);
  sim::GetVariableData(u"LegacyDevOrder", ORN_LEGACY_DEV_ORDER_GUID, &Legacy);
  Order.insert(Order.end(), Legacy.begin(), Legacy.end());
  Heard->push_back(Order);
}

// A driver that hears of a changed boot order reads it straight away: it must
// find the order the save wrote, not the one before.
TEST_F(SaveChangesTest, AListenerOfTheBootOrderChangeReadsTheNewOrder) {
  DescribePages();
  PutStartValues();
  PutBootOptions();
  Load();
  std::vector<std::vector<uint8_t>> Heard;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ReadOrdersOnChange, &Heard, &Event),
            EFI_SUCCESS);
  VOID *Registration = nullptr;
  EFI_GUID Changed = ORN_BOOT_ORDER_CHANGED_EVENT_GUID;
  ASSERT_EQ(Bs->RegisterProtocolNotify(&Changed, Event, &Registration), EFI_SUCCESS);
  Edit();
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  Bs->Stall(0);
  EXPECT_EQ(Heard, (std::vector<std::vector<uint8_t>>{U16s({1, 3, 2})}));
  EXPECT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
}

// A store that refuses the k-th write of the save, for every k: the save says
// it failed, asks for no exit, every variable holds its old or its new value,
// and a second save with the store working writes everything.
TEST_F(SaveChangesTest, AFailedWriteIsReportedAndTheRetrySaves) {
  DescribePages();
  Load(); // only to learn what the save writes below
  struct Watched {
    std::u16string Name;
    EFI_GUID Guid;
  };
  const std::vector<Watched> Variables = {
      {u"Tuning", kTestVarGuid},   {u"Timeout", kGlobalGuid},  {u"Setup", sim::kSetupVariableGuid},
      {u"BootOrder", kGlobalGuid}, {u"Boot0001", kGlobalGuid}, {u"Boot0002", kGlobalGuid},
      {u"Boot0003", kGlobalGuid}};
  size_t Failures = 0;
  for (size_t K = 0;; K++) {
    VarCacheFree();
    VarCacheFreeNvramCopy();
    PutStartValues();
    PutBootOptions();
    ASSERT_EQ(sim::PutVariable(u"Setup", sim::kSetupVariableGuid, 7,
                               std::vector<uint8_t>(SetupSize(), 0)),
              EFI_SUCCESS);
    std::vector<std::vector<uint8_t>> Old;
    for (const Watched &W : Variables) {
      Old.push_back(Stored(W.Name, W.Guid));
    }
    ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
    Edit();
    Writes.clear();
    Milestones.clear();
    gSavePending = FALSE;
    gSetupExitRequested = FALSE;
    bool Injected = false;
    gBeforeWrite = [&](size_t Position, const std::u16string &Name) {
      sim::FailSetVariable(Position == K ? Name : u"");
      Injected |= Position == K;
    };
    BOOLEAN Saved = SaveChangesAndExit();
    gBeforeWrite = nullptr;
    sim::FailSetVariable(u"");
    if (!Injected) {
      EXPECT_TRUE(Saved) << "no fault at write " << K;
      break;
    }
    Failures++;
    EXPECT_FALSE(Saved) << "fault at write " << K << " ("
                        << std::string(Writes[K].Name.begin(), Writes[K].Name.end()) << ")";
    EXPECT_EQ(gLastSaveStatus, EFI_DEVICE_ERROR) << K;
    EXPECT_FALSE(gSetupExitRequested) << K;
    EXPECT_FALSE(gSavePending) << K;
    // Other drivers hear of the new order only when it reached the store.
    bool OrderWritten = false;
    for (const VariableWrite &W : Writes) {
      OrderWritten |= W.Name == u"BootOrder" && W.Status == EFI_SUCCESS;
    }
    EXPECT_EQ(MilestoneCount(ORN_BOOT_ORDER_CHANGED_EVENT_GUID), OrderWritten ? 1u : 0u) << K;

    // Old or new, never anything else: the new values are those of a clean save.
    std::vector<std::vector<uint8_t>> Failed;
    for (const Watched &W : Variables) {
      Failed.push_back(Stored(W.Name, W.Guid));
    }
    ASSERT_TRUE(SaveChangesAndExit()) << K;
    for (size_t V = 0; V < Variables.size(); V++) {
      std::vector<uint8_t> New = Stored(Variables[V].Name, Variables[V].Guid);
      EXPECT_TRUE(Failed[V] == Old[V] || Failed[V] == New)
          << "write " << K << ": variable "
          << std::string(Variables[V].Name.begin(), Variables[V].Name.end());
    }
    EXPECT_EQ(Stored(u"Tuning", kTestVarGuid)[0], 0x51) << K;
    EXPECT_EQ(Stored(u"BootOrder", kGlobalGuid), U16s({1, 3, 2})) << K;
    EXPECT_TRUE(gSetupExitRequested && gSavePending) << K;
  }
  EXPECT_GE(Failures, 7u);
}

// The next start refuses a journal record whose name is longer than a record
// may carry, is not printable ASCII, or whose attributes no save uses: a save
// that would need one writes nothing, so no journal it leaves can be refused.
TEST_F(SaveChangesTest, ASaveWhoseJournalTheNextStartWouldRefuseWritesNothing) {
  const std::u16string Accented = u"R\u00E9glage";
  DescribePages();
  B.AddVariable(41, Accented, kTestVarGuid, 2).Flags = VARIABLE_FLAG_EFI_VARIABLE;
  PutStartValues();
  Put(Accented, kTestVarGuid, {1, 1});
  Load();
  Edit();
  uint8_t Two[2] = {2, 2};
  ASSERT_EQ(VarCacheSetValue(41, 0, 2, Two), EFI_SUCCESS);
  Writes.clear();
  EXPECT_EQ(VarCacheSaveAll(), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(WrittenNames().empty());
  EXPECT_EQ(Stored(Accented, kTestVarGuid), (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), U16s({3}));

  // The journal itself lays out no record the next start refuses.
  const std::u16string LongName(SAVE_JOURNAL_MAX_NAME, u'L');
  struct Case {
    const char16_t *Name;
    UINT32 Attributes;
  } Cases[] = {
      {LongName.c_str(), 7},                   // no room for the terminator
      {u"R\u00E9glage", 7},                    // not printable ASCII
      {u"Tab\tbed", 7},                        // a control character
      {u"Timeout", EFI_VARIABLE_NON_VOLATILE}, // no boot-service access
      {u"Timeout", 6},                         // volatile
      {u"Timeout", 0x27},                      // authenticated writes
  };
  for (const Case &C : Cases) {
    SAVE_JOURNAL Journal = {};
    SAVE_JOURNAL_RECORD *Record = nullptr;
    uint8_t Data[2] = {1, 2};
    ASSERT_EQ(SaveJournalAdd(&Journal, C.Name, &kGlobalGuid, C.Attributes, 2, Data, &Record),
              EFI_SUCCESS);
    Record->Journaled = TRUE;
    std::u16string Name(C.Name);
    EXPECT_EQ(SaveJournalStore(&Journal), EFI_INVALID_PARAMETER)
        << std::string(Name.begin(), Name.end()) << " " << C.Attributes;
    EXPECT_FALSE(sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, nullptr));
    SaveJournalFree(&Journal);
  }
}

// Before the settings record is first stored, the cache holds only the fields
// written so far: the save stores the whole record, and a reset in the middle
// of it leaves a journal the next start applies.
TEST_F(SaveChangesTest, TheFirstSaveOfTheSettingsStoresTheWholeRecord) {
  DescribePages();
  PutStartValues();
  EFI_GUID Settings = kSettingsGuid;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"ORNHLXSetup"), &Settings, 0, 0, nullptr),
            EFI_SUCCESS);
  Load();
  std::vector<uint8_t> Hash(40, 0x5A);
  ASSERT_EQ(VarCacheSetValue(VARIDX_ENGINE_SETTINGS, 40, Hash.size(), Hash.data()), EFI_SUCCESS);
  ASSERT_LT(gVariableCache[VARIDX_ENGINE_SETTINGS].Size, (UINT64)ENGINE_SETTINGS_SIZE);
  std::vector<uint8_t> Journal;
  gBeforeWrite = [&](size_t, const std::u16string &Name) {
    if (Name == u"ORNHLXSetup") {
      sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, &Journal);
    }
  };
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  gBeforeWrite = nullptr;
  std::vector<uint8_t> Record = Stored(u"ORNHLXSetup", kSettingsGuid);
  ASSERT_EQ(Record.size(), (size_t)ENGINE_SETTINGS_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(Record.begin() + 40, Record.begin() + 80), Hash);
  EXPECT_EQ(Record[80], 0);

  ASSERT_FALSE(Journal.empty()) << "the settings were journaled";
  ASSERT_EQ(
      sim::PutVariable(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, SAVE_JOURNAL_ATTRIBUTES, Journal),
      EFI_SUCCESS);
  EXPECT_EQ(SaveRecoverJournal(), EFI_SUCCESS);
  EXPECT_FALSE(sim::GetVariableData(SAVE_JOURNAL_NAME, gOrnSaveJournalGuid, nullptr));
}

UINT8 Decline(const SAVE_CONFIRMATION *, UINT8) {
  return 1;
}
BOOLEAN NoSubmit() {
  return TRUE;
}

TEST_F(SaveChangesTest, DeclinedOrBlockedSavesTouchNothing) {
  DescribePages();
  PutStartValues();
  Load();
  Edit();
  SAVE_SERVICES Services = {};
  Services.Confirm = Decline;
  SaveSetServices(&Services);
  Writes.clear();
  EXPECT_FALSE(SaveChangesAndExit());
  EXPECT_EQ(gLastSaveStatus, EFI_ABORTED);
  EXPECT_FALSE(DiscardChangesWithConfirm());
  EXPECT_EQ(VarCacheDiscardChanges(TRUE, 0), (EFI_STATUS)1);
  Services.Confirm = nullptr;
  Services.FormsCheckNoSubmit = NoSubmit;
  SaveSetServices(&Services);
  EXPECT_FALSE(VarCacheSaveChanges(SaveGetConfirmation(SaveConfirmSaveValues)));
  EXPECT_EQ(gLastSaveStatus, EFI_ACCESS_DENIED);
  EXPECT_EQ(VarCacheSaveAll(), EFI_ACCESS_DENIED);
  EXPECT_TRUE(Writes.empty());
  EXPECT_EQ(Cached(kTuning)[0], 0x51);
  EXPECT_FALSE(gSavePending || gSetupExitRequested);
  EXPECT_EQ(MilestoneCount(ORN_BEFORE_SAVE_EVENT_GUID), 0u);
}

TEST_F(SaveChangesTest, DiscardRereadsTheStoresAndPutsBackTheLanguage) {
  DescribePages();
  PutStartValues();
  Put(u"PlatformLang", kGlobalGuid, {'e', 'n', '-', 'U', 'S', 0});
  Load();
  Edit();
  // The language is written at once when the user picks one.
  const uint8_t French[] = {'f', 'r', '-', 'F', 'R', 0};
  ASSERT_EQ(VarWrite(VARIDX_LANGUAGE, French, sizeof(French)), EFI_SUCCESS);
  gSavePending = TRUE;
  EXPECT_EQ(VarCacheDiscardChanges(FALSE, 0), EFI_SUCCESS);
  EXPECT_EQ(Cached(kTuning), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), U16s({3}));
  EXPECT_EQ(Stored(u"PlatformLang", kGlobalGuid),
            (std::vector<uint8_t>{'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_EQ(Cached(VARIDX_LANGUAGE), (std::vector<uint8_t>{'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_FALSE(gSavePending);
  EXPECT_FALSE(gValuesChanged);
  EXPECT_EQ(MilestoneCount(ORN_SETUP_DISCARD_EVENT_GUID), 1u);

  // After save and exit a discard keeps the pending reset.
  Edit();
  ASSERT_TRUE(SaveChangesAndExit());
  EXPECT_TRUE(DiscardChangesWithConfirm());
  EXPECT_TRUE(gSavePending);
  EXPECT_FALSE(gSetupExitRequested);
}

TEST_F(SaveChangesTest, PagesAreSavedAndDiscardedWithTheirSubmenusOnce) {
  DescribePages();
  // Page 1 leads to page 2, which leads back to page 1.
  B.AddControl(1).TargetPageIndex = 2;
  B.AddPage(0, 0x11, 0x31).HiiHandle = PageHandle();
  Question(kTuning, kTuningVarStore, 5, 0, 0);
  B.AddControl(1).TargetPageIndex = 1;
  PutStartValues();
  Load();
  uint8_t Edits[8] = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
  ASSERT_EQ(VarCacheSetValue(kTuning, 0, 8, Edits), EFI_SUCCESS);
  Writes.clear();
  ASSERT_EQ(PageSaveChanges(1), EFI_SUCCESS);
  EXPECT_TRUE(VisitedPagesContains(1) && VisitedPagesContains(2));
  // Three questions on Tuning, each written once: bytes 0, 1 and 5 reach the store.
  size_t TuningWrites = 0;
  for (const VariableWrite &W : Writes) {
    TuningWrites += W.Name == u"Tuning" ? 1 : 0;
  }
  EXPECT_EQ(TuningWrites, 3u);
  EXPECT_EQ(Stored(u"Tuning", kTestVarGuid),
            (std::vector<uint8_t>{0x61, 0x62, 3, 4, 5, 0x66, 7, 8}));
  // The edits no question of these pages owns stay in the cache.
  EXPECT_EQ(Cached(kTuning)[2], 0x63);
  VisitedPagesClear();

  // Discarding page 2 reloads only its question.
  uint8_t Again[8] = {0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78};
  ASSERT_EQ(VarCacheSetValue(kTuning, 0, 8, Again), EFI_SUCCESS);
  ASSERT_EQ(PageDiscardChanges(2), EFI_SUCCESS);
  std::vector<uint8_t> AfterDiscard = Cached(kTuning);
  // Page 2 leads to page 1 too: bytes 0, 1 and 5 come back from the store.
  EXPECT_EQ(AfterDiscard, (std::vector<uint8_t>{0x61, 0x62, 0x73, 0x74, 0x75, 0x66, 0x77, 0x78}));

  CONTROL_INFO *Control = nullptr;
  EXPECT_EQ(PageGetControl(0, 0, &Control), EFI_NOT_FOUND);
  EXPECT_EQ(PageGetControl(1, 99, &Control), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PageGetControl(9, 0, &Control), EFI_INVALID_PARAMETER);
  UINTN Count = 0;
  EXPECT_EQ(PageGetControlCount(2, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
}

// The legacy order page took hard disk 2 out of its group: the store gets it
// back as a disabled entry, its device goes to DisabledDevs, the cache keeps
// the marker, and the round trip through the stores keeps all of it.
TEST_F(SaveChangesTest, LegacyOrderKeepsRemovedDevicesAsDisabledEntries) {
  DescribePages();
  InstallLegacyDevices();
  static const uint8_t BbsPath[] = {
      BBS_DEVICE_PATH, BBS_BBS_DP, 8, 0, 2, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  LEGACY_DEVICE_ENTRY Devices[2] = {};
  Devices[0].BbsIndex = 1;
  Devices[1].BbsIndex = 2;
  Options[0].OptionNumber = 1;
  Options[0].Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
  Options[0].DevicePath = (VOID *)BbsPath;
  Options[0].DeviceCount = 2;
  Options[0].Devices = Devices;
  gBootOptions = Options;
  gBootOptionCount = 1;
  gBootDisabledMarker = 0xFFFF;
  Put(u"BootOrder", kGlobalGuid, U16s({1}));
  Put(u"LegacyDevOrder", ORN_LEGACY_DEV_ORDER_GUID, Group(BBS_HARDDISK, {1, 2}));
  Load();
  uint16_t Marker = 0xFFFF;
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, VARIDX_LEGACY_DEV_ORDER, 8, 2, &Marker),
            EFI_SUCCESS);

  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", ORN_LEGACY_DEV_ORDER_GUID), Group(BBS_HARDDISK, {1, 0xFF02}));
  EXPECT_EQ(Stored(u"DisabledDevs", ORN_DISABLED_DEVS_GUID), DevicePaths[1]);
  EXPECT_EQ(Cached(VARIDX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {1, 0xFFFF}));
  EXPECT_EQ(MilestoneCount(ORN_BOOT_ORDER_CHANGED_EVENT_GUID), 1u);

  // The next boot reads the disabled entry back as the marker; saving again changes nothing.
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIDX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {1, 0xFFFF}));
  ASSERT_EQ(VarCacheSaveAll(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"LegacyDevOrder", ORN_LEGACY_DEV_ORDER_GUID), Group(BBS_HARDDISK, {1, 0xFF02}));
  EXPECT_EQ(MilestoneCount(ORN_BOOT_ORDER_CHANGED_EVENT_GUID), 1u);
}

/// The #id a string of the driver's package is fixed at; -1 when it has none.
int PinnedId(const std::string &Source, const std::string &Name) {
  size_t At = Source.find("#string " + Name + " ");
  size_t End = At == std::string::npos ? At : Source.find('\n', At);
  if (At == std::string::npos) {
    return -1;
  }
  std::string Line = Source.substr(At, End - At);
  size_t Id = Line.find("#id ");
  return Id == std::string::npos ? -1 : std::stoi(Line.substr(Id + 4), nullptr, 0);
}

TEST(SaveConfirmations, UseTheEnginesStrings) {
  std::string Source =
      support::ReadFileText(std::string(ORN_SOURCE_DIR) + "/resources/strings/OrnSetup.str");
  ASSERT_FALSE(Source.empty());
#define ROW(Row, Title, Message)                                                                   \
  { Row, #Title, Title, #Message, Message }
  const struct {
    UINTN Row;
    const char *TitleName;
    UINT16 Title;
    const char *MessageName;
    UINT16 Message;
  } Rows[] = {
      ROW(SaveConfirmLoadPrevious, STR_LOAD_PREVIOUS_VALUES, STR_LOAD_PREVIOUS_VALUES_QUERY),
      ROW(SaveConfirmLoadFailSafe, STR_LOAD_FAILSAFE_DEFAULTS, STR_LOAD_FAILSAFE_DEFAULTS_QUERY),
      ROW(SaveConfirmLoadOptimized, STR_LOAD_OPTIMIZED_DEFAULTS, STR_LOAD_OPTIMIZED_DEFAULTS_QUERY),
      ROW(SaveConfirmSaveValues, STR_SAVE_SETUP_VALUES, STR_SAVE_CONFIGURATION_QUERY),
      ROW(SaveConfirmSaveAndExit, STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT_QUERY),
      ROW(SaveConfirmExitWithoutSaving, STR_EXIT_WITHOUT_SAVING, STR_QUIT_WITHOUT_SAVING_QUERY),
      ROW(SaveConfirmSaveAndReset, STR_SAVE_AND_RESET, STR_SAVE_AND_RESET_QUERY),
      ROW(SaveConfirmResetWithoutSaving, STR_RESET_WITHOUT_SAVING, STR_RESET_WITHOUT_SAVING_QUERY),
  };
#undef ROW
  std::string Unpinned;
  for (const auto &R : Rows) {
    const SAVE_CONFIRMATION *C = SaveGetConfirmation(R.Row);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Handle, ~0ull);
    const std::pair<const char *, std::pair<UINT16, UINT16>> Strings[] = {
        {R.TitleName, {C->TitleStringId, R.Title}},
        {R.MessageName, {C->MessageStringId, R.Message}}};
    for (const auto &S : Strings) {
      // Driver code can only name strings whose ids are fixed.
      if (PinnedId(Source, S.first) < 0) {
        Unpinned += std::string(" ") + S.first + " #id " + std::to_string(S.second.first);
        continue;
      }
      EXPECT_EQ(S.second.first, S.second.second) << S.first;
    }
  }
  EXPECT_EQ(SaveGetConfirmation(SaveConfirmCount), nullptr);
  EXPECT_TRUE(Unpinned.empty()) << "OrnSetup.str must fix these ids:" << Unpinned;
}

} // namespace
} // namespace engine_test
