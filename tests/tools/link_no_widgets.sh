#!/usr/bin/env bash
# The command-line programs run where no desktop is installed: neither qgncalen nor
# qgncalen-server may load Qt Widgets, directly or through one of our libraries. The module,
# which does draw widgets, shows that ldd names the library when it is there.
#   link_no_widgets.sh MODULE PROGRAM...
set -euo pipefail
module=$1
shift
fail() { echo "FALLO: $*" >&2; exit 1; }
# Read whole before grep looks at it: grep -q stops early, and ldd's broken pipe would fail the
# line under pipefail.
module_libraries=$(ldd "$module") || fail "ldd no pudo leer $module"
grep -q 'libQt6Widgets' <<<"$module_libraries" || fail "ldd no nombra Qt Widgets ni en el módulo $module"
for program in "$@"; do
    libraries=$(ldd "$program") || fail "ldd no pudo leer $program"
    if grep -q 'not found' <<<"$libraries"; then
        echo "$libraries" >&2
        fail "$program no encuentra una de sus bibliotecas"
    fi
    if grep -q 'libQt6Widgets' <<<"$libraries"; then
        grep 'libQt6Widgets\|libOQ\|libQv\|libQgn' <<<"$libraries" >&2
        fail "$program carga Qt Widgets"
    fi
done
echo "qgncalen y qgncalen-server sin Qt Widgets"
