/** @file
  The platform's language list: the engine's language table (gLanguageTable,
  gLanguageCount) built from PlatformLangCodes once per POST.
**/
#pragma once

#include "engine/HiiHelpers.h"

/// Rows kept from PlatformLangCodes; later codes are dropped. Every name is
/// stored once per row in every row's language, so the work grows with the
/// square of the rows, and no setup lists more languages than this.
#define LANGUAGE_LIST_MAX_ROWS 64

/**
  Builds gLanguageTable from PlatformLangCodes (';'-separated codes; a run
  of separators counts as one and leading ones are skipped, a trailing one
  gives a last, empty, row). Without codes the one row is PlatformLang's
  value, else "en-US". Each row's name is the engine's string 1 read in its
  language, added to the engine's package list in every language under
  NameId. A table built before is released first; when memory runs out the
  table stays empty.
**/
VOID BootInitLanguages(VOID);

/// Releases gLanguageTable, its codes and names; the count becomes 0.
VOID BootFreeLanguages(VOID);
