/** @file
  The text UI's string added to a package list in every language.
**/
#pragma once

#include "engine/HiiHelpers.h"

/**
  Adds Text as a new string of the package list in every language of
  gLanguageTable under one id where the languages allow it.

  @return The id in force at the end; 0xFFFF when the first language fails.
**/
EFI_STRING_ID HiiAddStringAllLanguages(EFI_HII_HANDLE PackageList, const CHAR16 *Text);
