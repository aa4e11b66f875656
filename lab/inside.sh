#!/usr/bin/env bash
# Runs inside the sandbox: the sandbox's own network namespace is the router;
# the ISP and the LAN client get namespaces of their own.
#   inside.sh [check|keep] [router|isp|client] [OPTION...]
# Each OPTION (ipv6, ssh, vpn, qos) is the file lab/OPTION.sh, which may
# define the steps setup_OPTION (the ISP's side, before the router boots),
# boot_OPTION (the router's store, between post_sysinit and init_start),
# checks_OPTION (after the common checks) and dump_OPTION (state shown when
# a check failed).
set -uo pipefail
mode=${1:-check}
shell_ns=${2:-router}
options=("${@:3}")
lab=/tmp/lab
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$lab"
for option in "${options[@]}"; do
  # shellcheck source=/dev/null
  source "$here/$option.sh" || exit 1
done

# step NAME: runs NAME_OPTION of every option that defines it.
step() {
  local option
  for option in "${options[@]}"; do
    if declare -F "$1_$option" >/dev/null; then "$1_$option"; fi
  done
}

ISP_NET=198.18.0
ISP_NAME=www.lab-isp.net
passed=0 failed=0 wan_at=""

now() { date +%s.%N; }
mark() {  # mark ok|FAIL START TEXT [END]: the time from START to END (now)
  local t; t=$(awk -v a="$2" -v b="${4:-$(now)}" 'BEGIN { printf "%.2f", b - a }')
  if [ "$1" = ok ]; then
    passed=$((passed + 1)); printf '[ ok ] %6ss  %s\n' "$t" "$3"
  else
    failed=$((failed + 1)); printf '[FAIL] %6ss  %s\n' "$t" "$3"
  fi
}
# wait_until SECONDS CMD...: polls every 0.2 s
wait_until() {
  local end=$(( $(date +%s) + $1 )); shift
  while ! "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.2
  done
}
isp() { ip netns exec isp "$@"; }
client() { ip netns exec client "$@"; }

setup() {
  ip netns add isp
  ip netns add client
  ip link add ixp0 type veth peer name isp0 netns isp
  ip link add ixp1 type veth peer name eth0 netns client
  isp ip link set lo up
  isp ip addr add "$ISP_NET.1/24" dev isp0
  isp ip link set isp0 up
  client ip link set lo up
  client ip link set eth0 up

  mkdir -p "$lab/isp-www" "$lab/lan-www"
  echo "isp page" >"$lab/isp-www/index.html"
  echo "lan service" >"$lab/lan-www/index.html"

  # The ISP's daemons share the router's process table: run them under names
  # of their own, or the router's daemon control would stop them as its own.
  # (busybox's applets go by their own name, so the web server is Python's,
  # through a link of another name.)
  cp /usr/sbin/dnsmasq /usr/local/sbin/isp-dnsd
  ln -sf "$(command -v python3)" /usr/local/sbin/isp-httpd
  isp /usr/local/sbin/isp-httpd -m http.server --bind "$ISP_NET.1" --directory "$lab/isp-www" 80 \
    </dev/null >"$lab/isp-httpd.log" 2>&1 &
  isp /usr/local/sbin/isp-dnsd --conf-file=/dev/null --interface=isp0 --bind-interfaces --no-resolv --no-hosts \
    --dhcp-range="$ISP_NET.50,$ISP_NET.99,255.255.255.0,1h" \
    --dhcp-option=option:router,"$ISP_NET.1" --dhcp-option=option:dns-server,"$ISP_NET.1" \
    --address="/$ISP_NAME/$ISP_NET.1" --dhcp-leasefile="$lab/isp.leases" \
    --pid-file="$lab/isp-dnsmasq.pid" --log-facility="$lab/isp-dnsmasq.log"
}

wan_address() { nvram get wan_ipaddr; }
wan_has_lease() {
  local a; a=$(wan_address)
  [[ $a == "$ISP_NET".* ]] && ip -4 -o addr show dev ixp0 | grep -q "inet $a/"
}
br0_ready() { ip -4 -o addr show dev br0 | grep -q 'inet 192.168.1.1/24'; }

# wan_ports_open PORT...: those of the router's WAN ports the ISP host can
# open (all tried at once: a filtered port takes the whole time-out).
wan_ports_open() {
  local wan port
  wan=$(wan_address)
  for port in "$@"; do
    { isp timeout 2 bash -c "exec 3<>/dev/tcp/$wan/$port" 2>/dev/null && printf ' %s' "$port"; } &
  done
  wait
}

client_lease() {
  rm -f "$lab/client.lease"
  client busybox udhcpc -i eth0 -n -q -t 8 -T 1 -s "$here/client.script" >/dev/null 2>&1
  [ -s "$lab/client.lease" ]
}

