# Installs the Debian packages a command needs, when they are missing.
# Sourced by scripts/run and scripts/test.

orn_missing_packages() {
  local missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]:-}"
}

orn_ensure_packages() {
  local missing
  missing=$(orn_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "installing: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

# What the build and the tests need (the dev build compiles the benchmarks too:
# Google Benchmark, and cairo as the graphics kit's yardstick).
ORN_BUILD_PACKAGES=(cmake ninja-build g++ binutils pkg-config clang-format git libgtest-dev libpng-dev zlib1g-dev libsdl2-dev unifont libagg-dev libfreetype-dev fonts-dejavu-core fonts-wqy-microhei liblzma-dev uefitool-cli libmbedtls-dev libjpeg62-turbo-dev libbenchmark-dev libcairo2-dev dnsmasq-base uthash-dev iproute2 python3 nginx-light pppoe python3-scapy)

# What running the benchmarks needs beyond the build: callgrind for the
# driver's share of the boot, python3 for the summary of figures and goals,
# curl and unzip as the download's and the unzip's yardsticks.
ORN_BENCH_PACKAGES=(valgrind python3 curl unzip)

# What the efi build and its qemu tests need: clang and lld-link for the images,
# llvm's archiver and readobj, qemu with Debian's OVMF, mtools for the FAT image,
# and dpkg-source with the unpackers of the C libraries' Debian sources
# (platform/efi/clib/fetch-sources.sh).
ORN_EFI_PACKAGES=(clang lld llvm qemu-system-x86 ovmf mtools dpkg-dev xz-utils bzip2)

# What the fuzz preset needs: clang and its libFuzzer and sanitizer runtimes.
ORN_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
