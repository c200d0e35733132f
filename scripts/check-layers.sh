#!/usr/bin/env bash
# Checks that every include in Sources runs down the layers, never up or across:
#
#   Shell → the screens (Storage, Cleanup, Applications) → Widgets → State and Kit → Platform → MorvoCore
#
# A file in Sources/Morvo/<Layer>/ may include its own folder and any layer below it; folders of
# one rank do not include one another. So the screens stay apart, and State (what the application
# knows and does) and Kit (how things look) stay apart too: only views, which sit above both, put a
# state's values into pictures and words. Widgets, the generic pieces the screens share, sits above
# Kit but never includes State, so that it stays free of what the application knows.
# Sources/MorvoCore includes neither Qt nor anything under Morvo/.
# A source file outside the layer folders is itself an error, so a new folder cannot slip by.
# Prints each offending include as file:line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
        Shell) echo 5 ;;
        Storage | Cleanup | Applications) echo 4 ;;
        Widgets) echo 3 ;;
        State | Kit) echo 2 ;;
        Platform) echo 1 ;;
        *) echo "" ;;
    esac
}

failures=0
fail() {
    echo "check-layers: $1" >&2
    failures=$((failures + 1))
}

while IFS= read -r file; do
    relative=${file#Sources/Morvo/}
    layer=${relative%%/*}
    own=$(rank "$layer")
    if [ "$relative" = "$layer" ] || [ -z "$own" ]; then
        fail "$file is outside the layer folders (Shell, Storage, Cleanup, Applications, Widgets, State, Kit, Platform)"
        continue
    fi
    # Each line: <line number>:<included path>, for includes of Morvo/<Layer>/...
    while IFS=: read -r line included; do
        target=${included#Morvo/}
        target=${target%%/*}
        theirs=$(rank "$target")
        if [ -z "$theirs" ]; then
            fail "$file:$line includes \"$included\", which is in no layer"
        elif [ "$layer" = Widgets ] && [ "$target" = State ]; then
            fail "$file:$line: Widgets includes \"$included\" from State; the shared widgets stay free of the state objects"
        elif [ "$target" != "$layer" ] && [ "$theirs" -ge "$own" ]; then
            if [ "$theirs" -eq "$own" ]; then
                fail "$file:$line: $layer includes \"$included\" from $target; the screens do not include one another, nor do State and Kit"
            else
                fail "$file:$line: $layer includes \"$included\" from $target, a layer above it"
            fi
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]Morvo/' "$file" |
        sed -E 's/^([0-9]+):.*include[[:space:]]*["<](Morvo\/[^">]*)[">].*/\1:\2/')
done < <(find Sources/Morvo \( -name '*.h' -o -name '*.cpp' \) | sort)

while IFS=: read -r file line included; do
    fail "$file:$line: the core includes $included; Sources/MorvoCore stays free of Qt and of Morvo/"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*(<Q[A-Za-z0-9_]*(/|>)|<Qt|["<]Morvo/)' \
    Sources/MorvoCore --include='*.h' --include='*.cpp' |
    sed -E 's/^([^:]+):([0-9]+):.*include[[:space:]]*(["<][^">]*[">]).*/\1:\2:\3/' || true)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) break the layering (Shell → Storage, Cleanup, Applications → Widgets → State, Kit → Platform → MorvoCore)" >&2
    exit 1
fi
echo "check-layers: every include runs down the layers"
