/*
 * Runs work that was put off until a shared pass over an intrusive linked list. RequestUpdate only
 * sets flags; RunPending later walks the list and calls Update on the flagged nodes. Walk and
 * unlinking share one cursor, so a node can leave the list in the middle of a pass.
 */
#include "gui/core/DeferredUpdate.h"

namespace {
CDeferredUpdateList mDeferredList;
} // namespace

CDeferredUpdateList *CDeferredUpdateList::GetInstance() {
  return &mDeferredList;
}

void CDeferredUpdateList::RunPending() {
  while (mNewRequest) {
    mNewRequest = FALSE;
    for (CDeferredUpdate *Node = mHead; Node != nullptr; Node = mWalkNext) {
      mWalkNext = Node->mNext;
      if (Node->mPending) {
        // Cleared before the call, so a request made inside Update survives; the node may be gone
        // once Update returns.
        Node->mPending = FALSE;
        Node->Update();
      }
    }
    mWalkNext = nullptr;
  }
}

CDeferredUpdate::CDeferredUpdate() {
  Link();
}

CDeferredUpdate::~CDeferredUpdate() {
  Unlink();
}

void CDeferredUpdate::Link() {
  CDeferredUpdateList *List = CDeferredUpdateList::GetInstance();
  mPrev = nullptr;
  mNext = List->mHead;
  if (List->mHead != nullptr) {
    List->mHead->mPrev = this;
  }
  List->mHead = this;
}

void CDeferredUpdate::Unlink() {
  CDeferredUpdateList *List = CDeferredUpdateList::GetInstance();
  if (List->mWalkNext == this) {
    List->mWalkNext = mNext;
  }
  if (mPrev != nullptr) {
    mPrev->mNext = mNext;
  } else if (List->mHead == this) {
    List->mHead = mNext;
  }
  if (mNext != nullptr) {
    mNext->mPrev = mPrev;
  }
  mPrev = mNext = nullptr;
}

void CDeferredUpdate::AddRef() {
  ++mRefCount;
}

void CDeferredUpdate::Release() {
  if (--mRefCount == 0) {
    delete this;
  }
}

void CDeferredUpdate::RequestUpdate() {
  mPending = TRUE;
  CDeferredUpdateList::GetInstance()->mNewRequest = TRUE;
}
