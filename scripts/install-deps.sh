#!/usr/bin/env bash
# Installs every Debian package the project needs, only when one is missing. Quiet and quick
# when all are present; runs `apt-get update` once when it must install.
#   QV_WITH_SANITIZERS=1  also installs clang and its sanitizer and libFuzzer runtimes, for
#                         scripts/sanitize.sh and fuzz/run.sh.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql fonts-dejavu-core qt6-translations-l10n
    libcpp-httplib-dev libboost-dev libssl-dev openssl
    nlohmann-json3-dev libsqlite3-dev
    libical-dev
    libsodium-dev
    libfaketime
    libgtest-dev libgmock-dev libbenchmark-dev
    postgresql libpq-dev
    poppler-utils
    curl
    dpkg-dev file
    # The package test sets a database back to the previous schema before installing over it.
    sqlite3
    # scripts/front-attacks.py, the soak tier's attacks on the HTTP front at full size.
    python3
    # The formatting check of the test command, and the public plug-in header built as a host of
    # another maker would build it (tests/include).
    clang-format clang
    # The host's run on a real X display: Qt's xcb platform plugin (in libqt6gui6), a virtual
    # X server, input through it and pictures of its screen.
    libqt6gui6 xvfb xdotool x11-apps
)
if [ "${QV_WITH_SANITIZERS:-0}" = 1 ]; then
    packages+=(clang clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
else
    SUDO=
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
