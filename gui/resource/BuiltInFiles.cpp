// The files built into the driver. The default typeface's bytes are put in
// the image by the assembler at build time (the build names the font file).
#include "gui/resource/FileStream.h"

#include "engine/SupportLib.h"

extern "C" const UINT8 OrnBuiltInFontStart[];
extern "C" const UINT8 OrnBuiltInFontEnd[];

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl OrnBuiltInFontStart\n"
        "OrnBuiltInFontStart:\n"
        ".incbin \"" ORN_BUILTIN_FONT_FILE "\"\n"
        ".globl OrnBuiltInFontEnd\n"
        "OrnBuiltInFontEnd:\n"
        ".text\n");

namespace {

typedef struct {
  const CHAR8 *Name;
  const UINT8 *Data;
  const UINT8 *End;
} BUILT_IN_FILE;

const BUILT_IN_FILE mBuiltInFiles[] = {
    {"DroidSans.ttf", OrnBuiltInFontStart, OrnBuiltInFontEnd},
};

} // namespace

BOOLEAN FileStreamBuiltIn(const CHAR8 *Name, const UINT8 **Data, UINT32 *Size) {
  for (const BUILT_IN_FILE &File : mBuiltInFiles) {
    const CHAR8 *A = File.Name;
    const CHAR8 *B = Name;
    while (*A != '\0' && *A == *B) {
      A++;
      B++;
    }
    if (*A == '\0' && *B == '\0') {
      *Data = File.Data;
      *Size = static_cast<UINT32>(File.End - File.Data);
      return TRUE;
    }
  }
  return FALSE;
}
