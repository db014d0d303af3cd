// The fvbuild manifest and program: statements against the same volume built
// in code, faults with their line, atomic output, and an independent reader
// (UEFIExtract of Debian's uefitool-cli) finding what was built.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/ToolCommon.h"
#include "sim/storage/FvReader.h"
#include "tools/fvbuild/Manifest.h"
#include "tests/support/Files.h"

namespace {

using namespace fvbuild;
namespace fs = std::filesystem;

// A fixed path rather than a PATH lookup; the one test that runs it skips when nothing executable
// is there.
const char kUefiExtract[] = "/usr/bin/UEFIExtract";

std::vector<uint8_t> Bytes(const std::string &S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// gtest's ASSERT macros return from the function and so need a void one, which rules them out
// here. A bad text therefore marks the test failed through EXPECT_TRUE, and the caller still gets
// a GUID back and runs on.
EFI_GUID Guid(const char *Text) {
  EFI_GUID G{};
  EXPECT_TRUE(tools::ParseGuidText(Text, &G)) << Text;
  return G;
}

std::string ReadText(const fs::path &Path) {
  return support::ReadFileText(Path);
}

// Binary mode keeps the bytes as given, which matters for the images written here. Opening
// truncates, so a test can write m.txt again and again without an older, longer manifest showing
// through.
void WriteText(const fs::path &Path, const std::string &Text) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Text;
}

struct RunResult {
  int Status;
  std::string Output; // stdout and stderr
};

// Runs the command through the shell, with stderr folded into stdout so that one string holds the
// fault messages too. Status stays -1 when the pipe cannot be opened or the process does not exit
// normally, for example on a signal, so such an end matches none of the expected codes 0, 1 and 2.
RunResult RunCommand(const std::string &Command) {
  RunResult R{-1, ""};
  FILE *Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (Pipe == nullptr) {
    return R;
  }
  char Buffer[4096];
  size_t N;
  // Reads until end of file before pclose; a child that still had output to write could otherwise
  // block or be cut off. Appending by count keeps NUL bytes.
  while ((N = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
    R.Output.append(Buffer, N);
  }
  // pclose gives a wait status, not the exit code, so it has to be taken apart before it can be
  // compared with 1 or 2.
  int Status = pclose(Pipe);
  R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return R;
}

class ManifestTest : public testing::Test {
protected:
  // Writes the input files that the manifests name without a folder, next to where m.txt goes.
  // Their contents are repeated by hand in FullVolume and in the extraction checks, so a change
  // here must be made there as well.
  void SetUp() override {
    Folder = std::make_unique<support::TestFolder>("fvbuild-");
    Dir = Folder->Path;
    WriteText(Dir / "image.efi", "ORN-SIM-IMAGE\nshell\n");
    WriteText(Dir / "setup.bin", "setup data blob");
    WriteText(Dir / "blob.bin", std::string(3000, 'b'));
    // Neither byte is NUL, so the conversion from a C string keeps both; a depex with a zero byte
    // would be cut short here.
    WriteText(Dir / "depex.bin", "\x06\x08"); // TRUE END
  }
  void TearDown() override { Folder.reset(); }

  // Turns the outcome into text: the exception's message, or an empty string when the build went
  // through. A faulty manifest that is accepted by mistake thus fails the prefix comparison in
  // FaultsNameTheirLine instead of passing unseen.
  std::string Build(const std::string &Text) {
    WriteText(Dir / "m.txt", Text);
    try {
      BuildFromManifest((Dir / "m.txt").string());
    } catch (const std::exception &E) {
      return E.what();
    }
    return "";
  }

  // Held by pointer because the folder is made in SetUp and given up in TearDown, not in the
  // constructor. Dir is a copy of its path and is of use only between the two.
  std::unique_ptr<support::TestFolder> Folder;
  fs::path Dir;
};

// Must stay in step with FullVolume, statement by statement, since the two results are compared
// byte for byte. The block size 0x1000 is written only here; FullVolume leaves it at the builder's
// default, so both have to mean the same.
const char kFullManifest[] = R"(# every statement
volume name 6D99A2C1-7F0B-4C3B-9E7A-2B1C0D4E5F60 size 16K block 0x1000
file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver checksum
  section pe32 image.efi
  section ui "Setup \"main\""
  section version 0x102 "1.0"
  section dxe-depex depex.bin
  section lzma {
    section freeform 2EBE0275-6458-4AF9-91ED-D3F4EDB100AA setup.bin
    section guid 0F4C1D2E-3B5A-4C6D-8E7F-90A1B2C3D4E5 auth {
      section raw blob.bin
    }
  }
  section compress {
    section te image.efi
  }
file 0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9 raw align 4K fixed
  data blob.bin   # the file's data, no sections
file 1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4F5 fv-image
  section fv {
    volume ffs3
    file 22222222-2222-3333-4444-555555555555 0x09
      section pe32 image.efi
  }
)";

/// The volume kFullManifest describes, in code.
Volume FullVolume() {
  // The same bytes SetUp puts into image.efi and blob.bin.
  std::vector<uint8_t> Image = Bytes("ORN-SIM-IMAGE\nshell\n");
  std::vector<uint8_t> Blob = Bytes(std::string(3000, 'b'));
  Volume V;
  V.HasName = true;
  V.Name = Guid("6D99A2C1-7F0B-4C3B-9E7A-2B1C0D4E5F60");
  V.Size = 16384;
  File Driver;
  Driver.Name = Guid("8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B");
  Driver.Type = EFI_FV_FILETYPE_DRIVER;
  Driver.Checksum = true;
  // The order follows the manifest, and each '{' block there becomes a nested list here. A section
  // moved in one of the two places would shift the bytes after it and break the comparison.
  Driver.Sections = {
      Pe32Section(Image),
      UiSection(u"Setup \"main\""),
      VersionSection(0x102, u"1.0"),
      LeafSection(EFI_SECTION_DXE_DEPEX, {0x06, 0x08}),
      LzmaSection(
          {FreeformSection(Guid("2EBE0275-6458-4AF9-91ED-D3F4EDB100AA"), Bytes("setup data blob")),
           GuidedSection(Guid("0F4C1D2E-3B5A-4C6D-8E7F-90A1B2C3D4E5"),
                         EFI_GUIDED_SECTION_AUTH_STATUS_VALID, {RawSection(Blob)})}),
      CompressionSection({LeafSection(EFI_SECTION_TE, Image)}),
  };
  File Raw;
  Raw.Name = Guid("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");
  Raw.Type = EFI_FV_FILETYPE_RAW;
  // 4K in the manifest: 4 * 1024 = 4096.
  Raw.Alignment = 4096;
  Raw.Fixed = true;
  // The counterpart of the data statement: the bytes fill the file directly, so Sections stays
  // empty. The manifest refuses a file that has both, as one of the fault cases shows.
  Raw.Data = Blob;
  // Neither this nor the nested volume statement gives a size, so the builder picks it in both
  // cases.
  Volume Inner;
  Inner.Ffs3 = true;
  File App;
  App.Name = Guid("22222222-2222-3333-4444-555555555555");
  // The manifest writes this type as the number 0x09, which covers numeric file types beside the
  // named ones.
  App.Type = EFI_FV_FILETYPE_APPLICATION;
  App.Sections = {Pe32Section(Image)};
  Inner.Files = {App};
  File Nested;
  Nested.Name = Guid("1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4F5");
  Nested.Type = EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  // The inner volume is built to finished bytes first, because the section takes an image and not
  // a Volume.
  Nested.Sections = {FvImageSection(BuildVolume(Inner))};
  V.Files = {Driver, Raw, Nested};
  return V;
}

TEST_F(ManifestTest, EveryStatementBuildsWhatTheCodeBuilds) {
  WriteText(Dir / "m.txt", kFullManifest);
  std::vector<uint8_t> FromManifest = BuildFromManifest((Dir / "m.txt").string());
  EXPECT_EQ(FromManifest, BuildVolume(FullVolume()));
  sim::fv::Volume V;
  // Equal bytes alone would not show a fault shared by both paths, as both end in the same
  // builder; the simulator's reader also has to accept the volume.
  ASSERT_EQ(sim::fv::OpenVolume(FromManifest, &V), EFI_SUCCESS);
  EXPECT_EQ(FromManifest.size(), 16384u);
}

TEST_F(ManifestTest, FaultsNameTheirLine) {
  struct Case {
    const char *Text;
    const char *Expected; // after "m.txt:"
  } Cases[] = {
      {"file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B raw\n", "1: a volume statement must come first"},
      {"volume\nfolder x\n", "2: unknown statement 'folder'"},
      {"volume\n\n  section raw blob.bin\n", "3: 'section' before the first file"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5 raw\n",
       "2: file GUID '8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5'"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B rom\n",
       "2: file TYPE 'rom' is not a number"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection pe64 image.efi\n",
       "3: unknown section kind 'pe64'"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection raw missing.bin\n",
       "3: cannot read 'missing.bin'"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection raw\n",
       "3: missing PATH"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection lzma {\nsection raw "
       "blob.bin\n",
       "3: '{' is not closed"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection lzma\n",
       "3: section lzma needs '{'"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\n}\n",
       "3: '}' without an open block"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection ui \"Setup\n",
       "3: quoted text is not closed"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection ui \"Setup\" extra\n",
       "3: unexpected 'extra'"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B driver\nsection version 70000 \"1\"\n",
       "3: build number does not fit 16 bits"},
      {"volume\nvolume\n", "2: a second volume"},
      {"volume size 12Q\n", "1: size '12Q' is not a number"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B raw\ndata blob.bin\nsection raw "
       "blob.bin\n",
       "4: a section in a file that has data"},
      {"# header\nvolume size 4K\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B raw\ndata blob.bin\n"
       "file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5C raw\ndata blob.bin\n",
       "2: volume size 4096 is too small"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B raw\n\nfile "
       "8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5C raw align 8K\n",
       "4: file alignment 8192"},
      // A fault inside a nested volume names the nested volume's own line.
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B fv-image\nsection fv {\nvolume\n"
       "file 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5C raw align 3\n}\n",
       "5: file alignment 3"},
      {"volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B fv-image\nsection fv {\nfile x\n}\n",
       "4: a volume statement must come first"},
  };
  for (const Case &C : Cases) {
    std::string Message = Build(C.Text);
    // Only the start of the message is compared, so a case may stop before the details. A message
    // shorter than the expected text does not match either.
    std::string Expected = (Dir / "m.txt").string() + ":" + C.Expected;
    EXPECT_EQ(Message.compare(0, Expected.size(), Expected), 0) << "got: " << Message << "\nfor:\n"
                                                                << C.Text;
  }
}

TEST_F(ManifestTest, ProgramWritesAtomicallyAndKeepsTheOldImageOnFailure) {
  std::string Exe = FVBUILD_EXE;
  fs::path Manifest = Dir / "m.txt";
  fs::path Output = Dir / "out.fv";
  WriteText(Manifest, kFullManifest);
  // The manifest comes before -o here and after it in the next run, so both orders are covered.
  RunResult R = RunCommand(Exe + " " + Manifest.string() + " -o " + Output.string());
  ASSERT_EQ(R.Status, 0) << R.Output;
  std::string Built = ReadText(Output);
  std::vector<uint8_t> Expected = BuildVolume(FullVolume());
  EXPECT_EQ(Built, std::string(Expected.begin(), Expected.end()));

  WriteText(Manifest,
            "volume\nfile 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B raw\ndata nothing-here.bin\n");
  R = RunCommand(Exe + " -o " + Output.string() + " " + Manifest.string());
  EXPECT_EQ(R.Status, 1);
  EXPECT_NE(R.Output.find(Manifest.string() + ":3: cannot read 'nothing-here.bin'"),
            std::string::npos)
      << R.Output;
  EXPECT_EQ(ReadText(Output), Built) << "a failed build leaves the old image";
  // An output that cannot be written (its folder is missing) fails the same way.
  WriteText(Manifest, kFullManifest);
  // The manifest is good again, which leaves the output path as the cause of the failure.
  R = RunCommand(Exe + " " + Manifest.string() + " -o " +
                 (Dir / "no-such-folder" / "out.fv").string());
  EXPECT_EQ(R.Status, 1) << R.Output;
  // Comes after the successful run and both failed ones, so a temporary file left in the folder by
  // one of them is found here.
  for (const fs::directory_entry &E : fs::directory_iterator(Dir)) {
    EXPECT_EQ(E.path().filename().string().find(".tmp."), std::string::npos) << E.path();
  }

  R = RunCommand(Exe + " --help");
  EXPECT_EQ(R.Status, 0);
  for (const char *Statement :
       {"volume", "file GUID TYPE", "section lzma {", "section freeform", "section fv {"}) {
    EXPECT_NE(R.Output.find(Statement), std::string::npos) << Statement;
  }
  // Status 2 stands for a wrong command line, here no arguments at all and an -o without its path,
  // while 1 above means that the build or the write failed.
  EXPECT_EQ(RunCommand(Exe).Status, 2);
  EXPECT_EQ(RunCommand(Exe + " " + Manifest.string() + " -o").Status, 2);
}

TEST_F(ManifestTest, UefiExtractFindsTheFilesAndSections) {
  // Checked before the volume is built, so a machine without the tool reports a skip and not a
  // failure.
  if (access(kUefiExtract, X_OK) != 0) {
    GTEST_SKIP() << kUefiExtract << " is missing (Debian package uefitool-cli)";
  }
  fs::path Image = Dir / "board.fv";
  std::vector<uint8_t> Built = BuildVolume(FullVolume());
  WriteText(Image, std::string(Built.begin(), Built.end()));
  RunResult R = RunCommand(std::string(kUefiExtract) + " " + Image.string() + " report");
  ASSERT_EQ(R.Status, 0) << R.Output;
  // It checks every header, checksum and alignment on its own. The only
  // complaints allowed: the image stand-ins are not PE/TE images, and a
  // volume that is not a boot volume has no top file.
  size_t Start = 0;
  // Takes the output apart line by line; a last line without a newline is handled by moving Start
  // to the end of the text, which stops the loop.
  while (Start < R.Output.size()) {
    size_t End = R.Output.find('\n', Start);
    std::string Line =
        R.Output.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    Start = End == std::string::npos ? R.Output.size() : End + 1;
    // rfind with position 0 can match only at the start, so these are prefix tests. A line that is
    // neither empty nor one of the three known complaints fails the test and is shown.
    bool Expected = Line.empty() ||
                    Line.rfind("parsePeImageSectionBody: section body size is smaller", 0) == 0 ||
                    Line.rfind("parseTeImageSectionBody: section body size is smaller", 0) == 0 ||
                    Line.rfind("parse: not a single Volume Top File is found", 0) == 0;
    EXPECT_TRUE(Expected) << "UEFIExtract: " << Line;
  }
  // The tool names its report after the image, with .report.txt appended.
  std::string Report = ReadText(Dir / "board.fv.report.txt");
  for (const char *Expected : {
           "6D99A2C1-7F0B-4C3B-9E7A-2B1C0D4E5F60",         // the volume's name (extended header)
           "8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B | Setup", // with its UI name
           "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9",
           "1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4F5",
           "22222222-2222-3333-4444-555555555555", // in the nested FFS3 volume
           "PE32 image",
           "UI",
           "Version",
           "DXE dependency",
           "EE4E5898-3914-4259-9D6E-DC7BD79403CF",
           "Freeform subtype GUID",
           "0F4C1D2E-3B5A-4C6D-8E7F-90A1B2C3D4E5",
           "Raw",
           "Compressed",
           "TE image",
           "Volume image",
           "FFSv3",
       }) {
    // Looks for the text anywhere in the report, so this proves that an item was found but not
    // where it is nested.
    EXPECT_NE(Report.find(Expected), std::string::npos) << Expected << " missing in\n" << Report;
  }
  // The raw section inside LZMA and the GUID-defined section, as it extracts it.
  fs::path Out = Dir / "raw-out";
  // The section type is given in hexadecimal: 0x19 is EFI_SECTION_RAW.
  R = RunCommand(std::string(kUefiExtract) + " " + Image.string() +
                 " 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B -m body -t 19 -o " + Out.string());
  ASSERT_EQ(R.Status, 0) << R.Output;
  // Getting the blob back whole means the tool unpacked the LZMA data and went through the
  // GUID-defined section inside it.
  EXPECT_EQ(ReadText(Out / "body.bin"), std::string(3000, 'b'));
  Out = Dir / "freeform-out";
  // 0x18 is the freeform section type. The body compared below is the payload alone, without the
  // subtype GUID that precedes it in the section.
  R = RunCommand(std::string(kUefiExtract) + " " + Image.string() +
                 " 8B1A6E43-2C4D-4E5F-8A9B-0C1D2E3F4A5B -m body -t 18 -o " + Out.string());
  ASSERT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(ReadText(Out / "body.bin"), "setup data blob");
}

} // namespace
