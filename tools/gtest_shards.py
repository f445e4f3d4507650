#!/usr/bin/env python3
"""Runs a GoogleTest program's cases in a few processes instead of one each.

Under the sanitizers a test process costs about a second before its first
case (loading some 160 libraries, then LeakSanitizer's scan at exit), more
than most cases take, so ctest gets one entry per shard of a program's cases.

  gtest_shards.py discover PROGRAM OUT.cmake NAME WORKDIR TIMEOUT [ISOLATE PATTERN...]
      Lists PROGRAM's cases and writes ctest entries for them to OUT.cmake:
      NAME[i/n] for each shard, and an entry of its own for each case matching
      an ISOLATE pattern (fnmatch, on "Suite.Case"). Run after every link.

  gtest_shards.py run PROGRAM CASE...
      Runs the cases in one process and names every case that failed. When the
      process dies inside a case (a sanitizer report, a signal, a hang past
      VORNEX_CASE_TIMEOUT seconds, 600 by default) that case is named and the
      cases it left unstarted run in a new process; when it fails after its
      last case (a leak found at exit), each case is run alone to find which.
"""
import fnmatch
import os
import queue
import signal
import subprocess
import sys
import threading
import time

# Shards per program: enough that ctest keeps every core busy and that one
# program's cases do not hold up the end of the run, few enough that process
# start-up stays small beside the cases themselves.
CASES_PER_SHARD = 24
MAX_SHARDS = 24

RUN, OK, FAILED, SKIPPED = "[ RUN      ] ", "[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "


