#!/usr/bin/env bash
# Boots Debian's OVMF under qemu (TCG) from a FAT image that holds the launcher
# as \EFI\BOOT\BOOTX64.EFI and the driver as \orn\OrnSetup.efi, and waits for
# the markers both write to the debug console (port 0x402) and to ConOut (the
# serial log). Fails on a missing marker, a processor exception or a machine
# that does not power off; qemu never outlives the script.
#
#   run-ovmf.sh --launcher OrnLauncher.efi --driver OrnSetup.efi --work DIR [--timeout SECONDS]
set -euo pipefail

LAUNCHER="" DRIVER="" WORK="" TIMEOUT=120
while [ $# -gt 0 ]; do
  case "$1" in
    --launcher) LAUNCHER=$2; shift 2 ;;
    --driver) DRIVER=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    *) echo "run-ovmf: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$LAUNCHER" ] || [ -z "$DRIVER" ] || [ -z "$WORK" ]; then
  echo "usage: run-ovmf.sh --launcher FILE --driver FILE --work DIR [--timeout SECONDS]" >&2
  exit 2
fi
for f in "$LAUNCHER" "$DRIVER"; do
  [ -f "$f" ] || { echo "run-ovmf: no image $f (build the efi preset first)" >&2; exit 2; }
done
for tool in qemu-system-x86_64 mformat mmd mcopy; do
  command -v "$tool" >/dev/null || { echo "run-ovmf: $tool is missing" >&2; exit 2; }
done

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
rm -f "$ESP" "$VARS" "$SERIAL" "$DEBUG"
: >"$SERIAL"
: >"$DEBUG"

# A whole-disk FAT16 volume: the firmware's FAT driver takes it without a partition table.
truncate -s 16M "$ESP"
mformat -i "$ESP" -T 32768 -h 64 -s 32 -v ORNESP ::
mmd -i "$ESP" ::/EFI ::/EFI/BOOT ::/orn
mcopy -i "$ESP" "$LAUNCHER" ::/EFI/BOOT/BOOTX64.EFI
mcopy -i "$ESP" "$DRIVER" ::/orn/OrnSetup.efi
# Every run starts from the variables Debian ships: no boot options left by an earlier run.
cp "$OVMF_VARS" "$VARS"

START=$(date +%s)
qemu-system-x86_64 -machine q35,accel=tcg -m 256 -nodefaults -display none -no-reboot \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$OVMF_CODE" \
  -drive if=pflash,format=raw,unit=1,file="$VARS" \
  -drive if=none,id=esp,format=raw,file="$ESP" -device virtio-blk-pci,drive=esp \
  -serial file:"$SERIAL" \
  -debugcon file:"$DEBUG" -global isa-debugcon.iobase=0x402 \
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
  echo "---- debug console ($DEBUG), last lines"
  tail -n 40 "$DEBUG" | tr -d '\r' || true
  echo "---- serial ($SERIAL), last lines"
  tail -n 40 "$SERIAL" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' | tr -d '\r' || true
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

# wait_for FILE TEXT: until FILE holds TEXT, within the run's time-out.
wait_for() {
  local file=$1 text=$2
  while ! grep -aqF -- "$text" "$file"; do
    exception_seen && fail "processor exception while waiting for '$text'"
    if ! kill -0 "$QEMU" 2>/dev/null; then
      grep -aqF -- "$text" "$file" && break
      fail "qemu ended before '$text'"
    fi
    [ $(($(date +%s) - START)) -lt "$TIMEOUT" ] || fail "time-out (${TIMEOUT}s) waiting for '$text'"
    sleep 0.2
  done
  echo "run-ovmf: $(($(date +%s) - START))s: '$text'"
}

wait_for "$DEBUG" "orn-launcher: started"
wait_for "$DEBUG" "orn-launcher: static constructors: ran"
wait_for "$DEBUG" "orn-setup: driver entry"
# The launcher loads the driver from a file of the system partition, not from
# a firmware volume, so the engine finds no setup data and its entry returns
# Unsupported, cleanly: that is what this stage of the launcher can show.
wait_for "$DEBUG" "orn-setup: engine not started"
wait_for "$DEBUG" "orn-launcher: driver started: Unsupported"
wait_for "$SERIAL" "orn-launcher: driver started: Unsupported"
wait_for "$SERIAL" "orn-setup driver started"
wait_for "$DEBUG" "orn-launcher: done"

# The launcher powers the machine off when it is done.
while kill -0 "$QEMU" 2>/dev/null; do
  [ $(($(date +%s) - START)) -lt "$TIMEOUT" ] || fail "time-out (${TIMEOUT}s) waiting for power-off"
  sleep 0.2
done
exception_seen && fail "processor exception"
echo "run-ovmf: PASS in $(($(date +%s) - START))s"
