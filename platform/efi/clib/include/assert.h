/* The C libraries are compiled with NDEBUG: their assertions cost nothing. */
#pragma once

#define assert(Condition) ((void)0)
