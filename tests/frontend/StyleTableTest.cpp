// Style tables: how a set is found and read, the property widths and the
// design scale, freeing property lists, and the check every page's style
// and template tables pass.
#include <cstring>
#include <set>
#include <string>

#include "frontend/nodes/BlankPage.h"
#include "frontend/nodes/StyleTable.h"
#include "tests/frontend/PageTables.h"
#include "tests/support/Files.h"
#include "tests/support/PlatformFixture.h"
#include "tools/strc/Strc.h"

namespace frontendtest {
namespace {

// Feeds hand-made style tables to the table reader, then checks the tables of all pages.
// ApplyStyleTable looks up a node's key and BuildPropertyList reads one set of rows; both leave a
// linked property list, which the tests walk for ids, lengths and values. The fixture's single
// node is reused by all cases of a test, and the scale factors are globals, so both have to be put
// back between uses. The tests without the fixture run CheckPageTables over the page tables and
// over one page built to fail.
class StyleTableTest : public support::PlatformTest {
protected:
  void TearDown() override {
    // The list goes before the base tear-down, where the pool balance is taken: a record still
    // held there would count as not freed.
    FreePropertyList(&Node.Properties);
    // The scale is global and the length test changes it; a factor left behind would scale the
    // values of whichever test runs next.
    gScaleX = gScaleY = 1.0f;
    PlatformTest::TearDown();
  }
  // Gives the ids in list order, so comparing the result checks order as well as membership. An
  // empty list gives an empty vector.
  std::vector<UINT32> Ids() const {
    std::vector<UINT32> Out;
    for (const PropertyRecord *R = Node.Properties; R != nullptr; R = R->Next) {
      Out.push_back(R->Id);
    }
    return Out;
  }
  // Value-initialised, so the property list starts out null, as the first append and an early
  // tear-down need.
  LayoutNode Node{};
};

TEST_F(StyleTableTest, ASetRunsFromItsKeysFirstRowToTheNextEndRow) {
  const StyleEntry Table[] = {
      StyleSetEnd(1),                  // key 1: an empty set
      StyleRow(2, PROP_X, 5),          // key 2, first set
      StyleRow(3, PROP_Y, 6),          //   runs on over key 3's row
      StyleSetEnd(2),                  //
      StyleRow(2, PROP_WIDTH, 7),      // key 2 again: never used
      StyleSetEnd(2),                  //
      StyleRow(4, PROP_HEIGHT, 8),     // key 4
      StyleRow(4, 307, 9),             //   307 is no style property
      StyleRow(4, PROP_TEXT_ALIGN, 1), //
      StyleSetEnd(4),                  //
      StyleTableEnd(),                 //
      StyleRow(5, PROP_X, 1),          // past the end: never found
      StyleSetEnd(5),
  };
  struct Case {
    UINT32 Key;
    std::vector<UINT32> Ids;
  };
  // Key 2 starts at index 1, takes PROP_X and PROP_Y and stops at the end row at index 3, so the
  // PROP_WIDTH row below is not reached. Key 3 starts one row later inside the same set and gets
  // PROP_Y alone. Key 4 reads three rows but keeps two.
  const Case Cases[] = {
      {1, {}}, {2, {PROP_X, PROP_Y}}, {3, {PROP_Y}}, {4, {PROP_HEIGHT, PROP_TEXT_ALIGN}}};
  for (const Case &C : Cases) {
    Node.Id = C.Key;
    UINT32 X = 99;
    // The old record makes replacing differ from adding: key 1 has to end with an empty list, and
    // key 4 without any PROP_X.
    ASSERT_EQ(PropertyListAppend(&Node.Properties, PROP_X, 4, &X), EFI_SUCCESS);
    ApplyStyleTable(&Node, Table);
    EXPECT_EQ(Ids(), C.Ids) << "key " << C.Key;
    EXPECT_EQ(Node.PendingUpdate, PENDING_FULL);
    // The node is shared by the cases, so the list is emptied before the next key seeds it again.
    FreePropertyList(&Node.Properties);
  }
  // A key without a set keeps the list it had, and is still marked.
  Node.Id = 5;
  UINT32 X = 99;
  ASSERT_EQ(PropertyListAppend(&Node.Properties, PROP_X, 4, &X), EFI_SUCCESS);
  // The loop left PENDING_FULL behind; without this reset the check of the mark below would hold
  // even if nothing set it.
  Node.PendingUpdate = PENDING_NONE;
  ApplyStyleTable(&Node, Table);
  EXPECT_EQ(Ids(), std::vector<UINT32>{PROP_X});
  EXPECT_EQ(Node.PendingUpdate, PENDING_FULL);
  // Index 6 is the first row of key 4, so the builder gets the set itself and no key is looked up.
  EXPECT_EQ(BuildPropertyList(&Node.Properties, &Table[6]), 9u) << "three rows read";
}

TEST_F(StyleTableTest, LengthsAreScaledByTheirAxisAndTruncatedTowardZero) {
  gScaleX = 1920.0f / 1024.0f; // 1.875
  gScaleY = 1080.0f / 768.0f;  // 1.40625
  struct Case {
    UINT32 Id;
    UINT32 Design;
    INT32 Screen;
  };
  // Design values travel as UINT32, and the property id decides how they are read. For 333 the
  // bits 0xFFFFFFFF mean -1, while for 350 the bits 0xFFFFFFF6 mean 4294967286, whose product of
  // about 8.05 billion no longer fits 32 bits.
  const Case Cases[] = {
      {PROP_X, (UINT32)-10, -18},             // signed: -18.75 truncates toward zero
      {PROP_WIDTH, 1024, 1920},               //
      {PROP_Y, (UINT32)-3, -4},               // -4.21875
      {PROP_HEIGHT, 768, 1080},               //
      {PROP_FONT_SIZE, 14, 19},               // 19.6875: font sizes follow the height
      {PROP_MARGIN_X, 7, 13},                 // 13.125
      {333, (UINT32)-1, -1},                  // -1.875
      {350, 0xFFFFFFF6u, (INT32)0xFFFFFFFFu}, // unsigned: 4294967286 x 1.875 is held at the end
      {PROP_TEXT_COLOUR, 0xFF123456u, (INT32)0xFF123456u}, // colours are copied
  };
  for (const Case &C : Cases) {
    // One row and its end row make a complete set, so each case sees its own property and nothing
    // else.
    const StyleEntry Set[] = {StyleRow(1, C.Id, C.Design), StyleSetEnd(1)};
    // The list is not freed between cases and the checks read its head, so a build has to put the
    // new record there and not behind the old ones.
    BuildPropertyList(&Node.Properties, Set);
    ASSERT_NE(Node.Properties, nullptr) << C.Id;
    EXPECT_EQ(Node.Properties->Length, 4) << C.Id;
    // The record holds raw bits; the cast lets negative lengths and colours share one column of
    // expected values.
    EXPECT_EQ((INT32)PropertyU32(Node.Properties), C.Screen) << "property " << C.Id;
  }
}

TEST_F(StyleTableTest, WidthsFollowThePropertyTable) {
  struct Case {
    UINT32 Id;
    UINT8 Width;
  };
  // Widths are in bytes, and 0 marks an id that is no style property, which is why a row with 307
  // leaves no record on a list. Many cases sit on both sides of an edge: 306 has 4 and 307 has 0,
  // 605 has 2 and 606 has 0, 1024 has 4 and 1025 has 0.
  const Case Cases[] = {
      {301, 4},  {302, 4},  {303, 4},  {304, 4},  {305, 4},  {306, 4}, {307, 0},  {308, 0},
      {309, 16}, {310, 4},  {311, 0},  {312, 1},  {313, 16}, {317, 4}, {318, 0},  {321, 0},
      {324, 16}, {325, 0},  {328, 1},  {334, 4},  {347, 4},  {349, 1}, {351, 4},  {355, 1},
      {356, 8},  {361, 8},  {365, 4},  {366, 1},  {368, 16}, {369, 0}, {373, 2},  {374, 0},
      {376, 2},  {379, 16}, {380, 0},  {381, 16}, {386, 2},  {387, 8}, {388, 1},  {389, 4},
      {395, 1},  {396, 0},  {397, 4},  {401, 1},  {404, 4},  {406, 1}, {407, 4},  {409, 1},
      {410, 0},  {500, 0},  {501, 16}, {511, 0},  {512, 4},  {518, 4}, {548, 16}, {558, 2},
      {561, 16}, {564, 2},  {571, 16}, {572, 0},  {581, 16}, {597, 2}, {598, 0},  {605, 2},
      {606, 0},  {999, 0},  {1000, 4}, {1024, 4}, {1025, 0}, {0, 0},
  };
  for (const Case &C : Cases) {
    // The id alone has to settle the width here, as no second argument is given, even for the
    // 16-byte properties.
    EXPECT_EQ(PropertyWidth(C.Id, nullptr), C.Width) << "property " << C.Id;
  }
  // A 2-byte and a 16-byte value keep their width; the rest of the row is not read.
  const StyleEntry Set[] = {StyleRow(1, PROP_IMAGE_ID, 0xABCD1234u),
                            StyleGuidRow(1, PROP_FONT, gSetupFontFileGuids[0]), StyleSetEnd(1)};
  BuildPropertyList(&Node.Properties, Set);
  ASSERT_NE(Node.Properties, nullptr);
  EXPECT_EQ(Node.Properties->Length, 2);
  // Of 0xABCD1234 only the low two bytes are stored, and reading them back as 32 bits fills the
  // upper half with zeros.
  EXPECT_EQ(PropertyU32(Node.Properties), 0x1234u);
  ASSERT_NE(Node.Properties->Next, nullptr);
  EXPECT_EQ(Node.Properties->Next->Length, 16);
  // Comparing 16 bytes shows that the record carries the GUID itself and not a pointer to it.
  EXPECT_EQ(std::memcmp(PropertyValue(Node.Properties->Next), &gSetupFontFileGuids[0], 16), 0);
}

TEST_F(StyleTableTest, FreeingAListWalksToItsLastLink) {
  // Records whose id is 0 or reads like freed pool are still records of the
  // list: the pool balance at tear-down shows every one was freed.
  UINT32 Value = 1;
  // The two odd ids stand between ordinary ones, so a walk that took either for the end would
  // leave PROP_Y allocated.
  for (UINT32 Id : std::vector<UINT32>{PROP_X, 0u, 0xAFAFAFAFu, PROP_Y}) {
    ASSERT_EQ(PropertyListAppend(&Node.Properties, Id, 4, &Value), EFI_SUCCESS);
  }
  EXPECT_EQ(Ids(), (std::vector<UINT32>{PROP_X, 0, 0xAFAFAFAF, PROP_Y}));
  FreePropertyList(&Node.Properties);
  EXPECT_EQ(Node.Properties, nullptr);
  // A length of 4 with no value to copy is refused, and so is a missing list head, even when the
  // length is 0.
  EXPECT_EQ(PropertyListAppend(&Node.Properties, PROP_X, 4, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PropertyListAppend(nullptr, PROP_X, 0, nullptr), EFI_INVALID_PARAMETER);
  // Makes the next allocation fail. The head has to stay null afterwards, with no half-made record
  // linked in.
  sim::FailAllocation(1);
  EXPECT_EQ(PropertyListAppend(&Node.Properties, PROP_X, 4, &Value), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Node.Properties, nullptr);
}

// ---- the check of the pages' tables ----------------------------------------

TEST(PageStyleTables, EveryPageTablePassesTheStyleCheck) {
  for (const PAGE_TABLES &Page : AllPageTables()) {
    std::vector<std::string> Problems = CheckPageTables(Page);
    std::string Report;
    for (const std::string &Line : Problems) {
      // All problems of a page are joined into one message, and the loop goes on to the next page
      // after a failure.
      Report += "\n  " + Line;
    }
    EXPECT_TRUE(Problems.empty()) << Page.Name << ":" << Report;
  }
}

TEST(PageStyleTables, EveryTextATemplateNamesExistsInEveryLanguage) {
  std::vector<strc::StringSource> Sources;
  const std::string Paths = ORN_SETUP_STRINGS_SOURCE_FILE;
  // Splits the list of paths at each bar. For "a|b" the first pass takes 0 to 1 and moves to 2;
  // the second finds no bar, so the minimum turns npos into the length 3, and At becomes 4, which
  // ends the loop.
  for (size_t At = 0; At <= Paths.size();) {
    size_t End = std::min(Paths.find('|', At), Paths.size());
    std::string Path = Paths.substr(At, End - At);
    Sources.push_back({support::ReadFileText(Path), Path});
    At = End + 1;
  }
  strc::StringTable Strings = strc::CompileStringSources(Sources);
  // The map points into Strings.Strings, so that table must stay alive and unchanged while the map
  // is used.
  std::map<UINT16, const strc::StringDef *> ById;
  for (const strc::StringDef &Def : Strings.Strings) {
    ById[Def.Id] = &Def;
  }
  for (const PAGE_TABLES &Page : AllPageTables()) {
    for (UINT32 Row = 0; Page.Templates != nullptr && Row < Page.TemplateCount; Row++) {
      UINT16 Id = (UINT16)Page.Templates[Row].StringId;
      // A row with local id 0 or string id 0 names no text and is passed over.
      if (Page.Templates[Row].LocalId == 0 || Id == 0) {
        continue;
      }
      auto Def = ById.find(Id);
      // This has to be an assertion: the iterator is dereferenced below, which is not allowed for
      // end().
      ASSERT_NE(Def, ById.end()) << Page.Name << ": row " << Page.Templates[Row].LocalId
                                 << " names string " << Id << ", which no source has";
      for (const strc::LanguageDef &Language : Strings.Languages) {
        EXPECT_EQ(Def->second->Texts.count(Language.Tag), 1u)
            << Page.Name << ": string " << Id << " has no " << Language.Tag << " text";
      }
    }
  }
}

TEST(PageStyleTables, TheCheckFindsWhatATableGetsWrong) {
  static const EFI_GUID Unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  static const StyleEntry Bad[] = {
      StyleRow(1, PROP_X, 0),              //
      StyleRow(1, 307, 0),                 // an id no control reads
      StyleRow(1, PROP_TEXT_ALIGN, 300),   // a 1-byte flag holding 300
      StyleGuidRow(1, PROP_FONT, Unknown), // no setup font
      StyleSetEnd(1),                      //
      StyleRow(1, PROP_Y, 0),              // key 1 twice
      StyleSetEnd(1),                      //
      StyleRow(2, PROP_WIDTH, 70000),      // wider than any screen
      StyleRow(2, PROP_HEIGHT, 10),        // the table ends without an end row
      StyleTableEnd(),
  };
  // The second row ends in key 3, which no row of the bad table has, and the page's empty lists do
  // not excuse it.
  static const NodeTemplate Rows[] = {{nullptr, 0, 0, 2001, 0, 1, 1},
                                      {nullptr, 0, 0, 1001, 1, 2, 3}};
  PAGE_TABLES Page{"bad", Rows, 2, Bad, {}, {}};
  std::vector<std::string> Problems = CheckPageTables(Page);
  // A set frees the test from the order in which problems are reported; the wording must still
  // match exactly.
  std::set<std::string> Found(Problems.begin(), Problems.end());
  for (const char *Expected :
       {"key 1: property 307 is no style property",
        "key 1: property 312 value 300 does not fit 1 byte",
        "key 1: property 309 names no setup font", "key 1: starts a second set",
        "key 2: property 303 value 70000 is no design length",
        "key 2: its set runs into the table's end",
        "key 3: no style set and not listed unstyled"}) {
    EXPECT_EQ(Found.count(Expected), 1u) << Expected;
  }
}

} // namespace
} // namespace frontendtest
