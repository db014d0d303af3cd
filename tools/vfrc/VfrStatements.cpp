/** @file
  Statements of the form compiler: text, subtitles, references, labels,
  conditions and the checks inside questions.
**/
#include "tools/vfrc/VfrParser.h"

namespace vfrc {

// Picks the statement by its leading word, which is only peeked at until a branch takes it. A
// false return has consumed nothing, so the caller can still read or report the same token.
bool VfrParser::ParseStatement() {
  const Token &T = Peek();
  if (T.Kind != TokKind::Ident) {
    return false;
  }
  const std::string &W = T.Text;
  if (W == "subtitle") {
    ParseSubtitle();
  } else if (W == "text") {
    ParseText();
  } else if (W == "goto") {
    ParseGoto();
  } else if (W == "label") {
    ParseLabel();
  } else if (W == "guidop") {
    ParseGuidOp();
  } else if (W == "suppressif" || W == "grayoutif" || W == "disableif") {
    uint8_t Op = W == "suppressif"  ? EFI_IFR_SUPPRESS_IF_OP
                 : W == "grayoutif" ? EFI_IFR_GRAY_OUT_IF_OP
                                    : EFI_IFR_DISABLE_IF_OP;
    // The body is read by this same method, so conditions may nest and an 'endif' closes the
    // innermost open one.
    ParseCondition(Op, [this] { return ParseStatement(); });
  } else if (W == "locked" || W == "modal") {
    Token Kw = Next();
    ExpectPunct(";");
    size_t Pos = Open(W == "locked" ? EFI_IFR_LOCKED_OP : EFI_IFR_MODAL_TAG_OP);
    Close(Pos, Kw);
  } else if (IsQuestionKeyword(W)) {
    ParseQuestion(Next());
  } else if (W == "resetbutton") {
    Token Kw = Next();
    AttrList A = ParseAttrs(
        {{"defaultstore", Attr::Ident}, {"prompt", Attr::Str}, {"help", Attr::Str}}, "resetbutton");
    ExpectWord("endresetbutton");
    ExpectPunct(";");
    const Attr &Prompt = Need(A, "prompt", Kw, "resetbutton");
    const Attr &Help = Need(A, "help", Kw, "resetbutton");
    const Attr *Store = Find(A, "defaultstore");
    Token StoreName = Store ? Store->At : Kw;
    // Without 'defaultstore' the button gets store id 0, the standard defaults of HII.
    uint16_t Id = Store ? DefaultStoreId(StoreName) : 0;
    size_t Pos = Open(EFI_IFR_RESET_BUTTON_OP);
    U16(Prompt.Number);
    U16(Help.Number);
    U16(Id);
    Close(Pos, Kw);
  } else {
    return false;
  }
  return true;
}

void VfrParser::ParseSubtitle() {
  Token Kw = Next();
  AttrList A = ParseAttrs({{"text", Attr::Str}, {"flags", Attr::Flags}}, "subtitle");
  ExpectPunct(";");
  const Attr &Text = Need(A, "text", Kw, "subtitle");
  const Attr *Flags = Find(A, "flags");
  uint8_t Bits =
      Flags ? FlagBits(*Flags, {{"HORIZONTAL", EFI_IFR_FLAGS_HORIZONTAL}}, "subtitle") : 0;
  size_t Pos = Open(EFI_IFR_SUBTITLE_OP);
  U16(Text.Number);
  // The opcode has a help field that no subtitle attribute fills; string id 0 stands for no help.
  U16(0);
  U8(Bits);
  Close(Pos, Kw);
}

void VfrParser::ParseText() {
  Token Kw = Next();
  AttrList A = ParseAttrs({{"help", Attr::Str}, {"text", Attr::Str}}, "text");
  ExpectPunct(";");
  const Attr &Help = Need(A, "help", Kw, "text");
  std::vector<const Attr *> Texts;
  // 'text' may come twice, so the list is walked here, where Find would give a single attribute.
  for (const Attr &T : A) {
    if (T.Key.Text == "text") {
      Texts.push_back(&T);
    }
  }
  if (Texts.empty()) {
    Fail(Kw, "text needs 'text'");
  }
  if (Texts.size() > 2) {
    Fail(Texts[2]->Key, "text takes at most two 'text' strings");
  }
  size_t Pos = Open(EFI_IFR_TEXT_OP);
  // The first 'text' is the prompt, and help goes between it and the second: help 5 with texts 7
  // and 9 is written as 7, 5, 9. A missing second text is written as 0.
  U16(Texts[0]->Number);
  U16(Help.Number);
  U16(Texts.size() > 1 ? Texts[1]->Number : 0);
  Close(Pos, Kw);
}

// Takes the id from 'questionid', else from 'key', else the next free number. An explicit id must
// be unused but is not held against mReservedQuestionIds; only the automatic choice avoids those.
uint16_t VfrParser::AllocQuestionId(const AttrList &List, const Token &At) {
  const Attr *Explicit = Find(List, "questionid");
  if (!Explicit) {
    Explicit = Find(List, "key");
  }
  if (Explicit) {
    if (Explicit->Number == 0 || Explicit->Number > 0xFFFF) {
      Fail(Explicit->At, "question id must be 1 to 0xffff");
    }
    uint16_t Id = (uint16_t)Explicit->Number;
    if (!mQuestionIds.insert(Id).second) {
      Fail(Explicit->At, "question id " + HexText(Id) + " is already used");
    }
    return Id;
  }
  // The counter stays on the id it hands out, and the used set makes the next call step past it.
  // Starting at 1, with 1 and 2 used and 3 reserved, it stops at 4.
  while (mQuestionIds.count(mNextQuestionId) || mReservedQuestionIds.count(mNextQuestionId)) {
    // Tested before the increment, so the counter cannot wrap round to 0, which is not a valid
    // question id.
    if (mNextQuestionId == 0xFFFF) {
      Fail(At, "out of question ids");
    }
    mNextQuestionId++;
  }
  mQuestionIds.insert(mNextQuestionId);
  return mNextQuestionId;
}

void VfrParser::ParseGoto() {
  Token Kw = Next();
  const Attr *Flags = nullptr;
  uint64_t FormId = 0;
  bool HasForm = false;
  if (Peek().Kind == TokKind::Number) {
    FormId = Next().Value;
    HasForm = true;
    ExpectPunct(",");
  }
  AttrList A = ParseAttrs({{"formid", Attr::Num},
                           {"formsetguid", Attr::Guid},
                           {"question", Attr::Num},
                           {"devicepath", Attr::Str},
                           {"prompt", Attr::Str},
                           {"help", Attr::Str},
                           {"flags", Attr::Flags},
                           {"questionid", Attr::Num},
                           {"key", Attr::Num},
                           {"varid", Attr::Path},
                           {"name", Attr::Ident}},
                          "goto");
  ExpectPunct(";");
  if (const Attr *F = Find(A, "formid")) {
    if (HasForm) {
      Fail(F->Key, "duplicate form id");
    }
    FormId = F->Number;
    HasForm = true;
  }
  if (FormId > 0xFFFF) {
    Fail(Kw, "form id does not fit 16 bits");
  }
  const Attr &Prompt = Need(A, "prompt", Kw, "goto");
  const Attr &Help = Need(A, "help", Kw, "goto");
  const Attr *FormSet = Find(A, "formsetguid");
  const Attr *Question = Find(A, "question");
  const Attr *DevicePath = Find(A, "devicepath");
  Flags = Find(A, "flags");
  uint8_t QFlags = Flags ? FlagBits(*Flags, QuestionFlagNames(), "goto") : 0;
  if ((FormSet || Question || DevicePath) && !HasForm) {
    Fail(Kw, "goto to a question or form set needs a form id");
  }
  if (Question && Question->Number > 0xFFFF) {
    Fail(Question->At, "question id does not fit 16 bits");
  }
  uint16_t Qid = AllocQuestionId(A, Kw);
  VarRef Ref;
  if (const Attr *V = Find(A, "varid")) {
    Ref = ResolvePath(*V);
    // An existing entry is left alone, so the first question on a variable keeps the key and a
    // later goto on it is no error. A repeated name is one.
    mQuestionKeys.emplace(QuestionKey(Ref), Qid);
  }
  if (const Attr *N = Find(A, "name")) {
    if (!mQuestionKeys.emplace("n:" + N->Name, Qid).second) {
      Fail(N->At, "question '" + N->Name + "' is already defined");
    }
  }
  size_t Pos = Open(EFI_IFR_REF_OP);
  U16(Prompt.Number);
  U16(Help.Number);
  U16(Qid);
  U16(Ref.Store ? Ref.Store->Id : 0);
  U16(Ref.Info);
  U8(QFlags);
  // The operands form a chain in which each longer layout contains the shorter ones, so a skipped
  // field is written as zero. A form id with only a device path becomes the form id, question 0, a
  // zero GUID and the path's string id. With no form id the opcode ends after the flags.
  if (HasForm) {
    U16(FormId);
    if (Question || FormSet || DevicePath) {
      U16(Question ? Question->Number : 0);
    }
    if (FormSet || DevicePath) {
      GuidBytes(FormSet ? FormSet->GuidValue : EFI_GUID{});
    }
    if (DevicePath) {
      U16(DevicePath->Number);
    }
    // A form set GUID or device path points outside this form set, so only the other references
    // are recorded with their place.
    if (!FormSet && !DevicePath) {
      mFormRefs.push_back({(uint16_t)FormId, Kw});
    }
  }
  Close(Pos, Kw);
}

void VfrParser::ParseLabel() {
  Token Kw = Next();
  Token At = Peek();
  uint64_t Number = ParseNumber();
  ExpectPunct(";");
  if (Number > 0xFFFF) {
    Fail(At, "label number does not fit 16 bits");
  }
  // IFR has no label opcode of its own, so the number travels in a GUID extension opcode under the
  // Tiano GUID.
  size_t Pos = Open(EFI_IFR_GUID_OP);
  GuidBytes(EFI_GUID EFI_IFR_TIANO_GUID);
  U8(EFI_IFR_EXTEND_OP_LABEL);
  U16(Number);
  Close(Pos, Kw);
}

// Emits the opcode with its scope open, then the expression, then the statements it governs, then
// the end opcode. The expression must come first in the scope, because a reader of the IFR takes
// it as the condition.
void VfrParser::ParseCondition(uint8_t OpCode, const std::function<bool()> &Item) {
  Token Kw = Next();
  size_t Pos = Open(OpCode);
  Close(Pos, Kw);
  SetScope(Pos);
  ParseExpression();
  ExpectPunct(";");
  while (!AcceptWord("endif")) {
    // ParseStatement consumes nothing when it returns false, so without this failure the loop
    // would stay on the same token for ever, at the end of the input too.
    if (!Item()) {
      Fail(Peek(),
           "expected a statement or 'endif' inside " + Kw.Text + " but found " + Describe(Peek()));
    }
  }
  AcceptPunct(";");
  EmitEnd();
}

void VfrParser::ParseCheck(uint8_t OpCode) {
  Token Kw = Next();
  AttrSpec Spec = {{"prompt", Attr::Str}};
  if (OpCode == EFI_IFR_WARNING_IF_OP) {
    Spec["timeout"] = Attr::Num;
  }
  AttrList A = ParseAttrs(Spec, Kw.Text.c_str());
  const Attr &Prompt = Need(A, "prompt", Kw, Kw.Text.c_str());
  size_t Pos = Open(OpCode);
  U16(Prompt.Number);
  if (OpCode == EFI_IFR_WARNING_IF_OP) {
    const Attr *Timeout = Find(A, "timeout");
    if (Timeout && Timeout->Number > 0xFF) {
      Fail(Timeout->At, "timeout does not fit 8 bits");
    }
    // A timeout of 0 means that the warning waits until the user acknowledges it.
    U8(Timeout ? Timeout->Number : 0);
  }
  Close(Pos, Kw);
  // The scope holds the expression alone: unlike ParseCondition, a check governs no statements, so
  // 'endif' must follow directly.
  SetScope(Pos);
  ParseExpression();
  ExpectWord("endif");
  AcceptPunct(";");
  EmitEnd();
}

} // namespace vfrc
