// The board's POST-services client: a platform driver that shows its own
// messages and dialogs through the setup driver's post-manager protocol.
#include "sim/board/PostClient.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/uefi/Protocol/FormBrowser2.h"
#include "platform/uefi/Protocol/HiiConfigAccess.h"
#include "platform/uefi/Protocol/HiiDatabase.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/hii/PackageBuilder.h"

namespace sim {

// The client's front page as the build compiled it (LinkPagePkg.cpp).
extern const unsigned char kLinkPagePackageList[];
extern const size_t kLinkPagePackageListSize;

namespace {

// The handshake's milestone before its boot wait: a NULL interface installed
// and at once uninstalled under this GUID. POST is ready then (boot options,
// languages and the post state 3), and the platform's dialogs still come
// before the boot.
EFI_GUID mBeforeTimeoutGuid = {
    0x1CBFC9B6, 0x7F1E, 0x4E9E, {0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D}};
// The client's own string package list.
EFI_GUID mClientStringsGuid = {
    0x5B0F3C8E, 0x2D47, 0x4E61, {0x9A, 0x13, 0x6C, 0x4E, 0x72, 0x0B, 0x31, 0xD5}};

// String id 1 in a menu means "hot key only", so the client's own start above it.
constexpr uint16_t kFirstStringId = 2;
// Passed to Stall, which counts in microseconds, so each progress step takes 0.2 s; a list of
// three percents keeps the box up for at least 0.6 s.
constexpr uint64_t kProgressStepStallUs = 200000;

// One input line of a text box. MaxLength counts characters without the terminator, so RunTextBox
// allocates one more; Class goes to the post manager unchanged.
struct TEXT_FIELD {
  uint16_t PromptId = 0;
  uint8_t MaxLength = 0;
  uint8_t Class = 0;
  bool Hidden = false;
};

// One row of a menu. Attribute is 1 for a row written with a leading '~' and 0 otherwise; a
// separator keeps both values at 0.
struct MENU_ENTRY {
  uint16_t StringId = 0; // 0: a separator
  uint8_t Attribute = 0;
};

// One parsed line of the request text. Command decides which of the other members are filled and
// what Number means, so the branch in ParseRequest and the one in RunRequest for the same command
// must agree on the order of Texts and the use of Number.
struct REQUEST {
  std::string Command;
  uint64_t Number = 0;               // kind, seconds, selection or wait (us)
  std::vector<std::u16string> Texts; // title, message, status text ...
  std::vector<uint16_t> Numbers;     // button ids, progress percents
  std::vector<MSGBOX_KEY> Keys;      // close keys
  std::vector<MENU_ENTRY> Menu;      // menu items
  std::vector<TEXT_FIELD> Fields;    // text-box fields
  uint16_t TitleId = 0, HelpId = 0;  // menu and text box
};

// The notifications get no context pointer, so everything they need is kept here. Parsing fills
// Requests and Strings, OnPostManager sets Manager, and OnBeforeTimeout consumes them once,
// guarded by Ran.
struct CLIENT_STATE {
  std::vector<REQUEST> Requests;
  std::map<uint16_t, std::u16string> Strings;
  EFI_EVENT ManagerEvent = nullptr;
  VOID *ManagerRegistration = nullptr;
  EFI_EVENT MilestoneEvent = nullptr;
  VOID *MilestoneRegistration = nullptr;
  ORN_POST_MANAGER_PROTOCOL *Manager = nullptr;
  bool Ran = false;
};

CLIENT_STATE mClient;

void ClientLog(const std::string &Line) {
  Log("post-client", Line);
}

// Carriage return is in the set so that request files with CRLF line ends parse like those with
// LF. Text of blanks alone gives an empty string.
std::string Trim(const std::string &Text) {
  size_t First = Text.find_first_not_of(" \t\r");
  if (First == std::string::npos) {
    return "";
  }
  size_t Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

// Splits and trims each part. Empty text gives no parts at all, while empty parts between
// separators are kept, so field positions stay fixed: "a||b" gives "a", "", "b".
std::vector<std::string> SplitOn(const std::string &Text, char Separator) {
  std::vector<std::string> Parts;
  std::string Part;
  std::istringstream In(Text);
  while (std::getline(In, Part, Separator)) {
    Parts.push_back(Trim(Part));
  }
  // getline reports no empty part after a final separator. Adding it here makes "a|" two fields,
  // so a trailing empty field counts in NeedFields.
  if (!Text.empty() && Text.back() == Separator) {
    Parts.push_back("");
  }
  return Parts;
}

/// "\n" becomes a line break and "\e" the escape character that starts a
/// colour escape; the engine itself also reads the written form "\x1b[".
std::u16string Unescape(const std::string &Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); I++) {
    // Just these two sequences are replaced; any other backslash is copied as it stands, and there
    // is no way to escape the backslash itself. The I + 1 test keeps a backslash at the very end
    // from reading past the text.
    if (Text[I] == '\\' && I + 1 < Text.size() && (Text[I + 1] == 'n' || Text[I + 1] == 'e')) {
      // The console needs the carriage return too: a line feed alone moves down without going back
      // to the first column.
      Out += Text[I + 1] == 'n' ? "\r\n" : "\x1b";
      I++;
    } else {
      Out += Text[I];
    }
  }
  return Utf8ToUtf16(Out);
}

// Accepts a whole-string number from 0 to Max and leaves *Value untouched on failure. Base 0 lets
// strtoull read "0x1F" as hexadecimal and, less obviously, "010" as octal 8.
bool ParseNumber(const std::string &Text, uint64_t Max, uint64_t *Value) {
  if (Text.empty()) {
    return false;
  }
  char *End = nullptr;
  unsigned long long Parsed = std::strtoull(Text.c_str(), &End, 0);
  // The end check rejects trailing text such as "12x". A value like "-1" wraps to the largest
  // unsigned number and is then refused by the Max test.
  if (End == nullptr || *End != '\0' || Parsed > Max) {
    return false;
  }
  *Value = Parsed;
  return true;
}

/// "500ms", "2s" or a bare number of milliseconds, as microseconds.
bool ParseWait(const std::string &Text, uint64_t *Us) {
  std::string Digits = Text;
  uint64_t Scale = 1000;
  // "ms" has to be tested before "s", since "500ms" ends in 's' as well and would leave "500m".
  // The result is 500 * 1000 = 500000 us, while "2s" gives 2 * 1000000 = 2000000 us.
  if (Text.size() > 2 && Text.compare(Text.size() - 2, 2, "ms") == 0) {
    Digits = Text.substr(0, Text.size() - 2);
  } else if (Text.size() > 1 && Text.back() == 's') {
    Digits = Text.substr(0, Text.size() - 1);
    Scale = 1000000;
  }
  uint64_t Value = 0;
  // The limit applies to the number as written, before scaling: one hour when it counts
  // milliseconds. The product stays far inside 64 bits for either unit.
  if (!ParseNumber(Digits, 3600000, &Value)) {
    return false;
  }
  *Us = Value * Scale;
  return true;
}

// Ids are handed out in sequence from the map's size, so the first string gets 2, the next 3. This
// holds because strings are never removed while requests are parsed; equal texts still get ids of
// their own. All menus and text boxes share this one id space.
uint16_t AddString(const std::string &Text) {
  uint16_t Id = (uint16_t)(kFirstStringId + mClient.Strings.size());
  mClient.Strings[Id] = Unescape(Text);
  return Id;
}

// Returns false so that a parser can report and leave in one expression, as in "return Fail(...)"
// or "ParseWait(...) || Fail(...)".
bool Fail(std::string *Error, const std::string &Why) {
  *Error = Why;
  return false;
}

bool NeedFields(const std::vector<std::string> &Fields, size_t Count, std::string *Error) {
  if (Fields.size() < Count) {
    return Fail(Error, "needs " + std::to_string(Count) + " fields separated by '|'");
  }
  return true;
}

// Appends the keys of a comma-separated list. Empty names are skipped, so an empty field means no
// close keys and a trailing comma does no harm.
bool ParseCloseKeys(const std::string &Text, REQUEST *Request, std::string *Error) {
  for (const std::string &Name : SplitOn(Text, ',')) {
    if (Name.empty()) {
      continue;
    }
    KEY_RECORD Key = {};
    std::string Why;
    if (!ParseKeyName(Name, &Key, &Why)) {
      return Fail(Error, "close key: " + Why);
    }
    // ParseKeyName's shift state may carry the flag that marks it as valid; the message-box key is
    // given the modifier bits without it.
    Request->Keys.push_back(
        MSGBOX_KEY{Key.ScanCode, Key.UnicodeChar, Key.KeyShiftState & ~EFI_SHIFT_STATE_VALID});
  }
  return true;
}

// Commas become blanks and the words are read with >>, so "10,50 100" and "10, 50, 100" give the
// same three numbers. An empty list is valid. Callers pass a Max of at most 0xFFFF, which keeps
// the narrowing to 16 bits exact.
bool ParseNumberList(const std::string &Text, uint64_t Max, REQUEST *Request, std::string *Error) {
  std::string Spaced = Text;
  for (char &C : Spaced) {
    C = C == ',' ? ' ' : C;
  }
  std::istringstream In(Spaced);
  std::string Word;
  while (In >> Word) {
    uint64_t Value = 0;
    if (!ParseNumber(Word, Max, &Value)) {
      return Fail(Error, "bad number \"" + Word + "\"");
    }
    Request->Numbers.push_back((uint16_t)Value);
  }
  return true;
}

/// One field "PROMPT:MAX:CLASS[:hidden]".
bool ParseTextField(const std::string &Text, REQUEST *Request, std::string *Error) {
  std::vector<std::string> Parts = SplitOn(Text, ':');
  uint64_t Max = 0, Class = 0;
  if (Parts.size() < 3 || Parts.size() > 4 || !ParseNumber(Parts[1], 255, &Max) ||
      !ParseNumber(Parts[2], 255, &Class) || (Parts.size() == 4 && Parts[3] != "hidden")) {
    return Fail(Error, "a text-box field is PROMPT:MAX:CLASS[:hidden]");
  }
  TEXT_FIELD Field;
  Field.PromptId = AddString(Parts[0]);
  Field.MaxLength = (uint8_t)Max;
  Field.Class = (uint8_t)Class;
  Field.Hidden = Parts.size() == 4;
  Request->Fields.push_back(Field);
  return true;
}

// Turns one command and the rest of its line into a REQUEST, checking field counts and ranges here
// so that the Run functions can index Texts without tests. *Error must be empty on entry, because
// several branches use it to tell which check failed.
bool ParseRequest(const std::string &Command, const std::string &Rest, REQUEST *Request,
                  std::string *Error) {
  Request->Command = Command;
  std::vector<std::string> F = SplitOn(Rest, '|');
  // The message is taken from Rest and not from the split fields, so a '|' in it is printed as
  // text.
  if (Command == "print") {
    Request->Texts.push_back(Unescape(Rest));
    return true;
  }
  if (Command == "wait") {
    return ParseWait(Trim(Rest), &Request->Number) || Fail(Error, "bad duration");
  }
  if (Command == "send-form") {
    // An optional form set GUID: the form set's own SendForm, as a driver
    // sends its own forms.
    std::string Guid = Trim(Rest);
    // RunSendForm compares this text with GuidToText's output character by character, so the case
    // has to be made uniform first.
    for (char &C : Guid) {
      C = (char)std::toupper((unsigned char)C);
    }
    // A GUID in text form has 32 digits and 4 hyphens, 36 characters. Nothing else about it is
    // checked here: one that matches no form set ends later as EFI_NOT_FOUND in the log.
    if (!Guid.empty() && Guid.size() != 36) {
      return Fail(Error, "bad form set GUID \"" + Rest + "\"");
    }
    Request->Texts.push_back(std::u16string(Guid.begin(), Guid.end()));
    return true;
  }
  if (Command == "message-box" || Command == "info-box") {
    if (!NeedFields(F, 3, Error) || !ParseNumber(F[0], 255, &Request->Number)) {
      // When NeedFields failed it has already written its message, and F[0] may not even exist. An
      // empty *Error therefore means that the number was the problem.
      return Error->empty() ? Fail(Error, "bad number \"" + F[0] + "\"") : false;
    }
    Request->Texts = {Unescape(F[1]), Unescape(F[2])};
    return true;
  }
  // The fields are kind|title|message|text|buttons|keys, and the last three may be left off. Texts
  // is filled to three entries in any case, because RunMessageBoxEx reads Texts[2] and passes NULL
  // when it is empty.
  if (Command == "message-box-ex") {
    if (!NeedFields(F, 3, Error) || !ParseNumber(F[0], 255, &Request->Number)) {
      return Error->empty() ? Fail(Error, "bad kind \"" + F[0] + "\"") : false;
    }
    Request->Texts = {Unescape(F[1]), Unescape(F[2]), Unescape(F.size() > 3 ? F[3] : "")};
    return (F.size() <= 4 || ParseNumberList(F[4], 0xFFFF, Request, Error)) &&
           (F.size() <= 5 || ParseCloseKeys(F[5], Request, Error));
  }
  if (Command == "progress-box") {
    if (!NeedFields(F, 3, Error)) {
      return false;
    }
    Request->Texts = {Unescape(F[0]), Unescape(F[1])};
    // The percents may come in any order and are not required to end at 100. With an empty list
    // the box is just opened and closed.
    return ParseNumberList(F[2], 100, Request, Error);
  }
  // The fields are selection|title|help|item and further items. For "0|Title|Help|First|-|~Third"
  // as the first request, title and help get ids 2 and 3, and the rows get 4, 0 (separator) and 5
  // with Attribute 1.
  if (Command == "menu") {
    if (!NeedFields(F, 4, Error) || !ParseNumber(F[0], 0xFFFF, &Request->Number)) {
      return Error->empty() ? Fail(Error, "bad selection \"" + F[0] + "\"") : false;
    }
    Request->TitleId = AddString(F[1]);
    Request->HelpId = AddString(F[2]);
    for (size_t I = 3; I < F.size(); I++) {
      MENU_ENTRY Entry;
      // An item must be exactly "-" to be a separator. An empty item is a real row with an empty
      // string and an id of its own.
      if (F[I] != "-") {
        bool Greyed = !F[I].empty() && F[I][0] == '~';
        Entry.StringId = AddString(Greyed ? F[I].substr(1) : F[I]);
        Entry.Attribute = Greyed ? 1 : 0;
      }
      Request->Menu.push_back(Entry);
    }
    return true;
  }
  // The first field is the title and each further one an input field. A box needs at least one
  // field, hence the minimum of two.
  if (Command == "text-box") {
    if (!NeedFields(F, 2, Error)) {
      return false;
    }
    Request->TitleId = AddString(F[0]);
    for (size_t I = 1; I < F.size(); I++) {
      if (!ParseTextField(F[I], Request, Error)) {
        return false;
      }
    }
    return true;
  }
  if (Command == "link-page") {
    return Trim(Rest).empty() || Fail(Error, "link-page takes nothing");
  }
  return Fail(Error, "unknown request \"" + Command + "\"");
}

// Reads one request per line and appends it to mClient.Requests, so the requests run in file
// order. It stops at the first bad line; the requests before it stay in mClient until the caller
// resets the state.
bool ParseRequests(const std::string &Text, std::string *Error) {
  std::istringstream In(Text);
  std::string Raw;
  int Number = 0;
  while (std::getline(In, Raw)) {
    // Counted before blank and comment lines are skipped, so the number in an error message
    // matches the line in the file.
    Number++;
    std::string Line = Trim(Raw);
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    size_t Space = Line.find_first_of(" \t");
    // Without a blank in the line, Space is npos and substr takes the whole line as the command;
    // Rest is then empty.
    std::string Command = Line.substr(0, Space);
    std::string Rest = Space == std::string::npos ? "" : Trim(Line.substr(Space + 1));
    REQUEST Request;
    std::string Why;
    if (!ParseRequest(Command, Rest, &Request, &Why)) {
      *Error = "line " + std::to_string(Number) + ": " + Why;
      return false;
    }
    mClient.Requests.push_back(std::move(Request));
  }
  return true;
}

// ---- running the requests ------------------------------------------------------------

/// An optional text: NULL when empty.
CHAR16 *Optional(std::u16string &Text) {
  return Text.empty() ? nullptr : Text.data();
}

// Digits is a minimum width: Hex(0x17, 4) gives "0x0017", and a wider value is not cut. The buffer
// has room for "0x", the 16 digits of a 64-bit value and the terminator.
std::string Hex(uint64_t Value, int Digits) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof(Buffer), "0x%0*llX", Digits, (unsigned long long)Value);
  return Buffer;
}

