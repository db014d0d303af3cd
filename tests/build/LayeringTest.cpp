// The layering check: every #include of the source folders is held against the
// layer table of ARCHITECTURE.md, and driver code against the short list of
// system headers a firmware build can offer. CMake states the same
// dependencies, but a header-only crossing never shows up at link time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LAYER_RULE {
  const char *Folder;  ///< Files under this folder follow the rule; it may include itself.
  const char *Library; ///< The CMake target the folder builds.
  bool Firmware;       ///< Driver code: system headers only from mSystemHeaders.
  std::vector<const char *> MayInclude; ///< Folders besides its own.
};

// ARCHITECTURE.md, "Layers and what may use what". The runner is the one part
// of sim/ that links the driver, and it needs only the entry stub. The
// driver's own string ids (resources/) sit beside platform/, where every
// driver layer may include them.
const LAYER_RULE mLayers[] = {
    {"platform/", "orn_platform", true, {}},
    {"engine/", "orn_engine", true, {"resources/", "platform/"}},
    {"boot/", "orn_boot", true, {"engine/", "resources/", "platform/"}},
    {"gfx/", "orn_gfx", true, {"platform/"}},
    // The framework's JPEG decoder shares the POST decoder's codec pieces.
    {"gui/",
     "orn_gui",
     true,
     {"gfx/", "engine/", "resources/", "platform/", "boot/image/JpegCodec.h"}},
    // The network pages reach the network client through its interface records.
    {"frontend/",
     "orn_frontend",
     true,
     {"gui/", "boot/", "engine/", "resources/", "platform/", "net/NetClient.h", "net/Http.h",
      "net/NetConfig.h", "net/Pppoe.h"}},
    {"update/",
     "orn_update",
     true,
     {"frontend/", "gui/", "boot/", "engine/", "resources/", "platform/"}},
    {"resources/", "orn_resources", true, {"platform/"}},
    {"net/", "orn_net", true, {"engine/", "platform/"}},
    {"driver/",
     "orn_driver",
     true,
     {"update/", "frontend/", "net/", "gui/", "gfx/", "boot/", "engine/", "resources/",
      "platform/"}},
    // The firmware image's C library (the efi build), and the launcher that
    // plays the platform on OVMF and checks the graphics kit there.
    {"platform/efi/clib/", "orn_clib", true, {"platform/"}},
    {"platform/efi/launcher/",
     "OrnLauncher",
     true,
     {"gfx/", "boot/", "engine/", "resources/", "platform/"}},
    {"sim/", "orn_sim", false, {"platform/uefi/"}},
    {"sim/runner/", "orn-board", false, {"sim/", "platform/uefi/", "driver/"}},
};

// Top folders of the repository: a quoted include starting with one of them is
// written from the root, anything else is relative to the including file.
const char *const mTopFolders[] = {"platform", "engine",    "boot",   "gfx",    "gui", "frontend",
                                   "update",   "resources", "driver", "net",    "sim", "tools",
                                   "tests",    "bench",     "cmake",  "scripts"};

struct SYSTEM_HEADER {
  const char *Name;
  bool IsPrefix;
  const char *OnlyIn; ///< NULL: every driver folder.
};

// FreeType names its headers through macros (#include FT_FREETYPE_H), which
// the scanner hands over like an angle include.
const SYSTEM_HEADER mSystemHeaders[] = {
    {"stddef.h", false, nullptr},
    {"stdint.h", false, nullptr},
    {"stdarg.h", false, nullptr},
    {"new", false, nullptr},
    {"setjmp.h", false, nullptr},
    {"ft2build.h", false, nullptr},
    {"freetype/", true, nullptr},
    {"FT_", true, nullptr},
    {"png.h", false, nullptr},
    {"pngconf.h", false, nullptr},
    {"zlib.h", false, nullptr},
    {"lzma.h", false, nullptr},
    {"uthash.h", false, nullptr},
    {"agg_", true, "gfx/"},
    {"agg2/agg_", true, "gfx/"},
    // SSE2 intrinsics for the kit's hot loops and the JPEG colour conversion
    // (SSE2 is part of x86-64); the firmware compiler has them too.
    {"emmintrin.h", false, "gfx/"},
    {"emmintrin.h", false, "boot/image/JpegCodec.cpp"},
    // The C library of the efi build declares in these what the C libraries call.
    {"ctype.h", false, "platform/efi/clib/"},
    {"errno.h", false, "platform/efi/clib/"},
    {"math.h", false, "platform/efi/clib/"},
    {"stdlib.h", false, "platform/efi/clib/"},
    {"string.h", false, "platform/efi/clib/"},
};

