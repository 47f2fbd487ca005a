#!/usr/bin/env python3
"""Checks how the test programs' cases are registered with CTest
(tests/cmake/AddSuiteTests.cmake): every case of a program runs in exactly one
CTest test, a suite's test runs all of its cases and no other suite's.

  check_suites.py TESTS_DIR          every program's listing against the
                                     tests written for it in TESTS_DIR
  check_suites.py --self-test CMAKE SCRIPT
                                     the script run over a table of listings
                                     (typed and parameterised suites, one-case
                                     and disabled suites, suites run by case)
"""
import concurrent.futures
import fnmatch
import os
import re
import subprocess
import sys
import tempfile

ADD_TEST = re.compile(r"^add_test\(\[==\[(.*?)\]==\] \[==\[(.*?)\]==\] \[==\[--gtest_filter=(.*?)\]==\]\)$")
COST = re.compile(r"^set_tests_properties\(\[==\[(.*?)\]==\] PROPERTIES .* COST ([0-9]+)\)$", re.M)
DISABLED = re.compile(r"^set_tests_properties\(\[==\[(.*?)\]==\] PROPERTIES DISABLED TRUE\)$")


def read_tests(path):
    """The tests of a written file: name -> (program, filter, disabled)."""
    tests, disabled = {}, set()
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\n")
            match = ADD_TEST.match(line)
            if match:
                tests[match.group(1)] = (match.group(2), match.group(3))
            match = DISABLED.match(line)
            if match:
                disabled.add(match.group(1))
    return {name: (program, pattern, name in disabled) for name, (program, pattern) in tests.items()}


def parse_listing(text):
    """Full case names of a --gtest_list_tests listing, in order."""
    cases, suite = [], None
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split()[0].rstrip(".")
        elif suite is not None:
            cases.append(suite + "." + line.split()[0])
    return cases


def matches(pattern, case):
    """A positive GoogleTest filter: patterns separated by ':', * and ?."""
    return any(fnmatch.fnmatchcase(case, part.replace("[", "[[]")) for part in pattern.split(":"))


def coverage_faults(cases, tests):
    """What is wrong with tests as a registration of cases."""
    faults = []
    for case in cases:
        suite, name = case.split(".", 1)
        if name.startswith("DISABLED_") or re.search(r"(^|/)DISABLED_", suite):
            continue  # GoogleTest leaves them out of a filtered run
        running = sorted(test for test, (_, pattern, disabled) in tests.items()
                         if not disabled and matches(pattern, case))
        if len(running) != 1:
            faults.append(f"{case} runs in {len(running)} tests: {running}")
    for test, (_, pattern, _) in sorted(tests.items()):
        if not any(matches(pattern, case) for case in cases):
            faults.append(f"test {test} (filter {pattern}) runs no case")
    return faults


def check_build(folder):
    registrations = []
    faults = []
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith("_tests.cmake") or "[" in entry:
            continue
        tests = read_tests(os.path.join(folder, entry))
        programs_named = {program for program, _, _ in tests.values()}
        if len(programs_named) != 1:
            faults.append(f"{entry}: names {len(programs_named)} programs")
            continue
        registrations.append((programs_named.pop(), tests))

    def listing(program):
        return subprocess.run([program, "--gtest_list_tests"], cwd=folder, capture_output=True, text=True,
                              timeout=120, check=True).stdout

    # The programs list their cases side by side: most of the time is their start.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        listings = list(pool.map(listing, [program for program, _ in registrations]))
    for (program, tests), text in zip(registrations, listings):
        faults += [f"{os.path.basename(program)}: {fault}" for fault in coverage_faults(parse_listing(text), tests)]
    for fault in faults:
        print(fault)
    print(f"{len(registrations)} programs checked, {len(faults)} faults")
    return 1 if faults or not registrations else 0