std::string KeyText(const MSGBOX_KEY &Key) {
  if (Key.ScanCode == 0 && Key.UnicodeChar == 0) {
    return "none";
  }
  return Hex(Key.ScanCode, 4) + "/" + Hex(Key.UnicodeChar, 4);
}

/// The client's strings as a package list in the HII database; NULL when it cannot be added.
EFI_HII_HANDLE PublishStrings() {
  if (mClient.Strings.empty()) {
    return nullptr;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (EFI_ERROR(BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                               reinterpret_cast<VOID **>(&Database)))) {
    ClientLog("no HII database: menus and text boxes have no strings");
    return nullptr;
  }
  std::vector<uint8_t> List =
      BuildPackageList(mClientStringsGuid, {BuildStringPackage("en-US", mClient.Strings)});
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STATUS Status = Database->NewPackageList(
      Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr,
      &Handle);
  if (EFI_ERROR(Status)) {
    ClientLog("strings not added: " + StatusText(Status));
    return nullptr;
  }
  return Handle;
}

void RunMessageBoxEx(ORN_POST_MANAGER_PROTOCOL *Pm, REQUEST &R) {
  // Start values that show up in the log: button 255 with key "none" means that the call filled in
  // neither.
  UINT8 Button = 0xFF;
  MSGBOX_KEY Key = {};
  // Empty button and key lists are passed as NULL with a count of 0.
  EFI_STATUS Status = Pm->ShowMessageBoxEx(
      R.Texts[0].data(), R.Texts[1].data(), Optional(R.Texts[2]), 0, (UINT8)R.Number,
      R.Numbers.empty() ? nullptr : R.Numbers.data(), (UINT16)R.Numbers.size(),
      R.Keys.empty() ? nullptr : R.Keys.data(), (UINT16)R.Keys.size(), &Button, &Key);
  ClientLog("ShowMessageBoxEx -> " + StatusText(Status) + " button " + std::to_string(Button) +
            " key " + KeyText(Key));
}

