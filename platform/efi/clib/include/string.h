/* The string and memory functions of the firmware image's C library
   (platform/efi/clib/CLib.cpp, memcpy and its kin in platform/efi/Runtime.cpp). */
#pragma once

#include "_orn_clib.h"

ORN_CLIB_BEGIN
void *memcpy(void *Destination, const void *Source, size_t Size);
void *memmove(void *Destination, const void *Source, size_t Size);
void *memset(void *Buffer, int Value, size_t Size);
int memcmp(const void *Left, const void *Right, size_t Size);
void *memchr(const void *Buffer, int Value, size_t Size);
size_t strlen(const char *Text);
int strcmp(const char *Left, const char *Right);
int strncmp(const char *Left, const char *Right, size_t Size);
char *strchr(const char *Text, int Value);
char *strrchr(const char *Text, int Value);
char *strstr(const char *Text, const char *Part);
char *strcpy(char *Destination, const char *Source);
char *strncpy(char *Destination, const char *Source, size_t Size);
char *strcat(char *Destination, const char *Source);
ORN_CLIB_END
