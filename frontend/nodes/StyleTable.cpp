#include "frontend/nodes/StyleTable.h"

#include "platform/Memory.h"

INT32 gScreenWidth = 1024;
INT32 gScreenHeight = 768;

namespace {

// Style rows are indexed by 16 bits: no table is longer, and a table that
// lost its end row is not scanned past that.
constexpr UINT32 kStyleRowLimit = 0x10000;

struct PROPERTY_RANGE {
  UINT16 Low;
  UINT16 High;
  UINT8 Width;
  UINT8 Treatment;
};

// Every style property, its value width and its scaling. Ids between the
// ranges are no style properties and are dropped from the lists.
const PROPERTY_RANGE mPropertyRanges[] = {
    {301, 301, 4, PROPERTY_SCALE_X_SIGNED}, {302, 302, 4, PROPERTY_SCALE_Y_SIGNED},
    {303, 303, 4, PROPERTY_SCALE_X},        {304, 304, 4, PROPERTY_SCALE_Y},
    {305, 306, 4, PROPERTY_PLAIN},          {309, 309, 16, PROPERTY_PLAIN},
    {310, 310, 4, PROPERTY_SCALE_Y},        {312, 312, 1, PROPERTY_PLAIN},
    {313, 313, 16, PROPERTY_PLAIN},         {314, 317, 4, PROPERTY_PLAIN},
    {322, 322, 4, PROPERTY_SCALE_X_SIGNED}, {323, 323, 4, PROPERTY_SCALE_Y_SIGNED},
    {324, 324, 16, PROPERTY_PLAIN},         {326, 327, 16, PROPERTY_PLAIN},
    {328, 332, 1, PROPERTY_PLAIN},          {333, 334, 4, PROPERTY_SCALE_X_SIGNED},
    {335, 335, 1, PROPERTY_PLAIN},          {336, 347, 4, PROPERTY_PLAIN},
    {348, 349, 1, PROPERTY_PLAIN},          {350, 351, 4, PROPERTY_SCALE_X},
    {352, 355, 1, PROPERTY_PLAIN},          {356, 361, 8, PROPERTY_PLAIN},
    {362, 365, 4, PROPERTY_SCALE_X},        {366, 366, 1, PROPERTY_PLAIN},
    {367, 368, 16, PROPERTY_PLAIN},         {370, 371, 16, PROPERTY_PLAIN},
    {372, 373, 2, PROPERTY_PLAIN},          {375, 376, 2, PROPERTY_PLAIN},
    {377, 379, 16, PROPERTY_PLAIN},         {381, 381, 16, PROPERTY_PLAIN},
    {382, 386, 2, PROPERTY_PLAIN},          {387, 387, 8, PROPERTY_PLAIN},
    {388, 388, 1, PROPERTY_PLAIN},          {389, 389, 4, PROPERTY_PLAIN},
    {390, 395, 1, PROPERTY_PLAIN},          {397, 397, 4, PROPERTY_PLAIN},
    {398, 401, 1, PROPERTY_PLAIN},          {402, 404, 4, PROPERTY_SCALE_X},
    {405, 406, 1, PROPERTY_PLAIN},          {407, 407, 4, PROPERTY_PLAIN},
    {408, 409, 1, PROPERTY_PLAIN},          {501, 510, 16, PROPERTY_PLAIN},
    {512, 512, 4, PROPERTY_SCALE_Y},        {513, 513, 4, PROPERTY_SCALE_X},
    {514, 516, 16, PROPERTY_PLAIN},         {517, 518, 4, PROPERTY_PLAIN},
    {519, 526, 16, PROPERTY_PLAIN},         {527, 527, 4, PROPERTY_SCALE_X},
    {528, 528, 4, PROPERTY_SCALE_Y},        {529, 536, 16, PROPERTY_PLAIN},
    {537, 537, 4, PROPERTY_SCALE_X},        {538, 538, 4, PROPERTY_SCALE_Y},
    {539, 548, 16, PROPERTY_PLAIN},         {549, 558, 2, PROPERTY_PLAIN},
    {559, 561, 16, PROPERTY_PLAIN},         {562, 564, 2, PROPERTY_PLAIN},
    {565, 571, 16, PROPERTY_PLAIN},         {573, 581, 16, PROPERTY_PLAIN},
    {582, 597, 2, PROPERTY_PLAIN},          {599, 605, 2, PROPERTY_PLAIN},
    {1000, 1024, 4, PROPERTY_PLAIN},
};

UINT32 ReadU32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) |
         ((UINT32)Bytes[3] << 24);
}

