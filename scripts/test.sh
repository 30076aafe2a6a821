#!/usr/bin/env bash
# Builds ZIFRON with its tests and runs every test, then the package test
# (as root) and the browser test.
#   --sanitize   build into build-sanitize with AddressSanitizer and UBSan
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
dir="$top/build"
options=()
if [ "${1:-}" = "--sanitize" ]; then
    dir="$top/build-sanitize"
    options=(-DZIFRON_SANITIZE=ON -DZIFRON_BENCHMARKS=OFF)
fi
needs "${BUILD_PACKAGES[@]}" "${BOARD_PACKAGES[@]}" postgresql libgtest-dev libbenchmark-dev xvfb xauth xdotool
build "$dir" -DZIFRON_TESTS=ON -DZIFRON_SDL=ON "${options[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
# The Debian package (as root only) and the browser page with the site made
# from it, once: the sanitizers reach into neither.
if [ "${1:-}" != "--sanitize" ]; then
    bash "$top/scripts/package_test.sh" "$dir"
    ZIFRON_NATIVE_BUILD="$dir" bash "$top/scripts/web_test.sh"
fi
