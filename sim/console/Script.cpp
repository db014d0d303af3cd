// Key and pointer scripts (docs/key-scripts.md): parsed whole before they
// play, so a malformed line is reported and nothing plays. Steps run in
// order on the core's clock; every step waits until the keys of the steps
// before it have been read, so "key F2, wait 1s" means one second after the
// firmware took F2, however long it took to look. A script plays once over
// all the boots of a run: a reset leaves the rest of it to the next boot, in
// this process or, through its position, in the next boot's process.
#include "sim/console/ConsoleInternal.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr uint64_t k100nsPerMs = 10000;
constexpr uint64_t kWaitTextPoll = 10 * k100nsPerMs;
constexpr uint64_t kWaitTextDefault = 60ULL * 1000 * k100nsPerMs;

enum STEP_KIND {
  StepKeys,
  StepWait,
  StepWaitText,
  StepWaitLog,
  StepMove,
  StepButton,
  StepWheel,
  StepScreenshot,
  StepLog,
  StepHalt
};

struct STEP {
  STEP_KIND Kind;
  int Line = 0;
  std::vector<KEY_RECORD> Keys;
  uint64_t Duration = 0;
  int32_t X = 0, Y = 0;
  uint32_t Button = PointerLeft;
  bool Down = false;
  int32_t Count = 0;
  std::string Text;
};

struct PLAYER {
  bool Loaded = false;
  std::vector<STEP> Steps;
  size_t Index = 0;
  bool Waiting = false;
  uint64_t WaitUntil = 0;
  uint64_t Remaining = 0; // a wait carried from one boot to the next
  bool Attached = false;
  bool Running = false;
  EFI_EVENT Timer = nullptr;
  std::vector<std::string> Screenshots;
  size_t HeldKeys = 0;  // keys of the step before Index taken back from the keyboard
  size_t KeysLeft = 0;  // script keys not read when the player was detached
  size_t LogCursor = 0; // log lines before it were matched by an earlier wait-log
};

PLAYER mPlayer;
// This process plays no further boot: the keys held back go with the position.
bool mHandOn = false;

std::string Lower(std::string Text) {
  for (char &C : Text) {
    C = (char)std::tolower((unsigned char)C);
  }
  return Text;
}

std::vector<std::string> Split(const std::string &Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  std::string Word;
  while (In >> Word) {
    Out.push_back(Word);
  }
  return Out;
}

bool ParseInt(const std::string &Text, int32_t *Value) {
  if (Text.empty() || Text.size() > 9) {
    return false;
  }
  size_t Start = Text[0] == '-' ? 1 : 0;
  if (Start == Text.size()) {
    return false;
  }
  for (size_t I = Start; I < Text.size(); I++) {
    if (!std::isdigit((unsigned char)Text[I])) {
      return false;
    }
  }
  *Value = (int32_t)std::stol(Text);
  return true;
}

bool ParseButton(const std::string &Text, uint32_t *Button) {
  std::string Name = Lower(Text);
  if (Name == "left") {
    *Button = PointerLeft;
  } else if (Name == "right") {
    *Button = PointerRight;
  } else if (Name == "middle" || Name == "third") {
    *Button = PointerMiddle;
  } else {
    return false;
  }
  return true;
}

// "type" text: the rest of the line, with \n, \t and \\ escapes.
std::u16string Unescape(const std::string &Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); I++) {
    if (Text[I] == '\\' && I + 1 < Text.size()) {
      char Next = Text[++I];
      Out += Next == 'n' ? '\r' : Next == 't' ? '\t' : Next;
    } else {
      Out += Text[I];
    }
  }
  return Utf8ToUtf16(Out);
}

// [BUTTON] [X Y] after a pointer command.
bool ParseButtonAndPoint(const std::vector<std::string> &Words, size_t From, uint32_t *Button,
                         bool *HasPoint, int32_t *X, int32_t *Y, std::string *Error) {
  size_t I = From;
  *HasPoint = false;
  if (I < Words.size() && ParseButton(Words[I], Button)) {
    I++;
  }
  if (I + 2 == Words.size()) {
    if (!ParseInt(Words[I], X) || !ParseInt(Words[I + 1], Y)) {
      *Error = "bad position '" + Words[I] + " " + Words[I + 1] + "'";
      return false;
    }
    *HasPoint = true;
    I += 2;
  }
  if (I != Words.size()) {
    *Error = "unexpected '" + Words[I] + "' (expected [left|right|middle] [X Y])";
    return false;
  }
  return true;
}

