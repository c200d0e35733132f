#!/usr/bin/env bash
# check-format.sh: every C++ file git tracks is as clang-format (.clang-format) writes it; lists the
# files that are not and exits 1. `git ls-files '*.cpp' '*.h' | xargs clang-format -i` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>"$report"; then
    grep -o '^[^:]*\.\(cpp\|h\)' "$report" | sort -u | sed 's/^/check-format: not formatted: /'
    exit 1
fi
echo "check-format: every C++ file is formatted"
