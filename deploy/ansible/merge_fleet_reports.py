#!/usr/bin/env python3
"""Merges the JSON reports fetched from a fleet into fleet_summary.json and a short table.

    merge_fleet_reports.py FETCH_DIR

FETCH_DIR holds one folder per host (as fleet_scan.yml fetches them), each with the host's
qvr_enterprise_report_*.json and qvr_scan_exit.json, the playbook's note of what happened
there: its run id, the exit status and the name of the report that run wrote. The playbook
also writes FETCH_DIR/qvr_fleet_run.json, the run's id and every host of the play; the
summary then lists exactly those hosts, each with this run's result only (a host the run
did not reach, or that failed before its scan, reads "unreachable" or "no report", never an
older result). Without that file (reports gathered by other means) every host folder is
listed, and a folder without a note gives its newest report.

Every host report is read as untrusted: a report too large, nested too deep, not UTF-8, not
JSON or of the wrong shape becomes that host's row ("bad report", with the reason) and the
others are summarised as usual. Every field printed to the table is escaped, so no host can
add, change or erase another's row.

Writes FETCH_DIR/fleet_summary.json and FETCH_DIR/fleet_summary.txt, and prints the table
(host, status, matches, first error).
"""

import json
import re
import sys
import unicodedata
from pathlib import Path

RUN_FILE = "qvr_fleet_run.json"
NOTE_FILE = "qvr_scan_exit.json"
SUMMARY_FILES = ("fleet_summary.json", "fleet_summary.txt")
REPORT_NAME = re.compile(r"qvr_enterprise_report_[0-9]{8}_[0-9]{6}(_[0-9]+)?\.json")
# A host's folder is its inventory name, when that can only name a folder inside FETCH_DIR.
# fleet_scan.yml refuses the other names with the same pattern.
HOST_NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.:@+-]{0,127}")
RESERVED_NAMES = {RUN_FILE, *SUMMARY_FILES}

MAX_NOTE_BYTES = 1 << 20
# A report of a million matches is far below this; a bigger one is taken for hostile.
MAX_REPORT_BYTES = 1 << 30

STATUSES = ("completed", "incomplete", "stopped")


class BadReport(Exception):
    """A host's file that can't be taken as what it claims to be; the text says why."""


def host_name_usable(name):
    return (isinstance(name, str) and HOST_NAME.fullmatch(name) is not None
            and name not in RESERVED_NAMES)


def escaped(text):
    """`text` for one table cell: control, format and line-separator characters (and the
    backslash that introduces the escapes) written as escapes, so nothing a host sends can
    break a row, start another or move the cursor."""
    out = []
    for ch in str(text):
        if ch == "\\":
            out.append("\\\\")
        elif unicodedata.category(ch) in ("Cc", "Cf", "Zl", "Zp", "Cs", "Co", "Cn"):
            code = ord(ch)
            out.append(f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}" if code < 0x10000
                       else f"\\U{code:08x}")
        else:
            out.append(ch)
    return "".join(out)


def read_json(path, limit):
    """The JSON value of a regular file (not a link) of at most `limit` bytes."""
    if path.is_symlink() or not path.is_file():
        raise BadReport(f"{path.name} is not a regular file")
    with open(path, "rb") as f:
        data = f.read(limit + 1)
    if len(data) > limit:
        raise BadReport(f"{path.name} is larger than {limit} bytes")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise BadReport(f"{path.name} is not UTF-8 (byte {e.start})") from None
    def no_constant(name):
        raise ValueError(f"{name} is not JSON")

    try:
        return json.loads(text, parse_constant=no_constant)
    except RecursionError:
        # Python's parser recurses; the interpreter's limit ends it cleanly.
        raise BadReport(f"{path.name} is nested too deep") from None
    except ValueError as e:
        raise BadReport(f"{path.name} is not valid JSON: {str(e)[:120]}") from None


def text_or_none(value, what):
    if value is None or isinstance(value, str):
        return value
    raise BadReport(f"{what} is not text")