bool StartsWith(const std::string &Text, const std::string &Prefix) {
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

const LAYER_RULE *FindLayer(const std::string &File) {
  const LAYER_RULE *Best = nullptr;
  for (const LAYER_RULE &Layer : mLayers) {
    if (StartsWith(File, Layer.Folder) &&
        (Best == nullptr || strlen(Layer.Folder) > strlen(Best->Folder))) {
      Best = &Layer;
    }
  }
  return Best;
}

/// The repository path a quoted include names; empty when it climbs out of the root.
std::string ResolveQuoted(const std::string &FromFile, const std::string &Include) {
  std::string First = Include.substr(0, Include.find('/'));
  bool FromRoot =
      std::find(std::begin(mTopFolders), std::end(mTopFolders), First) != std::end(mTopFolders);
  std::string Joined = Include;
  if (!FromRoot) {
    size_t Slash = FromFile.rfind('/');
    Joined = (Slash == std::string::npos ? "" : FromFile.substr(0, Slash + 1)) + Include;
  }
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Joined.size()) {
    size_t End = Joined.find('/', Start);
    if (End == std::string::npos) {
      End = Joined.size();
    }
    std::string Part = Joined.substr(Start, End - Start);
    if (Part == "..") {
      if (Parts.empty()) {
        return std::string();
      }
      Parts.pop_back();
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Start = End + 1;
  }
  std::string Resolved;
  for (const std::string &Part : Parts) {
    Resolved += (Resolved.empty() ? "" : "/") + Part;
  }
  return Resolved;
}

std::string AllowedList(const LAYER_RULE &Layer) {
  std::string List = Layer.Folder;
  for (const char *Folder : Layer.MayInclude) {
    List += std::string(", ") + Folder;
  }
  return List;
}

/**
  Checks one include against the layer table and the system header list.

  @param FromFile     Repository path of the including file ("engine/Forms.cpp").
  @param IncludeText  What stands between the quotes or brackets, or the macro name.
  @param IsAngle      True for <...> and for a macro include.
  @return Empty when the include is allowed, else why it is refused.
**/
std::string CheckInclude(const std::string &FromFile, const std::string &IncludeText,
                         bool IsAngle) {
  const LAYER_RULE *Layer = FindLayer(FromFile);
  if (Layer == nullptr) {
    return std::string();
  }
  if (IsAngle) {
    if (!Layer->Firmware) {
      return std::string();
    }
    // A header kept to some places may be listed once per place.
    std::string Refusal;
    for (const SYSTEM_HEADER &Header : mSystemHeaders) {
      bool Match =
          Header.IsPrefix ? StartsWith(IncludeText, Header.Name) : IncludeText == Header.Name;
      if (!Match) {
        continue;
      }
      if (Header.OnlyIn != nullptr && !StartsWith(FromFile, Header.OnlyIn)) {
        if (Refusal.empty()) {
          Refusal = "<" + IncludeText + "> is for " + Header.OnlyIn + " only";
        }
        continue;
      }
      return std::string();
    }
    if (!Refusal.empty()) {
      return Refusal;
    }
    return "<" + IncludeText + "> is not a header firmware offers (" + Layer->Library +
           " is driver code)";
  }
  std::string Target = ResolveQuoted(FromFile, IncludeText);
  if (Target.empty()) {
    return "\"" + IncludeText + "\" leaves the repository";
  }
  if (StartsWith(Target, Layer->Folder)) {
    return std::string();
  }
  for (const char *Folder : Layer->MayInclude) {
    if (StartsWith(Target, Folder)) {
      return std::string();
    }
  }
  return std::string(Layer->Library) + " may not include \"" + Target + "\"; it may use " +
         AllowedList(*Layer);
}

struct INCLUDE_LINE {
  std::string Text;
  bool IsAngle;
};

/// Drops // and /* */ comments; InBlock carries an open block comment to the next line.
std::string StripComments(const std::string &Line, bool *InBlock) {
  std::string Code;
  for (size_t At = 0; At < Line.size(); At++) {
    if (*InBlock) {
      if (Line.compare(At, 2, "*/") == 0) {
        *InBlock = false;
        At++;
      }
    } else if (Line.compare(At, 2, "//") == 0) {
      break;
    } else if (Line.compare(At, 2, "/*") == 0) {
      *InBlock = true;
      At++;
    } else {
      Code += Line[At];
    }
  }
  return Code;
}

/// The include a code line makes, if any: "x" and <x> give the name, a macro gives its name.
bool ParseInclude(const std::string &Code, INCLUDE_LINE *Include) {
  size_t At = Code.find_first_not_of(" \t");
  if (At == std::string::npos || Code[At] != '#') {
    return false;
  }
  At = Code.find_first_not_of(" \t", At + 1);
  if (At == std::string::npos || Code.compare(At, 7, "include") != 0) {
    return false;
  }
  At += 7;
  if (At < Code.size() && Code[At] != ' ' && Code[At] != '\t' && Code[At] != '"' &&
      Code[At] != '<') {
    return false; // #include_next and the like
  }
  At = Code.find_first_not_of(" \t", At);
  if (At == std::string::npos) {
    return false;
  }
  char Open = Code[At];
  if (Open == '"' || Open == '<') {
    size_t Close = Code.find(Open == '"' ? '"' : '>', At + 1);
    if (Close == std::string::npos) {
      return false;
    }
    Include->Text = Code.substr(At + 1, Close - At - 1);
    Include->IsAngle = Open == '<';
    return true;
  }
  size_t End = Code.find_first_of(" \t", At);
  Include->Text = Code.substr(At, End == std::string::npos ? std::string::npos : End - At);
  Include->IsAngle = true;
  return true;
}

struct INCLUDE_VIOLATION {
  std::string File;
  int Line;
  std::string Include;
  std::string Reason;

  bool operator==(const INCLUDE_VIOLATION &) const = default;
};

std::ostream &operator<<(std::ostream &Out, const INCLUDE_VIOLATION &Violation) {
  return Out << Violation.File << ":" << Violation.Line << ": " << Violation.Include << ": "
             << Violation.Reason;
}

/// Reads every source file of the layer folders under Root and checks each include.
std::vector<INCLUDE_VIOLATION> ScanTree(const fs::path &Root, size_t *FilesRead,
                                        size_t *IncludesRead) {
  std::vector<std::string> Files;
  for (const char *Top : mTopFolders) {
    if (FindLayer(std::string(Top) + "/") == nullptr || !fs::is_directory(Root / Top)) {
      continue;
    }
    for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(Root / Top)) {
      std::string Extension = Entry.path().extension().string();
      if (Entry.is_regular_file() &&
          (Extension == ".h" || Extension == ".hpp" || Extension == ".c" || Extension == ".cpp")) {
        Files.push_back(fs::relative(Entry.path(), Root).generic_string());
      }
    }
  }
  std::sort(Files.begin(), Files.end());
  *FilesRead = Files.size();
  *IncludesRead = 0;
  std::vector<INCLUDE_VIOLATION> Violations;
  for (const std::string &File : Files) {
    std::ifstream Source(Root / File);
    std::string Line;
    bool InBlock = false;
    for (int Number = 1; std::getline(Source, Line); Number++) {
      INCLUDE_LINE Include;
      if (!ParseInclude(StripComments(Line, &InBlock), &Include)) {
        continue;
      }
      (*IncludesRead)++;
      std::string Reason = CheckInclude(File, Include.Text, Include.IsAngle);
      if (!Reason.empty()) {
        std::string Written =
            Include.IsAngle ? "<" + Include.Text + ">" : "\"" + Include.Text + "\"";
        Violations.push_back({File, Number, Written, Reason});
      }
    }
  }
  return Violations;
}

