#!/usr/bin/env bash
# The Debian package, as a player gets it: builds it in BUILD_DIR (default
# build/), checks it with lintian, desktop-file-validate and appstreamcli,
# installs it with apt-get, plays a short game with the installed program as
# an ordinary user, then purges it and checks that none of its files is left.
# Needs root (it installs the package); test.sh runs it when it is root.
#   scripts/package_test.sh [BUILD_DIR]
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
build_dir=$(cd "${1:-$top/build}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: it installs the package, so it runs as root only"
    exit 0
fi
needs lintian desktop-file-utils appstream dpkg-dev file
# Two runs at once on one machine would purge each other's install.
exec 9> "$([ -d /run/lock ] && echo /run/lock || echo /tmp)/zifron-package-test.lock"
flock 9
if [ "$(dpkg-query -W -f='${Status}' zifron 2> /dev/null)" = "install ok installed" ]; then
    echo "package test skipped: zifron is installed on this machine, and the test would purge it"
    exit 0
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb="$build_dir/zifron_${version}_$(dpkg --print-architecture).deb"
work=$(mktemp -d)
installed=
cleanup() {
    if [ -n "$installed" ]; then
        apt-get purge -y -q -o DPkg::Lock::Timeout=300 zifron > /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}

rm -f "$deb"
(cd "$build_dir" && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $deb"

lint=0
lintian --fail-on error --display-level '>=warning' "$deb" > "$work/lintian.txt" 2>&1 || lint=$?
echo "lintian: $(grep -vc 'running with root privileges' "$work/lintian.txt") errors and warnings"
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ "$lint" -eq 0 ] || fail "lintian found errors"

dpkg-deb -x "$deb" "$work/content"
desktop-file-validate "$work/content/usr/share/applications/zifron.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$work"/content/usr/share/metainfo/*.metainfo.xml || fail "the metainfo is not valid"

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" \
    > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get could not install the package"; }
installed=1
dpkg -L zifron > "$work/paths"
files=()
while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then files+=("$path"); fi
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

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 zifron > "$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; fail "apt-get could not purge the package"; }
installed=
[ -z "$(dpkg-query -W -f='${Status}' zifron 2> /dev/null | grep -v not-installed)" ] || fail "zifron is still known to dpkg"
left=()
for path in "${files[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
# Its directories go too, unless another package owns them or they hold other files.
while read -r path; do
    if [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" > /dev/null 2>&1; then left+=("$path/"); fi
done < "$work/paths"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "package test passed: $(basename "$deb")"
