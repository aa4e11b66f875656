#!/usr/bin/env bash
# The nvram command between processes: values seen at once by others, odd
# values kept whole, show's output and its summary, refused calls, modes of
# the store files, commit across a reboot, and damaged files reported in the
# log and survived.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

LIVE=/tmp/.nvram COMMITTED=/jffs/nvram

# The system log, to see what the store reports.
busybox syslogd -n -O /tmp/messages &
syslogd_pid=$!
trap 'kill "$syslogd_pid" 2>/dev/null' EXIT
wait_for 5 test -S /dev/log || skip "busybox syslogd did not start"

# --- values between processes --------------------------------------------
check "set" nvram set a=1
check_eq "another process reads it" 1 "$(nvram get a)"
check_eq "an unset key prints an empty line" "$(printf '\nx')" "$(nvram get never_set; printf x)"
nvram set 'eq=x=y=z'
check_eq "a value may hold '='" "x=y=z" "$(nvram get eq)"
nvram set "$(printf 'multi=line one\nline two')"
check_eq "a value may hold newlines" "$(printf 'line one\nline two')" "$(nvram get multi)"
nvram set empty=
check_eq "an empty value" "" "$(nvram get empty)"
check_contains "an empty value is still shown" $'\nempty=\n' "$(echo; nvram show 2>/dev/null; echo x)"
nvram set a=2
check_eq "a new value replaces the old" 2 "$(nvram get a)"
check "unset" nvram unset a
check_eq "an unset key reads empty" "" "$(nvram get a)"
check_not_contains "... and is not shown" $'\na=' "$(echo; nvram show 2>/dev/null)"

# --- show: entries on stdout, the summary on stderr ------------------------
rm -rf "$LIVE"
nvram set k1=v1
nvram set k2=v2
out=$(nvram show 2>/dev/null)
check_eq "show lists key=value lines" "$(printf 'k1=v1\nk2=v2')" "$out"
err=$(nvram show 2>&1 >/dev/null)
# "k1=v1\0k2=v2\0" and the closing NUL: 13 bytes of 65536.
check_contains "show reports the size used" "size: 13 bytes (65523 left)" "$err"
check_contains "show reports the entry count" "2 entries" "$err"

# --- refused calls -----------------------------------------------------------
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    out=$(nvram $args 2>&1 >/dev/null)
    rc=$?
    check_eq "refused: $name exits 1" 1 "$rc"
    check_contains "refused: $name prints the usage" "usage:" "$out"
done <<'EOF'
no verb|
unknown verb|frobnicate
get without key|get
get with two keys|get a b
set without value|set novalue
set without key|set =value
set with two words|set a=1 b=2
unset without key|unset
show with an argument|show all
commit with an argument|commit now
EOF
check_eq "a refused set changes nothing" "" "$(nvram get novalue)$(nvram get a)"

# --- modes -------------------------------------------------------------------
umask 000
nvram set http_passwd=secret
nvram commit
umask 022
for f in "$LIVE/store" "$LIVE/shared" "$COMMITTED/store"; do
    check_eq "$f is mode 600" 600 "$(stat -c %a "$f")"
done
check_eq "the live directory is mode 700" 700 "$(stat -c %a "$LIVE")"
check_eq "no temporary file is left" "" "$(find "$LIVE" "$COMMITTED" -name '*.tmp')"

# --- commit and reboot -------------------------------------------------------
nvram set kept=committed
nvram commit
nvram set kept=changed
nvram set lost=1
rm -rf "$LIVE"    # the reboot: the RAM file system is empty again
check_eq "a reboot starts from the committed copy" committed "$(nvram get kept)"
check_eq "uncommitted keys are gone" "" "$(nvram get lost)"

# --- damaged files -----------------------------------------------------------
store_body=$(nvram show 2>/dev/null)
# shellcheck disable=SC2317  # called through $how
garbage() { head -c 3000 /dev/urandom >"$1"; }
# shellcheck disable=SC2317
truncate_half() { truncate -s $(($(stat -c %s "$1") / 2)) "$1"; }
# shellcheck disable=SC2317
empty_file() { : >"$1"; }

for how in garbage truncate_half empty_file; do
    : >/tmp/messages
    "$how" "$LIVE/store"
    got=$(nvram get kept 2>&1)
    check_eq "live store, $how: nvram get succeeds" 0 "$?"
    check_eq "live store, $how: the committed copy stands in" committed "$got"
    wait_for 2 grep -q 'live store .* is damaged' /tmp/messages
    check_contains "live store, $how: reported in the log" "is damaged" "$(cat /tmp/messages)"
    check_eq "live store, $how: repaired for every process" "$store_body" "$(nvram show 2>/dev/null)"
done

cp "$COMMITTED/store" /tmp/good-commit
for how in garbage truncate_half; do
    rm -rf "$LIVE"
    : >/tmp/messages
    "$how" "$COMMITTED/store"
    got=$(nvram get kept 2>&1)
    check_eq "committed copy, $how: nvram get succeeds" 0 "$?"
    # Garbage is no store; a copy cut short keeps its whole beginning (a
    # commit's appended changes are what a cut can lose).
    if [[ $how == garbage ]]; then
        check_eq "committed copy, $how: an empty store" "" "$got"
    else
        check "committed copy, $how: what was committed, or nothing" \
            test "$got" = committed -o "$got" = ""
    fi
    wait_for 2 grep -q 'committed copy .* is damaged' /tmp/messages
    check_contains "committed copy, $how: reported in the log" "is damaged" "$(cat /tmp/messages)"
    check "committed copy, $how: the store still takes changes" nvram set after=1
    cp /tmp/good-commit "$COMMITTED/store"
done

finish
