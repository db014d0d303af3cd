// nvar: builds an NVRAM store image (NVAR records) from its text description.
#include "tools/common/ToolCommon.h"
#include "tools/nvar/NvarImage.h"

namespace {

const char kUsage[] = "usage: nvar DESCRIPTION -o OUTPUT\n"
                      "Builds the NVRAM store image DESCRIPTION describes into OUTPUT (through a\n"
                      "temporary file renamed over OUTPUT, so nothing is written on error).\n"
                      "Errors read \"FILE:LINE: message\" and end with exit status 1.\n\n";

} // namespace

int main(int Argc, char **Argv) {
  return tools::RunInputToOutput(Argc, Argv, "nvar", kUsage, nvar::kDescriptionHelp,
                                 nvar::CompileDescriptionFile);
}
