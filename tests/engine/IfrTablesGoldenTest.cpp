// The tables the IFR parser builds, byte for byte, for the board's form set,
// a form set that holds every kind of control, check and nest the parser
// knows, and the benchmark's synthetic form sets: each dump is held against
// its golden (tests/engine/golden), so that a faster parse stays the same
// parse. Addresses into the package are written as package offsets.
// ORN_UPDATE_GOLDEN=1 rewrites the goldens instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/ifr/FormSetLoad.h"
#include "engine/ifr/Ifr.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCache.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/board/forms/BoardForms.h"
#include "tests/engine/IfrParseFixture.h"
#include "tests/engine/IfrSynthetic.h"
#include "tests/support/UefiFixture.h"

namespace {

using ifrtest::Bytes;
using ifrtest::IfrBuilder;

constexpr EFI_GUID kMixedFormSet = {0x27B00001, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
// MixedFormSet uses this GUID only as the target of a REF, so that link names a form set other
// than the one that holds it.
constexpr EFI_GUID kOtherFormSet = {0x27B00002, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kStore = {0x27B00010, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kEfiStore = {0x27B00011, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kNameValue = {0x27B00012, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kRefreshGroup = {0x27B00020, 0x2222, 0x4333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kCheckboxKind = ORN_CHECKBOX_KIND_GUID;
constexpr EFI_GUID kStandardMap = ORN_STANDARD_FORM_MAP_GUID;

/// Every statement and question kind, their defaults by opcode, flag and
/// expression, checks inside questions, condition nests, a form-level
/// condition, a FORM_MAP with a computed question, LOCKED, MODAL, a RULE and
/// REFs of each length.
Bytes MixedFormSet() {
  // Scopes are closed by hand: each opcode that opens one needs its own End, and calls with no
  // scope, such as the second Subtitle, must not get one. One End too many or too few moves what
  // follows into another scope and shifts the package offsets in the golden.
  IfrBuilder B;
  B.FormSet(kMixedFormSet, 2, 3);
  B.ClassGuid(EFI_IFR_EXTEND_OP_CLASS, 1);
  B.ClassGuid(EFI_IFR_EXTEND_OP_SUBCLASS, 2);
  B.DefaultStore(4, EFI_HII_DEFAULT_CLASS_STANDARD);
  B.DefaultStore(5, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  B.VarStore(kStore, 1, 64, "Mixed");
  B.VarStoreEfi(kEfiStore, 2, 7, 16, "MixedEfi");
  // Store 3 is only declared; the questions below name store ids 1 and 2.
  B.VarStoreNameValue(kNameValue, 3);

  B.Form(1, 10);
  B.Subtitle(11, true).Text(12, 13, 0).End();
  B.Subtitle(14);
  // The condition tests question 0x10, which is the checkbox it encloses, so the id is used before
  // the question is defined.
  B.SuppressIf().EqIdVal(0x10, 1);
  B.Checkbox(20, 21, 0x10, 1, 0, EFI_IFR_FLAG_CALLBACK,
             EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG, true);
  // The checkbox flags above set the standard default to checked while this opcode gives 0, so the
  // golden records how the parser settles two sources for one default.
  B.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_BOOLEAN, 0);
  B.Check(EFI_IFR_NO_SUBMIT_IF_OP, 22).True().End();
  B.End();
  B.End();
  // This scope runs to the last of the three Ends after the numeric. The one-of has just this
  // condition over it, while the numeric also sits in the nested SuppressIf.
  B.GrayOutIf().True();
  B.OneOfOrNumeric(false, 30, 0x11, 1, 1, EFI_IFR_FLAG_RESET_REQUIRED, EFI_IFR_NUMERIC_SIZE_1, 0, 0,
                   0);
  B.Option(31, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
  B.Option(32, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  B.Check(EFI_IFR_INCONSISTENT_IF_OP, 33).True().End();
  B.Check(EFI_IFR_NO_SUBMIT_IF_OP, 34).True().End();
  B.End();
  B.SuppressIf().True();
  B.OneOfOrNumeric(true, 35, 0x12, 1, 2, 0, EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 5);
  B.DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_OTHER, 7);
  // 300 does not fit in one byte, so this default exercises the two-byte width, and it keeps to
  // the numeric's range of 0 to 1000 in steps of 5.
  B.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 300);
  B.Refresh(2);
  B.End();
  B.End();
  B.End();
  B.OrderedList(40, 0x13, 1, 8, 4);
  B.Option(41, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
  B.Option(42, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
  // The buffer has one byte for each of the list's four places: the two option values in reverse
  // order, then zeros for the places with no option.
  B.DefaultBuffer(EFI_HII_DEFAULT_CLASS_STANDARD, {2, 1, 0, 0});
  B.End();
  B.String(43, 0x14, 2, 0, 1, 8);
  B.Password(44, 0x15, 1, 16, 4, 16);
  B.DateOrTime(true, 45, 0x16, 1, 24, 0);
  B.DateOrTime(false, 46, 0x17, 1, 28, QF_DATE_STORAGE_TIME);
  B.Action(47, 0x18, EFI_IFR_FLAG_CALLBACK, 0);
  B.ResetButton(48, EFI_HII_DEFAULT_CLASS_STANDARD);
  B.Checkbox(49, 50, 0x19, 1, 32, 0, 0, true).Guid(kCheckboxKind).RefreshId(kRefreshGroup).End();
  B.Ref(60, 0x20, 2);
  // A forward link: form 3 and its question 0x40 are defined further down, after this REF has been
  // parsed.
  B.Ref(61, 0x21, 3, 0x40);
  B.Ref(62, 0x22, 1, 0, &kOtherFormSet);
  B.Ref(63, 0x23, 2, 0, nullptr, 0);
  B.Op(EFI_IFR_RULE_OP, true, {9}).True().End();
  B.Op(EFI_IFR_MODAL_TAG_OP, false);
  B.Op(EFI_IFR_LOCKED_OP, false);
  B.Checkbox(64, 65, 0x24, 1, 33, 0, 0);
  B.End();

  // The condition encloses the whole form, so its End comes after the form's own.
  B.SuppressIf().True();
  B.Form(2, 70).Text(71, 72, 0).Ref(73, 0x25, 1).End();
  B.End();

  B.FormMap(3, {{74, kStandardMap}});
  B.OneOfOrNumeric(true, 75, 0x40, 1, 40, 0, EFI_IFR_NUMERIC_SIZE_1, 0, 10, 1);
  // READ opens a scope inside the numeric and its expression yields the constant 3. The End here
  // closes READ, and the next one closes the numeric.
  B.Op(EFI_IFR_READ_OP, true).Op(EFI_IFR_UINT8_OP, false, {3}).End();
  B.End();
  B.Ref5(76, 0x41, 1, 48).End();
  B.End();
  B.End();
  return B.Package();
}

class IfrTablesGoldenTest : public ifrtest::IfrParseFixture {
protected:
  // The handle depends on the row alone, for example 0xA001 for row 1, so it is the same on every
  // run.
  UINT64 HandleOf(size_t Row) const override { return 0xA000 + Row; }

  /// Parses the packages as form sets of their own and assembles the tables.
  void ParseAll(const std::vector<Bytes> &Packages) {
    // The packages must be in place before ParseRow, which picks them by row, and Assemble runs
    // once after all rows are parsed. A fatal assertion leaves only this function, so callers have
    // to check for it themselves.
    UsePackages(Packages);
    for (size_t Row = 0; Row < Packages.size(); Row++) {
      ASSERT_EQ(ParseRow(Row), EFI_SUCCESS) << "package " << Row;
    }
    ASSERT_NO_FATAL_FAILURE(Assemble());
  }

  /// An address into one of the packages as "row:offset"; anything else as a number.
  static std::string Where(UINT64 Address, const std::vector<Bytes> &Packages) {
    char Text[40];
    for (size_t Row = 0; Row < Packages.size(); Row++) {
      // Relies on gFormSetTable holding the packages in the order of the vector, so it is
      // meaningful only after ParseAll. An address 64 bytes into the second package gives "1:64";
      // the end of a package is already outside it.
      UINT64 Base = (UINT64)(UINTN)gFormSetTable[Row].FormsPackage;
      if (Address >= Base && Address < Base + Packages[Row].size()) {
        std::snprintf(Text, sizeof(Text), "%zu:%llu", Row, (unsigned long long)(Address - Base));
        return Text;
      }
    }
    // Hexadecimal without a prefix, so a null address prints as "0"; the missing colon tells it
    // from a package offset.
    std::snprintf(Text, sizeof(Text), "%llx", (unsigned long long)Address);
    return Text;
  }

  static std::string Hex(const void *Bytes, size_t Size) {
    std::string Text;
    char Pair[3];
    for (size_t I = 0; I < Size; I++) {
      // Two digits a byte, leading zero included, so 0x0a 0xff becomes "0aff" and equal sizes give
      // equal lengths. Pair has room for the digits and the terminator.
      std::snprintf(Pair, sizeof(Pair), "%02x", static_cast<const UINT8 *>(Bytes)[I]);
      Text += Pair;
    }
    return Text;
  }

  /// Every form-set GUID, variable, page head and control record, one a line.
  static std::string Dump(const std::vector<Bytes> &Packages) {
    std::ostringstream Out;
    for (UINT32 Index = 0; Index < FormSetGuidGetCount(); Index++) {
      Out << "guid " << Index << " " << Hex(FormSetGuidGetRecord(Index), sizeof(FORM_SET_GUID_INFO))
          << "\n";
    }
    for (UINT32 Index = 0; Index < VarTableGetCount(); Index++) {
      Out << "var " << Index << " " << Hex(VarTableGetInfo(Index), sizeof(VARIABLE_INFO)) << "\n";
    }
    for (UINT32 PageIndex = 0; PageIndex < PageTableGetCount(); PageIndex++) {
      PAGE_INFO *Page = PageTableGetRecord(PageIndex);
      if (Page == nullptr) {
        // A missing page still gets a line, so the pages after it keep their numbers.
        Out << "page " << PageIndex << " none\n";
        continue;
      }
      Out << "page " << PageIndex << " " << Hex(Page, sizeof(PAGE_INFO)) << "\n";
      for (UINT32 Position = 0; Position < Page->ControlCount; Position++) {
        CONTROL_INFO Head;
        CONTROL_INFO *Control = PageGetControl(Page, Position);
        // The head is copied so that its two addresses can be cleared without changing the table.
        // They differ from run to run, so they are zeroed in the hex and written separately
        // through Where.
        std::memcpy(&Head, Control, sizeof(Head));
        UINT64 Opcode = Head.Opcode;
        UINT64 Condition = Head.Condition;
        Head.Opcode = Head.Condition = 0;
        // Records vary in length: the tail is whatever follows the fixed head, read from the
        // table's own record because the copy ends with the head. A record of exactly the head's
        // size prints an empty tail.
        Out << " control " << Position << " " << Hex(&Head, sizeof(Head)) << " op "
            << Where(Opcode, Packages) << " cond " << Where(Condition, Packages) << " tail "
            << Hex(Control + 1, ControlGetRecordSize(Control) - sizeof(CONTROL_INFO)) << "\n";
      }
    }
    return Out.str();
  }

  /// Holds the dump of the parsed packages against the golden Name (or rewrites it).
  void ExpectGolden(const std::vector<Bytes> &Packages, const std::string &Name) {
    ASSERT_NO_FATAL_FAILURE(ParseAll(Packages));
    std::string Text = Dump(Packages);
    std::string Path =
        std::string(ORN_SOURCE_DIR) + "/tests/engine/golden/ifr-tables-" + Name + ".txt";
    // Being set is enough, whatever the value. The golden is then written and nothing is compared.
    if (std::getenv("ORN_UPDATE_GOLDEN") != nullptr) {
      // Binary mode, here and when reading, keeps line ends as the dump wrote them on every
      // platform.
      std::ofstream(Path, std::ios::binary) << Text;
      return;
    }
    std::ifstream In(Path, std::ios::binary);
    ASSERT_TRUE(In.good()) << "no golden " << Path;
    std::stringstream Golden;
    Golden << In.rdbuf();
    std::istringstream Want(Golden.str()), Got(Text);
    std::string WantLine, GotLine;
    for (int Line = 1;; Line++) {
      // Both sides are read on each turn, so a difference in length also fails: if the golden has
      // ten lines and the dump nine, the tenth turn compares an empty string with the golden's
      // last line.
      bool MoreWant = (bool)std::getline(Want, WantLine);
      bool MoreGot = (bool)std::getline(Got, GotLine);
      if (!MoreWant && !MoreGot) {
        break;
      }
      // Stops at the first difference, since one added or dropped record would make the lines
      // after it differ too.
      ASSERT_EQ(GotLine, WantLine) << Path << " line " << Line;
    }
  }
};

TEST_F(IfrTablesGoldenTest, BoardFormSetBuildsItsGoldenTables) {
  ExpectGolden({sim::BoardFormsPackage()}, "board");
}

TEST_F(IfrTablesGoldenTest, MixedFormSetBesideTheBoardsBuildsItsGoldenTables) {
  // The mixed set is row 0 and the board's row 1, so board opcodes appear as "1:offset". Swapping
  // them would change the golden.
  ExpectGolden({MixedFormSet(), sim::BoardFormsPackage()}, "mixed");
}

TEST_F(IfrTablesGoldenTest, SyntheticFormSetsBuildTheirGoldenTables) {
  // The first set puts 300 questions in one form. The second has (1000 + 99) / 100 = 10 forms, the
  // first opening with nine REFs that take question ids 1 to 9, so its questions start at id 10.
  // Both carry the same form-set and store GUIDs, but the stores are 301 and 1001 bytes.
  ExpectGolden({ifrtest::SyntheticFormSet(300, 0), ifrtest::SyntheticFormSet(1000, 100)},
               "synthetic");
}

} // namespace