struct INCLUDE_CASE {
  const char *From;
  const char *Include;
  bool IsAngle;
  bool Allowed;
};

TEST(LayeringRules, FollowTheLayerTable) {
  const INCLUDE_CASE Cases[] = {
      {"platform/Memory.cpp", "platform/uefi/Uefi.h", false, true},
      {"platform/Memory.cpp", "engine/Forms.h", false, false},
      {"engine/x.cpp", "platform/Memory.h", false, true},
      {"engine/ui/x.cpp", "engine/Forms.h", false, true},
      {"engine/x.cpp", "gui/y.h", false, false},
      {"boot/x.cpp", "engine/Forms.h", false, true},
      {"boot/x.cpp", "gfx/SkCanvas.h", false, false},
      // The engine reaches boot/ and the front end only through its services
      // records; other drivers' interfaces and the Setup variable are platform's.
      {"engine/x.cpp", "boot/post/PostManager.h", false, false},
      {"engine/x.cpp", "frontend/SetupEntry.h", false, false},
      {"engine/x.cpp", "platform/uefi/Protocol/AtaBus.h", false, true},
      {"boot/x.cpp", "platform/uefi/SetupVariable.h", false, true},
      {"boot/x.cpp", "engine/Services.h", false, true},
      {"engine/x.cpp", "resources/OrnSetupStrings.h", false, true},
      {"boot/x.cpp", "resources/OrnSetupStrings.h", false, true},
      {"resources/x.h", "engine/vars/Save.h", false, false},
      {"gfx/x.cpp", "platform/Memory.h", false, true},
      {"gfx/x.cpp", "engine/Forms.h", false, false},
      {"gui/controls/x.cpp", "gfx/SkCanvas.h", false, true},
      {"gui/x.cpp", "engine/Forms.h", false, true},
      {"gui/x.cpp", "frontend/Page.h", false, false},
      {"gui/x.cpp", "boot/BootOrder.h", false, false},
      {"frontend/x.cpp", "boot/BootOrder.h", false, true},
      {"frontend/x.cpp", "gui/CControl.h", false, true},
      {"frontend/x.cpp", "update/Flash.h", false, false},
      {"frontend/x.cpp", "gfx/SkCanvas.h", false, false},
      {"update/net/x.cpp", "frontend/Page.h", false, true},
      {"update/x.cpp", "boot/BootOrder.h", false, true},
      {"update/x.cpp", "gfx/SkCanvas.h", false, false},
      {"resources/x.cpp", "platform/Memory.h", false, true},
      {"resources/x.cpp", "gfx/SkBitmap.h", false, false},
      {"driver/DriverEntry.cpp", "update/Flash.h", false, true},
      {"driver/DriverEntry.cpp", "resources/Fonts.h", false, true},
      {"driver/DriverEntry.cpp", "sim/core/SimCore.h", false, false},
      {"engine/x.cpp", "tools/vfr/Parser.h", false, false},
      {"gui/x.cpp", "tests/sim/SimFixture.h", false, false},
      {"platform/x.cpp", "sim/core/SimCore.h", false, false},
      {"sim/core/a.cpp", "platform/Memory.h", false, false},
      {"sim/core/a.cpp", "platform/uefi/Uefi.h", false, true},
      {"sim/core/a.cpp", "platform/uefiX.h", false, false},
      {"sim/core/a.cpp", "sim/runtime/SimRuntime.h", false, true},
      {"sim/core/a.cpp", "driver/DriverEntry.h", false, false},
      {"sim/board/a.cpp", "tools/fv/Builder.h", false, false},
      {"sim/runner/Runner.cpp", "driver/DriverEntry.h", false, true},
      {"sim/runner/Runner.cpp", "sim/core/SimCore.h", false, true},
      {"sim/runner/Runner.cpp", "engine/Forms.h", false, false},
      {"sim/runner/Runner.cpp", "platform/Memory.h", false, false},
      // Quoted includes without a root folder are relative to the includer.
      {"sim/core/Core.cpp", "CoreInternal.h", false, true},
      {"engine/x.cpp", "../gui/y.h", false, false},
      {"engine/ui/x.cpp", "../Forms.h", false, true},
      {"engine/x.cpp", "../../etc/passwd", false, false},
      {"platform/x.cpp", "uefi/../../engine/Forms.h", false, false},
      // Outside the layers nothing is restricted.
      {"tools/vfr/Main.cpp", "gui/y.h", false, true},
      {"tests/build/x.cpp", "sim/core/SimCore.h", false, true},
      {"tools/vfr/Main.cpp", "iostream", true, true},
      // System headers.
      {"gui/x.cpp", "vector", true, false},
      {"engine/x.cpp", "string", true, false},
      {"engine/x.cpp", "cstdio", true, false},
      {"engine/x.cpp", "stdlib.h", true, false},
      {"engine/x.cpp", "string.h", true, false},
      {"platform/x.h", "stdint.hpp", true, false},
      {"platform/x.h", "newt.h", true, false},
      {"platform/x.h", "stddef.h", true, true},
      {"platform/x.h", "stdint.h", true, true},
      {"engine/x.cpp", "stdarg.h", true, true},
      {"platform/Memory.h", "new", true, true},
      {"engine/x.cpp", "type_traits", true, false}, // the freestanding build has no C++ library
      {"boot/x.cpp", "setjmp.h", true, true},
      {"gfx/x.cpp", "agg_basics.h", true, true},
      {"gfx/x.cpp", "agg2/agg_basics.h", true, true},
      {"engine/x.cpp", "agg_basics.h", true, false},
      {"gui/x.cpp", "agg_basics.h", true, false},
      {"gfx/x.cpp", "ft2build.h", true, true},
      {"gfx/x.cpp", "freetype/ftoutln.h", true, true},
      {"gfx/x.cpp", "FT_FREETYPE_H", true, true},
      {"gfx/x.cpp", "MY_CONFIG_H", true, false},
      {"gfx/x.cpp", "png.h", true, true},
      {"gfx/x.cpp", "pngconf.h", true, true},
      {"gui/x.cpp", "uthash.h", true, true},
      {"update/x.cpp", "zlib.h", true, true},
      {"update/x.cpp", "lzma.h", true, true},
      {"driver/DriverEntry.cpp", "iostream", true, false},
      {"sim/core/a.cpp", "vector", true, true},
      {"sim/runner/Main.cpp", "SDL2/SDL.h", true, true},
  };
  for (const INCLUDE_CASE &Case : Cases) {
    std::string Reason = CheckInclude(Case.From, Case.Include, Case.IsAngle);
    EXPECT_EQ(Reason.empty(), Case.Allowed)
        << Case.From << " -> " << (Case.IsAngle ? "<" : "\"") << Case.Include
        << (Case.IsAngle ? ">" : "\"") << ": " << (Reason.empty() ? "allowed" : Reason);
  }
}

