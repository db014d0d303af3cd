/** @file
  The IFR parser's walks: the form-set level (class GUIDs, varstores, the
  form-level condition, one page per FORM or FORM_MAP) and the walk of one
  form into its controls, with the condition nests that enclose them.

  The package passed IfrCheckFormsPackage before any walk starts, so lengths,
  layouts and scopes are sound; the walks still stop at the package end.
**/
#include "engine/ifr/IfrInternal.h"

#include "engine/ifr/FormSetLoad.h"
#include "engine/SupportLib.h"
#include "platform/Memory.h"

static const EFI_GUID mPlatformSetupClassGuid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
static const EFI_GUID mDriverHealthClassGuid = ORN_DRIVER_HEALTH_CLASS_GUID;
static const EFI_GUID mUserCredentialClassGuid = ORN_USER_CREDENTIAL_CLASS_GUID;
static const EFI_GUID mStandardFormMapGuid = ORN_STANDARD_FORM_MAP_GUID;
static const EFI_GUID mTianoGuid = EFI_IFR_TIANO_GUID;

/// The survey of the package being parsed: one parse runs at a time (one processor, no
/// re-entry), and the survey is read only before that parse's forms are walked.
static IFR_PACKAGE_SURVEY mSurvey;

/// Bytes of a page head as the parser builds it: the head and room for two offsets.
#define PAGE_HEAD_SIZE 40

BOOLEAN IfrGuidEqual(const VOID *First, const VOID *Second) {
  return CompareBuffers(First, Second, sizeof(EFI_GUID)) == 0;
}

UINT16 IfrCurrentPageCount(VOID) {
  if (gPageOffsetBuilder.Buffer == nullptr || gPageOffsetBuilder.Used < 4) {
    return 1;
  }
  UINT32 Count;
  CopyMem(&Count, gPageOffsetBuilder.Buffer, sizeof(Count));
  return Count == 0 ? 1 : (UINT16)Count;
}

static BOOLEAN IsConditionOpcode(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP ||
         Op == EFI_IFR_DISABLE_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP ||
         Op == EFI_IFR_INCONSISTENT_IF_OP;
}

static inline BOOLEAN RecordType(UINT8 Op, UINT16 *Type) {
  *Type = gIfrRecordTypes.Type[Op];
  return (gIfrRecordTypes.Makes[Op] & IFR_MAKES_RECORD) != 0;
}

static const UINT8 *WalkScope(IFR_FORM_WALK *Walk, const UINT8 *Start, const UINT8 *End);

/**
  Walks the form set at FormSet up to the END that closes it, counting what
  its controls will make and building its form tree (started in Tree) from
  its forms and REFs as it goes: for a form set the check's survey does not
  hold. Survey->End stays 0 when the walk is cut short.
**/
static VOID WalkSurvey(const IFR_PARSE_STATE *Parse, const UINT8 *FormSet, const UINT8 *End,
                       IFR_FORM_TREE_BUILD *Tree, IFR_FORM_SET_SURVEY *Survey) {
  ZeroMem(Survey, sizeof(*Survey));
  Survey->Start = (UINT32)(FormSet - Parse->Package);
  UINTN Depth = 0;
  for (const UINT8 *At = FormSet; End - At >= 2;) {
    UINTN Length = IfrOpLength(At);
    if (Length < 2 || Length > (UINTN)(End - At)) {
      break;
    }
    UINT8 Code = IfrOpCode(At);
    if (Code == EFI_IFR_END_OP) {
      if (Depth <= 1) {
        Survey->End = (UINT32)(At + Length - Parse->Package);
        break;
      }
      Depth--;
    } else if (IfrOpScope(At)) {
      Depth++;
    }
    UINT8 Makes = gIfrRecordTypes.Makes[Code];
    if ((Makes & IFR_MAKES_RECORD) != 0) {
      Survey->Records++;
    } else if ((Makes & IFR_MAKES_DEFAULT) != 0) {
      Survey->Defaults++;
    }
    if ((Makes & IFR_MAKES_TREE) != 0) {
      IfrFormTreeNote(Tree, At);
      Survey->Forms += Code != EFI_IFR_REF_OP ? 1 : 0;
    }
    At += Length;
  }
}

