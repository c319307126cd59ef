#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks what it holds with
# dpkg-deb: the programs and libraries where the service and the docs expect them, RUNPATHs
# relative to the binaries, dependencies computed from the binaries, the maintainer scripts,
# and a service unit with its user, its configuration, restart and hardening.
#   package_deb.sh CPACK BUILD_DIR
set -euo pipefail
cpack_bin=$1 build=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALLO: $*" >&2; exit 1; }

"$cpack_bin" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/*.deb)

dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/files"
for path in ./usr/bin/qgncalen-server ./usr/bin/qgncalen ./usr/bin/quorva-host \
    ./usr/lib/quorva-calendarios/libCGnCalen.so ./usr/lib/quorva-calendarios/libQgnServerCore.so \
    ./usr/lib/quorva-calendarios/libQvCalendar.so \
    ./usr/lib/systemd/system/qgncalen-server.service \
    ./usr/share/quorva-calendarios/calendarios.json \
    ./usr/share/doc/quorva-calendarios/README.md ./usr/share/doc/quorva-calendarios/operations.md \
    ./usr/share/doc/quorva-calendarios/copyright; do
    grep -qx "$path" "$work/files" || fail "the package lacks $path"
done
grep -q '^\./usr/share/quorva/holidays/.*\.json$' "$work/files" || fail "the package lacks the holiday rules"
if grep -q -e '^\./usr/local' -e '/work/' "$work/files"; then
    fail "the package holds files outside /usr"
fi

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6core6 libqt6widgets6 libsodium23 libqt6sql6-sqlite libqt6sql6-psql \
    qt6-translations-l10n adduser; do
    echo "$depends" | grep -q "$needed" || fail "Depends lacks $needed: $depends"
done
if echo "$depends" | grep -q -i quorva; then
    fail "Depends names our own private libraries: $depends"
fi

dpkg-deb --control "$deb" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst makes no system user"
# adduser warns of a home that does not exist: the folder is made before the user.
home_line=$(grep -n 'install -d -m 0700 "$state"' "$work/control/postinst" | cut -d: -f1)
user_line=$(grep -n 'adduser --system' "$work/control/postinst" | cut -d: -f1)
[ -n "$home_line" ] && [ "$home_line" -lt "$user_line" ] ||
    fail "postinst makes the user before its home"
# An upgrade brings every configured database to the new schema before the service starts.
grep -q 'qgncalen-server init --config "$config"' "$work/control/postinst" ||
    fail "postinst leaves the configured databases on the old schema"
sh -n "$work/control/postinst" || fail "postinst is not valid sh"

dpkg-deb --extract "$deb" "$work/root"
unit=$work/root/usr/lib/systemd/system/qgncalen-server.service
for line in 'User=qgncalen' \
    'ExecStart=/usr/bin/qgncalen-server serve --config /etc/quorva/calendarios.json' \
    'Restart=on-failure' 'ProtectSystem=strict' 'NoNewPrivileges=true' \
    'StateDirectory=quorva-calendarios' 'StartLimitIntervalSec=60' 'StartLimitBurst=5' \
    'SystemCallFilter=@system-service' 'ProtectProc=invisible' 'ProcSubset=pid' \
    'RemoveIPC=true' 'PrivateMounts=true' 'MemoryDenyWriteExecute=true' 'LimitNOFILE=65536'; do
    grep -qx "$line" "$unit" || fail "the unit lacks «$line»"
done
grep -q '/var/lib/quorva-calendarios/' "$work/root/usr/share/quorva-calendarios/calendarios.json" ||
    fail "the default configuration does not keep its database in the state directory"
grep -q '^#   ReadWritePaths=' "$unit" || fail "the unit does not say how to open a database folder"
runpath=$(readelf -d "$work/root/usr/bin/qgncalen-server" | sed -n 's/.*runpath: \[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/quorva-calendarios' ] || fail "qgncalen-server RUNPATH is «$runpath»"
if command -v systemd-analyze >/dev/null && [ -d /run/systemd/system ]; then
    systemd-analyze verify "$unit" || fail "systemd-analyze refuses the unit"
fi
echo "paquete $(basename "$deb"): correcto"