// The first argument selects the step: 1 opens the box, 2 updates it and 3 closes it. Box is set
// by the opening call and must be handed to all later ones, so nothing more is done when opening
// fails.
void RunProgressBox(ORN_POST_MANAGER_PROTOCOL *Pm, REQUEST &R) {
  VOID *Box = nullptr;
  MSGBOX_KEY Key = {};
  EFI_STATUS Status =
      Pm->ShowProgressBox(1, R.Texts[0].data(), R.Texts[1].data(), nullptr, 0, &Box, &Key);
  ClientLog("ShowProgressBox open -> " + StatusText(Status));
  if (EFI_ERROR(Status)) {
    return;
  }
  for (uint16_t Percent : R.Numbers) {
    // The work the box reports on.
    BootServices()->Stall(kProgressStepStallUs);
    // Cleared for each step, so that the log shows a key from this update and not one left from an
    // earlier step.
    Key = {};
    Status = Pm->ShowProgressBox(2, nullptr, nullptr, nullptr, (UINT8)Percent, &Box, &Key);
    ClientLog("ShowProgressBox " + std::to_string(Percent) + "% -> " + StatusText(Status) +
              " key " + KeyText(Key));
  }
  // Reached even when an update failed, since the loop only logs its status; an opened box is thus
  // always given its closing call.
  Status = Pm->ShowProgressBox(3, nullptr, nullptr, nullptr, 0, &Box, nullptr);
  ClientLog("ShowProgressBox close -> " + StatusText(Status));
}

