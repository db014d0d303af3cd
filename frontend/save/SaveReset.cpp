// Ok of "Save & reset": the save first, then the records of it.
#include "frontend/save/SaveReset.h"

#include "engine/vars/Save.h"
#include "frontend/save/ChangeList.h"
#include "frontend/pinboard/Pinboard.h"
#include "frontend/save/EventLog.h"
#include "frontend/start/StartLayout.h"
#include "frontend/zo/ZoMode.h"

EFI_STATUS SaveResetCommit(VOID) {
  // ZO Mode's boot order and tuning choice join the cache first, so the log
  // lists them and the save writes them.
  ZoHandOverBeforeSave();
  // Built here rather than kept from the dialog's opening, so the log holds
  // exactly the differences this save writes. Without memory for it the save
  // still goes on: losing the log is better than losing the settings.
  (VOID) BuildChangeRecords();
  EFI_STATUS Status = VarCacheSaveAll();
  if (EFI_ERROR(Status)) {
    ChangeListFreePendingLog();
    return Status;
  }
  if (gPendingEventLog != nullptr) {
    (VOID) EventLogWrite(gPendingEventLog, gPendingEventLogSize);
  }
  ChangeListFreePendingLog();
  // Like the log, the pins are the user's and never hold up the save.
  (VOID) SaveMyPinList();
  SaveStartPageLayout();
  return EFI_SUCCESS;
}
