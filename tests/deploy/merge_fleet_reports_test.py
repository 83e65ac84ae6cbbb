#!/usr/bin/env python3
"""merge_fleet_reports.py against host reports and notes no host should be able to use to
hide or forge a result: one fetch folder per case (a clean host beside the case's hosts),
the merger run on it, the summary's rows checked against what each host truly sent.

    merge_fleet_reports_test.py MERGER
"""

import io
import json
import os
import importlib.util
import sys
import tempfile
import unicodedata
from contextlib import redirect_stdout
from pathlib import Path

RUN_ID = "20261215T030000Z-42"
REPORT = "qvr_enterprise_report_20261215_030000.json"


def report(status="completed", matches=(), first_error=None, **over):
    r = {"product": "QVR v2 - Quarn Threat Hunter", "version": "3.2.0", "report_text": "x.txt",
         "started": "2026-12-15T03:00:00+00:00", "status": status, "files_scanned": 10,
         "rules": {"path": "r", "files": [], "compile_error": None},
         "targets": [{"path": "/srv", "status": "scanned", "first_error": first_error}],
         "matches": [{"number": i + 1, "rule": rule, "file": f, "target": "/srv"}
                     for i, (rule, f) in enumerate(matches)]}
    r.update(over)
    return r


class Fleet:
    """A fetch folder as fleet_scan.yml leaves it."""

    def __init__(self, base):
        self.base = Path(base)
        self.hosts = []

    def host(self, name, rep=None, raw=None, exit_status=1, stderr="", note="scanned",
             run_id=RUN_ID, in_run=True, note_raw=None, report_name=REPORT):
        if in_run:
            self.hosts.append(name)
        d = self.base / name
        d.mkdir(parents=True, exist_ok=True)
        if raw is not None:
            (d / REPORT).write_bytes(raw)
        elif rep is not None:
            (d / REPORT).write_text(json.dumps(rep))
        body = {"run_id": run_id, "host": name, "stage": note}
        if note == "scanned":
            body.update(exit_status=exit_status, stderr=stderr,
                        report=report_name if rep is not None or raw is not None else "")
        if note == "unreachable":
            body["message"] = "Failed to connect to the host via ssh: port 1: Connection refused"
        if note_raw is not None:
            (d / "qvr_scan_exit.json").write_bytes(note_raw)
        elif note is not None:
            (d / "qvr_scan_exit.json").write_text(json.dumps(body))
        return d

    def run_file(self):
        (self.base / "qvr_fleet_run.json").write_text(
            json.dumps({"run_id": RUN_ID, "hosts": self.hosts}))


