// fvbuild: builds a PI firmware volume image from a manifest.
#include "tools/common/ToolCommon.h"
#include "tools/fvbuild/Manifest.h"

namespace {

// Passes the command line, the help texts and BuildFromManifest to the shared
// tools::RunInputToOutput and returns its result as the exit status; the manifest is read, parsed
// and built inside BuildFromManifest.
const char kUsage[] = "usage: fvbuild MANIFEST -o OUTPUT\n"
                      "Builds the firmware volume MANIFEST describes and writes it to OUTPUT\n"
                      "(through a temporary file renamed over OUTPUT). Errors read\n"
                      "\"MANIFEST:LINE: message\" and end with exit status 1.\n\n";

} // namespace

int main(int Argc, char **Argv) {
  return tools::RunInputToOutput(Argc, Argv, "fvbuild", kUsage, fvbuild::kManifestHelp,
                                 fvbuild::BuildFromManifest);
}
