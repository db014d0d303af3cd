/* FreeType's system interface in the firmware image: its memory on the pool
   (through the C library's allocator), and no files: fonts are opened from
   memory only (FT_New_Memory_Face), so a request to open a path fails. */
#include <ft2build.h>
#include FT_CONFIG_CONFIG_H
#include <freetype/internal/ftdebug.h>
#include <freetype/internal/ftstream.h>
#include <freetype/ftsystem.h>
#include <freetype/fterrors.h>
#include <freetype/fttypes.h>

#include <stdlib.h>

static void *OrnFtAlloc(FT_Memory Memory, long Size) {
  (void)Memory;
  return Size > 0 ? malloc((size_t)Size) : NULL;
}

static void *OrnFtRealloc(FT_Memory Memory, long OldSize, long NewSize, void *Block) {
  (void)Memory;
  (void)OldSize;
  return realloc(Block, (size_t)NewSize);
}

static void OrnFtFree(FT_Memory Memory, void *Block) {
  (void)Memory;
  free(Block);
}

FT_BASE_DEF(FT_Error) FT_Stream_Open(FT_Stream Stream, const char *Path) {
  (void)Path;
  if (Stream == NULL) {
    return FT_THROW(Invalid_Stream_Handle);
  }
  Stream->descriptor.pointer = NULL;
  Stream->pathname.pointer = NULL;
  Stream->base = NULL;
  Stream->size = 0;
  Stream->pos = 0;
  Stream->read = NULL;
  Stream->close = NULL;
  return FT_THROW(Cannot_Open_Resource);
}

FT_BASE_DEF(FT_Memory) FT_New_Memory(void) {
  FT_Memory Memory = (FT_Memory)malloc(sizeof(*Memory));
  if (Memory != NULL) {
    Memory->user = NULL;
    Memory->alloc = OrnFtAlloc;
    Memory->realloc = OrnFtRealloc;
    Memory->free = OrnFtFree;
  }
  return Memory;
}

FT_BASE_DEF(void) FT_Done_Memory(FT_Memory Memory) {
  free(Memory);
}
