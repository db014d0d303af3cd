/** @file
  vfrc: compiles a VFR source to an HII forms package, or with
  --package-list GUID to a package list holding it and the packages named by
  --package (string packages of the string compiler, for instance).

  vfrc [-I|--strings IDS.h] [--include-dir DIR] [--package-list GUID
       [--package FILE]...] [--depfile FILE] -o OUT FILE.vfr
**/
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "tools/common/ToolCommon.h"
#include "tools/vfrc/VfrCompiler.h"

namespace {

// Exit code 2 marks a wrong command line; failures to read, compile or write end with 1.
int Usage() {
  std::cerr << "usage: vfrc [-I|--strings IDS.h] [--include-dir DIR] "
               "[--package-list GUID [--package FILE]...] [--depfile FILE] -o OUT FILE.vfr\n";
  return 2;
}

} // namespace

int main(int Argc, char **Argv) {
  vfrc::VfrOptions Options;
  std::string Input, Output, DepFile;
  bool PackageList = false;
  EFI_GUID ListGuid{};
  std::vector<std::vector<uint8_t>> Extra;
  std::vector<std::string> Inputs; // read besides the source, for the depfile
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    auto Value = [&]() -> std::string {
      if (I + 1 >= Argc) {
        std::cerr << "vfrc: " << Arg << " needs a value\n";
        exit(2);
      }
      return Argv[++I];
    };
    if (Arg == "-o") {
      Output = Value();
    } else if (Arg == "--depfile") {
      DepFile = Value();
    } else if (Arg == "--include-dir") {
      Options.IncludeDirs.push_back(Value());
    } else if (Arg == "--package") {
      std::string Path = Value(), Text;
      if (!tools::ReadFileText(Path, &Text)) {
        std::cerr << "vfrc: cannot read " << Path << "\n";
        return 1;
      }
      std::vector<uint8_t> Package(Text.begin(), Text.end());
      // A HII package starts with a 24-bit little-endian length that counts the header too, then a
      // type byte. Bytes 34 12 00 mean 0x1234, so the file must be 4660 bytes long. The size test
      // comes first so that the three bytes exist; the type is not looked at.
      if (Package.size() < 4 ||
          (Package[0] | Package[1] << 8 | Package[2] << 16) != (int)Package.size()) {
        std::cerr << Path
                  << ": offset 0x0: package length does not match the "
                     "file\n";
        return 1;
      }
      Extra.push_back(std::move(Package));
      Inputs.push_back(Path);
    } else if (Arg == "-I" || Arg == "--strings") {
      std::string Path = Value(), Text;
      if (!tools::ReadFileText(Path, &Text)) {
        std::cerr << "vfrc: cannot read " << Path << "\n";
        return 1;
      }
      Inputs.push_back(Path);
      try {
        for (const auto &[Name, Id] : vfrc::ParseStringIds(Text, Path)) {
          // When several headers define the same name, the one given last on the command line
          // wins.
          Options.Strings[Name] = Id;
        }
      } catch (const vfrc::VfrError &E) {
        std::cerr << E.what() << "\n";
        return 1;
      }
    } else if (Arg == "--package-list") {
      std::string Text = Value();
      if (!tools::ParseGuidText(Text, &ListGuid)) {
        std::cerr << "vfrc: malformed GUID '" << Text << "'\n";
        return 2;
      }
      // Kept apart from ListGuid, whose value alone cannot tell whether the option was given.
      PackageList = true;
    } else if (!Arg.empty() && Arg[0] == '-') {
      return Usage();
    } else if (Input.empty()) {
      Input = Arg;
    } else {
      return Usage();
    }
  }
  if (Input.empty() || Output.empty()) {
    return Usage();
  }
  std::string Source;
  if (!tools::ReadFileText(Input, &Source)) {
    std::cerr << "vfrc: cannot read " << Input << "\n";
    return 1;
  }
  std::vector<uint8_t> Out;
  std::vector<std::string> Included;
  try {
    Out = vfrc::CompileVfr(Source, Input, Options, &Included);
  } catch (const vfrc::VfrError &E) {
    std::cerr << E.what() << "\n";
    return 1;
  }
  // Checked after the loop because the two options may come in either order. No output has been
  // written yet.
  if (!Extra.empty() && !PackageList) {
    std::cerr << "vfrc: --package needs --package-list\n";
    return 2;
  }
  if (PackageList) {
    // The compiled forms go first in the list, followed by the extra packages in command line
    // order.
    Extra.insert(Extra.begin(), Out);
    Out = vfrc::MakePackageList(ListGuid, Extra);
  }
  try {
    tools::WriteFileAtomically(Output, Out);
  } catch (const std::exception &E) {
    std::cerr << "vfrc: " << E.what() << "\n";
    return 1;
  }
  if (!DepFile.empty()) {
    // Make syntax, so a build tool reruns vfrc when an included file changes.
    std::string Rule = Output + ":";
    // Included files come first, then the string headers and packages as given: output form.hpk
    // with include a.vfi and strings ids.h gives "form.hpk: a.vfi ids.h".
    Included.insert(Included.end(), Inputs.begin(), Inputs.end());
    for (const std::string &F : Included) {
      Rule += " " + F;
    }
    Rule += "\n";
    try {
      // Written after the output, so a failure here returns 1 although the compiled file is
      // already in place.
      tools::WriteFileAtomically(DepFile, std::vector<uint8_t>(Rule.begin(), Rule.end()));
    } catch (const std::exception &E) {
      std::cerr << "vfrc: " << E.what() << "\n";
      return 1;
    }
  }
  return 0;
}
