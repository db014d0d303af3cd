// orn-board command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "sim/gop/Gop.h"
#include "sim/runner/BoardPassword.h"
#include "sim/board/Board.h"
#include "sim/runner/Runner.h"

// Sanitizer builds: the session bus library that SDL's video start-up uses
// keeps a block it never frees; that is not ours to report.
extern "C" const char *__lsan_default_suppressions() {
  // The leak checker's runtime calls this hook by its C name, hence extern "C". Each line of the
  // returned text is one suppression, here matching leaks whose stack passes through that library.
  return "leak:libdbus-1.so\n";
}
extern "C" const char *__lsan_default_options() {
  // Stops the checker from printing its table of matched suppressions at exit, which would
  // otherwise mix into the program's own output.
  return "print_suppressions=0";
}

namespace {

// Goes to stdout when help was asked for and to stderr after an unknown option, so the caller
// picks the stream.
void Usage(FILE *Out) {
  // The exit codes at the end of this text repeat what ExitCodeFor returns, so a change there has
  // to be made here too.
  std::fprintf(
      Out, "usage: orn-board [options]\n"
           "  --board DIR        board folder (default: the built-in default board)\n"
           "  --state DIR        keep the variable store and disks in DIR between runs\n"
           "  --headless         run without a window, on the virtual clock\n"
           "  --window           show the screen in a window, on the real clock\n"
           "                     (default: a window when a display is present)\n"
           "  --keys FILE        play a key and pointer script (docs/key-scripts.md)\n"
           "  --screenshot PATH  write the screen as a PNG at the end of each boot\n"
           "  --post-screenshot PATH\n"
           "                     write the POST screen as a PNG when the boot wait ends\n"
           "  --text-mirror      draw the text screen on this terminal\n"
           "  --until DURATION   time limit of one boot: 30s, 500ms, 2m (a bare number\n"
           "                     is milliseconds); virtual time headless, real time in a window\n"
           "  --max-boots N      resets followed before stopping (default 8)\n"
           "  --capsule FILE     the first boot is a flash update boot (boot mode 0x12)\n"
           "                     with FILE handed over as a capsule (docs/flash-update.md)\n"
           "  --flash-update-boot\n"
           "                     the first boot is a flash update boot, without a capsule\n"
           "  --recovery-boot    the first boot is a recovery boot (boot mode 0x20)\n"
           "  --volume KIND=DIR  one more volume over the host folder DIR: KIND is usb,\n"
           "                     usb-bridge (a stick behind a PCI bridge), sata or cdrom\n"
           "  --no-stick         leave out the board's USB stick\n"
           "  --no-efi-shell     the board variant whose firmware volume lacks the EFI\n"
           "                     shell (the USB stick's shell.efi is left; docs/efi-shell.md)\n"
           "  --net-interface NAME\n"
           "                     a network device on the Linux interface NAME (inside a\n"
           "                     network namespace made by tests/net/support/in-netns.sh)\n"
           "  --log PATH         write the log to PATH\n"
           "  --quiet            do not print the log\n"
           "  --set-password user|admin\n"
           "                     read a password from standard input, store it in the\n"
           "                     --state folder's variables (empty: clear it), and exit\n"
           "exit codes: 0 booted, 2 reset, 3 halted, 4 time limit,\n"
           "            1 the board could not be set up\n");
}

/// A line of standard input, not echoed when it is a terminal.
std::string ReadSecretLine() {
  termios Saved = {};
  // Both tests must pass: without the saved settings there would be nothing to restore after the
  // read. Piped input takes the other path, with no prompt and no terminal changes.
  bool Terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved) == 0;
  if (Terminal) {
    // The prompt goes to stderr, which leaves stdout to the result message.
    std::fprintf(stderr, "password: ");
    termios Quiet = Saved;
    Quiet.c_lflag &= ~(tcflag_t)ECHO;
    // TCSAFLUSH also throws away input typed before the prompt, so stray earlier keys do not
    // become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet);
  }
  std::string Line;
  std::getline(std::cin, Line);
  if (Terminal) {
    // The saved settings have to go back before returning, or the shell would be left without
    // echo. The newline after it stands in for the Enter key that was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
    std::fprintf(stderr, "\n");
  }
  // A line ending in CR LF leaves its CR here, since getline removes only the LF. SetBoardPassword
  // would refuse it as a character below 0x20.
  if (!Line.empty() && Line.back() == '\r') {
    Line.pop_back();
  }
  return Line;
}