STEP Make(STEP_KIND Kind, int Line) {
  STEP Step;
  Step.Kind = Kind;
  Step.Line = Line;
  return Step;
}

STEP MoveStep(int Line, int32_t X, int32_t Y) {
  STEP Step = Make(StepMove, Line);
  Step.X = X;
  Step.Y = Y;
  return Step;
}

STEP ButtonStep(int Line, uint32_t Button, bool Down) {
  STEP Step = Make(StepButton, Line);
  Step.Button = Button;
  Step.Down = Down;
  return Step;
}

bool ParseDrag(const std::vector<std::string> &Words, int Line, std::vector<STEP> *Out,
               std::string *Error) {
  int32_t X1, Y1, X2, Y2;
  if (Words.size() < 5 || !ParseInt(Words[1], &X1) || !ParseInt(Words[2], &Y1) ||
      !ParseInt(Words[3], &X2) || !ParseInt(Words[4], &Y2)) {
    *Error = "drag needs X1 Y1 X2 Y2";
    return false;
  }
  uint32_t Button = PointerLeft;
  int32_t Steps = 8;
  for (size_t I = 5; I < Words.size(); I++) {
    if (Lower(Words[I]) == "steps" && I + 1 < Words.size()) {
      if (!ParseInt(Words[++I], &Steps) || Steps < 1 || Steps > 1000) {
        *Error = "bad step count '" + Words[I] + "'";
        return false;
      }
    } else if (!ParseButton(Words[I], &Button)) {
      *Error = "unexpected '" + Words[I] + "' in drag";
      return false;
    }
  }
  Out->push_back(MoveStep(Line, X1, Y1));
  Out->push_back(ButtonStep(Line, Button, true));
  for (int32_t I = 1; I <= Steps; I++) {
    Out->push_back(MoveStep(Line, X1 + (X2 - X1) * I / Steps, Y1 + (Y2 - Y1) * I / Steps));
  }
  Out->push_back(ButtonStep(Line, Button, false));
  return true;
}

bool ParseKeys(const std::vector<std::string> &Words, int Line, std::vector<STEP> *Out,
               std::string *Error) {
  if (Words.size() < 2) {
    *Error = "key needs a key name";
    return false;
  }
  STEP Step = Make(StepKeys, Line);
  for (size_t I = 1; I < Words.size(); I++) {
    KEY_RECORD Key;
    if (!ParseKeyName(Words[I], &Key, Error)) {
      return false;
    }
    Step.Keys.push_back(Key);
  }
  Out->push_back(Step);
  return true;
}

bool ParsePointer(const std::string &Command, const std::vector<std::string> &Words, int Line,
                  std::vector<STEP> *Out, std::string *Error) {
  if (Command == "move") {
    int32_t X, Y;
    if (Words.size() != 3 || !ParseInt(Words[1], &X) || !ParseInt(Words[2], &Y)) {
      *Error = "move needs X Y";
      return false;
    }
    Out->push_back(MoveStep(Line, X, Y));
    return true;
  }
  if (Command == "wheel") {
    int32_t Count = 1;
    std::string Direction = Words.size() > 1 ? Lower(Words[1]) : "";
    if ((Direction != "up" && Direction != "down") || Words.size() > 3 ||
        (Words.size() == 3 && (!ParseInt(Words[2], &Count) || Count < 1 || Count > 1000))) {
      *Error = "wheel needs up or down and an optional count";
      return false;
    }
    STEP Step = Make(StepWheel, Line);
    Step.Count = Direction == "up" ? Count : -Count;
    Out->push_back(Step);
    return true;
  }
  if (Command == "drag") {
    return ParseDrag(Words, Line, Out, Error);
  }
  // press, release, click
  uint32_t Button = PointerLeft;
  bool HasPoint;
  int32_t X = 0, Y = 0;
  if (!ParseButtonAndPoint(Words, 1, &Button, &HasPoint, &X, &Y, Error)) {
    return false;
  }
  if (HasPoint) {
    Out->push_back(MoveStep(Line, X, Y));
  }
  if (Command != "release") {
    Out->push_back(ButtonStep(Line, Button, true));
  }
  if (Command != "press") {
    Out->push_back(ButtonStep(Line, Button, false));
  }
  return true;
}

