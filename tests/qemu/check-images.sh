#!/usr/bin/env bash
# Checks the efi build's images as a PE loader will see them: PE32+ for x64 of
# the right subsystem, no imports (firmware has no DLLs to bind), relocatable
# (not stripped of relocations, and only base relocations the loader applies:
# 64-bit absolute fix-ups and padding).
#
#   check-images.sh DRIVER.efi LAUNCHER.efi
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-images.sh DRIVER.efi LAUNCHER.efi" >&2; exit 2; }

READOBJ=$(command -v llvm-readobj || command -v llvm-readobj-14 || true)
[ -n "$READOBJ" ] || { echo "check-images: llvm-readobj is missing" >&2; exit 2; }

FAILED=0
bad() {
  echo "check-images: $1: $2" >&2
  FAILED=1
}

# check IMAGE SUBSYSTEM
check() {
  local image=$1 subsystem=$2 headers relocs
  [ -f "$image" ] || { bad "$image" "missing (build the efi preset first)"; return; }
  headers=$("$READOBJ" --file-headers --coff-imports "$image")
  grep -q 'Format: COFF-x86-64' <<<"$headers" || bad "$image" "not a PE32+ image for x64"
  grep -q 'Magic: 0x20B' <<<"$headers" || bad "$image" "not PE32+"
  grep -q "Subsystem: $subsystem " <<<"$headers" || bad "$image" "subsystem is not $subsystem"
  grep -Eq 'ImportTableSize: 0x0$' <<<"$headers" || bad "$image" "has an import table"
  grep -Eq 'DelayImportDescriptorSize: 0x0$' <<<"$headers" || bad "$image" "has delay imports"
  if grep -Eq '^ *(Import|DelayImport) \{' <<<"$headers"; then
    bad "$image" "imports: $(grep -E 'Name: ' <<<"$headers" | tr -s ' ' | paste -sd, -)"
  fi
  if grep -q 'IMAGE_FILE_RELOCS_STRIPPED' <<<"$headers"; then
    bad "$image" "relocations stripped"
  fi
  if grep -Eq 'AddressOfEntryPoint: 0x0$' <<<"$headers"; then
    bad "$image" "no entry point"
  fi
  relocs=$("$READOBJ" --coff-basereloc "$image")
  local types
  types=$( (grep -E '^ *Type: ' <<<"$relocs" || true) | awk '{print $2}' | sort -u | paste -sd' ' -)
  for t in $types; do
    case "$t" in
      DIR64 | ABSOLUTE) ;;
      *) bad "$image" "base relocation of type $t the loader does not apply" ;;
    esac
  done
  echo "check-images: $image: $subsystem, no imports, relocations: ${types:-none}"
}

check "$1" IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER
check "$2" IMAGE_SUBSYSTEM_EFI_APPLICATION
exit $FAILED
