// ifrdump: the listing of a compiled form set, and its refusal, with the
// offset, of packages broken in every way the walk guards against.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tools/ifrdump/IfrDump.h"
#include "tools/vfrc/VfrCompiler.h"
#include "tests/support/Files.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadText(const std::string &Path) {
  return support::ReadFileText(Path);
}

// The path starts at the source folder set by the build, so the working directory does not matter.
// It is also handed to the compiler along with the text.
Bytes CompileSample() {
  std::string Path = ORN_SOURCE_DIR "/tests/data/vfr/sample.vfr";
  return vfrc::CompileVfr(ReadText(Path), Path, {});
}

// Each line starts with the opcode's hexadecimal offset in the file, then two spaces of indent per
// open scope. The first offset is 4 because the package header takes four bytes. END opcodes are
// not listed but do take space: the label at 0xb9 is 21 bytes long and the END after it 2, which
// puts the next FORM at 0xd0. A change to sample.vfr that alters a length moves all offsets after
// it.
const char kSampleListing[] =
    "000004 FORM_SET guid=5f8a2b1c-3d4e-4f60-8192-a3b4c5d6e7f8 title=0x0002 "
    "help=0x0003 class-guid=93039971-8545-4b04-b45e-32eb8326040e\n"
    "00002b   GUID class=0x0001\n"
    "000040   GUID subclass=0x0000\n"
    "000055   DEFAULTSTORE name=0x0009 id=0x0001\n"
    "00005b   VARSTORE_EFI id=1 guid=11111111-2222-3333-4455-66778899aabb "
    "attributes=0x7 size=26 name=Setup\n"
    "00007b   VARSTORE_NAME_VALUE id=5 guid=11111111-2222-3333-4455-66778899aabb\n"
    "00008f   FORM id=1 title=0x0004\n"
    "000095     SUBTITLE prompt=0x0004 help=0x0000 flags=0x00\n"
    "00009c     REF prompt=0x0005 help=0x0007 qid=1 varstore=none flags=0x00 "
    "type=ref form=2\n"
    "0000ab     CHECKBOX prompt=0x0006 help=0x0007 qid=2 varstore=1 "
    "offset=0x0000 flags=0x10 type=bool checkbox-flags=0x01\n"
    "0000b9     GUID label=0x1000\n"
    "0000d0   FORM id=2 title=0x0005\n"
    "0000d6     SUPPRESS_IF\n"
    "0000d8       EQ_ID_VAL qid=2 value=0\n"
    "0000de       NUMERIC prompt=0x0006 help=0x0007 qid=3 varstore=1 "
    "offset=0x0001 flags=0x00 type=u16 numeric-flags=0x11 min=1 max=1000 "
    "step=1\n"
    "0000f2         DEFAULT defaultstore=0x0000 type=u16 value=100\n"
    "0000f9         DEFAULT defaultstore=0x0001 type=u16 value=200\n"
    "000100         INCONSISTENT_IF error=0x000a\n"
    "000104           EQ_ID_VAL qid=3 value=13\n"
    "00010a           EQ_ID_VAL_LIST qid=2 values=0,1\n"
    "000114           NOT\n"
    "000116           OR\n"
    "00011e     ONE_OF prompt=0x0006 help=0x0007 qid=4 varstore=5 name=0x0008 "
    "flags=0x04 type=u16 numeric-flags=0x11\n"
    "000132       ONE_OF_OPTION text=0x0008 flags=0x10 type=u16 value=1\n"
    "00013a       ONE_OF_OPTION text=0x0009 flags=0x00 type=u16 value=0\n"
    "000144     ORDERED_LIST prompt=0x0006 help=0x0007 qid=5 varstore=1 "
    "offset=0x0003 flags=0x00 type=buffer maxcontainers=3 list-flags=0x00\n"
    "000153       ONE_OF_OPTION text=0x0008 flags=0x00 type=u8 value=1\n"
    "00015a       ONE_OF_OPTION text=0x0009 flags=0x00 type=u8 value=2\n"
    "000163     STRING prompt=0x0006 help=0x0007 qid=6 varstore=1 "
    "offset=0x0006 flags=0x00 type=string minsize=1 maxsize=7 "
    "string-flags=0x00\n"
    "000173     DATE prompt=0x0006 help=0x0007 qid=7 varstore=1 offset=0x0016 "
    "flags=0x00 type=date date-flags=0x00\n"
    "000181     TIME prompt=0x0006 help=0x0007 qid=8 varstore=none flags=0x00 "
    "type=time date-flags=0x10\n"
    "00018f     RESET_BUTTON prompt=0x0006 help=0x0007 defaultstore=0x0001\n";

