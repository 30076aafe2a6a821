#!/usr/bin/env bash
# Measures two builds of the window host at the same time, each on an Xvfb of
# its own, so that both see the same load of a shared machine: CPU of all of
# zifron's threads and of its X server (from the scheduler's nanosecond
# counts) and zifron's wake-ups a second, over 10 s, at the title screen or in
# the play loop with the mouse still. Nothing is asserted.
#
#   bash bench/sdl_side_by_side.sh title|play BUILD_A BUILD_B [ROUNDS]
#
# Each round runs both once; every other round starts B first. Needs Xvfb
# and xdotool, and zifron with its pictures (play/*.ico) in each build.
set -euo pipefail

mode=${1:?title or play}
builds=("$(cd "${2:?first build}" && pwd)" "$(cd "${3:?second build}" && pwd)")
rounds=${4:-3}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)"; exit 1; }
done

pids=()
works=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for work in "${works[@]}"; do rm -rf "$work"; done
}
trap cleanup EXIT

# A free display number from $1 on.
free_display() {
    local n=$1
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    echo "$n"
}
cpu_ns() { local total=0 run; for f in /proc/$1/task/*/schedstat; do read -r run _ <"$f"; total=$((total + run)); done; echo $total; }
sleeps() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
percent() { printf '%.2f' "$(echo "($2 - $1) / 100000000" | bc -l)"; }  # ns over 10 s as % of a core

round() {
    local order=("$@") i display work
    local -a game xvfb shown window g x w
    display=141
    for i in "${order[@]}"; do
        display=$(free_display "$display")
        shown[$i]=$display
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb[$i]=$!
        pids+=("${xvfb[$i]}")
        for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
        work=$(mktemp -d)
        works+=("$work")
        cp "${builds[$i]}"/play/*.ico "$work"/
        (cd "$work" && DISPLAY=":$display" exec "${builds[$i]}/zifron" --mute --mouse seamless >/dev/null 2>&1) &
        game[$i]=$!
        pids+=("${game[$i]}")
        display=$((display + 1))
    done
    for i in 0 1; do
        window[$i]=$(DISPLAY=":${shown[$i]}" timeout 20 xdotool search --sync --name '^ZIFRON I$' | head -1)
    done
    sleep 4  # past the loading lines and the start-up beep: the title screen
    if [ "$mode" = play ]; then
        # Start, then the game's clock with a click on empty ground, then the mouse away (scale 2).
        for i in 0 1; do DISPLAY=":${shown[$i]}" xdotool mousemove --window "${window[$i]}" 641 211 click 1; done
        sleep 3
        for i in 0 1; do DISPLAY=":${shown[$i]}" xdotool mousemove --window "${window[$i]}" 401 931 click 1; done
        sleep 0.5
        for i in 0 1; do DISPLAY=":${shown[$i]}" xdotool mousemove --window "${window[$i]}" 1201 601; done
        sleep 1
    fi
    for i in 0 1; do g[$i]=$(cpu_ns "${game[$i]}"); x[$i]=$(cpu_ns "${xvfb[$i]}"); w[$i]=$(sleeps "${game[$i]}"); done
    sleep 10
    for i in 0 1; do
        printf '  %s %-40s zifron %5s %%   X server %5s %%   wake-ups %4d/s\n' "$([ "$i" = 0 ] && echo A || echo B)" \
            "${builds[$i]}" "$(percent "${g[$i]}" "$(cpu_ns "${game[$i]}")")" \
            "$(percent "${x[$i]}" "$(cpu_ns "${xvfb[$i]}")")" $((($(sleeps "${game[$i]}") - w[$i]) / 10))
    done
    for i in 0 1; do kill "${game[$i]}" "${xvfb[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

echo "$mode, both builds at once, 10 s a round, one core = 100 %:"
for r in $(seq "$rounds"); do
    if [ $((r % 2)) = 1 ]; then round 0 1; else round 1 0; fi
done
