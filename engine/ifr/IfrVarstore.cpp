/** @file
  Varstores while a form set is parsed: each varstore opcode takes a
  matching entry of the variable builder or adds one, and the map from a
  package list's VarStoreIds to variable indexes that questions are looked
  up in. Each named value of a name/value varstore becomes its own variable.

  The builder may move when it grows, so records are looked up again after
  every addition.
**/
#include "engine/ifr/IfrInternal.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/vars/Varstore.h"
#include "platform/Memory.h"

// Connects the VarStoreIds that questions use to entries of the shared variable builder.
// IfrParseVarStore decodes a varstore opcode into a VARSTORE_DECL, lets FindEntry look for an
// entry to take over, appends one otherwise, and records the resulting index in gVarStoreMap.
// VarStoreMapLookup later walks that map for a question, keeping its last plain answer in
// gIfrLastVarStoreLookup, and hands name/value varstores to NameValueVariable, which may append
// further entries. A varstore therefore has to be parsed before the questions that refer to it, or
// their lookup ends in VARIABLE_INDEX_NONE.
#define VARIABLE_NAME_CHARS 40

// The offset builder starts with a u32 count. A missing or too short buffer counts as zero
// entries, so the loops over the builder simply do not run.
static UINT32 BuilderVarCount(VOID) {
  if (gVariableOffsetBuilder.Buffer == nullptr || gVariableOffsetBuilder.Used < 4) {
    return 0;
  }
  UINT32 Count;
  CopyMem(&Count, gVariableOffsetBuilder.Buffer, sizeof(Count));
  return Count;
}

/// Entry Index of the variable builder (unaligned records are copied, never dereferenced in place).
static VARIABLE_INFO *BuilderVar(UINT32 Index) {
  if (Index >= BuilderVarCount()) {
    return nullptr;
  }
  UINT32 Offset;
  // Offsets follow the count, so entry 2 has its offset at byte 4 + 4 * 2 = 12. The offset itself
  // is relative to the record builder, a separate buffer.
  CopyMem(&Offset, gVariableOffsetBuilder.Buffer + 4 + 4 * Index, sizeof(Offset));
  return reinterpret_cast<VARIABLE_INFO *>(gVariableRecordBuilder.Buffer + Offset);
}

// The comparison is bounded, so two names that agree in all 40 characters are equal even without a
// terminator.
static BOOLEAN NamesEqual(const CHAR16 *First, const CHAR16 *Second) {
  for (UINTN At = 0; At < VARIABLE_NAME_CHARS; At++) {
    if (First[At] != Second[At]) {
      return FALSE;
    }
    if (First[At] == 0) {
      return TRUE;
    }
  }
  return TRUE;
}

// Takes the first entry with this GUID and either spelling of the name; *Index is left untouched
// when the result is FALSE.
BOOLEAN VarTableFindSetupVariable(const EFI_GUID *Guid, UINT32 *Index) {
  for (UINT32 At = 0; At < BuilderVarCount(); At++) {
    VARIABLE_INFO *Info = BuilderVar(At);
    if (IfrGuidEqual(&Info->VendorGuid, Guid) &&
        (NamesEqual(Info->Name, u"Setup") || NamesEqual(Info->Name, u"setup"))) {
      *Index = At;
      return TRUE;
    }
  }
  return FALSE;
}

IFR_VARSTORE_LOOKUP gIfrLastVarStoreLookup;

// Nodes go to the tail, so when an id is declared twice for one handle, VarStoreMapLookup finds
// the earlier declaration.
EFI_STATUS VarStoreMapAdd(UINT32 VarStoreId, UINT32 VariableIndex, EFI_HII_HANDLE Handle) {
  gIfrLastVarStoreLookup.Valid = FALSE;
  VARSTORE_MAP_NODE *Node =
      static_cast<VARSTORE_MAP_NODE *>(MemAllocZeroed(sizeof(VARSTORE_MAP_NODE)));
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->VarStoreId = VarStoreId;
  Node->VariableIndex = (UINT16)VariableIndex;
  Node->HiiHandle = (UINT64)(UINTN)Handle;
  // Walking the links rather than the nodes lets an empty list take the same path: Tail then still
  // points at gVarStoreMap itself.
  VARSTORE_MAP_NODE **Tail = &gVarStoreMap;
  while (*Tail != nullptr) {
    Tail = &(*Tail)->Next;
  }
  *Tail = Node;
  return EFI_SUCCESS;
}

