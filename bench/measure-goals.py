#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The speed goals on one set of CPUs, in rounds: each round, at each order, velnor's blocked
solver with its limit measured beside it (velnor-bench --limit), then velnor and its peers in
velnor-kernel-bench: OpenBLAS with its SkylakeX and its Cooperlake kernels (OPENBLAS_CORETYPE set
in those commands only) and, on one thread, Eigen. Prints each round and the medians as a
Markdown table. Needs a release build with the peers (cmake --workflow --preset release).

  bench/measure-goals.py --cpus 11 --threads 1 --orders 200,1000,2500,3500
  bench/measure-goals.py --cpus 0-14 --threads 15 --orders 3500,9999"""
import argparse, json, os, statistics, subprocess, sys, tempfile, time
from pathlib import Path

p = argparse.ArgumentParser()
p.add_argument("--build", default=str(Path(__file__).resolve().parents[1] / "build" / "release"))
p.add_argument("--cpus", required=True)
p.add_argument("--threads", type=int, required=True)
p.add_argument("--orders", default="3500,9999")
p.add_argument("--rounds", type=int, default=5)
p.add_argument("--kernels", default="avx512", help="the kernel set of velnor's rows in the kernel bench")
args = p.parse_args()
bench = os.path.join(args.build, "cli", "velnor-bench")
kernel_bench = os.path.join(args.build, "bench", "velnor-kernel-bench")
med = statistics.median

def velnor(n):
    runs, warmup = (300, 10) if n <= 200 else (20, 2) if n <= 1000 else (3, 1)
    cmd = ["taskset", "-c", args.cpus, bench, "--order", str(n), "--solver", "blocked",
           "--threads", str(args.threads), "--runs", str(runs), "--warmup", str(warmup),
           "--limit", "--json"]
    for attempt in range(3):
        d = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
        s = d["summary"]
        rate = s["mflops"]["median"]
        # The runner gives no efficiency when the limits before and after the runs disagree.
        if s.get("efficiency"):
            return rate, s["efficiency"], rate / s["efficiency"]
        print(f"# order {n}: no efficiency (limits disagreed), call {attempt + 1} again", flush=True)
    raise SystemExit(f"order {n}: the limit was measured wrong three times")

def peer_names(n):
    if args.threads == 1 and n not in (1500, 1800, 9999):
        return "solve", f"blocked {args.kernels}", "OpenBLAS dgetrf\\+dgetrs", "Eigen PartialPivLU"
    t = "1 thread" if args.threads == 1 else f"{args.threads} threads"
    return "threads", f"blocked {args.kernels}, {t}", f"OpenBLAS, {t}", None

def kernel_bench_rates(n, names, coretype):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, OPENBLAS_CORETYPE=coretype)
        pattern = f"^{names[0]}/({'|'.join(x for x in names[1:] if x)})/{n}/"
        reps, min_time = (5, 0.2) if n <= 1000 else (3, 0.01)
        subprocess.run(["taskset", "-c", args.cpus, kernel_bench, f"--benchmark_filter={pattern}",
                        f"--benchmark_repetitions={reps}", f"--benchmark_min_time={min_time}",
                        "--benchmark_enable_random_interleaving=true",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, capture_output=True, env=env)
        d = json.load(open(out.name))
    rates = {}
    for b in d["benchmarks"]:
        if b.get("aggregate_name") != "median": continue
        contender = b["name"].split("/")[1]
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        rates[contender] = b["flop"] / (b["real_time"] * scale) / 1e6
    return rates

orders = [int(x) for x in args.orders.split(",")]
rows = {n: [] for n in orders}
start = time.time()
print(f"# CPUs {args.cpus}, {args.threads} threads, {args.rounds} rounds, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}", flush=True)
for r in range(args.rounds):
    for n in (orders if r % 2 == 0 else list(reversed(orders))):
        rate, eff, limit = velnor(n)
        names = peer_names(n)
        a = kernel_bench_rates(n, names, "SkylakeX")
        b = kernel_bench_rates(n, names, "Cooperlake")
        blocked = med([a[names[1]], b[names[1]]])
        ob_sk, ob_cl = a[names[2].replace("\\", "")], b[names[2].replace("\\", "")]
        eigen = med([a[names[3]], b[names[3]]]) if names[3] else 0.0
        best = max(ob_sk, ob_cl, eigen)
        row = dict(rate=rate, eff=eff, limit=limit, bench=blocked, sk=ob_sk, cl=ob_cl, eigen=eigen,
                   ratio=blocked / best, peer_eff=best / limit)
        rows[n].append(row)
        print(f"round {r+1}, order {n}: velnor-bench {rate:.0f} Mflop/s, {100*eff:.1f} % of its limit "
              f"{limit:.0f}; kernel bench: blocked {blocked:.0f}, OpenBLAS SkylakeX {ob_sk:.0f}, "
              f"Cooperlake {ob_cl:.0f}, Eigen {eigen:.0f}; blocked / best peer {row['ratio']:.3f}", flush=True)
print(f"# medians of {args.rounds} rounds ({time.time() - start:.0f} s)")
print("| order | velnor blocked, Mflop/s | its limit | of the limit | blocked (kernel bench) | OpenBLAS SkylakeX | OpenBLAS Cooperlake | Eigen | blocked / best peer (per round, median) | best peer, of the limit |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for n in orders:
    m = lambda k: med([x[k] for x in rows[n]])
    print(f"| {n} | {m('rate'):.0f} | {m('limit'):.0f} | {100*m('eff'):.1f} % | {m('bench'):.0f} | {m('sk'):.0f} | "
          f"{m('cl'):.0f} | {m('eigen'):.0f} | {m('ratio'):.3f} ({min(x['ratio'] for x in rows[n]):.3f} to "
          f"{max(x['ratio'] for x in rows[n]):.3f}) | {100*m('peer_eff'):.1f} % |")