def count_or_none(value, what):
    if value is None or (isinstance(value, int) and not isinstance(value, bool) and value >= 0):
        return value
    raise BadReport(f"{what} is not a count")


def first_line(text):
    lines = text.splitlines()
    return lines[0] if lines else text


def first_error(report):
    """The first thing that kept the scan from being whole: a compile error, a target's."""
    rules = report.get("rules")
    if rules is not None and not isinstance(rules, dict):
        raise BadReport("rules is not an object")
    compile_error = text_or_none((rules or {}).get("compile_error"), "rules.compile_error")
    if compile_error:
        return first_line(compile_error)
    targets = report.get("targets", [])
    if not isinstance(targets, list):
        raise BadReport("targets is not a list")
    for target in targets:
        if not isinstance(target, dict):
            raise BadReport("a target is not an object")
        error = text_or_none(target.get("first_error"), "a target's first_error")
        if error:
            return error
    return None


def file_digests(report):
    """The digests the report gives its matched files (path -> SHA-256), when it has them."""
    files = report.get("files")
    if files is None:
        return {}
    if not isinstance(files, dict):
        raise BadReport("files is not an object")
    digests = {}
    for path, info in files.items():
        if not isinstance(info, dict):
            raise BadReport("an entry of files is not an object")
        digests[path] = text_or_none(info.get("sha256"), "a file's sha256")
    return digests


def read_report(path):
    """What the summary takes from one host report; BadReport when it is not one."""
    report = read_json(path, MAX_REPORT_BYTES)
    if not isinstance(report, dict):
        raise BadReport("the report is not an object")
    status = report.get("status")
    if status not in STATUSES:
        raise BadReport(f"unknown status {status[:60]!r}" if isinstance(status, str)
                        else f"status is a {type(status).__name__}, not text")
    matches = report.get("matches")
    if not isinstance(matches, list):
        raise BadReport("matches is not a list")
    digests = file_digests(report)
    found = []
    for m in matches:
        if not isinstance(m, dict) or not isinstance(m.get("rule"), str) \
                or not isinstance(m.get("file"), str):
            raise BadReport("a match is not an object with a rule and a file")
        sha256 = text_or_none(m.get("sha256"), "a match's sha256") or digests.get(m["file"])
        hit = {"rule": m["rule"], "file": m["file"], "sha256": sha256}
        # A name the scanner could not print exactly (bytes that are no text, shown as
        # U+FFFD) may be more than one file of the host: the hit says so.
        if m.get("file_exact") is False:
            hit["file_exact"] = False
        found.append(hit)
    return {
        "status": status,
        "matches": len(found),
        "first_error": first_error(report),
        "started": text_or_none(report.get("started"), "started"),
        "files_scanned": count_or_none(report.get("files_scanned"), "files_scanned"),
        "found": found,
    }


def read_note(folder, run_id):
    """The playbook's note in the host's folder: a dict, or None when there is none of this
    run. BadReport when it is no note at all."""
    path = folder / NOTE_FILE
    if not path.exists() and not path.is_symlink():
        return None
    note = read_json(path, MAX_NOTE_BYTES)
    if not isinstance(note, dict):
        raise BadReport(f"{NOTE_FILE} is not an object")
    if run_id is not None and note.get("run_id") != run_id:
        return None  # an earlier run's, or written by hand
    return note


