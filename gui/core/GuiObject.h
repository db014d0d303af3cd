/** @file
  What every framework class shares: pool-backed deletion and the one empty
  operation that fills the slots a class leaves unused.
**/
#pragma once

#include "platform/Memory.h"

/// A class whose objects are made with PoolNew gives `delete this` (reached
/// from a release) the pool block back; a deleting destructor never reaches a
/// global operator delete.
#define ORN_GUI_POOL_DELETE                                                                        \
  static void operator delete(void *Block) {                                                       \
    FreeAndNull(&Block);                                                                           \
  }                                                                                                \
  static void operator delete(void *, void *) {}

/// The shared body of every operation slot that does nothing.
inline void EmptyMethod() {}
