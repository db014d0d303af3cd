// The variable cache: the storage rule, whole-variable reads and writes by
// index, the rebuild with defaults and markers, byte ranges, the order and
// language encodings.
#include "engine/vars/VariableCache.h"

#include <gtest/gtest.h>

#include "sim/board/Board.h"
#include "tests/engine/VariableCacheFixture.h"
#include "tools/setupdata/Description.h"

namespace engine_test {
namespace {

// A variable counts as plain when its flag word has the 0x1000 bit, or when its index is one the
// engine keeps as plain. Either is enough on its own, so index 55 turns plain once the bit is set.
TEST(StorageRule, PlainVariableByFlagOrEngineIndex) {
  struct Case {
    UINTN Index;
    UINT32 Flags;
    bool Plain;
  };
  // The flagless rows sit in pairs on both sides of each edge: 15 is plain and 16 is not, 21 is
  // not and 22 is, and likewise at 25/26, 46/47 and 54/55. The last rows keep index 30 and vary
  // the flags: 0x2000 and 0x0FFF leave it not plain, while 0x1004 makes it plain although another
  // bit is set too.
  const Case Cases[] = {
      {0, 0, false},       {1, 0, true},       {15, 0, true},      {16, 0, false},
      {21, 0, false},      {22, 0, true},      {25, 0, true},      {26, 0, false},
      {46, 0, false},      {47, 0, true},      {54, 0, true},      {55, 0, false},
      {200, 0, false},     {0, 0x1000, true},  {55, 0x1000, true}, {30, 0x2000, false},
      {30, 0x0FFF, false}, {30, 0x1004, true},
  };
  for (const Case &C : Cases) {
    VARIABLE_INFO Info = {};
    Info.Flags = C.Flags;
    EXPECT_EQ(VarIsUefiVariable(C.Index, &Info), C.Plain)
        << "index " << C.Index << " flags " << std::hex << C.Flags;
  }
  // Without a variable record there are no flags to read, so the index alone decides.
  EXPECT_TRUE(VarIsUefiVariable(7, nullptr));
  EXPECT_FALSE(VarIsUefiVariable(30, nullptr));
}

TEST_F(VarCacheTest, LoadReadsEveryStoreAndKeepsTheNvramCopy) {
  // Store contents have to be in place before Load, because the load is what copies them into the
  // cache.
  Put(u"Timeout", kGlobalGuid, {5, 0});
  Put(u"Zero", kTestVarGuid, {1, 2, 3, 4});
  Load();
  // The cache is indexed by variable number, so its length is the highest described index plus
  // one: 32 + 1 = 33, with the gaps counted.
  ASSERT_EQ(gVariableCacheCount, 33u);
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), std::vector<uint8_t>({5, 0}));
  EXPECT_EQ(Cached(kZero), std::vector<uint8_t>({1, 2, 3, 4}));
  // The HII varstore came through configuration routing from the board's driver.
  EXPECT_EQ(Cached(kSetup), Stored(u"Setup", sim::kSetupVariableGuid));
  // The driver answers with the number text "00A1". Its low byte comes first in the cache, which
  // gives A1 00.
  EXPECT_EQ(Cached(kNvValue), std::vector<uint8_t>({0xA1, 0x00}));
  EXPECT_TRUE(Cached(VARIDX_BOOT_ORDER).empty());
  // The NVRAM copy holds the same bytes in buffers of its own.
  ASSERT_EQ(gNvramCopyCount, 33u);
  ASSERT_EQ(gNvramCopy[VARIDX_TIMEOUT].Size, 2u);
  // Were the two arrays to share a buffer, an edit of the cache would change the NVRAM copy as
  // well, and the two could no longer be told apart.
  EXPECT_NE(gNvramCopy[VARIDX_TIMEOUT].Buffer, gVariableCache[VARIDX_TIMEOUT].Buffer);
}

