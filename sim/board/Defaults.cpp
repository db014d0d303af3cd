// The default board's NVRAM default stores, seeded from the images the build made.
#include "sim/board/Defaults.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"

namespace sim {

// Copies two host files, each as one whole value, into variables that share a GUID. The images are
// handled in table order and the first failure ends the call, so when the second one is missing
// the first variable has already been written.
EFI_STATUS WriteBoardDefaultImages(const std::string &Folder) {
  static const struct {
    const char *File;
    const char16_t *Variable;
  } kImages[] = {{"std-defaults.nvar", u"StdDefaults"}, {"mfg-defaults.nvar", u"MfgDefaults"}};
  for (const auto &Image : kImages) {
    std::string Path = Folder + "/" + Image.File;
    std::vector<uint8_t> Bytes;
    // Clearing after a failed read drops partial bytes, so the one empty check below covers both
    // cases.
    if (!ReadBinaryFile(Path, &Bytes)) {
      Bytes.clear();
    }
    if (Bytes.empty()) {
      Log("board", "default store " + Path + " missing");
      return EFI_NOT_FOUND;
    }
    EFI_STATUS Status =
        PutVariable(Image.Variable, kDefaultsVariableGuid,
                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Bytes);
    if (EFI_ERROR(Status)) {
      Log("board",
          "default store " + Utf16ToUtf8(Image.Variable) + " not written: " + StatusText(Status));
      return Status;
    }
  }
  return EFI_SUCCESS;
}

} // namespace sim
