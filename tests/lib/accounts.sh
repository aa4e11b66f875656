# Helpers for the account and remote-login tests.

# use_account_files: /etc/passwd, /etc/shadow and /etc/group become links to
# the files mkfiles writes, as in the router's image, so that the programs
# of the sandbox (dropbear, getent, login) see the router's accounts.
use_account_files() {
    local f
    mkdir -p /tmp/etc
    for f in passwd shadow group; do ln -sfn "/tmp/etc/$f" "/etc/$f"; done
}

# port_open PORT: something accepts TCP connections on 127.0.0.1:PORT.
port_open() { bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }

# ssh_password PORT PASSWORD CMD: runs CMD as root over SSH with a password;
# prints its output, fails when the login is refused.
ssh_password() {
    DROPBEAR_PASSWORD=$2 timeout 20 dbclient -y -y -p "$1" root@127.0.0.1 "$3" </dev/null 2>/dev/null
}

# ssh_key PORT KEY CMD: the same with a private key (dropbear's form) only.
ssh_key() {
    timeout 20 dbclient -y -y -i "$2" -o PasswordAuthentication=no -p "$1" root@127.0.0.1 "$3" \
        </dev/null 2>/dev/null
}

# host_key PORT: the host key the server on PORT shows a client.
host_key() { timeout 10 ssh-keyscan -t ed25519 -p "$1" 127.0.0.1 2>/dev/null | cut -d' ' -f2-; }

# shadow_field USER: the password field of USER in /tmp/etc/shadow.
shadow_field() { awk -F: -v u="$1" '$1 == u { print $2 }' /tmp/etc/shadow; }

# account_files_well_formed: the account files parse cleanly for pwck and
# grpck (warnings about missing shells and homes aside).
account_files_well_formed() {
    local out
    out=$(pwck -r /tmp/etc/passwd /tmp/etc/shadow 2>&1) || true
    if grep -Eq 'invalid|no matching|duplicate' <<<"$out"; then echo "$out"; return 1; fi
    out=$(grpck -r /tmp/etc/group 2>&1) || { echo "$out"; return 1; }
}
