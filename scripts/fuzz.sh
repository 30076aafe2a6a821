#!/usr/bin/env bash
# Fuzzes the loaders and parsers under AddressSanitizer and UBSan with
# libFuzzer (clang), each target for a bounded time, as many at once as there
# are cores.
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   which targets (default: highscores images script name_entry replay_file
#                  solves_file board_request board_http)
# An input that crashes, leaks or breaks a check is copied into
# tests/fuzz/regressions/<target>/, where the normal test run replays it, and
# the script fails.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
seconds=${FUZZ_SECONDS:-60}
targets=(${FUZZ_TARGETS:-highscores images script name_entry replay_file solves_file board_request board_http})
dir="$top/build-fuzz"

needs clang libclang-rt-14-dev cmake make pkg-config libpng-dev libcli11-dev "${BOARD_PACKAGES[@]}"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DZIFRON_FUZZ=ON -DZIFRON_SANITIZE=ON \
    -DZIFRON_TESTS=OFF -DZIFRON_BENCHMARKS=OFF -DZIFRON_SDL=OFF >/dev/null
if ! cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >"$dir/build.log" 2>&1; then
    tail -40 "$dir/build.log"
    exit 1
fi

# Longest input worth trying. Each name-entry key redraws the whole line, so
# its inputs are kept to 24 keys: past the 20 characters a name keeps, with
# room for corrections (the 255-character cap is left to the unit tests).
declare -A max_len=([highscores]=600 [images]=6000 [script]=2000 [name_entry]=24 [board_http]=20000)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A target per core at a time: sharing a core would only halve each one's
# rate, and a small machine takes turns instead.
cores=$(nproc)
pids=()
statuses=()
reap() {
    local i=$1 status=0
    wait "${pids[$i]}" || status=$?
    statuses[$i]=$status
}
for target in "${targets[@]}"; do
    if [ ${#pids[@]} -ge "$cores" ]; then reap $((${#pids[@]} - cores)); fi
    work="$dir/corpus/$target"
    found="$dir/found/$target"
    rm -rf "$found"
    mkdir -p "$work" "$found"
    (cd "$dir" && exec "./tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -max_len="${max_len[$target]:-4096}" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$found/" "$work" "$top/tests/fuzz/corpus/$target" \
        "$top/tests/fuzz/regressions/$target") >"$dir/$target.log" 2>&1 &
    pids+=($!)
done

for i in "${!targets[@]}"; do
    [ -n "${statuses[$i]:-}" ] || reap "$i"
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=${statuses[$i]}
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$target.log" | grep -o '[0-9]*$' || true)
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/$target.log" | grep -o '[0-9]*$' || true)
    cover=$(grep -o 'cov: [0-9]*' "$dir/$target.log" | tail -1 || true)
    if [ "$status" -eq 0 ]; then
        echo "fuzz $target: ok, ${runs:-?} inputs in ${seconds} s (${rate:-?} a second), ${cover:-cov: ?}"
        continue
    fi
    failed=1
    echo "fuzz $target: FAILED (exit $status), log $dir/$target.log"
    grep -E 'ERROR|fault|runtime error|SUMMARY' "$dir/$target.log" | head -20
    for input in "$dir/found/$target"/*; do
        [ -f "$input" ] || continue
        kept="$top/tests/fuzz/regressions/$target/$(basename "$input")"
        cp "$input" "$kept"
        echo "  kept $kept (base64: $(base64 -w0 "$input" | head -c 2000))"
    done
done
exit $failed
