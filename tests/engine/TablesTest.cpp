// The engine tables: lookups over the setup data's copies, the builders of a
// parse, their assembly into run-time tables and taking them apart again.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/setupdata/SetupData.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "tests/support/UefiFixture.h"
#include "tools/setupdata/SetupDataBuilder.h"

namespace {

// The GUIDs differ in their first field only, so a compare has to look at it. kMissing is never
// put into a table.
constexpr EFI_GUID kMain = {0x5A000001, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kPlatform = {0x5A000002, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kMissing = {0x5A000003, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kVendor = {0x5A000004, 0x1111, 0x4222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Tables are made in two ways: UseBlob parses setup data from a byte blob, and BuildTables fills
// the builders by hand and assembles them. Both end in the same globals, which TearDown resets so
// that no test sees another's tables.
class TablesTest : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    PlatformLibInit(nullptr, St);
  }
  // The engine's tables are released before the base class is torn down. gPageArea is cleared
  // because after UseBlob it can point into Blob, which dies with the fixture.
  void TearDown() override {
    VarCacheFree();
    FormTablesFree();
    SetupDataFree();
    gPageArea = nullptr;
    SimTest::TearDown();
  }

  /// Points the engine at a blob as LoadSetupData would and parses it.
  void UseBlob(std::vector<uint8_t> Bytes) {
    // The bytes are moved into a member first, because the parsed tables point into them and must
    // outlive this call. ParseSetupData takes no arguments, so both globals have to be set before
    // it.
    Blob = std::move(Bytes);
    gPageArea = Blob.data();
    gSetupDataSize = Blob.size();
    ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  }

  static VARIABLE_INFO Variable(const char16_t *Name, UINT32 VarStoreId, UINT64 Handle) {
    VARIABLE_INFO V{};
    V.VendorGuid = kVendor;
    // The length is in bytes and includes the NUL: "First" copies 2 * 5 + 2 = 12. The name must
    // fit into the record's Name array.
    std::memcpy(V.Name, Name, 2 * std::char_traits<char16_t>::length(Name) + 2);
    V.VarStoreId = VarStoreId;
    V.HiiHandle = Handle;
    V.Size = 4;
    return V;
  }

  /// A page of Controls control records (DefaultSize 2, one default entry each).
  void AddPage(TABLE_BUILDER *Into, UINT64 Handle, UINT16 FormSetIndex, UINT16 FormId,
               UINT16 PageIndex, UINT32 Controls, bool ViaPageRecordAppend = true) {
    UINT8 Head[40] = {};
    PAGE_INFO P{};
    P.HiiHandle = Handle;
    P.FormSetIndex = FormSetIndex;
    P.FormId = FormId;
    P.PageIndex = PageIndex;
    std::memcpy(Head, &P, sizeof(P));
    TABLE_BUILDER Page{};
    // The first append to an empty page builder has to be the whole page head. Each later append
    // adds a 4-byte control offset and raises the ControlCount in the head.
    ASSERT_EQ(BuilderAppend(&Page, Head, sizeof(Head)), EFI_SUCCESS);
    EXPECT_EQ(Page.Used, sizeof(PAGE_INFO));
    for (UINT32 I = 0; I < Controls; I++) {
      // The size is the 64-byte fixed part, two defaults of 2 bytes and one 4-byte default entry,
      // 72 bytes in all.
      std::vector<UINT8> Record(CONTROL_INFO_SIZE(2, 1), 0);
      CONTROL_INFO C{};
      C.HiiHandle = Handle;
      C.QuestionId = (UINT16)(0x100 + I);
      C.PageIndex = PageIndex;
      C.DefaultCount = 1;
      C.ValueSize = C.DefaultSize = 2;
      std::memcpy(Record.data(), &C, sizeof(C));
      // The defaults follow the fixed part back to back, so with a DefaultSize of 2 the first is
      // at byte 64 and the second at byte 66.
      Record[sizeof(C)] = 0xAA;     // manufacturing default
      Record[sizeof(C) + 2] = 0x55; // standard default
      UINT32 Offset = 0;
      // The record itself goes into the control area shared by all pages; the page keeps only the
      // offset returned here.
      ASSERT_EQ(ControlAreaAppend(Record.data(), (UINT32)Record.size(), &Offset), EFI_SUCCESS);
      ASSERT_EQ(BuilderAppend(&Page, &Offset, sizeof(Offset)), EFI_SUCCESS);
    }
    // Nothing here sets ControlCount, so the value shows that BuilderAppend counted the offsets.
    EXPECT_EQ(reinterpret_cast<PAGE_INFO *>(Page.Buffer)->ControlCount, Controls);
    if (ViaPageRecordAppend) {
      // The page record is copied, so its builder can be freed at once. In the other branch the
      // plain assignment hands the buffer over to *Into, and freeing Page there would leave that
      // builder dangling.
      ASSERT_EQ(PageRecordAppend(Page.Buffer, Page.Used), EFI_SUCCESS);
      BuilderFree(&Page);
    } else {
      *Into = Page;
    }
  }

  /// Main page 0 and pages 1 and 2 of two form sets; three variables.
  void BuildTables() {
    // The start value is not a possible result, so reading 0 proves that the index was stored.
    UINT16 Index = 0xFFFF;
    ASSERT_EQ(FormSetGuidFindOrAdd(&kMain, 0, 0, &Index), EFI_SUCCESS);
    EXPECT_EQ(Index, 0);
    ASSERT_EQ(FormSetGuidFindOrAdd(&kPlatform, 1, 0, &Index), EFI_SUCCESS);
    EXPECT_EQ(Index, 1);
    ASSERT_EQ(FormSetGuidFindOrAdd(&kPlatform, 1, 2, &Index), EFI_SUCCESS);
    EXPECT_EQ(Index, 2) << "equal only when all three fields are";
    ASSERT_EQ(FormSetGuidFindOrAdd(&kPlatform, 1, 0, &Index), EFI_SUCCESS);
    EXPECT_EQ(Index, 1);
    // Page 0 goes into its own builder and the other pages into the common page list. Its one
    // control is appended first and so takes offset 0 of the control area.
    AddPage(&gMainPageBuilder, 0x99, 0, 1, 0, 1, false);
    AddPage(nullptr, 0x10, 1, 7, 1, 2);
    AddPage(nullptr, 0x10, 2, 8, 2, 0);
    // The ids run 0x1000, 0x1001, 0x1000 and the names First, First, Second, so neither an id nor
    // a name is unique in the table.
    for (UINT32 V = 0; V < 3; V++) {
      VARIABLE_INFO Info = Variable(V == 2 ? u"Second" : u"First", 0x1000 + V % 2, 0x10);
      ASSERT_EQ(VarTableAddEntry(&Info), EFI_SUCCESS);
      EXPECT_EQ(gLastVariableIndex, V);
    }
    ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
    ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
    ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  }

  std::vector<uint8_t> Blob;
};

TEST_F(TablesTest, AssembledTablesReadBackThroughTheirOffsets) {
  BuildTables();
  ASSERT_EQ(PageTableGetCount(), 3u);
  // Page 0 follows the offset list: count and three offsets.
  UINT32 First;
  std::memcpy(&First, gPageTable + 1, sizeof(First));
  // A 4-byte count and three 4-byte offsets take 16 bytes, and the offset is measured from the
  // start of the page table.
  EXPECT_EQ(First, 16u);
  for (UINT16 P = 0; P < 3; P++) {
    ASSERT_NE(PageTableGetRecord(P), nullptr);
    EXPECT_EQ(PageTableGetRecord(P)->PageIndex, P);
  }
  EXPECT_EQ(PageTableGetRecord(0)->HiiHandle, 0x99u);
  PAGE_INFO *Page = PageTableGetRecord(1);
  ASSERT_EQ(Page->ControlCount, 2u);
  // The page has controls 0 and 1, so index 2 is the first one out of range and must give null
  // rather than a pointer past the list.
  EXPECT_EQ(PageGetControl(Page, 2), nullptr);
  CONTROL_INFO *C = PageGetControl(Page, 1);
  EXPECT_EQ(C->QuestionId, 0x101);
  EXPECT_EQ(ControlGetRecordSize(C), 64u + 2 * 2 + 4);
  EXPECT_EQ(*ControlGetMfgDefault(C), 0xAA);
  EXPECT_EQ(*ControlGetStdDefault(C), 0x55);
  // Records start on 8-byte boundaries: 72-byte records at 0, 72, 144.
  UINT32 *Offsets = PageGetControlOffsets(Page);
  // The offsets count from the start of the shared area, not of the page. The main page's control
  // fills bytes 0 to 71, so this page starts at 72, and three records of 72 bytes make 216.
  EXPECT_EQ(Offsets[0], 72u);
  EXPECT_EQ(Offsets[1], 144u);
  EXPECT_EQ(gControlAreaUsed, 216u);

  ASSERT_EQ(VarTableGetCount(), 3u);
  EXPECT_EQ(VarTableGetInfo(3), nullptr);
  EXPECT_EQ(std::u16string(VarTableGetName(2)), u"Second");
  EXPECT_TRUE(CompareGuid(VarTableGetGuid(1), &kVendor));
  ASSERT_EQ(FormSetGuidGetCount(), 3u);
  EXPECT_EQ(FormSetGuidGetRecord(2)->SubClass, 2);
  EXPECT_EQ(FormSetGuidGetRecord(3), nullptr);
}

TEST_F(TablesTest, PageLookupsMatchFormSetAndFormInTableOrder) {
  BuildTables();
  UINT16 Found = 0xEEEE;
  // Two form sets share this GUID. Form 8 is on page 2, which belongs to the second of them, so
  // the search must not stop at the first form set. With the GUID alone the earlier page 1 wins.
  EXPECT_EQ(PageFindByFormSetAndForm(&kPlatform, 8, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, 2);
  EXPECT_EQ(PageFindByFormSetGuid(&kPlatform, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, 1);
  // A page of a removed form set (handle 0) is skipped by the form lookup only.
  PageTableGetRecord(1)->HiiHandle = 0;
  EXPECT_EQ(PageFindByFormSetAndForm(&kPlatform, 7, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PageFindByFormSetGuid(&kPlatform, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, 1);
  // After a failed lookup the output keeps this value, so callers must check the status before
  // using the index. Form 8 does exist, but not under kMain, so the last lookup fails on the form
  // set.
  Found = 0xEEEE;
  EXPECT_EQ(PageFindByFormSetGuid(&kMissing, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PageFindByFormSetAndForm(&kMain, 8, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Found, 0xEEEE);
}

TEST_F(TablesTest, VarStoreLookupNeedsTheControlsHandleAndTheId) {
  BuildTables();
  CONTROL_INFO Control{};
  Control.HiiHandle = 0x10;
  UINT32 Index = 77;
  EXPECT_EQ(VarTableFindByVarStoreId(0x1001, &Control, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u) << "the first of the matching entries";
  // The id is still in the table, but under handle 0x10. Ids are unique only within one handle, so
  // another handle must not match, and Index is left alone.
  Control.HiiHandle = 0x11;
  Index = 77;
  EXPECT_EQ(VarTableFindByVarStoreId(0x1001, &Control, &Index), EFI_NOT_FOUND);
  EXPECT_EQ(Index, 77u);
}

TEST_F(TablesTest, EmptyTablesYieldNoRecords) {
  setupdata::SetupDataBuilder B(kMain);
  // A blob without form sets, pages or variables still has to parse, and each lookup over it must
  // fail cleanly instead of reading a first record that is not there.
  UseBlob(B.Build());
  EXPECT_EQ(VarTableGetCount(), 0u);
  EXPECT_EQ(VarTableGetInfo(0), nullptr);
  EXPECT_EQ(PageTableGetRecord(0), nullptr);
  EXPECT_EQ(FormSetGuidGetRecord(0), nullptr);
  UINT16 Page = 5;
  EXPECT_EQ(PageFindByFormSetGuid(&kMain, &Page), EFI_INVALID_PARAMETER);
  CONTROL_INFO Control{};
  UINT32 Index = 5;
  EXPECT_EQ(VarTableFindByVarStoreId(0, &Control, &Index), EFI_NOT_FOUND);
  // Nothing built: the GUID table is dropped, the others are empty.
  ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
  EXPECT_EQ(gFormSetGuidTable, nullptr);
  ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
  EXPECT_EQ(VarTableGetCount(), 0u);
  ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  // Slot 0 is reserved for the main page even when its builder is empty, so pages from the common
  // list start at 1.
  EXPECT_EQ(PageTableGetCount(), 1u) << "the main page's slot";
}

TEST_F(TablesTest, TheSetupDataCopiesAreReadLikeRebuiltTables) {
  setupdata::SetupDataBuilder B(kMain);
  B.AddFormSet(kMain);
  B.AddFormSet(kPlatform, 1, 0, 0x100);
  // The builder returns the new record, so fields it does not take as arguments can be set on it.
  // The variable goes to a fixed index, and the slots below it are filled with zeroed records.
  B.AddVariable(VARIDX_TIMEOUT, u"Timeout", kVendor, 2).VarStoreId = 0x22;
  B.AddPage(0, 1, 0x20).HiiHandle = 1;
  // The page needs a handle other than 0, since the lookup by form set and form skips pages whose
  // handle is 0.
  B.AddPage(1, 9, 0x21).HiiHandle = 1;
  // The control belongs to the page added last, which is why it is read back from page 1 below.
  B.AddControl(3).VariableIndex = VARIDX_TIMEOUT;
  UseBlob(B.Build());
  UINT16 Page = 0;
  EXPECT_EQ(PageFindByFormSetAndForm(&kPlatform, 9, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page, 1);
  EXPECT_EQ(PageGetControl(PageTableGetRecord(1), 0)->VariableIndex, (UINT32)VARIDX_TIMEOUT);
  EXPECT_EQ(std::u16string(VarTableGetName(VARIDX_TIMEOUT)), u"Timeout");
  EXPECT_EQ(VarTableGetName(0)[0], 0) << "gaps are zeroed records";

  // Taken apart and assembled again, the built-in tables read the same.
  ASSERT_EQ(FormTablesTakeApart(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  // The assembled tables are memory of their own and no longer lie inside the setup data, which
  // stays unchanged as the source to fall back on.
  EXPECT_NE(gVariableTable, gSetupVariableTable);
  EXPECT_NE(gPageArea, gSetupData);
  EXPECT_EQ(PageFindByFormSetAndForm(&kPlatform, 9, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page, 1);
  EXPECT_EQ(PageGetControl(PageTableGetRecord(1), 0)->VariableIndex, (UINT32)VARIDX_TIMEOUT);
  EXPECT_EQ(std::u16string(VarTableGetName(VARIDX_TIMEOUT)), u"Timeout");
  EXPECT_EQ(FormSetGuidGetRecord(1)->Class, 1);

  // Freeing points the tables back at the setup data.
  FormTablesFree();
  // Each table goes back to the copy found by the parse and not to null, so lookups keep working
  // after the assembled tables are freed.
  EXPECT_EQ(gVariableTable, gSetupVariableTable);
  EXPECT_EQ(gFormSetGuidTable, gSetupFormSetGuidTable);
  EXPECT_EQ(gFormSetGuidFirst, gSetupFormSetGuidFirst);
  EXPECT_EQ(gPageTable, gSetupPageTable);
  EXPECT_EQ(gControlArea, gSetupControlArea);
}

TEST_F(TablesTest, TakenApartAndRebuiltTablesAreEqual) {
  BuildTables();
  // Collects the page records with their control offsets, then the variables, then the form set
  // GUIDs. The order matters, because the comparison below cuts a record out by its position.
  auto Snapshot = [] {
    std::vector<uint8_t> All;
    for (UINT32 P = 0; P < PageTableGetCount(); P++) {
      PAGE_INFO *Page = PageTableGetRecord(P);
      const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Page);
      All.insert(All.end(), Bytes, Bytes + sizeof(PAGE_INFO) + 4 * Page->ControlCount);
    }
    for (UINT32 V = 0; V < VarTableGetCount(); V++) {
      const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(VarTableGetInfo(V));
      All.insert(All.end(), Bytes, Bytes + sizeof(VARIABLE_INFO));
    }
    const UINT8 *Guids = reinterpret_cast<const UINT8 *>(gFormSetGuidFirst);
    All.insert(All.end(), Guids, Guids + FormSetGuidGetCount() * sizeof(FORM_SET_GUID_INFO));
    return All;
  };
  std::vector<uint8_t> Before = Snapshot();
  // FormTablesTakeApart copies into the builders and leaves the old tables allocated, and the
  // later builds replace the globals. The pointers are saved here because the caller has to free
  // the old tables itself.
  UINT8 *OldPages = gPageArea;
  VARIABLE_TABLE *OldVariables = gVariableTable;
  FORM_SET_GUID_TABLE *OldGuids = gFormSetGuidTable;
  ASSERT_EQ(FormTablesTakeApart(), EFI_SUCCESS);
  // A re-parse adds to the builders as the first parse did.
  VARIABLE_INFO Extra = Variable(u"Extra", 0x2000, 0x20);
  ASSERT_EQ(VarTableAddEntry(&Extra), EFI_SUCCESS);
  // The three old variables are back in the builder with their indexes, so the new one gets 3 and
  // references held by controls stay valid.
  EXPECT_EQ(gLastVariableIndex, 3u);
  UINT16 Index = 0;
  ASSERT_EQ(FormSetGuidFindOrAdd(&kPlatform, 1, 2, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 2) << "the taken-apart records are found";
  ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  // The old tables are released only after all three new ones are in place, so the globals do not
  // point at freed memory in between.
  FreeAndNull(&OldPages);
  FreeAndNull(&OldVariables);
  FreeAndNull(&OldGuids);
  ASSERT_EQ(VarTableGetCount(), 4u);
  EXPECT_EQ(std::u16string(VarTableGetName(3)), u"Extra");
  std::vector<uint8_t> After = Snapshot();
  // The only expected change is the extra variable. It comes last among the variables, right where
  // the three GUID records begin in Before, so one VARIABLE_INFO is cut out at that position.
  After.erase(After.begin() + (ptrdiff_t)(Before.size() - 3 * sizeof(FORM_SET_GUID_INFO)),
              After.begin() + (ptrdiff_t)(Before.size() - 3 * sizeof(FORM_SET_GUID_INFO) +
                                          sizeof(VARIABLE_INFO)));
  EXPECT_EQ(After, Before);
  UINT32 First;
  std::memcpy(&First, gPageTable + 1, sizeof(First));
  EXPECT_EQ(First, 16u) << "page 0 follows the offset list after a rebuild";
}

TEST_F(TablesTest, ANewVariableCountResizesTheCacheArrays) {
  BuildTables();
  // A cache of three entries matching the three variables, of which only entry 1 holds data.
  gVariableCache = static_cast<VAR_CACHE_ENTRY *>(MemAllocZeroed(3 * sizeof(VAR_CACHE_ENTRY)));
  gVariableCacheCount = 3;
  gVariableCache[1].Buffer = MemAllocZeroed(4);
  gVariableCache[1].Size = 4;
  // The address is kept to show that resizing carries the buffer over and does not replace it.
  VOID *Kept = gVariableCache[1].Buffer;
  UINT8 *OldPages = gPageArea;
  VARIABLE_TABLE *OldVariables = gVariableTable;
  FORM_SET_GUID_TABLE *OldGuids = gFormSetGuidTable;
  ASSERT_EQ(FormTablesTakeApart(), EFI_SUCCESS);
  VARIABLE_INFO Extra = Variable(u"Extra", 0x2000, 0x20);
  ASSERT_EQ(VarTableAddEntry(&Extra), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildGuidTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
  ASSERT_EQ(FormTablesBuildPageArea(), EFI_SUCCESS);
  FreeAndNull(&OldPages);
  FreeAndNull(&OldVariables);
  FreeAndNull(&OldGuids);
  // Nothing here touches the cache, so it was the assembly of the tables that took it from three
  // entries to four. The old entries keep their index and the new one starts zeroed.
  EXPECT_EQ(gVariableCacheCount, 4u);
  EXPECT_EQ(gVariableCache[1].Buffer, Kept);
  EXPECT_EQ(gVariableCache[3].Buffer, nullptr);
  EXPECT_EQ(gVariableCache[3].Size, 0u);
}

TEST_F(TablesTest, ReuseModeOverwritesOnlyAFreeRecordOfTheSameSize) {
  // The sizes are 64 bytes, and 64 + 2 * 4 + 4 = 76 bytes, which the area rounds up to 80.
  std::vector<UINT8> Small(CONTROL_INFO_SIZE(0, 0), 0), Large(CONTROL_INFO_SIZE(4, 1), 0);
  // The handle is the first field and little-endian, so setting byte 0 gives both records a handle
  // other than 0.
  Small[0] = Large[0] = 1; // handle 1
  UINT32 A = 0, B = 0, C = 0, D = 0;
  ASSERT_EQ(ControlAreaAppend(Small.data(), (UINT32)Small.size(), &A), EFI_SUCCESS);
  ASSERT_EQ(ControlAreaAppend(Large.data(), (UINT32)Large.size(), &B), EFI_SUCCESS);
  EXPECT_EQ(A, 0u);
  EXPECT_EQ(B, 64u) << "a 64-byte record; the next starts on the next 8-byte boundary";
  EXPECT_EQ(gControlAreaUsed, 64u + 80u);
  // A handle of 0 marks a control record as free, as it does for a page.
  reinterpret_cast<CONTROL_INFO *>(gControlArea + A)->HiiHandle = 0;
  gTableReuseMode = TRUE;
  ASSERT_EQ(ControlAreaAppend(Large.data(), (UINT32)Large.size(), &C), EFI_SUCCESS);
  EXPECT_EQ(C, 144u) << "the free record is smaller: appended";
  Small[0] = 2;
  // Reusing a record needs the same size, because the records lie back to back and a larger one
  // would run into its neighbour. The offset returned is the old one, and the area does not grow.
  ASSERT_EQ(ControlAreaAppend(Small.data(), (UINT32)Small.size(), &D), EFI_SUCCESS);
  EXPECT_EQ(D, A) << "same size: re-used";
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlArea + A)->HiiHandle, 2u);
  // The mode is a global and would otherwise change how later tests append.
  gTableReuseMode = FALSE;
}

TEST_F(TablesTest, TheControlAreaGrowsInPlaceOfItsRecords) {
  std::vector<UINT8> Record(CONTROL_INFO_SIZE(8, 0), 0);
  UINT32 Offset = 0;
  for (UINT32 I = 0; I < 60; I++) {
    Record[12] = (UINT8)I; // question id
    ASSERT_EQ(ControlAreaAppend(Record.data(), (UINT32)Record.size(), &Offset), EFI_SUCCESS);
    EXPECT_EQ(Offset, 80u * I);
  }
  // Sixty records take 4800 bytes, more than one step of 4096, so the area has grown while they
  // were being added. Offsets stay valid across that, but pointers into the area need not.
  EXPECT_EQ(gControlAreaCapacity, 8192u);
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlArea + 80 * 59)->QuestionId, 59);
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlArea)->QuestionId, 0);
}

// A parse that counted its controls sizes the area once, in the usual steps:
// the records it then appends neither move the area nor grow it.
TEST_F(TablesTest, APresizedControlAreaTakesItsRecordsInPlace) {
  ASSERT_EQ(ControlAreaPresize(80 * 100), EFI_SUCCESS);
  EXPECT_EQ(gControlAreaCapacity, 8192u) << "8000 bytes, rounded up to the 4096-byte step";
  // The address is compared after the appends, since an unchanged capacity alone would not show
  // that the area stayed where it was.
  const UINT8 *Area = gControlArea;
  std::vector<UINT8> Record(CONTROL_INFO_SIZE(8, 0), 0);
  UINT32 Offset = 0;
  for (UINT32 I = 0; I < 100; I++) {
    ASSERT_EQ(ControlAreaAppend(Record.data(), (UINT32)Record.size(), &Offset), EFI_SUCCESS);
    EXPECT_EQ(Offset, 80u * I);
  }
  EXPECT_EQ(gControlArea, Area);
  EXPECT_EQ(gControlAreaCapacity, 8192u);
  // Past the presized room the area grows by its step again, keeping its records.
  reinterpret_cast<CONTROL_INFO *>(gControlArea + 80 * 99)->QuestionId = 99;
  // 102 records fill 8160 of the 8192 bytes. The third append here needs 8240, so the area grows
  // by one step of 4096 to 12288.
  for (UINT32 I = 100; I < 103; I++) {
    ASSERT_EQ(ControlAreaAppend(Record.data(), (UINT32)Record.size(), &Offset), EFI_SUCCESS);
  }
  EXPECT_EQ(gControlAreaCapacity, 12288u);
  EXPECT_EQ(reinterpret_cast<CONTROL_INFO *>(gControlArea + 80 * 99)->QuestionId, 99);
  EXPECT_EQ(ControlAreaPresize(0), EFI_SUCCESS);
  EXPECT_EQ(gControlAreaCapacity, 12288u) << "nothing asked, nothing grown";
}

TEST_F(TablesTest, APresizedPageTakesItsControlOffsetsInPlace) {
  TABLE_BUILDER Page = {};
  EXPECT_EQ(BuilderPresize(&Page, 16), EFI_INVALID_PARAMETER) << "no page head yet";
  UINT8 Head[40] = {}; // a page head with no controls yet
  ASSERT_EQ(BuilderAppend(&Page, Head, sizeof(Head)), EFI_SUCCESS);
  ASSERT_EQ(BuilderPresize(&Page, 4 * 1000), EFI_SUCCESS);
  EXPECT_EQ((Page.Capacity - sizeof(Head)) % 128, 0u) << "grown in the page's 128-byte steps";
  // A thousand offsets need 4000 bytes behind the 40-byte head. In steps of 128 that takes at
  // least 32 of them, a capacity of 4136 or more.
  EXPECT_GT(Page.Capacity, Page.Used + 4 * 1000);
  const UINT8 *Buffer = Page.Buffer;
  for (UINT32 Offset = 0; Offset < 1000; Offset++) {
    ASSERT_EQ(BuilderAppend(&Page, &Offset, sizeof(Offset)), EFI_SUCCESS);
  }
  EXPECT_EQ(Page.Buffer, Buffer);
  EXPECT_EQ(reinterpret_cast<PAGE_INFO *>(Page.Buffer)->ControlCount, 1000u);
  // The position is in bytes, and Used - 4 is where the last offset starts. The values appended
  // were 0 to 999.
  EXPECT_EQ(BuilderU32(&Page, Page.Used - 4), 999u);
  BuilderFree(&Page);
}

TEST_F(TablesTest, TheVariableBeyondTheSupportedCountIsStillAdded) {
  VARIABLE_INFO Info = Variable(u"V", 0, 0);
  // The bound is inclusive, so the loop adds one entry more than the maximum, and the last index
  // equals VARIABLE_TABLE_MAX_ENTRIES.
  for (UINT32 I = 0; I <= VARIABLE_TABLE_MAX_ENTRIES; I++) {
    Info.VarStoreId = I;
    ASSERT_EQ(VarTableAddEntry(&Info), EFI_SUCCESS);
  }
  EXPECT_EQ(gLastVariableIndex, (UINT32)VARIABLE_TABLE_MAX_ENTRIES);
  ASSERT_EQ(FormTablesBuildVariableTable(), EFI_SUCCESS);
  EXPECT_EQ(VarTableGetCount(), (UINT32)VARIABLE_TABLE_MAX_ENTRIES + 1);
  EXPECT_EQ(VarTableGetInfo(VARIABLE_TABLE_MAX_ENTRIES)->VarStoreId,
            (UINT32)VARIABLE_TABLE_MAX_ENTRIES);
}

TEST_F(TablesTest, BuildersRefuseBadArguments) {
  UINT32 Offset = 0;
  UINT8 Bytes[64] = {};
  TABLE_BUILDER Page{};
  EXPECT_EQ(ControlAreaAppend(nullptr, 64, &Offset), EFI_INVALID_PARAMETER);
  // 63 is one byte short of the fixed part of a control record. The two page calls likewise pass
  // one byte less than a page head.
  EXPECT_EQ(ControlAreaAppend(Bytes, 63, &Offset), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PageRecordAppend(Bytes, sizeof(PAGE_INFO) - 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuilderAppend(&Page, Bytes, sizeof(PAGE_INFO) - 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarTableAddEntry(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FormSetGuidFindOrAdd(nullptr, 0, 0, nullptr), EFI_INVALID_PARAMETER);
  // A refused append must not have allocated anything, as the builder is not freed here.
  EXPECT_EQ(Page.Buffer, nullptr);
}

} // namespace
