#!/usr/bin/env bash
# FORMAT_SCRIPT --check fails on a file that differs from the project's style and names it, and
# passes the same code once formatted.
#
# Usage: format_check_test.sh FORMAT_SCRIPT
set -euo pipefail
format=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int  twice( int x ){\n    return 2*x;\n}\n' >"$work/sample.c"

if output=$("$format" --check "$work/sample.c"); then
	echo "FAIL: a misformatted file passed the check"
	exit 1
fi
grep -qF "$work/sample.c is not formatted" <<<"$output" || {
	echo "FAIL: the check did not name the file: $output"
	exit 1
}
"$format" "$work/sample.c"
"$format" --check "$work/sample.c" || {
	echo "FAIL: the formatted file still fails the check"
	exit 1
}
echo "format check: ok"
