#include "gui/input/FocusChain.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/render/Compositor.h"

FOCUS_NODE *CFocusChain::FindNode(const CElement *Element) const {
  for (FOCUS_NODE *Node = last; Node != nullptr; Node = Node->Before) {
    if (Node->Element == Element) {
      return Node;
    }
  }
  return nullptr;
}

FOCUS_NODE *CFocusChain::NewNode(CElement *Element, BOOLEAN Enabled) {
  FOCUS_NODE *Node = static_cast<FOCUS_NODE *>(MemAllocZeroed(sizeof(FOCUS_NODE)));
  if (Node != nullptr) {
    Node->Enabled = Enabled;
    Node->Element = Element;
  }
  return Node;
}

FOCUS_NODE *CFocusChain::EnabledBefore(FOCUS_NODE *Node) {
  while (Node != nullptr && !Node->Enabled) {
    Node = Node->Before;
  }
  return Node;
}

FOCUS_NODE *CFocusChain::EnabledAfter(FOCUS_NODE *Node) {
  while (Node != nullptr && !Node->Enabled) {
    Node = Node->After;
  }
  return Node;
}

// Bubbling starts at the focused element's parent also when the key went to
// the element after it.
void CFocusChain::DispatchKey(UINT32 Code) {
  if (focused == nullptr) {
    CScreenCompositor *Compositor = CScreenCompositor::Existing();
    if (Compositor != nullptr && Compositor->globalKey != nullptr) {
      Compositor->globalKey->OnKey(Code);
    }
    return;
  }
  CElement *Focused = focused->Element;
  CElement *Target = Focused;
  if (Focused->GetPassKeysOn() && focused->After != nullptr) {
    Target = focused->After->Element;
  }
  if (Target->OnKey(Code)) {
    return;
  }
  for (CElement *Parent = Focused->GetParent(); Parent != nullptr; Parent = Parent->GetParent()) {
    if (Parent->OnKey(Code)) {
      return;
    }
  }
}

FOCUS_NODE *CFocusChain::Insert(CElement *Element, BOOLEAN Enabled) {
  FOCUS_NODE *Node = Element != nullptr ? FindNode(Element) : nullptr;
  if (Node != nullptr) {
    Node->Enabled = Enabled;
    return Node;
  }
  Node = NewNode(Element, Enabled);
  if (Node == nullptr) {
    return nullptr;
  }
  Node->Before = last;
  if (last != nullptr) {
    last->After = Node;
  } else {
    first = Node;
  }
  last = Node;
  return Node;
}

void CFocusChain::FocusFirst() {
  FOCUS_NODE *Node = EnabledAfter(first);
  if (Node != nullptr) {
    SetFocus(Node->Element);
  }
}

void CFocusChain::SetFocus(CElement *Element) {
  FOCUS_NODE *Node = Element != nullptr ? FindNode(Element) : nullptr;
  if (Node == nullptr || !Node->Enabled) {
    return;
  }
  if (focused != nullptr) {
    CElement *Old = focused->Element;
    focused = nullptr;
    Old->OnFocusLost();
  }
  focused = Node;
  Node->Element->OnFocusGained();
}

void CFocusChain::Blur(CElement *Element) {
  if (Element == nullptr || focused == nullptr || focused->Element != Element) {
    return;
  }
  focused = nullptr;
  Element->OnFocusLost();
}

FOCUS_NODE *CFocusChain::EnsureFocus() {
  if (focused != nullptr && focused->Enabled) {
    return focused;
  }
  FocusFirst();
  return nullptr;
}

// While the application quits the elements may already be going: none is told.
void CFocusChain::Clear() {
  if (focused != nullptr && !CApplication::GetInstance()->quit) {
    focused->Element->OnFocusLost();
  }
  FOCUS_NODE *Node = first;
  while (Node != nullptr) {
    FOCUS_NODE *Next = Node->After;
    FreeAndNull(&Node);
    Node = Next;
  }
  first = last = focused = nullptr;
}

void CFocusChain::Navigate(UINT8 Kind, CElement **Out) {
  FOCUS_NODE *Node = nullptr;
  switch (Kind) {
  case FOCUS_NAV_PREVIOUS:
    Node = focused != nullptr ? EnabledBefore(focused->Before) : nullptr;
    break;
  case FOCUS_NAV_NEXT:
    Node = focused != nullptr ? EnabledAfter(focused->After) : nullptr;
    break;
  case FOCUS_NAV_FIRST:
    Node = first;
    break;
  case FOCUS_NAV_LAST:
    Node = last;
    break;
  case FOCUS_NAV_LAST_ENABLED:
    Node = EnabledBefore(last);
    break;
  case FOCUS_NAV_FIRST_ENABLED:
    Node = EnabledAfter(first);
    break;
  case FOCUS_NAV_FOCUSED:
    Node = focused;
    break;
  default:
    break;
  }
  if (Node != nullptr && Out != nullptr) {
    *Out = Node->Element;
  }
}