VOID AppendStyleRow(PropertyRecord **List, const StyleEntry *Row) {
  UINT8 Treatment = PROPERTY_DROPPED;
  UINT8 Width = PropertyWidth(Row->PropertyId, &Treatment);
  if (Width == 0) {
    return;
  }
  if (Treatment == PROPERTY_PLAIN) {
    (VOID) PropertyListAppend(List, Row->PropertyId, Width, Row->Value);
    return;
  }
  BOOLEAN Signed = Treatment == PROPERTY_SCALE_X_SIGNED || Treatment == PROPERTY_SCALE_Y_SIGNED;
  BOOLEAN Horizontal = Treatment == PROPERTY_SCALE_X_SIGNED || Treatment == PROPERTY_SCALE_X;
  INT32 Scaled = ScaleDesignValue(ReadU32(Row->Value), Signed, Horizontal ? gScaleX : gScaleY);
  // A record the pool cannot give is left out: the control keeps its default.
  (VOID) PropertyListAppend(List, Row->PropertyId, sizeof(Scaled), &Scaled);
}

} // namespace

UINT8 PropertyWidth(UINT32 PropertyId, UINT8 *Treatment) {
  for (const PROPERTY_RANGE &Range : mPropertyRanges) {
    if (PropertyId >= Range.Low && PropertyId <= Range.High) {
      if (Treatment != nullptr) {
        *Treatment = Range.Treatment;
      }
      return Range.Width;
    }
  }
  if (Treatment != nullptr) {
    *Treatment = PROPERTY_DROPPED;
  }
  return 0;
}

INT32 ScaleDesignValue(UINT32 Value, BOOLEAN Signed, float Scale) {
  float Design = Signed ? (float)(INT32)Value : (float)Value;
  float Screen = Design * Scale;
  // Truncation toward zero; a product outside 32 bits (a corrupt row or scale)
  // is held at the nearest end rather than left undefined.
  if (!(Screen > -2147483648.0f)) {
    return (Screen != Screen) ? 0 : (INT32)0x80000000;
  }
  if (Signed ? Screen >= 2147483648.0f : Screen >= 4294967296.0f) {
    return Signed ? 0x7FFFFFFF : (INT32)0xFFFFFFFF;
  }
  return Signed || Screen < 0.0f ? (INT32)Screen : (INT32)(UINT32)Screen;
}

const StyleEntry *StyleFindSet(const StyleEntry *Table, UINT32 Key) {
  if (Table == nullptr) {
    return nullptr;
  }
  for (UINT32 Row = 0; Row < kStyleRowLimit && Table[Row].Key != 0; Row++) {
    if (Table[Row].Key == Key) {
      return &Table[Row];
    }
  }
  return nullptr;
}

VOID ApplyStyleTable(LayoutNode *Node, const StyleEntry *Table) {
  if (Node == nullptr) {
    return;
  }
  Node->PendingUpdate = PENDING_FULL;
  const StyleEntry *Set = StyleFindSet(Table, Node->Id);
  if (Set != nullptr) {
    (VOID) BuildPropertyList(&Node->Properties, Set);
  }
  for (LayoutNode *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    ApplyStyleTable(Child, Table);
  }
}

UINT32 BuildPropertyList(PropertyRecord **List, const StyleEntry *First) {
  if (List == nullptr) {
    return 0;
  }
  FreePropertyList(List);
  if (First == nullptr || First->PropertyId == PROP_END) {
    return 0;
  }
  UINT32 Rows = 0;
  // The set runs on over rows of other keys until a row ends it.
  while (Rows < kStyleRowLimit && First[Rows].PropertyId != PROP_END) {
    AppendStyleRow(List, &First[Rows]);
    Rows++;
  }
  return Rows * 3;
}

VOID FreePropertyList(PropertyRecord **List) {
  if (List == nullptr) {
    return;
  }
  // The walk ends at the last link: a record's id says nothing about whether
  // the list goes on, and reading a freed block's fill pattern is a use after free.
  PropertyRecord *Record = *List;
  while (Record != nullptr) {
    PropertyRecord *Next = Record->Next;
    FreeAndNull(&Record);
    Record = Next;
  }
  *List = nullptr;
}

EFI_STATUS PropertyListAppend(PropertyRecord **List, UINT32 Id, UINT16 Length, const VOID *Value) {
  if (List == nullptr || (Value == nullptr && Length != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Record = static_cast<PropertyRecord *>(MemAllocZeroed(sizeof(PropertyRecord) + Length));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Id = Id;
  Record->Length = Length;
  if (Length != 0) {
    CopyMem(Record + 1, Value, Length);
  }
  if (*List == nullptr) {
    *List = Record;
    return EFI_SUCCESS;
  }
  PropertyRecord *Last = *List;
  while (Last->Next != nullptr) {
    Last = Last->Next;
  }
  Last->Next = Record;
  return EFI_SUCCESS;
}
