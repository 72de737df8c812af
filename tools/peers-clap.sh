#!/usr/bin/env bash
# The CLAP project's reference plug-ins against our host. Builds them under /tmp with their
# checks made visible (clap-helpers at its maximal checking level; every report of a misbehaving
# host or plug-in also printed as one "CLAPCHECK ..." line on standard error), then drives every
# effect in them as Orvia does, with the plug-in check of ov-standin-audio: a scan, mono and
# stereo racks, signals through them (the latency effects change the rack's latency), every
# parameter set while audio runs, a state round trip into a new rack, a reactivation, quit.
# Natively, and the Windows builds under Wine. Fails on any report of the host misbehaving;
# first the peers' own deliberately wrong host shows that such a report is seen.
#
#   tools/peers-clap.sh [--native-build DIR] [--win-build DIR] [--out DIR]
#
# The peers' sources: $OV_PEERS_DIR/clap-plugins (default: the "shared/peers" folder beside the
# checkout or one level above it). Their build: $OV_CLAP_PEERS_BUILD (default /tmp/ov-peers/clap),
# reused while the sources are unchanged.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
native=$root/build/test/native
win=$root/build/test/win
out=
while (($#)); do
  case $1 in
    --native-build) native=$(realpath -m "$2"); shift 2 ;;
    --win-build) win=$(realpath -m "$2"); shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: tools/peers-clap.sh [--native-build DIR] [--win-build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
out=${out:-$native/peers-clap}

peers=${OV_PEERS_DIR:-}
if [ -z "$peers" ]; then
  for candidate in "$root/../shared/peers" "$root/../../shared/peers"; do
    if [ -d "$candidate/clap-plugins" ]; then peers=$(realpath "$candidate"); break; fi
  done
fi
if [ -z "$peers" ] || [ ! -x "$peers/clap-plugins/build.sh" ]; then
  echo "peers-clap: no CLAP peers (set OV_PEERS_DIR to the folder that holds clap-plugins/): skipped"
  exit 0
fi
export CLAP_PEERS_BUILD=${OV_CLAP_PEERS_BUILD:-/tmp/ov-peers/clap}
mkdir -p "$out"
failures=0
fail() { echo "peers-clap: FAILED: $*"; failures=$((failures + 1)); }

# The peers compile through ccache when it is there; the build copies the sources to the same
# place every time, so paths below it are taken as relative.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$CLAP_PEERS_BUILD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

# Builds one flavour (its output to a log, shown when the build fails) unless a build of the
# same sources is there.
build() {  # build native|win
  local kind=$1 log=$out/build-$1.log stamp=$CLAP_PEERS_BUILD/stamp-$1 started=$SECONDS
  if [ -f "$stamp" ] && [ -z "$(find "$peers/clap-plugins" -newer "$stamp" -print -quit)" ]; then
    echo "peers-clap: the $kind peers are built already ($CLAP_PEERS_BUILD)"
    return 0
  fi
  rm -f "$stamp"
  local args=()
  [ "$kind" = win ] && args=(win)
  if "$peers/clap-plugins/build.sh" "${args[@]}" >"$log" 2>&1; then
    touch "$stamp"
    echo "peers-clap: built the $kind peers in $((SECONDS - started)) s"
    return 0
  fi
  tail -n 40 "$log"
  fail "building the $kind peers (log: $log)"
  return 1
}

# The control: a host that claims every thread is not the main thread and processes without
# starting must be reported. `run` is the command that runs the selftest.
selftest() {  # label, command...
  local label=$1; shift
  local err=$out/selftest-$label.err
  "$@" >/dev/null 2>"$err"
  if grep -q "CLAPCHECK host-misbehaving" "$err"; then
    echo "peers-clap: $label selftest: the wrong host is reported ($(grep -c "CLAPCHECK host-misbehaving" "$err") lines)"
  else
    fail "$label selftest: the deliberately wrong host made no CLAPCHECK host-misbehaving line ($err)"
  fi
}

# Runs the check; the JSON report and the check's standard error go to $out/check-<label>.*
check() {  # label, command...
  local label=$1; shift
  local json=$out/check-$label.json err=$out/check-$label.err started=$SECONDS
  "$@" >"$json" 2>"$err"
  local code=$?
  echo "peers-clap: $label check: exit code $code in $((SECONDS - started)) s"
  python3 - "$json" <<'EOF' || fail "$label check: no report ($json, $err)"
import json, sys
report = json.load(open(sys.argv[1]))
print("  scan: %s %s" % (report["scan"]["mark"], report["scan"]["figure"]))
for plugin in report["plugins"]:
    if not plugin["kind"]:
        continue  # skipped by the scan: instruments and note effects
    rows = {row["check"]: row for row in plugin["checks"]}
    logged = rows.get("plug-in log", {}).get("figure", "(no log row)")
    print("  %-32s %-20s log: %s" % (plugin["name"], plugin["verdict"], logged))
    if plugin["verdict"] != "works":
        for row in plugin["checks"]:
            if row["mark"] in ("warn", "fail"):
                print("      %-18s %-5s %s" % (row["check"], row["mark"], row["figure"]))
EOF
  # Any report of the host misbehaving fails: the peers' own line, or the same report that
  # reached the host's log.
  local reports
  reports=$(cat "$json" "$err" | grep -c -e "CLAPCHECK host-misbehaving" -e "host-misbehaving from " -e '"hostMisbehaving": [1-9]')
  if [ "$reports" -ne 0 ]; then
    cat "$json" "$err" | grep -e "CLAPCHECK host-misbehaving" -e "host-misbehaving from " | sort | uniq -c | head -n 20
    fail "$label check: $reports report(s) of the host misbehaving"
  fi
  if ! grep -q '"name": "Gain"' "$json"; then fail "$label check: the scan did not list the effects ($json)"; fi
}

started=$SECONDS
if build native; then
  selftest native "$CLAP_PEERS_BUILD/bin/selftest" "$CLAP_PEERS_BUILD/bin/clap-plugins.clap"
  check native "$native/tools/standin-audio/ov-standin-audio" check --host "$native/plugins/host/ov-pluginhost" \
    --json --seconds 0.5 "$CLAP_PEERS_BUILD/bin/clap-plugins.clap"
fi

if [ ! -f "$win/plugins/host/ov-pluginhost.exe" ] || [ ! -f "$win/tools/standin-audio/ov-standin-audio.exe" ]; then
  echo "peers-clap: no Windows build in $win: the Wine half is skipped"
elif ! command -v wine >/dev/null; then
  fail "wine is not installed: the Windows half cannot run"
elif build win; then
  export WINEPREFIX=${OV_PEERS_WINEPREFIX:-$native/wine-prefix}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    DISPLAY= wineboot -i >/dev/null 2>&1 && wineserver -w || fail "wineboot -i failed in $WINEPREFIX"
  fi
  z() { echo "Z:$1" | tr / '\\'; }
  selftest wine wine "$CLAP_PEERS_BUILD/bin-win/selftest.exe" "$(z "$CLAP_PEERS_BUILD/bin-win/clap-plugins.clap")"
  check wine wine "$win/tools/standin-audio/ov-standin-audio.exe" check --host "$(z "$win/plugins/host/ov-pluginhost.exe")" \
    --json --seconds 0.5 --no-editor "$(z "$CLAP_PEERS_BUILD/bin-win/clap-plugins.clap")"
fi

echo "peers-clap: $((SECONDS - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
