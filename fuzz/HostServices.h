// The little of the boot services a fuzz target needs: pool memory over the C
// library (so the sanitizers see every block and every leak), and "not found"
// or "unsupported" for everything else a parser may ask for.
#pragma once

/// Points the driver's gST / gBS / gRT at the host tables (once per process).
void FuzzHostInit();

/// The input in a pool block of exactly its size (one byte for an empty
/// input), so that ASan catches any read past it; NULL when out of memory.
unsigned char *FuzzCopyInput(const unsigned char *Data, unsigned long Size);
