/** @file
  Forms packages that other drivers add, remove or update while setup runs.

  The HII database's notification only queues a notice; the main flow
  collapses repeated and cancelling notices and applies the rest between
  passes of its loop, when no driver callback runs: a new form set gets a
  row and is parsed, a removed one frees its pages and controls for re-use,
  a changed one is parsed again. DynamicPageCount follows the number of
  form sets parsed from IFR.
**/
#pragma once

#include "engine/setupdata/SetupDataLayout.h"
#include "platform/uefi/HiiPackages.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Uefi.h"

/// One queued notice (48 bytes).
typedef struct HII_NOTIFY_NODE {
  UINT64 HiiHandle;
  UINT64 NotifyType;   ///< EFI_HII_DATABASE_NOTIFY_NEW_PACK, _REMOVE_PACK or _ADD_PACK
  UINT8 *FormsPackage; ///< pool export for new and add notices; NULL otherwise
  UINT64 ExportSize;
  struct HII_NOTIFY_NODE *Next;     ///< older
  struct HII_NOTIFY_NODE *Previous; ///< newer
} HII_NOTIFY_NODE;

/// The queue's head, created with the first notice.
typedef struct {
  UINT64 Count;
  HII_NOTIFY_NODE *Tail; ///< oldest
  HII_NOTIFY_NODE *Head; ///< newest
} HII_NOTIFY_QUEUE;

static_assert(sizeof(HII_NOTIFY_NODE) == 48, "notice node");

extern HII_NOTIFY_QUEUE *gHiiNotifyQueue;
/// Set whenever a notice is queued; cleared when the queue was applied or dropped.
extern BOOLEAN gHiiNotifyPending;
/// The handle whose form set a remove notice took out, while re-use mode lasts.
extern EFI_HII_HANDLE gRemovedFormSetHandle;

/**
  What the front end does when pages come and go; NULL members do nothing.
  The engine may not reach the front end itself: its entry fills this in.
**/
typedef struct {
  /// The page table was rebuilt: widgets bound to pages take their records again.
  VOID (*RebindPageNodes)(VOID);
  /// A page of a removed form set goes (a tab to take away, or the current page).
  VOID (*PageRemoved)(const PAGE_INFO *Page);
  /// The front end's node of a page index that is not on its removed list; NULL when none.
  VOID *(*FindTabByFormIndex)(UINT32 PageIndex);
  /// Pages First .. Last-1 of the page table arrived with a new form set.
  VOID (*BuildFormPageControls)(UINT32 First, UINT32 Last);
  /// A page the front end was showing came back with its form set: show it again.
  VOID (*ShowTabForm)(UINT32 PageIndex);
} HII_NOTIFY_FRONT_END;

extern const HII_NOTIFY_FRONT_END *gHiiNotifyFrontEnd;

/**
  Queues one notice as the newest; exports the forms package for new and
  add notices (the HII database notification's body).

  @retval EFI_SUCCESS           Queued.
  @retval EFI_OUT_OF_RESOURCES  No memory for the node; nothing queued.
**/
EFI_STATUS HiiNotifyQueueAdd(EFI_HII_HANDLE Handle, UINTN NotifyType);

/// Unlinks a node (head and tail kept right), counts it off and frees it, not its package.
VOID HiiNotifyQueueUnlink(HII_NOTIFY_NODE *Node);

#define HII_NOTIFY_REMOVE_NODE 0      ///< the given node
#define HII_NOTIFY_REMOVE_HANDLE 1    ///< every node of the handle except the given one
#define HII_NOTIFY_REMOVE_SAME_KIND 3 ///< every other node of the given node's handle and type

/**
  Unlinks nodes, from the oldest on, by Mode (HII_NOTIFY_REMOVE_*); the
  packages of removed nodes are freed.

  @retval EFI_SUCCESS            Something was unlinked.
  @retval EFI_NOT_FOUND          Nothing matched.
  @retval EFI_INVALID_PARAMETER  No queue, or an unknown mode.
**/
EFI_STATUS HiiNotifyQueueRemove(UINTN Mode, EFI_HII_HANDLE Handle, HII_NOTIFY_NODE *Node);

/**
  Collapses the queue: the newest notice of each kind per handle stays, a
  remove cancels the older notices of its handle (with an older new notice:
  all of them), notices of handles without a row that need one are dropped.

  @retval EFI_ABORTED  No queue or an empty one.
  @retval EFI_SUCCESS  Collapsed.
**/
EFI_STATUS HiiNotifyQueueProcess(VOID);

/**
  Collapses the queue and applies it, oldest first: new form sets are
  added, removed ones taken out, changed ones parsed again. The main loop's
  step; run only when no driver callback runs.

  @retval EFI_SUCCESS    Applied (or nothing was pending).
  @retval EFI_NOT_READY  A driver callback runs: nothing applied, the queue kept.
  @return The last failing application's status; the other notices still apply.
**/
EFI_STATUS HiiNotifyQueueApply(VOID);

/// Drops every queued notice unapplied and clears the pending flag (SendForm's return).
VOID HiiNotifyQueueDrop(VOID);

/// HiiNotifyQueueDrop, then forgets the queue (engine clean-up).
VOID HiiNotifyCleanup(VOID);

/**
  Gives a package list that appeared while setup runs a row just before the
  main-page row and parses it.

  @param Package  Its forms package (taken over), or NULL to export it now.

  @retval EFI_SUCCESS           Parsed (or no rows yet, or nothing to export).
  @retval EFI_OUT_OF_RESOURCES  No memory; the earlier tables stay in use.
  @return The parse's failure: the row stays, it does not count as parsed.
**/
EFI_STATUS FormSetAddDynamic(EFI_HII_HANDLE Handle, UINT8 *Package, UINT64 ExportSize);

/**
  Frees the pages and controls of a package list that went away: its pages
  become free for re-use, its row keeps its handle without package.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS FormSetRemoveDynamic(EFI_HII_HANDLE Handle);

/**
  Parses one row again into the tables and assembles them.

  @retval EFI_SUCCESS            Parsed.
  @retval EFI_INVALID_PARAMETER  No such row, or its package is malformed (nothing of it built).
  @retval EFI_OUT_OF_RESOURCES   No memory; the earlier tables stay in use.
  @return IfrParseFormSet's other failures.
**/
EFI_STATUS FormSetReparse(UINTN Row);

/**
  Ends re-use mode (growing the cache for the removed handle) and turns the
  pages still marked removed into empty slots. Runs after every driver
  callback (gCallbackFixup) and after each applied notice.

  @retval EFI_SUCCESS      Fixed up.
  @retval EFI_UNSUPPORTED  No page area or no form-set row.
**/
EFI_STATUS DynamicPagesFixup(VOID);
