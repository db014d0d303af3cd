/* What every header of the firmware image's C library shares: the C linkage
   of its declarations in C++ code, and the size type. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#define ORN_CLIB_BEGIN extern "C" {
#define ORN_CLIB_END }
#else
#define ORN_CLIB_BEGIN
#define ORN_CLIB_END
#endif
