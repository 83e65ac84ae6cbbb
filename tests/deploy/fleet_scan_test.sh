#!/usr/bin/env bash
# The Ansible fleet hunt end to end on this machine: three inventory hosts reached with
# ansible_connection=local, each with its own targets, working folder and report folder (one
# clean, one with a match, one with a missing target), qvr-scan and the real-engine stand-in
# for yr. Checks the reports fetched to the controller and the fleet summary. A second run into
# the same fetch folder then meets the edges: a host that was clean is unreachable (with a
# file dropped on it), a host named to escape the fetch folder, a target that is a Jinja
# expression marked !unsafe as the documentation asks.
#   fleet_scan_test.sh SOURCE_DIR QVR_SCAN YR
# Exits 77 (skipped) when ansible-playbook or the stand-in is missing.
set -euo pipefail
source_dir=$(realpath "$1") qvr_scan=$(realpath "$2") yr=$(realpath -m "$3")
if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook is not installed (scripts/install_deps.sh installs ansible-core)"
  exit 77
fi
if [[ ! -x $yr ]]; then
  echo "the YARA-X stand-in for yr is missing (node not installed): $yr"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qvr-fleet.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/rules "$work"/data/{clean,hit/deep,partial}
printf 'rule Fleet_Marker { strings: $m = "QVR-FLEET-MARK" condition: $m }\n' \
  >"$work/rules/marker.yar"
echo "nothing here" >"$work/data/clean/a.txt"
echo "nothing here" >"$work/data/hit/a.txt"
echo "xx QVR-FLEET-MARK xx" >"$work/data/hit/deep/dropper.bin"
echo "nothing here" >"$work/data/partial/a.txt"

# The inventory: each host with its own working and report folders. The second copies
# qvr-scan and yr to the host, as a fleet without them would.
cat >"$work/inventory.yml" <<YAML
all:
  vars:
    ansible_connection: local
    ansible_python_interpreter: $(command -v python3)
    qvr_scan_path: $qvr_scan
    qvr_yr_path: $yr
  hosts:
    host-clean:
      qvr_workdir: $work/hosts/clean
      qvr_report_dir: $work/hosts/clean/reports
      qvr_targets: ["$work/data/clean"]
    host-hit:
      qvr_workdir: $work/hosts/hit
      qvr_report_dir: $work/hosts/hit/reports
      qvr_targets: ["$work/data/clean", "$work/data/hit"]
      qvr_install: true
      qvr_scan_path: $work/hosts/hit/qvr-scan
      qvr_yr_path: $work/hosts/hit/yr
    host-missing:
      qvr_workdir: $work/hosts/missing
      qvr_report_dir: $work/hosts/missing/reports
      qvr_targets: ["$work/data/partial", "$work/data/gone"]
YAML

export ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_REMOTE_TEMP=$work/ansible-tmp
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=1
cd "$work"  # no ansible.cfg of the caller's folder
start=$(date +%s.%N)
ansible-playbook -i "$work/inventory.yml" "$source_dir/deploy/ansible/fleet_scan.yml" \
  -e "qvr_rules_src=$work/rules" -e "qvr_fetch_dir=$work/fetched" \
  -e "qvr_scan_src=$qvr_scan" -e "qvr_yr_src=$yr" </dev/null
end=$(date +%s.%N)

python3 - "$work" <<'PY'
import json, sys
from pathlib import Path
work = Path(sys.argv[1])
fetched = work / "fetched"
summary = json.loads((fetched / "fleet_summary.json").read_text())
hosts = {h["host"]: h for h in summary["hosts"]}
failures = []
def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")
check("hosts", sorted(hosts), ["host-clean", "host-hit", "host-missing"])
for host, status, exit_status, matches in [("host-clean", "completed", 0, 0),
                                            ("host-hit", "completed", 1, 1),
                                            ("host-missing", "incomplete", 2, 0)]:
    h = hosts.get(host, {})
    check(f"{host} status", h.get("status"), status)
    check(f"{host} exit status", h.get("exit_status"), exit_status)
    check(f"{host} matches", h.get("matches"), matches)
    # The summary was made of the report fetched into the host's own folder.
    reports = list((fetched / host).glob("qvr_enterprise_report_*.json"))
    check(f"{host} fetched reports", len(reports), 1)
    if reports:
        doc = json.loads(reports[0].read_text())
        check(f"{host} fetched report's status", doc["status"], status)
        # Written into the host's own report folder, not another's.
        check(f"{host} report written on the host",
              (work / "hosts" / host.split("-")[1] / "reports" / reports[0].name).is_file(), True)
check("the match", [(f["rule"], f["file"]) for f in hosts["host-hit"].get("found", [])],
      [("Fleet_Marker", str(work / "data/hit/deep/dropper.bin"))])
