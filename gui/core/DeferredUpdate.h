/** @file
  Deferred updates: reference-counted nodes of one doubly linked list whose
  pending nodes are updated once per loop pass, however often they were asked.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CDeferredUpdateList;

/// A node of the deferred-update list. Made with a count of 1 and linked at the
/// head; the last Release unlinks and frees it.
class CDeferredUpdate {
public:
  ORN_GUI_POOL_DELETE
  /// Links the node at the head of the list, count 1.
  CDeferredUpdate();

  /// Adds one reference.
  virtual void AddRef();
  /// Drops one reference; the last one destroys the node.
  virtual void Release();
  /// Marks the node pending and tells the list that a run is due.
  virtual void RequestUpdate();
  /// Unlinks the node.
  virtual ~CDeferredUpdate();
  /// The deferred work; nothing in the base.
  virtual void Update() {}

  BOOLEAN IsPending() const { return mPending; }
  UINT32 GetRefCount() const { return mRefCount; }

private:
  friend class CDeferredUpdateList;
  void Link();
  void Unlink();

  BOOLEAN mPending = FALSE;
  CDeferredUpdate *mPrev = nullptr;
  CDeferredUpdate *mNext = nullptr;
  UINT32 mRefCount = 1;
};

/// The one list of deferred-update nodes.
class CDeferredUpdateList {
public:
  /// The list; it lives for the whole driver.
  static CDeferredUpdateList *GetInstance();

  /**
    Updates every pending node, walking again while updates request more, so
    work asked for during the run is served in the same run. A node unlinked
    during the run (its own or another node's Update released it) is skipped.
  **/
  void RunPending();

  CDeferredUpdate *GetHead() const { return mHead; }
  BOOLEAN HasNewRequest() const { return mNewRequest; }

private:
  friend class CDeferredUpdate;
  BOOLEAN mNewRequest = FALSE;
  CDeferredUpdate *mHead = nullptr;
  // The node the running walk visits next; Unlink moves it past a node that leaves.
  CDeferredUpdate *mWalkNext = nullptr;
};
