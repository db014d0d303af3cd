/** @file
  The storage rule, the configuration strings of HII varstores and the IFR
  field accessors.
**/
#include "engine/vars/Varstore.h"

#include "engine/HiiHelpers.h"
#include "engine/SupportLib.h"
#include "engine/setupdata/Tables.h"
#include "engine/vars/VariableCacheInternal.h"
#include "platform/Memory.h"
#include "platform/efi/DebugPort.h"
#include "platform/UefiLib.h"
#include "platform/uefi/DevicePath.h"
#include "engine/ifr/IfrFields.h"
#include "platform/uefi/HiiIfr.h"

// Reads and writes variables held by HII drivers by turning a variable index into configuration
// text, handing that text to the firmware and decoding the reply. HiiVarExtract and HiiVarRoute
// both start from a header built out of the driver's device path, then append an element name or a
// byte range. The IFR accessors work on raw opcode bytes and supply the ids, widths and offsets of
// questions. Two pieces of state are shared with code that runs during a driver call: this flag
// and the stack of current handles. Both are set before the driver is entered for a read and put
// back afterwards.
BOOLEAN gInDriverCallback = FALSE;

// Records which package list and variable a driver call concerns. HiiVarExtract pushes an entry
// around its request so that code reached from inside the call can ask for it.
typedef struct {
  EFI_HII_HANDLE Handle;
  UINTN VariableIndex;
} CURRENT_HANDLE_ENTRY;

static CURRENT_HANDLE_ENTRY mHandleStack[CURRENT_HANDLE_STACK_DEPTH];
// Number of entries in use; the current one sits at mHandleDepth - 1, so 0 must be tested before
// indexing.
static UINTN mHandleDepth = 0;

VOID CurrentHandlePush(EFI_HII_HANDLE Handle, UINTN VariableIndex) {
  if (Handle == nullptr) {
    CurrentHandlePop();
    return;
  }
  // With ten entries in use the depth drops to 9, the new entry overwrites slot 9 and the depth
  // returns to 10. Without this step the write below would land past the end of the array.
  if (mHandleDepth == CURRENT_HANDLE_STACK_DEPTH) {
    mHandleDepth--;
  }
  mHandleStack[mHandleDepth].Handle = Handle;
  mHandleStack[mHandleDepth].VariableIndex = VariableIndex;
  mHandleDepth++;
}

VOID CurrentHandlePop(VOID) {
  if (mHandleDepth > 0) {
    mHandleDepth--;
  }
}

EFI_HII_HANDLE CurrentHandleGet(UINTN *VariableIndex) {
  if (VariableIndex != nullptr) {
    *VariableIndex = mHandleDepth == 0 ? 0 : mHandleStack[mHandleDepth - 1].VariableIndex;
  }
  return mHandleDepth == 0 ? nullptr : mHandleStack[mHandleDepth - 1].Handle;
}

//
// ---- IFR accessors ------------------------------------------------------------------
//

/// The opcodes whose prompt, help and question-header places the varstore
/// accessors read: the questions and the reset button, whose statement header
/// sits where a question's does.
static BOOLEAN HasQuestionFields(const UINT8 *Opcode) {
  return IfrIsQuestionOpcode(IfrOpCode(Opcode)) || IfrOpCode(Opcode) == EFI_IFR_RESET_BUTTON_OP;
}

/// The number of a NUMERIC's range field at Offset, in the width its size bits give.
static UINT64 NumericField(const UINT8 *Opcode, UINTN Offset, UINTN SizeBits) {
  // The size bits are a power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
  return IfrOpNumber(Opcode, Offset, (UINTN)1 << SizeBits);
}

/// A NUMERIC's size bits (EFI_IFR_NUMERIC_SIZE of its flags).
static UINTN NumericSizeBits(const UINT8 *Opcode) {
  return IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, Flags)) & EFI_IFR_NUMERIC_SIZE;
}

UINT16 IfrGetHelpId(const UINT8 *Opcode) {
  // TEXT is admitted separately because it carries a statement header with a help id but is not a
  // question. A SUBTITLE gets 0 here although IfrGetPromptId and IfrGetTitleId read its prompt.
  if (Opcode == nullptr || (!HasQuestionFields(Opcode) && IfrOpCode(Opcode) != EFI_IFR_TEXT_OP)) {
    return 0;
  }
  return IfrStatementHelp(Opcode);
}

