/** @file
  AGG's allocator policy (picked up by agg_basics.h under AGG_CUSTOM_ALLOCATOR):
  every AGG container takes its memory from the kit's memory port. AGG writes
  into what it gets without a check, so an allocation that fails hands out a
  block of a static reserve instead and raises a flag; the draw that needed it
  sees the flag (SkAggTakeFailure) and throws its result away.
**/
#pragma once

#include <new>

#include "gfx/ports/SkPorts.h"

/// Bytes for an AGG block; never NULL (see the file comment).
void *SkAggAllocate(size_t Size);
/// Frees a block of SkAggAllocate (reserve blocks are ignored).
void SkAggDeallocate(void *Block);
/// True when an AGG allocation failed since the last call; clears the flag.
bool SkAggTakeFailure();

namespace agg {

template <class T> struct pod_allocator {
  static T *allocate(unsigned Count) {
    return static_cast<T *>(SkAggAllocate(static_cast<size_t>(Count) * sizeof(T)));
  }
  static void deallocate(T *Block, unsigned) { SkAggDeallocate(Block); }
};

template <class T> struct obj_allocator {
  static T *allocate() { return ::new (SkAggAllocate(sizeof(T))) T; }
  static void deallocate(T *Object) {
    if (Object != nullptr) {
      Object->~T();
      SkAggDeallocate(Object);
    }
  }
};

} // namespace agg
