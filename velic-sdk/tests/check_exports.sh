#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
set -eu
lib=$1
expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sed 's/@.*//' | sort -u >"$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols differ from $expected" >&2
  exit 1
fi
echo "$(wc -l <"$actual") symbols, as expected"
