#!/usr/bin/env bash
# The browser test: builds the page and the site to host, installs
# playwright-core, puppeteer-core, axe-core and Lighthouse as
# web/package-lock.json pins them, and runs web/test/ in Debian's Chromium and
# Firefox ESR, one file after the other (the CPU figures are taken alone).
# The native program plays the page's replays back; ZIFRON_NATIVE_BUILD names
# a build to take it from (default: the page's own, build-web/native).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs chromium firefox-esr "${BOARD_PACKAGES[@]}"
bash "$top/scripts/web.sh" --dist
native=${ZIFRON_NATIVE_BUILD:-$top/build-web/native}
# The page's board test runs a real zifron-board beside the native program.
cmake --build "$native" --target zifron-board -j "$(nproc)"
version=$(sed -n 's/^project(zifron VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")

if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' 2> /dev/null; then
    echo "The browser test needs Node.js 20 or later (playwright-core)." >&2
    exit 1
fi
cd "$top/web"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
# About six minutes on a roomy machine, most of it games played at the game's own pace.
ZIFRON_BINARY="$native/zifron" ZIFRON_BOARD_BINARY="$native/zifron-board" \
    ZIFRON_SITE="$top/build-web/wasm/site" ZIFRON_DIST="$top/build-web/zifron-web-$version.zip" timeout 900 \
    node --test --test-concurrency=1 test/