TEST(LayeringRules, RefusalsNameTheRule) {
  EXPECT_EQ(CheckInclude("engine/x.cpp", "../gui/y.h", false),
            "orn_engine may not include \"gui/y.h\"; it may use engine/, resources/, platform/");
  EXPECT_EQ(CheckInclude("engine/x.cpp", "agg_basics.h", true), "<agg_basics.h> is for gfx/ only");
  EXPECT_EQ(CheckInclude("boot/image/BmpDecode.cpp", "emmintrin.h", true),
            "<emmintrin.h> is for gfx/ only");
  EXPECT_EQ(CheckInclude("boot/image/JpegCodec.cpp", "emmintrin.h", true), "")
      << "its second place";
  EXPECT_EQ(CheckInclude("gui/x.cpp", "vector", true),
            "<vector> is not a header firmware offers (orn_gui is driver code)");
}

struct PARSE_CASE {
  const char *Line;
  bool IsInclude;
  const char *Text;
  bool IsAngle;
};

TEST(LayeringRules, ParsesIncludeDirectives) {
  const PARSE_CASE Cases[] = {
      {"#include \"engine/Forms.h\"", true, "engine/Forms.h", false},
      {"#include <vector>", true, "vector", true},
      {"  #  include\t<stdint.h>  ", true, "stdint.h", true},
      {"#include\"a.h\"", true, "a.h", false},
      {"#include FT_FREETYPE_H", true, "FT_FREETYPE_H", true},
      {"#include_next <stdlib.h>", false, "", false},
      {"#define include <vector>", false, "", false},
      {"int include = 0;", false, "", false},
      {"#include \"unterminated.h", false, "", false},
      {"#include", false, "", false},
  };
  for (const PARSE_CASE &Case : Cases) {
    INCLUDE_LINE Include = {"", false};
    ASSERT_EQ(ParseInclude(Case.Line, &Include), Case.IsInclude) << Case.Line;
    if (Case.IsInclude) {
      EXPECT_EQ(Include.Text, Case.Text) << Case.Line;
      EXPECT_EQ(Include.IsAngle, Case.IsAngle) << Case.Line;
    }
  }
}