/**
  What the form set at FormSet will make, and its form tree (started in
  Tree): from the check's survey of the package when it holds the form set,
  else from a walk of its own.
**/
static VOID SurveyFormSet(IFR_PARSE_STATE *Parse, const UINT8 *FormSet, const UINT8 *End,
                          IFR_FORM_TREE_BUILD *Tree, IFR_FORM_SET_SURVEY *Survey) {
  const IFR_PACKAGE_SURVEY *Package = Parse->Survey;
  UINT32 Start = (UINT32)(FormSet - Parse->Package);
  // Form sets are parsed in package order: the entry is at or after the last one used.
  const IFR_FORM_SET_SURVEY *Noted = nullptr;
  while (Package != nullptr && Package->TreeComplete && Parse->SurveyFormSet < Package->FormSets) {
    const IFR_FORM_SET_SURVEY *Entry = &Package->FormSet[Parse->SurveyFormSet];
    if (Entry->Start >= Start) {
      Noted = Entry->Start == Start ? Entry : nullptr;
      break;
    }
    Parse->SurveyFormSet++;
  }
  if (Noted == nullptr) {
    WalkSurvey(Parse, FormSet, End, Tree, Survey);
    return;
  }
  *Survey = *Noted;
  UINT32 Index = Parse->SurveyTreeOpcode;
  while (Index < Package->TreeOpcodes && Package->TreeOpcode[Index] < Start) {
    Index++;
  }
  for (; Index < Package->TreeOpcodes && Package->TreeOpcode[Index] < Noted->End; Index++) {
    IfrFormTreeNote(Tree, Parse->Package + Package->TreeOpcode[Index]);
  }
  Parse->SurveyTreeOpcode = Index;
}

/**
  Room for what the form set's controls will make, so that a large form set
  grows its tables once instead of at every step: the control area, with a
  record reckoned with values of up to 8 bytes and its alignment, the page
  builder the form set's forms share, with one offset per control, and the
  page records they all become. Without the memory for that, the appends
  grow them as they go.
**/
static VOID PresizeTables(IFR_PARSE_STATE *Parse, const IFR_FORM_SET_SURVEY *Survey) {
  UINT64 Bytes = (UINT64)Survey->Records * (CONTROL_INFO_SIZE(8, 0) + CONTROL_INFO_ALIGNMENT) +
                 (UINT64)Survey->Defaults * (2 + 8);
  if (Bytes < 0xFFFFFFFFull) {
    ControlAreaPresize((UINT32)Bytes);
  }
  UINT64 Pages = (UINT64)Survey->Forms * sizeof(PAGE_INFO) + 4 * (UINT64)Survey->Records;
  if (Pages < 0xFFFFFFFFull && Survey->Forms < 0x3FFFFFFF) {
    PageRecordPresize(Survey->Forms, (UINT32)Pages);
  }
  Parse->PageRoom = Survey->Records < 0x3FFFFFFF ? 4 * Survey->Records : 0;
}

/**
  Walks a question's scope once more, in a mode that makes only its
  INCONSISTENT_IF or NO_SUBMIT_IF records, with the form-level condition
  closed and no nest open.
**/
static VOID RewalkQuestion(IFR_FORM_WALK *Walk, const UINT8 *Question, UINT32 VariableIndex,
                           IFR_WALK_MODE Mode, const UINT8 *End) {
  IFR_FORM_WALK Inner = *Walk;
  Inner.Mode = Mode;
  Inner.NestDepth = 0;
  Inner.NestStart = nullptr;
  Inner.Question = Question;
  Inner.QuestionVariableIndex = VariableIndex;
  const UINT8 *FormLevel = Walk->Parse->FormLevelCondition;
  Walk->Parse->FormLevelCondition = nullptr;
  WalkScope(&Inner, Question, End);
  Walk->Parse->FormLevelCondition = FormLevel;
  Walk->ShownTooManyControls = Inner.ShownTooManyControls;
}

/// Whether an opcode makes a record in this walk's mode.
static BOOLEAN MakesRecord(const IFR_FORM_WALK *Walk, const UINT8 *Op, UINT16 *Type) {
  if (!RecordType(IfrOpCode(Op), Type)) {
    return FALSE;
  }
  switch (Walk->Mode) {
  case IfrWalkInconsistent:
    return IfrOpCode(Op) == EFI_IFR_INCONSISTENT_IF_OP;
  case IfrWalkNoSubmit:
    return IfrOpCode(Op) == EFI_IFR_NO_SUBMIT_IF_OP;
  default:
    return TRUE;
  }
}

