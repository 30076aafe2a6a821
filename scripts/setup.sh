# Shared by play.sh and test.sh: make sure the Debian packages are there, then
# configure and build. Sourced, not run.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# needs PACKAGE...: installs what is missing (as root), or says what to run.
needs() {
    local missing=()
    for package in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing Debian packages. Please run:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# build DIR [CMAKE-OPTION...]: configure and build everything into DIR.
build() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" "$@"
    cmake --build "$dir" -j "$(nproc)"
}

BUILD_PACKAGES=(g++ cmake make pkg-config libpng-dev libcli11-dev libsdl2-dev)
# zifron-board's libraries; its tests talk to it through cpp-httplib's client and run a PostgreSQL
# server of their own, and read the pupils' cards' QR codes (librsvg2-bin, zbar-tools).
BOARD_PACKAGES=(libmicrohttpd-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpq-dev
    libssl-dev libseccomp-dev libqrencode-dev libzip-dev librsvg2-bin zbar-tools libhowardhinnant-date-dev)
# Looking at history.svg as a picture: rsvg-convert history.svg -o history.png
LOOK_PACKAGES=(librsvg2-bin)
# Checking the formatting of the sources (scripts/format.sh).
FORMAT_PACKAGES=(clang-format git)