void RunMenu(ORN_POST_MANAGER_PROTOCOL *Pm, EFI_HII_HANDLE Strings, REQUEST &R) {
  std::vector<LIST_MENU_ITEM> Items(R.Menu.size());
  for (size_t I = 0; I < R.Menu.size(); I++) {
    Items[I] = {};
    Items[I].StringId = R.Menu[I].StringId;
    Items[I].Attribute = R.Menu[I].Attribute;
  }
  // Goes in as the row to start on and comes back as the user's choice, so after a failed call the
  // log may show the starting value.
  UINT16 Selection = (UINT16)R.Number;
  EFI_STATUS Status =
      Pm->ShowMenu(Strings, R.TitleId, R.HelpId, Items.data(), (UINT16)Items.size(), &Selection);
  ClientLog("ShowMenu -> " + StatusText(Status) + " selection " + std::to_string(Selection));
}

void RunTextBox(ORN_POST_MANAGER_PROTOCOL *Pm, EFI_HII_HANDLE Strings, REQUEST &R) {
  // The edit buffers are owned here and the items merely point into them, so they must outlive the
  // call; the log line reads the entered text from them afterwards.
  std::vector<std::vector<CHAR16>> Buffers;
  std::vector<TEXT_BOX_ITEM> Items(R.Fields.size());
  for (size_t I = 0; I < R.Fields.size(); I++) {
    // One character more than MaxLength for the terminator: a limit of 16 gives 17 zeroed
    // characters, so each field starts out empty.
    Buffers.emplace_back(R.Fields[I].MaxLength + 1u, (CHAR16)0);
  }
  for (size_t I = 0; I < R.Fields.size(); I++) {
    Items[I] = {};
    Items[I].PromptId = R.Fields[I].PromptId;
    Items[I].MaxLength = R.Fields[I].MaxLength;
    Items[I].Class = R.Fields[I].Class;
    Items[I].Hidden = R.Fields[I].Hidden ? 1 : 0;
    Items[I].Text = Buffers[I].data();
  }
  EFI_STATUS Status =
      Pm->ShowTextBox(Strings, R.TitleId, Items.data(), (UINT16)Items.size(), nullptr);
  std::string Line = "ShowTextBox -> " + StatusText(Status);
  for (auto &Buffer : Buffers) {
    Line += " \"" + Utf16ToUtf8(Buffer.data(), Buffer.size()) + "\"";
  }
  ClientLog(Line);
}