// One line into zero or more steps.
bool ParseLine(const std::string &Raw, int Line, std::vector<STEP> *Out, std::string *Error) {
  std::string Text = Raw;
  while (!Text.empty() && (Text.back() == '\r' || Text.back() == ' ' || Text.back() == '\t')) {
    Text.pop_back();
  }
  size_t Start = Text.find_first_not_of(" \t");
  if (Start == std::string::npos || Text[Start] == '#') {
    return true;
  }
  Text = Text.substr(Start);
  size_t Space = Text.find_first_of(" \t");
  std::string Command = Lower(Text.substr(0, Space));
  std::string Rest = Space == std::string::npos ? "" : Text.substr(Space + 1);
  if (Command == "type" || Command == "log" || Command == "screenshot") {
    if (Rest.empty()) {
      *Error = Command + " needs " + (Command == "screenshot" ? "a file name" : "text");
      return false;
    }
    STEP Step = Make(Command == "type"  ? StepKeys
                     : Command == "log" ? StepLog
                                        : StepScreenshot,
                     Line);
    if (Command == "type") {
      for (CHAR16 C : Unescape(Rest)) {
        Step.Keys.push_back(KeyForChar(C));
      }
    } else {
      Step.Text = Rest;
    }
    Out->push_back(Step);
    return true;
  }
  // Words after the command; a '#' word starts a comment.
  std::vector<std::string> Words = Split(Text);
  for (size_t I = 1; I < Words.size(); I++) {
    if (Words[I][0] == '#') {
      Words.resize(I);
      break;
    }
  }
  if (Command == "key" || Command == "keys") {
    return ParseKeys(Words, Line, Out, Error);
  }
  if (Command == "wait") {
    STEP Step = Make(StepWait, Line);
    if (Words.size() != 2 || !ParseDuration(Words[1], &Step.Duration)) {
      *Error = "wait needs a duration (500ms, 2s, 1m, 100us)";
      return false;
    }
    Out->push_back(Step);
    return true;
  }
  if (Command == "wait-text" || Command == "wait-log") {
    STEP Step = Make(Command == "wait-text" ? StepWaitText : StepWaitLog, Line);
    Step.Duration = kWaitTextDefault;
    std::vector<std::string> RestWords = Split(Rest);
    if (!RestWords.empty() && ParseDuration(RestWords[0], &Step.Duration)) {
      Rest = Rest.substr(Rest.find(RestWords[0]) + RestWords[0].size());
      Rest = Rest.substr(std::min(Rest.size(), Rest.find_first_not_of(" \t")));
    }
    if (Rest.empty()) {
      *Error = Command + " needs text";
      return false;
    }
    Step.Text = Rest;
    Out->push_back(Step);
    return true;
  }
  if (Command == "move" || Command == "press" || Command == "release" || Command == "click" ||
      Command == "drag" || Command == "wheel") {
    return ParsePointer(Command, Words, Line, Out, Error);
  }
  if (Command == "halt") {
    if (Words.size() != 1) {
      *Error = "halt takes nothing";
      return false;
    }
    Out->push_back(Make(StepHalt, Line));
    return true;
  }
  *Error = "unknown command '" + Command + "'";
  return false;
}

void ArmTimer(uint64_t Delay) {
  if (mPlayer.Timer != nullptr) {
    BootServices()->SetTimer(mPlayer.Timer, TimerRelative, Delay == 0 ? 1 : Delay);
  }
}

VOID EFIAPI TimerNotify(EFI_EVENT, VOID *) {
  ScriptAdvance();
}

void Run(const STEP &Step) {
  switch (Step.Kind) {
  case StepKeys:
    for (const KEY_RECORD &Key : Step.Keys) {
      QueueScriptKey(Key);
    }
    break;
  case StepMove:
    PointerMoveQueued(Step.X, Step.Y);
    break;
  case StepButton:
    PointerButton(Step.Button, Step.Down);
    break;
  case StepWheel:
    PointerWheel(Step.Count);
    break;
  case StepScreenshot: {
    std::string Error;
    if (SaveScreenshot(Step.Text, &Error)) {
      mPlayer.Screenshots.push_back(Step.Text);
      Log("script", "screenshot " + Step.Text);
    } else {
      Log("script", "line " + std::to_string(Step.Line) + ": screenshot failed: " + Error);
    }
    break;
  }
  case StepLog:
    Log("script", Step.Text);
    break;
  case StepHalt:
    Log("script", "halt");
    EndBoot(BootEnded::Halted, "script halt");
  default:
    break;
  }
}

bool IsWait(const STEP &Step) {
  return Step.Kind == StepWait || Step.Kind == StepWaitText || Step.Kind == StepWaitLog;
}

