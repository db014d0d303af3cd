// Every front-end page's template and style tables, and the check they all
// pass: every key a template row or a built node carries has a set (or is
// listed unstyled), sets end at a row of property 0 and tables at key 0, the
// ids are style properties whose values fit their width, lengths are design
// lengths, GUIDs name a setup font or an image package, and no key starts
// two sets. A page adds its row to AllPageTables when its tables land.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/advanced/AdvancedInternal.h"
#include "frontend/advanced/AdvancedStyles.h"
#include "frontend/bootpages/BootPages.h"
#include "frontend/nodes/BlankPage.h"
#include "frontend/start/StartPage.h"
#include "frontend/nodes/StyleTable.h"
#include "frontend/pinboard/Pinboard.h"
#include "frontend/rfan/RFanPage.h"
#include "frontend/zo/ZoMode.h"

namespace frontendtest {

struct PAGE_TABLES {
  const char *Name;
  const NodeTemplate *Templates; ///< NULL for a page built in code
  UINT32 TemplateCount;
  const StyleEntry *Styles;
  std::vector<UINT32> BuiltIds; ///< ids of nodes the page builds besides its template rows
  std::vector<UINT32> Unstyled; ///< keys that have no set on purpose
};

inline std::vector<PAGE_TABLES> AllPageTables() {
  UINT32 FrameCount = 0;
  const NodeTemplate *Frame = AdvancedFrameTemplate(&FrameCount);
  UINT32 FaqCount = 0;
  const NodeTemplate *Faq = AdvancedFaqTemplate(&FaqCount);
  return {
      {"blank page", nullptr, 0, gBlankPageStyle, {BLANK_PAGE_ID}, {}},
      {"ZO Mode",
       gZoTemplate,
       ZO_TEMPLATE_ROWS,
       gZoStyles,
       {ZO_ID_FAN_ROW, ZO_ID_FAN_SPINNER, ZO_ID_FAN_NAME, ZO_ID_FAN_VALUE,
        ZO_ID_BOOT_ITEM_FIRST + 0, ZO_ID_BOOT_ITEM_FIRST + 1, ZO_ID_BOOT_ITEM_FIRST + 2,
        ZO_ID_BOOT_ITEM_FIRST + 3, ZO_ID_BOOT_ITEM_FIRST + 5},
       {}},
      {"R-Fan Control",
       gRFanTemplate,
       RFAN_TEMPLATE_ROWS,
       gRFanStyles,
       {RFAN_ID_FAN_BUTTON, RFAN_ID_CHART, RFAN_ID_POINT_FIRST, RFAN_ID_POINT_FIRST + 1,
        RFAN_ID_POINT_FIRST + 2, RFAN_ID_POINT_FIRST + 3, RFAN_ID_POINT_FIRST + 4},
       {}},
      // The frame's menu items and hardware-monitor rows are made in code.
      {"Advanced Mode frame",
       Frame,
       FrameCount,
       gAdvancedFrameStyles,
       {30745, 30756, 30759, 30760, 30761, 30762, 30763, 30764, 30765, 30766},
       {}},
      // Every node a form page can hold: page, list, rows, labels by kind and
      // level, values by control kind, markers, separators and the parent link.
      {"Advanced Mode form pages",
       nullptr,
       0,
       gFormPageStyles,
       {30748,   30749,   30750,   0x10000, 0x10020, 0x10021, 0x10022, 0x10011, 30790,
        30791,   30746,   0x10001, 0x10002, 0x10005, 0x10006, 0x10009, 0x1000B, 0x1000D,
        0x1001D, 0x1001E, 0x1001F, 0x10013, 0x10014, 0x10015, 0x10016, 0x10017, 0x10018,
        0x10019, 0x1001A, 0x1001B, 0x1001C, 0x10007, 0x1000F, 0x10010, 0x1000A, 0x10004,
        0x10012, 0x1000C, 30789,   30783,   30784,   30785,   30786,   30787,   30788},
       {}},
      {"Advanced Mode FAQ popup", Faq, FaqCount, gAdvancedFaqStyles, {}, {}},
      {"start page", gStartPageRows, gStartPageRowCount, gStartPageStyles, {}, {}},
      {"BBS Menu page", gBbsMenuRows, gBbsMenuRowCount, gBbsMenuStyles, {23}, {}},
      {"Boot Order page",
       gBootOrderRows,
       gBootOrderRowCount,
       gBootOrderStyles,
       {0x101F, 0x1000B, 0x10007, 0x1000A, 0x1022, 0x10008},
       {}},
      // Page buttons, tree pages and items and pinned rows are made in code.
      {"MyPinboard",
       gPinboardTemplate,
       PINBOARD_TEMPLATE_ROWS,
       gPinboardStyles,
       {PINBOARD_ID_PAGE_BUTTON, PINBOARD_ID_TREE_PAGE, PINBOARD_ID_TREE_ITEM,
        PINBOARD_ID_SUBMENU_ITEM, PINBOARD_ID_PINNED_ROW},
       {}},
  };
}

/// Image packages style rows may name.
inline const std::vector<EFI_GUID> &KnownImagePackages() {
  static const std::vector<EFI_GUID> Packages = {
      gVelkImagePackageGuid,
      // The setup tree map's toolbar images.
      {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}},
  };
  return Packages;
}

