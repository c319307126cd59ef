#!/usr/bin/env bash
# Installs what is missing, builds, creates the demonstration database on first use and shows
# the calendar module in the host on it (embedded SQLite, local protocol, initials "BI").
# Without a display it says so and writes a screenshot instead.
#   QV_DATA_DIR   where the demonstration database and its password live
#                 (default: ~/.local/share/quorva-calendarios)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}
data=${QV_DATA_DIR:-$HOME/.local/share/quorva-calendarios}

bash "$here/scripts/install-deps.sh"
# Only what the demonstration shows is built: the tests and benchmarks would keep the first run
# silent for many minutes more before any window.
log="${TMPDIR:-/tmp}/qv-build.log"
echo "run: compilando el servidor, el anfitrión y el módulo en $build (la primera vez tarda" \
    "varios minutos); registro en $log"
QV_TARGETS="qgncalen-server quorva-host CGnCalen" bash "$here/scripts/build.sh" >"$log" 2>&1 || {
    tail -n 60 "$log"
    echo "run: la compilación ha fallado (registro completo en $log)" >&2
    exit 1
}

server="$build/src/server/qgncalen-server"
host="$build/src/host/quorva-host"
module="$build/src/module/libCGnCalen.so"
for f in "$server" "$host" "$module"; do
    if [ ! -e "$f" ]; then
        echo "run: $f no está compilado; no hay nada que mostrar." >&2
        exit 1
    fi
done

mkdir -p "$data"
chmod 700 "$data"
db="$data/demo.db"
if [ ! -f "$db" ]; then
    echo "run: creando la base de datos de demostración en $db"
    "$server" init --db "$db" --demo --password-file "$data/demo-password"
fi

args=(--module "$module" --protocol local --server "$db" --user DEMO
      --password-file "$data/demo-password" --company 1
      --params "BI QGnCalen Calendarios" --client "1.0;$(date +%F)")

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    shot="$data/calendarios.png"
    echo "run: no hay pantalla; se guarda una captura del módulo en $shot"
    QT_QPA_PLATFORM=offscreen "$host" "${args[@]}" --screenshot "$shot"
    exit 0
fi
exec "$host" "${args[@]}"