VOID VarStoreMapFree(VOID) {
  // The remembered answer must go with the map, or a later lookup with the same id and handle
  // would return an index from the freed map.
  gIfrLastVarStoreLookup.Valid = FALSE;
  while (gVarStoreMap != nullptr) {
    // Next is saved first because freeing the node also nulls the list head.
    VARSTORE_MAP_NODE *Next = gVarStoreMap->Next;
    FreeAndNull(&gVarStoreMap);
    gVarStoreMap = Next;
  }
}

/// What a varstore opcode declares.
typedef struct {
  EFI_GUID Guid;
  CHAR16 Name[VARIABLE_NAME_CHARS];
  UINT32 Attributes;
  UINT32 VarStoreId;
  UINT32 Flags;
  UINT16 Size;
  BOOLEAN HasName; // VARSTORE, and VARSTORE_EFI in its long form
} VARSTORE_DECL;

// Stops at a NUL, at the end of the opcode or after 39 characters, so an unterminated name cannot
// run into the next opcode and the result always ends in 0.
static VOID WidenName(const UINT8 *Ascii, const UINT8 *End, CHAR16 *Name) {
  UINTN At = 0;
  while (At < VARIABLE_NAME_CHARS - 1 && Ascii + At < End && Ascii[At] != 0) {
    Name[At] = Ascii[At];
    At++;
  }
  Name[At] = 0;
}

static BOOLEAN ReadDeclaration(const UINT8 *Op, VARSTORE_DECL *Decl) {
  // Fields an opcode does not carry stay zero, such as Size and Name for a name/value varstore.
  ZeroMem(Decl, sizeof(*Decl));
  const UINT8 *End = Op + IfrOpLength(Op);
  switch (IfrOpCode(Op)) {
  case EFI_IFR_VARSTORE_OP:
    CopyMem(&Decl->Guid, Op + IFR_FIELD(EFI_IFR_VARSTORE, Guid), sizeof(EFI_GUID));
    Decl->VarStoreId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_VARSTORE, VarStoreId));
    Decl->Size = IfrOpU16(Op, IFR_FIELD(EFI_IFR_VARSTORE, Size));
    WidenName(Op + IFR_FIELD(EFI_IFR_VARSTORE, Name), End, Decl->Name);
    Decl->HasName = TRUE;
    return TRUE;
  case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    Decl->VarStoreId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId));
    CopyMem(&Decl->Guid, Op + IFR_FIELD(EFI_IFR_VARSTORE_NAME_VALUE, Guid), sizeof(EFI_GUID));
    Decl->Flags = VARIABLE_FLAG_NAME_VALUE;
    return TRUE;
  case EFI_IFR_VARSTORE_EFI_OP:
    Decl->VarStoreId = IfrOpU16(Op, IFR_FIELD(EFI_IFR_VARSTORE_EFI, VarStoreId));
    CopyMem(&Decl->Guid, Op + IFR_FIELD(EFI_IFR_VARSTORE_EFI, Guid), sizeof(EFI_GUID));
    Decl->Attributes = IfrOpU32(Op, IFR_FIELD(EFI_IFR_VARSTORE_EFI, Attributes));
    Decl->Flags = VARIABLE_FLAG_EFI_VARIABLE;
    // The short form ends before Size and Name, so these are read only when the opcode is long
    // enough to hold them.
    if (IfrOpLength(Op) >= sizeof(EFI_IFR_VARSTORE_EFI)) {
      Decl->Size = IfrOpU16(Op, IFR_FIELD(EFI_IFR_VARSTORE_EFI, Size));
      WidenName(Op + IFR_FIELD(EFI_IFR_VARSTORE_EFI, Name), End, Decl->Name);
      Decl->HasName = TRUE;
    }
    return TRUE;
  default:
    return FALSE;
  }
}

