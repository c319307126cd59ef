#!/usr/bin/env bash
# Fails when a source under src/ includes from a layer it must not see. The layers, from the
# ground up: the calendar rules and the toolkit (types and the command-line reader, then datasets,
# then widgets), the server core with its HTTP front and command line above it, the suite's shared
# components, the module, and the host and the tools. In the suite, the protocol client sees no widgets and the year page
# sees only the client below it, so that the tools, which see those two and not the module or the
# widgets, run without Qt Widgets. The host meets the module only through the public plug-in
# header, so it sees nothing of the module, the suite or the server. Inside the server core, from
# the ground up: what every part shares (common), the storage with the one write path, the
# access (sessions and logins), the resources the protocol serves, and the application and the
# operator's commands at the core's own root. A header under a folder named detail/ is private to
# the folder that holds that detail/: only the files of that folder (and below it) include it.
# Usage: check-layers.sh [SOURCE_ROOT]   (default: this repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The folders each layer may include from (a prefix of the quoted include's path). A quoted include
# without a folder is a file of the same folder.
allowed_for() {
    case "$1" in
        calendar) echo "calendar" ;;
        toolkit/types) echo "toolkit/types" ;;
        toolkit/options) echo "toolkit/options" ;;
        toolkit/data) echo "toolkit/types toolkit/data" ;;
        toolkit/widgets) echo "toolkit/types toolkit/data toolkit/widgets" ;;
        server/core/common) echo "server/core/common" ;;
        server/core/storage) echo "calendar server/core/common server/core/storage" ;;
        server/core/access) echo "server/core/common server/core/storage server/core/access" ;;
        server/core/resources) echo "calendar server/core/common server/core/storage server/core/access server/core/resources" ;;
        server/core) echo "calendar server/core" ;;
        server/http) echo "calendar server/core server/http" ;;
        server/cli) echo "calendar server/core server/http server/cli" ;;
        suite/OQuorvaCliente) echo "calendar toolkit/types toolkit/data server/core suite/OQGnProceOP suite/OQuorvaCliente" ;;
        suite/CGnCalenAnio) echo "calendar toolkit/types suite/OQuorvaCliente suite/CGnCalenAnio" ;;
        suite) echo "calendar toolkit suite" ;;
        module) echo "quorva calendar toolkit suite module" ;;
        host) echo "quorva toolkit host" ;;
        tools) echo "calendar toolkit/types toolkit/options toolkit/data suite/OQuorvaCliente suite/CGnCalenAnio tools" ;;
        *) return 1 ;;
    esac
}

layer_of() {
    local relative=${1#"$root"/src/}
    case "$relative" in
        calendar/*) echo calendar ;;
        toolkit/types/*) echo toolkit/types ;;
        toolkit/options/*) echo toolkit/options ;;
        toolkit/data/*) echo toolkit/data ;;
        toolkit/widgets/*) echo toolkit/widgets ;;
        server/core/common/*) echo server/core/common ;;
        server/core/storage/*) echo server/core/storage ;;
        server/core/access/*) echo server/core/access ;;
        server/core/resources/*) echo server/core/resources ;;
        server/core/*) echo server/core ;;
        server/http/*) echo server/http ;;
        server/cli/*) echo server/cli ;;
        suite/OQuorvaCliente/*) echo suite/OQuorvaCliente ;;
        suite/CGnCalenAnio/*) echo suite/CGnCalenAnio ;;
        suite/*) echo suite ;;
        module/*) echo module ;;
        host/*) echo host ;;
        tools/*) echo tools ;;
        *) echo unknown ;;
    esac
}

violations=0
while IFS= read -r -d '' file; do
    layer=$(layer_of "$file")
    if ! allowed=$(allowed_for "$layer"); then
        echo "check-layers: ${file#"$root"/} lies in no known layer (add its folder to scripts/check-layers.sh)" >&2
        violations=$((violations + 1))
        continue
    fi
    while IFS=: read -r line target; do
        [[ "$target" == */* ]] || continue
        ok=0
        for prefix in $allowed; do
            if [[ "$target" == "$prefix"/* ]]; then
                ok=1
                break
            fi
        done
        if [ "$ok" = 0 ]; then
            echo "check-layers: ${file#"$root"/}:$line includes \"$target\", which the $layer layer must not see" >&2
            violations=$((violations + 1))
            continue
        fi
        if [[ "$target" == */detail/* ]]; then
            owner=${target%%/detail/*}
            relative=${file#"$root"/src/}
            if [[ "$relative" != "$owner"/* ]]; then
                echo "check-layers: ${file#"$root"/}:$line includes \"$target\", a private header of $owner/" >&2
                violations=$((violations + 1))
            fi
        fi
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
        sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find "$root/src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$violations" -gt 0 ]; then
    echo "check-layers: $violations include(s) cross the layers the wrong way" >&2
    exit 1
fi
echo "check-layers: every include of src/ keeps to its layers"
