/* Character classes of the C locale. */
#pragma once

#include "_orn_clib.h"

static inline int isdigit(int C) {
  return C >= '0' && C <= '9';
}
/* The range from '\t' to '\r' is codes 9 to 13: tab, line feed, vertical tab, form feed and
   carriage return. */
static inline int isspace(int C) {
  return C == ' ' || (C >= '\t' && C <= '\r');
}
static inline int isupper(int C) {
  return C >= 'A' && C <= 'Z';
}
static inline int islower(int C) {
  return C >= 'a' && C <= 'z';
}
static inline int isalpha(int C) {
  return isupper(C) || islower(C);
}
static inline int isalnum(int C) {
  return isalpha(C) || isdigit(C);
}
/* Setting bit 32 folds capitals onto small letters, so one range serves both: 'F' (70) becomes
   102, 'f'. */
static inline int isxdigit(int C) {
  return isdigit(C) || ((C | 32) >= 'a' && (C | 32) <= 'f');
}
static inline int toupper(int C) {
  return islower(C) ? C - 32 : C;
}
static inline int tolower(int C) {
  return isupper(C) ? C + 32 : C;
}