TEST(IfrDumpListing, ListsACompiledFormSetByScope) {
  Bytes Package = CompileSample();
  std::string Out, Error;
  ASSERT_TRUE(ifrdump::DumpHii(Package, &Out, &Error)) << Error;
  EXPECT_EQ(Out, "forms package, 411 bytes\n" + std::string(kSampleListing));

  // The same package inside a package list: offsets move by the list header.
  Bytes List = vfrc::MakePackageList(EFI_GUID{}, {Package});
  // Emptied so that the checks below see only the listing of the package list.
  Out.clear();
  ASSERT_TRUE(ifrdump::DumpHii(List, &Out, &Error)) << Error;
  // Cuts out the first two lines: the inner find gives the first newline, the outer one the
  // second. The list is 435 bytes long: 20 for its header, 411 for the forms and 4 for the end
  // package.
  EXPECT_EQ(Out.substr(0, Out.find('\n', Out.find('\n') + 1) + 1),
            "package list 00000000-0000-0000-0000-000000000000, 435 bytes\n"
            "000014 package forms (0x02), 411 bytes\n");
  // 0x18f in the bare package plus the 0x14 bytes of list header gives 0x1a3.
  EXPECT_NE(Out.find("0001a3     RESET_BUTTON"), std::string::npos);
  // Searching back from the character before the final newline finds the newline that ends the
  // line before, so the rest is the last line. Its offset is 20 + 411 = 431, or 0x1af.
  EXPECT_EQ(Out.substr(Out.rfind('\n', Out.size() - 2) + 1),
            "0001af package end (0xdf), 4 bytes\n");
}

//
// A package list built in code: FORM_SET { FORM { CHECKBOX } }.
//
const Bytes kFormSet = {0x0E, 0x97, 0, 0, 0, 0, 0,    0,    0,    0,    0,   0,
                        0,    0,    0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0x00};
