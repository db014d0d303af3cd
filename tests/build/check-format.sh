#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what
# .clang-format makes of it, naming each such file.
set -u
cd "$1" || exit 2
status=0
while IFS= read -r file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run clang-format -i $file)"
    status=1
  fi
done < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
exit $status
