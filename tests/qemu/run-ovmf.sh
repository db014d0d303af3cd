#!/usr/bin/env bash
# Boots Debian's OVMF under qemu (TCG) from a FAT image that holds the launcher
# as \EFI\BOOT\BOOTX64.EFI and the driver's firmware volume as \orn\OrnSetup.fv,
# and follows the markers the launcher and the driver write to the debug
# console (port 0x402): the volume installed, the driver loaded from it and
# started (its strings in the HII database, its protocols installed), the
# post-manager handshake called, POST shown and, by scenario:
#   timeout        a new machine's store: the POST text view (its small logo
#                  and the sign-on line) is on the screen; no key: the wait
#                  times out into a boot of OVMF's BootOrder
#   setup-key      quiet boot set in the store: the boot logo is on the
#                  screen; DEL sent through QMP during POST reaches the setup
#                  request and the graphical setup takes the screen: its
#                  first page matches the hosted board's screenshot of the
#                  same moment (DEL at POST), which the run makes with BOARD
#   tab            quiet boot set in the store: Tab sent through QMP during
#                  POST replaces the logo by the POST text view, with its
#                  sign-on line
#   password-halt  a user password set in the store: the prompt comes at the
#                  sign-on, three wrong passwords typed through QMP stop the
#                  machine with the password box on the screen, and the keys
#                  typed after it are read and dropped: nothing boots
#   kit            the graphics kit's check in place of the driver (the test
#                  images on the ESP ask for it): the fonts' volume nested in
#                  the driver's is served by OVMF, the decoders' checksums in
#                  the debug log are the hosted build's, and the scene on the
#                  screen matches the hosted build's frame
#   front-page     a new machine's store, no key: the boot attempt of OVMF's
#                  front page (UiApp) sends its form set to the driver's
#                  SendForm: Advanced Mode shows OVMF's form as its one menu
#                  item, and Down moves the focus through its rows
#   pointer        setup-key's machine with a USB mouse: in the graphical
#                  setup, QMP's relative movement takes setup's cursor from
#                  the middle of the screen onto the top bar's Hot Keys
#                  button, and a click there opens the hot keys' help; both
#                  screens match the hosted board's after the same move and
#                  click (which the run makes with BOARD)
#   tablet         the same with a USB tablet: QMP's absolute position puts
#                  the cursor on the button
#   linked-form-set  as front-page; then Enter on "Device Manager" opens
#                  that form set, which lives in another package list (the
#                  driver finds it in the HII database), and Esc comes back
#   front-page-tile  as front-page, then the way out of OVMF's form by keys:
#                  Esc and the dialog's Ok bring the start page, and its Boot
#                  Order tile opens the Boot Order page; Esc and Ok there
#                  bring the start page back, and its Exit tile ends the
#                  SendForm: setup frees its pages, UiApp returns and the
#                  next boot option starts, with no processor exception on
#                  the way (every text the help line showed went back to the
#                  pool once)
#   front-page-setting  as linked-form-set; then Device Manager's "iSCSI
#                  Configuration": its initiator name, empty on a new flash,
#                  is typed in by keys; F10 and Ok save it and reset the
#                  machine on the same flash, the launcher,
#                  booted again, logs OVMF's I_NAME variable holding the name,
#                  and the form, opened again, shows it
#   boot-maintenance  as linked-form-set; then Enter on "Boot Maintenance
#                  Manager" opens its main form, filled by its driver (the
#                  time-out's value box on it); its "Boot Options" form's
#                  "Go Back To Main Page" takes the focus, and Enter there
#                  brings the main form back, its "Boot Options" in focus
# The store's variables come from WORK/preset.var (preset.py), which the
# launcher writes before it starts the driver. The screen is looked at
# (check-screen.py) while the guest is paused, so what is checked cannot move
# on meanwhile. Fails on a missing marker, a processor exception or a
# time-out; qemu never outlives the script. The screen checked is kept as
# WORK/post.png.
#
#   run-ovmf.sh --launcher OrnLauncher.efi --volume OrnSetup.fv --work DIR
#               [--scenario timeout|setup-key|tab|password-halt|kit|front-page|pointer|tablet|
#                           linked-form-set|front-page-tile|front-page-setting|
#                           boot-maintenance]
#               [--timeout SECONDS]
#               [--board orn-board]   (setup-key, pointer, tablet: the hosted board to compare with)
set -euo pipefail

LAUNCHER="" VOLUME="" WORK="" SCENARIO=timeout TIMEOUT=120 BOARD=""
while [ $# -gt 0 ]; do
  case "$1" in
    --launcher) LAUNCHER=$2; shift 2 ;;
    --volume) VOLUME=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --scenario) SCENARIO=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --board) BOARD=$2; shift 2 ;;
    *) echo "run-ovmf: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$LAUNCHER" ] || [ -z "$VOLUME" ] || [ -z "$WORK" ]; then
  echo "usage: run-ovmf.sh --launcher FILE --volume FILE --work DIR" \
       "[--scenario timeout|setup-key|tab|password-halt|kit|front-page|pointer|tablet|linked-form-set|front-page-tile|front-page-setting|boot-maintenance]" \
       "[--timeout SECONDS]" >&2
  exit 2
