/* liblzma's configuration for the firmware image: the decoders of the .xz
   and .lzma formats with LZMA1 and LZMA2, their integrity checks, no threads. */
#pragma once

#define HAVE_STDBOOL_H 1
#define HAVE_STDINT_H 1
#define SIZEOF_SIZE_T 8
#define ASSUME_RAM 128
#define HAVE_CHECK_CRC32 1
#define HAVE_CHECK_CRC64 1
#define HAVE_CHECK_SHA256 1
#define HAVE_DECODERS 1
#define HAVE_DECODER_LZMA1 1
#define HAVE_DECODER_LZMA2 1
#define TUKLIB_FAST_UNALIGNED_ACCESS 1
#define HAVE___BUILTIN_BSWAPXX 1
#define HAVE___BUILTIN_ASSUME_ALIGNED 1
