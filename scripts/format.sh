#!/usr/bin/env bash
# Applies the project's one style (.clang-format) to every C and C++ file in the tree, or to FILEs.
# --check changes nothing: it names each file that differs from the style and exits with 1.
#
# Usage: scripts/format.sh [--check] [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
style=--style=file:$root/.clang-format

check=false
if [ "${1:-}" = --check ]; then
	check=true
	shift
fi
files=("$@")
if [ "${#files[@]}" = 0 ]; then
	mapfile -t files < <(cd "$root" && git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
		sed "s|^|$root/|")
fi
[ "${#files[@]}" = 0 ] && exit 0

if ! $check; then
	clang-format "$style" -i "${files[@]}"
	exit 0
fi
# One run over all files; clang-format names each differing file in its first complaint about it.
report=$(clang-format "$style" --dry-run -Werror "${files[@]}" 2>&1 >/dev/null) && exit 0
sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
	sort -u | sed "s|^$root/||; s|\$| is not formatted (scripts/format.sh applies the style)|"
exit 1