fi
case "$SCENARIO" in
  timeout | setup-key | tab | password-halt | kit | front-page | pointer | tablet | linked-form-set | front-page-tile | front-page-setting | \
    boot-maintenance) ;;
  *) echo "run-ovmf: unknown scenario $SCENARIO" >&2; exit 2 ;;
esac
for f in "$LAUNCHER" "$VOLUME"; do
  [ -f "$f" ] || { echo "run-ovmf: no file $f (build the efi preset first)" >&2; exit 2; }
done
# The pointer scenarios: setup's, with a mouse or a tablet.
POINTER_SCENARIO=""
if [ "$SCENARIO" = pointer ] || [ "$SCENARIO" = tablet ]; then
  POINTER_SCENARIO=$SCENARIO
fi
if { [ "$SCENARIO" = setup-key ] || [ -n "$POINTER_SCENARIO" ]; } && [ ! -x "$BOARD" ]; then
  echo "run-ovmf: $SCENARIO compares with the hosted board: --board orn-board is missing" >&2
  exit 2
fi
for tool in qemu-system-x86_64 mformat mmd mcopy python3; do
  command -v "$tool" >/dev/null || { echo "run-ovmf: $tool is missing" >&2; exit 2; }
done
QMP_TOOL=$(dirname "$0")/qmp.py
PRESET_TOOL=$(dirname "$0")/preset.py
SCREEN_TOOL=$(dirname "$0")/check-screen.py
FRAME_TOOL=$(dirname "$0")/compare-frame.py
# The kit check's inputs and what the hosted build made of them.
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
KIT_IMAGES=("$SOURCE/tests/data/qemu/kit-image.png:image.png"
            "$SOURCE/sim/board/data/badge-2.jpg:image.jpg" "$SOURCE/sim/board/data/badge-1.bmp:image.bmp")
KIT_GOLDEN=$SOURCE/tests/data/gfx/golden-kit-scene.png
KIT_SUMS=$SOURCE/tests/data/qemu/kit-decode-sums.txt
# Where the pointer scenarios move and click: the title of the top bar's
# Hot Keys button at 1024 x 768.
HOT_KEYS_X=871 HOT_KEYS_Y=53
# The password the halt scenario stores, and the wrong ones it types.
PASSWORD="orn pw 7"
WRONG_PASSWORDS=("orn pw" "0rn pw 7" "orn pw 77")

# Debian ships the 4 MiB flash layout, and the older 2 MiB one on some releases.
OVMF_CODE="" OVMF_VARS=""
for pair in OVMF_CODE_4M.fd:OVMF_VARS_4M.fd OVMF_CODE.fd:OVMF_VARS.fd; do
  if [ -f "/usr/share/OVMF/${pair%%:*}" ] && [ -f "/usr/share/OVMF/${pair##*:}" ]; then
    OVMF_CODE=/usr/share/OVMF/${pair%%:*}
    OVMF_VARS=/usr/share/OVMF/${pair##*:}
    break
  fi
done
[ -n "$OVMF_CODE" ] || { echo "run-ovmf: no OVMF firmware in /usr/share/OVMF" >&2; exit 2; }

mkdir -p "$WORK"
ESP=$WORK/esp.img VARS=$WORK/vars.fd SERIAL=$WORK/serial.log DEBUG=$WORK/debug.log
QMP=$WORK/qmp.sock SCREEN=$WORK/post.png SCREEN_PPM=$WORK/post.ppm PRESET=$WORK/preset.var
rm -f "$ESP" "$VARS" "$SERIAL" "$DEBUG" "$QMP" "$SCREEN" "$SCREEN_PPM" "$PRESET"
: >"$SERIAL"
: >"$DEBUG"

# A whole-disk FAT16 volume: the firmware's FAT driver takes it without a partition table.
truncate -s 16M "$ESP"
mformat -i "$ESP" -T 32768 -h 64 -s 32 -v ORNESP ::
mmd -i "$ESP" ::/EFI ::/EFI/BOOT ::/orn
mcopy -i "$ESP" "$LAUNCHER" ::/EFI/BOOT/BOOTX64.EFI
mcopy -i "$ESP" "$VOLUME" ::/orn/OrnSetup.fv
case "$SCENARIO" in
  setup-key | pointer | tablet) python3 "$PRESET_TOOL" "$PRESET" --quiet-boot ;;
  # The text view is looked for between Tab and the boot: a longer POST wait
  # keeps the boot from overtaking the look on a loaded machine.
  tab) python3 "$PRESET_TOOL" "$PRESET" --quiet-boot --post-timeout 20 ;;
  password-halt) python3 "$PRESET_TOOL" "$PRESET" --user-password "$PASSWORD" ;;