// Returns the process exit code. The account word is checked before anything is read, so a wrong
// one fails without a prompt.
int SetPassword(const std::string &StateDir, const std::string &Whose) {
  if (Whose != "user" && Whose != "admin") {
    std::fprintf(stderr, "orn-board: --set-password takes user or admin, not '%s'\n",
                 Whose.c_str());
    return 1;
  }
  std::string Text = ReadSecretLine();
  std::string Error;
  bool Done = sim::SetBoardPassword(
      StateDir, Whose == "user" ? sim::BoardPasswordKind::User : sim::BoardPasswordKind::Admin,
      Text, &Error);
  bool Cleared = Text.empty();
  // The text is overwritten before the result is looked at, so success and failure both pass
  // through it. The volatile pointer keeps the compiler from dropping writes to a string that is
  // not read again.
  volatile char *Secret = Text.data();
  for (size_t I = 0; I < Text.size(); I++) {
    Secret[I] = 0;
  }
  if (!Done) {
    std::fprintf(stderr, "orn-board: the board could not be set up: %s\n", Error.c_str());
    return 1;
  }
  std::printf("orn-board: %s password %s in %s\n", Whose.c_str(), Cleared ? "cleared" : "set",
              StateDir.c_str());
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  sim::RunnerOptions Options;
  // Auto is settled only after all arguments are read; of several display options the last one
  // counts.
  enum { Auto, Window, Headless } Display = Auto;
  std::string PasswordOf;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    // Takes the following argument and moves the loop's own index past it, so call it once per
    // option. The argument is taken as it stands, even if it begins with dashes.
    auto Value = [&](const char *Name) -> std::string {
      if (I + 1 >= Argc) {
        std::fprintf(stderr, "orn-board: %s needs a value\n", Name);
        std::exit(1);
      }
      return Argv[++I];
    };
    if (Arg == "--board") {
      Options.BoardDir = Value("--board");
    } else if (Arg == "--state") {
      Options.StateDir = Value("--state");
    } else if (Arg == "--headless") {
      Display = Headless;
    } else if (Arg == "--window") {
      Display = Window;
    } else if (Arg == "--keys") {
      Options.KeysPath = Value("--keys");
    } else if (Arg == "--screenshot") {
      Options.ScreenshotPath = Value("--screenshot");
    } else if (Arg == "--post-screenshot") {
      Options.PostScreenshotPath = Value("--post-screenshot");
    } else if (Arg == "--text-mirror") {
      Options.TextMirror = true;
    } else if (Arg == "--until") {
      std::string Text = Value("--until");
      if (!sim::ParseDuration(Text, &Options.Until100ns)) {
        std::fprintf(stderr, "orn-board: bad duration '%s'\n", Text.c_str());
        return 1;
      }
    } else if (Arg == "--max-boots") {
      std::string Text = Value("--max-boots");
      char *End = nullptr;
      long N = std::strtol(Text.c_str(), &End, 10);
      // Refuses an empty text, trailing characters ("12x" stops at the x) and anything outside 1
      // to 1000. A number too big for long comes back as LONG_MAX or LONG_MIN and fails the range
      // too, so the cast to int loses nothing.
      if (End == Text.c_str() || *End != 0 || N < 1 || N > 1000) {
        std::fprintf(stderr, "orn-board: bad boot count '%s'\n", Text.c_str());
        return 1;
      }
      Options.MaxBoots = (int)N;
    } else if (Arg == "--capsule") {
      Options.CapsulePath = Value("--capsule");
      // Applies to the first boot only: RunBoard clears the mode and the capsule path after a
      // reset.
      Options.FirstBootMode = 0x12;
    } else if (Arg == "--flash-update-boot") {
      Options.FirstBootMode = 0x12;
    } else if (Arg == "--recovery-boot") {
      Options.FirstBootMode = 0x20;
    } else if (Arg == "--volume") {
      std::string Text = Value("--volume");
      // Splits at the first equals sign, so "usb=/tmp/a=b" gives kind usb and folder /tmp/a=b. A
      // text with no sign or with nothing after it is refused.
      size_t Equals = Text.find('=');
      std::string Kind = Text.substr(0, Equals);
      if (Equals == std::string::npos || Equals + 1 == Text.size() ||
          sim::ExtraVolumePath(Kind, 0).empty()) {
        std::fprintf(stderr, "orn-board: bad volume '%s' (KIND=DIR)\n", Text.c_str());
        return 1;
      }
      Options.Volumes.emplace_back(Kind, Text.substr(Equals + 1));
    } else if (Arg == "--no-stick") {
      Options.NoStick = true;
    } else if (Arg == "--no-efi-shell") {
      Options.NoEfiShell = true;
    } else if (Arg == "--net-interface") {
      Options.NetInterfaces.push_back(Value("--net-interface"));
    } else if (Arg == "--log") {
      Options.LogPath = Value("--log");
    } else if (Arg == "--set-password") {
      PasswordOf = Value("--set-password");
    } else if (Arg == "--quiet") {
      // Silences only the printed log; a file given with --log still receives each line.
      Options.Echo = false;
    } else if (Arg == "--help" || Arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "orn-board: unknown option '%s'\n", Arg.c_str());
      Usage(stderr);
      return 1;
    }
  }
  // Handled after the loop so that --state may follow --set-password on the command line. No board
  // is booted on this path.
  if (!PasswordOf.empty()) {
    if (Options.StateDir.empty()) {
      std::fprintf(stderr, "orn-board: --set-password needs --state DIR\n");
      return 1;
    }
    return SetPassword(Options.StateDir, PasswordOf);
  }
  if (Display == Window) {
    std::string Error;
    // An explicit --window that fails ends the program here, whereas RunBoard by itself would fall
    // back to running headless.
    if (!sim::OpenWindow(&Error)) {
      std::fprintf(stderr, "orn-board: cannot open a window: %s\n", Error.c_str());
      return 1;
    }
    Options.Headless = false;
  } else {
    Options.Headless = Display == Headless || !sim::WindowAvailable();
  }
  // Every boot of this program starts the driver afresh, as a machine's reset does.
  Options.BootInChildProcess = true;
  // The child process setting takes effect only in headless runs; with a window RunBoard boots in
  // this process.
  sim::RunOutcome Outcome = sim::RunBoard(Options);
  if (Outcome.SetupFailed) {
    std::fprintf(stderr, "orn-board: the board could not be set up: %s\n", Outcome.Error.c_str());
  } else {
    // Indexed by the outcome's kind, so the order must follow that enum's values.
    static const char *const Names[] = {"booted", "reset", "halted", "time limit"};
    const char *Name = Names[Outcome.Kind];
    // A detail that merely repeats the name is left out. A halt with the detail "no option booted"
    // on the first boot prints "halted: no option booted after 1 boot(s)".
    bool Detail = !Outcome.Detail.empty() && Outcome.Detail != Name;
    std::printf("orn-board: %s%s%s after %d boot(s)\n", Name, Detail ? ": " : "",
                Detail ? Outcome.Detail.c_str() : "", Outcome.Boots);
  }
  if (!Options.LogPath.empty()) {
    std::printf("orn-board: log written to %s\n", Options.LogPath.c_str());
  }
  // A failed set-up gives 1 whatever the kind; a run that uses up its boots on resets gives 2.
  return sim::ExitCodeFor(Outcome);
}
