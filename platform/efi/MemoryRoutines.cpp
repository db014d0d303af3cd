// memcpy, memmove and memset of the firmware image: the compiler calls them
// on its own (structure copies, zeroed arrays), and so do the C libraries.
// Apart from the rest of the image's runtime, so that the host's tests can
// hold them against the host's.
#include "platform/efi/Runtime.h"

extern "C" {

// The string instructions move eight bytes a step (and the processor's fast
// string microcode more); the compiler cannot turn them back into a call of
// the function they implement.
void *memcpy(void *Destination, const void *Source, size_t Size) {
  void *To = Destination;
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  __asm__ volatile("rep movsq\n\t"
                   "movq %[Rest], %%rcx\n\t"
                   "rep movsb"
                   : "+D"(To), "+S"(Source), "+c"(Words)
                   : [Rest] "r"(Rest)
                   : "memory");
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Size) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To <= From || To >= From + Size) {
    return memcpy(Destination, Source, Size);
  }
  // Overlapping with the destination above: copy from the end down, with the
  // direction flag set only for the copy (the calling convention wants it clear).
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  const UINT8 *FromEnd = From + Size - 1;
  UINT8 *ToEnd = To + Size - 1;
  __asm__ volatile("std\n\t"
                   "rep movsb\n\t"
                   "subq $7, %%rsi\n\t"
                   "subq $7, %%rdi\n\t"
                   "movq %[Words], %%rcx\n\t"
                   "rep movsq\n\t"
                   "cld"
                   : "+D"(ToEnd), "+S"(FromEnd), "+c"(Rest)
                   : [Words] "r"(Words)
                   : "memory");
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Size) {
  void *To = Buffer;
  size_t Words = Size / 8;
  size_t Rest = Size % 8;
  UINT64 Pattern = 0x0101010101010101ULL * (UINT8)Value;
  __asm__ volatile("rep stosq\n\t"
                   "movq %[Rest], %%rcx\n\t"
                   "rep stosb"
                   : "+D"(To), "+c"(Words), "+a"(Pattern)
                   : [Rest] "r"(Rest)
                   : "memory");
  return Buffer;
}

} // extern "C"