esac
if [ -f "$PRESET" ]; then
  mcopy -i "$ESP" "$PRESET" ::/orn/preset.var
fi
if [ "$SCENARIO" = front-page-setting ]; then
  # The variable the setting is stored in, in the debug log at each start.
  printf 'I_NAME\n' >"$WORK/log-variables"
  mcopy -i "$ESP" "$WORK/log-variables" ::/orn/log-variables
fi
if [ "$SCENARIO" = kit ]; then
  mmd -i "$ESP" ::/orn/kit
  for pair in "${KIT_IMAGES[@]}"; do
    mcopy -i "$ESP" "${pair%%:*}" "::/orn/kit/${pair##*:}"
  done
fi
# Every run starts from the variables Debian ships: no boot options left by an earlier run.
cp "$OVMF_VARS" "$VARS"

START=$(date +%s)
# The kit check's machine has a USB mouse: Debian's OVMF has no driver for
# it (nor for a tablet or a PS/2 mouse), so the launcher starts it in the HID
# boot protocol and QMP's relative pointer events move the pointer device;
# so does the pointer scenario's. The tablet scenario's has a USB tablet,
# which the launcher reads by its report descriptor (QMP's absolute events
# span 0..0x7FFF). The other scenarios' machines have none (the launcher's
# still pointer).
POINTING=()
if [ "$SCENARIO" = kit ] || [ "$SCENARIO" = pointer ]; then
  POINTING=(-device qemu-xhci,id=xhci -device usb-mouse,bus=xhci.0)
elif [ "$SCENARIO" = tablet ]; then
  POINTING=(-device qemu-xhci,id=xhci -device usb-tablet,bus=xhci.0)
fi
# The standard VGA gives OVMF a Graphics Output protocol: the POST screen and
# the screendump. For setup-key, pointer and the front-page runs its EDID prefers 1024 x 768,
# the hosted board's display mode, so that setup's screen is drawn at the
# mode the hosted board draws it (and its layout is where the checks look);
# the others keep OVMF's own start-up mode.
DISPLAY_DEVICE=VGA
if [ "$SCENARIO" = setup-key ] || [ "${SCENARIO%-tile}" = front-page ] || [ "$SCENARIO" = linked-form-set ] ||
  [ "$SCENARIO" = front-page-setting ] || [ "$SCENARIO" = boot-maintenance ] ||
  [ -n "$POINTER_SCENARIO" ]; then
  DISPLAY_DEVICE=VGA,edid=on,xres=1024,yres=768
fi
# A reset ends qemu, but where the scenario resets the machine itself.
REBOOT=(-no-reboot)
if [ "$SCENARIO" = front-page-setting ]; then
  REBOOT=()
fi
qemu-system-x86_64 -machine q35,accel=tcg -m 256 -nodefaults -display none "${REBOOT[@]}" \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$OVMF_CODE" \
  -drive if=pflash,format=raw,unit=1,file="$VARS" \
  -drive if=none,id=esp,format=raw,file="$ESP" -device virtio-blk-pci,drive=esp \
  -device "$DISPLAY_DEVICE" "${POINTING[@]}" \
  -serial file:"$SERIAL" \
  -debugcon file:"$DEBUG" -global isa-debugcon.iobase=0x402 \
  -qmp unix:"$QMP",server=on,wait=off \
  </dev/null >"$WORK/qemu.out" 2>&1 &
QEMU=$!

cleanup() {
  if kill -0 "$QEMU" 2>/dev/null; then
    kill "$QEMU" 2>/dev/null || true
    sleep 1
    kill -9 "$QEMU" 2>/dev/null || true
  fi
  wait "$QEMU" 2>/dev/null || true
}
trap cleanup EXIT

show_logs() {
  echo "---- debug console ($DEBUG), orn lines and the last lines"
  grep -a 'orn-' "$DEBUG" | tr -d '\r' | tail -n 60 || true
  echo "...."
  tail -n 20 "$DEBUG" | tr -d '\r' || true
  echo "---- serial ($SERIAL), last lines"
  tail -n 30 "$SERIAL" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tr -d '\r' || true
  echo "---- qemu"
  cat "$WORK/qemu.out" || true
}

fail() {
  echo "run-ovmf: FAIL: $*" >&2
  show_logs >&2
  exit 1
}

exception_seen() {
  grep -aq '!!!! X64 Exception' "$SERIAL" "$DEBUG"
}

elapsed() {
  echo $(($(date +%s) - START))
}

# wait_for TEXT: until the debug console holds TEXT, within the run's time-out.
wait_for() {
  local text=$1
  while ! grep -aqF -- "$text" "$DEBUG"; do
    exception_seen && fail "processor exception while waiting for '$text'"
    if ! kill -0 "$QEMU" 2>/dev/null; then
      grep -aqF -- "$text" "$DEBUG" && break
      fail "qemu ended before '$text'"
    fi
    [ "$(elapsed)" -lt "$TIMEOUT" ] || fail "time-out (${TIMEOUT}s) waiting for '$text'"
    sleep 0.2
  done
  echo "run-ovmf: $(elapsed)s: '$text'"
}

