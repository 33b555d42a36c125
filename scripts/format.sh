#!/bin/sh
# Applies the project's one style (.clang-format) to every C and C++ file in the tree.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 -r clang-format -i
