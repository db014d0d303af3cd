#include "frontend/page/NodeEvents.h"

#include "frontend/popup/Popups.h"

namespace {

VOID ActivateFrontEndRow(NodeBinding *Binding, VOID *Data) {
  if (Binding->Data == nullptr) {
    return;
  }
  if (Binding->RecordForm == PAGE_RECORD_ROW_EX) {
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
