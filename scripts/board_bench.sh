#!/usr/bin/env bash
# The board's load figure: how many submissions a second zifron-board takes
# on two cores (the server and its verifiers pinned there), each a whole game
# played through; and the server's peak memory under each attack on its front,
# with /api/health's latency beside 10 000 idle sockets. Builds into build/ first.
#   BOARD_BENCH_GAMES   games to submit (default 100)
#   BOARD_BENCH_CORES   cores for the server, and verifiers (default 2)
#   BOARD_BENCH_THINK_MS  machine time before each of the bot's moves (default 3000:
#                       games of about three minutes)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
needs "${BUILD_PACKAGES[@]}" "${BOARD_PACKAGES[@]}" libgtest-dev
build "$top/build" -DZIFRON_TESTS=ON -DZIFRON_BENCHMARKS=ON
"$top/build/bench/board_bench" | grep -E '^board bench|FAILED'
