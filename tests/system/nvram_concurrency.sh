#!/usr/bin/env bash
# The store under processes that race and processes that die: two writers of
# 500 keys each end with all 1,000; writers and committers killed with
# SIGKILL at random instants never leave a torn store, and every key holds
# its old or its new value.
source "$SRC_DIR/tests/lib/common.sh" || exit 1
sandbox_reexec "$@"

LIVE=/tmp/.nvram COMMITTED=/jffs/nvram

entries() { nvram show 2>&1 >/dev/null | sed -n 's/^\([0-9]*\) entries$/\1/p'; }

# --- two writers at once -----------------------------------------------------
writer() {
    local i
    for ((i = 0; i < 500; i++)); do nvram set "w$1_$i=v$1_$i" || return 1; done
}
writer 1 & w1=$!
writer 2 & w2=$!
wait "$w1"; rc1=$?
wait "$w2"; rc2=$?
check_eq "both writers succeeded" "0 0" "$rc1 $rc2"
check_eq "1,000 keys after two writers of 500" 1000 "$(entries)"
lost=$(nvram show 2>/dev/null | grep -c '^w[12]_[0-9]*=v[12]_[0-9]*$')
check_eq "every key has its own value" 1000 "$lost"

# --- SIGKILL at random instants ---------------------------------------------
# A large store makes each write long enough for kills to land inside it.
rm -rf "$LIVE" "$COMMITTED"
big=$(head -c 100000 /dev/zero | tr '\0' b)
for i in 0 1 2 3 4 5 6 7; do nvram set "big$i=$big"; done
nvram set counter=0
nvram set mark=none
nvram commit
base=$(entries)

# duration_us CMD...: how long CMD takes, in microseconds.
duration_us() {
    local start=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null 2>&1
    echo $((${EPOCHREALTIME/[.,]/} - start))
}

# A pipe that never delivers: `read -t` on it waits without starting a
# process, so short delays stay short.
mkfifo /tmp/never
exec 9<>/tmp/never

# kill_during DELAY_US CMD...: starts CMD, kills it after about DELAY_US.
kill_during() {
    local delay=$1 pid
    shift
    "$@" >/dev/null 2>&1 &
    pid=$!
    read -r -t "$((delay / 1000000)).$(printf "%06d" $((delay % 1000000)))" -u 9
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# Kills spread over twice the time a whole call takes on this machine, so
# that they land before, inside and after the write.
span=$((2 * $(duration_us nvram set counter=0) + 1))
old=0 torn=0 killed_values=0 landed_after=0
for ((round = 1; round <= 150; round++)); do
    kill_during $(((RANDOM * 32768 + RANDOM) % span)) nvram set "counter=$round"
    now=$(nvram get counter)
    if [[ $now == "$round" ]]; then old=$round landed_after=$((landed_after + 1))
    elif [[ $now != "$old" ]]; then killed_values=$((killed_values + 1)); echo "# counter $now after round $round (old $old)" >&2
    fi
    [[ $(nvram get big3) == "$big" ]] || torn=$((torn + 1))
done
echo "# kills after the write: $landed_after of 150 (the rest before or during it)"
check_eq "killed writers: the counter is always old or new" 0 "$killed_values"
check_eq "killed writers: the other keys are intact" 0 "$torn"
check_eq "killed writers: no key lost or added" "$base" "$(entries)"
check_eq "killed writers: never fell back to the committed copy" "$old" "$(nvram get counter)"

# Committers killed at random; after each, a reboot must find a whole
# committed copy with the last or the new mark.
nvram set mark=timing
span=$((2 * $(duration_us nvram commit) + 1))
nvram set mark=none
nvram commit
committed=none bad=0 committed_count=0
for ((round = 1; round <= 60; round++)); do
    nvram set "mark=$round"
    kill_during $(((RANDOM * 32768 + RANDOM) % span)) nvram commit
    rm -rf /tmp/saved && cp -a "$LIVE" /tmp/saved
    rm -rf "$LIVE"                     # reboot
    got=$(nvram get mark)
    if [[ $got == "$round" ]]; then committed=$round committed_count=$((committed_count + 1))
    elif [[ $got != "$committed" ]]; then bad=$((bad + 1)); echo "# mark '$got' after round $round (committed $committed)" >&2
    fi
    [[ $(nvram get big5) == "$big" ]] || bad=$((bad + 1))
    rm -rf "$LIVE" && cp -a /tmp/saved "$LIVE"
done
echo "# committers: $committed_count of 60 got through"
check_eq "killed committers: the committed copy is always whole, old or new" 0 "$bad"
check "killed committers: at least one commit got through" test "$committed" != none
check_eq "no temporary file is readable as the store" "$base" "$(entries)"

finish
