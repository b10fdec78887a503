#!/usr/bin/env bash
# Checks every tracked C and C++ source against the root .clang-format and names the files that
# are off, with the command that formats them. Cheap: the test command runs it before building.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else # an unpacked copy: every source outside the build folders
    mapfile -t sources < <(find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cc' \
        -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -printf '%P\n' | sort)
fi
# Only what is there: a file deleted but not yet committed is no source.
present=()
for f in "${sources[@]}"; do [ -f "$f" ] && present+=("$f"); done
sources=("${present[@]}")
command -v clang-format >/dev/null ||
    { echo "format: clang-format is missing (Debian: clang-format)" >&2; exit 1; }
# One run over all of them; each file that is off gets "FILE:LINE:COL: error: ..." lines.
status=0
report=$(clang-format --dry-run -Werror "${sources[@]}" 2>&1) || status=$?
mapfile -t off < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ $status -ne 0 ] && [ ${#off[@]} -eq 0 ]; then
    printf 'format: clang-format failed:\n%s\n' "$report" >&2
    exit 1
fi
if [ ${#off[@]} -gt 0 ]; then
    echo "format: ${#off[@]} of ${#sources[@]} sources are not formatted with .clang-format:" >&2
    printf '    %s\n' "${off[@]}" >&2
    echo "format it with:" >&2
    echo "    clang-format -i ${off[*]}" >&2
    exit 1
fi
echo "format: all ${#sources[@]} sources follow .clang-format"
