/*
 * Containers use these helpers to remember which descendant had the focus and to move it on from
 * there. RememberFocusedDescendant stores the link that SearchFocusFrom and FocusableBeside later
 * start from, and a found element gets the focus through the application's key listeners. The last
 * two functions scroll an element into a view and pass a changed child order on to the parent.
 */
#include "gui/containers/ContainerFocus.h"

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/core/Layout.h"
#include "gui/input/FocusChain.h"

// The walk starts at Element's parent, so an element is not in its own subtree.
BOOLEAN IsInSubtree(const CElement *Ancestor, const CElement *Element) {
  if (Ancestor == nullptr) {
    return FALSE;
  }
  for (const CElement *Up = Element != nullptr ? Element->GetParent() : nullptr; Up != nullptr;
       Up = Up->GetParent()) {
    if (Up == Ancestor) {
      return TRUE;
    }
  }
  return FALSE;
}

void RememberFocusedDescendant(CElement *Owner, BOOLEAN MarkChainEnd) {
  if (Owner == nullptr) {
    return;
  }
  CApplication *App = CApplication::GetInstance();
  // lastFocused must be read before Owner replaces it. With B focused, a call for P and then one
  // for G leaves P linked to B, G linked to P and lastFocused at G.
  Owner->SetLinkedElement(App->lastFocused);
  App->lastFocused = Owner;
  Owner->SendEventToAncestor(CONTROL_EVENT_FOCUS_GAINED);
  if (MarkChainEnd) {
    Owner->UpdateChainEnd();
  }
}

// The search runs from the remembered descendant's neighbour to the end of
// its siblings, then, when it wraps, once over the owner's children from the
// other end: one full turn at most. FindNext/PrevFocusable walk every
// following sibling themselves, so each part is one call.
BOOLEAN SearchFocusFrom(CElement *Owner, BOOLEAN Forward, BOOLEAN Wrap) {
  CElement *Remembered = Owner->GetLinkedElement();
  CElement *FromEnd = Forward ? Owner->GetFirstChild() : Owner->GetLastChild();
  CElement *Found = nullptr;
  // With nothing remembered the search covers the children from the starting end, whatever Wrap
  // says.
  if (Remembered == nullptr) {
    Found = Forward ? Owner->FindNextFocusable(FromEnd) : Owner->FindPrevFocusable(FromEnd);
  } else {
    Found = FocusableBeside(Owner, Forward);
    if (Found == nullptr && Wrap) {
      Found = Forward ? Owner->FindNextFocusable(FromEnd) : Owner->FindPrevFocusable(FromEnd);
    }
  }
  if (Found == nullptr) {
    return FALSE;
  }
  CApplication::GetInstance()->FocusElement(Found);
  return TRUE;
}

CElement *FocusableBeside(CElement *Outer, BOOLEAN Forward) {
  CElement *Remembered = Outer->GetLinkedElement();
  CElement *Beside = nullptr;
  if (Remembered != nullptr) {
    Beside = Forward ? Remembered->GetNextSibling() : Remembered->GetPrevSibling();
  }
  // A remembered element at the end of its siblings gives NULL here, which lets SearchFocusFrom
  // wrap.
  if (Beside == nullptr) {
    return nullptr;
  }
  return Forward ? Outer->FindNextFocusable(Beside) : Outer->FindPrevFocusable(Beside);
}

CElement *FocusThroughChains(CControl *Control, UINT8 Kind) {
  CElement *Found = nullptr;
  Control->NavigateFocus(Kind, &Found);
  if (Found != nullptr) {
    CApplication::GetInstance()->FocusElement(Found);
  }
  return Found;
}

BOOLEAN ScrollInWhenBeyond(CControl *Control, CElement *Content, CElement *Reference,
                           CElement *View, INT32 Margin, UINT32 Axis, BOOLEAN FarEdge) {
  BOOLEAN Vertical = Axis == 0;
  INT32 Start = Vertical ? Reference->GetScreenY() : Reference->GetScreenX();
  INT32 Size = Vertical ? Reference->GetHeight() : Reference->GetWidth();
  INT32 ViewStart = Vertical ? View->GetScreenY() : View->GetScreenX();
  INT32 ViewSize = Vertical ? View->GetHeight() : View->GetWidth();
  // Touching the edge is not beyond it: for a view from 100 to 150, a reference at 140 of size 20
  // ends at 160 and scrolls, one of size 10 does not.
  BOOLEAN Beyond = FarEdge ? Start + Size > ViewStart + ViewSize : Start < ViewStart;
  if (Beyond) {
    Control->ScrollIntoView(Content, Reference, View, Margin, Axis, FarEdge ? 2 : 1);
  }
  return Beyond;
}

void ApplyParentChildOrder(CElement *Element, BOOLEAN OnlyWithLayout) {
  CElement *Parent = Element != nullptr ? Element->GetParent() : nullptr;
  if (Parent == nullptr || (OnlyWithLayout && Parent->GetLayout() == nullptr)) {
    return;
  }
  // The layout takes the new order before event 3 goes out, so handlers of the event find it
  // applied.
  if (Parent->GetLayout() != nullptr) {
    Parent->GetLayout()->ApplyChildOrder(Parent);
  }
  if (Parent->GetWidget() != nullptr) {
    Parent->SendEventToWidget(3);
  } else {
    Parent->SendEventToAncestor(3);
  }
}
