#include "frontend/page/NodeEvents.h"

#include "frontend/popup/Popups.h"

namespace {

// Front-end kinds whose rows keep a ROW_RECORD_EX: activation runs its row handler.
BOOLEAN HasExtendedRecord(UINT32 Kind) {
  switch (Kind) {
  case 0x10003:
  case 0x10004:
  case 0x1000A:
  case 0x1000B:
  case 0x1000C:
  case 0x1000D:
  case 0x10015:
  case 0x10018:
  case 0x10026:
  case 0x10027:
  case 0x10028:
  case 0x10038:
  case 0x10054:
    return TRUE;
  default:
    return FALSE;
  }
}

VOID ActivateFrontEndRow(NodeBinding *Binding, VOID *Data) {
  if (Binding->Data == nullptr) {
    return;
  }
  if (HasExtendedRecord(Binding->Kind)) {
    auto *Record = static_cast<ROW_RECORD_EX *>(Binding->Data);
    if (Record->RowHandler != nullptr) {
      Record->RowHandler(Binding, Data);
    }
    return;
  }
  auto *Record = static_cast<ROW_RECORD *>(Binding->Data);
  if (Record->Handler != nullptr) {
    Record->Handler(Binding, Data);
  }
}

} // namespace

VOID OnNodeControlEvent(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
  auto *Binding = static_cast<NodeBinding *>(Context);
  if (Binding == nullptr || Binding == NODE_NO_BINDING || Event == nullptr) {
    return;
  }
  if (Event->Code == NODE_EVENT_ACTIVATED && Binding->Origin == NODE_ORIGIN_FRONTEND) {
    ActivateFrontEndRow(Binding, Data);
  } else if (Event->Code == NODE_EVENT_ESCAPE && Binding->Origin == NODE_ORIGIN_FRONTEND &&
             Binding->Kind == LIST_POPUP_LIST_KIND) {
    // Esc in a list popup's list closes the popup without a choice.
    OnListPopupCancel(Binding, Data);
  }
}
