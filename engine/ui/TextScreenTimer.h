/** @file
  One-shot and periodic timer events of the text UI. Kept apart from the
  screen's header so that key-code readers can use them without the HII
  package definitions (whose EFI_KEY differs from the key-code protocol's).
**/
#pragma once

#include "platform/UefiLib.h"

/**
  Creates a timer event (signalled through Notify when given) and starts it.

  @param TriggerTime  In 100 ns units.

  @retval EFI_SUCCESS            *Event runs.
  @retval EFI_INVALID_PARAMETER  Event is NULL.
  @return CreateEvent's or SetTimer's failure (the event is closed again and *Event is NULL).
**/
EFI_STATUS EventStartTimer(EFI_EVENT *Event, EFI_EVENT_NOTIFY Notify, VOID *Context,
                           EFI_TIMER_DELAY Type, UINT64 TriggerTime, EFI_TPL Tpl);

// EventClose (platform/UefiLib.h) closes the events these make.