/// The form set GUIDs in the forms packages of Handle's package list.
std::vector<EFI_GUID> FormSetsOf(EFI_HII_DATABASE_PROTOCOL *Database, EFI_HII_HANDLE Handle) {
  std::vector<EFI_GUID> Found;
  UINTN Size = 0;
  // The first call, with size 0, is expected to fail with EFI_BUFFER_TOO_SMALL and report the size
  // needed. Any other result, or a size below the list header, yields no form sets.
  if (Database->ExportPackageLists(Database, Handle, &Size, nullptr) != EFI_BUFFER_TOO_SMALL ||
      Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return Found;
  }
  std::vector<uint8_t> List(Size);
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data());
  if (EFI_ERROR(Database->ExportPackageLists(Database, Handle, &Size, Header))) {
    return Found;
  }
  // The smaller of the exported size and the list's own length bounds the walk, so a length field
  // that is too large cannot lead past the buffer.
  size_t End = std::min<size_t>(Size, Header->PackageLength);
  for (size_t At = sizeof(*Header); At + sizeof(EFI_HII_PACKAGE_HEADER) <= End;) {
    EFI_HII_PACKAGE_HEADER Package;
    // Copied out because packages follow one another at arbitrary byte offsets, where a direct
    // cast could give a misaligned header.
    std::memcpy(&Package, &List[At], sizeof(Package));
    // A package's length includes its header. A smaller value would keep the walk from moving on,
    // and a larger one than the rest of the list would run over its end; both stop the whole walk.
    if (Package.Length < sizeof(Package) || Package.Length > End - At) {
      break;
    }
    size_t PackageEnd = At + Package.Length;
    // The type test in the condition skips the opcode walk for packages other than forms, and At
    // still advances past them below.
    for (size_t Op = At + sizeof(Package);
         Package.Type == EFI_HII_PACKAGE_FORMS && Op + sizeof(EFI_IFR_OP_HEADER) <= PackageEnd;) {
      // The low seven bits are the opcode's length and the top bit is its scope flag. A byte of
      // 0xA7 therefore means 0x27, or 39 bytes.
      size_t Length = List[Op + 1] & 0x7F;
      // A length under the two header bytes could loop forever. Leaving this loop gives up on the
      // rest of this package only; the next package is still read.
      if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > PackageEnd - Op) {
        break;
      }
      if (List[Op] == EFI_IFR_FORM_SET_OP &&
          Length >= sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_GUID)) {
        EFI_GUID Guid;
        std::memcpy(&Guid, &List[Op + sizeof(EFI_IFR_OP_HEADER)], sizeof(Guid));
        Found.push_back(Guid);
      }
      Op += Length;
    }
    At = PackageEnd;
  }
  return Found;
}

