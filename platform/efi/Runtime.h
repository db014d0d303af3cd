/** @file
  The runtime of a freestanding C++ EFI image: the static constructors the
  compiler lists, the exit handlers it registers for static destructors, and
  the few C functions the compiler may call on its own (memcpy, memset ...).
  Only the efi build has it; the hosted build gets all of it from the host.
**/
#pragma once

#include "platform/uefi/UefiBaseType.h"

/// Runs the image's static constructors in the order the linker laid them out.
void EfiRunConstructors(void);

/// Runs the handlers atexit registered, last registered first; each runs once.
void EfiRunExitHandlers(void);

extern "C" {
/// Registers Handler for EfiRunExitHandlers; 0 on success, -1 when the table is full.
int atexit(void (*Handler)(void));

void *memcpy(void *Destination, const void *Source, size_t Size);
void *memmove(void *Destination, const void *Source, size_t Size);
void *memset(void *Buffer, int Value, size_t Size);
int memcmp(const void *Left, const void *Right, size_t Size);
size_t strlen(const char *Text);
}
