#!/usr/bin/env bash
# The VST3 SDK's hostchecker and a few of its sample plug-ins against our host. Builds them under
# /tmp (the hostchecker writes every finding on standard error as "HOSTCHECKER <proc|ctrl>
# <Error|Warn|Info> <id> <count> [category] text"; the SDK's thread checker writes "The host called
# '...' in the wrong thread context.", on Windows with OutputDebugString, and ends the process),
# then drives each effect in them as Orvia does, with the stand-in's session scripts: a scan; a
# mono rack with audio; a stereo rack with audio, every automatable parameter set while the audio
# runs, the hostchecker's "Latency" raised past 0.5 and back (each change comes back as a restart
# of the plug-in, a reactivation, and a "latency" event), the editor opened and closed (on an Xvfb
# display), the state saved; a third rack loaded with that state, saved again; quit. Natively, and
# the Windows builds under Wine with ov-standin-audio.exe playing Orvia. Fails on any Error or Warn
# the hostchecker writes, on the thread checker's line, on a failed step, and when a sample (above
# all the one described only in UTF-16) is not listed.
#
#   tools/peers-vst3.sh [--native-build DIR] [--win-build DIR] [--out DIR]
#
# The peers' sources: $OV_PEERS_DIR/vst3-sdk (default: the "shared/peers" folder beside the
# checkout or one level above it). Their build: $OV_VST3_PEERS_BUILD (default /tmp/ov-peers/vst3),
# reused while the sources and the list of samples are unchanged.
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
    *) echo "usage: tools/peers-vst3.sh [--native-build DIR] [--win-build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
out=${out:-$native/peers-vst3}

peers=${OV_PEERS_DIR:-}
if [ -z "$peers" ]; then
  for candidate in "$root/../shared/peers" "$root/../../shared/peers"; do
    if [ -d "$candidate/vst3-sdk" ]; then peers=$(realpath "$candidate"); break; fi
  done
fi
if [ -z "$peers" ] || [ ! -x "$peers/vst3-sdk/build.sh" ]; then
  echo "peers-vst3: no VST3 peers (set OV_PEERS_DIR to the folder that holds vst3-sdk/): skipped"
  exit 0
fi
export VST3_PEERS_BUILD=${OV_VST3_PEERS_BUILD:-/tmp/ov-peers/vst3}
# The hostchecker, the plug-in described only in UTF-16, a plain effect with a side-chain class,
# one with a controller of its own and no editor, and one that is mono in and stereo out.
export TARGETS="host-checker utf16-name again adelay panner"
export JOBS=${OV_JOBS:-$(nproc)}
mkdir -p "$out"
failures=0
fail() { echo "peers-vst3: FAILED: $*"; failures=$((failures + 1)); }

# The samples compile through ccache when it is there; the build copies the sources to the same
# place every time, so paths below it are taken as relative.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$VST3_PEERS_BUILD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

# Builds one flavour unless a build of the same sources and samples is there.
build() {  # build linux|win
  local kind=$1 log=$out/build-$1.log stamp=$VST3_PEERS_BUILD/stamp-$1 started=$SECONDS
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$TARGETS" ] && [ -z "$(find "$peers/vst3-sdk" -newer "$stamp" -print -quit)" ]; then
    echo "peers-vst3: the $kind peers are built already ($VST3_PEERS_BUILD/bin-$kind)"
    return 0
  fi
  rm -f "$stamp"
  if "$peers/vst3-sdk/build.sh" "$kind" >"$log" 2>&1; then
    echo "$TARGETS" >"$stamp"
    echo "peers-vst3: built the $kind peers in $((SECONDS - started)) s"
    return 0
  fi
  tail -n 40 "$log"
  fail "building the $kind peers (log: $log)"
  return 1
}

# Runs the sessions of one system; the findings go to $out/<label>.*
drive() {  # label, driver arguments...
  local label=$1; shift
  local started=$SECONDS
  "${display[@]}" python3 "$root/tools/peers-vst3-driver.py" --label "$label" --out "$out" "$@" || fail "$label: see above"
  echo "peers-vst3: $label sessions: $((SECONDS - started)) s"
}

# Editors need a display: an Xvfb of our own unless one is set.
display=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then display=(xvfb-run -a -s "-screen 0 1280x1024x24"); fi

started=$SECONDS
if build linux; then
  drive native --host "$native/plugins/host/ov-pluginhost" \
    --standin "$native/tools/standin-audio/ov-standin-audio" --plugins "$VST3_PEERS_BUILD/bin-linux"
fi

if [ ! -f "$win/plugins/host/ov-pluginhost.exe" ] || [ ! -f "$win/tools/standin-audio/ov-standin-audio.exe" ]; then
  echo "peers-vst3: no Windows build in $win: the Wine half is skipped"
elif ! command -v wine >/dev/null; then
  fail "wine is not installed: the Windows half cannot run"
elif build win; then
  export WINEPREFIX=${OV_PEERS_WINEPREFIX:-$native/wine-prefix}
  # warn+debugstr: the SDK's thread checker writes with OutputDebugString on Windows.
  export WINEDEBUG=-all,warn+debugstr WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    DISPLAY= wineboot -i >/dev/null 2>&1 && wineserver -w || fail "wineboot -i failed in $WINEPREFIX"
  fi
  drive wine --wine --host "$win/plugins/host/ov-pluginhost.exe" \
    --standin "$win/tools/standin-audio/ov-standin-audio.exe" --plugins "$VST3_PEERS_BUILD/bin-win"
fi

echo "peers-vst3: $((SECONDS - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