/**
  One record-making opcode: its record, then its scope skipped as a whole
  (except a SUBTITLE's non-empty scope, walked as controls) and the
  re-walks its checks need.

  @return The opcode to continue at; *Descend when the scope is walked.
**/
static const UINT8 *HandleRecord(IFR_FORM_WALK *Walk, const UINT8 *Op, UINT16 Type,
                                 const UINT8 *End, BOOLEAN *Descend) {
  const UINT8 *Condition =
      Walk->NestStart != nullptr ? Walk->NestStart : Walk->Parse->FormLevelCondition;
  BOOLEAN Check =
      IfrOpCode(Op) == EFI_IFR_INCONSISTENT_IF_OP || IfrOpCode(Op) == EFI_IFR_NO_SUBMIT_IF_OP;
  IFR_SCOPE_FACTS Facts = {};
  // The record of any other opcode reads its scope, and learns its end there.
  if (Check) {
    Facts.ScopeEnd = IfrScopeEndCounting(Op, End, &Facts.Inside);
    if (Facts.ScopeEnd == nullptr) {
      Walk->Parse->Stop = TRUE;
      return End;
    }
    if (Condition == nullptr) {
      Condition = Op;
    }
  }
  EFI_STATUS Status = IfrMakeControl(Walk, Op, End, Type, Condition, &Facts);
  if (EFI_ERROR(Status)) {
    Walk->Parse->Stop = TRUE;
    if (Status == EFI_OUT_OF_RESOURCES) {
      Walk->Parse->Status = Status;
    }
    return End;
  }
  const UINT8 *ScopeEnd = Facts.ScopeEnd;
  UINTN Inside = Facts.Inside;
  UINTN Length = IfrOpLength(Op);
  BOOLEAN EmptyScope = ScopeEnd == Op + Length + 2;
  *Descend = IfrOpCode(Op) == EFI_IFR_SUBTITLE_OP && IfrOpScope(Op) && !EmptyScope &&
             Walk->Mode == IfrWalkForm;
  if (*Descend || !IfrOpScope(Op)) {
    return Op + Length;
  }
  Walk->ScopeOpcodeBase = (UINT16)(Walk->ScopeOpcodeBase + Inside);
  if (Walk->Mode == IfrWalkForm && IfrIsQuestionOpcode(IfrOpCode(Op))) {
    UINT32 VariableIndex = Facts.VariableIndex;
    if (Facts.HasInconsistent) {
      RewalkQuestion(Walk, Op, VariableIndex, IfrWalkInconsistent, ScopeEnd);
    }
    if (Facts.HasNoSubmit && !Walk->Parse->Stop) {
      RewalkQuestion(Walk, Op, VariableIndex, IfrWalkNoSubmit, ScopeEnd);
    }
  }
  return ScopeEnd;
}

