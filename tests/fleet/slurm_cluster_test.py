# SPDX-License-Identifier: Apache-2.0
"""velnor-fleet on a Slurm cluster that this test makes and removes: a controller host and three
compute hosts, each a network namespace with a host name of its own (UTS namespace) and an
address on a bridge in 198.18.0.0/15, the benchmarking range; the bridge is in a namespace of its
own, and the whole test runs in PID and mount namespaces of its own, so that nothing of it
outlives it even when it is killed outright. munged (with a key this test makes,
its socket in the test's directory), slurmctld and one slurmd per compute host run with their
state, spool, logs and configuration in that directory; each compute host gives jobs one
processor of this test's own, so that Slurm's CPU binding is exercised and stays inside them.

Ranks start under Slurm through PMIx: Debian's Open MPI is built with PMIx only (its PMI-2
direct launch refuses to start), and Debian's Slurm offers pmix v4.

  slurm_cluster_test.py Fleet       srun, sbatch and mpirun give one table; faults
  slurm_cluster_test.py TimeLimit   a time limit ends the job (Slurm's limits are whole minutes)

Skipped (status 77) without root, ip netns or Slurm's and munge's programs."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)
import own_namespaces  # noqa: E402

FLEET_TEST = os.environ.get("VELNOR_FLEET_TEST", "")
MPIRUN = os.environ.get("MPIRUN", "mpirun")
SBATCH_SCRIPT = Path(__file__).resolve().parents[2] / "docs" / "velnor-fleet.sbatch"
HOSTS = ["node01", "node02", "node03"]
# Short work; order 50 has a known answer. The test-only slow set runs at a hundredth of the
# others' rate, so a ratio of 0.2 flags it and never a host slowed by this machine's other load.
WORK = ["--order", "50", "--runs", "5", "--warmup", "1", "--slow-below", "0.2"]
FAULTS = {"VELNOR_FLEET_TEST_SET": "node02:bitflip,node03:slow"}
DAEMONS = {"munged", "slurmctld", "slurmscriptd", "slurmd"}
SYSTEM_PROGRAMS = ("/usr/sbin", "/sbin")


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(77)


def program(name):
    return shutil.which(name, path=os.pathsep.join([os.environ.get("PATH", ""), *SYSTEM_PROGRAMS]))


def check_prerequisites():
    """What is needed before the test starts itself again inside its namespaces."""
    if os.geteuid() != 0:
        skip("making network namespaces and starting Slurm's daemons needs root")
    for name in ("ip", "unshare", "mount", "munged", "mungekey", "slurmctld", "slurmd", "srun",
                 "sbatch", "scontrol", "sinfo", "squeue"):
        if program(name) is None:
            skip(f"{name} is missing (Debian's slurm-wlm, munge and iproute2 bring them)")
    if child_group.run([program("ip"), "netns", "list"], capture_output=True).returncode != 0:
        skip("this system has no ip netns")


def check_namespaces():
    """What is needed inside the test's namespaces."""
    # Root may still be refused namespaces and bridges (a container without the capability).
    probe = f"vsp{os.getpid()}"
    for make, remove, what in ((["netns", "add", probe], ["netns", "del", probe],
                                "a network namespace"),
                               (["link", "add", probe, "type", "bridge"], ["link", "del", probe],
                                "a bridge")):
        if child_group.run(["ip", *make], capture_output=True).returncode != 0:
            skip(f"cannot make {what} here")
        child_group.run(["ip", *remove], capture_output=True)
    if not FLEET_TEST:
        skip("VELNOR_FLEET_TEST is not set")


def free_subnet(tag):
    """A /24 of 198.18.0.0/15 that no route of this machine holds."""
    for i in range(512):
        n = (tag + 256 + i) % 512
        candidate = f"198.{18 + n // 256}.{n % 256}"
        routes = child_group.run(["ip", "-4", "route", "show", "to", "match", f"{candidate}.1"],
                                 capture_output=True, text=True).stdout
        if not [line for line in routes.splitlines() if not line.startswith("default")]:
            return candidate
    skip("no free /24 in 198.18.0.0/15")