// A log line with Text after the lines earlier wait-log steps matched; the
// next wait-log looks after it. A new boot's log starts again from its top.
bool LogSeen(const std::string &Text) {
  const std::vector<std::string> &Lines = LogLines();
  if (mPlayer.LogCursor > Lines.size()) {
    mPlayer.LogCursor = 0;
  }
  for (size_t Index = mPlayer.LogCursor; Index < Lines.size(); Index++) {
    if (Lines[Index].find(Text) != std::string::npos) {
      mPlayer.LogCursor = Index + 1;
      return true;
    }
  }
  return false;
}

// A wait, wait-text or wait-log step: true when it is over.
bool WaitDone(const STEP &Step) {
  uint64_t Now = Now100ns();
  if (!mPlayer.Waiting) {
    mPlayer.Waiting = true;
    mPlayer.WaitUntil = Now + Step.Duration;
  }
  if (Step.Kind == StepWaitText || Step.Kind == StepWaitLog) {
    if (Step.Kind == StepWaitText ? TextScreenContains(Step.Text) : LogSeen(Step.Text)) {
      return true;
    }
    if (Now >= mPlayer.WaitUntil) {
      Log("script",
          "line " + std::to_string(Step.Line) +
              (Step.Kind == StepWaitText ? ": text not seen: " : ": log line not seen: ") +
              Step.Text);
      return true;
    }
    ArmTimer(std::min(kWaitTextPoll, mPlayer.WaitUntil - Now));
    return false;
  }
  if (Now >= mPlayer.WaitUntil) {
    return true;
  }
  ArmTimer(mPlayer.WaitUntil - Now);
  return false;
}

} // namespace

bool LoadInputScript(const std::string &Text, std::string *Error) {
  std::vector<STEP> Steps;
  std::istringstream In(Text);
  std::string Line;
  int Number = 0;
  while (std::getline(In, Line)) {
    Number++;
    std::string Message;
    if (!ParseLine(Line, Number, &Steps, &Message)) {
      *Error = "line " + std::to_string(Number) + ": " + Message;
      return false;
    }
  }
  bool WasAttached = mPlayer.Attached;
  if (WasAttached) {
    ScriptDetach();
  }
  DropScriptKeys();
  mPlayer = PLAYER();
  mPlayer.Loaded = true;
  mPlayer.Steps = std::move(Steps);
  if (WasAttached || ConsolesInstalled()) {
    ScriptAttach();
  }
  return true;
}

bool LoadInputScriptFile(const std::string &Path, std::string *Error) {
  std::string Text;
  if (!ReadTextFile(Path, &Text)) {
    *Error = Path + ": cannot read";
    return false;
  }
  std::string Message;
  if (!LoadInputScript(Text, &Message)) {
    *Error = Path + ": " + Message;
    return false;
  }
  return true;
}

void ClearInputScript() {
  if (mPlayer.Attached) {
    ScriptDetach();
  }
  DropScriptKeys();
  mPlayer = PLAYER();
  mHandOn = false;
}

bool InputScriptFinished() {
  // Between boots the last step may have run with keys still to be typed.
  return mPlayer.Loaded && mPlayer.Index >= mPlayer.Steps.size() &&
         (mPlayer.Attached || mPlayer.KeysLeft == 0);
}

const std::vector<std::string> &InputScriptScreenshots() {
  return mPlayer.Screenshots;
}

void HandOnInputScript() {
  mHandOn = true;
}

std::string InputScriptPosition() {
  if (!mPlayer.Loaded) {
    return "";
  }
  std::string Wait = "none";
  if (mPlayer.Waiting) {
    uint64_t Left = mPlayer.Remaining;
    if (mPlayer.Attached) {
      uint64_t Now = Now100ns();
      Left = mPlayer.WaitUntil > Now ? mPlayer.WaitUntil - Now : 0;
    }
    Wait = std::to_string(Left);
  }
  return "step " + std::to_string(mPlayer.Index) + " held " + std::to_string(mPlayer.HeldKeys) +
         " wait " + Wait;
}

