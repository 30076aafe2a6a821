#!/usr/bin/env bash
# Formats the tracked C++ sources with the repository's .clang-format.
#   --check   change nothing; list what is not formatted and fail (CI)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs "${FORMAT_PACKAGES[@]}"
cd "$top"
if [ "${1:-}" = "--check" ]; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    echo "C++ sources formatted as .clang-format says"
else
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
fi