class LayeringTree : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "orn-layering-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Root = Template;
  }

  void TearDown() override { fs::remove_all(Root); }

  void Write(const std::string &File, const std::string &Text) {
    fs::create_directories((Root / File).parent_path());
    std::ofstream(Root / File) << Text;
  }

  fs::path Root;
};

TEST_F(LayeringTree, ReportsEveryCrossingWithItsLine) {
  Write("engine/Reaches.cpp", "#include \"engine/Own.h\"\n"
                              "#include \"gui/Window.h\"\n"
                              "// #include <vector>\n"
                              "/* An example:\n"
                              "#include <string>\n"
                              "*/ #include <vector>\n"
                              "  #  include \"../sim/core/SimCore.h\" // the hosted core\n");
  Write("engine/ui/Deep.h", "#pragma once\n#include <agg_basics.h>\n");
  Write("gfx/Raster.cpp", "#include <agg_basics.h>\n#include FT_FREETYPE_H\n");
  Write("sim/core/A.cpp", "#include <vector>\n#include \"platform/Memory.h\"\n");
  Write("engine/notes.txt", "#include \"gui/Window.h\"\n");
  Write("tools/T.cpp", "#include \"gui/Window.h\"\n");
  Write("tests/T.cpp", "#include \"sim/core/SimCore.h\"\n");

  size_t Files = 0;
  size_t Includes = 0;
  std::vector<INCLUDE_VIOLATION> Found = ScanTree(Root, &Files, &Includes);
  EXPECT_EQ(Files, 4u);
  EXPECT_EQ(Includes, 9u);
  const std::vector<INCLUDE_VIOLATION> Expected = {
      {"engine/Reaches.cpp", 2, "\"gui/Window.h\"",
       CheckInclude("engine/x", "gui/Window.h", false)},
      {"engine/Reaches.cpp", 6, "<vector>", CheckInclude("engine/x", "vector", true)},
      {"engine/Reaches.cpp", 7, "\"../sim/core/SimCore.h\"",
       CheckInclude("engine/x", "sim/core/SimCore.h", false)},
      {"engine/ui/Deep.h", 2, "<agg_basics.h>", CheckInclude("engine/x", "agg_basics.h", true)},
      {"sim/core/A.cpp", 2, "\"platform/Memory.h\"",
       CheckInclude("sim/x", "platform/Memory.h", false)},
  };
  EXPECT_EQ(Found, Expected);
}

