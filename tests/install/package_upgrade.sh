#!/usr/bin/env bash
# Installs the Debian package as an operator does, in a throwaway copy of this machine (a
# private mount namespace with /etc, /usr and /var on overlays, all discarded at the end), then
# installs it again over a database left on the previous schema: the configure step creates the
# user without adduser's warning, brings the configured database to the current schema with its
# rows, and names the database it cannot bring up to date with the command to run.
#   package_upgrade.sh CPACK BUILD_DIR
# Needs root and mounts; elsewhere it says so and counts as skipped (77).
set -euo pipefail
cpack_bin=$1 build=$2

if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "omitido: instalar el paquete en una copia de la máquina necesita root y montajes"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack_bin" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FALLO: cpack -G DEB failed" >&2; exit 1; }
deb=$(ls "$work"/deb/*.deb)

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 deb=$2
fail() { echo "FALLO: $*" >&2; exit 1; }
for dir in etc usr var; do
    mkdir -p "$work/$dir/upper" "$work/$dir/work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/$dir/upper,workdir=$work/$dir/work" "/$dir"
done
export DEBIAN_FRONTEND=noninteractive
dpkg -i "$deb" >"$work/first.out" 2>"$work/first.err" ||
    { cat "$work/first.err" >&2; fail "the first install failed"; }
if grep -qi 'warn' "$work/first.err"; then
    cat "$work/first.err" >&2
    fail "the first install warned"
fi
getent passwd qgncalen >/dev/null || fail "no user qgncalen"
db=/var/lib/quorva-calendarios/calendarios.db
[ -s "$db" ] || fail "no default database"
runuser -u qgncalen -- qgncalen-server company add --db "$db" --code 7 --name SIETE >/dev/null

# The previous release's schema (version 3): its history table and index, no feeds, no mark of
# a later version.
runuser -u qgncalen -- sqlite3 "$db" "
    drop table qgn_history;
    create table qgn_history (id integer primary key autoincrement, cod_empr smallint not null,
        ini_tipc varchar(2) not null, cod_tipc smallint not null, fec_cale date,
        operation varchar(6) not null, old_tip_dias char(1), old_ind_labo char(1),
        new_tip_dias char(1), new_ind_labo char(1), old_nom_tipc varchar(30),
        new_nom_tipc varchar(30), user_code varchar(8) not null, changed_at timestamp not null,
        client varchar(64) not null);
    create index qgn_history_day on qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale);
    create index qgn_history_changed on qgn_history (changed_at);
    drop table qgn_feeds;
    delete from qgn_schema where version >= 4;"
# A second database in a folder the service's user cannot write (under /var, so that it goes
# with the overlay).
install -d -m 0755 /var/ajena
sed -i 's|"calendarios": "\([^"]*\)"|"calendarios": "\1", "ajena": "/var/ajena/ajena.db"|' \
    /etc/quorva/calendarios.json

dpkg -i "$deb" >"$work/again.out" 2>"$work/again.err" ||
    { cat "$work/again.err" >&2; fail "the upgrade failed"; }
version=$(sqlite3 "$db" "select max(version) from qgn_schema")
# The version a database this release creates is on.
qgncalen-server init --db "$work/fresh.db" >/dev/null
current=$(sqlite3 "$work/fresh.db" "select max(version) from qgn_schema")
[ "$version" = "$current" ] || fail "the upgrade left the database on version $version, not $current"
companies=$(runuser -u qgncalen -- qgncalen-server company list --db "$db")
echo "$companies" | grep -q 'SIETE' || fail "the upgrade lost the rows: $companies"
grep -q 'la base de datos «ajena» no se pudo poner al día' "$work/again.err" ||
    { cat "$work/again.err" >&2; fail "the upgrade does not name the database it could not do"; }
grep -q 'runuser -u qgncalen -- qgncalen-server init --config /etc/quorva/calendarios.json' \
    "$work/again.err" || { cat "$work/again.err" >&2; fail "the upgrade does not say what to run"; }
INSIDE
unshare -m --propagation private bash "$work/inside.sh" "$work" "$deb"
echo "instalación y actualización del paquete: correctas"
