#!/usr/bin/env bash
# Builds the browser page of ZIFRON into build-web/ and serves it on this
# machine; open the address it prints, Ctrl-C stops the server.
#   scripts/web.sh [PORT]       serve on PORT (default 8000)
#   scripts/web.sh --build-only
#   scripts/web.sh --dist       build, then make the site to host:
#                               build-web/zifron-web-VERSION/ and its .zip
#   ZIFRON_NATIVE_BUILD=DIR     take the native tools from this build
#                               (default: its own, build-web/native)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs g++ cmake make pkg-config libpng-dev libcli11-dev emscripten python3 gzip brotli

out="$top/build-web"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# The pictures come from the native asset compiler, the icons from the native icon tool.
native=${ZIFRON_NATIVE_BUILD:-$out/native}
if [ -z "${ZIFRON_NATIVE_BUILD:-}" ]; then
    cmake -S "$top" -B "$native" -DZIFRON_TESTS=OFF -DZIFRON_BENCHMARKS=OFF -DZIFRON_SDL=OFF > /dev/null
fi
cmake --build "$native" --target assets zifron_icon zifron -j "$jobs"

# Emscripten's optimizer loads acorn from Debian's node packages.
for dir in /usr/share/nodejs /usr/lib/nodejs /usr/lib/node_modules; do
    if [ -e "$dir/acorn" ]; then
        export NODE_PATH="$dir${NODE_PATH:+:$NODE_PATH}"
        break
    fi
done
emcmake cmake -S "$top/web" -B "$out/wasm" -DZIFRON_PICTURES="$native/play" \
    -DZIFRON_ICON_TOOL="$native/zifron_icon" -DZIFRON_DIST_DIR="$out" > /dev/null
cmake --build "$out/wasm" -j "$jobs"

[ "${1:-}" = "--build-only" ] && exit 0
if [ "${1:-}" = "--dist" ]; then
    cmake --build "$out/wasm" --target zifron_dist
    exit 0
fi
exec python3 "$top/web/serve.py" "$out/wasm/site" "${1:-8000}"
