#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The remote rows: a first copy and a no-change re-run of a tree to an sftp:// folder on an sshd of
# our own (127.0.0.1), through the test relay at each round trip, against rsync -a over ssh
# through the same relay and against our own run through an sshfs mount of it (where sshfs and
# /dev/fuse are there), and one large file against scp. Needs root (the sshd logs in as root),
# /usr/sbin/sshd, rsync, a build with tests (the relay). Not a test: it prints figures.
#   bench/remote.sh [BUILD_DIR]
#   REMOTE_RTTS="0 20 50"   round trips in ms
#   REMOTE_FILES=500         files of the tree (4 KiB each, 10 folders)
#   REMOTE_LARGE_MB=100      the large file's size ("0": no large-file row)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cli="$build/src/cli/tavrel-sync-cli"
relay="$build/tests/support/tavrel-test-relay"
rtts="${REMOTE_RTTS:-0 20 50}"
files="${REMOTE_FILES:-500}"
large_mb="${REMOTE_LARGE_MB:-100}"
for tool in "$cli" "$relay" /usr/sbin/sshd rsync scp bc; do
    command -v "$tool" >/dev/null || { echo "remote.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    fusermount -u "$work/mnt" 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/ssh" "$work/src" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/id_ed25519"
cp "$work/ssh/id_ed25519.pub" "$work/ssh/authorized_keys"
port=$((20000 + RANDOM % 40000))
cat >"$work/ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host_key
PidFile none
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 50
MaxSessions 50
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" >"$work/sshd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q 'Server listening' "$work/sshd.log" && break; sleep 0.1; done

for d in $(seq 1 10); do
    mkdir -p "$work/src/d$d"
    for f in $(seq 1 $((files / 10))); do head -c 4096 /dev/urandom >"$work/src/d$d/f$f"; done
done
[ "$large_mb" = 0 ] || head -c $((large_mb << 20)) /dev/urandom >"$work/large"

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }
printf '%-10s %-34s %10s %10s %7s\n' "rtt" "row" "ours" "peer" "ratio"
for rtt in $rtts; do
    coproc RELAY { exec "$relay" "$port" "$rtt"; }
    pids+=("$RELAY_PID")
    read -r rport <&"${RELAY[0]}"
    host_key=$(cut -d' ' -f1,2 "$work/ssh/host_key.pub")
    echo "[127.0.0.1]:$rport $host_key" >"$work/ssh/known_hosts"
    ssh_cmd="ssh -p $rport -i $work/ssh/id_ed25519 -o UserKnownHostsFile=$work/ssh/known_hosts -o StrictHostKeyChecking=yes -o BatchMode=yes"
    export TAVREL_SSH_DIR="$work/ssh"
    for side in ours rsync; do rm -rf "$work/dst-$side" && mkdir -p "$work/dst-$side"; done
    "$cli" new "$work/job.tsp" --pair P copy "$work/src" "sftp://root@127.0.0.1:$rport$work/dst-ours" --no-recycle --force >/dev/null
    for pass in "first copy" "no-change re-run"; do
        t0=$(now); "$cli" run "$work/job.tsp" --quiet --no-progress --no-history --report "$work/report.htm" >/dev/null 2>"$work/run.err" || sed 's/^/   /' "$work/run.err"
        t1=$(now); rsync -a -e "$ssh_cmd" "$work/src/" "root@127.0.0.1:$work/dst-rsync/"
        t2=$(now)
        ours=$(seconds "$t0" "$t1") peer=$(seconds "$t1" "$t2")
        printf '%-10s %-34s %9.2fs %9.2fs %6.2fx\n' "${rtt} ms" "$files files, $pass vs rsync -a" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
    done
    diff -r "$work/src" "$work/dst-ours" >/dev/null || echo "   (the remote copy differs from the source)"
    # The same job through an sshfs mount of the same server and relay: every call a round trip
    # through FUSE, one at a time.
    if command -v sshfs >/dev/null && [ -e /dev/fuse ]; then
        rm -rf "${work:?}/dst-sshfs" "${work:?}/mnt" && mkdir -p "$work/dst-sshfs" "$work/mnt"
        sshfs -p "$rport" -o "IdentityFile=$work/ssh/id_ed25519,UserKnownHostsFile=$work/ssh/known_hosts" \
            -o StrictHostKeyChecking=yes,BatchMode=yes "root@127.0.0.1:$work/dst-sshfs" "$work/mnt"
        "$cli" new "$work/sshfs.tsp" --pair P copy "$work/src" "$work/mnt" --no-recycle --force >/dev/null
        # A fresh folder and job for our side too (a job's folder that goes away is not made again).
        rm -rf "$work/dst-again" && mkdir -p "$work/dst-again"
        "$cli" new "$work/again.tsp" --pair P copy "$work/src" "sftp://root@127.0.0.1:$rport$work/dst-again" --no-recycle --force >/dev/null
        for pass in "first copy" "no-change re-run"; do
            t0=$(now); "$cli" run "$work/again.tsp" --quiet --no-progress --no-history --report "$work/report.htm" >/dev/null 2>"$work/run.err" || sed 's/^/   /' "$work/run.err"
            t1=$(now); "$cli" run "$work/sshfs.tsp" --quiet --no-progress --no-history --report "$work/report.htm" >/dev/null 2>"$work/run.err" || sed 's/^/   /' "$work/run.err"
            t2=$(now)
            ours=$(seconds "$t0" "$t1") peer=$(seconds "$t1" "$t2")
            printf '%-10s %-34s %9.2fs %9.2fs %6.2fx\n' "${rtt} ms" "$files files, $pass vs ours on sshfs" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
        done
        fusermount -u "$work/mnt" 2>/dev/null || umount "$work/mnt" 2>/dev/null || true
    fi
    if [ "$large_mb" != 0 ]; then
        rm -f "$work/dst-ours/large" "$work/dst-rsync/large"
        "$cli" new "$work/large.tsp" --pair L copy "$work/lsrc" "sftp://root@127.0.0.1:$rport$work/dst-ours" --include-files large --no-recycle --force >/dev/null
        mkdir -p "$work/lsrc" && ln -f "$work/large" "$work/lsrc/large"
        t0=$(now); "$cli" run "$work/large.tsp" --quiet --no-progress --no-history --report "$work/report.htm" >/dev/null 2>"$work/run.err" || sed 's/^/   /' "$work/run.err"
        t1=$(now); scp -q -P "$rport" -i "$work/ssh/id_ed25519" -o UserKnownHostsFile="$work/ssh/known_hosts" -o BatchMode=yes "$work/large" "root@127.0.0.1:$work/dst-rsync/large"
        t2=$(now)
        ours=$(seconds "$t0" "$t1") peer=$(seconds "$t1" "$t2")
        printf '%-10s %-34s %9.2fs %9.2fs %6.2fx\n' "${rtt} ms" "${large_mb} MiB file vs scp" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
    fi
    kill "$RELAY_PID" 2>/dev/null || true
    wait "$RELAY_PID" 2>/dev/null || true
done
