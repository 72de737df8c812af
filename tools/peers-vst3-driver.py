#!/usr/bin/env python3
"""Drives every effect of the VST3 peer bundles in one folder as Orvia does, through the real
ov-pluginhost and the stand-in's session scripts (tools/standin-audio/script.h), and judges what
the plug-ins wrote on the host's standard error. Run by tools/peers-vst3.sh.

  peers-vst3-driver.py --label L --out DIR --host HOST --standin STANDIN --plugins DIR [--wine]

With --wine the two programs are the Windows builds and run under wine (WINEPREFIX set by the
caller); paths are handed to them as Wine's Z: drive shows them.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys

FINDING = re.compile(r"^HOSTCHECKER (\S+) (Error|Warn|Info) (\S+) (\d+) (.*)$")
WRONG_THREAD = "wrong thread context"
# Findings that are not about the host, each with the reason it is allowed (none so far).
ALLOWED = {}

PACED = 10000  # one block every 10 ms, as live audio comes


def z_path(path):
    return "Z:" + path.replace("/", "\\")


class Platform:
    def __init__(self, args):
        self.wine = args.wine
        self.host = args.host
        self.standin = args.standin

    def path(self, posix):
        return z_path(posix) if self.wine else posix

    def command(self, program, *words):
        return (["wine", program] if self.wine else [program]) + list(words)


def step(action, **fields):
    fields["do"] = action
    return fields


def request(body, timeout_ms=30000):
    return step("request", request=body, timeoutMs=timeout_ms)


def blocks(count, signal="noise"):
    return step("blocks", count=count, paceUs=PACED, signal={"kind": signal}, blockTimeoutMs=2000)


def slot(key, entry, state=None):
    spec = {"key": key, "kind": "vst3", "path": entry["path"], "uid": entry["uid"]}
    if state is not None:
        spec["state"] = state
    return spec


class Session:
    """One rack-mode host run by the stand-in from a script of steps."""

    def __init__(self, platform, name, channels, steps, log):
        self.name = name
        script = {
            "host": platform.path(platform.host),
            "channels": str(channels),
            "mappingChannels": channels,
            "steps": [step("expectEvent", event="ready", timeoutMs=60000)] + steps
            + [step("send", line='OVP {"cmd":"quit","id":99}'), step("waitExit", timeoutMs=30000)],
        }
        # Wine under load now and then fails to start a process at all ("Internal error"):
        # the host never ran, so the session is tried again, twice at most.
        for _attempt in range(3):
            own_errors = self.run(platform, script)
            if not self.report.get("error", "").startswith("could not start"):
                break
            log.write("=== %s: %s; again\n" % (name, self.report["error"]))
        log.write("=== %s\n%s\n%s\n" % (name, json.dumps(self.report, indent=1), own_errors))
        self.stderr = self.report.get("stderr", "") + "\n" + own_errors
        self.problems = []
        if "error" in self.report:
            self.problems.append("the script did not run: %s" % self.report["error"])
        if self.report.get("exitCode") != 0:
            self.problems.append("the host ended with exit code %s" % self.report.get("exitCode"))
        for index, result in enumerate(self.report.get("steps", [])):
            action = result.get("do")
            if action == "blocks":
                # Around a restart a few blocks go unanswered; none answered at all is a fault.
                run = result.get("run", {})
                if run.get("received", 0) == 0:
                    self.problems.append("step %d: no block answered" % index)
            elif action == "request":
                reply = result.get("reply") or {}
                if not result.get("ok") or not reply.get("ok"):
                    self.problems.append("step %d: %s" % (index, json.dumps(reply)[:300]))
            elif not result.get("ok"):
                self.problems.append("step %d (%s) failed" % (index, action))

    def run(self, platform, script):
        """Runs the stand-in with the script; its own standard error. Under Wine, what Windows
        code writes with OutputDebugString (the SDK's thread checker on Windows) comes out
        there."""
        try:
            run = subprocess.run(platform.command(platform.standin, "script", "-"), input=json.dumps(script),
                                 capture_output=True, text=True, errors="replace", timeout=900)
        except subprocess.TimeoutExpired:
            self.report = {"ok": False, "error": "the stand-in did not finish within 900 s", "steps": []}
            return ""
        try:
            self.report = json.loads(run.stdout)
        except ValueError:
            self.report = {"ok": False, "error": "no report", "stderr": run.stderr, "steps": []}
        return run.stderr

    def reply(self, index):
        """The result of the step at `index` of the steps given (after "ready")."""
        steps = self.report.get("steps", [])
        if index + 1 >= len(steps):
            return None
        reply = steps[index + 1].get("reply") or {}
        return reply.get("result") if reply.get("ok") else None

    def events(self, name):
        return [e for e in self.report.get("events", []) if e.get("event") == name]


def scan(platform, bundle, log):
    try:
        run = subprocess.run(platform.command(platform.host, "scan", platform.path(bundle)), capture_output=True,
                             text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        log.write("=== scan %s: no end within 300 s\n" % bundle)
        return None, ""
    log.write("=== scan %s\n%s\n%s\n" % (bundle, run.stdout, run.stderr))
    report = None
    for line in run.stdout.splitlines():
        if line.startswith("OVP "):
            report = json.loads(line[4:])
    return report, run.stderr


def check_entry(platform, entry, log, problems):
    """The sessions of one effect; their standard error."""
    name = entry["name"]
    errors = []
    mono = Session(platform, name + " mono", 1,
                   [request({"cmd": "setRack", "slots": [slot(1, entry)]}), blocks(30),
                    request({"cmd": "params", "key": 1})], log)
    errors.append(mono.stderr)
    problems += ["%s mono: %s" % (name, p) for p in mono.problems]
    params = mono.reply(2) or []

    steps = [request({"cmd": "setRack", "slots": [slot(1, entry)]}), blocks(30)]
    for param in params:
        if param.get("automatable") and not param.get("readOnly"):
            back = param["value"] if param.get("value") is not None else param.get("default") or 0.0
            for value in (0.0, 1.0, back):
                steps += [request({"cmd": "setParam", "key": 1, "param": param["id"], "value": value}), blocks(3)]
    latency = [p for p in params if p.get("name") == "Latency" and not p.get("readOnly")]
    for param in latency:
        # Past 0.5 the hostchecker asks for a restart with a new latency; then back to none.
        for value in (1.0, 0.0):
            steps += [request({"cmd": "setParam", "key": 1, "param": param["id"], "value": value}), blocks(60)]
    if entry.get("hasEditor"):
        steps += [request({"cmd": "editor", "key": 1}), step("collect", ms=1000),
                  request({"cmd": "editor", "key": 1, "open": False})]
    steps += [request({"cmd": "getState", "key": 1})]
    stereo = Session(platform, name + " stereo", 2, steps, log)
    errors.append(stereo.stderr)
    problems += ["%s stereo: %s" % (name, p) for p in stereo.problems]
    if latency:
        totals = [e.get("total") for e in stereo.events("latency")]
        if not totals or max(totals) == 0 or totals[-1] != 0:
            problems.append("%s: the latency changes did not reach the rack (latency events %s)" % (name, totals))
    saved = stereo.reply(len(steps) - 1)
    if saved is None:
        problems.append("%s: no saved state" % name)
        return errors, latency and stereo.events("latency")
    reload = Session(platform, name + " reload", 2,
                     [request({"cmd": "setRack", "slots": [slot(2, entry, saved["state"])]}), blocks(20),
                      request({"cmd": "getState", "key": 2})], log)
    errors.append(reload.stderr)
    problems += ["%s reload: %s" % (name, p) for p in reload.problems]
    loaded = reload.reply(0) or [{}]
    if loaded[0].get("error") is not None:
        problems.append("%s: the saved state was not restored: %s" % (name, loaded[0].get("error")))
    return errors, latency and stereo.events("latency")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    platform = Platform(args)
    problems = []
    errors = []
    log = open(os.path.join(args.out, args.label + "-sessions.log"), "w")
    for bundle in sorted(os.listdir(args.plugins)):
        path = os.path.join(args.plugins, bundle)
        report, scan_errors = scan(platform, path, log)
        errors.append(scan_errors)
        entries = (report or {}).get("scan", [])
        skipped = (report or {}).get("skipped", [])
        print("  %-20s scan: %s" % (bundle, ", ".join('"%s"' % e["name"] for e in entries) or json.dumps(report)))
        if not entries:
            problems.append("%s: the scan lists no effect: %s" % (bundle, json.dumps(report)))
        for entry in skipped:
            problems.append("%s: the scan skipped %s" % (bundle, json.dumps(entry)))
        for entry in entries:
            entry_errors, latency_events = check_entry(platform, entry, log, problems)
            errors += entry_errors
            if latency_events:
                print("  %-20s latency events: %s" % ("", [e["total"] for e in latency_events]))

    findings = collections.Counter()
    infos = collections.Counter()
    wrong_thread = collections.Counter()
    for text in errors:
        for line in text.splitlines():
            line = line.rstrip("\r")
            match = FINDING.match(line)
            if match:
                side, severity, ident, _count, description = match.groups()
                (infos if severity == "Info" else findings)[(side, severity, ident, description)] += 1
            elif WRONG_THREAD in line:
                wrong_thread[line] += 1
    with open(os.path.join(args.out, args.label + "-findings.txt"), "w") as summary:
        for (side, severity, ident, description), n in sorted(findings.items()) + sorted(infos.items()):
            summary.write("%s %s %s %s (%d lines)\n" % (side, severity, ident, description, n))
        for line, n in wrong_thread.items():
            summary.write("%s (%d lines)\n" % (line, n))
    for (side, severity, ident, description), n in sorted(findings.items()):
        allowed = ALLOWED.get(ident)
        print("  HOSTCHECKER %s %s %s %s (%d lines)%s" % (side, severity, ident, description, n,
                                                        " allowed: " + allowed if allowed else ""))
        if not allowed:
            problems.append("hostchecker %s %s: %s" % (severity, ident, description))
    for line, n in wrong_thread.items():
        print("  %s (%d lines)" % (line, n))
        problems.append(line)
    print("  %d hostchecker Info findings (the features it saw), listed in %s-findings.txt" % (len(infos), args.label))
    for problem in problems:
        print("  FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