# qmp COMMAND ARGS...: one QMP command (each has its own time-out in qmp.py).
qmp() {
  python3 "$QMP_TOOL" "$QMP" "$@" || fail "QMP $*"
}

# count_of TEXT: how many debug-console lines hold TEXT.
count_of() {
  grep -acF -- "$1" "$DEBUG" || true
}

# wait_for_count TEXT N: until N lines hold TEXT, within the run's time-out.
wait_for_count() {
  local text=$1 wanted=$2
  while [ "$(count_of "$text")" -lt "$wanted" ]; do
    exception_seen && fail "processor exception while waiting for '$text' ($wanted)"
    kill -0 "$QEMU" 2>/dev/null || fail "qemu ended before '$text' ($wanted)"
    [ "$(elapsed)" -lt "$TIMEOUT" ] || fail "time-out (${TIMEOUT}s) waiting for '$text' ($wanted)"
    sleep 0.2
  done
  echo "run-ovmf: $(elapsed)s: '$text' ($wanted)"
}

# take_screen: the screen as it is now, taken while the guest is paused (its
# clock stands still meanwhile); kept as WORK/post.png.
take_screen() {
  qmp stop
  qmp screendump "$SCREEN_PPM"
  qmp screendump "$SCREEN"
  qmp cont
  [ -s "$SCREEN" ] && [ "$(head -c 4 "$SCREEN" | tail -c 3)" = PNG ] || fail "no PNG screendump"
  echo "run-ovmf: $(elapsed)s: screen saved as $SCREEN"
}

# check_screen KIND: the screen take_screen took is what check-screen.py
# expects of KIND (looked at once the scenario's keys are sent: the guest
# runs on meanwhile).
check_screen() {
  python3 "$SCREEN_TOOL" "$SCREEN_PPM" "$1" || fail "the screen is not the $1 (see $SCREEN)"
  rm -f "$SCREEN_PPM"
}

# settled_screen KIND: takes the screen until it is what check-screen.py
# expects of KIND (a key's page is drawn a moment after the key), within the
# run's time-out, and checks the last one taken.
settled_screen() {
  take_screen
  while ! python3 "$SCREEN_TOOL" "$SCREEN_PPM" "$1" >/dev/null 2>&1; do
    [ "$(elapsed)" -lt "$TIMEOUT" ] || break
    exception_seen && fail "processor exception while waiting for the $1"
    sleep 0.5
    take_screen
  done
  check_screen "$1"
}

# The initiator name the front-page-setting scenario types into OVMF's form.
INITIATOR_NAME=iqn.2026-12.org.orn:qemu

# open_iscsi_configuration: from the front page with "Device Manager" in
# focus, Enter opens it and its seventh row, "iSCSI Configuration", is
# opened, its row back in focus.
open_iscsi_configuration() {
  qmp send-key ret
  settled_screen one-form-set-row-1
  for KEY in down down down down down down; do
    qmp send-key "$KEY"
    sleep 0.5
  done
  qmp send-key ret
  echo "run-ovmf: $(elapsed)s: iSCSI Configuration opened"
  settled_screen one-form-set-row-1
}

# hosted_setup_screen [LINE...]: the hosted board's screen at the moment the
# setup-key scenario looks at OVMF's (DEL at POST, setup's first page shown
# and settled), made now by a headless run of the same sources; kept as
# WORK/hosted-setup.png with the run's log beside it. The LINEs of key script
# run after it (the pointer scenario's moves and screenshots).
HOSTED_SCREEN=$WORK/hosted-setup.png
hosted_setup_screen() {
  local keys=$WORK/hosted-setup.keys status=0 line
  rm -f "$HOSTED_SCREEN"
  {
    printf '%s\n' "key Del" "wait-log 60s debug: page: shown 0x7800" "wait 1s" \
      "screenshot $HOSTED_SCREEN"
    for line in "$@"; do
      printf '%s\n' "$line"
    done
    echo halt
  } >"$keys"
  "$BOARD" --headless --quiet --keys "$keys" --until 120s --max-boots 1 \
    --log "$WORK/hosted-setup.log" >"$WORK/hosted-setup.out" 2>&1 || status=$?
  # 3: the script's halt ended the run.
  [ "$status" = 3 ] && [ -s "$HOSTED_SCREEN" ] ||
    fail "the hosted board made no setup screenshot (exit $status, see $WORK/hosted-setup.log)"
  echo "run-ovmf: $(elapsed)s: hosted setup screen saved as $HOSTED_SCREEN"
}

# absent TEXT WHY: fails when the debug console holds TEXT.
absent() {
  if grep -aqF -- "$1" "$DEBUG"; then
    fail "$2"
  fi
}

wait_for "orn-launcher: started"
wait_for "orn-launcher: static constructors: ran"
wait_for "orn-launcher: key-code protocol: Success"
wait_for "orn-launcher: console control: Success"
if [ -f "$PRESET" ]; then
  wait_for "orn-launcher: preset ORNHLXSetup: Success"