// The second byte of an opcode holds its length in the low seven bits and the scope flag in the
// top one: 0x86 is six bytes and opens a scope, which one of the two ENDs closes.
const Bytes kForm = {0x01, 0x86, 0x01, 0x00, 0x03, 0x00};
const Bytes kCheckbox = {0x06, 0x0E, 0x04, 0x00, 0x05, 0x00, 0x01,
                         0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
const Bytes kEnd = {0x29, 0x02};

// Opcode offsets in the file: list header 0x00, forms package 0x14, FORM_SET
// 0x18, FORM 0x2f, CHECKBOX 0x35, ENDs 0x43 and 0x45, end package 0x47.
std::vector<Bytes> BaseOps() {
  // Returned as a fresh vector, so a case can change, drop or add opcodes without touching the
  // others. The two ENDs close FORM and FORM_SET, in that order.
  return {kFormSet, kForm, kCheckbox, kEnd, kEnd};
}

// Joins the opcodes behind a four-byte package header. The header is filled in last because its
// length counts the whole package, itself included: 4 + 23 + 6 + 14 + 2 + 2 = 51 for the base
// opcodes. The opcodes are not checked, which lets the fault cases pass broken ones.
Bytes Forms(const std::vector<Bytes> &Ops) {
  Bytes P(4);
  for (const Bytes &Op : Ops) {
    P.insert(P.end(), Op.begin(), Op.end());
  }
  // The length is little-endian, and its third byte stays 0, so a package built here must stay
  // below 64 KiB.
  P[0] = (uint8_t)P.size();
  P[1] = (uint8_t)(P.size() >> 8);
  P[3] = 0x02;
  return P;
}

Bytes List(const std::vector<Bytes> &Ops) {
  return vfrc::MakePackageList(EFI_GUID{}, {Forms(Ops)});
}

/// The base form set with one more opcode after the checkbox (at 0x43).
Bytes WithOp(const Bytes &Op) {
  std::vector<Bytes> Ops = BaseOps();
  // Index 3 is the first END, so the new opcode lands inside the FORM. Its offset is 0x18 + 23 + 6
  // + 14 = 0x43, the one the fault cases expect.
  Ops.insert(Ops.begin() + 3, Op);
  return List(Ops);
}

// Changes a single byte of the good list and leaves the lengths around it alone, so the fault
// comes from that byte. The offset counts from the start of the file and must be below 0x4b, the
// size of the list.
Bytes Patched(size_t Offset, uint8_t Value) {
  Bytes B = List(BaseOps());
  B[Offset] = Value;
  return B;
}

struct FaultCase {
  // Also becomes the end of the gtest test name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char *Name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. The bytes are
  // made when the test runs, not when the table is set up.
  Bytes (*Build)();
  // The complete message, compared as a whole, offset included.
  const char *Error;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FaultCase &C, std::ostream *Os) {
  *Os << C.Name;
}

// The numbers follow from the base layout. The package ends at 0x47, so a CHECKBOX at 0x35 has
// 0x12 = 18 bytes left, whatever its length byte claims. Lengths 0 and 1 are refused because an
// opcode header alone takes two bytes; with length 0 a walk by length would never move on.
const FaultCase kFaults[] = {
    {"OpcodeLengthPastPackage", [] { return Patched(0x36, 0x7F); },
     "offset 0x35: CHECKBOX of 127 bytes runs past the end of the package (18 "
     "bytes left)"},
    {"OpcodeLengthZero", [] { return Patched(0x30, 0x80); }, "offset 0x2f: FORM has length 0"},
    {"OpcodeLengthOne", [] { return Patched(0x30, 0x81); }, "offset 0x2f: FORM has length 1"},
    {"OpcodeShorterThanItsLayout",
     [] {
       std::vector<Bytes> Ops = BaseOps();
       // Still opens its scope, so the ENDs match and only the length is wrong: the title is
       // missing.
       Ops[1] = {0x01, 0x84, 0x01, 0x00};
       return List(Ops);
     },
     "offset 0x2f: FORM is 4 bytes, needs at least 6"},
    {"HeaderCutShort",
     [] {
       std::vector<Bytes> Ops = BaseOps();
       // One byte where a header needs two.
       Ops.push_back({0x29});
       return List(Ops);
     },
     "offset 0x47: opcode header runs past the end of the package"},
    {"ScopeLeftOpen",
     [] {
       std::vector<Bytes> Ops = BaseOps();
       // The remaining END closes FORM, so FORM_SET is the one scope still open when the package
       // ends at 0x45.
       Ops.pop_back();
       return List(Ops);
     },
     "offset 0x45: 1 scope still open at the end of the package"},
    {"EndWithoutScope",
     [] {
       std::vector<Bytes> Ops = BaseOps();
       // Both scopes are closed by the time the walk reaches 0x47, so this END has nothing to
       // close.
       Ops.push_back(kEnd);
       return List(Ops);
     },
     "offset 0x47: END without an open scope"},
    {"ScopesTooDeep",
     [] {
       std::vector<Bytes> Ops = BaseOps();
       // FORM_SET and FORM already hold two scopes, so 62 of these two-byte opcodes reach the
       // limit of 64 and the next one is refused: 0x43 + 62 * 2 = 0xbf.
       for (int I = 0; I < 70; I++) {
         Ops.insert(Ops.begin() + 3, Bytes{0x0A, 0x82});
       }
       return List(Ops);
     },
     "offset 0xbf: scopes nested deeper than 64"},
    {"ValueListPastOpcode",
     [] {
       // The count says 5, but after the six fixed bytes only two are left, enough for one 16-bit
       // value.
       return WithOp({0x14, 0x08, 0x01, 0x00, 0x05, 0x00, 0x01, 0x00});
     },
     "offset 0x43: EQ_ID_VAL_LIST names 5 values but has room for 1"},
    {"ClassGuidsPastOpcode", [] { return Patched(0x2E, 0x01); },
     "offset 0x18: FORM_SET names 1 class GUIDs but has room for 0"},
    {"StoreNameUnterminated",
     [] {
       // The name begins at byte 22, and the two letters fill the opcode to its end, so no NUL
       // follows before the next opcode.
       Bytes Op(24, 0);
       Op[0] = 0x24;
       Op[1] = 24;
       Op[22] = 'A';
       Op[23] = 'B';
       return WithOp(Op);
     },
     "offset 0x43: store name is not terminated inside the opcode"},
    {"NumericRangePastOpcode",
     [] {
       // Minimum, maximum and step take 8 bytes each at this width, so 14 + 3 * 8 = 38 bytes are
       // needed.
       Bytes Op(20, 0);
       Op[0] = 0x07;
       Op[1] = 20;
       Op[13] = 0x03; // 8-byte values
       return WithOp(Op);
     },
     "offset 0x43: NUMERIC with 8-byte values needs 38 bytes, has 20"},
    {"OptionValuePastOpcode",
     [] {
       // Six fixed bytes and an 8-byte value make 14; the opcode has room for two value bytes.
       return WithOp({0x09, 0x08, 0x01, 0x00, 0x00, 0x03, 0x01, 0x00});
     },
     "offset 0x43: ONE_OF_OPTION of type u64 needs 14 bytes, has 8"},
    {"RefOfOddLength",
     [] {
       // The REF in the sample listing is 15 bytes long, so one byte more is too long for that
       // form and fits no other.
       Bytes Op(16, 0);
       Op[0] = 0x0F;
       Op[1] = 16;
       return WithOp(Op);
     },
     "offset 0x43: REF of 16 bytes matches none of its forms"},
    {"PackageLengthPastList", [] { return Patched(0x14, 0x60); },
     "offset 0x14: package length 0x60 runs past the package list (0x37 bytes "
     "left)"},
    {"PackageShorterThanHeader", [] { return Patched(0x14, 0x02); },
     "offset 0x14: package length 2 is shorter than its header"},
    {"ListLengthPastFile", [] { return Patched(0x11, 0x01); },
     "offset 0x10: package list length 0x14b does not fit the file of 0x4b "
     "bytes"},
    {"NoEndPackage",
     [] {
       Bytes B = List(BaseOps());
       // Drops the end package, then corrects the list length to 0x47. Without that the length
       // check would refuse the file first and the missing end would not be reached.
       B.resize(B.size() - 4);
       B[0x10] = (uint8_t)B.size();
       return B;
     },
     "offset 0x47: package list has no end package"},
    {"FormsPackageCutShort",
     [] {
       Bytes B = Forms(BaseOps());
       // A bare forms package this time. Its header still says 0x33 bytes while 0x33 - 7 = 0x2c
       // are present.
       B.resize(B.size() - 7);
       return B;
     },
     "offset 0x0: forms package truncated: its header gives 0x33 bytes, the file has 0x2c"},
    {"TooShortForAnything",
     [] {
       // Shorter than even the four-byte package header.
       return Bytes{0x01, 0x02, 0x03};
     },
     "offset 0x0: 3 bytes are neither a package list nor a forms package"},
};

class IfrDumpFault : public testing::TestWithParam<FaultCase> {};

TEST_P(IfrDumpFault, RefusesWithTheOffset) {
  std::string Out, Error;
  EXPECT_FALSE(ifrdump::DumpHii(GetParam().Build(), &Out, &Error));
  EXPECT_EQ(Error, GetParam().Error);
}

// Names each test after its case, so a failure shows which row of the table it came from.
INSTANTIATE_TEST_SUITE_P(Table, IfrDumpFault, testing::ValuesIn(kFaults),
                         [](const auto &Info) { return Info.param.Name; });

TEST(IfrDumpListing, UnknownOpcodeIsListedAndSkippedByItsLength) {
  std::string Out, Error;
  // The unknown opcode's bytes look like an END; skipping by length must not
  // read them as one.
  ASSERT_TRUE(ifrdump::DumpHii(WithOp({0x7F, 0x04, 0x29, 0x02}), &Out, &Error)) << Error;
  // Listed at the indent of its FORM, since two scopes are open at 0x43.
  EXPECT_NE(Out.find("000043     UNKNOWN 0x7f (4 bytes, skipped)\n"), std::string::npos) << Out;
}

/// A string package with the language "en-US" and no strings; HdrSize as given.
Bytes StringsPackage(uint8_t HdrSize) {
  // The language text starts at byte 46. With its five letters and the NUL it ends at 52, where
  // the string blocks begin; the single end block makes 53 bytes. Only HdrSize varies, so a header
  // that disagrees with the text can be built.
  Bytes P(46, 0);
  P[0] = 53;   // Length
  P[3] = 0x04; // strings
  P[4] = HdrSize;
  P[8] = 52; // StringInfoOffset
  for (char C : std::string("en-US")) {
    P.push_back((uint8_t)C);
  }
  P.push_back(0);
  P.push_back(0x00); // EFI_HII_SIBT_END
  return P;
}

TEST(IfrDumpListing, StringPackagesShowTheirLanguageWithinTheHeader) {
  std::string Out, Error;
  Bytes Good = vfrc::MakePackageList(EFI_GUID{}, {StringsPackage(52), Forms(BaseOps())});
  ASSERT_TRUE(ifrdump::DumpHii(Good, &Out, &Error)) << Error;
  // The forms package follows the string package directly: 0x14 + 53 = 0x49.
  EXPECT_NE(Out.find("000014 package strings (0x04), 53 bytes language=en-US\n"
                     "000049 package forms (0x02), 51 bytes\n"),
            std::string::npos)
      << Out;
  // A header that ends inside the language text.
  Bytes Cut = vfrc::MakePackageList(EFI_GUID{}, {StringsPackage(49)});
  // A header of 49 bytes stops after "en-", before the terminating NUL.
  EXPECT_FALSE(ifrdump::DumpHii(Cut, &Out, &Error));
  EXPECT_EQ(Error, "offset 0x14: string package language runs past its header");
}

TEST(IfrDumpCommandLine, ExitStatusFollowsTheInput) {
  std::string Dir = testing::TempDir();
  // The process id keeps test processes that run side by side from sharing files.
  std::string Good = Dir + "ifrdump-good-" + std::to_string(getpid());
  std::string Bad = Dir + "ifrdump-bad-" + std::to_string(getpid());
  std::string Err = Dir + "ifrdump-err-" + std::to_string(getpid());
  Bytes GoodBytes = List(BaseOps());
  Bytes BadBytes = Patched(0x36, 0x7F);
  // The stream is a temporary that closes at the end of the statement, so the bytes are on file
  // before the tool is started.
  std::ofstream(Good, std::ios::binary)
      .write(reinterpret_cast<const char *>(GoodBytes.data()), (std::streamsize)GoodBytes.size());
  std::ofstream(Bad, std::ios::binary)
      .write(reinterpret_cast<const char *>(BadBytes.data()), (std::streamsize)BadBytes.size());
  std::string Tool = ORN_BINARY_DIR "/tools/ifrdump/ifrdump";
  EXPECT_EQ(std::system((Tool + " " + Good + " >/dev/null").c_str()), 0);
  // std::system returns a wait status, so the exit code has to be taken out of it; comparing
  // directly works only for 0, as above.
  int Status = std::system((Tool + " " + Bad + " >/dev/null 2>" + Err).c_str());
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1);
  // The program puts the path of its input before the library's message, so the offset can be tied
  // to a file.
  EXPECT_EQ(ReadText(Err), Bad + ": offset 0x35: CHECKBOX of 127 bytes runs "
                                 "past the end of the package (18 bytes left)\n");
  std::remove(Good.c_str());
  std::remove(Bad.c_str());
  std::remove(Err.c_str());
}

