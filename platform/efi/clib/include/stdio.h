/* The firmware image has no files and no console streams: only the types and
   constants headers of the C libraries name. */
#pragma once

#include "_orn_clib.h"

typedef struct OrnCLibFile FILE;
#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