/// Another driver's setup request: over every form set of the database, or
/// over the package lists that hold the form set the request names (that
/// form set's own driver sending its forms).
void RunSendForm(const REQUEST &R) {
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_STATUS Status = BootServices()->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr,
                                                     reinterpret_cast<VOID **>(&Browser));
  if (!EFI_ERROR(Status)) {
    Status = BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                            reinterpret_cast<VOID **>(&Database));
  }
  // Room for 64 handles. Size is in bytes, going in as the capacity and coming back as the amount
  // written, hence the division when Forms is resized. If more package lists hold forms, the call
  // fails and no form is sent.
  std::vector<EFI_HII_HANDLE> Forms(64);
  UINTN Size = Forms.size() * sizeof(EFI_HII_HANDLE);
  if (!EFI_ERROR(Status)) {
    Status =
        Database->ListPackageLists(Database, EFI_HII_PACKAGE_FORMS, nullptr, &Size, Forms.data());
  }
  Forms.resize(EFI_ERROR(Status) ? 0 : Size / sizeof(EFI_HII_HANDLE));
  // Narrowing character by character is enough here, as a GUID's text is plain ASCII. An empty
  // name means all form sets.
  const std::string Named(R.Texts[0].begin(), R.Texts[0].end());
  EFI_GUID FormSetGuid = {};
  if (!EFI_ERROR(Status) && !Named.empty()) {
    std::vector<EFI_HII_HANDLE> Holding;
    for (EFI_HII_HANDLE Handle : Forms) {
      for (const EFI_GUID &Guid : FormSetsOf(Database, Handle)) {
        if (GuidToText(Guid) == Named) {
          FormSetGuid = Guid;
          Holding.push_back(Handle);
          // A package list is added once even if several of its form sets match; a second entry
          // would pass the same handle to SendForm twice.
          break;
        }
      }
    }
    Forms = Holding;
    Status = Forms.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  EFI_BROWSER_ACTION_REQUEST Action = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (!EFI_ERROR(Status)) {
    // With no name the form set GUID is NULL and the browser chooses among the handles. With a
    // name it gets the GUID as read from the package, not one parsed from the request.
    Status = Browser->SendForm(Browser, Forms.data(), Forms.size(),
                               Named.empty() ? nullptr : &FormSetGuid, 0, nullptr, &Action);
  }
  ClientLog("SendForm -> " + StatusText(Status) + " action " + std::to_string(Action));
}

