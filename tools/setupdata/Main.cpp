// setupdata: compiles a setup-data description into the blob the engine
// reads from its firmware file, or dumps a blob as description text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/common/ToolCommon.h"
#include "tools/setupdata/Description.h"
#include "tools/setupdata/SetupDataReader.h"

namespace {

// Parses the command line, then either compiles a description file into a blob on disk or dumps a
// blob to stdout. main picks the mode and reports compile errors, while Dump reads the whole file
// and reports its own. The exit status is 0 on success, 1 when the work fails and 2 for bad
// arguments.
const char kUsage[] =
    "usage: setupdata DESCRIPTION -o OUTPUT\n"
    "       setupdata --dump BLOB\n"
    "Compiles the setup-data DESCRIPTION into OUTPUT (through a temporary file renamed\n"
    "over OUTPUT, so nothing is written on error), or prints the description of a\n"
    "compiled BLOB after checking every offset and count in it. Errors read\n"
    "\"FILE:LINE: message\" (\"BLOB: offset N: message\" for --dump) and end with\n"
    "exit status 1.\n\n";

int Usage(FILE *To, int Status) {
  std::fputs(kUsage, To);
  std::fputs(setupdata::kDescriptionHelp, To);
  return Status;
}

int Dump(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "%s: cannot be read\n", Path.c_str());
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> Blob((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  try {
    std::fputs(setupdata::DumpSetupData(setupdata::ReadSetupData(Blob)).c_str(), stdout);
  } catch (const setupdata::ReadError &E) {
    std::fprintf(stderr, "%s: %s\n", Path.c_str(), E.what());
    return 1;
  }
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::string Input;
  std::string Output;
  bool DumpMode = false;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      return Usage(stdout, 0);
    }
    // A trailing -o with no value falls through to the error branch, as does a second input name.
    if (Arg == "-o" && I + 1 < Argc) {
      Output = Argv[++I];
    } else if (Arg == "--dump") {
      DumpMode = true;
    } else if (!Arg.empty() && Arg[0] != '-' && Input.empty()) {
      Input = Arg;
    } else {
      std::fprintf(stderr, "setupdata: unexpected argument '%s'\n", Arg.c_str());
      return Usage(stderr, 2);
    }
  }
  // Equal values mean that --dump and -o were both given, or neither: exactly one of them must
  // choose the mode.
  if (Input.empty() || DumpMode == !Output.empty()) {
    return Usage(stderr, 2);
  }
  if (DumpMode) {
    return Dump(Input);
  }
  try {
    // The blob is compiled in full before the write begins, so a bad description leaves OUTPUT
    // alone.
    tools::WriteFileAtomically(Output, setupdata::CompileDescriptionFile(Input));
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