fi
if [ "$SCENARIO" = kit ] || [ "$SCENARIO" = pointer ]; then
  wait_for "orn-launcher: USB boot mice 1: Success"
  wait_for "orn-launcher: pointer device over Simple Pointer: Success"
elif [ "$SCENARIO" = tablet ]; then
  wait_for "orn-launcher: USB tablets 1: Success"
  wait_for "orn-launcher: pointer device over Absolute Pointer: Success"
else
  wait_for "orn-launcher: pointer device (still, no pointing device): Success"
fi
wait_for "orn-launcher: volume installed: Success"
wait_for "orn-launcher: nested volumes 1: Success"

if [ "$SCENARIO" = kit ]; then
  wait_for "orn-launcher: kit check"
  wait_for "orn-launcher: kit font from the firmware's volumes: Success"
  wait_for "orn-launcher: kit images: Success"
  wait_for "orn-launcher: kit scene: Success"
  wait_for "orn-launcher: kit scene drawn: Success"
  grep -aF "orn-launcher: kit peak pool" "$DEBUG" | tr -d '\r'
  take_screen
  python3 "$FRAME_TOOL" "$SCREEN_PPM" "$KIT_GOLDEN" 2 20 ||
    fail "the scene on the screen is not the hosted build's frame (see $SCREEN)"
  rm -f "$SCREEN_PPM"
  # The mouse's movements and a click reach the pointer device the driver
  # would poll: from the middle of the screen (the kit check's bounds), where
  # a mouse's pointer starts, a count a pixel.
  read -r SCREEN_W SCREEN_H < <(python3 -c 'import struct, sys
print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' "$SCREEN")
  MOVED_TO="$((SCREEN_W / 2 + 40)),$((SCREEN_H / 2 + 30))"
  qmp pointer-by 40 30
  wait_for "orn-launcher: kit pointer "
  qmp button left down
  wait_for " buttons 1"
  qmp button left up
  wait_for_count " buttons 0" 2
  POINTER_LINES=$(grep -aF "orn-launcher: kit pointer " "$DEBUG" | tr -d '\r' | sed 's/.*kit pointer //' |
                  paste -sd';' -)
  echo "run-ovmf: pointer device latched: $POINTER_LINES"
  [ "$POINTER_LINES" = "$MOVED_TO buttons 0;$MOVED_TO buttons 1;$MOVED_TO buttons 0" ] ||
    fail "the mouse's move and click did not reach the pointer device as ($MOVED_TO), press, release"
  grep -aF "orn-launcher: kit decode " "$DEBUG" | tr -d '\r' >"$WORK/kit-decode-sums.txt"
  diff -u "$KIT_SUMS" "$WORK/kit-decode-sums.txt" ||
    fail "the decoders' checksums on OVMF are not the hosted build's"
  qmp send-key ret
  wait_for "orn-launcher: kit check: key"
  wait_for "orn-launcher: done"
  absent "orn-setup: driver entry" "the driver was started in the kit check"
  exception_seen && fail "processor exception"
  # The launcher powers the machine off after the check; qemu may be gone already.
  if kill -0 "$QEMU" 2>/dev/null; then
    python3 "$QMP_TOOL" "$QMP" quit 2>/dev/null || true
  fi
  echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
  exit 0
fi
wait_for "orn-launcher: driver file: Success"
wait_for "orn-launcher: driver loaded: Success"
wait_for "orn-launcher: driver strings: on the image handle"
wait_for "orn-setup: driver entry"

if [ "$SCENARIO" = password-halt ]; then
  # The prompt comes from the sign-on, inside the driver's start: each wrong
  # entry but the last shows its error until Enter.
  wait_for "orn-setup: password prompt"
  for I in 0 1 2; do
    qmp type "${WRONG_PASSWORDS[$I]}\\n"
    wait_for_count "orn-setup: password wrong" $((I + 1))
    if [ "$I" -lt 2 ]; then
      qmp send-key ret
    fi
  done
  wait_for "orn-setup: stopped after wrong passwords"
  take_screen
  check_screen password-box
  # The right password now opens nothing: the stopped machine reads each key
  # and drops it.
  qmp type "$PASSWORD\\n"
  wait_for_count "orn-setup: stopped, key ignored" $((${#PASSWORD} + 1))
  exception_seen && fail "processor exception"
  absent "orn-launcher: driver started" "the driver's start went on after the stop"
  absent "orn-setup: engine started" "the engine's start went on after the stop"
  absent "orn-launcher: ready to boot" "a stopped machine attempted a boot"
  absent "orn-setup: EnterGraphicalSetup" "a stopped machine entered setup"
  python3 "$QMP_TOOL" "$QMP" quit || fail "QMP quit"
  echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
  exit 0
fi

wait_for "orn-setup: engine started"
# OVMF offers the variable policy protocol, but a driver that a boot option
# loads comes after EndOfDxe, when OVMF has locked the policy interface: the
# driver finds it and is refused, and says so (a board that dispatches it in
# DXE has its record locked; the hosted board's tests show that).
wait_for "orn-setup: password record lock: policy interface already locked"
wait_for "orn-launcher: driver started: Success"
wait_for "orn-launcher: driver strings: in the HII database"
wait_for "orn-launcher: post manager: Success"
wait_for "orn-launcher: form browser: Success"
wait_for "orn-launcher: handshake: calling"
CALLED=$(elapsed)
# The POST screen was drawn by the sign-on, in the driver's start; the POST
# wait keeps it until the boot attempt.
take_screen
if [ "$SCENARIO" = tab ]; then
  # The key goes first and the logo is checked on the screen taken before it:
  # on a loaded machine the check alone can outlast the 3-s POST wait.
  qmp send-key tab
  echo "run-ovmf: $(elapsed)s: Tab sent"
  check_screen logo
  wait_for "orn-setup: logo dismissed"
  # The text view is drawn after the line is written: look again until it is
  # on the screen, within the run's time-out.
  take_screen
  while ! python3 "$SCREEN_TOOL" "$SCREEN_PPM" text-view >/dev/null 2>&1; do
    [ "$(elapsed)" -lt "$TIMEOUT" ] || break
    sleep 0.5
    take_screen
  done
fi
if [ "$SCENARIO" = setup-key ] || [ -n "$POINTER_SCENARIO" ]; then
  # The keyboard driver queues the key; the handshake's key check takes it
  # during the POST wait the launcher set.
  qmp send-key delete
  echo "run-ovmf: $(elapsed)s: DEL sent"
fi
# A new machine shows the POST text view, quiet boot the logo.
if [ "$SCENARIO" = setup-key ] || [ -n "$POINTER_SCENARIO" ]; then
  check_screen logo
  wait_for "orn-setup: EnterGraphicalSetup"
  # The launcher's pointer device lets the graphical setup take the screen;
  # it stays there, so the scenario ends in it.
  wait_for "orn-setup: graphical setup running"
fi
if [ -n "$POINTER_SCENARIO" ]; then
  sleep 1
  if [ "$SCENARIO" = tablet ]; then
    qmp pointer-at $HOT_KEYS_X $HOT_KEYS_Y 1024 768
  else
    # Setup shows its cursor in the middle of the screen, and the mouse's
    # pointer starts there: the move takes its tip to the button's title.
    qmp pointer-by $((HOT_KEYS_X - 512)) $((HOT_KEYS_Y - 384))
  fi
  echo "run-ovmf: $(elapsed)s: pointer moved"
  sleep 1
  take_screen
  cp "$SCREEN" "$WORK/hover.png"
  HOVER_PPM=$WORK/hover.ppm
  mv "$SCREEN_PPM" "$HOVER_PPM"
  qmp button left down
  qmp button left up
  echo "run-ovmf: $(elapsed)s: clicked"
  sleep 1
  take_screen
  exception_seen && fail "processor exception"
  python3 "$QMP_TOOL" "$QMP" quit || fail "QMP quit"
  hosted_setup_screen "move $HOT_KEYS_X $HOT_KEYS_Y" "wait 1s" "screenshot $WORK/hosted-hover.png" \
    "click $HOT_KEYS_X $HOT_KEYS_Y" "wait 1s" "screenshot $WORK/hosted-help.png"
  # The button lit under the cursor, the cursor on its title (not the tip
  # below it, which shows after a delay of its own).
  python3 "$FRAME_TOOL" --whole --region 830,36,130,46 "$HOVER_PPM" "$WORK/hosted-hover.png" 12 20 ||
    fail "the cursor is not on the Hot Keys button as on the hosted board (see $WORK/hover.png)"
  # The help the click opened; the text of its keys is the same on both.
  python3 "$FRAME_TOOL" --whole --region 200,236,560,330 "$SCREEN_PPM" "$WORK/hosted-help.png" 8 200 ||
    fail "the click did not open the hot keys' help as on the hosted board (see $SCREEN)"
  echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
  exit 0
fi
if [ "$SCENARIO" = setup-key ]; then
  # The pool the driver (and the firmware for it) holds at setup's first frame.
  wait_for "orn-launcher: pool peak"
  grep -aF "orn-launcher: pool peak" "$DEBUG" | tr -d '\r'
  sleep 1
  exception_seen && fail "processor exception"
  absent "orn-launcher: ready to boot" "the boot came while setup had the screen"
  take_screen
  python3 "$QMP_TOOL" "$QMP" quit || fail "QMP quit"
  hosted_setup_screen
  # The same drawing code on both sides: only edge pixels whose coverage
  # rounds the other way may differ by more than a little. OVMF has none of
  # the board's form sets, sensors or its clock, so what both boards draw
  # alike is Advanced Mode's frame: the version line, the monitor panel's
  # headings and the bottom bar; and the pointer, whose ground is the form
  # area (a shade darker by 9 without the hosted board's rows behind it).
  python3 "$FRAME_TOOL" --whole --region 20,48,360,20 --region 840,84,184,60 \
    --region 0,700,1024,68 "$SCREEN_PPM" "$HOSTED_SCREEN" 8 200 ||
    fail "OVMF's setup frame ($SCREEN) is not the hosted board's ($HOSTED_SCREEN)"
  python3 "$FRAME_TOOL" --whole --region 480,330,80,100 "$SCREEN_PPM" "$HOSTED_SCREEN" 12 20 ||
    fail "OVMF's pointer ($SCREEN) is not the hosted board's ($HOSTED_SCREEN)"
  echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
  exit 0
elif [ "$SCENARIO" = tab ]; then
  # Taken once the text view replaced the logo.
  check_screen text-view
else
  check_screen text-view
fi
wait_for "orn-launcher: ready to boot, BootCurrent"
# Without a key the boot waits out the POST time-out the launcher set (3 s;
# whole seconds here, so at least 2 apart): a handshake that skipped the wait
# would give a key no chance.
if [ "$SCENARIO" = timeout ] && [ $(($(elapsed) - CALLED)) -lt 2 ]; then
  fail "the boot attempt came without the POST wait"
fi
# line_of TEXT: the debug-console line TEXT first appears on (0: nowhere).
line_of() {
  grep -anF -- "$1" "$DEBUG" | head -n 1 | cut -d: -f1 | grep . || echo 0
}
BOOT_LINE=$(line_of "orn-launcher: ready to boot, BootCurrent")
SETUP_LINE=$(line_of "orn-setup: EnterGraphicalSetup")
# The handshake goes back to setup once every option has failed to boot:
# only a request before the first boot attempt is the key's (or a fault).
if [ "$SCENARIO" = timeout ] && [ "$SETUP_LINE" != 0 ] && [ "$SETUP_LINE" -lt "$BOOT_LINE" ]; then
  fail "setup was entered without a key"
fi
if [ "$SCENARIO" = setup-key ] && [ "$SETUP_LINE" -gt "$BOOT_LINE" ]; then
  fail "the boot attempt came before the setup request"
fi
# The first attempt boots the first option of OVMF's BootOrder.
FIRST=$(grep -aF "orn-launcher: BootOrder: Boot" "$DEBUG" | head -n 1 |
  sed 's/.*BootOrder: Boot\([0-9A-F]*\).*/\1/')
grep -aF "orn-launcher: ready to boot, BootCurrent" "$DEBUG" | head -n 1 | grep -qF "BootCurrent $FIRST" ||
  fail "the first boot attempt is not Boot$FIRST, the first of BootOrder"
echo "run-ovmf: first boot attempt: Boot$FIRST"
if [ "${SCENARIO%-tile}" = front-page ] || [ "$SCENARIO" = linked-form-set ] ||
  [ "$SCENARIO" = front-page-setting ] || [ "$SCENARIO" = boot-maintenance ]; then
  # Debian's new machine boots OVMF's front page (UiApp) first; it sends its
  # form set to the Form Browser 2 protocol, which is the driver's: the
  # graphical setup takes the screen with OVMF's form in Advanced Mode.
  grep -aF "orn-launcher: BootOrder: Boot$FIRST " "$DEBUG" | grep -qF '"UiApp"' ||
    fail "the first boot option is not OVMF's front page"
  wait_for "orn-setup: EnterGraphicalSetup"
  wait_for "orn-setup: graphical setup running"
  sleep 2
  take_screen
  check_screen one-form-set
  if [ "$SCENARIO" != front-page-tile ]; then
    # Down moves the focus from the language row to the third, "Device Manager".
    qmp send-key down
    echo "run-ovmf: $(elapsed)s: Down sent"
    settled_screen one-form-set-row-3
  else
    # Esc asks whether to quit unsaved, with Ok in front; Ok brings the start
    # page, whose fourth tile is Boot Order. Each focus move gave the help
    # line a text of its own.
    qmp send-key esc
    echo "run-ovmf: $(elapsed)s: Esc sent"
    settled_screen quit-dialog
    qmp send-key ret
    settled_screen start-page
    for KEY in right right right; do
      qmp send-key "$KEY"
      sleep 0.5
    done
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: the Boot Order tile pressed"
    settled_screen boot-order-page
    # Esc and Ok there bring the start page back; its Exit tile, right of the
    # one in front, ends the SendForm: setup frees its pages, UiApp returns,
    # and the next option of BootOrder is booted.
    qmp send-key esc
    settled_screen quit-dialog
    qmp send-key ret
    settled_screen start-page
    qmp send-key right
    sleep 0.5
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: the Exit tile pressed"
    wait_for_count "orn-launcher: ready to boot, BootCurrent" 2
    sleep 1
  fi
  exception_seen && fail "processor exception"
  if [ "$SCENARIO" = front-page-setting ]; then
    # "Device Manager", then its seventh row, "iSCSI Configuration": OVMF's
    # iSCSI driver keeps the initiator name it is given in its I_NAME
    # variable. Debian's new flash has none, so the name's box is empty.
    wait_for "orn-setup: linked form sets loaded"
    open_iscsi_configuration
    take_screen
    check_screen question-value-empty
    # Enter edits the name, typed key by key; Enter again takes it and hands
    # it to the driver's callback.
    qmp send-key down
    sleep 1
    qmp send-key ret
    sleep 1
    qmp type "$INITIATOR_NAME"
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: initiator name typed"
    sleep 2
    take_screen
    cp "$SCREEN" "$WORK/chosen.png"
    exception_seen && fail "processor exception"
    # F10 asks to save and reset, Ok in front: the save hands the form's
    # values to the iSCSI driver, which stores the name, and setup resets
    # the machine on the same flash. The launcher, booted again, logs the
    # variable as the store kept it, and the form shows the name again.
    qmp send-key f10
    settled_screen quit-dialog
    cp "$SCREEN" "$WORK/save-dialog.png"
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: saved"
    wait_for_count "orn-launcher: variable I_NAME = " 2
    KEPT=$(grep -aF "orn-launcher: variable I_NAME = " "$DEBUG" | tail -n 1 | tr -d '\r' |
      sed 's/.* = //')
    echo "run-ovmf: I_NAME after the reset: $KEPT"
    WANTED=$(printf '%s' "$INITIATOR_NAME" | od -An -tx1 | tr -d ' \n')
    [ "${KEPT,,}" = "$WANTED" ] || [ "${KEPT,,}" = "${WANTED}00" ] ||
      fail "OVMF did not keep the initiator name typed in its form (I_NAME $KEPT, see $WORK/chosen.png)"
    wait_for_count "orn-setup: graphical setup running" 2
    wait_for_count "orn-setup: linked form sets loaded" 2
    sleep 1
    qmp send-key down
    settled_screen one-form-set-row-3
    open_iscsi_configuration
    take_screen
    cp "$SCREEN" "$WORK/kept.png"
    check_screen question-value-shown
    exception_seen && fail "processor exception"
  fi
  if [ "$SCENARIO" = linked-form-set ]; then
    # "Device Manager" links by GUID into a form set of another package list,
    # which UiApp does not hand over: the driver found it in the database.
    wait_for "orn-setup: linked form sets loaded"
    # Enter opens its form, focused on the row back to the front page.
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: Enter sent"
    settled_screen one-form-set-row-1
    cp "$SCREEN" "$WORK/linked.png"
    # Esc goes back to the front page, its link in focus again.
    qmp send-key esc
    echo "run-ovmf: $(elapsed)s: Esc sent"
    settled_screen one-form-set-row-3
    exception_seen && fail "processor exception"
  fi
  if [ "$SCENARIO" = boot-maintenance ]; then
    # "Boot Maintenance Manager", two rows below "Device Manager", links by
    # GUID with form id 0: its form set's first form, which its driver fills
    # when it opens (its boot-next value and its time-out among the rows).
    wait_for "orn-setup: linked form sets loaded"
    for KEY in down down; do
      qmp send-key "$KEY"
      sleep 0.5
    done
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: Boot Maintenance Manager opened"
    settled_screen form-values
    cp "$SCREEN" "$WORK/boot-maintenance.png"
    # Its "Boot Options" form: the row under the row back, "Go Back To Main
    # Page", is a link like any other and takes the focus.
    qmp send-key down
    sleep 0.5
    qmp send-key ret
    sleep 1
    qmp send-key down
    settled_screen one-form-set-row-2
    cp "$SCREEN" "$WORK/boot-options.png"
    qmp send-key ret
    echo "run-ovmf: $(elapsed)s: Go Back To Main Page pressed"
    settled_screen form-values-row-2
    exception_seen && fail "processor exception"
  fi
  python3 "$QMP_TOOL" "$QMP" quit || fail "QMP quit"
  echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
  exit 0
fi
# The booted option may be one that waits for a user (OVMF's front page):
# the run ends here, after a last look for faults.
sleep 0.5
exception_seen && fail "processor exception"
# Only the launcher starts the driver; the firmware's dispatcher must not start another.
ENTRIES=$(grep -acF "orn-setup: driver entry" "$DEBUG" || true)
[ "$ENTRIES" = 1 ] || fail "the driver was started $ENTRIES times"
# A later option may boot the system partition's own loader, which is the
# launcher again: it says so and powers the machine off by itself.
if kill -0 "$QEMU" 2>/dev/null; then
  if ! python3 "$QMP_TOOL" "$QMP" quit; then
    kill -0 "$QEMU" 2>/dev/null && fail "QMP quit"
  fi
fi
if grep -qaF "orn-launcher: started by the handshake's boot attempt" "$DEBUG"; then
  echo "run-ovmf: $(elapsed)s: a boot attempt started the system partition's loader"
fi
echo "run-ovmf: PASS ($SCENARIO) in $(elapsed)s"