// The front page's driver answers its link's callback as a firmware's front
// page does: the browser then goes on to the linked form. It keeps no
// settings of its own.
EFI_STATUS EFIAPI LinkPageExtractConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING,
                                        EFI_STRING *Progress, EFI_STRING *) {
  if (Progress != nullptr) {
    *Progress = nullptr;
  }
  return EFI_NOT_FOUND;
}

// Leaving Progress at the start of the string tells the caller that none of the configuration was
// taken.
EFI_STATUS EFIAPI LinkPageRouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *,
                                      CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (Progress != nullptr) {
    *Progress = Configuration;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI LinkPageCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION,
                                   EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                                   EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_SUCCESS;
}

// Installed by address on the driver handle in AddLinkPage, so it has static storage and stays
// valid as long as the handle does.
EFI_HII_CONFIG_ACCESS_PROTOCOL mLinkPageAccess = {LinkPageExtractConfig, LinkPageRouteConfig,
                                                  LinkPageCallback};

/// Adds the client's front page (LinkPage.vfr) to the HII database as a package list of its own.
void AddLinkPage() {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_STATUS Status = BootServices()->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr,
                                                     reinterpret_cast<VOID **>(&Database));
  // A NULL handle makes InstallMultipleProtocolInterfaces create a new one. This comes before
  // NewPackageList, which ties the page to that handle so that the browser can find the callback
  // for its questions.
  EFI_HANDLE Driver = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = BootServices()->InstallMultipleProtocolInterfaces(
        &Driver, &gEfiHiiConfigAccessProtocolGuid, &mLinkPageAccess, nullptr);
  }
  EFI_HII_HANDLE Handle = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = Database->NewPackageList(
        Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(kLinkPagePackageList),
        Driver, &Handle);
  }
  ClientLog("link page added -> " + StatusText(Status));
}

// Runs one request to its end and logs the outcome. A failing call does not stop the requests
// after it. There is no branch for unknown commands because ParseRequest has already refused them;
// a new command needs a branch in both functions.
void RunRequest(ORN_POST_MANAGER_PROTOCOL *Pm, EFI_HII_HANDLE Strings, REQUEST &R) {
  if (R.Command == "print") {
    EFI_STATUS Status = Pm->PrintMessage(R.Texts[0].data());
    ClientLog("PrintMessage -> " + StatusText(Status));
  } else if (R.Command == "wait") {
    BootServices()->Stall(R.Number);
  } else if (R.Command == "message-box") {
    UINT8 Button = 0xFF;
    EFI_STATUS Status =
        Pm->ShowMessageBox(R.Texts[0].data(), R.Texts[1].data(), (UINT8)R.Number, &Button);
    ClientLog("ShowMessageBox kind " + std::to_string(R.Number) + " -> " + StatusText(Status) +
              " button " + std::to_string(Button));
  } else if (R.Command == "message-box-ex") {
    RunMessageBoxEx(Pm, R);
  } else if (R.Command == "progress-box") {
    RunProgressBox(Pm, R);
  } else if (R.Command == "info-box") {
    EFI_EVENT Event = nullptr;
    EFI_STATUS Status = Pm->ShowInfoBox(R.Texts[0].data(), R.Texts[1].data(), R.Number, &Event);
    ClientLog("ShowInfoBox " + std::to_string(R.Number) + "s -> " + StatusText(Status));
  } else if (R.Command == "menu") {
    RunMenu(Pm, Strings, R);
  } else if (R.Command == "text-box") {
    RunTextBox(Pm, Strings, R);
  } else if (R.Command == "send-form") {
    RunSendForm(R);
  } else if (R.Command == "link-page") {
    AddLinkPage();
  }
}