/**
  Walks from Start (a FORM, FORM_MAP or, in a re-walk, a question) up to and
  including the END that closes it.

  @return The opcode after that END; End when the walk stopped.
**/
static const UINT8 *WalkScope(IFR_FORM_WALK *Walk, const UINT8 *Start, const UINT8 *End) {
  const UINT8 *Openers[IFR_MAX_SCOPE_DEPTH];
  UINTN Depth = 0;
  const UINT8 *Op = Start;
  while (Op < End && End - Op >= 2 && !Walk->Parse->Stop) {
    UINTN Length = IfrOpLength(Op);
    if (Length < 2 || Length > (UINTN)(End - Op)) {
      Walk->Parse->Stop = TRUE;
      break;
    }
    if (IfrOpCode(Op) == EFI_IFR_END_OP) {
      if (Depth == 0) {
        break;
      }
      Depth--;
      if (IsConditionOpcode(Openers[Depth][0]) && Walk->NestDepth > 0 && --Walk->NestDepth == 0) {
        Walk->NestStart = nullptr;
      }
      Op += Length;
      if (Depth == 0) {
        return Op;
      }
      continue;
    }
    // Most questions of a form are simple: their records in one go, their
    // scopes (options and defaults only, no condition, no check) passed over.
    if (IsSimpleQuestionOpcode(IfrOpCode(Op)) && Walk->Parse->Checked &&
        Walk->Mode == IfrWalkForm) {
      const UINT8 *Condition =
          Walk->NestStart != nullptr ? Walk->NestStart : Walk->Parse->FormLevelCondition;
      const UINT8 *Next = IfrMakeSimpleQuestions(Walk, Op, End, Condition);
      if (Next != Op) {
        Op = Next;
        continue;
      }
    }
    UINT16 Type = 0;
    // In a re-walk the question itself opens the scope and makes no record.
    if (Op != Start && MakesRecord(Walk, Op, &Type)) {
      BOOLEAN Descend = FALSE;
      const UINT8 *Next = HandleRecord(Walk, Op, Type, End, &Descend);
      if (Descend && Depth < IFR_MAX_SCOPE_DEPTH) {
        Openers[Depth++] = Op;
      }
      Op = Next;
      continue;
    }
    if (IfrOpCode(Op) == EFI_IFR_SUPPRESS_IF_OP || IfrOpCode(Op) == EFI_IFR_GRAY_OUT_IF_OP ||
        IfrOpCode(Op) == EFI_IFR_DISABLE_IF_OP || IfrOpCode(Op) == EFI_IFR_NO_SUBMIT_IF_OP ||
        IfrOpCode(Op) == EFI_IFR_INCONSISTENT_IF_OP) {
      if (IfrOpScope(Op) && Op != Start) {
        if (Walk->NestDepth++ == 0) {
          Walk->NestStart =
              Walk->Parse->FormLevelCondition != nullptr ? Walk->Parse->FormLevelCondition : Op;
        }
      }
    } else if (IfrOpCode(Op) == EFI_IFR_VARSTORE_OP ||
               IfrOpCode(Op) == EFI_IFR_VARSTORE_NAME_VALUE_OP ||
               IfrOpCode(Op) == EFI_IFR_VARSTORE_EFI_OP) {
      if (Walk->Mode == IfrWalkForm &&
          IfrParseVarStore(Op, Walk->Parse->Handle) == EFI_OUT_OF_RESOURCES) {
        Walk->Parse->Status = EFI_OUT_OF_RESOURCES;
        Walk->Parse->Stop = TRUE;
        break;
      }
    }
    if (IfrOpScope(Op)) {
      if (Depth == IFR_MAX_SCOPE_DEPTH) {
        Walk->Parse->Stop = TRUE;
        break;
      }
      Openers[Depth++] = Op;
    }
    Op += Length;
  }
  return End;
}

/// Walks one form into the page under construction, within the form set's parse.
static UINTN ParseOpcodes(IFR_PARSE_STATE *Parse, const UINT8 *Opcodes, UINTN Length,
                          TABLE_BUILDER *Page) {
  if (Opcodes == nullptr || Page == nullptr || Page->Buffer == nullptr || Length < 2) {
    return 0;
  }
  IFR_FORM_WALK Walk = {};
  Walk.Parse = Parse;
  Walk.Page = Page;
  Walk.PageIndex = reinterpret_cast<PAGE_INFO *>(Page->Buffer)->PageIndex;
  Walk.Mode = IfrWalkForm;
  const UINT8 *After = WalkScope(&Walk, Opcodes, Opcodes + Length);
  return (UINTN)(After - Opcodes);
}

UINTN IfrParseOpcodes(EFI_HII_HANDLE Handle, const UINT8 *Opcodes, UINTN Length,
                      TABLE_BUILDER *Page) {
  IFR_PARSE_STATE Parse = {};
  Parse.Handle = Handle;
  Parse.Status = EFI_SUCCESS;
  return ParseOpcodes(&Parse, Opcodes, Length, Page);
}

//
// ---- the form-set level ----------------------------------------------------------
//

/// The title of the FORM_MAP method to show: the standard one, else the first.
static UINT16 FormMapTitle(const UINT8 *FormMap, BOOLEAN *Standard) {
  const UINTN First = IFR_FIELD(EFI_IFR_FORM_MAP, Methods);
  const UINTN Size = sizeof(EFI_IFR_FORM_MAP_METHOD);
  UINTN Methods = (IfrOpLength(FormMap) - First) / Size;
  *Standard = FALSE;
  for (UINTN Index = 0; Index < Methods; Index++) {
    UINTN Method = First + Size * Index;
    if (IfrGuidEqual(FormMap + Method + IFR_FIELD(EFI_IFR_FORM_MAP_METHOD, MethodIdentifier),
                     &mStandardFormMapGuid)) {
      *Standard = TRUE;
      return IfrOpU16(FormMap, Method + IFR_FIELD(EFI_IFR_FORM_MAP_METHOD, MethodTitle));
    }
  }
  return IfrOpU16(FormMap, First + IFR_FIELD(EFI_IFR_FORM_MAP_METHOD, MethodTitle));
}

