// fvbuild: builds a PI firmware volume image from a manifest.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/fvbuild/Manifest.h"
#include "tools/common/ToolCommon.h"

namespace {

const char kUsage[] = "usage: fvbuild MANIFEST -o OUTPUT\n"
                      "Builds the firmware volume MANIFEST describes and writes it to OUTPUT\n"
                      "(through a temporary file renamed over OUTPUT). Errors read\n"
                      "\"MANIFEST:LINE: message\" and end with exit status 1.\n\n";

int Usage(FILE *To, int Status) {
  std::fputs(kUsage, To);
  std::fputs(fvbuild::kManifestHelp, To);
  return Status;
}

} // namespace

int main(int Argc, char **Argv) {
  std::string Manifest;
  std::string Output;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      return Usage(stdout, 0);
    }
    if (Arg == "-o" && I + 1 < Argc) {
      Output = Argv[++I];
    } else if (!Arg.empty() && Arg[0] != '-' && Manifest.empty()) {
      Manifest = Arg;
    } else {
      std::fprintf(stderr, "fvbuild: unexpected argument '%s'\n", Arg.c_str());
      return Usage(stderr, 2);
    }
  }
  if (Manifest.empty() || Output.empty()) {
    return Usage(stderr, 2);
  }
  try {
    tools::WriteFileAtomically(Output, fvbuild::BuildFromManifest(Manifest));
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