void CFocusChain::InsertAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
  FOCUS_NODE *Prev = Anchor != nullptr ? FindNode(Anchor) : nullptr;
  if (Count <= 0 || Elements == nullptr || Prev == nullptr) {
    return;
  }
  if (Count > kFocusRunMax) {
    Count = kFocusRunMax;
  }
  for (INT32 Index = 0; Index < Count; ++Index) {
    FOCUS_NODE *Node = NewNode(Elements[Index], TRUE);
    if (Node == nullptr) {
      return;
    }
    Node->Before = Prev;
    Node->After = Prev->After;
    if (Prev->After != nullptr) {
      Prev->After->Before = Node;
    } else {
      last = Node;
    }
    Prev->After = Node;
    Prev = Node;
  }
}

void CFocusChain::RemoveAfter(CElement *Anchor, CElement *const *Elements, INT32 Count) {
  FOCUS_NODE *AnchorNode = Anchor != nullptr ? FindNode(Anchor) : nullptr;
  if (Count <= 0 || Elements == nullptr || AnchorNode == nullptr ||
      Elements[Count - 1] == nullptr) {
    return;
  }
  if (FindNode(Elements[Count - 1]) == nullptr) {
    return;
  }
  for (INT32 Index = 0; Index < Count; ++Index) {
    FOCUS_NODE *Node = Elements[Index] != nullptr ? FindNode(Elements[Index]) : nullptr;
    if (Node == nullptr || Node == AnchorNode) {
      continue;
    }
    // Unlinked on its own first, so that the chain stays whole whatever the
    // run really was.
    FreeNode(Node);
  }
}

// Unlinks Node and frees it; a focused node loses the focus without a notice.
void CFocusChain::FreeNode(FOCUS_NODE *Node) {
  if (Node->Before != nullptr) {
    Node->Before->After = Node->After;
  } else {
    first = Node->After;
  }
  if (Node->After != nullptr) {
    Node->After->Before = Node->Before;
  } else {
    last = Node->Before;
  }
  if (focused == Node) {
    focused = nullptr;
  }
  FreeAndNull(&Node);
}

// The element's memory is going, so it is told nothing. InsertAfter may
// have given it more than one node.
void CFocusChain::Forget(const CElement *Element) {
  if (Element == nullptr) {
    return;
  }
  CScreenCompositor *Compositor = CScreenCompositor::Existing();
  if (Compositor != nullptr && Compositor->globalKey == Element) {
    Compositor->globalKey = nullptr;
  }
  for (FOCUS_NODE *Node = FindNode(Element); Node != nullptr; Node = FindNode(Element)) {
    FreeNode(Node);
  }
}

// Elements not in the chain are left out of the new order (a container may
// pass such), so no lookup result is used without a check.
void CFocusChain::Reorder(CElement *const *Elements, INT32 Count) {
  if (first == nullptr || Elements == nullptr || Count <= 0) {
    return;
  }
  FOCUS_NODE *Nodes[kFocusRunMax];
  INT32 Taken = 0;
  for (INT32 Index = 0; Index < Count && Taken < kFocusRunMax; ++Index) {
    FOCUS_NODE *Node = Elements[Index] != nullptr ? FindNode(Elements[Index]) : nullptr;
    BOOLEAN Seen = FALSE;
    for (INT32 Other = 0; Other < Taken && Node != nullptr; ++Other) {
      Seen = Seen || Nodes[Other] == Node;
    }
    if (Node != nullptr && !Seen) {
      Nodes[Taken++] = Node;
    }
  }
  if (Taken == 0) {
    return;
  }
  auto Among = [&](const FOCUS_NODE *Node) {
    for (INT32 Index = 0; Index < Taken; ++Index) {
      if (Nodes[Index] == Node) {
        return TRUE;
      }
    }
    return FALSE;
  };
  // The run need not be contiguous (a container's children with other
  // elements between them): the nodes take the places the run held, in the
  // given order, and every node between them stays where it is. Each place
  // is remembered by the nearest node before it that is not in the run.
  FOCUS_NODE *Anchors[kFocusRunMax];
  INT32 Slot = 0;
  FOCUS_NODE *Kept = nullptr;
  for (FOCUS_NODE *Node = first; Node != nullptr; Node = Node->After) {
    if (Among(Node)) {
      Anchors[Slot++] = Kept;
    } else {
      Kept = Node;
    }
  }
  for (INT32 Index = 0; Index < Taken; ++Index) {
    FOCUS_NODE *Node = Nodes[Index];
    (Node->Before != nullptr ? Node->Before->After : first) = Node->After;
    (Node->After != nullptr ? Node->After->Before : last) = Node->Before;
  }
  for (INT32 Index = 0; Index < Taken; ++Index) {
    // Places side by side share an anchor: the node goes after the one placed before it.
    FOCUS_NODE *After =
        Index > 0 && Anchors[Index] == Anchors[Index - 1] ? Nodes[Index - 1] : Anchors[Index];
    FOCUS_NODE *Node = Nodes[Index];
    Node->Before = After;
    Node->After = After != nullptr ? After->After : first;
    (After != nullptr ? After->After : first) = Node;
    (Node->After != nullptr ? Node->After->Before : last) = Node;
  }
}
