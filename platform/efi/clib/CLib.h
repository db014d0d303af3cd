/** @file
  The C library of the firmware image, for the C libraries compiled into it
  (FreeType, libpng, zlib, liblzma): the standard headers beside this file
  declare it. Their allocations come from the pool and are counted here.
**/
#pragma once

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "platform/UefiLib.h"

/**
  The bytes the C libraries hold now.

  @return The sum of the sizes of their live blocks.
**/
size_t OrnCLibPoolInUse(void);

/**
  The most the C libraries held at once since the image started.

  @return The peak of OrnCLibPoolInUse.
**/
size_t OrnCLibPoolPeak(void);

extern "C" {
/// Pool blocks for the C libraries (malloc, calloc, realloc, free in their sources).
void *OrnCLibMalloc(size_t Size);
void *OrnCLibCalloc(size_t Count, size_t Size);
void *OrnCLibRealloc(void *Block, size_t Size);
void OrnCLibFree(void *Block);
}
