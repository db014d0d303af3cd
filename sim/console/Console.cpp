// Brings the consoles up on a core: the handles, the system table's console
// members, console control, the poll hook that lets the window and the input
// script run.
#include "sim/console/ConsoleInternal.h"

#include "platform/uefi/Protocol/ConsoleControl.h"

namespace sim {

namespace {

// Builds and takes down one set of consoles, whose handles, screen mode, input lock and poll hook
// live in a single static record. InstallConsoles brings up graphics first, then text output, text
// input, console control, standard error and the pointer, and only then publishes them in the
// system table and starts polling. ShutdownConsoles undoes this and also serves as the clean-up of
// an install that failed part way. In between, the console control calls change the screen mode
// and the lock, which the small query functions report to the rest of the program.
struct CONSOLES {
  bool Installed = false;
  EFI_HANDLE Console = nullptr;
  EFI_HANDLE Pointer = nullptr;
  EFI_HANDLE StdErr = nullptr;
  int PollHook = 0;
  EFI_CONSOLE_CONTROL_SCREEN_MODE Screen = EfiConsoleControlScreenText;
  EFI_CONSOLE_CONTROL_PROTOCOL Control = {};
  // LockStdIn: keys stay in the buffer, unread, while the lock holds.
  bool InputLocked = false;
  std::u16string LockPhrase;
};

CONSOLES mConsoles;
bool mPolling = false;

EFI_STATUS EFIAPI ControlGetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                 EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode, BOOLEAN *GopUgaExists,
                                 BOOLEAN *StdInLocked) {
  // Only the one instance in mConsoles is accepted. Mode is required, while the other two results
  // may be null and are then skipped.
  if (This != &mConsoles.Control || Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = mConsoles.Screen;
  if (GopUgaExists != nullptr) {
    *GopUgaExists = GraphicsOutputInstalled() ? TRUE : FALSE;
  }
  if (StdInLocked != nullptr) {
    *StdInLocked = mConsoles.InputLocked ? TRUE : FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetMode(EFI_CONSOLE_CONTROL_PROTOCOL *This,
                                 EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  if (This != &mConsoles.Control) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast turns a negative mode into a huge number, so one comparison refuses values off either
  // end. Graphics is refused as well while no Graphics Output device is installed.
  if ((UINTN)Mode >= EfiConsoleControlScreenMaxValue ||
      (Mode == EfiConsoleControlScreenGraphics && !GraphicsOutputInstalled())) {
    return EFI_UNSUPPORTED;
  }
  // Setting the mode already in force succeeds without a log line and without telling the text
  // output again.
  if (Mode != mConsoles.Screen) {
    mConsoles.Screen = Mode;
    Log("console", Mode == EfiConsoleControlScreenGraphics ? "screen: graphics" : "screen: text");
    TextOutSetGraphicsMode(Mode == EfiConsoleControlScreenGraphics);
  }
  return EFI_SUCCESS;
}

// A pass phrase locks the input; the same phrase, or a NULL one, unlocks it.
EFI_STATUS EFIAPI ControlLockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL *This, CHAR16 *Password) {
  if (This != &mConsoles.Control) {
    return EFI_INVALID_PARAMETER;
  }
  if (Password == nullptr) {
    // Unlocking an open console is no error; it just leaves no log line.
    if (mConsoles.InputLocked) {
      Log("console", "input unlocked");
    }
    mConsoles.InputLocked = false;
    mConsoles.LockPhrase.clear();
    return EFI_SUCCESS;
  }
  std::u16string Phrase;
  // The copy ends at the terminator or after 256 characters, which bounds the read of a string
  // that has no terminator.
  for (const CHAR16 *C = Password; *C != 0 && Phrase.size() < 256; C++) {
    Phrase.push_back(*C);
  }
  // The flag, not the phrase, tells whether a lock is held, because an empty phrase locks too.
  if (!mConsoles.InputLocked) {
    mConsoles.InputLocked = true;
    mConsoles.LockPhrase = Phrase;
    Log("console", "input locked");
    return EFI_SUCCESS;
  }
  // A wrong phrase leaves both the lock and the stored phrase as they were.
  if (Phrase != mConsoles.LockPhrase) {
    return EFI_ACCESS_DENIED;
  }
  mConsoles.InputLocked = false;
  mConsoles.LockPhrase.clear();
  Log("console", "input unlocked");
  return EFI_SUCCESS;
}

// A null *Handle makes the boot service create a handle and store it there; a later call with the
// same variable adds its protocol to that handle.
EFI_STATUS Install(EFI_HANDLE *Handle, EFI_GUID *Guid, VOID *Interface) {
  return BootServices()->InstallProtocolInterface(Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
}

// Sets or clears all six console members together. The table's header carries a checksum over
// these fields, so it is recomputed last, after every change.
void FillSystemTable(bool Present) {
  EFI_SYSTEM_TABLE *St = SystemTable();
  St->ConsoleInHandle = Present ? mConsoles.Console : nullptr;
  St->ConIn = Present ? TextInProtocol() : nullptr;
  St->ConsoleOutHandle = Present ? mConsoles.Console : nullptr;
  St->ConOut = Present ? TextOutProtocol() : nullptr;
  St->StandardErrorHandle = Present ? mConsoles.StdErr : nullptr;
  St->StdErr = Present ? StdErrProtocol() : nullptr;
  UpdateSystemTableCrc();
}

} // namespace

EFI_STATUS CreateWaitEvent(EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event) {
  return CreateCoreEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, Notify, Context, Event);
}

std::string QuoteText(const CHAR16 *Text, size_t MaxChars) {
  std::u16string Plain;
  std::string Out = "\"";
  // Plain characters are gathered into runs and converted together, since a surrogate pair such as
  // D83D DE00 would be split if each half were converted alone. The run must be flushed before an
  // escape is added, or the order of the text would change.
  auto FlushPlain = [&]() {
    Out += Utf16ToUtf8(Plain);
    Plain.clear();
  };
  // The limit is tested before the character is read, so a buffer of exactly MaxChars without a
  // terminator is not overrun.
  for (size_t I = 0; I < MaxChars && Text[I] != 0; I++) {
    CHAR16 C = Text[I];
    const char *Escape = C == u'\r'   ? "\\r"
                         : C == u'\n' ? "\\n"
                         : C == u'\b' ? "\\b"
                         : C == u'"'  ? "\\\""
                         : C == u'\\' ? "\\\\"
                                      : nullptr;
    if (Escape == nullptr && (C < 0x20 || C == 0x7F || C >= 0xFFF0)) {
      char Hex[12];
      std::snprintf(Hex, sizeof(Hex), "\\u%04X", (unsigned)C);
      FlushPlain();
      Out += Hex;
    } else if (Escape != nullptr) {
      FlushPlain();
      Out += Escape;
    } else {
      Plain += C;
    }
  }
  FlushPlain();
  return Out + "\"";
}

EFI_STATUS InstallConsoles(const ConsoleOptions &Options) {
  if (mConsoles.Installed) {
    return EFI_ALREADY_STARTED;
  }
  mConsoles = CONSOLES();
  EFI_STATUS Status = EFI_SUCCESS;
  if (Options.Graphics) {
    Status = InstallGraphicsOutput(Options.Gop);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A new video mode starts black; the text screen is painted again, at
    // its place in the new mode, with the next text output.
    SetModeChangeListener([]() { TextOutInvalidatePainting(); });
  }
  // This call fills in the console handle, which text input and console control then reuse, so all
  // three sit on one handle. Each later step runs only if those before it succeeded.
  Status = TextOutInstall(Options, &mConsoles.Console);
  if (!EFI_ERROR(Status)) {
    Status = TextInInstall(&mConsoles.Console, Options.KeyCodeProtocol);
  }
  if (!EFI_ERROR(Status)) {
    mConsoles.Control.GetMode = ControlGetMode;
    mConsoles.Control.SetMode = ControlSetMode;
    mConsoles.Control.LockStdIn = ControlLockStdIn;
    Status = Install(&mConsoles.Console, &gEfiConsoleControlProtocolGuid, &mConsoles.Control);
  }
  if (!EFI_ERROR(Status)) {
    // Standard error has a handle of its own: its text goes to the log.
    Status = Install(&mConsoles.StdErr, &gEfiSimpleTextOutProtocolGuid, StdErrProtocol());
  }
  if (!EFI_ERROR(Status) && Options.Pointer) {
    Status = PointerInstall(&mConsoles.Pointer, Options.PollPassTime);
  }
  // Set before the error check because ShutdownConsoles returns at once when the flag is false,
  // and a partial install would then stay in place. The handles not reached are still null and the
  // hook is still 0, which tells it what to skip.
  mConsoles.Installed = true;
  if (EFI_ERROR(Status)) {
    ShutdownConsoles();
    return Status;
  }
  // From here nothing can fail, so the system table never shows consoles that are about to be
  // removed again.
  FillSystemTable(true);
  mConsoles.PollHook = AddPollHook([]() { ConsolePoll(); });
  ScriptAttach();
  char Line[96];
  std::snprintf(Line, sizeof(Line), "consoles installed: text %ux%u%s", TextColumns(), TextRows(),
                Options.Graphics ? "" : ", no graphics");
  std::string Text = Line;
  if (Options.Graphics) {
    Text += ", graphics " + std::to_string(FrameWidth()) + "x" + std::to_string(FrameHeight());
  }
  Log("console", Text);
  return EFI_SUCCESS;
}

void ShutdownConsoles() {
  if (!mConsoles.Installed) {
    return;
  }
  // The script and the poll hook go first, so that neither runs against consoles that are half
  // gone. The system table is cleared next, before the protocols it points to are uninstalled.
  ScriptDetach();
  if (mConsoles.PollHook != 0) {
    RemovePollHook(mConsoles.PollHook);
  }
  FillSystemTable(false);
  EFI_BOOT_SERVICES *Bs = BootServices();
  if (mConsoles.Console != nullptr) {
    Bs->UninstallProtocolInterface(mConsoles.Console, &gEfiConsoleControlProtocolGuid,
                                   &mConsoles.Control);
  }
  if (mConsoles.StdErr != nullptr) {
    Bs->UninstallProtocolInterface(mConsoles.StdErr, &gEfiSimpleTextOutProtocolGuid,
                                   StdErrProtocol());
  }
  PointerShutdown(mConsoles.Pointer);
  TextInShutdown(mConsoles.Console);
  TextOutShutdown(mConsoles.Console);
  ShutdownGraphicsOutput();
  // Forgets the handles, the lock and the screen mode together, so the next install starts as a
  // text screen with its input unlocked.
  mConsoles = CONSOLES();
}

bool ConsolesInstalled() {
  return mConsoles.Installed;
}
EFI_HANDLE ConsoleHandle() {
  return mConsoles.Console;
}
EFI_HANDLE PointerHandle() {
  return mConsoles.Pointer;
}

bool ConsoleInputLocked() {
  return mConsoles.InputLocked;
}

std::u16string ConsoleLockPhrase() {
  return mConsoles.LockPhrase;
}

bool ConsoleInGraphicsMode() {
  return mConsoles.Screen == EfiConsoleControlScreenGraphics;
}

void ConsolePoll() {
  if (mPolling || !mConsoles.Installed) {
    return;
  }
  mPolling = true;
  // The destructor clears the flag however the function is left; a flag left set would stop all
  // later polling.
  struct Guard {
    ~Guard() { mPolling = false; }
  } Reset;
  if (WindowOpen()) {
    WindowPoll();
  }
  ScriptAdvance();
}

} // namespace sim