// ---- the summary, through the engine's own check ---------------------------------

Bytes ReadBytes(const std::string &Path) {
  std::string Text = ReadText(Path);
  return Bytes(Text.begin(), Text.end());
}

std::string IfrData(const char *Name) {
  return std::string(ORN_SOURCE_DIR "/tests/data/ifr/") + Name;
}

TEST(IfrDumpSummary, CountsFormsQuestionsAndVarstores) {
  std::string Out, Error;
  ASSERT_TRUE(ifrdump::SummarizeHii(CompileSample(), &Out, &Error)) << Error;
  // The eight questions are the opcodes with qid 1 to 8 in the listing, REF included. The reset
  // button has no qid and is not counted.
  EXPECT_EQ(Out, "forms=2 questions=8 varstores=2\n");
  // Hand-assembled by another "compiler": every question kind, each varstore kind.
  Bytes Foreign = ReadBytes(IfrData("every-question-kind.ifr"));
  Out.clear();
  ASSERT_TRUE(ifrdump::SummarizeHii(Foreign, &Out, &Error)) << Error;
  EXPECT_EQ(Out, "forms=2 questions=13 varstores=3\n");
  // Inside a package list with a second forms package, the counts add up.
  Out.clear();
  ASSERT_TRUE(ifrdump::SummarizeHii(vfrc::MakePackageList(EFI_GUID{}, {Foreign, Forms(BaseOps())}),
                                    &Out, &Error))
      << Error;
  // The base form set adds one form and one checkbox and no varstore: 2 + 1, 13 + 1 and 3 + 0.
  EXPECT_EQ(Out, "forms=3 questions=14 varstores=3\n");
}

