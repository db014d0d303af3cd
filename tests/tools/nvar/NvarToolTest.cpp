// The NVAR image builder and its description: the bytes of a record, what a
// description compiles to, the line of every fault, the program (which writes
// nothing when it fails) and the default board's two stores.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vars/Nvar.h"
#include "tools/nvar/NvarImage.h"
#include "tests/tools/ToolProgram.h"

namespace nvar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The same GUID that the description texts below spell as 8BE4DF61-93CA-11D2-AA0D-00E098032B8C.
// The two spellings must stay equal, or lookups and image comparisons fail.
constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kSettings = {
    0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

/// The data of a variable as the engine's reader sees it; empty when missing.
Bytes ReadBack(Bytes Image, const std::u16string &Name, const EFI_GUID &Guid,
               UINTN *Skipped = nullptr) {
  // The store points straight into Image, so the by-value copy must outlive both reads; it also
  // keeps the caller's bytes out of the engine's reach.
  NVAR_STORE Store = {};
  Store.Start = Image.data();
  Store.Size = Image.size();
  if (NvarStoreInit(&Store, 0, 1) != EFI_SUCCESS) {
    return {};
  }
  // Set only once the store has opened. A caller that starts with an impossible count can
  // therefore tell a store that failed to open from one with no skipped records.
  if (Skipped != nullptr) {
    *Skipped = Store.SkippedRecords;
  }
  // Reading takes two calls: with size 0 the engine answers EFI_BUFFER_TOO_SMALL and puts the
  // needed size in Size, then the second call fills a buffer of that size. Any other answer to the
  // first call counts as no data.
  UINTN Size = 0;
  if (NvarReadVariable((const CHAR16 *)Name.c_str(), &Guid, nullptr, &Size, nullptr, &Store) !=
      EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  Bytes Data(Size);
  NvarReadVariable((const CHAR16 *)Name.c_str(), &Guid, nullptr, &Size, Data.data(), &Store);
  return Data;
}

// Checks raw bytes first and the engine's reader last, so a builder and a reader that share the
// same mistake cannot pass together.
TEST(NvarBuilder, LaysOutTheRecordFormat) {
  NvarImageBuilder B;
  size_t V = B.AddVariable(u"Ab", kGlobal, {0x11}, {.AsciiName = true, .GuidInSlot = true});
  B.AddUpdate(V, {0x22, 0x33}, {.Checksum = true});
  std::vector<size_t> Offsets;
  Bytes Image = B.Build(&Offsets);
  // The start record takes 10 header bytes, 1 slot byte, 3 name bytes and 1 data byte, 15 in
  // total, so the update begins at offset 15. The start record's link holds the same 15, the
  // distance to that update.
  ASSERT_EQ(Offsets, (std::vector<size_t>{0, 15}));
  // Start record: header, slot 0, "Ab\0", the data byte.
  const Bytes Start = {'N', 'V', 'A', 'R', 15, 0, 15, 0, 0, 0x80 | 0x02, 0, 'A', 'b', 0, 0x11};
  EXPECT_EQ(Bytes(Image.begin(), Image.begin() + 15), Start);
  // Update: data only, with the extended header {flags 1, checksum, size 4}.
  const uint8_t *U = Image.data() + 15;
  // 10 header bytes, 2 data bytes and a 4-byte extended header make 16; the update carries neither
  // name nor GUID.
  EXPECT_EQ(U[4], 16);
  EXPECT_EQ(U[9], 0x80 | 0x10 | 0x08);
  // Three 0xFF bytes in the link field mark the last record of the chain.
  EXPECT_EQ(U[6] | U[7] << 8 | U[8] << 16, 0xFFFFFF);
  EXPECT_EQ(U[12], 1);
  EXPECT_EQ(U[14] | U[15] << 8, 4);
  // The checksum makes the size, the attributes and the bytes after the header add up to 0 modulo
  // 256; signature and link stay out of the sum. Here the other bytes give 0x98 + 0x10 + 0x22 +
  // 0x33 + 1 + 4 = 258, which leaves 2, so the checksum byte must be 0xFE.
  uint8_t Sum = U[9] + U[4] + U[5];
  for (int At = 10; At < 16; At++) {
    Sum += U[At];
  }
  EXPECT_EQ(Sum, 0);
  // The GUID slot closes the image; erased bytes lie between.
  EXPECT_EQ(std::memcmp(Image.data() + Image.size() - 16, &kGlobal, 16), 0);
  // Offset 31 is the first byte after the two records (15 + 16).
  EXPECT_EQ(Image[31], 0xFF);
  // The reader follows the link, so the update's data replaces the 0x11 of the start record.
  EXPECT_EQ(ReadBack(Image, u"Ab", kGlobal), (Bytes{0x22, 0x33}));
}

TEST(NvarBuilder, RefusesWhatTheFormatCannotHold) {
  NvarImageBuilder Large;
  // The size field has 16 bits. 65520 data bytes, a 10-byte header and 8 bytes of UTF-16 name
  // already make 65538, above 65535. Adding the variable must still succeed; the refusal comes
  // from Build.
  Large.AddVariable(u"Big", kGlobal, Bytes(0xFFF0, 0));
  EXPECT_THROW(Large.Build(), BuildError);
  NvarImageBuilder Small;
  Small.AddVariable(u"A", kGlobal, {1});
  // A 10-byte header and a 16-byte GUID alone need 26 bytes, whether the GUID sits in the record
  // or in a slot.
  Small.SetImageSize(20);
  EXPECT_THROW(Small.Build(), BuildError);
  NvarImageBuilder Ascii;
  // U+00E9 would fit in one byte but lies outside ASCII, so it must be refused and not cut down.
  Ascii.AddVariable(u"\u00e9t\u00e9", kGlobal, {1}, {.AsciiName = true});
  EXPECT_THROW(Ascii.Build(), BuildError);
  // With no variable added, index 0 names nothing, and AddUpdate throws at once without waiting
  // for Build.
  EXPECT_THROW(NvarImageBuilder().AddUpdate(0, {1}), BuildError);
  // A builder without records (in code) gives an erased store.
  NvarImageBuilder Erased;
  Erased.SetImageSize(32);
  EXPECT_EQ(Erased.Build(), Bytes(32, 0xFF));
}

// Each directive is paired with the bytes it stands for, so the comparison covers the translation
// from text to records; the record layout has its own test.
TEST(NvarDescription, CompilesToTheSameImageAsTheBuilder) {
  const std::string Text = "# a store\n"
                           "store size 0x100\n"
                           "variable \"Timeout\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C guid-slot\n"
                           "  u16 3   # seconds\n"
                           "variable \"ORNHLXSetup\" c811fa38-42c8-4579-a9bb-60e94eddfb34 "
                           "checksum ascii-name\n"
                           "  wide \"pw\" 20\n"
                           "  zeros 2\n"
                           "  u8 1 0x2\n"
                           "  pad 48\n"
                           "update \"Timeout\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C not-valid\n"
                           "  bytes 05 00\n"
                           "  ascii \"x y\"\n"
                           "  u32 0x01020304\n"
                           "  u64 1\n";
  NvarImageBuilder B;
  B.SetImageSize(0x100);
  size_t T = B.AddVariable(u"Timeout", kGlobal, {3, 0}, {.GuidInSlot = true});
  Bytes Settings = {'p', 0, 'w', 0};
  // A wide field counts characters: 20 of them take 40 bytes, zero-filled after "pw". The two
  // zeros and two u8 values bring the data to 44, and pad 48 fills up to a total of 48 instead of
  // adding 48.
  Settings.resize(40, 0);
  Settings.insert(Settings.end(), {0, 0, 1, 2});
  Settings.resize(48, 0);
  B.AddVariable(u"ORNHLXSetup", kSettings, Settings, {.AsciiName = true, .Checksum = true});
  // The update finds its variable by name and GUID although another variable was declared in
  // between. Its ascii text keeps a closing NUL, and numbers are stored low byte first, so
  // 0x01020304 becomes 4, 3, 2, 1.
  B.AddUpdate(T, {5, 0, 'x', ' ', 'y', 0, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0},
              {.MarkedValid = false});
  EXPECT_EQ(ParseDescription(Text).Build(), B.Build());
}

TEST(NvarDescription, FaultsNameTheirLine) {
  struct Case {
    const char *Text;
    int Line;
  };
  const Case Cases[] = {
      {"u8 1\n", 1},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  u8 256\n", 2},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n\n  bytes 123\n", 3},
      {"variable A 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n", 1},
      {"variable \"A\" not-a-guid\n", 1},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C fancy\n", 1},
      {"update \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n", 1},
      {"update \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C guid-slot\n", 1},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  u8 1 2\n  pad 1\n", 3},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\nstore size 10\n", 2},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  wide \"abc\" 2\n", 2},
      {"variable \"A \n", 1},
      {"variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  frobnicate 1\n", 2},
      // No variable at all: refused at the end of the text.
      {"", 1},
      {"# nothing here\n", 2},
      {"store size 0x100\n", 2},
  };
  for (const Case &C : Cases) {
    try {
      ParseDescription(C.Text);
      // ADD_FAILURE does not stop the loop, so one accepted text does not hide the results of the
      // later ones.
      ADD_FAILURE() << "accepted: " << C.Text;
    } catch (const BuildError &E) {
      EXPECT_EQ(E.Line, C.Line) << C.Text << ": " << E.what();
    }
  }
}

