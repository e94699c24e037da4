#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the project says its licence in its first lines:
# C++, CMake, Python, shell, the page, and every script with a #! line.
set -euo pipefail
cd "$(dirname "$0")/.."

git rev-parse --git-dir >/dev/null
missing=0
while IFS= read -r -d '' file; do
  case "$file" in
    *.h | *.cc | *.c | *.rs | *.py | *.sh | *.cmake | *.cmake.in | *.html | CMakeLists.txt | */CMakeLists.txt) ;;
    *) head -c 2 "$file" | grep -qa '^#!' || continue ;;
  esac
  if ! head -n 5 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no 'SPDX-License-Identifier: MIT' in the first lines of $file" >&2
    missing=$((missing + 1))
  fi
done < <(git ls-files -z)
[[ $missing -eq 0 ]] || { echo "$missing source files without the licence line" >&2; exit 1; }
echo "every source file carries the licence line"