def node_layout():
    """This machine's processors as slurmd counts them: CPUs, boards, sockets, cores, threads."""
    probe = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    with probe:
        probe.write("ClusterName=probe\nSlurmctldHost=localhost\n")
    try:
        line = child_group.run([program("slurmd"), "-C", "-f", probe.name], capture_output=True,
                               text=True, timeout=30).stdout.splitlines()[0]
    finally:
        os.unlink(probe.name)
    fields = dict(item.split("=", 1) for item in line.split())
    return {key: int(fields[key]) for key in ("CPUs", "Boards", "SocketsPerBoard",
                                              "CoresPerSocket", "ThreadsPerCore")}


class Cluster:
    """The namespaces, the bridge and the daemons; remove() takes them all away, whatever state
    the cluster is in."""

    def __init__(self, tag):
        self.tag = tag
        self.dir = Path(tempfile.mkdtemp(prefix="velnor-slurm-"))
        # munged serves every user through its socket, so it wants the way there open to all.
        self.dir.chmod(0o755)
        self.bridge = f"vsb{self.tag}"
        self.switch = f"vsn{self.tag}-switch"  # the bridge's namespace
        self.head = f"vsn{self.tag}-0"
        self.nodes = {host: f"vsn{self.tag}-{i + 1}" for i, host in enumerate(HOSTS)}
        self.namespaces = []
        self.daemons = []
        self.subnet = None
        self.conf = self.dir / "slurm.conf"
        allowed = sorted(os.sched_getaffinity(0))
        self.cpus = {host: allowed[i % len(allowed)] for i, host in enumerate(HOSTS)}
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        # The program is called by the name the documented lines use.
        (bin_dir / "velnor-fleet").symlink_to(FLEET_TEST)
        asan = os.environ.get("ASAN_OPTIONS", "")
        # Open MPI's components keep allocations to the end; --merge's tests leak-check the
        # fleet's own code. The hosts share one kernel: tcp keeps their ranks talking over the
        # bridge, as between machines, rather than through shared memory.
        self.environment = dict(
            os.environ, SLURM_CONF=str(self.conf), PATH=f"{bin_dir}:{os.environ['PATH']}",
            OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
            OMPI_MCA_btl="tcp,self",
            ASAN_OPTIONS=f"{asan}:detect_leaks=0" if asan else "detect_leaks=0")

    def start(self):
        self.subnet = free_subnet(self.tag)
        self.environment.update(OMPI_MCA_btl_tcp_if_include=f"{self.subnet}.0/24",
                                OMPI_MCA_oob_tcp_if_include=f"{self.subnet}.0/24")
        self._network()
        self._configuration()
        (self.dir / "munge.key").unlink(missing_ok=True)
        child_group.run([program("mungekey"), "--create", f"--keyfile={self.dir / 'munge.key'}"],
                        check=True, capture_output=True)
        self._daemon(self.head, None, [
            program("munged"), "--foreground", f"--key-file={self.dir / 'munge.key'}",
            f"--socket={self.dir / 'munge.socket'}", f"--pid-file={self.dir / 'munged.pid'}",
            f"--log-file={self.dir / 'munged.log'}", f"--seed-file={self.dir / 'munged.seed'}"],
            "munged")
        self._wait_for(lambda: (self.dir / "munge.socket").exists(), "munged's socket")
        self._daemon(self.head, "head", [program("slurmctld"), "-D", "-i", "-f", str(self.conf)],
                     "slurmctld")
        for host in HOSTS:
            self.start_slurmd(host)
        self.wait_until_idle()

    def _network(self):
        child_group.run(["ip", "netns", "add", self.switch], check=True)
        child_group.run(["ip", "-n", self.switch, "link", "add", self.bridge, "type", "bridge"],
                        check=True)
        child_group.run(["ip", "-n", self.switch, "link", "set", self.bridge, "up"], check=True)
        for i, ns in enumerate([self.head, *self.nodes.values()]):
            child_group.run(["ip", "netns", "add", ns], check=True)
            self.namespaces.append(ns)
            veth = f"vsh{self.tag}{i}"
            for command in (["-n", self.switch, "link", "add", veth, "type", "veth", "peer",
                             "name", "eth0", "netns", ns],
                            ["-n", self.switch, "link", "set", veth, "master", self.bridge, "up"],
                            ["-n", ns, "link", "set", "lo", "up"],
                            ["-n", ns, "addr", "add", f"{self.subnet}.{10 + i}/24", "dev", "eth0"],
                            ["-n", ns, "link", "set", "eth0", "up"]):
                child_group.run(["ip", *command], check=True)

    def address(self, host):
        return f"{self.subnet}.{11 + HOSTS.index(host)}"

    def _configuration(self):
        layout = node_layout()
        d = self.dir
        for sub in ("state", *[f"spool/{h}" for h in HOSTS], *[f"tmp/{h}" for h in HOSTS]):
            (d / sub).mkdir(parents=True)
        nodes = []
        for host in HOSTS:
            # Every processor but this host's own is reserved for the system, so a job is given
            # that one and Slurm binds its task there.
            others = ",".join(str(c) for c in range(layout["CPUs"]) if c != self.cpus[host])
            reserved = f" CpuSpecList={others}" if others else ""
            nodes.append(f"NodeName={host} NodeAddr={self.address(host)} CPUs={layout['CPUs']} "
                         f"Boards={layout['Boards']} SocketsPerBoard={layout['SocketsPerBoard']} "
                         f"CoresPerSocket={layout['CoresPerSocket']} "
                         f"ThreadsPerCore={layout['ThreadsPerCore']}{reserved} State=UNKNOWN")
        self.conf.write_text("\n".join([
            "ClusterName=velnor-test",
            f"SlurmctldHost=head({self.subnet}.10)",
            "AuthType=auth/munge",
            f"AuthInfo=socket={d / 'munge.socket'}",
            "CredType=cred/munge",
            "SlurmUser=root",
            f"StateSaveLocation={d / 'state'}",
            f"SlurmdSpoolDir={d / 'spool'}/%n",
            # Each host's PMIx server makes its directories here, apart from the others'.
            f"TmpFS={d / 'tmp'}/%n",
            f"SlurmctldPidFile={d / 'slurmctld.pid'}",
            f"SlurmdPidFile={d / 'spool'}/%n/slurmd.pid",
            f"SlurmctldLogFile={d / 'slurmctld.log'}",
            f"SlurmdLogFile={d / 'spool'}/%n/slurmd.log",
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/affinity",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            "MpiDefault=none",
            # A node set down stays down until resumed, as an operator would have it.
            "ReturnToService=0",
            "SlurmdTimeout=10",
            "KillWait=2",
            "MinJobAge=60",
            "AccountingStorageType=accounting_storage/none",
            "JobAcctGatherType=jobacct_gather/none",
            "JobCompType=jobcomp/none",
            *nodes,
            f"PartitionName=fleet Nodes={','.join(HOSTS)} Default=YES MaxTime=INFINITE State=UP",
            ""]))
        # slurmd loads a cgroup plugin even when nothing uses cgroups; name the machine's kind.
        version = "v2" if Path("/sys/fs/cgroup/cgroup.controllers").exists() else "v1"
        (d / "cgroup.conf").write_text(f"CgroupPlugin=cgroup/{version}\n")

    def _daemon(self, ns, host_name, command, log):
        inner = ["unshare", "--uts", "sh", "-c", f'hostname {host_name} && exec "$@"', "sh",
                 *command] if host_name else command
        with open(self.dir / f"{log}.out", "ab") as out:
            self.daemons.append(child_group.Popen(
                ["ip", "netns", "exec", ns, *inner], stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.STDOUT))

    def start_slurmd(self, host):
        self._daemon(self.nodes[host], host,
                     [program("slurmd"), "-D", "-N", host, "-f", str(self.conf)], f"slurmd-{host}")

    def _wait_for(self, ready, what, seconds=30):
        deadline = time.monotonic() + seconds
        while not ready():
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what} after {seconds} s; see {self.dir}")
            time.sleep(0.2)

    def node_states(self):
        listed = self.run([program("sinfo"), "--noheader", "--Node", "--format=%N %T"], timeout=30)
        return dict(line.split() for line in listed.stdout.splitlines())

    def wait_until_idle(self):
        self._wait_for(lambda: all(s == "idle" for s in self.node_states().values()) and
                       len(self.node_states()) == len(HOSTS), "idle hosts")

    def run(self, command, timeout=120, environment=None, **options):
        """Runs a command on the controller's host, where users log in."""
        return child_group.run(["ip", "netns", "exec", self.head, *command], capture_output=True,
                               text=True, timeout=timeout, cwd=self.dir,
                               env=dict(self.environment, **(environment or {})), **options)

    def processes(self, ns):
        """The names of the processes in a host's namespace, by their ids."""
        listed = child_group.run(["ip", "netns", "pids", ns], capture_output=True, text=True)
        names = {}
        for pid in listed.stdout.split():
            try:
                names[int(pid)] = Path(f"/proc/{pid}/comm").read_text().strip()
            except OSError:
                pass
        return names

    def leftovers(self):
        """What still runs on the hosts beside the daemons: job steps and ranks."""
        return {ns: sorted(names) for ns in self.namespaces
                if (names := set(self.processes(ns).values()) - DAEMONS)}

    def wait_for_no_jobs(self):
        self._wait_for(lambda: not self.leftovers() and not self.run(
            [program("squeue"), "--noheader", "--states=PD,R,CG,S"], timeout=30).stdout.strip(),
            "end of every job and step", seconds=60)

    def resume(self, host):
        """Starts the host's slurmd again if it is gone, and returns the host to service."""
        if not any(name == "slurmd" for name in self.processes(self.nodes[host]).values()):
            self.start_slurmd(host)
        self._wait_for(lambda: self.node_states().get(host) in ("idle", "down"),
                       f"{host} registered")
        if self.node_states()[host] == "down":
            self.run([program("scontrol"), "update", f"NodeName={host}", "State=RESUME"],
                     check=True)
        self.wait_until_idle()

    def kill_host(self, host):
        for pid in self.processes(self.nodes[host]):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def remove(self):
        killed = set()
        for ns in self.namespaces:
            for _ in range(50):
                pids = self.processes(ns)
                if not pids:
                    break
                for pid in pids:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                killed.update(pids)
                time.sleep(0.1)
        # Gone from the process table too, once whoever adopted them has reaped them.
        deadline = time.monotonic() + 10
        while any(Path(f"/proc/{pid}").exists() for pid in killed) and time.monotonic() < deadline:
            time.sleep(0.1)
        for daemon in self.daemons:
            try:
                daemon.wait(timeout=5)
            except subprocess.TimeoutExpired:
                daemon.kill()
        for ns in [*self.namespaces, self.switch]:
            child_group.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def masked(table):
    """The table without its rates and ratios, which vary from run to run."""
    return re.sub(r" +", " ", re.sub(r"\d+\.\d+", "#", table))


class ClusterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = Cluster(TAG)
        cls.addClassCleanup(cls.cluster.remove)
        cls.cluster.start()

    def tearDown(self):
        self.cluster.wait_for_no_jobs()

    def sbatch(self, *arguments, environment=None):
        """Runs the documented script through sbatch and waits for its end; returns the status
        and what the job wrote."""
        output = self.cluster.dir / f"job-{time.monotonic_ns()}.out"
        done = self.cluster.run([program("sbatch"), "--wait", f"--output={output}", *arguments],
                                environment=environment, timeout=240)
        return done.returncode, output.read_text() if output.exists() else done.stderr


class Fleet(ClusterTest):
    def srun(self, *arguments, environment=None):
        return self.cluster.run(
            [program("srun"), "--mpi=pmix", "--nodes=3", "--ntasks-per-node=1", "--exclusive",
             "--cpu-bind=cores", "velnor-fleet", *arguments], environment=environment)

    def mpirun(self, *arguments, environment):
        """mpirun on the same hosts, reached through an agent that enters a host's namespaces
        in place of ssh, each rank bound to the processor its host gives Slurm's jobs."""
        c = self.cluster
        agent = c.dir / "agent"
        cases = "".join(f"  {c.address(h)}) ns={c.nodes[h]} name={h} ;;\n" for h in HOSTS)
        agent.write_text(f"""#!/bin/sh
host=$1
shift
case $host in
{cases}  *) echo "agent: no host $host in this cluster" >&2; exit 1 ;;
esac
exec ip netns exec "$ns" unshare --uts sh -c "hostname $name; $*"
""")
        agent.chmod(0o755)
        rankfile = c.dir / "rankfile"
        rankfile.write_text("".join(f"rank {r}={c.address(h)} slot={c.cpus[h]}\n"
                                    for r, h in enumerate(HOSTS)))
        variables = [option for name in environment for option in ("-x", name)]
        return c.run([MPIRUN, "--mca", "plm_rsh_agent", str(agent), "--mca",
                      "rmaps_rank_file_physical", "1", "--rankfile", str(rankfile), "-np", "3",
                      *variables, "velnor-fleet", *arguments], environment=environment)

    def assert_faulty_fleet(self, table):
        rows = table.splitlines()
        self.assertRegex(rows[1], r"^0  node01 +1  avx\S* .* expected$")
        self.assertRegex(rows[2], r"^1  node02 +1  bitflip .* wrong +wrong bits$")
        self.assertRegex(rows[3], r"^2  node03 +1  slow .* expected +slow$")
        self.assertRegex(table, r"\n3 hosts: 2 expected bits, 1 wrong \(node02\); 1 slow \(node03")

    def test_srun_sbatch_and_mpirun_give_one_table_and_a_faulty_host_fails_the_job(self):
        by_srun = self.srun(*WORK, environment=FAULTS)
        self.assertEqual(by_srun.returncode, 1, by_srun.stderr)
        self.assert_faulty_fleet(by_srun.stdout)
        status, by_sbatch = self.sbatch(str(SBATCH_SCRIPT), *WORK, environment=FAULTS)
        self.assertEqual(status, 1, by_sbatch)
        # The job's file holds srun's and Open MPI's lines too; the table is velnor-fleet's.
        table = by_sbatch[by_sbatch.index("#  host"):]
        table = table[:table.index("slow: below")]
        self.assert_faulty_fleet(table)
        by_mpirun = self.mpirun(*WORK, environment=FAULTS)
        self.assertEqual(by_mpirun.returncode, 1, by_mpirun.stderr)
        self.assertEqual(masked(by_mpirun.stdout), masked(by_srun.stdout))
        self.assertEqual(masked(by_srun.stdout).split("\nbits")[0],
                         masked(table).split("\nbits")[0])
        print(by_srun.stdout)

    def test_the_documented_sbatch_script_is_the_one_this_test_runs(self):
        guide = (Path(__file__).resolve().parents[2] / "docs" / "cluster.md").read_text()
        script = SBATCH_SCRIPT.read_text()
        self.assertIn("```sh\n" + script.split("\n", 2)[2] + "```", guide)

    def test_a_host_slurm_reports_down_is_named_in_the_table(self):
        c = self.cluster
        scontrol = program("scontrol")
        c.run([scontrol, "update", "NodeName=node03", "State=DOWN", "Reason=velnor test"],
              check=True)
        try:
            self.assertEqual(c.node_states()["node03"], "down")
            # A range of nodes: the job starts on those Slurm can give.
            status, job = self.sbatch("--nodes=2-3", str(SBATCH_SCRIPT), *WORK,
                                      "--expect-hosts", "node[01-03]")
        finally:
            c.resume("node03")
        self.assertEqual(status, 1, job)
        self.assertRegex(job, r"\n-  node03 +-  -  .* failed: velnor-fleet: not in the job\n")
        self.assertIn("\n3 hosts: 2 expected bits, 1 failed (node03)", job)

    def test_a_step_larger_than_its_allocation_is_refused_in_one_line(self):
        status, job = self.sbatch("--nodes=2", "--wrap",
                                  "srun --mpi=pmix --nodes=3 velnor-fleet " + " ".join(WORK))
        self.assertNotEqual(status, 0)
        self.assertEqual(job, "srun: error: Only allocated 2 nodes asked for 3\n")

    def test_a_host_that_dies_in_the_middle_is_named_and_ends_the_job(self):
        c = self.cluster
        stalled = {"VELNOR_FLEET_TEST_STALL_SECONDS": "node03:600"}
        job = child_group.Popen(
            ["ip", "netns", "exec", c.head, program("srun"), "--mpi=pmix", "--nodes=3",
             "--ntasks-per-node=1", "--exclusive", "--cpu-bind=cores", "velnor-fleet", *WORK,
             "--wait", "10"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            cwd=c.dir, env=dict(c.environment, **stalled))
        err = []
        stalling = threading.Event()

        def read_errors():
            for line in job.stderr:
                err.append(line)
                if "stalling for" in line:
                    stalling.set()

        reader = threading.Thread(target=read_errors)
        reader.start()
        try:
            # Once its rank is at work, past MPI's start, the host goes: slurmd, the step and
            # the rank, as when a machine loses power.
            self.assertTrue(stalling.wait(60), "".join(err))
            c.kill_host("node03")
            out = job.stdout.read()
            job.wait(timeout=120)
            self.assertEqual(c.processes(c.nodes["node03"]), {})
        finally:
            job.kill()
            job.wait()
            reader.join()
            job.stdout.close()
            job.stderr.close()
            c.resume("node03")
        err = "".join(err)
        self.assertNotEqual(job.returncode, 0, err)
        self.assertRegex(out, r"\n2  node03 +- .* failed: velnor-fleet: no answer within 10 s\n",
                         err)
        self.assertIn("\n3 hosts: 2 expected bits, 1 failed (node03); ", out)
        self.assertIn("velnor-fleet: rank 2 (node03) did not answer within 10 s; ending the job",
                      err)


class TimeLimit(ClusterTest):
    def test_a_time_limit_ends_the_job_and_the_table_names_who_was_still_at_work(self):
        # node03 stalls far past the limit, and rank 0 would wait for it longer still.
        stalled = {"VELNOR_FLEET_TEST_STALL_SECONDS": "node03:600"}
        status, job = self.sbatch("--time=1", str(SBATCH_SCRIPT), *WORK, "--wait", "900",
                                  environment=stalled)
        self.assertNotEqual(status, 0, job)
        self.assertRegex(job, r"\*\*\* (JOB \d+|STEP \d+\.0) ON node01 CANCELLED AT \S+ DUE TO TIME "
                              r"LIMIT \*\*\*")
        # Slurm's SIGTERM reached rank 0 waiting: it printed what it had before the end. Two
        # hosts of the same set make the median: on a loaded machine either may be flagged slow.
        self.assertRegex(job, r"\n0  node01 .* expected( +slow)?\n1  node02 .* expected( +slow)?\n")
        self.assertRegex(job, r"\n2  node03 +- .* failed: velnor-fleet: ended by SIGTERM before it "
                              r"answered\n")
        self.assertIn("\n3 hosts: 2 expected bits, 1 failed (node03); ", job)
        self.assertIn("velnor-fleet: ended by SIGTERM (a time limit, or scancel) before rank 2 "
                      "(node03) answered", job)
        print(job)


def stop_on_signal(number, _frame):
    # Turned into an exception, so that the class cleanups remove the cluster.
    raise SystemExit(128 + number)


if __name__ == "__main__":
    check_prerequisites()
    TAG = own_namespaces.tag_inside("vsn", ["vsb", "vsh"])
    check_namespaces()
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    unittest.main()
