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
/**
  A pool block of Size bytes for the C libraries (their malloc).

  @return The block; NULL when the pool is exhausted or Size cannot be held.
**/
void *OrnCLibMalloc(size_t Size);

/**
  A zeroed block of Count x Size bytes (their calloc).

  @return The block; NULL when the pool is exhausted or the product overflows.
**/
void *OrnCLibCalloc(size_t Count, size_t Size);

/**
  Block grown or shrunk to Size bytes, its contents kept (their realloc): a
  NULL Block allocates, a zero Size frees.

  @return The new block; NULL on failure, when Block stays the caller's.
**/
void *OrnCLibRealloc(void *Block, size_t Size);

/// Gives Block back to the pool (their free); NULL is ignored.
void OrnCLibFree(void *Block);
}
