#!/usr/bin/env bash
# Builds ZIFRON with its tests and runs every test.
#   --sanitize   build into build-sanitize with AddressSanitizer and UBSan
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
dir="$top/build"
options=()
if [ "${1:-}" = "--sanitize" ]; then
    dir="$top/build-sanitize"
    options=(-DZIFRON_SANITIZE=ON -DZIFRON_BENCHMARKS=OFF)
fi
needs "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev xvfb xauth xdotool
build "$dir" -DZIFRON_TESTS=ON -DZIFRON_SDL=ON "${options[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
# The browser build and its test, once (the sanitizers do not reach into the page).
if [ "${1:-}" != "--sanitize" ]; then
    bash "$top/scripts/web_test.sh"
fi
