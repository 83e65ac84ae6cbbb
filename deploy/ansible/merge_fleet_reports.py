#!/usr/bin/env python3
"""Merges the JSON reports fetched from a fleet into fleet_summary.json and a short table.

    merge_fleet_reports.py FETCH_DIR

FETCH_DIR holds one folder per host (as fleet_scan.yml fetches them), each with the host's
qvr_enterprise_report_*.json and, when the playbook ran qvr-scan there, qvr_scan_exit.json
with its exit status and the name of the report that run wrote (without that note the newest
report is taken). Writes FETCH_DIR/fleet_summary.json and
FETCH_DIR/fleet_summary.txt, and prints the table (host, status, matches, first error).
"""

import json
import sys
from pathlib import Path


def first_error(report):
    """The first thing that kept the scan from being whole: a compile error, a target's."""
    compile_error = (report.get("rules") or {}).get("compile_error")
    if compile_error:
        return compile_error.splitlines()[0]
    for target in report.get("targets", []):
        if target.get("first_error"):
            return target["first_error"]
    return None


def host_entry(folder):
    entry = {"host": folder.name, "status": "no report", "exit_status": None, "matches": 0,
             "first_error": None, "report": None, "started": None, "files_scanned": None,
             "found": []}
    exit_file = folder / "qvr_scan_exit.json"
    if exit_file.is_file():
        exit_info = json.loads(exit_file.read_text(encoding="utf-8"))
        entry["exit_status"] = exit_info.get("exit_status")
        stderr = (exit_info.get("stderr") or "").strip()
        if stderr:
            entry["first_error"] = stderr.splitlines()[0]
    # The report the playbook's run named; without its note, the newest (the names hold
    # the time, and a "_2" of the same second sorts after).
    reports = sorted(folder.glob("qvr_enterprise_report_*.json"))
    if exit_file.is_file():
        named = exit_info.get("report") or ""
        reports = [folder / named] if named and (folder / named).is_file() else []
    if not reports:
        return entry
    report = json.loads(reports[-1].read_text(encoding="utf-8"))
    entry.update({
        "status": report["status"],
        "matches": len(report["matches"]),
        "first_error": first_error(report),
        "report": reports[-1].name,
        "started": report.get("started"),
        "files_scanned": report.get("files_scanned"),
        "found": [{"rule": m["rule"], "file": m["file"]} for m in report["matches"]],
    })
    return entry


def table(hosts):
    rows = [("HOST", "STATUS", "MATCHES", "FIRST ERROR")]
    rows += [(h["host"], h["status"], str(h["matches"]), h["first_error"] or "-") for h in hosts]
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    return "\n".join(
        "  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:3])) + "  " + row[3]
        for row in rows) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    fetch_dir = Path(argv[1])
    hosts = [host_entry(p) for p in sorted(fetch_dir.iterdir()) if p.is_dir()]
    summary = {
        "hosts": hosts,
        "totals": {
            "hosts": len(hosts),
            "completed": sum(h["status"] == "completed" for h in hosts),
            "incomplete": sum(h["status"] == "incomplete" for h in hosts),
            "stopped": sum(h["status"] == "stopped" for h in hosts),
            "no_report": sum(h["status"] == "no report" for h in hosts),
            "matches": sum(h["matches"] for h in hosts),
        },
    }
    (fetch_dir / "fleet_summary.json").write_text(
        json.dumps(summary, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")
    text = table(hosts)
    (fetch_dir / "fleet_summary.txt").write_text(text, encoding="utf-8")
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
