#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# velnor-fleet on a simulated cluster: three hosts, each a network namespace with an address on
# a bridge this test makes and a host name of its own (UTS namespace), Open MPI over TCP between
# them, started by mpirun from the bridge's namespace through a launcher agent that enters a
# host's namespaces instead of logging in. The test runs in PID and mount namespaces of its own
# (tests/support/own_namespaces.py), so that nothing of it outlives it, even when it is killed
# outright. node02 computes wrongly and node03 slowly (test-only kernel
# sets): the table must say so, judging bits by order 50's known answer, exit with status 1, and
# --merge of the reports that rank 0 saved must give the same table. Traffic stays on the
# bridge's subnet, in the benchmarking range.
set -euo pipefail

skip() {
  echo "SKIP: $*"
  exit 77
}
[[ $(id -u) == 0 ]] || skip "making network namespaces needs root"
command -v ip >/dev/null && command -v unshare >/dev/null || skip "ip or unshare is missing"
ip netns list >/dev/null 2>&1 || skip "this system has no ip netns"

own_namespaces=$(dirname "$0")/../support/own_namespaces.py
if [[ -z ${VELNOR_TEST_NAMESPACE_TAG:-} ]]; then
  # What runs of an older form of this test, without namespaces of their own, left behind.
  /usr/bin/python3 "$own_namespaces" remove-stale vfn vfb vfh
  exec /usr/bin/python3 "$own_namespaces" run-inside "$0" "$@"
fi

# Names unique to this run, by the machine's id of its launcher: parallel runs (release and
# debug) never meet.
tag=$VELNOR_TEST_NAMESPACE_TAG
bridge=vfb$tag
switch=vfn$tag-0 # the bridge's namespace, where mpirun runs
scratch=$(mktemp -d)
namespaces=()
cleanup() {
  local ns pid
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A /24 of 198.18.0.0/15 that no route of this machine holds yet.
subnet=
for ((i = 0; i < 512; ++i)); do
  n=$(((tag + i) % 512))
  candidate=198.$((18 + n / 256)).$((n % 256))
  if [[ -z $(ip -4 route show to match "$candidate.1" | grep -v '^default') ]]; then
    subnet=$candidate
    break
  fi
done
[[ -n $subnet ]] || skip "no free /24 in 198.18.0.0/15"

ip netns add "$switch" || skip "cannot make a network namespace here"
namespaces+=("$switch")
ip -n "$switch" link add "$bridge" type bridge || skip "cannot make a bridge here"
ip -n "$switch" addr add "$subnet.1/24" dev "$bridge"
ip -n "$switch" link set "$bridge" up
ip -n "$switch" link set lo up
hosts=()
for h in 1 2 3; do
  ns=vfn$tag-$h
  ip netns add "$ns" || skip "cannot make a network namespace here"
  namespaces+=("$ns")
  ip -n "$switch" link add "vfh$tag$h" type veth peer name eth0 netns "$ns"
  ip -n "$switch" link set "vfh$tag$h" master "$bridge" up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "$subnet.1$h/24" dev eth0
  ip -n "$ns" link set eth0 up
  hosts+=("$subnet.1$h")
done

# In place of ssh: the host's address names its namespace and its host name.
agent=$scratch/agent
cat >"$agent" <<AGENT
#!/bin/sh
host=\$1
shift
case \$host in
  $subnet.11) ns=vfn$tag-1 name=node01 ;;
  $subnet.12) ns=vfn$tag-2 name=node02 ;;
  $subnet.13) ns=vfn$tag-3 name=node03 ;;
  *) echo "agent: no host \$host in this cluster" >&2; exit 1 ;;
esac
# The command is a line for a remote shell (mpirun may put PATH=... first), so a shell reads it.
exec ip netns exec "\$ns" unshare --uts sh -c "hostname \$name; \$*"
AGENT
chmod +x "$agent"

work=(--order 50 --runs 5 --warmup 1)
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Open MPI's components keep allocations to the end and are unloaded before a leak check could
# name them; the fleet's own code is leak-checked by --merge below.
mpi_asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
status=0
ASAN_OPTIONS=$mpi_asan_options timeout -k 10 120 ip netns exec "$switch" "$MPIRUN" --mca plm_rsh_agent "$agent" --mca btl tcp,self \
  --mca btl_tcp_if_include "$subnet.0/24" --mca oob_tcp_if_include "$subnet.0/24" \
  -np 1 --host "${hosts[0]}" "$VELNOR_FLEET_TEST" "${work[@]}" --save-reports "$scratch/saved" : \
  -np 1 --host "${hosts[1]}" -x VELNOR_FLEET_TEST_SET=bitflip "$VELNOR_FLEET_TEST" "${work[@]}" \
  --save-reports "$scratch/saved" : \
  -np 1 --host "${hosts[2]}" -x VELNOR_FLEET_TEST_SET=slow "$VELNOR_FLEET_TEST" "${work[@]}" \
  --save-reports "$scratch/saved" >"$scratch/table" 2>"$scratch/stderr" || status=$?

fail() {
  echo "FAIL: $*"
  echo "--- stdout"
  cat "$scratch/table"
  echo "--- stderr"
  cat "$scratch/stderr"
  exit 1
}
[[ $status == 1 ]] || fail "mpirun gave status $status, not 1"
table=$(cat "$scratch/table")
line() { grep -E "$1" <<<"$table" >/dev/null || fail "no line matching '$1'"; }
# The other hosts' rates are the median and above it, so only node03 is slow.
line '^0  node01 .* bitflip|^0  node01 .* expected$'
line '^1  node02 .* bitflip .* wrong +wrong bits$'
line '^2  node03 .* slow .* expected +slow$'
line '^3 hosts: 2 expected bits, 1 wrong \(node02\); 1 slow \(node03, 0\.[0-9]+ × median\)$'
grep -E '^0  node01 .* expected$' <<<"$table" >/dev/null || fail "node01 is not plainly expected"
# Order 50 has a known answer: each host's runs were compared with it, not with each other.
line '^bits judged by the known answers; '


merged_status=0
"$VELNOR_FLEET" --merge "$scratch"/saved/rank-{0,1,2}.json >"$scratch/merged" || merged_status=$?
[[ $merged_status == 1 ]] || fail "--merge gave status $merged_status, not 1"
diff "$scratch/table" "$scratch/merged" >&2 || fail "--merge of the saved reports gave another table"
cat "$scratch/table"
echo "PASS"