run_checks() {
  local t wan client_ip

  t=$(now)
  service post_sysinit start >"$lab/boot.log" 2>&1
  step boot
  service init_start start >>"$lab/boot.log" 2>&1
  mark ok "$t" "router booted (post_sysinit, init_start)"

  t=$(now)
  if wait_until 30 wan_has_lease; then
    wan_at=$(now) wan=$(wan_address); mark ok "$t" "WAN lease from the ISP ($wan)"
  else
    wan=""; mark FAIL "$t" "WAN lease from the ISP (wan_ipaddr '$(wan_address)')"
  fi

  t=$(now)
  if wait_until 10 br0_ready; then mark ok "$t" "br0 with 192.168.1.1/24"
  else mark FAIL "$t" "br0 with 192.168.1.1/24"; fi

  t=$(now)
  if wait_until 20 client_lease; then
    client_ip=$(sed -n 's/^ip=//p' "$lab/client.lease")
    local n=${client_ip##*.}
    if [[ $client_ip == 192.168.1.* ]] && [ "$n" -ge 100 ] && [ "$n" -le 149 ]; then
      mark ok "$t" "client lease from the router's range ($client_ip)"
    else
      mark FAIL "$t" "client lease outside the range ($client_ip)"
    fi
  else
    client_ip=""; mark FAIL "$t" "client lease from the router's range"
  fi

  t=$(now)
  local answer
  answer=$(client busybox nslookup "$ISP_NAME" 192.168.1.1 2>/dev/null)
  if grep -q "^Address: *$ISP_NET.1\$" <<<"$answer"; then
    mark ok "$t" "client resolves $ISP_NAME through the router"
  else mark FAIL "$t" "client resolves $ISP_NAME through the router"; fi

  t=$(now)
  # The address the router's DNS gave (the client has no resolver file of
  # its own in this namespace).
  local isp_ip
  isp_ip=$(sed -n 's/^Address: *//p' <<<"$answer" | tail -n 1)
  if [ "$(client curl -s -m 5 --resolve "$ISP_NAME:80:$isp_ip" "http://$ISP_NAME/" 2>/dev/null)" = "isp page" ]; then
    mark ok "$t" "client fetches the ISP page through NAT"
  else mark FAIL "$t" "client fetches the ISP page through NAT"; fi

  client busybox httpd -p 8080 -h "$lab/lan-www"
  t=$(now)
  if [ -n "$wan" ] && ! isp curl -s -m 3 "http://$wan:8080/" >/dev/null 2>&1; then
    mark ok "$t" "ISP host cannot reach the LAN service before the forward"
  else mark FAIL "$t" "ISP host cannot reach the LAN service before the forward"; fi

  t=$(now)
  nvram set "forward_spec=lanweb:on:tcp:8080>$client_ip:8080"
  service firewall start >>"$lab/boot.log" 2>&1
  if [ -n "$wan" ] && [ "$(isp curl -s -m 5 "http://$wan:8080/" 2>/dev/null)" = "lan service" ]; then
    mark ok "$t" "ISP host reaches the LAN service after the port forward"
  else mark FAIL "$t" "ISP host reaches the LAN service after the port forward"; fi

  t=$(now)
  local open
  open=$(wan_ports_open 8081 80 22 23 53)
  if [ -n "$wan" ] && [ -z "$open" ]; then mark ok "$t" "ISP host can open nothing else on the router"
  else mark FAIL "$t" "ISP host can open nothing else on the router (open:$open)"; fi

  step checks
  [ "$failed" -gt 0 ] && dump_state >"$lab/state.txt" 2>&1
}

check_shutdown() {
  local t
  t=$(now)
  service init_stop start >>"$lab/boot.log" 2>&1
  local left=""
  ip link show br0 >/dev/null 2>&1 && left="$left br0"
  # A killed client is reaped by the sandbox's process 1 a moment later.
  wait_until 3 sh -c '! pidof udhcpc' || left="$left udhcpc"
  [ "$(nvram get wanup)" = 1 ] && left="$left wanup"
  if [ -z "$left" ]; then mark ok "$t" "init_stop takes the router down cleanly"
  else mark FAIL "$t" "init_stop takes the router down cleanly (left:$left)"; fi
}

# What a person debugging a failed check looks at first.
dump_state() {
  for f in /tmp/dnsmasq.conf /tmp/resolv.dnsmasq /tmp/resolv.conf /tmp/hosts; do
    echo "--- $f"; cat "$f"
  done
  echo "--- addresses"; ip -br addr
  echo "--- routes"; ip route
  echo "--- processes"; ps -eo pid,args
  echo "--- mangle"; iptables-save -t mangle
  echo "--- nat"; iptables-save -t nat
  echo "--- filter"; iptables-save -t filter
  step dump
}

teardown() {
  for ns in isp client; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
}

setup
step setup
run_checks
if [ "$mode" = keep ]; then
  echo "lab is up: shell in $shell_ns (exit to shut the router down and tear down)"
  case "$shell_ns" in
    isp | client) ip netns exec "$shell_ns" bash -i ;;
    *) bash -i ;;
  esac
fi
check_shutdown
teardown
if [ "$failed" -gt 0 ]; then
  echo "--- router output (boot.log) ---"; tail -n 40 "$lab/boot.log"
  cat "$lab/state.txt" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
