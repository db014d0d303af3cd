/** @file
  The kit's only ways out: memory, file streams and the default font. Each is
  a small table of functions that the framework's port layer can replace; the
  defaults use the driver's pool helpers and have no files and no font.
**/
#pragma once

#include <stddef.h>
#include <stdint.h>

/// Memory for every allocation of the kit, AGG's and the libraries' included.
struct SkMemoryPort {
  /// A block of Size bytes, or NULL.
  void *(*Alloc)(size_t Size);
  /// Frees a block of Alloc; NULL does nothing.
  void (*Free)(void *Block);
};

/// Read access to named files for SkFILEStream.
struct SkFilePort {
  /// Opens Path for reading; NULL when it cannot be opened.
  void *(*Open)(const char *Path);
  /// Bytes read into Buffer (at most Size); 0 at the end or on an error.
  size_t (*Read)(void *File, void *Buffer, size_t Size);
  /// Moves to an absolute Offset; false when that fails.
  bool (*Seek)(void *File, size_t Offset);
  /// The file's length in bytes.
  size_t (*Length)(void *File);
  void (*Close)(void *File);
};

/// The typeface used when a paint names none.
struct SkFontPort {
  /**
    Points *Data at the default font's bytes (kept alive by the port).

    @return false when there is no default font.
  **/
  bool (*GetDefaultFont)(const void **Data, size_t *Size);
};

/// Installs Port (copied); NULL restores the pool default.
void SkSetMemoryPort(const SkMemoryPort *Port);
/// Installs Port (copied); NULL restores the default, which opens nothing.
void SkSetFilePort(const SkFilePort *Port);
/// Installs Port (copied); NULL restores the default, which has no font.
void SkSetFontPort(const SkFontPort *Port);

const SkFilePort &SkGetFilePort();
const SkFontPort &SkGetFontPort();

/// A block from the memory port; NULL on failure (also for Size 0).
void *sk_malloc(size_t Size);
/// sk_malloc, then the block is zeroed.
void *sk_calloc(size_t Size);
/// Frees a block of sk_malloc; NULL does nothing.
void sk_free(void *Block);
/// A block of NewSize bytes with the first min(OldSize, NewSize) of Old; Old is freed on success.
void *sk_realloc(void *Old, size_t OldSize, size_t NewSize);

/**
  Count * Size, or 0 when the product overflows or passes Limit: the one check
  before every allocation whose size comes from outside data.
**/
size_t sk_safe_mul(size_t Count, size_t Size, size_t Limit = SIZE_MAX);