/// The unlisted-root rules of a page whose form set the built-in pages do not name.
static VOID PlaceRootPage(IFR_PARSE_STATE *Parse, PAGE_INFO *Head) {
  Head->TitleStringId = Parse->FormSetTitle;
  BOOLEAN Special = Parse->DriverHealth || Parse->UserCredential;
  if (gSendFormHandles == nullptr) {
    if (!Special) {
      Head->Flags |= PAGE_FLAG_UNDER_DEFAULT_PARENT;
    }
    if (Parse->DriverHealth) {
      Parse->Status = EFI_ABORTED;
    }
  }
  Head->Flags |= PAGE_FLAG_UNLISTED_ROOT;
  if ((Head->Flags & PAGE_FLAG_UNDER_DEFAULT_PARENT) != 0) {
    Head->ParentPageIndex = gDefaultParentPageIndex;
  }
  // A form set loaded only because the caller's forms link into it is
  // reached through those links, never listed beside them.
  if (gSendFormHandles != nullptr && Head->ParentPageIndex == 0 &&
      FormSetHandedOver(Parse->Handle)) {
    BOOLEAN Keep = gSendFormFormSetGuid != nullptr
                       ? !IfrGuidEqual(&Parse->FormSetGuid, gSendFormFormSetGuid)
                       : Special;
    if (!Keep) {
      Head->Flags &= ~(UINT32)PAGE_FLAG_UNLISTED_ROOT;
    }
  }
}

/**
  Starts the page under construction in the builder the form set's forms
  share: its head first, no offsets yet. The first page allocates the
  builder with room for the form set's controls.
**/
static EFI_STATUS StartPage(IFR_PARSE_STATE *Parse, const UINT8 *Head, UINT32 HeadSize) {
  TABLE_BUILDER *Page = &Parse->Page;
  if (Page->Buffer == nullptr) {
    EFI_STATUS Status = BuilderAppend(Page, Head, HeadSize);
    if (!EFI_ERROR(Status)) {
      BuilderPresize(Page, Parse->PageRoom);
    }
    return Status;
  }
  CopyMem(Page->Buffer, Head, HeadSize);
  Page->Used = (UINT32)sizeof(PAGE_INFO);
  return EFI_SUCCESS;
}

/// One FORM or FORM_MAP: its page head, its controls, the page record.
static const UINT8 *ParseForm(IFR_PARSE_STATE *Parse, const UINT8 *Form, const UINT8 *End) {
  UINT8 HeadBytes[PAGE_HEAD_SIZE] = {};
  PAGE_INFO *Head = reinterpret_cast<PAGE_INFO *>(HeadBytes);
  Head->HiiHandle = (UINT64)(UINTN)Parse->Handle;
  Head->FormId = IfrOpU16(Form, IFR_FIELD(EFI_IFR_FORM, FormId));
  Head->PageIndex = IfrCurrentPageCount();
  EFI_STATUS Status =
      FormSetGuidFindOrAdd(&Parse->FormSetGuid, Parse->Class, Parse->SubClass, &Head->FormSetIndex);
  if (EFI_ERROR(Status)) {
    Parse->Status = Status;
    Parse->Stop = TRUE;
    return End;
  }
  Head->ParentPageIndex = FormTreeFindParent(Head->PageIndex);
  if (Form[0] == EFI_IFR_FORM_MAP_OP) {
    BOOLEAN Standard = FALSE;
    Head->TitleStringId = FormMapTitle(Form, &Standard);
    if (Standard) {
      Head->Flags |= PAGE_FLAG_STANDARD_MAP;
    }
  } else {
    Head->TitleStringId = IfrOpU16(Form, IFR_FIELD(EFI_IFR_FORM, FormTitle));
  }
  if (!FormSetIsBuiltInGuid(&Parse->FormSetGuid) && Head->ParentPageIndex == 0) {
    PlaceRootPage(Parse, Head);
  }
  Status = StartPage(Parse, HeadBytes, sizeof(HeadBytes));
  if (EFI_ERROR(Status)) {
    Parse->Status = Status;
    Parse->Stop = TRUE;
    return End;
  }
  TABLE_BUILDER &Page = Parse->Page;
  UINTN Consumed = ParseOpcodes(Parse, Form, (UINTN)(End - Form), &Page);
  PAGE_INFO *Built = reinterpret_cast<PAGE_INFO *>(Page.Buffer);
  if (Built->ControlCount > PAGE_MAX_CONTROLS) {
    ShowUnrecoverableError(u"Reached HLX Maximum supported Controls");
  }
  if (!Parse->Stop) {
    Status = PageRecordAppend(Page.Buffer, Page.Used);
    if (EFI_ERROR(Status)) {
      Parse->Status = Status;
      Parse->Stop = TRUE;
    }
  }
  return Consumed == 0 ? End : Form + Consumed;
}

