// nvar: builds an NVRAM store image (NVAR records) from its text description.
#include <cstdio>
#include <string>

#include "tools/common/ToolCommon.h"
#include "tools/nvar/NvarImage.h"

namespace {

const char kUsage[] = "usage: nvar DESCRIPTION -o OUTPUT\n"
                      "Builds the NVRAM store image DESCRIPTION describes into OUTPUT (through a\n"
                      "temporary file renamed over OUTPUT, so nothing is written on error).\n"
                      "Errors read \"FILE:LINE: message\" and end with exit status 1.\n\n";

int Usage(FILE *To, int Status) {
  std::fputs(kUsage, To);
  std::fputs(nvar::kDescriptionHelp, To);
  return Status;
}

} // namespace

int main(int Argc, char **Argv) {
  std::string Input;
  std::string Output;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg == "--help" || Arg == "-h") {
      return Usage(stdout, 0);
    }
    if (Arg == "-o" && I + 1 < Argc) {
      Output = Argv[++I];
    } else if (!Arg.empty() && Arg[0] != '-' && Input.empty()) {
      Input = Arg;
    } else {
      std::fprintf(stderr, "nvar: unexpected argument '%s'\n", Arg.c_str());
      return Usage(stderr, 2);
    }
  }
  if (Input.empty() || Output.empty()) {
    return Usage(stderr, 2);
  }
  try {
    tools::WriteFileAtomically(Output, nvar::CompileDescriptionFile(Input));
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