# Each case: the hosts it adds; what each host's row must say (status, matches, words of
# its first error, or None for none).
HIT = [("Trojan_X", "/srv/evil.exe")]
CASES = {
    "report cut short": (
        lambda f: f.host("bad-json", raw=b'{"status": "completed", "matches": ['),
        {"bad-json": ("bad report", 0, "not valid JSON")}),
    "matches not a list": (
        lambda f: f.host("wrong-types", rep=report(matches=HIT) | {"matches": 5}),
        {"wrong-types": ("bad report", 0, "matches is not a list")}),
    "status a list": (
        lambda f: f.host("status-list", rep=report(status=["completed"])),
        {"status-list": ("bad report", 0, "status is a list")}),
    "unknown status": (
        lambda f: f.host("status-made-up", rep=report(status="completed\x1b[2K")),
        {"status-made-up": ("bad report", 0, "unknown status")}),
    "no matches key": (
        lambda f: f.host("no-matches-key", rep={"status": "completed"}),
        {"no-matches-key": ("bad report", 0, "matches is not a list")}),
    "match a string": (
        lambda f: f.host("match-str", rep=report() | {"matches": ["a"]}),
        {"match-str": ("bad report", 0, "a match is not an object")}),
    "rule null": (
        lambda f: f.host("rule-null", rep=report() | {"matches": [{"rule": None}]}),
        {"rule-null": ("bad report", 0, "a match is not an object")}),
    "first_error a number": (
        lambda f: f.host("error-number", rep=report(first_error=7)),
        {"error-number": ("bad report", 0, "first_error is not text")}),
    "40,000 deep": (
        lambda f: f.host("host-deep", raw=b'{"status":"completed","matches":'
                         + b"[" * 40000 + b"]" * 40000 + b"}"),
        {"host-deep": ("bad report", 0, "nested too deep")}),
    "not UTF-8": (
        lambda f: f.host("host-latin1",
                         raw=b'{"status":"completed","matches":[{"rule":"R","file":"/srv/\xff"}]}'),
        {"host-latin1": ("bad report", 0, "not UTF-8")}),
    "NaN": (
        lambda f: f.host("host-nan", raw=b'{"status":"completed","matches":[],"files_scanned":NaN}'),
        {"host-nan": ("bad report", 0, "not valid JSON")}),
    "integer of 5,001 digits": (
        lambda f: f.host("host-bigint", raw=b'{"status":"completed","matches":[],"files_scanned":1'
                         + b"0" * 5000 + b"}"),
        {"host-bigint": ("bad report", 0, "not valid JSON")}),
    "report larger than the limit": (
        lambda f: f.host("host-huge", raw=b'{"status":"completed","matches":['
                         + b",".join([b'{"rule":"R","file":"' + b"A" * 1000 + b'"}'] * 300)
                         + b"]}"),
        {"host-huge": ("bad report", 0, "larger than")}),
    "report a link to another's": (
        lambda f: linked_report(f, "host-link", f.base / "host-clean" / REPORT),
        {"host-link": ("bad report", 0, "not a regular file")}),
    "note names a path outside": (
        lambda f: (f.host("host-abs", rep=report(matches=HIT), exit_status=0),
                   (f.base / "host-abs" / "qvr_scan_exit.json").write_text(json.dumps(
                       {"run_id": RUN_ID, "host": "host-abs", "stage": "scanned",
                        "exit_status": 0, "report": "../host-hit/" + REPORT, "stderr": ""}))),
        {"host-abs": ("no report", 0, None)}),
    "note a list": (
        lambda f: f.host("host-notelist", rep=report(), note_raw=b"[]"),
        {"host-notelist": ("bad report", 0, "is not an object")}),
    "no report, qvr-scan's message": (
        lambda f: f.host("host-missing", exit_status=64,
                         stderr="qvr-scan: the rules do not exist: /var/tmp/qvr/rules"),
        {"host-missing": ("no report", 0, "the rules do not exist")}),
    "a folder of a host no longer in the inventory": (
        lambda f: f.host("host-gone", rep=report(matches=[("Old", "/x")]), in_run=False),
        {}),
    # An earlier run's clean result must not stand for this run's.
    "an earlier run's result": (
        lambda f: f.host("host-stale", rep=report(), exit_status=0, run_id="20261214T030000Z-7"),
        {"host-stale": ("no report", 0, "in this run")}),
    "unreachable": (
        lambda f: f.host("host-down", note="unreachable"),
        {"host-down": ("unreachable", 0, "Connection refused")}),
    "failed before its scan": (
        lambda f: f.host("host-early", note="started"),
        {"host-early": ("no report", 0, "failed before its scan")}),
    "nothing fetched at all": (
        lambda f: f.hosts.append("host-never"),
        {"host-never": ("no report", 0, "nothing fetched")}),
    "name outside the fetch folder": (
        lambda f: f.hosts.append("../h-escape"),
        {"../h-escape": ("refused", 0, "can't name a folder")}),
    "html in names": (
        lambda f: f.host("host-html", rep=report(matches=[("<script>alert(1)</script>",
                                                           "/srv/<img src=x>.exe")])),
        {"host-html": ("completed", 1, None)}),
    # Rows forged by line breaks and cursor moves in a host's own fields.
    "status with a line break": (
        lambda f: (f.host("host-a-hit", rep=report(matches=HIT)),
                   f.host("host-b", rep=report(status="completed   0        -\nhost-c"),
                          exit_status=0)),
        {"host-a-hit": ("completed", 1, None),
         "host-b": ("bad report", 0, "unknown status")}),
    # Kept whole in the JSON; escaped in the table (checked for every case).
    "first error with CR and ESC": (
        lambda f: (f.host("host-a-hit", rep=report(matches=HIT)),
                   f.host("host-b", exit_status=0, rep=report(
                       first_error="\r\x1b[1A\x1b[2K\x1b[1A\x1b[2Khost-a-hit    completed   0"
                                   "        -\nhost-b        completed   0        -\u2028x"))),
        {"host-a-hit": ("completed", 1, None), "host-b": ("completed", 0, "\r\x1b[1A")}),
    "host name with a control character": (
        lambda f: f.hosts.append("evil\x1b[2Khost"),
        {"evil\x1b[2Khost": ("refused", 0, "can't name a folder")}),
}


def linked_report(fleet, name, to):
    folder = fleet.host(name, rep=report(matches=HIT))
    os.remove(folder / REPORT)
    os.symlink(to, folder / REPORT)


