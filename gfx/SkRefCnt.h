/** @file
  Shared objects: made with a count of 1, destroyed when the count reaches 0.
**/
#pragma once

#include "gfx/SkTypes.h"

class SkRefCnt {
public:
  SK_DECLARE_POOL_DELETE
  SkRefCnt() : fRefCnt(1) {}
  virtual ~SkRefCnt() {}

  int32_t getRefCnt() const { return fRefCnt; }
  void ref() const { ++fRefCnt; }
  /// Drops one reference; the last one destroys the object.
  void unref() const {
    if (--fRefCnt == 0) {
      delete this;
    }
  }

private:
  mutable int32_t fRefCnt;
  SK_DISALLOW_COPY(SkRefCnt);
};

inline void SkSafeRef(const SkRefCnt *Object) {
  if (Object != nullptr) {
    Object->ref();
  }
}
inline void SkSafeUnref(const SkRefCnt *Object) {
  if (Object != nullptr) {
    Object->unref();
  }
}

/// *Slot takes a reference to Object and drops the one it held; returns Object.
template <typename T> inline T *SkRefCnt_SafeAssign(T *&Slot, T *Object) {
  SkSafeRef(Object);
  SkSafeUnref(Slot);
  Slot = Object;
  return Object;
}

/// Drops the reference it holds when it goes out of scope.
template <typename T> class SkAutoUnref {
public:
  explicit SkAutoUnref(T *Object) : fObject(Object) {}
  ~SkAutoUnref() { SkSafeUnref(fObject); }
  T *get() const { return fObject; }
  T *detach() {
    T *Object = fObject;
    fObject = nullptr;
    return Object;
  }

private:
  T *fObject;
  SK_DISALLOW_COPY(SkAutoUnref);
};
