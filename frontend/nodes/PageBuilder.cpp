#include "frontend/nodes/PageBuilder.h"

#include "frontend/page/PageDisplay.h"
#include "platform/Memory.h"

namespace {

// A table is checked before anything is allocated: a local id some row names
// as its parent is unique (a leaf's may repeat, as a page's separators do),
// one row is the root, and every other row reaches it through its parents (a
// parent missing or a loop would leave rows outside the tree). A row of
// local id 0 is the end row of a trimmed table and builds nothing.
BOOLEAN IsLiveRow(const NodeTemplate *Row) {
  return Row->LocalId != 0;
}

const NodeTemplate *FindRow(const NodeTemplate *Rows, UINT32 Count, UINT32 LocalId) {
  for (UINT32 Row = 0; Row < Count; Row++) {
    if (IsLiveRow(&Rows[Row]) && Rows[Row].LocalId == LocalId) {
      return &Rows[Row];
    }
  }
  return nullptr;
}

BOOLEAN IsNamedParent(const NodeTemplate *Rows, UINT32 Count, UINT32 LocalId) {
  for (UINT32 Row = 0; Row < Count; Row++) {
    if (IsLiveRow(&Rows[Row]) && Rows[Row].ParentLocalId == LocalId) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS CheckTemplateRows(const NodeTemplate *Rows, UINT32 Count) {
  UINT32 Roots = 0;
  for (UINT32 Row = 0; Row < Count; Row++) {
    if (!IsLiveRow(&Rows[Row])) {
      continue;
    }
    if (FindRow(Rows, Count, Rows[Row].LocalId) != &Rows[Row] &&
        IsNamedParent(Rows, Count, Rows[Row].LocalId)) {
      return EFI_INVALID_PARAMETER;
    }
    const NodeTemplate *Up = &Rows[Row];
    UINT32 Steps = 0;
    while (Up != nullptr && Up->ParentLocalId != 0 && Steps <= Count) {
      Up = FindRow(Rows, Count, Up->ParentLocalId);
      Steps++;
    }
    if (Up == nullptr || Steps > Count) {
      return EFI_INVALID_PARAMETER;
    }
    Roots += Rows[Row].ParentLocalId == 0 ? 1 : 0;
  }
  return Roots == 1 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

UINTN RecordSizeOf(const PAGE_BUILD_RULES *Rules) {
  UINTN FormSize =
      Rules->RecordForm == PAGE_RECORD_ROW_EX ? sizeof(ROW_RECORD_EX) : sizeof(ROW_RECORD);
  return Rules->RecordSize > FormSize ? Rules->RecordSize : FormSize;
}

// The row's binding and record; FALSE when the pool has none left.
BOOLEAN BindTemplateRow(LayoutNode *Node, const NodeTemplate *Row, const PAGE_BUILD_RULES *Rules) {
  auto *Binding = static_cast<NodeBinding *>(MemAllocZeroed(sizeof(NodeBinding)));
  VOID *Record = MemAllocZeroed(RecordSizeOf(Rules));
  if (Binding == nullptr || Record == nullptr) {
    FreeAndNull(&Binding);
    FreeAndNull(&Record);
    return FALSE;
  }
  Binding->Origin = NODE_ORIGIN_FRONTEND;
  Binding->Data = Record;
  Binding->RecordForm = Rules->RecordForm;
  if (Rules->RecordForm == PAGE_RECORD_ROW_EX) {
    auto *Ex = static_cast<ROW_RECORD_EX *>(Record);
    Ex->StringId = (UINT16)Row->StringId;
    Ex->RowHandler = Row->Handler;
  } else {
    auto *Plain = static_cast<ROW_RECORD *>(Record);
    Plain->StringId = (UINT16)Row->StringId;
    Plain->Handler = Row->Handler;
  }
  if (Row->ParentLocalId == 0) {
    Binding->Kind = BINDING_KIND_PAGE_ROOT;
    Node->HasHandler = 1;
  } else {
    Binding->Kind = Rules->KindOf != nullptr ? Rules->KindOf(Row) : 0;
    Node->HasHandler = Row->Handler != nullptr ? 1 : 0;
  }
  Node->Binding = Binding;
  Node->ValueKind = Row->ValueKind;
  Node->WidgetType = Row->WidgetType;
  Node->Id = Row->Id;
  Node->LocalId = Row->LocalId;
  Node->PendingUpdate = PENDING_FULL;
  return TRUE;
}

VOID FreeUnlinkedNodes(LayoutNode *Block, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    NodeBinding *Binding = NodeGetBinding(&Block[Index]);
    if (Binding != nullptr) {
      FreeAndNull(&Binding->Data);
      FreeAndNull(&Block[Index].Binding);
    }
  }
  FreeAndNull(&Block);
}

} // namespace

EFI_STATUS BuildTemplatePage(const NodeTemplate *Rows, UINT32 Count, const PAGE_BUILD_RULES *Rules,
                             TEMPLATE_PAGE *Page) {
  if (Rows == nullptr || Count == 0 || Rules == nullptr || Page == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckTemplateRows(Rows, Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Block = static_cast<LayoutNode *>(MemAllocZeroed(sizeof(LayoutNode) * Count));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LayoutNode *Root = nullptr;
  for (UINT32 Row = 0; Row < Count; Row++) {
    if (!IsLiveRow(&Rows[Row])) {
      continue;
    }
    if (!BindTemplateRow(&Block[Row], &Rows[Row], Rules)) {
      FreeUnlinkedNodes(Block, Count);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Rows[Row].ParentLocalId == 0) {
      Root = &Block[Row];
    }
  }
  // Row i's node is Block[i], and the check above found every parent.
  for (UINT32 Row = 0; Row < Count; Row++) {
    if (IsLiveRow(&Rows[Row]) && Rows[Row].ParentLocalId != 0) {
      const NodeTemplate *Parent = FindRow(Rows, Count, Rows[Row].ParentLocalId);
      NodeAppendChild(&Block[Parent - Rows], &Block[Row]);
    }
  }
  ApplyStyleTable(Root, Rules->Styles);
  *Page = TEMPLATE_PAGE{Block, Count, Root};
  return EFI_SUCCESS;
}

VOID FreeTemplatePage(TEMPLATE_PAGE *Page) {
  if (Page == nullptr || Page->Block == nullptr) {
    return;
  }
  NodeTreeReleaseWidgets(Page->Root);
  FreeNodeTree(Page->Root);
  FreeAndNull(&Page->Block);
  *Page = TEMPLATE_PAGE{};
}