def host_entry(fetch_dir, name, run_id):
    entry = {"host": name, "status": "no report", "exit_status": None, "matches": 0,
             "first_error": None, "report": None, "started": None, "files_scanned": None,
             "found": []}
    if not host_name_usable(name):
        entry.update(status="refused",
                     first_error="the host's name can't name a folder; it was not scanned")
        return entry
    folder = fetch_dir / name
    if folder.is_symlink() or not folder.is_dir():
        entry["first_error"] = "nothing fetched from this host"
        return entry
    try:
        note = read_note(folder, run_id)
    except BadReport as e:
        entry.update(status="bad report", first_error=str(e))
        return entry
    if note is None and run_id is not None:
        entry["first_error"] = "nothing fetched from this host in this run"
        return entry
    if note is not None:
        stage = note.get("stage")
        if stage == "unreachable":
            entry.update(status="unreachable",
                         first_error=first_line(str(note.get("message") or "")) or None)
            return entry
        exit_status = note.get("exit_status")
        if isinstance(exit_status, int) and not isinstance(exit_status, bool):
            entry["exit_status"] = exit_status
        stderr = note.get("stderr")
        if isinstance(stderr, str) and stderr.strip():
            entry["first_error"] = first_line(stderr.strip())
        elif stage == "started":
            entry["first_error"] = "the host failed before its scan"
        named = note.get("report")
        # Only a report name qvr-scan gives, in this host's own folder.
        if not isinstance(named, str) or not REPORT_NAME.fullmatch(named):
            return entry
        report_path = folder / named
        if not report_path.exists() and not report_path.is_symlink():
            return entry
    else:
        # Reports gathered without the playbook: the newest (the names hold the time, and a
        # "_2" of the same second sorts after).
        reports = sorted(p for p in folder.iterdir() if REPORT_NAME.fullmatch(p.name))
        if not reports:
            return entry
        report_path = reports[-1]
    entry["report"] = report_path.name
    try:
        entry.update(read_report(report_path))
    except BadReport as e:
        entry.update(status="bad report", first_error=str(e), matches=0, found=[])
    except OSError as e:
        entry.update(status="bad report", first_error=f"{report_path.name}: {e.strerror}")
    return entry


def read_run(fetch_dir):
    """The run's id and hosts from the playbook's run file; (None, None) without one."""
    path = fetch_dir / RUN_FILE
    if not path.exists() and not path.is_symlink():
        return None, None
    run = read_json(path, MAX_NOTE_BYTES)
    if not isinstance(run, dict) or not isinstance(run.get("run_id"), str) \
            or not isinstance(run.get("hosts"), list) \
            or not all(isinstance(h, str) for h in run["hosts"]):
        raise BadReport(f"{RUN_FILE} is not a run file of fleet_scan.yml")
    return run["run_id"], run["hosts"]


def table(hosts):
    rows = [("HOST", "STATUS", "MATCHES", "FIRST ERROR")]
    rows += [(escaped(h["host"]), escaped(h["status"]), str(h["matches"]),
              escaped(h["first_error"]) if h["first_error"] else "-") for h in hosts]
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    return "\n".join(
        "  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:3])) + "  " + row[3]
        for row in rows) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    fetch_dir = Path(argv[1])
    try:
        run_id, names = read_run(fetch_dir)
    except (BadReport, OSError) as e:
        print(f"merge_fleet_reports.py: {e}", file=sys.stderr)
        return 65
    if names is None:
        names = sorted(p.name for p in fetch_dir.iterdir()
                       if p.is_dir() and not p.is_symlink())
    hosts = []
    for name in dict.fromkeys(names):  # each host once, in the play's order
        try:
            hosts.append(host_entry(fetch_dir, name, run_id))
        except OSError as e:
            hosts.append({"host": name, "status": "bad report", "exit_status": None,
                          "matches": 0, "first_error": e.strerror or str(e), "report": None,
                          "started": None, "files_scanned": None, "found": []})
    summary = {
        "run_id": run_id,
        "hosts": hosts,
        # The evidence of every hit in one list: which host, which rule, which file, and
        # the file's digest when the host's report gives it.
        "hits": [{"host": h["host"], **hit} for h in hosts for hit in h["found"]],
        "totals": {
            "hosts": len(hosts),
            "completed": sum(h["status"] == "completed" for h in hosts),
            "incomplete": sum(h["status"] == "incomplete" for h in hosts),
            "stopped": sum(h["status"] == "stopped" for h in hosts),
            "no_report": sum(h["status"] == "no report" for h in hosts),
            "unreachable": sum(h["status"] == "unreachable" for h in hosts),
            "bad_report": sum(h["status"] == "bad report" for h in hosts),
            "refused": sum(h["status"] == "refused" for h in hosts),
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