// Ties the shared fixture to the nvar executable; the tests take Dir, Run, Read and Write from it.
class NvarProgram : public tool_test::ToolProgramTest {
protected:
  NvarProgram() : ToolProgramTest(NVAR_EXE, "orn-nvar-") {}
};

TEST_F(NvarProgram, WritesTheImageOrNothing) {
  Write(Dir / "good.txt", "variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  u8 7\n");
  ASSERT_EQ(Run((Dir / "good.txt").string() + " -o " + (Dir / "out.nvar").string()), 0)
      << Read(Dir / "stderr");
  // Kept as the reference for the failing runs below, which name the same output file and must
  // leave it unchanged. The good run therefore has to come first.
  std::string Image = Read(Dir / "out.nvar");
  EXPECT_EQ(ReadBack(Bytes(Image.begin(), Image.end()), u"A", kGlobal), (Bytes{7}));

  Write(Dir / "bad.txt", "variable \"A\" 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n  u8 -1\n");
  EXPECT_EQ(Run((Dir / "bad.txt").string() + " -o " + (Dir / "out.nvar").string()), 1);
  EXPECT_NE(Read(Dir / "stderr").find((Dir / "bad.txt").string() + ":2: "), std::string::npos)
      << Read(Dir / "stderr");
  EXPECT_EQ(Read(Dir / "out.nvar"), Image);
  Write(Dir / "empty.txt", "");
  EXPECT_EQ(Run((Dir / "empty.txt").string() + " -o " + (Dir / "out.nvar").string()), 1);
  EXPECT_NE(Read(Dir / "stderr").find("empty.txt:1: the description holds no variable"),
            std::string::npos)
      << Read(Dir / "stderr");
  EXPECT_EQ(Read(Dir / "out.nvar"), Image);
  // Exit status 2 reports wrong usage and 1 a refused description, so scripts can tell them apart.
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Read(Dir / "stdout").find("variable \"NAME\" GUID"), std::string::npos);
}

// The default board's stores: valid, undamaged, and their passwords empty.
TEST(NvarBoardStores, CompileAndReadBack) {
  for (const char *File : {"StdDefaults.txt", "MfgDefaults.txt"}) {
    std::string Path = std::string(ORN_SOURCE_DIR) + "/sim/board/data/defaults/" + File;
    Bytes Image = CompileDescriptionFile(Path);
    // Starts at 99 so that a store that fails to open, which leaves Skipped untouched, does not
    // pass as undamaged.
    UINTN Skipped = 99;
    Bytes Timeout = ReadBack(Image, u"Timeout", kGlobal, &Skipped);
    EXPECT_EQ(Skipped, 0u) << File;
    EXPECT_EQ(Timeout.size(), 2u) << File;
    Bytes Settings = ReadBack(Image, u"ORNHLXSetup", kSettings);
    // This must be an ASSERT: the next line takes an iterator 80 bytes in, which is undefined on a
    // shorter vector. The 81st byte is not compared, so a store may give it any value.
    ASSERT_EQ(Settings.size(), 81u) << File;
    EXPECT_EQ(Bytes(Settings.begin(), Settings.begin() + 80), Bytes(80, 0)) << File;
  }
}

} // namespace
} // namespace nvar