TEST(IfrDumpSummary, AcceptsOnlyWhatTheEngineParses) {
  // The listing itself finds nothing wrong with a REF to a form that is not
  // there; the engine refuses it, and so does ifrdump.
  std::string Out, Error;
  Bytes Missing = ReadBytes(IfrData("ref-to-missing-form.ifr"));
  EXPECT_FALSE(ifrdump::DumpHii(Missing, &Out, &Error));
  EXPECT_EQ(Error, "offset 0x3f: the engine refuses the forms package: REF to a form the form "
                   "set does not have");
  // Cleared so that the check below shows that the refused summary wrote nothing, whatever the
  // listing left behind.
  Out.clear();
  EXPECT_FALSE(ifrdump::SummarizeHii(Missing, &Out, &Error));
  EXPECT_EQ(Out, "");
}

TEST(IfrDumpCommandLine, SummaryExitsNonZeroOnMalformedInput) {
  std::string Tool = ORN_BINARY_DIR "/tools/ifrdump/ifrdump --summary ";
  std::string Out = testing::TempDir() + "ifrdump-summary-" + std::to_string(getpid());
  // The shell writes the summary to a file, as std::system gives back only the status.
  EXPECT_EQ(std::system((Tool + IfrData("every-question-kind.ifr") + " >" + Out).c_str()), 0);
  EXPECT_EQ(ReadText(Out), "forms=2 questions=13 varstores=3\n");
  // Three files with broken opcodes or scopes and one that is well formed but refused by the
  // engine; the exit status is 1 for each of them.
  for (const char *Bad : {"truncated-opcode.ifr", "zero-length-opcode.ifr",
                          "scope-never-closed.ifr", "ref-to-missing-form.ifr"}) {
    int Status = std::system((Tool + IfrData(Bad) + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Bad;
  }
  std::remove(Out.c_str());
}

} // namespace