TEST(Layering, RepositoryFollowsTheLayerTable) {
  size_t Files = 0;
  size_t Includes = 0;
  std::vector<INCLUDE_VIOLATION> Found = ScanTree(ORN_SOURCE_DIR, &Files, &Includes);
  ASSERT_GT(Files, 0u) << "no source file found under " << ORN_SOURCE_DIR;
  ASSERT_GT(Includes, 0u);
  std::string Report;
  for (const INCLUDE_VIOLATION &Violation : Found) {
    Report += testing::PrintToString(Violation) + "\n";
  }
  EXPECT_TRUE(Found.empty()) << Found.size() << " includes cross the layer table:\n" << Report;
}

// A layer calls up through its services record, filled at driver entry, never
// through a function-pointer global another file sets. The names left are
// seams inside the engine itself (a default a test may replace), not calls up
// a layer.
const char *const mInnerSeams[] = {"gControlConditionEvaluator", "gValuePageEditing",
                                   "gIfrConditionEvaluator"};

/// Function-pointer globals (g-prefixed, of a typedef'd pointer type) the
/// sources of Folders define or declare, as "file: name".
std::vector<std::string> FunctionPointerGlobals(const fs::path &Root,
                                                const std::vector<std::string> &Folders) {
  const std::regex Typedef(R"(typedef\s[^;]*\(\s*(?:EFIAPI\s*)?\*\s*(\w+)\s*\))");
  std::vector<fs::path> Files;
  for (const std::string &Folder : Folders) {
    for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(Root / Folder)) {
      std::string Extension = Entry.path().extension().string();
      if (Entry.is_regular_file() && (Extension == ".h" || Extension == ".cpp")) {
        Files.push_back(Entry.path());
      }
    }
  }
  std::sort(Files.begin(), Files.end());
  std::set<std::string> Types;
  for (const fs::path &File : Files) {
    std::ifstream Source(File);
    std::string Line;
    while (std::getline(Source, Line)) {
      std::smatch Match;
      if (std::regex_search(Line, Match, Typedef)) {
        Types.insert(Match[1]);
      }
    }
  }
  std::vector<std::string> Found;
  const std::regex Global(R"(^(?:extern\s+)?(?:const\s+)?(\w+)\s+(g\w+)\s*[;=])");
  for (const fs::path &File : Files) {
    std::ifstream Source(File);
    std::string Line;
    while (std::getline(Source, Line)) {
      std::smatch Match;
      if (std::regex_search(Line, Match, Global) && Types.count(Match[1]) != 0 &&
          std::find(std::begin(mInnerSeams), std::end(mInnerSeams), Match[2].str()) ==
              std::end(mInnerSeams)) {
        Found.push_back(fs::relative(File, Root).generic_string() + ": " + Match[2].str());
      }
    }
  }
  return Found;
}