UINT16 IfrGetPromptId(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_FORM_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_FORM, FormTitle)); // the line a list of forms shows
  case EFI_IFR_SUBTITLE_OP:
  case EFI_IFR_TEXT_OP:
    return IfrStatementPrompt(Opcode);
  case EFI_IFR_IMAGE_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_IMAGE, Id));
  default:
    // The opcode test must come before the read: in other opcodes the bytes at the prompt's place
    // mean something else.
    return HasQuestionFields(Opcode) ? IfrStatementPrompt(Opcode) : 0;
  }
}

// Differs from IfrGetPromptId in what it accepts: the form set title is known here, while
// questions, TEXT and IMAGE yield 0.
UINT16 IfrGetTitleId(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_FORM_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_FORM, FormTitle));
  case EFI_IFR_SUBTITLE_OP:
    return IfrStatementPrompt(Opcode);
  case EFI_IFR_FORM_SET_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_FORM_SET, FormSetTitle));
  default:
    return 0;
  }
}

// A result of 0 can be a real minimum or an opcode without one, so callers that care must check
// the opcode themselves.
UINT64 IfrGetMinimum(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_NUMERIC_OP:
    // A NUMERIC stores minimum, maximum and step back to back, each in the question's own width,
    // so the minimum is at the start of data.
    return NumericField(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, data), NumericSizeBits(Opcode));
  case EFI_IFR_PASSWORD_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_PASSWORD, MinSize));
  case EFI_IFR_STRING_OP:
    return IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_STRING, MinSize));
  default:
    return 0;
  }
}

UINT64 IfrGetMaximum(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_NUMERIC_OP: {
    UINTN Bits = NumericSizeBits(Opcode);
    // The maximum follows one value after the minimum. With size bits 1 the values are 2 bytes
    // wide and the maximum is read at data + 2; with size bits 3 it is at data + 8.
    return NumericField(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, data) + ((UINTN)1 << Bits), Bits);
  }
  case EFI_IFR_PASSWORD_OP:
    return IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_PASSWORD, MaxSize));
  case EFI_IFR_STRING_OP:
    return IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_STRING, MaxSize));
  default:
    return 0;
  }
}

UINT64 IfrGetStep(const UINT8 *Opcode) {
  if (Opcode == nullptr || IfrOpCode(Opcode) != EFI_IFR_NUMERIC_OP) {
    return 0;
  }
  UINTN Bits = NumericSizeBits(Opcode);
  // The step is the third value, two widths in: for size bits 2 it is read at data + 8, after two
  // 4-byte values.
  return NumericField(Opcode, IFR_FIELD(EFI_IFR_NUMERIC, data) + 2 * ((UINTN)1 << Bits), Bits);
}

UINT16 IfrGetQuestionId(const UINT8 *Opcode) {
  return Opcode != nullptr && HasQuestionFields(Opcode) ? IfrQuestionId(Opcode) : 0;
}

UINT16 IfrGetVarStoreId(const UINT8 *Opcode) {
  return Opcode != nullptr && HasQuestionFields(Opcode) ? IfrQuestionVarStoreId(Opcode) : 0;
}

// For strings and passwords this is the largest size the opcode allows, not the length of the
// current text.
UINTN IfrGetStorageWidth(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpCode(Opcode)) {
  case EFI_IFR_ONE_OF_OP:
  case EFI_IFR_NUMERIC_OP:
    // ONE_OF keeps its flags at the same place as NUMERIC and encodes its width in the same bits,
    // so one helper serves both.
    return (UINTN)1 << NumericSizeBits(Opcode);
  case EFI_IFR_CHECKBOX_OP:
    return 1;
  case EFI_IFR_PASSWORD_OP:
    // MaxSize counts characters and the store holds two bytes for each, so a maximum of 20 gives
    // 40 bytes. No terminator is added.
    return (UINTN)IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_PASSWORD, MaxSize)) * 2;
  case EFI_IFR_DATE_OP:
    // A date is a 2-byte year, a month and a day; a time, below, is three single bytes for hour,
    // minute and second.
    return 4;
  case EFI_IFR_TIME_OP:
    return 3;
  case EFI_IFR_STRING_OP:
    return (UINTN)IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_STRING, MaxSize)) * 2;
  default:
    return 0;
  }
}

