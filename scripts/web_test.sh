#!/usr/bin/env bash
# The browser test: builds the page, installs playwright-core as
# web/package-lock.json pins it, and runs web/test/ in Debian's Chromium.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs chromium
bash "$top/scripts/web.sh" --build-only

if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' 2> /dev/null; then
    echo "The browser test needs Node.js 20 or later (playwright-core)." >&2
    exit 1
fi
cd "$top/web"
npm ci --no-audit --no-fund --loglevel=error
ZIFRON_SITE="$top/build-web/wasm/site" timeout 600 node --test test/