first_error = hosts["host-missing"].get("first_error") or ""
check("the missing target's error names it",
      "can't open" in first_error and str(work / "data/gone") in first_error, True)
check("clean host has no error", hosts["host-clean"].get("first_error"), None)
check("totals", summary["totals"], {"hosts": 3, "completed": 2, "incomplete": 1, "stopped": 0,
                                    "no_report": 0, "unreachable": 0, "bad_report": 0,
                                    "refused": 0, "matches": 1})
table = (fetched / "fleet_summary.txt").read_text().splitlines()
check("table header", table[0].split(), ["HOST", "STATUS", "MATCHES", "FIRST", "ERROR"])
check("table rows", [row.split()[:3] for row in table[1:]],
      [["host-clean", "completed", "0"], ["host-hit", "completed", "1"],
       ["host-missing", "incomplete", "0"]])
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
PY
echo "Ansible fleet hunt, three hosts: $(echo "$end - $start" | bc) s for the playbook"

# The second run. host-clean now holds a marked file but can't be reached (ssh to a closed
# port); its clean result of the first run must not stand.
echo "xx QVR-FLEET-MARK xx" >"$work/data/clean/newly_dropped.bin"
cat >"$work/inventory2.yml" <<YAML
all:
  vars:
    ansible_connection: local
    ansible_python_interpreter: $(command -v python3)
    ansible_ssh_common_args: -o StrictHostKeyChecking=no -o ConnectTimeout=5
    qvr_scan_path: $qvr_scan
    qvr_yr_path: $yr
  hosts:
    host-clean:
      ansible_connection: ssh
      ansible_host: 127.0.0.1
      ansible_port: 1
      qvr_workdir: $work/hosts/clean
      qvr_targets: ["$work/data/clean"]
    host-hit:
      qvr_workdir: $work/hosts/hit
      qvr_report_dir: $work/hosts/hit/reports
      qvr_targets: ["$work/data/hit"]
    ../h-escape:
      qvr_workdir: $work/hosts/escape
      qvr_targets: ["$work/data/hit"]
    h-jinja:
      qvr_workdir: $work/hosts/jinja
      qvr_targets: !unsafe ["{{ lookup('pipe', 'touch $work/PWNED_ON_CONTROLLER') }}"]
YAML
rc=0
ansible-playbook -i "$work/inventory2.yml" "$source_dir/deploy/ansible/fleet_scan.yml" \
  -e "qvr_rules_src=$work/rules" -e "qvr_fetch_dir=$work/fetched" </dev/null || rc=$?

python3 - "$work" "$rc" <<'PY'
import hashlib, json, sys
from pathlib import Path
work, rc = Path(sys.argv[1]), int(sys.argv[2])
fetched = work / "fetched"
summary = json.loads((fetched / "fleet_summary.json").read_text())
hosts = {h["host"]: h for h in summary["hosts"]}
failures = []
def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")
check("the run fails for the hosts not scanned", rc != 0, True)
# Exactly this run's inventory: host-missing of the first run is gone.
check("hosts", [h["host"] for h in summary["hosts"]],
      ["host-clean", "host-hit", "../h-escape", "h-jinja"])
for host, status, matches in [("host-clean", "unreachable", 0), ("host-hit", "completed", 1),
                              ("../h-escape", "refused", 0), ("h-jinja", "incomplete", 0)]:
    h = hosts.get(host, {})
    check(f"{host} status", (h.get("status"), h.get("matches")), (status, matches))
check("host-clean keeps no earlier report",
      list((fetched / "host-clean").glob("qvr_enterprise_report_*.json")), [])
check("nothing written beside the fetch folder", sorted(p.name for p in work.iterdir()
      if p.name in ("h-escape", "PWNED_ON_CONTROLLER")), [])
check("the Jinja target reached qvr-scan as a name",
      "{{ lookup('pipe'" in (hosts.get("h-jinja", {}).get("first_error") or ""), True)
dropper = work / "data/hit/deep/dropper.bin"
hits = summary.get("hits", [])
check("one hit", [(x["host"], x["rule"], x["file"]) for x in hits],
      [("host-hit", "Fleet_Marker", str(dropper))])
# The file's digest when the host's report carries it.
if hits and hits[0].get("sha256") is not None:
    check("the hit's digest", hits[0]["sha256"], hashlib.sha256(dropper.read_bytes()).hexdigest())
table = (fetched / "fleet_summary.txt").read_text().splitlines()
check("table rows", [row.split()[:2] for row in table[1:]],
      [["host-clean", "unreachable"], ["host-hit", "completed"], ["../h-escape", "refused"],
       ["h-jinja", "incomplete"]])
for f in failures:
    print("FAILED (second run):", f)
sys.exit(1 if failures else 0)
PY
