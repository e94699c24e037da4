#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hash-limit's digests are sha256sum's, file for file, across the edges of
# its buffer (4 KiB here) and with more threads than files need.
#
#   bench/hash_limit_test.sh HASH_LIMIT
set -euo pipefail
limit="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/hash-limit-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/sub dir"
for size in 0 1 4095 4096 4097 12288 100000; do
  head -c "$size" /dev/urandom >"$tree/file-$size"
done
printf 'abc' >"$tree/sub dir/with space"

cd "$tree"
find . -type f -print0 | sort -z >"$work/list"
xargs -0 sha256sum <"$work/list" >"$work/expected"
"$limit" --threads 5 --buffer 4096 --print <"$work/list" >"$work/got" 2>"$work/err"
diff "$work/expected" "$work/got"
grep -qx 'files=8 bytes=124580 threads=5 seconds=[0-9.]*' "$work/err" || {
  cat "$work/err" >&2
  exit 1
}
echo "hash-limit agrees with sha256sum on 8 files"
