# lab --qos (sourced by inside.sh): bulk TCP transfers between the LAN
# client and the ISP, first as the factory defaults leave the router (no
# shaping), then after the user set an uplink and a downlink rate and ran
# `service qos start`.  Rates are what the receiver counts (kbit/s), so the
# shaped ones come out a little below the configured rates; the tolerance
# leaves room for a loaded machine.

QOS_UPLINK=1000 QOS_DOWNLINK=4000
qos_port=5001

# qos_bulk up|down SECONDS: a transfer to (up) or from (down) the ISP host;
# prints the receiving side's rate in kbit/s.
qos_bulk() {
  local out server rate port=$((qos_port++))
  out=$(mktemp)
  isp python3 "$SRC_DIR/tests/lib/qos_bulk.py" serve "$ISP_NET.1" "$port" "$1" "$2" >"$out" 2>/dev/null &
  server=$!
  rate=$(client python3 "$SRC_DIR/tests/lib/qos_bulk.py" connect "$ISP_NET.1" "$port" "$1" "$2" 2>/dev/null)
  wait "$server"
  [ "$1" = up ] && rate=$(<"$out")
  rm -f "$out"
  echo "${rate:-0}"
}

# qos_mark START DIRECTION RATE CONFIGURED UNSHAPED: shaped to within
# 50..115 % of the configured rate, and without shaping five times faster.
qos_mark() {
  local ratio text
  ratio=$(awk -v a="$3" -v b="$4" 'BEGIN { printf "%.2f", a / b }')
  text="$2 at $3 kbit/s for a rate of $4 (ratio $ratio; unshaped $5 kbit/s)"
  if awk -v r="$ratio" -v a="$4" -v f="$5" 'BEGIN { exit !(r >= 0.5 && r <= 1.15 && f >= 5 * a) }'; then
    mark ok "$1" "$text"
  else mark FAIL "$1" "$text"; fi
}

checks_qos() {
  local t free_up free_down up down
  free_up=$(qos_bulk up 2)
  free_down=$(qos_bulk down 2)

  nvram set wshaper_enable=1 >/dev/null
  nvram set "wshaper_uplink=$QOS_UPLINK" >/dev/null
  nvram set "wshaper_downlink=$QOS_DOWNLINK" >/dev/null
  service qos start >>"$lab/boot.log" 2>&1
  t=$(now)
  up=$(qos_bulk up 3)
  qos_mark "$t" "upload to the ISP" "$up" "$QOS_UPLINK" "$free_up"
  t=$(now)
  down=$(qos_bulk down 3)
  qos_mark "$t" "download from the ISP" "$down" "$QOS_DOWNLINK" "$free_down"
}

dump_qos() {
  echo "--- qos_done=$(nvram get qos_done)"
  for dev in ixp0 imq0; do
    echo "--- queues of $dev"
    tc -s qdisc show dev "$dev"
    tc -s class show dev "$dev"
  done
}
