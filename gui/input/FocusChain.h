/** @file
  The focus chain: the ordered elements of a screen that can take the
  keyboard focus, the one that has it, and the delivery of every key to it,
  bubbling to its ancestors while nobody handles the key.
**/
#pragma once

#include "gui/core/GuiObject.h"

class CElement;

/// Most elements one Reorder or InsertAfter call takes; the rest keep their places.
constexpr INT32 kFocusRunMax = 20;

struct FOCUS_NODE {
  BOOLEAN Enabled;
  CElement *Element;
  FOCUS_NODE *After;  ///< next in chain order
  FOCUS_NODE *Before; ///< previous in chain order
};

/// Navigate kinds.
enum : UINT8 {
  FOCUS_NAV_PREVIOUS = 1,
  FOCUS_NAV_NEXT = 2,
  FOCUS_NAV_FIRST = 3,
  FOCUS_NAV_LAST = 4,
  FOCUS_NAV_LAST_ENABLED = 5,
  FOCUS_NAV_FIRST_ENABLED = 6,
  FOCUS_NAV_FOCUSED = 7,
};

/// The key-listener interface the application calls (operations in slot order).
class CKeyListener {
public:
  virtual void DispatchKey(UINT32 Code) { (void)Code; }
  virtual void Reserved1() { EmptyMethod(); }
  virtual FOCUS_NODE *Insert(CElement *Element, BOOLEAN Enabled) {
    (void)Element, (void)Enabled;
    return nullptr;
  }
  virtual void FocusFirst() { EmptyMethod(); }
  virtual void Reorder(CElement *const *Elements, INT32 Count) { (void)Elements, (void)Count; }
  virtual void InsertAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
    (void)Anchor, (void)Elements, (void)Count;
  }
  virtual void RemoveAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
    (void)Anchor, (void)Elements, (void)Count;
  }
  virtual void Clear() { EmptyMethod(); }
  virtual FOCUS_NODE *EnsureFocus() { return nullptr; }
  virtual void SetFocus(CElement *Element) { (void)Element; }
  virtual void Blur(CElement *Element) { (void)Element; }
  virtual void Navigate(UINT8 Kind, CElement **Out) { (void)Kind, (void)Out; }
  /// Element is being destroyed: nothing of the listener may point at it afterwards.
  virtual void Forget(const CElement *Element) { (void)Element; }

protected:
  ~CKeyListener() = default;
};

class CFocusChain : public CKeyListener {
public:
  /// The focused element's OnKey (or, with pass-keys-on, the next one's), then
  /// its ancestors' from its parent up until one handles the key; without a
  /// focus, the compositor's globalKey element (when a compositor exists).
  void DispatchKey(UINT32 Code) override;
  /**
    Appends Element (enabled or not); an element already in the chain only
    gets its enabled flag changed.

    @return Its node; NULL when the pool is exhausted.
  **/
  FOCUS_NODE *Insert(CElement *Element, BOOLEAN Enabled) override;
  /// Focuses the first enabled node; nothing when none is enabled.
  void FocusFirst() override;
  /// Gives the nodes of a contiguous run the order of Elements; elements
  /// not in the chain are skipped and at most 20 are taken.
  void Reorder(CElement *const *Elements, INT32 Count) override;
  /// Links new enabled nodes for Elements (at most 20), in order, right after Anchor's.
  void InsertAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) override;
  /// Frees the nodes of Elements (the run InsertAfter put after Anchor).
  void RemoveAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) override;
  /// Frees every node; the focused element is told unless the application is quitting.
  void Clear() override;
  /// The focused node when it is enabled; otherwise FocusFirst, and NULL.
  FOCUS_NODE *EnsureFocus() override;
  /// Moves the focus to an enabled element of the chain (lost, then gained).
  void SetFocus(CElement *Element) override;
  /// Drops the focus when Element has it; its node stays.
  void Blur(CElement *Element) override;
  /// Writes the element of the node Kind picks to *Out; nothing when none.
  void Navigate(UINT8 Kind, CElement **Out) override;

  /**
    Lets go of an element that is being destroyed: its node is unlinked and
    freed, the focus drops without a notice when it had it, and it stops
    being the compositor's global-key element.

    @param Element  The element going; NULL or one not in the chain only
                    clears the global key when it names it.
  **/
  void Forget(const CElement *Element) override;

  /// The node of Element, looked up from last towards first; NULL when absent.
  FOCUS_NODE *FindNode(const CElement *Element) const;
  CElement *GetFocusedElement() const { return focused != nullptr ? focused->Element : nullptr; }

  FOCUS_NODE *last = nullptr;
  FOCUS_NODE *first = nullptr;
  FOCUS_NODE *focused = nullptr;
  INT32 keyListenerIndex = -1;

private:
  FOCUS_NODE *NewNode(CElement *Element, BOOLEAN Enabled);
  void FreeNode(FOCUS_NODE *Node);
  static FOCUS_NODE *EnabledBefore(FOCUS_NODE *Node);
  static FOCUS_NODE *EnabledAfter(FOCUS_NODE *Node);
};