/// The builder entry a declaration takes; FALSE when it needs a new one.
static BOOLEAN FindEntry(const VARSTORE_DECL *Decl, UINT64 Handle, UINT32 *Index) {
  for (UINT32 At = 0; At < BuilderVarCount(); At++) {
    VARIABLE_INFO *Info = BuilderVar(At);
    if (!IfrGuidEqual(&Info->VendorGuid, &Decl->Guid)) {
      continue;
    }
    if (Decl->Flags == VARIABLE_FLAG_NAME_VALUE) {
      // Only a name/value entry of no other package list: never a buffer of the same GUID.
      if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0 &&
          (Info->HiiHandle == 0 || Info->HiiHandle == Handle)) {
        *Index = At;
        return TRUE;
      }
      continue;
    }
    if (!Decl->HasName) {
      // With no name to compare, GUID and attributes together identify the entry.
      if ((Info->Flags & VARIABLE_FLAG_EFI_VARIABLE) != 0 && Info->Attributes == Decl->Attributes) {
        *Index = At;
        return TRUE;
      }
      continue;
    }
    if (!NamesEqual(Info->Name, Decl->Name)) {
      continue;
    }
    // Same GUID and name are not enough: an entry held by another package list is passed over
    // unless it is entry 0 or a UEFI variable. An unclaimed entry must also match in size, so one
    // of 64 bytes is not taken for a declaration of 80.
    if (Info->HiiHandle == Handle || At == 0 || VarIsUefiVariable(At, Info) ||
        (Info->HiiHandle == 0 && Info->Size == Decl->Size)) {
      *Index = At;
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS IfrParseVarStore(const UINT8 *VarStore, EFI_HII_HANDLE Handle) {
  VARSTORE_DECL Decl;
  if (VarStore == nullptr || !ReadDeclaration(VarStore, &Decl)) {
    return EFI_UNSUPPORTED;
  }
  UINT64 HandleValue = (UINT64)(UINTN)Handle;
  UINT32 Index = 0;
  if (FindEntry(&Decl, HandleValue, &Index)) {
    VARIABLE_INFO *Info = BuilderVar(Index);
    // Taking over an entry claims it for this package list; its GUID and attributes stay as they
    // were.
    Info->HiiHandle = HandleValue;
    Info->Flags = Decl.Flags;
    Info->VarStoreId = Decl.VarStoreId;
    if (Decl.Flags == VARIABLE_FLAG_NAME_VALUE) {
      // Clearing the name and string id marks the entry as unnamed, the state in which
      // NameValueVariable gives it to the first named value.
      Info->Name[0] = 0;
      Info->NameStringId = 0;
    } else {
      Info->Size = Decl.Size;
    }
  } else {
    VARIABLE_INFO Info = {};
    CopyMem(&Info.VendorGuid, &Decl.Guid, sizeof(EFI_GUID));
    CopyMem(Info.Name, Decl.Name, sizeof(Info.Name));
    Info.Attributes = Decl.Attributes;
    Info.VarStoreId = Decl.VarStoreId;
    Info.Flags = Decl.Flags;
    Info.HiiHandle = HandleValue;
    Info.Size = Decl.Size;
    if (EFI_ERROR(VarTableAddEntry(&Info))) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Read right after the addition, since the next added entry changes it.
    Index = gLastVariableIndex;
  }
  return VarStoreMapAdd(Decl.VarStoreId, Index, Handle);
}

/// The text of a question's VarName string, cut to fit a variable name; empty when unreadable.
static VOID ReadValueName(EFI_HII_HANDLE Handle, UINT16 StringId, CHAR16 *Name) {
  // Set first so that both early returns leave an empty name.
  Name[0] = 0;
  if (StringId == 0 || gHiiString == nullptr) {
    return;
  }
  CHAR16 *Text = HiiFetchString(Handle, StringId, nullptr);
  if (Text == nullptr) {
    return;
  }
  UINTN At = 0;
  while (At < VARIABLE_NAME_CHARS - 1 && Text[At] != 0) {
    Name[At] = Text[At];
    At++;
  }
  Name[At] = 0;
  FreeAndNull(&Text);
}

/// One variable per named value: the entry of this name, the unnamed one, or a new copy.
static UINT32 NameValueVariable(UINT32 Index, EFI_HII_HANDLE Handle, const UINT8 *Question) {
  UINT16 NameId = IfrQuestionVarInfo(Question);
  VARIABLE_INFO *Base = BuilderVar(Index);
  // A value name seen before keeps its variable. Id 0 is excluded because an unnamed entry also
  // holds 0 and would match.
  for (UINT32 At = 0; At < BuilderVarCount(); At++) {
    VARIABLE_INFO *Info = BuilderVar(At);
    if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0 && Info->HiiHandle == Base->HiiHandle &&
        Info->VarStoreId == Base->VarStoreId &&
        IfrGuidEqual(&Info->VendorGuid, &Base->VendorGuid) && Info->NameStringId == NameId &&
        NameId != 0) {
      return At;
    }
  }
  UINT16 Width = (UINT16)IfrGetStorageWidth(Question);
  // For example, with the varstore at index 5, the first value name takes entry 5 itself, a second
  // name gets an appended copy, and a further question with the first name gets 5 again.
  if (Base->NameStringId == 0 && Base->Name[0] == 0) {
    Base->NameStringId = NameId;
    Base->Size = Width;
    ReadValueName(Handle, NameId, Base->Name);
    return Index;
  }
  // The copy lives on the stack because Base points into a builder that the addition may move.
  VARIABLE_INFO Copy;
  CopyMem(&Copy, Base, sizeof(Copy));
  Copy.NameStringId = NameId;
  Copy.Size = Width;
  ReadValueName(Handle, NameId, Copy.Name);
  if (EFI_ERROR(VarTableAddEntry(&Copy))) {
    return Index;
  }
  return gLastVariableIndex;
}

UINT32 VarStoreMapLookup(UINT16 VarStoreId, EFI_HII_HANDLE Handle, const UINT8 *Question) {
  if (gIfrLastVarStoreLookup.Valid && gIfrLastVarStoreLookup.VarStoreId == VarStoreId &&
      gIfrLastVarStoreLookup.HiiHandle == (UINT64)(UINTN)Handle) {
    return gIfrLastVarStoreLookup.VariableIndex;
  }
  for (VARSTORE_MAP_NODE *Node = gVarStoreMap; Node != nullptr; Node = Node->Next) {
    if (Node->VarStoreId != VarStoreId || Node->HiiHandle != (UINT64)(UINTN)Handle) {
      continue;
    }
    VARIABLE_INFO *Info = BuilderVar(Node->VariableIndex);
    // An index with no builder entry is returned as mapped, without being remembered.
    if (Info == nullptr) {
      return Node->VariableIndex;
    }
    // Only these answers are remembered: for a name/value varstore the index depends on the
    // question, not just on id and handle.
    if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) == 0) {
      gIfrLastVarStoreLookup.Valid = TRUE;
      gIfrLastVarStoreLookup.VarStoreId = VarStoreId;
      gIfrLastVarStoreLookup.HiiHandle = (UINT64)(UINTN)Handle;
      gIfrLastVarStoreLookup.VariableIndex = Node->VariableIndex;
      return Node->VariableIndex;
    }
    // Without a question there is no value name to select by, so the varstore's own entry is the
    // answer.
    if (Question == nullptr) {
      return Node->VariableIndex;
    }
    return NameValueVariable(Node->VariableIndex, Handle, Question);
  }
  return VARIABLE_INDEX_NONE;
}