# Listings as GoogleTest prints them, what the script is given, and the tests
# (name -> filter) it must write.
LISTING = """\
Alone.
  OnlyCase
Plain.
  First
  Second
Typed/0.  # TypeParam = int
  Works
  AlsoWorks
Values/Param.
  Reads/Small  # GetParam() = 4-byte object <01-00 00-00>
  Reads/Large  # GetParam() = 4-byte object <02-00 00-00>
Slow.
  One
  Two
DISABLED_Off.
  A
  B
"""
SELF_TESTS = [
    ("suites, Slow by case", "Slow=150", "ON", {
        "Alone.OnlyCase": "Alone.OnlyCase",
        "Plain": "Plain.*",
        "Typed/0": "Typed/0.*",
        "Values/Param": "Values/Param.*",
        "Slow.One": "Slow.One",
        "Slow.Two": "Slow.Two",
        "DISABLED_Off": "DISABLED_Off.*",
    }),
    ("two suites by case", "Slow,Values/Param", "ON", {
        "Alone.OnlyCase": "Alone.OnlyCase",
        "Plain": "Plain.*",
        "Typed/0": "Typed/0.*",
        "Values/Param.Reads/Small": "Values/Param.Reads/Small",
        "Values/Param.Reads/Large": "Values/Param.Reads/Large",
        "Slow.One": "Slow.One",
        "Slow.Two": "Slow.Two",
        "DISABLED_Off": "DISABLED_Off.*",
    }),
    ("every case alone", "", "OFF", {
        "Alone.OnlyCase": "Alone.OnlyCase",
        "Plain.First": "Plain.First",
        "Plain.Second": "Plain.Second",
        "Typed/0.Works": "Typed/0.Works",
        "Typed/0.AlsoWorks": "Typed/0.AlsoWorks",
        "Values/Param.Reads/Small": "Values/Param.Reads/Small",
        "Values/Param.Reads/Large": "Values/Param.Reads/Large",
        "Slow.One": "Slow.One",
        "Slow.Two": "Slow.Two",
        "DISABLED_Off.A": "DISABLED_Off.A",
        "DISABLED_Off.B": "DISABLED_Off.B",
    }),
]


def self_test(cmake, script):
    faults = []
    with tempfile.TemporaryDirectory(prefix="yoxa-suites-") as folder:
        program = os.path.join(folder, "test_fake")
        with open(program, "w", encoding="utf-8") as file:
            file.write("#!/bin/sh\ncat <<'END'\n" + LISTING + "END\n")
        os.chmod(program, 0o755)
        for title, per_case, per_suite, expected in SELF_TESTS:
            written = os.path.join(folder, "test_fake_tests.cmake")
            subprocess.run([cmake, f"-DPROGRAM={program}", "-DLABEL=test_fake", f"-DWORKDIR={folder}",
                            f"-DPER_CASE={per_case}", f"-DPER_SUITE={per_suite}", f"-DCTEST_FILE={written}",
                            "-P", script], check=True)
            tests = read_tests(written)
            got = {name: pattern for name, (_, pattern, _) in tests.items()}
            if got != expected:
                faults.append(f"{title}: wrote {got}, expected {expected}")
            if title.startswith("suites"):
                costs = dict(COST.findall(open(written, encoding="utf-8").read()))
                want = {"Slow.One": "150", "Slow.Two": "150", "Plain": "2", "Alone.OnlyCase": "1"}
                if {name: costs.get(name) for name in want} != want:
                    faults.append(f"{title}: costs {costs}")
            off = {name for name, (_, _, disabled) in tests.items() if disabled}
            if off != {name for name in expected if name.startswith("DISABLED_")}:
                faults.append(f"{title}: disabled {sorted(off)}")
            faults += [f"{title}: {fault}" for fault in coverage_faults(parse_listing(LISTING), tests)]
        # A program whose listing fails leaves no list behind.
        with open(program, "w", encoding="utf-8") as file:
            file.write("#!/bin/sh\necho broken >&2\nexit 3\n")
        failed = subprocess.run([cmake, f"-DPROGRAM={program}", "-DLABEL=test_fake", f"-DWORKDIR={folder}",
                                 "-DPER_CASE=", "-DPER_SUITE=ON", f"-DCTEST_FILE={written}", "-P", script],
                                capture_output=True, text=True)
        if failed.returncode == 0 or os.path.exists(written) or "broken" not in failed.stderr:
            faults.append("a failing listing was not reported or left its list")
    for fault in faults:
        print(fault)
    print(f"{len(SELF_TESTS)} listings, {len(faults)} faults")
    return 1 if faults else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--self-test":
        return self_test(argv[2], argv[3])
    if len(argv) == 2:
        return check_build(argv[1])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