TEST_F(VarCacheTest, LoadFillsEntriesTheStoresLackFromTheDefaults) {
  Parse();
  // Defaults are looked up by variable index like the cache itself, so the array needs all 33
  // places; a zeroed place means there is no default.
  VAR_CACHE_ENTRY Defaults[33] = {};
  uint8_t TimeoutDefault[2] = {9, 0};
  uint8_t Scratch[3] = {7, 7, 7};
  Defaults[VARIDX_TIMEOUT] = {TimeoutDefault, 2};
  // Scratch is described with 4 bytes, but its default has 3. The entry takes the size of the
  // default and is not padded.
  Defaults[kScratch] = {Scratch, 3};
  Put(u"Zero", kTestVarGuid, {4, 3, 2, 1});
  // The store has four bytes and this default two. The stored value is kept whole; the two are not
  // merged.
  Defaults[kZero] = {TimeoutDefault, 2};
  ASSERT_EQ(VarCacheLoad(&gVariableCache, Defaults), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), std::vector<uint8_t>({9, 0}));
  EXPECT_EQ(Cached(kScratch), std::vector<uint8_t>({7, 7, 7}));
  EXPECT_EQ(Cached(kZero), std::vector<uint8_t>({4, 3, 2, 1})) << "the store wins";
  // The cache must own its buffers, since entries are freed and replaced later, while this default
  // lives on the test's stack.
  EXPECT_NE(gVariableCache[VARIDX_TIMEOUT].Buffer, (VOID *)TimeoutDefault);
}

