#!/usr/bin/env bash
# Fetches the Debian source packages of the C libraries the efi build compiles
# freestanding (FreeType, libpng, zlib, liblzma) and unpacks each into a folder
# of its own name. The source entries are the machine's own apt sources, turned
# into deb-src entries in a private apt configuration under the cache folder:
# the machine's apt configuration is read, never changed. apt checks what it
# downloads against the signed release files of those entries.
#
#   fetch-sources.sh CACHE_DIR NAME=SOURCE_PACKAGE...
#
# A package already unpacked in CACHE_DIR/src/NAME is kept as it is, so a
# second build fetches nothing. When the security pool lists a version whose
# source it does not hold, the release's version is taken.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: fetch-sources.sh CACHE_DIR NAME=SOURCE_PACKAGE..." >&2; exit 2; }
CACHE=$1
shift

missing=()
for pair in "$@"; do
  [ -f "$CACHE/src/${pair%%=*}/.orn-unpacked" ] || missing+=("$pair")
done
[ ${#missing[@]} -eq 0 ] && exit 0

APT_DIR=$CACHE/apt
mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" \
         "$CACHE/dl" "$CACHE/src"
rm -f "$APT_DIR"/sources.list.d/*

# One-line entries: "deb [options] uri suite components" becomes deb-src.
n=0
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  n=$((n + 1))
  sed -nE 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p; t; /^[[:space:]]*deb-src[[:space:]]/p' "$list" \
    >"$APT_DIR/sources.list.d/$n.list"
done
# deb822 entries: a stanza of binary packages becomes one of sources; the
# rest of it (and "Enabled: no") stays as it is.
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  n=$((n + 1))
  sed -E '/^Types:/{/[[:space:]]deb([[:space:]]|$)/s/^Types:.*/Types: deb-src/}' \
    "$sources" >"$APT_DIR/sources.list.d/$n.sources"
done
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "$APT_DIR/sources.list.d"; then
  echo "fetch-sources: the machine's apt sources have no entry to take source packages from" >&2
  exit 1
fi

APT=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
     -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache" -o Debug::NoLocking=1
     -o APT::Sandbox::User=root)
"${APT[@]}" update >"$APT_DIR/update.log" 2>&1 || { cat "$APT_DIR/update.log" >&2; exit 1; }

# The release suite: the first suite of the entries that names no pocket
# (bookworm, not bookworm-updates or bookworm-security).
release=$(sed -nE 's/^[[:space:]]*deb-src[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+([^[:space:]/-]+)[[:space:]].*/\2/p;
                   s/^Suites:[[:space:]]*//p' "$APT_DIR"/sources.list.d/* |
          tr ' ' '\n' | grep -vE -- '-|^$' | head -n 1 || true)

for pair in "${missing[@]}"; do
  name=${pair%%=*}
  package=${pair#*=}
  rm -rf "$CACHE/dl/$name" "$CACHE/src/$name"
  mkdir -p "$CACHE/dl/$name"
  if ! (cd "$CACHE/dl/$name" && "${APT[@]}" source --download-only "$package") \
      >"$CACHE/dl/$name.log" 2>&1; then
    [ -n "$release" ] || { cat "$CACHE/dl/$name.log" >&2; exit 1; }
    echo "fetch-sources: $package: the newest source is not in the pool, taking $release's"
    rm -rf "$CACHE/dl/$name" && mkdir -p "$CACHE/dl/$name"
    (cd "$CACHE/dl/$name" && "${APT[@]}" source --download-only "$package/$release") \
      >"$CACHE/dl/$name.log" 2>&1 || { cat "$CACHE/dl/$name.log" >&2; exit 1; }
  fi
  dsc=$(ls "$CACHE/dl/$name"/*.dsc)
  dpkg-source -x "$dsc" "$CACHE/src/$name" >>"$CACHE/dl/$name.log" 2>&1 ||
    { cat "$CACHE/dl/$name.log" >&2; exit 1; }
  rm -f "$CACHE"/src/*.tar.* "$CACHE"/src/*.asc
  echo "$(basename "$dsc" .dsc)" >"$CACHE/src/$name/.orn-unpacked"
  echo "fetch-sources: $(basename "$dsc" .dsc) unpacked"
done
