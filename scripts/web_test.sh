#!/usr/bin/env bash
# The browser test: builds the page and the site to host, installs
# playwright-core as web/package-lock.json pins it, and runs web/test/ in
# Debian's Chromium, one file after the other (the CPU figures are taken alone).
# The native program plays the page's replays back.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs chromium
bash "$top/scripts/web.sh" --dist
version=$(sed -n 's/^project(zifron VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")

if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' 2> /dev/null; then
    echo "The browser test needs Node.js 20 or later (playwright-core)." >&2
    exit 1
fi
cd "$top/web"
npm ci --no-audit --no-fund --loglevel=error
ZIFRON_BINARY="$top/build-web/native/zifron" ZIFRON_SITE="$top/build-web/wasm/site" ZIFRON_DIST="$top/build-web/zifron-web-$version.zip" timeout 600 \
    node --test --test-concurrency=1 test/
