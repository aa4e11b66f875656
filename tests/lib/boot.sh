# Helpers for the boot and dispatcher tests.

# note_keys PROG KEY...: PROG becomes a recording program that also notes
# what the store held when it ran: one line "PROG ARGS... | KEY=VALUE ..."
# in the call log.  It goes where the program looks first (/sbin, the stub
# directory of the sandbox).
note_keys() {
    local prog=$1
    shift
    rm -f "/run/sandbox/stubs/$prog"
    {
        printf '#!/bin/sh\nline="%s${*:+ $*}"\nsep=" |"\n' "$prog"
        printf 'for k in %s; do line="$line$sep $k=$(nvram get $k)"; sep=; done\n' "$*"
        printf 'printf "%%s\\n" "$line" >>/run/sandbox/calls.log\n'
    } >"/run/sandbox/stubs/$prog"
    chmod 0755 "/run/sandbox/stubs/$prog"
}
