/* Error numbers: the few the C libraries test for. */
#pragma once

#include "_orn_clib.h"

ORN_CLIB_BEGIN
extern int errno;
ORN_CLIB_END

#define EINVAL 22
#define ENOMEM 12
#define ERANGE 34