bool SetInputScriptPosition(const std::string &Position, std::string *Error) {
  if (!mPlayer.Loaded) {
    *Error = "no script to position";
    return false;
  }
  std::vector<std::string> Words = Split(Position);
  uint64_t Index = 0;
  uint64_t Held = 0;
  uint64_t Left = 0;
  bool Waiting = false;
  auto Number = [](const std::string &Text, uint64_t *Value) {
    if (Text.empty() || Text.size() > 19 ||
        Text.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    *Value = std::stoull(Text);
    return true;
  };
  bool Parsed = Words.size() == 6 && Words[0] == "step" && Number(Words[1], &Index) &&
                Words[2] == "held" && Number(Words[3], &Held) && Words[4] == "wait";
  if (Parsed && Words[5] != "none") {
    Waiting = Parsed = Number(Words[5], &Left);
  }
  if (!Parsed) {
    *Error = "malformed script position '" + Position + "'";
    return false;
  }
  // Held keys are the last ones of the key step just before the next step,
  // which cannot have started while they are unread; a wait is the next step.
  const std::vector<STEP> &Steps = mPlayer.Steps;
  bool HeldFits =
      Held == 0 || (Index > 0 && Index <= Steps.size() && !Waiting &&
                    Steps[Index - 1].Kind == StepKeys && Held <= Steps[Index - 1].Keys.size());
  bool WaitFits = !Waiting || (Index < Steps.size() && IsWait(Steps[Index]));
  if (Index > Steps.size() || !HeldFits || !WaitFits) {
    *Error = "script position '" + Position + "' does not fit the script";
    return false;
  }
  bool WasAttached = mPlayer.Attached;
  if (WasAttached) {
    ScriptDetach();
  }
  DropScriptKeys();
  mPlayer.Index = (size_t)Index;
  mPlayer.Waiting = Waiting;
  mPlayer.Remaining = Left;
  mPlayer.HeldKeys = 0;
  mPlayer.KeysLeft = (size_t)Held;
  if (Held > 0) {
    const std::vector<KEY_RECORD> &Keys = Steps[Index - 1].Keys;
    for (size_t I = Keys.size() - (size_t)Held; I < Keys.size(); I++) {
      QueueScriptKey(Keys[I]);
    }
  }
  if (WasAttached) {
    ScriptAttach();
  }
  return true;
}

void ScriptAttach() {
  if (!mPlayer.Loaded || mPlayer.Attached) {
    return;
  }
  if (EFI_ERROR(CreateCoreEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TimerNotify, nullptr,
                                &mPlayer.Timer))) {
    mPlayer.Timer = nullptr;
  }
  mPlayer.Attached = true;
  if (mPlayer.Waiting) {
    mPlayer.WaitUntil = Now100ns() + mPlayer.Remaining;
  }
  ArmTimer(0);
}

void ScriptDetach() {
  if (!mPlayer.Attached) {
    return;
  }
  // Nothing plays from here on, not even from the polls of the calls below.
  mPlayer.Attached = false;
  if (mPlayer.Waiting) {
    uint64_t Now = Now100ns();
    mPlayer.Remaining = mPlayer.WaitUntil > Now ? mPlayer.WaitUntil - Now : 0;
  }
  if (mPlayer.Timer != nullptr) {
    BootServices()->CloseEvent(mPlayer.Timer);
    mPlayer.Timer = nullptr;
  }
  mPlayer.KeysLeft = ScriptKeysOutstanding();
  if (mHandOn) {
    // Dropping the held-back keys tells how many there were; a key already
    // released into the keyboard stays there and goes with the reset.
    size_t Outstanding = ScriptKeysOutstanding();
    DropScriptKeys();
    mPlayer.HeldKeys += Outstanding - ScriptKeysOutstanding();
    mPlayer.KeysLeft = mPlayer.HeldKeys;
  }
}

void ScriptAdvance() {
  if (!mPlayer.Attached || mPlayer.Running) {
    return;
  }
  mPlayer.Running = true;
  struct Guard {
    ~Guard() { mPlayer.Running = false; }
  } Done;
  while (mPlayer.Index < mPlayer.Steps.size()) {
    if (ScriptKeysOutstanding() > 0) {
      return; // the keys of earlier steps have not all been read
    }
    if (!mPlayer.Waiting && PointerReportsAwaitReader()) {
      // The setup takes one pointer report per pass: a drag's release, queued
      // with its moves, is taken passes later than the step that queued it.
      ArmTimer(kWaitTextPoll);
      return;
    }
    const STEP &Step = mPlayer.Steps[mPlayer.Index];
    if (IsWait(Step)) {
      if (!WaitDone(Step)) {
        return;
      }
      mPlayer.Waiting = false;
      mPlayer.Index++;
      continue;
    }
    mPlayer.Index++;
    Run(Step);
  }
}

} // namespace sim
