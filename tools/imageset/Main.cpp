// imageset: writes the board's interface images as the image set the efi
// build's launcher serves on OVMF.
#include <cstdio>
#include <exception>
#include <string>

#include "tools/common/ToolCommon.h"
#include "tools/imageset/ImageSet.h"

namespace {

const char kUsage[] = "usage: imageset --package GUID -o OUTPUT\n"
                      "Writes the board's interface images, as the package GUID, into OUTPUT\n"
                      "(through a temporary file renamed over OUTPUT, so nothing is written on\n"
                      "error). Errors end with exit status 1, a bad command line with 2.\n";

} // namespace

int main(int Argc, char **Argv) {
  std::string Package, Output;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    // Arguments are taken in order: --help after a bad argument is not reached, and "-o --help"
    // takes --help as the output name.
    if (Arg == "--help" || Arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // An option that lacks its value fails this test and ends in the usage error like an unknown
    // word; a repeated option keeps the last value.
    if ((Arg == "--package" || Arg == "-o") && I + 1 < Argc) {
      (Arg == "-o" ? Output : Package) = Argv[++I];
      continue;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  EFI_GUID Guid;
  if (Output.empty() || !tools::ParseGuidText(Package, &Guid)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // The set is built in full before the write is entered, so an image that does not fit leaves
    // OUTPUT untouched.
    tools::WriteFileAtomically(Output, imageset::BoardImageSet(Guid));
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "imageset: %s\n", Error.what());
    return 1;
  }
  return 0;
}
