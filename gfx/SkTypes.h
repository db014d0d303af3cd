/** @file
  Basic types of the 2D kit: scalars, fixed point, and object creation on the
  kit's memory port (there is no global new in the driver).
**/
#pragma once

#include <new>
#include <stddef.h>
#include <stdint.h>

#include "gfx/ports/SkPorts.h"

typedef float SkScalar;
typedef int32_t SkFixed; ///< 16.16 fixed point
typedef int32_t SkUnichar;
typedef uint16_t SkGlyphID;
typedef uint32_t SkFontID;

#define SK_Scalar1 1.0f
#define SK_ScalarHalf 0.5f
#define SK_Fixed1 (1 << 16)
#define SkIntToScalar(n) static_cast<SkScalar>(n)
#define SkScalarToFloat(n) static_cast<float>(n)
#define SkFloatToScalar(n) static_cast<SkScalar>(n)
#define SkFixedToScalar(x) (static_cast<SkScalar>(x) * (1.0f / 65536.0f))
#define SkScalarToFixed(x) static_cast<SkFixed>((x)*65536.0f)
#define SkIntToFixed(n) static_cast<SkFixed>(static_cast<uint32_t>(n) << 16)
#define SkFixedRound(x) (((x) + 0x8000) >> 16)
#define SkFixedFloor(x) ((x) >> 16)

/// V as an int, saturated to +-2^30 (NaN gives 0), so that no conversion overflows.
inline int SkSaturateToInt(double V) {
  if (!(V == V)) {
    return 0;
  }
  const double Limit = 1073741824.0;
  return static_cast<int>(V < -Limit ? -Limit : (V > Limit ? Limit : V));
}
inline int SkScalarFloor(SkScalar X) {
  return SkSaturateToInt(__builtin_floor(X));
}
inline int SkScalarCeil(SkScalar X) {
  return SkSaturateToInt(__builtin_ceil(X));
}
inline int SkScalarRound(SkScalar X) {
  return SkSaturateToInt(__builtin_floor(X + 0.5));
}
inline SkScalar SkScalarAbs(SkScalar X) {
  return X < 0 ? -X : X;
}
inline SkScalar SkScalarSqrt(SkScalar X) {
  return __builtin_sqrtf(X);
}
inline SkScalar SkScalarHalf(SkScalar X) {
  return X * 0.5f;
}
inline bool SkScalarNearlyZero(SkScalar X, SkScalar Tolerance = 1.0f / 4096) {
  return SkScalarAbs(X) <= Tolerance;
}

template <typename T> inline T SkTMin(T A, T B) {
  return A < B ? A : B;
}
template <typename T> inline T SkTMax(T A, T B) {
  return A > B ? A : B;
}
template <typename T> inline T SkTPin(T V, T Lo, T Hi) {
  return V < Lo ? Lo : (V > Hi ? Hi : V);
}
template <typename T> inline void SkTSwap(T &A, T &B) {
  T C = static_cast<T &&>(A);
  A = static_cast<T &&>(B);
  B = static_cast<T &&>(C);
}
inline int SkAbs32(int V) {
  return V < 0 ? -V : V;
}

/// Copies and fills without the C library (the compiler may still pick memcpy).
void sk_memcpy(void *Dst, const void *Src, size_t Size);
void sk_bzero(void *Dst, size_t Size);
void sk_memset32(uint32_t *Dst, uint32_t Value, int Count);

/// A T built in a block of the memory port; NULL when memory is short.
template <typename T, typename... Args> inline T *SkNew(Args &&...Arguments) {
  void *Block = sk_malloc(sizeof(T));
  if (Block == nullptr) {
    return nullptr;
  }
  return ::new (Block) T(static_cast<Args &&>(Arguments)...);
}

/// Destroys and frees an object of SkNew whose class has no virtual destructor.
template <typename T> inline void SkDeletePlain(T *Object) {
  if (Object != nullptr) {
    Object->~T();
    sk_free(static_cast<void *>(Object));
  }
}

/**
  Puts a class's deleting destructor on the memory port, so that a virtual
  destructor needs no global operator delete. Objects of such a class are made
  with SkNew and destroyed with `delete` (or SkRefCnt::unref).
**/
#define SK_DECLARE_POOL_DELETE                                                                     \
  static void operator delete(void *Block) {                                                       \
    sk_free(Block);                                                                                \
  }                                                                                                \
  static void operator delete(void *, void *) {}

/// Deletes an object of a class that declares SK_DECLARE_POOL_DELETE.
template <typename T> inline void SkDelete(T *Object) {
  delete Object;
}

#define SK_DISALLOW_COPY(Name)                                                                     \
  Name(const Name &) = delete;                                                                     \
  Name &operator=(const Name &) = delete
