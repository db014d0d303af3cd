/*
 * Links layout nodes into trees, searches them, trims the template tables and frees what nodes
 * own. A parent points at one child, and siblings form a doubly linked list that the searches walk
 * depth first. NodeNewBound makes a node with its binding, NodeAppendChild places it, and
 * FreeNodeTree later frees bindings and properties but leaves the node records and their links in
 * place.
 */
#include "frontend/nodes/LayoutNode.h"

#include "frontend/nodes/StyleTable.h"
#include "platform/Memory.h"

// Pages allocate their nodes in one block and tables are constant rows: the
// records keep the sizes those layouts were written for.
static_assert(sizeof(LayoutNode) == 88, "a layout node is 88 bytes");
static_assert(sizeof(NodeTemplate) == 32, "a template row is 32 bytes");
static_assert(sizeof(PropertyRecord) == 16, "a property record's value follows 16 bytes");

VOID NodeAppendChild(LayoutNode *Parent, LayoutNode *Child) {
  if (Parent == nullptr || Child == nullptr) {
    return;
  }
  if (Parent->FirstChild == nullptr) {
    Parent->FirstChild = Child;
  } else {
    // FirstChild is the only entry to the list, so appending walks to the tail and costs time in
    // proportion to the number of siblings.
    LayoutNode *Last = Parent->FirstChild;
    while (Last->NextSibling != nullptr) {
      Last = Last->NextSibling;
    }
    Child->NextSibling = nullptr;
    Child->PrevSibling = Last;
    Last->NextSibling = Child;
  }
  Child->Parent = Parent;
}

VOID NodeRemoveChild(LayoutNode *Parent, LayoutNode *Child) {
  if (Parent == nullptr || Child == nullptr || Parent->FirstChild == nullptr) {
    return;
  }
  LayoutNode *First = Parent->FirstChild;
  // FirstChild need not be the head of the list, so the search first backs up to the real head;
  // otherwise siblings before it would be missed.
  while (First->PrevSibling != nullptr) {
    First = First->PrevSibling;
  }
  LayoutNode *Node = First;
  while (Node != nullptr && Node != Child) {
    Node = Node->NextSibling;
  }
  if (Node == nullptr) {
    return;
  }
  if (Child->PrevSibling != nullptr) {
    Child->PrevSibling->NextSibling = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PrevSibling = Child->PrevSibling;
  }
  if (Parent->FirstChild == Child) {
    // The parent's entry moves to a neighbour, the previous one if there is one. With A, B, C and
    // the entry at A, removing A leaves it at B; removing an only child leaves null.
    Parent->FirstChild = Child->PrevSibling != nullptr ? Child->PrevSibling : Child->NextSibling;
  }
}

// Searches below Node only: Node's own id is not tested. Each child is tested before its subtree,
// so with duplicate ids the first in that order wins.
LayoutNode *NodeFindById(LayoutNode *Node, UINT32 Id) {
  if (Node == nullptr) {
    return nullptr;
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (Child->Id == Id) {
      return Child;
    }
    LayoutNode *Found = NodeFindById(Child, Id);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Unlike NodeFindById, this tests the starting node too. Bindings are compared by address, so a
// null Binding finds the first node that has none.
LayoutNode *NodeFindByBinding(const NodeBinding *Binding, LayoutNode *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  if (Node->Binding == Binding) {
    return Node;
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    LayoutNode *Found = NodeFindByBinding(Binding, Child);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Edits the table in place; a row with LocalId 0 ends it. Removing 7 from rows 5, 7, 9, 0 with a
// count of 4 gives 5, 9, 0 and a count of 3, as the count includes the end row.
EFI_STATUS NodeTemplateRemoveRows(NodeTemplate *Rows, UINT32 *Count, const UINT32 *LocalIds,
                                  UINT32 IdCount) {
  if (Rows == nullptr || Count == nullptr || *Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Total = *Count;
  for (UINT32 IdIndex = 0; LocalIds != nullptr && IdIndex < IdCount; IdIndex++) {
    for (UINT32 Row = 0; Row + 1 < Total && Rows[Row].LocalId != 0; Row++) {
      if (Rows[Row].LocalId != LocalIds[IdIndex]) {
        continue;
      }
      // The row that moves into this place is not tested against the same id:
      // one id takes out one row.
      UINT32 Next = Row;
      while (Next + 1 < Total && Rows[Next + 1].LocalId != 0) {
        Rows[Next] = Rows[Next + 1];
        Next++;
      }
      // After the shift the last live row exists twice; zeroing the second copy makes it the new
      // end row.
      Rows[Next] = NodeTemplate{};
    }
  }
  UINT32 Live = 0;
  while (Live < Total && Rows[Live].LocalId != 0) {
    Live++;
  }
  *Count = Live + 1;
  return EFI_SUCCESS;
}

VOID FreeNodeTree(LayoutNode *Node) {
  if (Node == nullptr) {
    return;
  }
  // Reading NextSibling after the recursive call works because the call does not free the child's
  // record.
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    FreeNodeTree(Child);
  }
  if (Node->Properties != nullptr) {
    FreePropertyList(&Node->Properties);
  }
  // The list popup's list copies an engine control's binding (its data is the
  // engine's record) and the password fields share the dialog's: neither is
  // this tree's to free.
  NodeBinding *Binding = NodeGetBinding(Node);
  if (Binding != nullptr && Node->LocalId != NODE_LOCAL_ID_LIST_POPUP_LIST &&
      Binding->Kind != BINDING_KIND_PASSWORD_FIELD) {
    // The buffers are reachable only through the binding, so they are freed before it.
    FreeAndNull(&Binding->Data);
    FreeAndNull(&Binding->CachedValue);
    FreeAndNull(&Binding->Options);
    FreeAndNull(&Node->Binding);
  }
  Node->Widget = nullptr;
}

VOID RowRecordFreeTexts(ROW_RECORD_EX *Record) {
  if (Record == nullptr || Record->TextList == nullptr) {
    return;
  }
  // Each text is freed before the array that holds its pointer.
  for (UINT32 Index = 0; Index < Record->TextCount; ++Index) {
    FreeAndNull(&Record->TextList[Index]);
  }
  FreeAndNull(&Record->TextList);
  Record->TextCount = 0;
}

// Data passes to the node on success, and FreeNodeTree normally frees it with the binding, so it
// must be a heap block or null. On failure Data is untouched and stays with the caller.
LayoutNode *NodeNewBound(UINT32 WidgetType, UINT32 Id, UINT32 Origin, UINT32 Kind, VOID *Data) {
  auto *Node = static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode)));
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  // Both allocations are checked together, so if just one succeeded it is released here.
  if (Node == nullptr || Binding == nullptr) {
    FreeAndNull(&Node);
    FreeAndNull(&Binding);
    return nullptr;
  }
  Binding->Origin = Origin;
  Binding->Kind = Kind;
  Binding->Data = Data;
  Node->Binding = Binding;
  Node->WidgetType = WidgetType;
  Node->Id = Id;
  Node->PendingUpdate = PENDING_FULL;
  return Node;
}