/// FORM_SET: the class check, the "Setup" variable, the form tree and the main-page entry.
static const UINT8 *ParseFormSetOpcode(IFR_PARSE_STATE *Parse, const UINT8 *FormSet,
                                       const UINT8 *End) {
  UINTN ClassCount =
      IfrOpU8(FormSet, IFR_FIELD(EFI_IFR_FORM_SET, Flags)) & EFI_IFR_FORM_SET_CLASS_GUID_COUNT_MASK;
  const UINT8 *FirstClass = FormSet + IFR_FIELD(EFI_IFR_FORM_SET, ClassGuid);
  BOOLEAN Platform = ClassCount > 0 && IfrGuidEqual(FirstClass, &mPlatformSetupClassGuid);
  BOOLEAN Health = ClassCount > 0 && IfrGuidEqual(FirstClass, &mDriverHealthClassGuid);
  // A SendForm caller names its form sets itself: they show whatever their
  // class (a front page or a device manager is not of the setup class).
  if (!Platform && !Health && gSendFormHandles == nullptr) {
    Parse->Status = EFI_ABORTED;
    Parse->FormLevelCondition = nullptr;
    return nullptr;
  }
  const UINT8 *Guid = FormSet + IFR_FIELD(EFI_IFR_FORM_SET, Guid);
  CopyMem(&Parse->FormSetGuid, Guid, sizeof(EFI_GUID));
  Parse->FormSetTitle = IfrOpU16(FormSet, IFR_FIELD(EFI_IFR_FORM_SET, FormSetTitle));
  Parse->DriverHealth = Health;
  Parse->UserCredential = IfrGuidEqual(Guid, &mUserCredentialClassGuid);
  Parse->Class = 0;
  Parse->SubClass = 0;
  if (Health && gSendFormHandles == nullptr) {
    Parse->Status = EFI_ABORTED;
  }
  UINT32 SetupIndex = 0;
  if (!VarTableFindSetupVariable(&Parse->FormSetGuid, &SetupIndex)) {
    VARIABLE_INFO Setup = {};
    CopyMem(&Setup.VendorGuid, &Parse->FormSetGuid, sizeof(EFI_GUID));
    CopyMem(Setup.Name, u"Setup", sizeof(u"Setup"));
    Setup.Attributes = 7;
    if (EFI_ERROR(VarTableAddEntry(&Setup))) {
      Parse->Status = EFI_OUT_OF_RESOURCES;
      return nullptr;
    }
    SetupIndex = gLastVariableIndex;
  }
  UINT16 FirstPage = IfrCurrentPageCount();
  IFR_FORM_TREE_BUILD Tree;
  if (EFI_ERROR(IfrFormTreeStart(&Tree, FormSet, Parse->TreeBound, FirstPage))) {
    Parse->Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  IFR_FORM_SET_SURVEY Survey;
  SurveyFormSet(Parse, FormSet, End, &Tree, &Survey);
  IfrFormTreeFinish(&Tree);
  PresizeTables(Parse, &Survey);
  if (Survey.End == 0 || EFI_ERROR(VarStoreMapAdd(0, SetupIndex, Parse->Handle)) ||
      EFI_ERROR(MainPageAddEntry((UINT64)(UINTN)Parse->Handle, FirstPage, nullptr))) {
    Parse->Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  return FormSet + IfrOpLength(FormSet);
}

/// A class or subclass GUID opcode at form-set level.
static VOID ParseClassGuid(IFR_PARSE_STATE *Parse, const UINT8 *Op) {
  if (IfrOpLength(Op) < sizeof(EFI_IFR_GUID_CLASS) ||
      !IfrGuidEqual(Op + IFR_FIELD(EFI_IFR_GUID, Guid), &mTianoGuid)) {
    return;
  }
  UINT8 Extend = IfrOpU8(Op, IFR_FIELD(EFI_IFR_GUID_CLASS, ExtendOpCode));
  if (Extend == EFI_IFR_EXTEND_OP_CLASS) {
    Parse->Class = IfrOpU16(Op, IFR_FIELD(EFI_IFR_GUID_CLASS, Class));
  } else if (Extend == EFI_IFR_EXTEND_OP_SUBCLASS) {
    Parse->SubClass = IfrOpU16(Op, IFR_FIELD(EFI_IFR_GUID_SUBCLASS, SubClass));
  }
}

/// The walk over the package at form-set level.
static VOID WalkFormSets(IFR_PARSE_STATE *Parse, const UINT8 *Start, const UINT8 *End) {
  const UINT8 *Scopes[IFR_MAX_SCOPE_DEPTH];
  UINTN Depth = 0;
  for (const UINT8 *Op = Start; Op < End && End - Op >= 2 && !Parse->Stop;) {
    UINTN Length = IfrOpLength(Op);
    if (Length < 2 || Length > (UINTN)(End - Op)) {
      return;
    }
    switch (IfrOpCode(Op)) {
    case EFI_IFR_FORM_SET_OP: {
      const UINT8 *Next = ParseFormSetOpcode(Parse, Op, End);
      if (Next == nullptr) {
        return; // not accepted, or no memory: the rest of the package is skipped
      }
      Scopes[Depth++] = Op;
      Op = Next;
      continue;
    }
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP:
      Op = ParseForm(Parse, Op, End);
      continue;
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
      if (Parse->FormLevelCondition == nullptr && IfrOpScope(Op)) {
        Parse->FormLevelCondition = Op;
      }
      break;
    case EFI_IFR_VARSTORE_OP:
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    case EFI_IFR_VARSTORE_EFI_OP:
      if (IfrParseVarStore(Op, Parse->Handle) == EFI_OUT_OF_RESOURCES) {
        Parse->Status = EFI_OUT_OF_RESOURCES;
        return;
      }
      break;
    case EFI_IFR_GUID_OP:
      ParseClassGuid(Parse, Op);
      break;
    case EFI_IFR_END_OP:
      if (Depth > 0) {
        const UINT8 *Closed = Scopes[--Depth];
        if (Closed == Parse->FormLevelCondition) {
          Parse->FormLevelCondition = nullptr;
        }
        if (Closed[0] == EFI_IFR_FORM_SET_OP) {
          IfrFreeFormTree();
          BuilderFree(&Parse->Page);
        }
      }
      Op += Length;
      continue;
    default:
      break;
    }
    if (IfrOpScope(Op)) {
      if (Depth == IFR_MAX_SCOPE_DEPTH) {
        return;
      }
      Scopes[Depth++] = Op;
    }
    Op += Length;
  }
}

EFI_STATUS IfrParseFormSet(FORM_SET_INFO *Row) {
  if (Row == nullptr || Row->FormsPackage == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Package = Row->FormsPackage;
  if (Package[3] != EFI_HII_PACKAGE_FORMS) {
    return EFI_UNSUPPORTED;
  }
  UINTN Length = IfrPackageLength(Package);
  IFR_CHECK_RESULT Check;
  EFI_STATUS Status = IfrCheckAndSurvey(Package, Length, &Check, &mSurvey);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  IFR_PARSE_STATE Parse = {};
  Parse.Handle = (EFI_HII_HANDLE)(UINTN)Row->HiiHandle;
  Parse.Package = Package;
  Parse.Survey = &mSurvey;
  Parse.PackageEnd = Package + Length;
  Parse.Status = EFI_SUCCESS;
  Parse.TreeBound = (UINTN)Check.Forms + Check.Refs;
  Parse.Checked = TRUE;
  WalkFormSets(&Parse, Package + 4, Package + Length);
  IfrFreeFormTree();
  BuilderFree(&Parse.Page);
  VarStoreMapFree();
  Status = Parse.Status;
  if (Status == EFI_SUCCESS || Status == EFI_ABORTED) {
    Row->Parsed = 1;
  }
  return Status;
}