// The result depends on gCurrentPageIndex as well as on the opcode: the page supplies the package
// list in which the varstore id is looked up. Without a page record the opcode's field is returned
// unchecked.
UINT16 IfrGetVarOffset(const UINT8 *Opcode) {
  if (Opcode == nullptr || !HasQuestionFields(Opcode)) {
    return 0;
  }
  UINT16 VarStoreId = IfrQuestionVarStoreId(Opcode);
  PAGE_INFO *Page = PageTableGetRecord(gCurrentPageIndex);
  if (Page != nullptr) {
    for (UINTN Index = 0; Index < VarTableGetCount(); Index++) {
      // Varstore ids are not unique across package lists, so both the handle and the id have to
      // match. The opcode's field is shared between an offset and a name string id; returning it
      // for a name/value store would pass a string id off as an offset.
      VARIABLE_INFO *Info = VarTableGetInfo(Index);
      // A name/value varstore has no offsets: its element is named.
      if (Info->HiiHandle == Page->HiiHandle && Info->VarStoreId == VarStoreId &&
          (Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) {
        return 0;
      }
    }
  }
  return IfrQuestionVarInfo(Opcode);
}

UINTN ControlGetValueWidth(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return 0;
  }
  // The control keeps its opcode address as an integer, hence the casts here and in the other
  // functions that take a control.
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  switch (Control->ControlType) {
  // These first three types have fixed widths and never look at the opcode, so they answer even
  // when it is null.
  case 3:
    return 2;
  case 4:
    return 4;
  case 5:
    return 3;
  case 6:
  case 10:
  case 11:
  case 13:
  case 19:
    // The width comes from the opcode for these types; a null opcode or one that
    // IfrGetStorageWidth does not know gives 0.
    return IfrGetStorageWidth(Opcode);
  case 15:
    // The control type alone is not enough to read this field: the opcode must really be an
    // ORDERED_LIST, as MaxContainers has no meaning at that place in another opcode.
    return Opcode != nullptr && IfrOpCode(Opcode) == EFI_IFR_ORDERED_LIST_OP
               ? IfrOpU8(Opcode, IFR_FIELD(EFI_IFR_ORDERED_LIST, MaxContainers))
               : 0;
  default:
    return 0;
  }
}

/// Questions of form sets whose password nature the variable index does not tell.
typedef struct {
  EFI_GUID FormSetGuid;
  UINT16 QuestionId;
  // The answer for the question, which may turn the index-based answer on as well as off.
  BOOLEAN IsPassword;
} PASSWORD_QUESTION_OVERRIDE;

static const PASSWORD_QUESTION_OVERRIDE mPasswordOverrides[] = {{{0, 0, 0, {0}}, 0, FALSE}};

BOOLEAN ControlIsPasswordQuestion(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return FALSE;
  }
  // The variable index gives the starting answer, which stands unless a row for this form set and
  // question replaces it.
  BOOLEAN Answer = Control->VariableIndex == VARIDX_ENGINE_SETTINGS ||
                   Control->VariableIndex == VARIDX_HDD_SECURITY;
  PAGE_INFO *Page = PageTableGetRecord(Control->PageIndex);
  FORM_SET_GUID_INFO *FormSet =
      Page != nullptr ? FormSetGuidGetRecord(Page->FormSetIndex) : nullptr;
  const UINT8 *Opcode = reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode);
  UINT16 QuestionId = IfrGetQuestionId(Opcode);
  for (const PASSWORD_QUESTION_OVERRIDE &Row : mPasswordOverrides) {
    // Id 0 is what IfrGetQuestionId returns for an opcode without a question, so it must not match
    // a row. Question ids repeat between form sets, which is why the GUID is compared too.
    if (FormSet != nullptr && QuestionId != 0 && Row.QuestionId == QuestionId &&
        CompareBuffers(&Row.FormSetGuid, &FormSet->Guid, sizeof(EFI_GUID)) == 0) {
      // The loop goes on after a match, so if two rows name the same question the later one
      // decides.
      Answer = Row.IsPassword;
    }
  }
  return Answer;
}

