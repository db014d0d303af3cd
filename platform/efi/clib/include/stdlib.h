/* The general utilities of the firmware image's C library. The allocation
   functions exist only for the C libraries compiled into the image
   (ORN_CLIB_ALLOCATION): they live on pool memory under names of their own,
   so that driver code asking for malloc still fails to link. */
#pragma once

#include "_orn_clib.h"

ORN_CLIB_BEGIN
#ifdef ORN_CLIB_ALLOCATION
void *OrnCLibMalloc(size_t Size);
void *OrnCLibCalloc(size_t Count, size_t Size);
void *OrnCLibRealloc(void *Block, size_t Size);
void OrnCLibFree(void *Block);
#define malloc OrnCLibMalloc
#define calloc OrnCLibCalloc
#define realloc OrnCLibRealloc
#define free OrnCLibFree
#endif
int abs(int Value);
long labs(long Value);
long strtol(const char *Text, char **End, int Base);
unsigned long strtoul(const char *Text, char **End, int Base);
int atoi(const char *Text);
char *getenv(const char *Name);
void qsort(void *Base, size_t Count, size_t Size, int (*Compare)(const void *, const void *));
void abort(void) __attribute__((noreturn));
ORN_CLIB_END

#ifndef EXIT_FAILURE
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#endif
