// The setup-data description: what it compiles to, the line of every fault,
// and the program, which writes nothing when it fails.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tools/setupdata/Description.h"
#include "tools/setupdata/SetupDataReader.h"
#include "tests/tools/ToolProgram.h"

namespace setupdata {
namespace {

namespace fs = std::filesystem;

const char kHead[] = "setup-data CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D version 3\n"
                     "formset CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D\n";

// Builds one board twice, from text and by builder calls, and compares whole blobs. The text
// exercises free option order, escaped quotes, joined flags, a symbolic handle and a repeated
// default option.
TEST(SetupDataDescription, CompilesToTheSameBlobAsTheBuilder) {
  const std::string Text =
      std::string(kHead) +
      "screen version 0x11 title 0x10   # either order\n"
      "formset 7B59104A-C00D-4158-87FF-F04D6396A915 class 1 subclass 2 "
      "length 0x1234\n"
      "guid E6DEADCC-33ED-4C32-AF9E-B4D44516371D kind 1 flags 1 text "
      "\"a \\\"b\\\" c\"\n"
      "variable 5 \"ORNHLXSetup\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 81 "
      "flags efi-variable|never-written varstore 0x1001\n"
      "page 0 1 title 0x20 handle 0x99\n"
      "  control 2 handle engine\n"
      "page 1 0x2711 title 0x21 parent 0 flags modal\n"
      "  control 7 variable 5 question 0x1234 target-page 0 size 2 mfg 0x0201 "
      "std 0x0403 default 0 0x0605 default 0x20 0x0807\n";
  EFI_GUID Engine = {0xCCABC0B2, 0x811A, 0x4DE8, {0x8A, 0x4B, 0xF3, 0xF9, 0x5C, 0xCB, 0xC5, 0x0D}};
  EFI_GUID Platform = {
      0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
  EFI_GUID Special = {0xE6DEADCC, 0x33ED, 0x4C32, {0xAF, 0x9E, 0xB4, 0xD4, 0x45, 0x16, 0x37, 0x1D}};
  EFI_GUID Settings = {
      0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};
  SetupDataBuilder B(Engine, 3);
  // The title comes first here, while the text gives the version first; equal blobs show that
  // options are matched by name and not by position.
  B.Screen(0x10, 0x11);
  B.AddFormSet(Engine);
  B.AddFormSet(Platform, 1, 2, 0x1234);
  B.AddGuid(Special, 1, 1).Text = u"a \"b\" c";
  // The reference is filled in before another variable is added, so the test does not depend on it
  // staying valid afterwards. The page and control references below are used the same way.
  Variable &V = B.AddVariable(5, u"ORNHLXSetup", Settings, 81);
  V.Flags = VARIABLE_FLAG_EFI_VARIABLE | VARIABLE_FLAG_NEVER_WRITTEN;
  V.VarStoreId = 0x1001;
  B.AddPage(0, 1, 0x20).HiiHandle = 0x99;
  // A control goes to the page added last, just as a control line in the text belongs to the page
  // line above it.
  B.AddControl(2).HiiHandle = CONTROL_HANDLE_ENGINE;
  Page &P = B.AddPage(1, 0x2711, 0x21);
  P.Flags = PAGE_FLAG_MODAL;
  Control &C = B.AddControl(7);
  C.VariableIndex = 5;
  C.QuestionId = 0x1234;
  C.TargetPageIndex = 0;
  C.ValueSize = 2;
  // Values are stored low byte first in as many bytes as the control's size: mfg 0x0201 with size
  // 2 becomes 1, 2. The default entries follow the same rule, each behind its own id.
  C.MfgDefault = {1, 2};
  C.StdDefault = {3, 4};
  C.Defaults = {{0, {5, 6}}, {0x20, {7, 8}}};
  EXPECT_EQ(BuildSetupData(ParseDescription(Text)), B.Build());
}

// Checks the message as well as the line, so that a text refused on the right line for a different
// reason still fails.
TEST(SetupDataDescription, FaultsNameTheirLine) {
  struct Case {
    std::string Text;
    int Line;
    const char *Message;
  };
  const std::string H = kHead; // two lines
  // Some limits come from the blob. A name field holds 40 UTF-16 units including the NUL, so the
  // 40-character name is one too long. 299 is a count, so the highest variable index is 298. The
  // length table has no entry for the first form set, so that one cannot be given a length. Mfg
  // 0x100 needs two bytes and cannot fit size 1.
  const Case Cases[] = {
      {"# nothing\n\n", 1, "empty description"},
      {"formset CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D\n", 1, "must begin with setup-data"},
      {H + "\nsetup-data CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D\n", 4, "given twice"},
      {H + "pages 0 1\n", 3, "unknown statement 'pages'"},
      {H + "guid 1234\n", 3, "not a GUID"},
      {H + "screen title 0x10000\n", 3, "larger than 65535"},
      {H + "screen title 12z\n", 3, "not a number"},
      {H + "screen colour 1\n", 3, "unknown option 'colour'"},
      {H + "control 2\n", 3, "control before the first page"},
      {H + "guid E6DEADCC-33ED-4C32-AF9E-B4D44516371D text \"open\n", 3, "unterminated"},
      {H + "variable 1 \"A\" C811FA38-42C8-4579-A9BB-60E94EDDFB34\n", 3, "size missing"},
      {H + "variable 1 \"A\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 1 flags loud\n", 3,
       "unknown flag 'loud'"},
      {H + "variable 1 \"A\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 1\n"
           "variable 1 \"B\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 1\n",
       4, "index 1 given twice"},
      {H + "variable 299 \"A\" C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 1\n", 3,
       "beyond the engine's 299"},
      {H + "variable 1 \"0123456789012345678901234567890123456789\" "
           "C811FA38-42C8-4579-A9BB-60E94EDDFB34 size 1\n",
       3, "longer than 39"},
      {"setup-data CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D\n"
       "formset CCABC0B2-811A-4DE8-8A4B-F3F95CCBC50D length 4\n",
       2, "first form set"},
      {H + "page 1 1\n", 3, "form set 1 does not exist"},
      {H + "page 0 1 parent 2\n", 3, "parent page 2 does not exist"},
      {H + "page 0 1\n  control 7 target-page 3\n", 4, "target page 3 does not exist"},
      {H + "page 0 1\n  control 7 variable 4\n", 4, "variable 4 is not in the variable table"},
      {H + "page 0 1\n\n  control 7 size 1 mfg 0x100\n", 5, "does not fit in 1 bytes"},
      {H + "page 0 1\n  control 7 size 2 default 0\n", 4, "default value missing"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    try {
      // Parsing and building both run inside the try, so a fault counts whichever step finds it.
      // An index that points to a missing page or variable must still be reported with the line of
      // the text that used it.
      BuildSetupData(ParseDescription(C.Text));
      ADD_FAILURE() << "accepted";
    } catch (const BuildError &E) {
      EXPECT_EQ(E.Line, C.Line) << E.what();
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
  }
}

// Ties the shared fixture to the setupdata executable, which is run here both to compile a
// description and to dump a blob.
class SetupDataProgram : public tool_test::ToolProgramTest {
protected:
  SetupDataProgram() : ToolProgramTest(SETUPDATA_EXE, "orn-setupdata-") {}
};

TEST_F(SetupDataProgram, WritesTheBlobAndDumpsItBack) {
  Write(Dir / "good.txt", std::string(kHead) + "page 0 1 title 2\n  control 2\n");
  ASSERT_EQ(Run((Dir / "good.txt").string() + " -o " + (Dir / "out.bin").string()), 0)
      << Read(Dir / "stderr");
  std::string Blob = Read(Dir / "out.bin");
  EXPECT_EQ(Blob.substr(0, 8), "ORNSETUP");
  ASSERT_EQ(Run("--dump " + (Dir / "out.bin").string()), 0) << Read(Dir / "stderr");
  // The dump writes these numbers in hexadecimal, so the title 2 of the input comes back as 0x2.
  EXPECT_NE(Read(Dir / "stdout").find("page 0 0x1 title 0x2"), std::string::npos);
}

TEST_F(SetupDataProgram, AFaultyDescriptionLeavesTheOutputAlone) {
  Write(Dir / "bad.txt", std::string(kHead) + "page 0 1\n  control 7 variable 9\n");
  // The output exists before the run, so the test can tell an untouched file from one that was
  // emptied, replaced or removed.
  Write(Dir / "out.bin", "previous");
  EXPECT_EQ(Run((Dir / "bad.txt").string() + " -o " + (Dir / "out.bin").string()), 1);
  EXPECT_NE(Read(Dir / "stderr").find((Dir / "bad.txt").string() + ":4: "), std::string::npos)
      << Read(Dir / "stderr");
  EXPECT_EQ(Read(Dir / "out.bin"), "previous");
  // The four entries are bad.txt, out.bin and the captured stdout and stderr. A temporary file
  // left in the directory would make five.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 4)
      << "no temporary file left";
}

TEST_F(SetupDataProgram, DumpRefusesACorruptBlobWithItsOffset) {
  // The signature is right but the 60 header bytes after it are absent. A header that is cut short
  // is reported at offset 0, where it begins, and not at the point where the data ends.
  Write(Dir / "short.bin", "ORNSETUP");
  EXPECT_EQ(Run("--dump " + (Dir / "short.bin").string()), 1);
  EXPECT_NE(Read(Dir / "stderr").find("short.bin: offset 0x0: "), std::string::npos)
      << Read(Dir / "stderr");
}

} // namespace
} // namespace setupdata