// Controls are searched in page order and the first match ends the search. *Position is left
// untouched on failure.
EFI_STATUS PageFindQuestion(UINTN PageIndex, UINT16 QuestionId, UINTN *Position) {
  PAGE_INFO *Page = PageTableGetRecord(PageIndex);
  if (Page == nullptr || Position == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN At = 0; At < Page->ControlCount; At++) {
    CONTROL_INFO *Control = PageGetControl(Page, At);
    const UINT8 *Opcode =
        Control != nullptr ? reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode) : nullptr;
    // HasQuestionFields is tested as well as the id because IfrGetQuestionId gives 0 for other
    // statements; without it a search for id 0 would stop at a plain TEXT.
    if (Opcode != nullptr && HasQuestionFields(Opcode) && IfrGetQuestionId(Opcode) == QuestionId) {
      *Position = At;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

//
// ---- storage -----------------------------------------------------------------------
//

BOOLEAN VarIsUefiVariable(UINTN VariableIndex, const VARIABLE_INFO *Info) {
  // The record's flag is enough by itself. With a null Info, or a record without the flag, the
  // index ranges decide: 15 is a UEFI variable, 16 is not.
  if (Info != nullptr && (Info->Flags & VARIABLE_FLAG_EFI_VARIABLE) != 0) {
    return TRUE;
  }
  return (VariableIndex >= 1 && VariableIndex <= 15) ||
         (VariableIndex >= 22 && VariableIndex <= 25) ||
         (VariableIndex >= 47 && VariableIndex <= 54);
}

/// A new pool string of the NULL-ended list of parts.
static CHAR16 *JoinStrings(const CHAR16 *const *Parts, UINTN Count) {
  // The lengths are summed first so that a single allocation holds all parts and the terminator.
  // The zeroed memory starts as an empty string, which the appends below rely on. The caller owns
  // the result.
  UINTN Length = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Length += WideStrLen(Parts[Index]);
  }
  CHAR16 *Text = static_cast<CHAR16 *>(MemAllocZeroed((Length + 1) * sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Parts[Index] != nullptr) {
      WideStrAppend(Text, Parts[Index]);
    }
  }
  return Text;
}

EFI_STATUS ConfigBuildHeader(CHAR16 *Buffer, UINTN *Size, const EFI_GUID *Guid, const CHAR16 *Name,
                             EFI_HANDLE DriverHandle) {
  if (Size == nullptr || Guid == nullptr || Name == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Path = nullptr;
  // The PATH part identifies the driver that owns the varstore, so a handle without a device path
  // cannot be given a header.
  if (DriverHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, &Path)) ||
      Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN PathBytes = CountDevicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path));
  UINTN NameChars = WideStrLen(Name);
  // Sizes are in bytes. Each path byte becomes two hex digits, or 4 bytes of text; each name
  // character becomes four digits, or 8 bytes. The 100 covers 50 characters: 5 for GUID=, 32 for
  // the GUID, 6 each for the two other labels and the terminator. A 5-character name and a 20-byte
  // path need (20 + 10) * 4 + 100 = 220 bytes.
  UINTN Needed = (PathBytes + NameChars * 2) * 4 + 100;
  if (Buffer == nullptr || *Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Capacity = *Size / sizeof(CHAR16);
  // The appends find the end of the text by its terminator, so the buffer has to start out as an
  // empty string.
  ZeroMem(Buffer, *Size);
  WideStrAppend(Buffer, u"GUID=");
  UINTN Used = WideStrLen(Buffer);
  BufToHexStr(Buffer + Used, Capacity - Used, reinterpret_cast<const UINT8 *>(Guid),
              sizeof(EFI_GUID));
  WideStrAppend(Buffer, u"&NAME=");
  Used = WideStrLen(Buffer);
  // WideStrToHexStr takes the remaining room in bytes, while BufToHexStr is given it in
  // characters.
  UINTN NameBytes = (Capacity - Used) * sizeof(CHAR16);
  WideStrToHexStr(Buffer + Used, &NameBytes, Name);
  WideStrAppend(Buffer, u"&PATH=");
  Used = WideStrLen(Buffer);
  BufToHexStr(Buffer + Used, Capacity - Used, static_cast<const UINT8 *>(Path), PathBytes);
  return EFI_SUCCESS;
}