TEST_F(LayeringTree, FindsFunctionPointerGlobals) {
  Write("engine/A.h", "typedef EFI_STATUS (*A_READER)(VOID);\n"
                      "typedef EFI_STATUS(EFIAPI *A_HOOK)(IN VOID *Object);\n"
                      "extern A_READER gAReader;\n"
                      "typedef struct { A_READER Read; } A_SERVICES;\n"
                      "extern A_SERVICES gAServices;\n");
  Write("engine/A.cpp", "A_READER gAReader = nullptr;\nstatic A_HOOK mHook = nullptr;\n");
  Write("boot/B.cpp", "const A_HOOK gBHook = Hook;\nA_READER gControlConditionEvaluator;\n");
  EXPECT_EQ(FunctionPointerGlobals(Root, {"engine", "boot"}),
            (std::vector<std::string>{"boot/B.cpp: gBHook", "engine/A.cpp: gAReader",
                                      "engine/A.h: gAReader"}));
}

TEST(Layering, NoLayerCallsUpThroughAFunctionPointerGlobal) {
  std::vector<std::string> Found = FunctionPointerGlobals(ORN_SOURCE_DIR, {"engine", "boot"});
  std::string Report;
  for (const std::string &Line : Found) {
    Report += Line + "\n";
  }
  EXPECT_TRUE(Found.empty()) << "hand these over in a services record instead:\n" << Report;
}

} // namespace