def check_case(merger, name, make, want, failures):
    def fail(what):
        failures.append(f"{name}: {what}")

    with tempfile.TemporaryDirectory() as base:
        fleet = Fleet(base)
        fleet.host("host-clean", rep=report(), exit_status=0)
        make(fleet)
        fleet.run_file()
        merger.MAX_REPORT_BYTES = 100_000
        out = io.StringIO()
        try:
            with redirect_stdout(out):
                status = merger.main(["merge_fleet_reports.py", base])
        except BaseException as e:  # the merger must never die of a host's report
            fail(f"merger raised {type(e).__name__}: {e}"[:300])
            return
        if status != 0:
            fail(f"merger exit {status}")
            return
        summary = json.loads(Path(base, "fleet_summary.json").read_text())
        table = Path(base, "fleet_summary.txt").read_text()
        rows = {h["host"]: h for h in summary["hosts"]}
        if [h["host"] for h in summary["hosts"]] != fleet.hosts:
            fail(f"hosts {list(rows)}, want {fleet.hosts}")
        if summary.get("run_id") != RUN_ID:
            fail(f"run id {summary.get('run_id')!r}")
        for host, (status, matches, error) in {
                "host-clean": ("completed", 0, None), **want}.items():
            row = rows.get(host, {})
            got = (row.get("status"), row.get("matches"))
            if got != (status, matches):
                fail(f"{host!r}: {got}, want {(status, matches)}; error {row.get('first_error')!r}")
            shown = row.get("first_error")
            if (shown is not None) if error is None else error not in (shown or ""):
                fail(f"{host!r}: first error {shown!r}, want {error!r}")
        # One line per host, nothing a terminal would act on.
        lines = table.splitlines()
        if len(lines) != len(fleet.hosts) + 1:
            fail(f"table of {len(lines)} lines for {len(fleet.hosts)} hosts: {table!r}")
        if any(unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") for c in table.replace("\n", "")):
            fail(f"control characters in the table: {table!r}")
        if out.getvalue() != table:
            fail("printed table differs from fleet_summary.txt")
        total = sum(h["matches"] for h in summary["hosts"])
        if summary["totals"]["matches"] != total or len(summary.get("hits", [])) != total:
            fail(f"totals {summary['totals']}, hits {len(summary.get('hits', []))}, rows {total}")


def check_evidence(merger, failures):
    """Each hit with its host, rule, file and, when the report gives it, the file's SHA-256."""
    digest = "ab" * 32
    with tempfile.TemporaryDirectory() as base:
        fleet = Fleet(base)
        fleet.host("host-a", rep=report(matches=HIT + [("Other", "/srv/b.exe")],
                                        files={"/srv/evil.exe": {"sha256": digest}}))
        fleet.host("host-b", rep=report(matches=[("Trojan_X", "/srv/evil.exe")]))
        fleet.host("host-c", rep=report(matches=[("R", "/c")]) | {
            "matches": [{"rule": "R", "file": "/c", "sha256": "cd" * 32}]})
        # Two files whose names are no text, printed alike: each hit says its name is not exact.
        inexact = {"rule": "R", "file": "/d/a\ufffd.exe", "file_exact": False}
        fleet.host("host-d", rep=report() | {"matches": [inexact, inexact]})
        fleet.run_file()
        with redirect_stdout(io.StringIO()):
            merger.main(["merge_fleet_reports.py", base])
        hits = json.loads(Path(base, "fleet_summary.json").read_text()).get("hits")
        want = [{"host": "host-a", "rule": "Trojan_X", "file": "/srv/evil.exe", "sha256": digest},
                {"host": "host-a", "rule": "Other", "file": "/srv/b.exe", "sha256": None},
                {"host": "host-b", "rule": "Trojan_X", "file": "/srv/evil.exe", "sha256": None},
                {"host": "host-c", "rule": "R", "file": "/c", "sha256": "cd" * 32}] + [
                {"host": "host-d", "rule": "R", "file": "/d/a\ufffd.exe", "sha256": None,
                 "file_exact": False}] * 2
        if hits != want:
            failures.append(f"evidence: {hits}, want {want}")


def main():
    module_spec = importlib.util.spec_from_file_location("merge_fleet_reports", sys.argv[1])
    merger = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(merger)
    failures = []
    for name, (make, want) in CASES.items():
        check_case(merger, name, make, want, failures)
    check_evidence(merger, failures)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(CASES)} fleet folders merged, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
