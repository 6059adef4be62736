# SPDX-License-Identifier: Apache-2.0
"""What the simulated clusters' tests run in, so that nothing of theirs outlives them, even when
they are killed outright (a CTest timeout): a PID namespace of the test's own, which the kernel
empties when the test's launcher dies, and a mount namespace in which /run/netns and /dev/shm
are tmpfs of its own and TMPDIR a tmpfs on an empty directory of the machine's /tmp, so that the
network namespaces (and the bridge and the veths inside them), the daemons' files and Open MPI's
go with it. /tmp itself stays as it is: the test's sources and build may lie in it.

And, for what earlier runs left in the machine's own namespaces: remove_stale() removes the
network namespaces and links named by a test's prefixes and a process id, and the empty
directory of its TMPDIR, only those whose process has ended.

Run as a program, for a shell's test: own_namespaces.py remove-stale NETNS-PREFIX LINK-PREFIX...,
and own_namespaces.py run-inside COMMAND..."""

import os
import re
import sys
from pathlib import Path

import child_group

# Set inside the namespaces to the launcher's process id, in the machine's own numbering: the
# tag of the names the test makes, which no other live run shares.
TAG_VARIABLE = "VELNOR_TEST_NAMESPACE_TAG"

# The machine's directory that a run's private TMPDIR is mounted on, by the launcher's pid.
TMP_PREFIX = "velnor-namespace-"


def _tmp_directory(pid):
    return Path("/tmp") / f"{TMP_PREFIX}{pid}"


def _ended(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        pass
    return False


def remove_stale(netns_prefix, link_prefixes):
    """Removes the network namespaces named NETNS-PREFIX<pid>-<anything> and the links of this
    namespace named LINK-PREFIX<pid> or LINK-PREFIX<pid><one digit>, when no process <pid> runs;
    returns their names."""
    # Inside, the machine's process ids are not seen, and every run would look ended.
    if TAG_VARIABLE in os.environ:
        raise RuntimeError("remove_stale runs outside a test's namespaces only")
    removed = []
    netns = re.compile(rf"{re.escape(netns_prefix)}(\d+)-.+")
    run_netns = Path("/run/netns")
    for entry in sorted(run_netns.iterdir()) if run_netns.is_dir() else []:
        found = netns.fullmatch(entry.name)
        if found and _ended(int(found.group(1))):
            child_group.run(["ip", "netns", "del", entry.name], capture_output=True)
            removed.append(entry.name)
    listed = child_group.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    for line in listed.splitlines():
        # "7: vsb123@if6: <...>" or "7: vsh1230: <...>"
        name = line.split(":", 2)[1].strip().split("@")[0] if ":" in line else ""
        for prefix in link_prefixes:
            found = re.fullmatch(rf"{re.escape(prefix)}(\d+)", name)
            if not found:
                continue
            digits = found.group(1)
            # A bridge's name ends with the pid, a veth's with the pid and one digit.
            pids = {int(digits)} | ({int(digits[:-1])} if len(digits) > 1 else set())
            if all(_ended(pid) for pid in pids):
                child_group.run(["ip", "link", "del", name], capture_output=True)
                removed.append(name)
    tmp = re.compile(rf"{re.escape(TMP_PREFIX)}(\d+)")
    for entry in sorted(Path("/tmp").glob(f"{TMP_PREFIX}*")):
        found = tmp.fullmatch(entry.name)
        if found and _ended(int(found.group(1))):
            try:
                entry.rmdir()  # only when empty: outside the namespace it always is
                removed.append(str(entry))
            except OSError:
                pass
    return removed


def run_inside(command):
    """Replaces this process by unshare, which runs the command inside namespaces of its own and
    exits with its status. A shell is the PID namespace's first process, which reaps what is
    orphaned there; it mounts the tmpfs first."""
    os.environ[TAG_VARIABLE] = str(os.getpid())
    tmp = _tmp_directory(os.getpid())
    tmp.mkdir(mode=0o700, exist_ok=True)
    os.environ["VELNOR_TEST_TMP"] = str(tmp)
    # --kill-child: the shell dies with unshare, and with it every process of the namespace. The
    # directory is removed when the command ends; remove_stale removes it after a kill.
    inside = ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
              'mkdir -p /run/netns && mount -t tmpfs -o mode=0755 velnor-test-netns /run/netns '
              '&& mount -t tmpfs -o mode=1777 velnor-test-tmp "$VELNOR_TEST_TMP" '
              '&& mount -t tmpfs -o mode=1777 velnor-test-shm /dev/shm '
              '&& TMPDIR="$VELNOR_TEST_TMP" "$@"; status=$?; '
              'umount -l "$VELNOR_TEST_TMP"; rmdir "$VELNOR_TEST_TMP"; exit $status', "sh",
              *command]
    os.execvp(inside[0], inside)


def tag_inside(netns_prefix, link_prefixes):
    """The tag of the names this test is to make, once it runs inside: outside, this program
    removes what ended runs left (remove_stale) and starts itself again inside."""
    tag = os.environ.get(TAG_VARIABLE)
    if tag:
        return int(tag)
    for name in remove_stale(netns_prefix, link_prefixes):
        print(f"removed {name}, left by an ended run")
    run_inside([sys.executable, *sys.argv])
    return None


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "remove-stale":
        for name in remove_stale(sys.argv[2], sys.argv[3:]):
            print(f"removed {name}, left by an ended run")
    elif len(sys.argv) >= 3 and sys.argv[1] == "run-inside":
        run_inside(sys.argv[2:])
    else:
        sys.exit("usage: own_namespaces.py remove-stale NETNS-PREFIX LINK-PREFIX...\n"
                 "       own_namespaces.py run-inside COMMAND...")
