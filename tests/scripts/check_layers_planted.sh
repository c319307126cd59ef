#!/usr/bin/env bash
# The layer check holds the real tree, and fails, naming the file and the include, on a copy of
# the tree where a lower layer reaches up (the calendar rules into the module, the host into the
# server, the storage into the server's resources), a file reaches into another folder's private
# detail/ headers, or a source lies outside every layer. Usage: check_layers_planted.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
check=$source_dir/scripts/check-layers.sh
bash "$check" "$source_dir" >/dev/null

plant() { # name, file relative to src/, the line to add
    local copy=$work/$1
    rm -rf "$copy"
    mkdir -p "$copy"
    cp -r "$source_dir/src" "$copy/src"
    mkdir -p "$(dirname "$copy/src/$2")"
    printf '%s\n' "$3" >>"$copy/src/$2"
    if bash "$check" "$copy" 2>"$copy/report"; then
        echo "check_layers_planted: $1 was not caught" >&2
        exit 1
    fi
    if ! grep -q "${2}" "$copy/report"; then
        echo "check_layers_planted: $1 was caught without naming $2:" >&2
        cat "$copy/report" >&2
        exit 1
    fi
}
plant calendar-into-module calendar/Easter.cpp '#include "module/UGnCalen.h"'
plant host-into-server host/HostWindow.cpp '#include "server/core/Database.h"'
plant core-into-http server/core/common/Log.cpp '#  include "server/http/HttpFront.h"'
plant storage-into-resources server/core/storage/writes/DayWrites.cpp '#include "server/core/resources/Providers.h"'
plant common-into-access server/core/common/Session.cpp '#include "server/core/access/Sessions.h"'
plant private-detail server/core/resources/Providers.cpp '#include "server/core/storage/detail/SqliteStatements.h"'
plant unknown-folder stray/Stray.cpp '#include "calendar/Easter.h"'
echo "check_layers_planted: every planted crossing was caught"