inline bool SameGuid(const UINT8 *Bytes, const EFI_GUID &Guid) {
  return std::memcmp(Bytes, &Guid, sizeof(Guid)) == 0;
}

/// Design lengths stay within this many units either way.
constexpr INT64 kDesignLengthLimit = 4096;

inline void CheckStyleRow(const StyleEntry &Row, std::vector<std::string> *Problems) {
  std::string Where =
      "key " + std::to_string(Row.Key) + ": property " + std::to_string(Row.PropertyId);
  UINT8 Treatment = PROPERTY_DROPPED;
  UINT8 Width = PropertyWidth(Row.PropertyId, &Treatment);
  if (Width == 0) {
    Problems->push_back(Where + " is no style property");
    return;
  }
  UINT32 Value = (UINT32)Row.Value[0] | ((UINT32)Row.Value[1] << 8) | ((UINT32)Row.Value[2] << 16) |
                 ((UINT32)Row.Value[3] << 24);
  for (UINT32 At = Width; At < sizeof(Row.Value); At++) {
    if (Row.Value[At] != 0) {
      Problems->push_back(Where + " value " + std::to_string(Value) + " does not fit " +
                          std::to_string(Width) + (Width == 1 ? " byte" : " bytes"));
      return;
    }
  }
  if (Treatment != PROPERTY_PLAIN) {
    bool Signed = Treatment == PROPERTY_SCALE_X_SIGNED || Treatment == PROPERTY_SCALE_Y_SIGNED;
    INT64 Design = Signed ? (INT64)(INT32)Value : (INT64)Value;
    if (Design > kDesignLengthLimit || Design < -kDesignLengthLimit) {
      Problems->push_back(Where + " value " + std::to_string(Design) + " is no design length");
    }
  }
  if (Row.PropertyId == PROP_FONT) {
    bool Font = false;
    for (const EFI_GUID &Guid : gSetupFontFileGuids) {
      Font = Font || SameGuid(Row.Value, Guid);
    }
    if (!Font) {
      Problems->push_back(Where + " names no setup font");
    }
  }
  const std::set<UINT32> PackageIds = {367, 368, 370, 371, 377, 378, 379, 381};
  if (PackageIds.count(Row.PropertyId) != 0) {
    bool Known = false;
    for (const EFI_GUID &Guid : KnownImagePackages()) {
      Known = Known || SameGuid(Row.Value, Guid);
    }
    if (!Known) {
      Problems->push_back(Where + " names no image package");
    }
  }
  const std::set<UINT32> FileIds = {313, 324, 326, 327};
  if (FileIds.count(Row.PropertyId) != 0 && SameGuid(Row.Value, EFI_GUID{})) {
    Problems->push_back(Where + " names no image file");
  }
}

/// What is wrong with a page's tables; empty when nothing is.
inline std::vector<std::string> CheckPageTables(const PAGE_TABLES &Page) {
  std::vector<std::string> Problems;
  const StyleEntry *Table = Page.Styles;
  UINT32 End = 0;
  while (End < 0x10000 && Table[End].Key != 0) {
    End++;
  }
  if (End == 0x10000) {
    Problems.push_back("the table has no end row (key 0)");
    return Problems;
  }
  std::set<UINT32> Styled;
  bool InSet = false;
  UINT32 SetKey = 0;
  for (UINT32 Index = 0; Index < End; Index++) {
    const StyleEntry &Row = Table[Index];
    std::string Key = "key " + std::to_string(Row.Key);
    if (!InSet) {
      if (!Styled.insert(Row.Key).second) {
        Problems.push_back(Key + ": starts a second set");
      }
      InSet = true;
      SetKey = Row.Key;
    } else if (Row.Key != SetKey) {
      Problems.push_back("key " + std::to_string(SetKey) + ": its set runs into key " +
                         std::to_string(Row.Key) + "'s rows");
    }
    if (Row.PropertyId == PROP_END) {
      InSet = false;
      continue;
    }
    CheckStyleRow(Row, &Problems);
  }
  if (InSet) {
    Problems.push_back("key " + std::to_string(SetKey) + ": its set runs into the table's end");
  }
  std::vector<UINT32> Keys = Page.BuiltIds;
  for (UINT32 Index = 0; Page.Templates != nullptr && Index < Page.TemplateCount; Index++) {
    if (Page.Templates[Index].LocalId != 0) {
      Keys.push_back(Page.Templates[Index].Id);
    }
  }
  std::set<UINT32> Unstyled(Page.Unstyled.begin(), Page.Unstyled.end());
  std::set<UINT32> Reported;
  for (UINT32 Key : Keys) {
    if (Styled.count(Key) == 0 && Unstyled.count(Key) == 0 && Reported.insert(Key).second) {
      Problems.push_back("key " + std::to_string(Key) + ": no style set and not listed unstyled");
    }
  }
  return Problems;
}

} // namespace frontendtest
