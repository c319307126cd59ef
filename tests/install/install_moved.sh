#!/usr/bin/env bash
# Installs the build to a temporary prefix, moves the tree elsewhere and runs the three programs
# from there: the server (init, serve, health), qgncalen against it, and the host rendering the
# module to a PNG. Nothing may come from the build tree: no RUNPATH names it, and ldd finds our
# libraries in the moved tree.
#   install_moved.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake_bin=$1 build=$2 version=$3

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FALLO: $*" >&2; exit 1; }

"$cmake_bin" --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
p=$work/moved
unset LD_LIBRARY_PATH QT_PLUGIN_PATH

for f in "$p"/bin/* "$p"/lib/quorva-calendarios/*.so; do
    if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q -e "$build" -e "$work/first"; then
        fail "$f names the build tree or the first prefix in its RUNPATH"
    fi
    if ldd "$f" | grep -q 'not found'; then
        ldd "$f" >&2
        fail "$f misses a library"
    fi
    if ldd "$f" | grep -E 'libQv|libQgn|libOQ' | grep -v -q "=> $p/"; then
        ldd "$f" >&2
        fail "$f takes one of our libraries from outside the moved tree"
    fi
done
for doc in README.md operations.md protocol.md; do
    [ -s "$p/share/doc/quorva-calendarios/$doc" ] || fail "no $doc among the docs"
done
[ -s "$p/share/quorva-calendarios/calendarios.json" ] || fail "no default configuration"
ls "$p"/share/quorva/holidays/*.json >/dev/null 2>&1 || fail "no holiday rules installed"

for program in quorva-host qgncalen-server qgncalen; do
    [ "$("$p/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
done

db=$work/data/demo.db
mkdir -p "$work/data"
"$p/bin/qgncalen-server" init --db "$db" --demo >/dev/null
[ -s "$db.demo-password" ] || fail "init --demo left no password file"

"$p/bin/qgncalen-server" serve --db "$db" --listen 127.0.0.1:0 2>"$work/server.log" &
server_pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's/.*escuchando en 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "the installed server did not start"; }
health=$(curl -sS --max-time 10 "http://127.0.0.1:$port/v1/health")
echo "$health" | grep -q '"status":"ok"' || fail "health answered $health"

days=$("$p/bin/qgncalen" next --protocol http --server "127.0.0.1:$port" --user DEMO \
    --password-file "$db.demo-password" --type 1 --date 2024-03-01 --json)
echo "$days" | grep -q '2024-03-04' || fail "qgncalen answered $days"

QT_QPA_PLATFORM=offscreen "$p/bin/quorva-host" --module "$p/lib/quorva-calendarios/libCGnCalen.so" \
    --protocol http --server "127.0.0.1:$port" --user DEMO --password-file "$db.demo-password" \
    --company 1 --params "BI QGnCalen Calendarios" --screenshot "$work/host.png" >/dev/null 2>&1 ||
    fail "the installed host did not render the module"
[ "$(head -c 8 "$work/host.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is no PNG"
# The holiday rules are found relative to the moved program, not where the build put them.
spain=$("$p/bin/qgncalen" holidays --country ES --year 2024 --json) || fail "qgncalen holidays"
echo "$spain" | grep -q '2024-12-25' || fail "qgncalen holidays answered $spain"
# A program in a folder of its own, with the installed libraries, finds the rules from where
# the calendar library lies (PREFIX/lib/quorva-calendarios -> PREFIX/share/quorva/holidays), as
# any host of the module does.
mkdir -p "$work/elsewhere"
cp "$p/bin/qgncalen" "$work/elsewhere/"
elsewhere=$(LD_LIBRARY_PATH="$p/lib/quorva-calendarios" "$work/elsewhere/qgncalen" holidays \
    --country CO --year 2025 --json 2>&1) || fail "a program elsewhere found no rules: $elsewhere"
echo "$elsewhere" | grep -q '2025-12-25' || fail "a program elsewhere answered $elsewhere"
echo "instalación movida: correcta"