// Runs as a notification and is also called directly with NULL arguments, so it uses neither of
// them. The first interface found is kept, and a lookup that finds nothing is silently left for
// the next notification.
VOID EFIAPI OnPostManager(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
  if (mClient.Manager != nullptr) {
    return;
  }
  ORN_POST_MANAGER_PROTOCOL *Manager = nullptr;
  if (!EFI_ERROR(BootServices()->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr,
                                                reinterpret_cast<VOID **>(&Manager))) &&
      Manager != nullptr) {
    mClient.Manager = Manager;
    ClientLog("post manager found");
  }
}

VOID EFIAPI OnBeforeTimeout(IN EFI_EVENT Event, IN VOID *Context) {
  (void)Event;
  (void)Context;
  if (mClient.Ran) {
    return;
  }
  // Set before anything runs: the requests execute at TPL_APPLICATION, where another milestone
  // notification could come in and start them again. It is also set when there is no manager, so
  // one that appears later does not bring the requests back.
  mClient.Ran = true;
  if (mClient.Manager == nullptr) {
    ClientLog("POST ready, but no post manager");
    return;
  }
  ClientLog("POST ready: " + std::to_string(mClient.Requests.size()) + " requests");
  EFI_BOOT_SERVICES *Bs = BootServices();
  // The dialogs wait for keys, which a notification at TPL_CALLBACK may not
  // do; as the setup driver's own dialogs do, the client runs them at
  // TPL_APPLICATION and gives the milestone's TPL back afterwards.
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  Bs->RestoreTPL(TPL_APPLICATION);
  // Published once for all requests and before the first of them, since every menu and text box
  // refers to its strings through this handle.
  EFI_HII_HANDLE Strings = PublishStrings();
  for (REQUEST &Request : mClient.Requests) {
    RunRequest(mClient.Manager, Strings, Request);
  }
  ClientLog("requests done");
  // The event dispatcher expects its notification to return at the level it was called at.
  Bs->RaiseTPL(Old);
}

// Calls Notify at TPL_CALLBACK whenever an interface is installed under Guid. Installations made
// before the call do not signal the event, so a caller that cares about those must look for them
// itself.
EFI_STATUS Watch(EFI_GUID *Guid, EFI_EVENT_NOTIFY Notify, EFI_EVENT *Event, VOID **Registration) {
  EFI_BOOT_SERVICES *Bs = BootServices();
  EFI_STATUS Status = Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, nullptr, Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Bs->RegisterProtocolNotify(Guid, *Event, Registration);
  if (EFI_ERROR(Status)) {
    // An event without a registration would never be signalled, so it is closed and the caller's
    // pointer cleared.
    Bs->CloseEvent(*Event);
    *Event = nullptr;
  }
  return Status;
}

} // namespace

// Parses everything before registering anything, so a bad line arms nothing. The order of the two
// watches does not matter for the result: the milestone is acted on only when it arrives, using
// whatever manager is known by then.
EFI_STATUS InstallPostClientText(const std::string &Requests) {
  mClient = CLIENT_STATE();
  std::string Error;
  if (!ParseRequests(Requests, &Error)) {
    ClientLog(Error);
    // Drops the requests and strings of the lines that came before the bad one.
    mClient = CLIENT_STATE();
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Watch(&gOrnPostManagerProtocolGuid, OnPostManager, &mClient.ManagerEvent,
                            &mClient.ManagerRegistration);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Watch(&mBeforeTimeoutGuid, OnBeforeTimeout, &mClient.MilestoneEvent,
                 &mClient.MilestoneRegistration);
  if (EFI_ERROR(Status)) {
    // Without the milestone the requests would never run, so the first watch is taken back as
    // well.
    BootServices()->CloseEvent(mClient.ManagerEvent);
    mClient.ManagerEvent = nullptr;
    return Status;
  }
  // The protocol may be there already.
  OnPostManager(nullptr, nullptr);
  ClientLog(std::to_string(mClient.Requests.size()) + " requests armed");
  return EFI_SUCCESS;
}

// A file that cannot be read gives EFI_NOT_FOUND and leaves the current client state as it is; a
// readable file with a bad line gives EFI_INVALID_PARAMETER.
EFI_STATUS InstallPostClient(const std::string &RequestFile) {
  std::string Text;
  return ReadTextFile(RequestFile, &Text) ? InstallPostClientText(Text) : EFI_NOT_FOUND;
}

} // namespace sim