TEST_F(VarCacheTest, LoadRefusesAnEmptyVariableTable) {
  VAR_CACHE_ENTRY *Array = nullptr;
  // Nothing was parsed in this test, so the variable table is empty and the load stops before it
  // allocates an array.
  EXPECT_EQ(VarCacheLoad(&Array, nullptr), EFI_NOT_READY);
  EXPECT_EQ(Array, nullptr);
  // The table is still empty here, so this status shows that the null array pointer is checked
  // before the table.
  EXPECT_EQ(VarCacheLoad(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VarCacheTest, RebuildKeepsTheComputedPageCount) {
  Put(u"DynamicPageCount", kTestVarGuid, {1, 0, 0, 0, 0, 0, 0, 0});
  Load();
  uint8_t Count[2] = {4, 0};
  // The store still says 1 while the cache now says 4. The second load has to carry the cached 4
  // over instead of reading the 1 back; the upper six bytes stay zero.
  ASSERT_EQ(VarCacheSetValueQuiet(VARIDX_DYNAMIC_PAGE_COUNT, 0, 2, Count), EFI_SUCCESS);
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIDX_DYNAMIC_PAGE_COUNT), std::vector<uint8_t>({4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(VarCacheTest, WriteByIndexReachesTheStoreAndReloadsTheCache) {
  Load();
  uint8_t Timeout[2] = {3, 0};
  // Timeout has no stored value at this point, so the write creates the variable, and the cache
  // entry is refreshed without another Load.
  ASSERT_EQ(VarWrite(VARIDX_TIMEOUT, Timeout, 2), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), std::vector<uint8_t>({3, 0}));
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), std::vector<uint8_t>({3, 0}));
  UINTN Size = 0;
  VOID *Read = VarRead(VARIDX_TIMEOUT, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Size, 2u);
  // VarRead hands out a buffer that the caller has to free.
  FreeAndNull(&Read);

  // Null data with a non-zero size is refused, and so is index 33, the first one past the table.
  // The failed read also sets Size to 0, overwriting the 2 left by the read above.
  EXPECT_EQ(VarWrite(VARIDX_TIMEOUT, nullptr, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarWrite(33, Timeout, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VarRead(33, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
}

TEST_F(VarCacheTest, NeverWrittenAndCacheOnlyVariablesStayOffTheStore) {
  // The variable must be added before Load, which builds and parses the description.
  Description().AddVariable(40, u"Locked", kTestVarGuid, 2).Flags =
      VARIABLE_FLAG_NEVER_WRITTEN | VARIABLE_FLAG_EFI_VARIABLE;
  Load();
  uint8_t Value[2] = {1, 2};
  // The write reports success although nothing reaches the store, so a caller cannot learn from
  // the status whether the value was kept.
  EXPECT_EQ(VarWrite(40, Value, 2), EFI_SUCCESS);
  EXPECT_TRUE(Stored(u"Locked", kTestVarGuid).empty());

  // Two bytes written at offset 1 of an empty entry make it 3 bytes long, and the skipped byte 0
  // becomes zero: {0, 1, 2}. VarRead must then serve this from the cache, as the store has no such
  // variable.
  ASSERT_EQ(VarCacheSetValue(kScratch, 1, 2, Value), EFI_SUCCESS);
  UINTN Size = 0;
  VOID *Read = VarRead(kScratch, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(std::vector<uint8_t>((uint8_t *)Read, (uint8_t *)Read + Size),
            std::vector<uint8_t>({0, 1, 2}));
  FreeAndNull(&Read);
  EXPECT_TRUE(Stored(u"Scratch", kTestVarGuid).empty());
}

TEST_F(VarCacheTest, FailingSetVariableLeavesCacheAndStoreAsTheyWere) {
  Put(u"Timeout", kGlobalGuid, {5, 0});
  Load();
  sim::FailSetVariable(u"Timeout");
  uint8_t Timeout[2] = {3, 0};
  EXPECT_EQ(VarWrite(VARIDX_TIMEOUT, Timeout, 2), EFI_DEVICE_ERROR);
  EXPECT_EQ(Stored(u"Timeout", kGlobalGuid), std::vector<uint8_t>({5, 0}));
  EXPECT_EQ(Cached(VARIDX_TIMEOUT), std::vector<uint8_t>({5, 0}));

  // The language is written at once: a refused write takes the cached code back too.
  static CHAR8 En[] = "en-US";
  static CHAR8 Fr[] = "fr-FR";
  // The language question's value is a row number in this table, while the variable holds the
  // row's code as text: row 0 is en-US, row 1 is fr-FR.
  LANGUAGE_ENTRY Rows[2] = {{En, nullptr, nullptr, 0}, {Fr, nullptr, nullptr, 0}};
  gLanguageTable = Rows;
  gLanguageCount = 2;
  Put(u"PlatformLang", kGlobalGuid, {'e', 'n', '-', 'U', 'S', 0});
  // PlatformLang was put into the store after the first load, so the cache must be rebuilt to see
  // it.
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  sim::FailSetVariable(u"PlatformLang");
  // Cleared right before the write, so that the check below speaks for this write alone: a refused
  // change must not be reported as a change.
  gValuesChanged = FALSE;
  uint16_t Row = 1;
  EXPECT_EQ(VarCacheSetValue(VARIDX_LANGUAGE, 0, 2, &Row), EFI_DEVICE_ERROR);
  EXPECT_EQ(Cached(VARIDX_LANGUAGE), std::vector<uint8_t>({'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_EQ(Stored(u"PlatformLang", kGlobalGuid),
            std::vector<uint8_t>({'e', 'n', '-', 'U', 'S', 0}));
  EXPECT_FALSE(gValuesChanged);
  sim::FailSetVariable(u"");
}

TEST_F(VarCacheTest, TheCachedEntryIsFoundByNameAndGuid) {
  Load();
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  EFI_GUID Guid = sim::kSetupVariableGuid;
  ASSERT_EQ(ZoReadVariable(u"Setup", &Guid, &Buffer, &Size), EFI_SUCCESS);
  // Unlike VarRead, this call gives out the cache's own pointer. The caller must not free it, and
  // it goes stale once the entry's buffer is replaced.
  EXPECT_EQ(Buffer, gVariableCache[kSetup].Buffer) << "the cache's own entry";
  EXPECT_EQ(Size, (UINTN)gVariableCache[kSetup].Size);
  EFI_GUID Other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(ZoReadVariable(u"Setup", &Other, &Buffer, &Size), EFI_NOT_FOUND);
  // The whole name has to match; a leading part such as "Setu" finds nothing.
  EXPECT_EQ(ZoReadVariable(u"Setu", &Guid, &Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(ZoReadVariable(nullptr, &Guid, &Buffer, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(VarCacheTest, ACountedChangeMarksTheOptionNamesChanged) {
  Load();
  gOptionNamesChanged = 0;
  UINT8 Byte = 1;
  ASSERT_EQ(VarCacheSetValueQuiet(kScratch, 0, 1, &Byte), EFI_SUCCESS);
  EXPECT_EQ(gOptionNamesChanged, 0) << "a quiet write is no change";
  ASSERT_EQ(VarCacheSetValue(kSetup, 0, 1, &Byte), EFI_SUCCESS);
  EXPECT_EQ(gOptionNamesChanged, 0) << "nor is one of the engine's bookkeeping variables";
  // Byte 0 of Scratch already holds 1 from the quiet write, yet this write counts. Old and new
  // values are not compared; the write itself is the change.
  ASSERT_EQ(VarCacheSetValue(kScratch, 0, 1, &Byte), EFI_SUCCESS);
  EXPECT_EQ(gOptionNamesChanged, 1);
  // The flag is a global, so it is put back to zero at the end.
  gOptionNamesChanged = 0;
}

TEST_F(VarCacheTest, LanguageQuestionSeesRowsAndStoresCodesAtOnce) {
  static CHAR8 En[] = "en-US";
  static CHAR8 De[] = "de";
  LANGUAGE_ENTRY Rows[2] = {{En, nullptr, nullptr, 0}, {De, nullptr, nullptr, 0}};
  gLanguageTable = Rows;
  gLanguageCount = 2;
  Put(u"PlatformLang", kGlobalGuid, {'e', 'n', '-', 'U', 'S', 0});
  Load();
  // The filler value proves that the read really wrote the row, since the expected answer is 0.
  uint16_t Row = 0xEEEE;
  ASSERT_EQ(VarCacheGetValue(VARIDX_LANGUAGE, 0, 2, &Row, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Row, 0);

  Row = 1;
  gValuesChanged = FALSE;
  ASSERT_EQ(VarCacheSetValue(VARIDX_LANGUAGE, 0, 2, &Row), EFI_SUCCESS);
  // The entry takes the length of the new code with its terminator, so it shrinks from 6 bytes for
  // "en-US" to 3 for "de".
  EXPECT_EQ(Stored(u"PlatformLang", kGlobalGuid), std::vector<uint8_t>({'d', 'e', 0}));
  EXPECT_EQ(Cached(VARIDX_LANGUAGE), std::vector<uint8_t>({'d', 'e', 0}));
  EXPECT_TRUE(gValuesChanged);
  Row = 0xEEEE;
  ASSERT_EQ(VarCacheGetValue(VARIDX_LANGUAGE, 0, 2, &Row, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Row, 1);

  UINTN Offset = 0, Size = 2;
  VOID *Encoded = nullptr;
  // Row 2 lies just past the two-row table, so there is no code to encode it to.
  Row = 2;
  EXPECT_EQ(VarCacheEncodeSpecialValue(VARIDX_LANGUAGE, &Offset, &Size, &Row, &Encoded),
            EFI_INVALID_PARAMETER);
  // Variable 0 has no encoding of its own, which is reported differently from a value that cannot
  // be encoded.
  EXPECT_EQ(VarCacheEncodeSpecialValue(0, &Offset, &Size, &Row, &Encoded), EFI_UNSUPPORTED);
  EXPECT_EQ(VarCacheEncodeSpecialValue(VARIDX_TIMEOUT, &Offset, &Size, &Row, &Encoded),
            EFI_INVALID_PARAMETER);
}

TEST_F(VarCacheTest, CopyBytesPadsShortEntriesWithZeros) {
  Load();
  uint8_t Three[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, kScratch, 0, 3, Three), EFI_SUCCESS);
  uint8_t Out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The entry has 3 bytes, so from offset 2 only 0x33 is left. The other three bytes asked for
  // must come back as zeros, not as the 0xFF that Out held before.
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_OUT, gVariableCache, kScratch, 2, 4, Out), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(Out, Out + 4), std::vector<uint8_t>({0x33, 0, 0, 0}));

  // An absent variable grows to the end of what is written.
  uint8_t Two[2] = {0xAB, 0xCD};
  // Offset 6 plus 2 bytes gives an entry of 8 bytes, and the six bytes before the written ones are
  // zeroed.
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_IN, gVariableCache, VARIDX_BOOT_ORDER, 6, 2, Two),
            EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIDX_BOOT_ORDER), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0xAB, 0xCD}));

  // Out of an absent variable the store cannot give: zeros and an error.
  ASSERT_EQ(VarCacheCopyBytes(VAR_COPY_OUT, gVariableCache, VARIDX_DRIVER_ORDER, 0, 4, Out),
            EFI_INVALID_PARAMETER);
  // Out still began with 0x33 from the earlier read, so the zero there shows that the failing call
  // clears the caller's buffer.
  EXPECT_EQ(std::vector<uint8_t>(Out, Out + 4), std::vector<uint8_t>({0, 0, 0, 0}));
  EXPECT_EQ(VarCacheCopyBytes(VAR_COPY_OUT, gVariableCache, 33, 0, 4, Out), EFI_INVALID_PARAMETER);
  // A length of zero is refused even for an entry that has data.
  EXPECT_EQ(VarCacheCopyBytes(VAR_COPY_OUT, gVariableCache, kScratch, 0, 0, Out),
            EFI_INVALID_PARAMETER);
}

TEST_F(VarCacheTest, ValueChangesCountExceptTheEnginesBookkeeping) {
  Load();
  struct Case {
    UINTN Index;
    bool Counted;
  };
  // Indexes 9 and 22 are gaps in the description, yet writing them succeeds, because the cache has
  // a place for each index up to 32. They are left out of the count, as are 18 and 30.
  const Case Cases[] = {{2, true},   {0, true},   {16, true}, {9, false}, {18, false},
                        {22, false}, {30, false}, {31, true}, {32, true}};
  uint8_t Value = 1;
  for (const Case &C : Cases) {
    // The flag is reset in each round; otherwise one counted write would hide the result of the
    // rounds after it.
    gValuesChanged = FALSE;
    ASSERT_EQ(VarCacheSetValue(C.Index, 0, 1, &Value), EFI_SUCCESS) << C.Index;
    EXPECT_EQ(gValuesChanged, C.Counted) << C.Index;
  }
  gValuesChanged = FALSE;
  ASSERT_EQ(VarCacheSetValueQuiet(VARIDX_TIMEOUT, 0, 1, &Value), EFI_SUCCESS);
  EXPECT_FALSE(gValuesChanged);
}

/// Boot options 1 (A), 2 (B), 3 (C) and 4 (D), all active.
class OrderTest : public VarCacheTest {
protected:
  // This only fills the option list. A test that needs it points the engine's boot or driver list
  // at Options and sets the count itself.
  void SetUp() override {
    VarCacheTest::SetUp();
    for (uint16_t N = 0; N < 4; N++) {
      Options[N].OptionNumber = N + 1;
      Options[N].Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE;
    }
    gBootDisabledMarker = kM;
    gDriverDisabledMarker = kM;
  }

  /// Edits place Place of Image to Chosen; the stored image.
  std::vector<uint8_t> Edit(UINTN Index, std::vector<uint8_t> Image, UINTN Place, uint16_t Chosen) {
    // The image is put straight into the cache entry, so Load must have run first. The buffer
    // comes from the engine's allocator because the cache will free it. Orders are lists of 16-bit
    // numbers, hence the byte offset Place * 2.
    FreeAndNull(&gVariableCache[Index].Buffer);
    gVariableCache[Index].Buffer = MemAlloc(Image.size());
    CopyMem(gVariableCache[Index].Buffer, Image.data(), Image.size());
    gVariableCache[Index].Size = Image.size();
    EXPECT_EQ(VarCacheSetValue(Index, Place * 2, 2, &Chosen), EFI_SUCCESS);
    return Cached(Index);
  }

  static constexpr uint16_t kM = 0xFFFF;
  static constexpr uint16_t A = 1, Bo = 2, C = 3, D = 4;
  BOOT_OPTION Options[4] = {};
};

TEST_F(OrderTest, BootOrderEdits) {
  Load();
  struct Case {
    std::vector<uint8_t> Image;
    UINTN Place;
    uint16_t Chosen;
    std::vector<uint8_t> Expected;
  };
  // Disabling takes the option out, moves the later ones up and puts the marker behind them.
  // Choosing an option that is enabled elsewhere swaps the two places. Choosing one at a marker's
  // place moves it to the end of its own run: in {A, Bo, marker, C} the entry Bo moves up and A
  // lands just before the marker. In the last row no marker follows, so A goes to the very end.
  const Case Cases[] = {
      {U16s({A, Bo, C}), 0, kM, U16s({Bo, C, kM})},       // disable the first place
      {U16s({A, Bo, C}), 1, kM, U16s({A, C, kM})},        // disable a middle place
      {U16s({A, Bo, C}), 0, C, U16s({C, Bo, A})},         // swap
      {U16s({A, Bo, C}), 1, Bo, U16s({A, Bo, C})},        // unchanged
      {U16s({Bo, kM, kM}), 1, A, U16s({Bo, A, kM})},      // enable an option not in the image
      {U16s({A, Bo, kM, C}), 2, A, U16s({Bo, A, kM, C})}, // enable one that is elsewhere
      {U16s({kM, A, Bo, C}), 0, A, U16s({kM, Bo, C, A})}, // ... with no marker after it
  };
  for (const Case &Row : Cases) {
    // The count follows the image, so the option list is as long as the order being edited: three
    // options for most rows, four for the last two.
    gBootOptionCount = Row.Image.size() / 2;
    gBootOptions = Options;
    EXPECT_EQ(Edit(VARIDX_BOOT_ORDER, Row.Image, Row.Place, Row.Chosen), Row.Expected)
        << "place " << Row.Place << " chosen " << Row.Chosen;
  }
}

TEST_F(OrderTest, HiddenOptionsStayBehindTheMarkerWhenSuppressed) {
  Load();
  // Options[3] carries number 4, which is the D in the images below.
  Options[3].Attributes = BOOT_OPTION_ATTRIBUTE_ACTIVE | BOOT_OPTION_ATTRIBUTE_HIDDEN;
  gBootOptions = Options;
  gBootOptionCount = 4;
  gSuppressHiddenBootOptions = TRUE;
  // With suppression on, the marker goes in front of the hidden D, so the visible run ends at C.
  // With it off, D is treated like the others and the marker goes last.
  EXPECT_EQ(Edit(VARIDX_BOOT_ORDER, U16s({A, Bo, C, D}), 0, kM), U16s({Bo, C, kM, D}));
  gSuppressHiddenBootOptions = FALSE;
  EXPECT_EQ(Edit(VARIDX_BOOT_ORDER, U16s({A, Bo, C, D}), 0, kM), U16s({Bo, C, D, kM}));
}

TEST_F(OrderTest, DriverOrderUsesTheDriverListAndMarker) {
  Load();
  gDriverOptions = Options;
  gDriverOptionCount = 3;
  // This differs from the boot marker 0xFFFF, and the boot list is empty, so the right result can
  // only come from the driver list and its marker.
  gDriverDisabledMarker = 0xFFFE;
  gBootOptions = nullptr;
  EXPECT_EQ(Edit(VARIDX_DRIVER_ORDER, U16s({A, Bo, C}), 0, 0xFFFE), U16s({Bo, C, 0xFFFE}));
  EXPECT_EQ(Edit(VARIDX_DRIVER_ORDER, U16s({A, Bo, C}), 2, A), U16s({C, Bo, A}));
}

TEST_F(OrderTest, LoadMarksDisabledEntries) {
  Options[1].Attributes = 0;                            // B: inactive -> marker
  Options[2].Attributes = BOOT_OPTION_ATTRIBUTE_HIDDEN; // C: inactive but hidden -> kept
  gBootOptions = Options;
  gBootOptionCount = 4;
  gDriverOptions = Options;
  gDriverOptionCount = 4;
  // The two markers differ so that the results show which one each order uses. Options and markers
  // must be set before Load, because the marking happens while the cache is built.
  gBootDisabledMarker = 0xFFF0;
  gDriverDisabledMarker = 0xFFF1;
  // Number 9 matches no option in the list, and such an entry is kept as it is.
  Put(u"BootOrder", kGlobalGuid, U16s({A, Bo, C, 9}));
  Put(u"DriverOrder", kGlobalGuid, U16s({Bo, A}));
  // Two groups: floppy {0x0001, 0xFF02}, hard disk {0x0103, 0x0004}.
  std::vector<uint8_t> Legacy = {1, 0, 0, 0, 6, 0, 0x01, 0x00, 0x02, 0xFF,
                                 2, 0, 0, 0, 6, 0, 0x03, 0x01, 0x04, 0x00};
  // Each group is a 4-byte type, a 2-byte length and 16-bit entries. The length counts itself, so
  // two entries give 2 + 2 * 2 = 6.
  Put(u"LegacyDevOrder", kTestVarGuid, Legacy);
  Load();
  EXPECT_EQ(Cached(VARIDX_BOOT_ORDER), U16s({A, 0xFFF0, C, 9}));
  EXPECT_EQ(Cached(VARIDX_DRIVER_ORDER), U16s({0xFFF1, A}));
  // An entry with a non-zero high byte counts as disabled: 0xFF02 and 0x0103 become the boot
  // marker 0xFFF0, stored low byte first, while 0x0001 and 0x0004 stay.
  EXPECT_EQ(Cached(VARIDX_LEGACY_DEV_ORDER),
            std::vector<uint8_t>({1, 0, 0, 0, 6, 0, 0x01, 0x00, 0xF0, 0xFF,
                                  2, 0, 0, 0, 6, 0, 0xF0, 0xFF, 0x04, 0x00}));
  // The stores keep what the boot manager wrote.
  EXPECT_EQ(Stored(u"BootOrder", kGlobalGuid), U16s({A, Bo, C, 9}));
}

TEST_F(OrderTest, LegacyWalkStopsAtACorruptGroupLength) {
  gBootDisabledMarker = 0xFFF0;
  // The second group's length runs past the image: it is left as it is.
  std::vector<uint8_t> Legacy = {1, 0, 0, 0, 4, 0, 0x02, 0xFF, 2, 0, 0, 0, 0x40, 0, 0x03, 0xFF};
  // The first length, 4, covers itself and one entry, so 0xFF02 is marked. The second claims 0x40
  // bytes where only 4 remain, so the walk ends there and 0xFF03 stays, with the first group's
  // change kept.
  Put(u"LegacyDevOrder", kTestVarGuid, Legacy);
  Load();
  EXPECT_EQ(Cached(VARIDX_LEGACY_DEV_ORDER),
            std::vector<uint8_t>({1, 0, 0, 0, 4, 0, 0xF0, 0xFF, 2, 0, 0, 0, 0x40, 0, 0x03, 0xFF}));
}

TEST_F(VarCacheTest, CopiesOfCurrentEntries) {
  Put(u"Zero", kTestVarGuid, {1, 2, 3, 4});
  Load();
  // Size goes in as the most bytes wanted and comes back as the bytes copied: 2 of the 4 stay 2,
  // while 99 is cut to 4. An empty entry gives null.
  UINTN Size = 2;
  VOID *Part = VarCacheCopyVariable(kZero, &Size);
  ASSERT_NE(Part, nullptr);
  EXPECT_EQ(Size, 2u);
  FreeAndNull(&Part);
  Size = 99;
  VOID *Whole = VarCacheCopyVariable(kZero, &Size);
  EXPECT_EQ(Size, 4u);
  FreeAndNull(&Whole);
  Size = 0;
  EXPECT_EQ(VarCacheCopyVariable(VARIDX_BOOT_ORDER, &Size), nullptr);
  // Not cached: read from the store.
  Put(u"Timeout", kGlobalGuid, {8, 0});
  // Timeout was absent when the cache was loaded, so its entry is empty and the value put since
  // then must come from the store.
  VOID *Read = VarGetCachedOrRead(VARIDX_TIMEOUT, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(*(uint8_t *)Read, 8);
  FreeAndNull(&Read);
}

/// The default board on its first boot, with the setup data its build compiles.
class DefaultBoardCacheTest : public support::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
  }
};

TEST_F(DefaultBoardCacheTest, CacheHoldsEverySettingVariableWithItsNvramCopy) {
  std::vector<uint8_t> Blob = setupdata::CompileDescriptionFile(ORN_BOARD_SETUP_DATA);
  // The engine works on the blob in place, so Blob has to outlive its use, and both globals must
  // be set before ParseSetupData.
  gPageArea = Blob.data();
  gSetupDataSize = Blob.size();
  ASSERT_EQ(ParseSetupData(), EFI_SUCCESS);
  ASSERT_EQ(VarCacheLoad(&gVariableCache, nullptr), EFI_SUCCESS);
  UINTN Count = VarTableGetCount();
  ASSERT_GT(Count, (UINTN)VARIDX_DRIVER_ORDER);
  ASSERT_EQ(gVariableCacheCount, Count);
  ASSERT_EQ(gNvramCopyCount, Count);
  UINTN Present = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Name = VarTableGetName(Index);
    std::vector<uint8_t> Store;
    // Unused indexes have no name. Store then stays empty, and the checks below require the cache
    // entry and its NVRAM copy to be empty too.
    if (Name != nullptr && Name[0] != 0) {
      sim::GetVariableData(Name, *VarTableGetGuid(Index), &Store);
    }
    const VAR_CACHE_ENTRY &E = gVariableCache[Index];
    const uint8_t *P = static_cast<const uint8_t *>(E.Buffer);
    EXPECT_EQ(std::vector<uint8_t>(P, P + E.Size), Store) << "index " << Index;
    const uint8_t *N = static_cast<const uint8_t *>(gNvramCopy[Index].Buffer);
    EXPECT_EQ(std::vector<uint8_t>(N, N + gNvramCopy[Index].Size), Store) << "index " << Index;
    // Entries with data are counted because the comparisons above would also hold if every store
    // and every entry were empty.
    Present += Store.empty() ? 0 : 1;
  }
  // BootOrder, Timeout and PlatformLang are written on the first boot.
  EXPECT_GE(Present, 3u);
  EXPECT_EQ(gVariableCache[VARIDX_TIMEOUT].Size, 2u);
}

} // namespace
} // namespace engine_test
