#!/usr/bin/env bash
# The Debian packages, as a player and a school get them: builds them in
# BUILD_DIR (default build/), checks them with lintian, desktop-file-validate
# and appstreamcli, installs them with apt-get, plays a short game with the
# installed program as an ordinary user; where the board is built, starts the
# installed zifron-board as its systemd unit would (no systemd needed) and
# sends it a whole game; then purges them and checks that none of their files
# is left. Needs root (it installs the packages); test.sh runs it when it is root.
#   scripts/package_test.sh [BUILD_DIR]
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
build_dir=$(cd "${1:-$top/build}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: it installs the package, so it runs as root only"
    exit 0
fi
needs lintian desktop-file-utils appstream dpkg-dev file curl
# Two runs at once on one machine would purge each other's install.
exec 9> "$([ -d /run/lock ] && echo /run/lock || echo /tmp)/zifron-package-test.lock"
flock 9
for package in zifron zifron-board; do
    if [ "$(dpkg-query -W -f='${Status}' $package 2> /dev/null)" = "install ok installed" ]; then
        echo "package test skipped: $package is installed on this machine, and the test would purge it"
        exit 0
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build_dir/zifron_${version}_$arch.deb"
board_deb="$build_dir/zifron-board_${version}_$arch.deb"
packages=(zifron)
board_pid=
work=$(mktemp -d)
installed=
cleanup() {
    if [ -n "$board_pid" ]; then kill "$board_pid" 2> /dev/null || true; fi
    if [ -n "$installed" ]; then
        apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" > /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}

# The installed board as docs/boards.md's service section sets it up, line
# by line as root, then run as its unit runs it, by a user of no rights,
# with what systemd does for the unit done by hand (the state directory
# handed to that user, the credentials copied to $CREDENTIALS_DIRECTORY): a
# board made over HTTP with the operator token, a whole game sent and
# entered, the board stopped by SIGTERM.
board_test() {
    local unit=/lib/systemd/system/zifron-board.service
    [ -f "$unit" ] || fail "no $unit"
    grep -q '^DynamicUser=yes' "$unit" && grep -q '^StateDirectory=zifron-board' "$unit" ||
        fail "the unit runs without a user and a state directory of its own"
    if command -v systemd-analyze > /dev/null; then
        systemd-analyze verify "$unit" > "$work/verify.txt" 2>&1 ||
            { cat "$work/verify.txt"; fail "systemd-analyze verify $unit"; }
        echo "systemd-analyze verify: the unit is sound;" \
            "$(systemd-analyze security --offline=yes "$unit" 2> /dev/null | grep -o 'Overall exposure.*' || true)"
    fi
    local exec
    exec=$(sed -n 's/^ExecStart=//p' "$unit")
    [ -x "${exec%% *}" ] || fail "the unit starts ${exec%% *}, which is not there"
    [ -x "$build_dir/board_make_game" ] ||
        fail "no $build_dir/board_make_game to make a game with (a build with the tests)"
    "$build_dir/board_make_game" "$work/game.zifron-replay" 7 || fail "the bot made no game"
    chmod 644 "$work/game.zifron-replay"

    local state=/var/lib/zifron-board credentials=/etc/zifron-board/credentials
    [ ! -e "$state" ] || fail "$state is there before the docs' first line made it"
    local made code token
    # The docs' lines, as sudo runs them.
    made=$(/usr/bin/zifron-board new-board --database /var/lib/zifron-board/board.sqlite --title "Class 4b") ||
        fail "new-board failed"
    token=$(/usr/bin/zifron-board operator-token /etc/zifron-board/credentials/operator-token) ||
        fail "operator-token failed"
    code=$(printf '%s' "$made" | sed -n 's/.*"code": *"\([A-Z0-9]*\)".*/\1/p')
    [ -n "$code" ] || fail "new-board said $made"
    [ "$(stat -c %a "$credentials/operator-token")" = 600 ] || fail "the operator token's hash is not root's alone"

    # What systemd does for DynamicUser=, StateDirectory= and LoadCredential=.
    local as_service=(setpriv --reuid=nobody --regid=nogroup --clear-groups --) handed="$work/credentials"
    chown -R nobody:nogroup "$state"
    mkdir "$handed"
    cp "$credentials/operator-token" "$handed/zifron-board_operator-token"
    chown -R nobody:nogroup "$handed"
    chmod -R go-rwx "$handed"
    (cd "$state" && CREDENTIALS_DIRECTORY="$handed" exec "${as_service[@]}" $exec --listen 127.0.0.1:0) \
        2> "$work/board.log" &
    board_pid=$!
    local address= tries
    for tries in $(seq 100); do
        address=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/board.log")
        [ -n "$address" ] && break
        kill -0 "$board_pid" 2> /dev/null || { cat "$work/board.log"; fail "the installed board did not start"; }
        sleep 0.1
    done
    [ -n "$address" ] || fail "the installed board says nowhere where it listens"
    grep -q 'sandbox: own process group' "$work/board.log" || { cat "$work/board.log"; fail "the board says nothing of its sandbox"; }
    local answer
    answer=$(curl -sS -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
        -d '{"title":"Over HTTP"}' "$address/api/boards") || fail "no answer to POST /api/boards"
    [[ "$answer" == *'"code"'* ]] || { cat "$work/board.log"; fail "the operator token made no board: $answer"; }
    answer=$(/usr/bin/zifron-board submit "$address/api/boards/$code" "$work/game.zifron-replay" --name PACKAGE) ||
        { cat "$work/board.log"; fail "the board did not take the game: $answer"; }
    [[ "$answer" == 201*'"rank":1'*'"name":"PACKAGE"'* ]] || fail "the board answered $answer"
    kill -TERM "$board_pid"
    wait "$board_pid" || fail "the board did not end cleanly on SIGTERM"
    board_pid=
    echo "the installed board took a whole game: ${answer:0:100}"
    echo "the installed board: $(grep -o 'verifiers fenced.*' "$work/board.log")"
}

rm -f "$deb" "$board_deb"
(cd "$build_dir" && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $deb"
debs=("$deb")
if [ -x "$build_dir/zifron-board" ]; then
    [ -f "$board_deb" ] || fail "cpack made no $board_deb"
    debs+=("$board_deb")
    packages+=(zifron-board)
fi

for file in "${debs[@]}"; do
    lint=0
    lintian --fail-on error --display-level '>=warning' "$file" > "$work/lintian.txt" 2>&1 || lint=$?
    echo "lintian $(basename "$file"):" \
        "$(grep -vc 'running with root privileges' "$work/lintian.txt") errors and warnings"
    grep -v 'running with root privileges' "$work/lintian.txt" || true
    [ "$lint" -eq 0 ] || fail "lintian found errors"
done

dpkg-deb -x "$deb" "$work/content"
desktop-file-validate "$work/content/usr/share/applications/zifron.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$work"/content/usr/share/metainfo/*.metainfo.xml || fail "the metainfo is not valid"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "${debs[@]}" \
    > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get could not install the packages"; }
installed=1
dpkg -L "${packages[@]}" | sort -u > "$work/paths"
files=()
while read -r path; do
    # (/lib is a link to usr/lib on a merged system: a directory, not the package's)
    if { [ -f "$path" ] || [ -L "$path" ]; } && [ ! -d "$path" ]; then files+=("$path"); fi
done < "$work/paths"
echo "installed ${#files[@]} files"

[ "$(/usr/games/zifron --version)" = "zifron $version" ] || fail "zifron --version does not say $version"

# A short game as nobody with a fresh home: start, a miss, a solve, pause,
# end the game, no new one. The board of seed 7 is known, so the solve is too.
chmod 755 "$work"
home="$work/home"
mkdir "$home"
chown nobody "$home"
cat > "$work/game.txt" << 'EOF'
wait 3000
click 320 105
wait 3000
click 300 300
wait 500
# 1 x 4 + 5 and 1 x 4 - 5: no target
click 32 40
click 32 110
click 32 180
wait 800
# 4 x 4 - 5 = 11, a target
click 85 40
click 85 110
click 85 180
wait 800
state
click 590 454
wait 1000
key n
wait 2000
key n
wait 2000
EOF
chmod 644 "$work/game.txt"
code=0
(cd "$home" && runuser -u nobody -- env -u XDG_DATA_HOME HOME="$home" timeout 120 \
    /usr/games/zifron --headless --seed 7 --script "$work/game.txt" --state state.txt > "$work/console.txt") || code=$?
[ "$code" -eq 0 ] || { cat "$work/console.txt"; fail "the installed game ended with $code"; }
grep -q '"solvedCount":1,' "$home/state.txt" || fail "the game did not count the solve: $(cut -c1-300 "$home/state.txt")"
data="$home/.local/share/zifron"
[ "$(find "$data" -name '*.ico' | wc -l)" -eq 19 ] || fail "the pictures are not in the player's directory $data"
echo "played a short game in $data"

if [[ " ${packages[*]} " == *" zifron-board "* ]]; then
    board_test
fi

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" \
    > "$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; fail "apt-get could not purge the packages"; }
installed=
for package in "${packages[@]}"; do
    [ -z "$(dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -v not-installed)" ] ||
        fail "$package is still known to dpkg"
done
left=()
for path in "${files[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
# Its directories go too, unless another package owns them or they hold other files.
while read -r path; do
    if [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" > /dev/null 2>&1; then left+=("$path/"); fi
done < "$work/paths"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "package test passed: ${debs[*]##*/}"