namespace {

struct LAYER_PARTS {
  const char *Layer;               ///< The layer folder, as in mLayers.
  std::vector<const char *> Parts; ///< Its subfolders; each keeps a Sources.cmake.
};

// The parts engine/, boot/ and frontend/ are split into. A source sits at the top of its
// layer or in one of these, and each folder's Sources.cmake names all of its
// .cpp files (the build lists sources, it does not glob them).
const LAYER_PARTS mLayerParts[] = {
    {"engine", {"setupdata", "ifr", "vars", "expr", "ui"}},
    {"boot", {"post", "bootmgr", "security", "image"}},
    {"frontend", {"nodes",     "factory",  "page",  "values",    "shell",   "dialog", "popup",
                  "board",     "fan",      "hooks", "services",  "bridge",  "mirror", "advanced",
                  "bootpages", "start",    "save",  "zo",        "rfan",    "usb",    "flash",
                  "capture",   "pinboard", "osk",   "ocprofile", "netpages"}},
};

/// The .cpp paths a Sources.cmake names, as written (relative to the layer folder).
std::set<std::string> ListedSources(const fs::path &ListFile) {
  std::set<std::string> Listed;
  std::ifstream List(ListFile);
  std::string Line;
  const std::regex Source(R"(([\w/]+\.cpp))");
  while (std::getline(List, Line)) {
    std::string Code = Line.substr(0, Line.find('#'));
    for (std::sregex_iterator It(Code.begin(), Code.end(), Source), End; It != End; ++It) {
      Listed.insert((*It)[1]);
    }
  }
  return Listed;
}

/// Sources of the split layers under Root that sit outside a known part or
/// that their folder's list leaves out, and listed sources that are missing.
std::vector<std::string> PartProblems(const fs::path &Root) {
  std::vector<std::string> Problems;
  for (const LAYER_PARTS &Layer : mLayerParts) {
    fs::path LayerRoot = Root / Layer.Layer;
    if (!fs::is_directory(LayerRoot)) {
      continue; // a tree without the layer (the synthetic trees below)
    }
    std::vector<std::string> Folders = {""};
    for (const char *Part : Layer.Parts) {
      Folders.push_back(std::string(Part) + "/");
    }
    for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(LayerRoot)) {
      std::string Relative = fs::relative(Entry.path(), LayerRoot).generic_string();
      std::string Extension = Entry.path().extension().string();
      if (!Entry.is_regular_file() || (Extension != ".h" && Extension != ".cpp")) {
        continue;
      }
      std::string Folder = Relative.substr(0, Relative.rfind('/') + 1);
      if (std::find(Folders.begin(), Folders.end(), Folder) == Folders.end()) {
        Problems.push_back(std::string(Layer.Layer) + "/" + Relative + ": not in a known part");
      }
    }
    for (const std::string &Folder : Folders) {
      fs::path ListFile = LayerRoot / Folder / "Sources.cmake";
      std::set<std::string> Listed = ListedSources(ListFile);
      for (const std::string &Source : Listed) {
        if (!fs::is_regular_file(LayerRoot / Source)) {
          Problems.push_back(std::string(Layer.Layer) + "/" + Source + ": listed but missing");
        }
      }
      if (!fs::is_directory(LayerRoot / Folder)) {
        continue;
      }
      for (const fs::directory_entry &Entry : fs::directory_iterator(LayerRoot / Folder)) {
        std::string Name = Folder + Entry.path().filename().string();
        if (Entry.path().extension() == ".cpp" && Listed.count(Name) == 0) {
          Problems.push_back(std::string(Layer.Layer) + "/" + Name + ": not in " + Folder +
                             "Sources.cmake");
        }
      }
    }
  }
  std::sort(Problems.begin(), Problems.end());
  return Problems;
}

TEST_F(LayeringTree, FindsSourcesOutsideTheirPartsAndLists) {
  Write("engine/Sources.cmake", "set(ORN_ENGINE_SOURCES\n  Top.cpp # Gone.cpp\n  Gone.cpp\n)\n");
  Write("engine/Top.cpp", "");
  Write("engine/ifr/Sources.cmake", "list(APPEND ORN_ENGINE_SOURCES ifr/Parse.cpp)\n");
  Write("engine/ifr/Parse.cpp", "");
  Write("engine/ifr/Check.cpp", "");
  Write("engine/ifr/Check.h", "");
  Write("engine/misc/Stray.cpp", "");
  Write("boot/Sources.cmake", "");
  Write("boot/image/Sources.cmake", "");
  Write("boot/image/Bmp.cpp", "");
  EXPECT_EQ(PartProblems(Root),
            (std::vector<std::string>{"boot/image/Bmp.cpp: not in image/Sources.cmake",
                                      "engine/Gone.cpp: listed but missing",
                                      "engine/ifr/Check.cpp: not in ifr/Sources.cmake",
                                      "engine/misc/Stray.cpp: not in a known part"}));
}

TEST(Layering, SourcesSitInTheirPartsAndLists) {
  std::vector<std::string> Problems = PartProblems(ORN_SOURCE_DIR);
  std::string Report;
  for (const std::string &Line : Problems) {
    Report += Line + "\n";
  }
  EXPECT_TRUE(Problems.empty()) << Report;
}

} // namespace
