# lab --ssh (sourced by inside.sh): the user switches SSH on, first with the
# factory credentials still in force, then sets a password as the web page
# does (`service setuserpasswd main USER -`, the password on standard input)
# and logs in from the LAN client as root with dropbear's client.

SSH_PASSWORD='lab pass 42'

# ssh_login PASSWORD: the LAN client logs in to the router as root and reads
# the router's name from its store; prints it, fails when refused.
ssh_login() {
  (
    export DROPBEAR_PASSWORD=$1
    client timeout 20 dbclient -y -y root@192.168.1.1 '/sbin/nvram get router_name' </dev/null 2>/dev/null
  )
}

lan_ssh_open() { client bash -c 'exec 3<>/dev/tcp/192.168.1.1/22' 2>/dev/null; }

checks_ssh() {
  local t wan
  wan=$(wan_address)
  # As in the router's image: the account files programs read are the ones
  # the router writes, not the machine's.
  source "$SRC_DIR/tests/lib/accounts.sh"
  use_account_files

  t=$(now)
  nvram set sshd_enable=1 >/dev/null
  nvram set sshd_passwd_auth=1 >/dev/null
  service sshd start >>"$lab/boot.log" 2>&1
  if ! ssh_login admin >/dev/null && ! pidof dropbear >/dev/null; then
    mark ok "$t" "factory credentials: SSH stays off, the client's login is refused"
  else mark FAIL "$t" "factory credentials: SSH stays off, the client's login is refused"; fi

  t=$(now)
  printf '%s\n' "$SSH_PASSWORD" | service setuserpasswd main admin - >>"$lab/boot.log" 2>&1
  local name=""
  wait_until 20 lan_ssh_open && name=$(ssh_login "$SSH_PASSWORD")
  if [ "$name" = "$(nvram get router_name)" ] && [ -n "$name" ]; then
    mark ok "$t" "after setuserpasswd the client logs in by SSH (as root, to '$name')"
  else mark FAIL "$t" "after setuserpasswd the client logs in by SSH (got '$name')"; fi

  t=$(now)
  if lan_ssh_open && ! ssh_login 'not the password' >/dev/null; then
    mark ok "$t" "a wrong password is refused"
  else mark FAIL "$t" "a wrong password is refused"; fi

  t=$(now)
  if [ -n "$wan" ] && [ -z "$(wan_ports_open 22)" ]; then
    mark ok "$t" "ISP host cannot open SSH on the WAN (remote management off)"
  else mark FAIL "$t" "ISP host cannot open SSH on the WAN (remote management off)"; fi
}

dump_ssh() {
  echo "--- SSH keys"
  for k in sshd_enable sshd_port sshd_passwd_auth unblock; do echo "$k=$(nvram get "$k")"; done
  echo "--- /tmp/etc/passwd"; cat /tmp/etc/passwd
  echo "--- /tmp/root/.ssh"; ls -l /tmp/root/.ssh
}