def list_cases(program, workdir):
    out = subprocess.run([program, "--gtest_list_tests"], cwd=workdir, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        sys.exit(f"gtest_shards: {program} --gtest_list_tests failed ({out.returncode}):\n{out.stdout}{out.stderr}")
    cases, suite = [], None
    for line in out.stdout.splitlines():
        if not line.strip() or line.startswith(("Running main()", "Note: ")):
            continue
        name = line.split("  #")[0].strip()
        if not line.startswith(" "):
            suite = name
        elif suite is not None:
            full = suite + name
            if not (suite.startswith("DISABLED_") or name.startswith("DISABLED_")):
                cases.append(full)
    return cases


def cmake_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace(";", "\\;") + '"'


def discover(program, out_file, name, workdir, timeout, isolate):
    cases = list_cases(program, workdir)
    alone = [c for c in cases if any(fnmatch.fnmatchcase(c, p) for p in isolate)]
    shared = [c for c in cases if c not in alone]
    count = min(MAX_SHARDS, max(1, -(-len(shared) // CASES_PER_SHARD))) if shared else 0
    # Round robin: a suite's slow cases sit next to each other, so this
    # spreads them over the shards.
    groups = [(f"{name}[{i + 1}/{count}]", shared[i::count]) for i in range(count)]
    groups += [(f"{name}:{c}", [c]) for c in alone]
    runner = os.path.abspath(__file__)
    lines = []
    for test, group in groups:
        args = " ".join(cmake_quote(a) for a in [sys.executable, runner, "run", program] + group)
        lines.append(f"add_test({cmake_quote(test)} {args})")
        # ctest starts the costliest entries first when it has no timings of
        # its own yet.
        lines.append(f"set_tests_properties({cmake_quote(test)} PROPERTIES WORKING_DIRECTORY {cmake_quote(workdir)}"
                     f" TIMEOUT {timeout} COST {len(group)} LABELS {cmake_quote(name)})")
    # The entries' names, for the properties the program's folder sets on them.
    lines.append("set(vornex_shards " + " ".join(cmake_quote(t) for t, _ in groups) + ")")
    tmp = out_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out_file)


try:
    import ctypes
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def die_with_parent():
    # The program must not outlive this runner when ctest stops it.
    if _prctl is not None:
        _prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def run_once(program, cases, case_timeout):
    """Runs the cases in one process, echoing its output.

    Returns (exit status, {case: "passed"|"failed"|"skipped"}, the case that was
    running when the process ended or None, whether it was stopped for a hang,
    whether a sanitizer reported outside every case)."""
    proc = subprocess.Popen([program, "--gtest_filter=" + ":".join(cases)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
    lines = queue.Queue()

    def pump():
        for raw in proc.stdout:
            lines.put(raw)
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    ended, current, started, hung, outside = {}, None, time.monotonic(), False, False
    while True:
        try:
            raw = lines.get(timeout=5)
        except queue.Empty:
            raw = b""
        if raw is None:
            break
        if current is not None and time.monotonic() - started > case_timeout and not hung:
            hung = True
            sys.stdout.write(f"\ngtest_shards: {current} ran past {case_timeout:g} s; stopping it\n")
            proc.kill()
        if not raw:
            continue
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        if current is None and ("ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line or "runtime error:" in line):
            outside = True
        for mark, verdict in ((RUN, None), (OK, "passed"), (FAILED, "failed"), (SKIPPED, "skipped")):
            if line.startswith(mark):
                name = line[len(mark):].split(" (")[0].split(", where ")[0].strip()
                if verdict is None:
                    current, started = name, time.monotonic()
                elif name == current:
                    ended[name] = verdict
                    current = None
                break
    status = proc.wait()
    return status, ended, current, hung, outside


def describe(status):
    if status < 0:
        try:
            return f"killed by {signal.Signals(-status).name}"
        except ValueError:
            return f"killed by signal {-status}"
    return f"exit status {status}"


def run(program, cases):
    case_timeout = float(os.environ.get("VORNEX_CASE_TIMEOUT", "600"))
    start = time.monotonic()
    results, problems, todo = {}, [], list(cases)
    clean_exit = True
    while todo:
        status, ended, current, hung, outside = run_once(program, todo, case_timeout)
        results.update(ended)
        if current is not None:
            results[current] = "died"
            if hung:
                problems.append(f"{current}: stopped after {case_timeout:g} s")
            else:
                problems.append(f"{current}: died in the case ({describe(status)}); its report is above")
        if outside or (current is None and status != 0 and not any(v == "failed" for v in ended.values())):
            clean_exit = False
        todo = [c for c in todo if c not in results]
        if current is None and todo:
            # Ended without running them: a failure in start-up, or a filter
            # that matched nothing (the program changed since it was listed).
            for c in todo:
                results[c] = "not run"
                problems.append(f"{c}: not run ({describe(status)}); the output above says why")
            todo = []
    if not clean_exit:
        # Every case ended, yet the process failed: a leak found at exit or a
        # fault in a static destructor. Each case alone says which.
        sys.stdout.write("\ngtest_shards: the process failed after its last case; running each case alone\n")
        sys.stdout.flush()
        named = False
        for c in cases:
            if results.get(c) != "passed":
                continue
            status, _, _, _, _ = run_once(program, [c], case_timeout)
            if status != 0:
                results[c] = "failed alone"
                problems.append(f"{c}: its process failed ({describe(status)}) after the case passed; see its run above")
                named = True
        if not named:
            problems.append(f"the process failed after its last case, but no case fails alone ({len(cases)} cases together)")
    failed = [c for c in cases if results.get(c) == "failed"]
    problems = [f"{c}: failed" for c in failed] + problems
    passed = sum(1 for c in cases if results.get(c) == "passed")
    skipped = [c for c in cases if results.get(c) == "skipped"]
    print(f"\ngtest_shards: {passed} of {len(cases)} cases passed, {len(skipped)} skipped, in {time.monotonic() - start:.1f} s")
    for c in skipped:
        print(f"gtest_shards: skipped {c}")
    for p in problems:
        print(f"gtest_shards: FAILED {p}")
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 6 and argv[0] == "discover":
        isolate = argv[6:]
        if isolate and isolate[0] == "ISOLATE":
            isolate = isolate[1:]
        discover(argv[1], argv[2], argv[3], argv[4], argv[5], isolate)
        return 0
    if len(argv) >= 3 and argv[0] == "run":
        return run(argv[1], argv[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
