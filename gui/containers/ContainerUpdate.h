/** @file
  The deferred-update listener the containers register on their elements:
  its update runs one operation of its owner. The element and the owner
  each hold a reference; the owner lets go of it first, so an update still
  pending after the owner went reaches nobody.
**/
#pragma once

#include "gui/core/DeferredUpdate.h"
#include "gui/core/Element.h"

template <typename OWNER> class CMemberUpdate : public CDeferredUpdate {
public:
  typedef void (OWNER::*HANDLER)();

  CMemberUpdate(OWNER *Owner, HANDLER Handler) : mOwner(Owner), mHandler(Handler) {}

  void Update() override {
    if (mOwner != nullptr) {
      (mOwner->*mHandler)();
    }
  }

  /**
    A listener for the notifications of Mask on Element, held by the
    element and by the caller.

    @return The listener; NULL when it could not be made or registered.
  **/
  static CMemberUpdate *Listen(CElement *Element, UINT64 Mask, OWNER *Owner, HANDLER Handler) {
    if (Element == nullptr) {
      return nullptr;
    }
    CMemberUpdate *Listener = PoolNew<CMemberUpdate>(Owner, Handler);
    if (Listener != nullptr && Element->AddListener(Listener, Mask) == nullptr) {
      Listener->Release();
      Listener = nullptr;
    }
    return Listener;
  }

  /// The owner's end: no later update reaches it, and its reference goes.
  static void Drop(CMemberUpdate **Listener) {
    if (*Listener != nullptr) {
      (*Listener)->mOwner = nullptr;
      (*Listener)->Release();
      *Listener = nullptr;
    }
  }

private:
  OWNER *mOwner;
  HANDLER mHandler;
};
