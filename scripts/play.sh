#!/usr/bin/env bash
# Builds ZIFRON and starts it in a window. Options are passed on (see --help).
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs "${BUILD_PACKAGES[@]}"
build "$top/build" -DZIFRON_SDL=ON
cd "$top/build/play"
exec ../zifron "$@"