/// The driver that installed a variable's package list.
static EFI_STATUS VarstoreDriverHandle(const VARIABLE_INFO *Info, EFI_HANDLE *Driver) {
  // The HII protocols are located on first need; the second test catches the case where the
  // database is still absent.
  if (gHiiDatabase == nullptr) {
    HiiLocateProtocols();
  }
  if (gHiiDatabase == nullptr) {
    return EFI_NOT_FOUND;
  }
  return gHiiDatabase->GetPackageListHandle(
      gHiiDatabase, reinterpret_cast<EFI_HII_HANDLE>((UINTN)Info->HiiHandle), Driver);
}

// On success the caller owns *Header, and *Size is the buffer's size in bytes, terminator
// included. After the argument check both outputs are cleared, so a later failure leaves no stale
// pointer.
EFI_STATUS ConfigBuildVarstoreHeader(UINTN VariableIndex, CHAR16 **Header, UINTN *Size) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Info == nullptr || Header == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Header = nullptr;
  *Size = 0;
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = VarstoreDriverHandle(Info, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Too small on purpose of the loop: a header needs at least 100 bytes, so the first attempt
  // reports the real size in Bytes and the second allocates exactly that.
  UINTN Bytes = 50;
  for (UINTN Attempt = 0; Attempt < 2; Attempt++) {
    CHAR16 *Buffer = static_cast<CHAR16 *>(MemAllocZeroed(Bytes));
    if (Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = ConfigBuildHeader(Buffer, &Bytes, VarTableGetGuid(VariableIndex),
                               VarTableGetName(VariableIndex), Driver);
    if (!EFI_ERROR(Status)) {
      *Header = Buffer;
      *Size = Bytes;
      return EFI_SUCCESS;
    }
    FreeAndNull(&Buffer);
    // Another failure would not be cured by a larger buffer, so it ends the loop and is returned.
    if (Status != EFI_BUFFER_TOO_SMALL) {
      break;
    }
  }
  return Status;
}

EFI_STATUS ConfigAppendOffsetWidth(CHAR16 **Request, UINTN Offset, UINTN Width) {
  if (Request == nullptr || *Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Large enough for the longest case: 8 and 7 characters of labels, two numbers of up to 16 hex
  // digits and the terminator make 48.
  CHAR16 Tail[48];
  // Both numbers are written in hex without leading zeros: offset 16 and width 2 become
  // &OFFSET=10&WIDTH=2.
  WideFormat(Tail, u"&OFFSET=%lx&WIDTH=%lx", (UINT64)Offset, (UINT64)Width);
  const CHAR16 *Parts[] = {*Request, Tail};
  CHAR16 *Joined = JoinStrings(Parts, 2);
  if (Joined == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The old string is released after the join has copied it, never before, so a failed allocation
  // leaves the caller's request intact.
  FreeAndNull(Request);
  *Request = Joined;
  return EFI_SUCCESS;
}

EFI_STATUS ConfigValidateResponse(const CHAR16 *Response, BOOLEAN NameValue) {
  if (Response == nullptr || WideStrNCompare(Response, u"GUID=", 5) != 0) {
    return EFI_NOT_FOUND;
  }
  static const CHAR16 *const Labels[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  // A name/value answer is checked for NAME and PATH alone, since its element is looked up by name
  // in HiiVarExtract.
  UINTN Needed = NameValue ? 2 : 5;
  const CHAR16 *At = Response + 5;
  for (UINTN Index = 0; Index < Needed; Index++) {
    // Each search starts after the label found before it, which is what enforces the order. Other
    // text may stand between the labels, and the values themselves are not checked.
    At = WideStrFind(At, Labels[Index]);
    if (At == nullptr) {
      return EFI_NOT_FOUND;
    }
    At += WideStrLen(Labels[Index]);
  }
  return EFI_SUCCESS;
}

/// Decodes the hex number after "=" into a new buffer of at least Width bytes.
static EFI_STATUS DecodeNumber(const CHAR16 *Digits, UINTN Width, VOID **Value, UINTN *ValueSize) {
  UINTN Size = 0;
  // The call without a buffer measures the digits; EFI_BUFFER_TOO_SMALL is its expected answer and
  // leaves the byte count in Size.
  EFI_STATUS Status = HexStrToBufReversed(nullptr, &Size, Digits, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  // A short number is widened with zeros and a long one is kept whole. One byte of digits with
  // Width 4 gives a 4-byte buffer; eight bytes with Width 4 give 8, so callers must go by
  // *ValueSize.
  UINTN Bytes = Size > Width ? Size : Width;
  UINT8 *Buffer = static_cast<UINT8 *>(MemAllocZeroed(Bytes == 0 ? 1 : Bytes));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  // The text has the most significant byte first and memory the least significant, so the bytes
  // are stored in reverse: 1234 becomes 34 12.
  Status = HexStrToBufReversed(Buffer, &Size, Digits, &Used);
  if (!EFI_ERROR(Status) && Used == 0) {
    Status = EFI_NOT_FOUND; // an element without a value
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Buffer);
    return Status;
  }
  *Value = Buffer;
  *ValueSize = Bytes;
  return EFI_SUCCESS;
}

/// Decodes four hex digits per character into a new buffer of at least Width bytes.
static EFI_STATUS DecodeText(const CHAR16 *Digits, UINTN Width, VOID **Value, UINTN *ValueSize) {
  UINTN Size = 0;
  EFI_STATUS Status = HexStrToWideStr(nullptr, &Size, Digits, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  UINTN Bytes = Size > Width ? Size : Width;
  // The extra character keeps the text terminated even when the digits fill the buffer; it is not
  // counted in *ValueSize.
  CHAR16 *Buffer = static_cast<CHAR16 *>(MemAllocZeroed(Bytes + sizeof(CHAR16)));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  Status = HexStrToWideStr(Buffer, &Size, Digits, &Used);
  if (!EFI_ERROR(Status) && Used == 0) {
    Status = EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    FreeAndNull(&Buffer);
    return Status;
  }
  *Value = Buffer;
  *ValueSize = Bytes;
  return EFI_SUCCESS;
}

/// The request of HiiVarExtract: the header with the element name or the range.
static EFI_STATUS BuildRequest(UINTN VariableIndex, BOOLEAN NameValue, UINTN Offset, UINTN Width,
                               CHAR16 **Request) {
  CHAR16 *Header = nullptr;
  UINTN HeaderSize = 0;
  EFI_STATUS Status = ConfigBuildVarstoreHeader(VariableIndex, &Header, &HeaderSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // For a range the header string itself grows into the request and changes owner. For an element
  // a new string is joined and the header is freed whether or not the join succeeded.
  if (!NameValue) {
    Status = ConfigAppendOffsetWidth(&Header, Offset, Width);
    if (EFI_ERROR(Status)) {
      FreeAndNull(&Header);
      return Status;
    }
    *Request = Header;
    return EFI_SUCCESS;
  }
  const CHAR16 *Parts[] = {Header, u"&", VarTableGetName(VariableIndex)};
  *Request = JoinStrings(Parts, 3);
  FreeAndNull(&Header);
  return *Request != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

/**
  A request a driver refused, on the debug console: what was asked and the
  answer, so a ConfigHdr the driver does not match can be compared with its
  own. The text is cut where it would only repeat a long VALUE.
**/
static VOID LogRefusedRequest(const CHAR8 *What, const CHAR16 *Text, EFI_STATUS Status) {
  constexpr UINTN kShownChars = 200;
  // The 96 bytes beyond the shown text hold the prefix, the newline and the terminator.
  CHAR8 Line[kShownChars + 96];
  UINTN Length = 0;
  const CHAR8 *Name = StatusName(Status);
  const CHAR8 *const Parts[] = {"orn-setup: ", What, " refused (",
                                Name != nullptr ? Name : "an unnamed status", "): "};
  for (const CHAR8 *Part : Parts) {
    // The prefix stops at 94 characters, so 200 characters of text, the newline and the terminator
    // end exactly at the 296th byte.
    for (; *Part != '\0' && Length + kShownChars + 2 < sizeof(Line); Part++) {
      Line[Length++] = *Part;
    }
  }
  UINTN Shown = 0;
  for (; Text != nullptr && Text[Shown] != 0 && Shown < kShownChars; Shown++) {
    // Characters outside printable ASCII become question marks, as the debug line is made of 8-bit
    // characters.
    Line[Length++] = Text[Shown] >= 0x20 && Text[Shown] < 0x7F ? (CHAR8)Text[Shown] : '?';
  }
  Line[Length++] = '\n';
  Line[Length] = '\0';
  DebugPortWrite(Line);
}

/// Sends the request to the owning driver (name/value) or through routing (buffer).
static EFI_STATUS SendExtract(const VARIABLE_INFO *Info, BOOLEAN NameValue, CHAR16 *Request,
                              CHAR16 **Results) {
  EFI_STRING Progress = nullptr;
  // Routing finds the driver from the PATH in the request. The name/value branch below looks the
  // driver up itself and calls its Config Access protocol directly.
  if (!NameValue) {
    if (gHiiConfigRouting == nullptr) {
      HiiLocateProtocols();
    }
    if (gHiiConfigRouting == nullptr) {
      return EFI_NOT_FOUND;
    }
    return gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Request, &Progress, Results);
  }
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = VarstoreDriverHandle(Info, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  // gBS needs no test at this point: HiiVarExtract builds the request first, and ConfigBuildHeader
  // refuses a null gBS.
  Status = gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
  return Access->ExtractConfig(Access, Request, &Progress, Results);
}

// Builds the request, sends it with the current handle and callback flag set, validates the reply
// and decodes the value. Offset is ignored for a name/value store, where Width still sets the
// minimum size and the decoding. The caller frees *Value.
EFI_STATUS HiiVarExtract(UINTN VariableIndex, VOID **Value, UINTN *ValueSize, UINTN Offset,
                         UINTN Width) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Info == nullptr || Value == nullptr || ValueSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = nullptr;
  *ValueSize = 0;
  BOOLEAN NameValue = (Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0;
  CHAR16 *Request = nullptr;
  EFI_STATUS Status = BuildRequest(VariableIndex, NameValue, Offset, Width, &Request);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CurrentHandlePush(reinterpret_cast<EFI_HII_HANDLE>((UINTN)Info->HiiHandle), VariableIndex);
  // The old value is saved, not assumed to be FALSE, because a read can be started from within a
  // driver's callback; clearing the flag then would end the outer call's protection too early.
  BOOLEAN WasInCallback = gInDriverCallback;
  gInDriverCallback = TRUE;
  CHAR16 *Results = nullptr;
  Status = SendExtract(Info, NameValue, Request, &Results);
  if (EFI_ERROR(Status)) {
    LogRefusedRequest("ExtractConfig", Request, Status);
  }
  gInDriverCallback = WasInCallback;
  CurrentHandlePop();

  if (!EFI_ERROR(Status)) {
    // A driver may report success and still return no string, which counts as not found.
    Status = Results != nullptr ? ConfigValidateResponse(Results, NameValue) : EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status) && NameValue) {
    // The name is searched with its separators so that part of another name does not match: &Lang=
    // is not found in &LangCodes=.
    const CHAR16 *Parts[] = {u"&", VarTableGetName(VariableIndex), u"="};
    CHAR16 *Element = JoinStrings(Parts, 3);
    const CHAR16 *Found = Element != nullptr ? WideStrFind(Results, Element) : nullptr;
    if (Element == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else if (Found == nullptr) {
      Status = EFI_NOT_FOUND;
    } else {
      const CHAR16 *Digits = Found + WideStrLen(Element);
      // Up to 8 bytes the element is taken as a number with reversed bytes; wider ones are taken
      // as text, four digits to a character.
      Status = Width <= 8 ? DecodeNumber(Digits, Width, Value, ValueSize)
                          : DecodeText(Digits, Width, Value, ValueSize);
    }
    FreeAndNull(&Element);
  } else if (!EFI_ERROR(Status)) {
    const CHAR16 *Found = WideStrFind(Results, u"&VALUE=");
    // The 7 skips the label &VALUE= itself. Just the first value in the reply is decoded, which
    // suits a request for a single range.
    Status = Found != nullptr ? DecodeNumber(Found + 7, Width, Value, ValueSize) : EFI_NOT_FOUND;
  }
  FreeAndNull(&Request);
  FreeAndNull(&Results);
  return Status;
}

/// The varstore the network driver keeps to itself; the engine never writes it.
static const EFI_GUID mUndiNvDataGuid = {
    0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}};

EFI_STATUS HiiVarRoute(UINTN VariableIndex, const VOID *Data, UINTN Size) {
  VARIABLE_INFO *Info = VarTableGetInfo(VariableIndex);
  if (Info == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Name = VarTableGetName(VariableIndex);
  // Eleven characters include the terminator after the ten letters, so a longer name with the same
  // start does not match. The GUID must agree too before the write is skipped and reported as a
  // success.
  if (WideStrNCompare(Name, u"UndiNVData", 11) == 0 &&
      CompareBuffers(VarTableGetGuid(VariableIndex), &mUndiNvDataGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Header = nullptr;
  UINTN HeaderSize = 0;
  EFI_STATUS Status = ConfigBuildVarstoreHeader(VariableIndex, &Header, &HeaderSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Config = nullptr;
  CHAR16 *ValueText = nullptr;
  if ((Info->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) {
    Status = ConfigValueToHex(Data, Size, &ValueText, nullptr);
    if (!EFI_ERROR(Status)) {
      const CHAR16 *Parts[] = {Header, u"&", Name, u"=", ValueText, u"&"};
      Config = JoinStrings(Parts, 6);
    }
  } else {
    // Two hex digits per byte, written from the last byte to the first. The bytes 34 12 give
    // &OFFSET=0&WIDTH=2&VALUE=1234, the form that DecodeNumber reads back.
    UINTN Digits = Size * 2;
    ValueText = static_cast<CHAR16 *>(MemAllocZeroed((Digits + 1) * sizeof(CHAR16)));
    if (ValueText != nullptr) {
      BufToHexStrReversed(ValueText, Digits + 1, static_cast<const UINT8 *>(Data), Size, Digits);
      CHAR16 Range[48];
      WideFormat(Range, u"&OFFSET=0&WIDTH=%lx&VALUE=", (UINT64)Size);
      const CHAR16 *Parts[] = {Header, Range, ValueText};
      Config = JoinStrings(Parts, 3);
    }
  }
  // A failed allocation of either the digits or the joined string leaves Config null and is caught
  // here. From this point each step runs only while Status is good, so the first failure is kept
  // and the frees at the end are still reached.
  if (!EFI_ERROR(Status) && Config == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(Status) && gHiiConfigRouting == nullptr) {
    HiiLocateProtocols();
  }
  if (!EFI_ERROR(Status) && gHiiConfigRouting == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    BOOLEAN WasInCallback = gInDriverCallback;
    gInDriverCallback = TRUE;
    EFI_STRING Progress = nullptr;
    Status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config, &Progress);
    gInDriverCallback = WasInCallback;
    if (EFI_ERROR(Status)) {
      // Logged before the frees below, since the message quotes the configuration string.
      LogRefusedRequest("RouteConfig", Config, Status);
    }
  }
  FreeAndNull(&Header);
  FreeAndNull(&ValueText);
  FreeAndNull(&Config);
  return Status;
}

EFI_STATUS ActionRouteQuestionConfig(const CONTROL_INFO *Control) {
  const UINT8 *Opcode =
      Control != nullptr ? reinterpret_cast<const UINT8 *>((UINTN)Control->Opcode) : nullptr;
  if (Opcode == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // An ACTION may come in a shorter form that has no QuestionConfig field. The exact length shows
  // the field is there before it is read; otherwise there is nothing to route.
  if (IfrOpCode(Opcode) != EFI_IFR_ACTION_OP || IfrOpLength(Opcode) != sizeof(EFI_IFR_ACTION)) {
    return EFI_SUCCESS;
  }
  UINT16 StringId = IfrOpU16(Opcode, IFR_FIELD(EFI_IFR_ACTION, QuestionConfig));
  // Both ids are treated as having no string, so the action succeeds without a call.
  if (StringId == 0 || StringId == 0xFFFF) {
    return EFI_SUCCESS;
  }
  CHAR16 *Config = HiiFetchString(reinterpret_cast<EFI_HII_HANDLE>((UINTN)Control->HiiHandle),
                                  StringId, nullptr);
  if (Config == nullptr) {
    return EFI_SUCCESS;
  }
  if (gHiiConfigRouting == nullptr) {
    HiiLocateProtocols();
  }
  // Stays as the result when the routing protocol cannot be located, so a string that was not
  // delivered is not reported as routed.
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (gHiiConfigRouting != nullptr) {
    BOOLEAN WasInCallback = gInDriverCallback;
    // Marks the time spent in the driver, as HiiVarRoute does, and is put back to its earlier
    // value so that nested calls keep their state.
    gInDriverCallback = TRUE;
    EFI_STRING Progress = nullptr;
    Status = gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config, &Progress);
    gInDriverCallback = WasInCallback;
  }
  FreeAndNull(&Config);
  return Status;
}
