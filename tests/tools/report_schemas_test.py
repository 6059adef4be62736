# SPDX-License-Identifier: Apache-2.0
"""The JSON Schemas under schemas/ describe the reports the programs built here write: every kind
(one order, a sweep, with --limit, a check that passes and one that fails, a stress, a fleet of
two ranks, one with a failing rank, a merge) validates against the schema its "format" names,
and a key renamed or a word changed anywhere in a report fails it."""

import copy
import json
import os
import socket
import sys
import tempfile
import unittest
from pathlib import Path

import jsonschema

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
SCHEMAS = ROOT / "schemas"
BENCH = os.environ["VELNOR_BENCH"]
BENCH_WITH_TEST_SETS = os.environ["VELNOR_BENCH_WITH_TEST_SETS"]
# Built only where MPI is found.
FLEET = os.environ.get("VELNOR_FLEET")
MPIRUN = os.environ.get("MPIRUN")
# Two CPUs this test may use, for the check's and the stress's workers.
TWO_CPUS = sorted(os.sched_getaffinity(0))[:2]
SMALL_CHECK = ["--orders", "50", "--kernels", "sse2"]


def validator(format_name):
    """The validator of a report's format, its references resolved beside its file, as they are
    where the package installs them."""
    path = SCHEMAS / f"{format_name}.schema.json"
    schema = json.loads(path.read_text())
    resolver = jsonschema.RefResolver(base_uri=path.as_uri(), referrer=schema,
                                      handlers={"http": refuse, "https": refuse})
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def refuse(uri):
    raise AssertionError(f"a schema refers outside schemas/: {uri}")


def errors(report, format_name=None):
    """The report's errors against its format's schema, or against the one named."""
    found = validator(format_name or report["format"]).iter_errors(report)
    return [f"/{'/'.join(map(str, error.absolute_path))}: {error.message[:200]}" for error in found]


def on_two_cpus():
    os.sched_setaffinity(0, TWO_CPUS)


def report_of(command, status=0, env=None, two_cpus=False):
    done = child_group.run(command, capture_output=True, text=True, timeout=120, env=env,
                           preexec_fn=on_two_cpus if two_cpus else None)
    assert done.returncode == status, (command, done.returncode, done.stderr)
    return json.loads(done.stdout)


def objects(value, path=""):
    """Every object in a report, with its path, array positions written as []."""
    if isinstance(value, dict):
        yield path, value
        for key, each in value.items():
            yield from objects(each, f"{path}/{key}")
    elif isinstance(value, list):
        for each in value:
            yield from objects(each, f"{path}[]")


def mpi_environment():
    return dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")


def mpirun(*contexts):
    """mpirun of one rank per context, on loopback, each its own arguments."""
    command = [MPIRUN, "--oversubscribe", "--host", f"{socket.gethostname()}:{len(contexts)}",
               "--mca", "btl", "self,tcp", "--mca", "btl_tcp_if_include", "lo",
               "--mca", "oob_tcp_if_include", "lo"]
    for i, arguments in enumerate(contexts):
        command += ([":"] if i else []) + ["-np", "1", FLEET, *arguments]
    return command


class ReportSchemasTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="velnor-schemas-")
        scratch = Path(cls.scratch.name)
        faulty = dict(os.environ, VELNOR_TEST_FAULT=f"cpu={TWO_CPUS[-1]},row=5,column=7,bit=12")
        cls.reports = {
            "one order": report_of([BENCH, "--order", "30", "--runs", "2", "--json"]),
            "one order, --limit": report_of([BENCH, "--order", "30", "--runs", "2", "--limit",
                                             "--json"]),
            "a sweep": report_of([BENCH, "--orders", "20,30", "--solver", "classic,blocked",
                                  "--runs", "2", "--json"]),
            "a sweep in turn, --limit": report_of([BENCH, "--orders", "20,30", "--runs", "2",
                                                   "--interleave", "off", "--limit", "--json"]),
            "a check": report_of([BENCH, "--check", *SMALL_CHECK, "--json"], two_cpus=True),
            "a failed check": report_of([BENCH_WITH_TEST_SETS, "--check", "--orders", "50",
                                         "--kernels", "reference,faulty", "--json"],
                                        status=1, env=faulty, two_cpus=True),
            "a stress": report_of([BENCH, "--stress", "1s", *SMALL_CHECK, "--json"],
                                  two_cpus=True),
        }
        if FLEET is None:
            return
        saved = scratch / "saved"
        mpi = mpi_environment()
        work = ["--order", "30", "--runs", "2", "--json"]
        cls.reports["a fleet"] = report_of(mpirun([*work, "--save-reports", str(saved)], work),
                                           env=mpi)
        cls.reports["a fleet's check"] = report_of(
            mpirun(*[["--check", *SMALL_CHECK, "--json"]] * 2), env=mpi)
        cls.reports["a fleet with a failed rank"] = report_of(
            mpirun(work, [*work, "--kernels", "nosuch"]), status=1, env=mpi)
        files = []
        for name in ("a failed check", "a sweep", "a fleet"):
            files.append(scratch / f"{len(files)}.json")
            files[-1].write_text(json.dumps(cls.reports[name]))
        cls.reports["a merge"] = report_of([FLEET, "--merge", *map(str, files),
                                            *sorted(map(str, saved.iterdir())), "--json"],
                                           status=1)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_each_schema_is_a_valid_schema_named_by_its_format(self):
        names = sorted(path.name for path in SCHEMAS.iterdir())
        self.assertEqual(names, ["velnor-check-1.schema.json", "velnor-context-1.schema.json",
                                 "velnor-fleet-1.schema.json", "velnor-run-1.schema.json",
                                 "velnor-sweep-1.schema.json"])
        for name in names:
            with self.subTest(name):
                schema = json.loads((SCHEMAS / name).read_text())
                jsonschema.Draft202012Validator.check_schema(schema)
                self.assertEqual(schema["$schema"], "https://json-schema.org/draft/2020-12/schema")
                if "format" in schema.get("properties", {}):
                    self.assertEqual(schema["properties"]["format"]["const"] + ".schema.json",
                                     name)

    def test_every_report_the_programs_write_is_valid(self):
        expected = {"one order": "velnor-run-1", "one order, --limit": "velnor-run-1",
                    "a sweep": "velnor-sweep-1", "a sweep in turn, --limit": "velnor-sweep-1",
                    "a check": "velnor-check-1", "a failed check": "velnor-check-1",
                    "a stress": "velnor-check-1", "a fleet": "velnor-fleet-1",
                    "a fleet's check": "velnor-fleet-1", "a fleet with a failed rank":
                    "velnor-fleet-1", "a merge": "velnor-fleet-1"}
        self.assertGreaterEqual(len(self.reports), 7)
        for name, report in self.reports.items():
            with self.subTest(name):
                self.assertEqual(next(iter(report)), "format")
                self.assertEqual(report["format"], expected[name])
                self.assertEqual(errors(report), [])
        # What the cases are for: each branch of the shapes is written at least once.
        failed = self.reports["a failed check"]
        self.assertEqual(failed["verdict"], "fail")
        self.assertTrue(any(cpu["mismatch_details"] for cpu in failed["cpus"]))
        self.assertIn("efficiency", self.reports["one order, --limit"]["summary"])
        if FLEET is not None:
            hosts = self.reports["a fleet with a failed rank"]["hosts"]
            self.assertEqual([host["report"] is None for host in hosts], [False, True])
            self.assertIn("cpus", self.reports["a fleet's check"]["context"])

    def test_a_key_renamed_in_any_object_fails_its_schema(self):
        for name, report in self.reports.items():
            seen = set()
            for path, found in objects(report):
                if path in seen or not found:
                    continue
                seen.add(path)
                for key in (next(iter(found)), list(found)[-1]):
                    with self.subTest(report=name, object=path, key=key):
                        changed = copy.deepcopy(report)
                        target = dict(objects(changed))[path] if path else changed
                        target[key + "_renamed"] = target.pop(key)
                        self.assertNotEqual(errors(changed, report["format"]), [])

    def test_a_word_or_type_the_writers_never_write_fails(self):
        cases = [
            ("one order", ["format"], "velnor-run-2"),
            ("one order", ["solver"], "Classic"),
            ("one order", ["order"], "30"),
            ("one order", ["runs", 0, "known_answer"], "same"),
            ("one order", ["runs", 0, "singular"], 0),
            ("one order", ["context", "interleaved"], False),
            ("one order", ["summary", "efficiency"], 0.5),
            ("one order, --limit", ["limit", "before", "cpus"], 0),
            ("a sweep", ["context", "seed"], "7"),
            ("a check", ["verdict"], "passed"),
            ("a check", ["cpus", 0, "microcode"], 16777317),
            ("a check", ["cpus", 0, "slow_by"], ["speed"]),
            ("a failed check", ["cpus", -1, "mismatch_details", 0, "first_difference",
                                "differing_bits"], "0x1000"),
            ("a stress", ["stress", "load"], "every CPU"),
            ("a fleet", ["hosts", 0, "bits"], "right"),
            ("a fleet", ["context", "files"], ["a.json"]),
            ("a merge", ["context", "ranks"], 2),
            ("a fleet", ["hosts", 0, "report", "runs", 0, "norm_res"], "3.45"),
        ]
        for name, path, value in cases:
            if name not in self.reports:
                continue
            with self.subTest(report=name, path=path, value=value):
                changed = copy.deepcopy(self.reports[name])
                target = changed
                for step in path[:-1]:
                    target = target[step]
                target[path[-1]] = value
                self.assertNotEqual(errors(changed, self.reports[name]["format"]), [])


if __name__ == "__main__":
    unittest.main()
