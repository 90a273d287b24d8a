#!/usr/bin/env python3
"""tests/packages/check_lists.py [--verbose] [PURPOSE...]

Checks the lists of packages/debian.txt against what the builds find. Each purpose's build is
configured (configured only, never built) in build/package-lists/PURPOSE; every file the configure
found outside this tree and CMake's own modules is taken:
  - the CMake files it read (package configuration files, a source tree such as googletest's),
  - the results of find_program, find_library, find_file and find_path (for find_path the header
    it looked for, not the folder), other than CMake's own search for the compiler's tools,
  - the compilers, the make program and cmake itself,
  - what runs the test programs: the emulator, and for scripts/wine-run.sh the Wine it runs,
  - the programs a purpose's script runs (valgrind for memcheck, gcovr and gcov for coverage).
dpkg says which package owns each file itself; a file that is a link no package owns (an
alternative such as /usr/bin/c++) belongs to the package of the file it points to. The check fails
naming every owner that is not on the purpose's list (scripts/packages.sh PURPOSE) and every file
that no package owns. Essential packages are on every Debian system and need no list.

A purpose is configured through the CMake configure preset of its name; memcheck runs the test
programs of the default build. ZPK_JOBS configures that many builds at once (default: processors).
--verbose prints every file found, with its package and how it was found.
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRATCH = os.path.join(ROOT, "build", "package-lists")

# The build another purpose checks through, and the programs its script runs besides.
SHARED_BUILD = {"memcheck": "default"}
SCRIPT_PROGRAMS = {"memcheck": ["valgrind"],  # tests/reliability/memcheck.sh
                   "coverage": ["gcovr", "gcov"]}  # scripts/coverage.sh

FIND_COMMANDS = {"find_program", "find_library", "find_file", "find_path"}
# The words of a find_* call after which come search places and options, not names.
FIND_KEYWORDS = {
    "NAMES", "NAMES_PER_DIR", "HINTS", "PATHS", "PATH_SUFFIXES", "DOC", "REQUIRED", "ENV",
    "VALIDATOR", "REGISTRY_VIEW", "NO_CACHE", "CMAKE_FIND_ROOT_PATH_BOTH",
    "ONLY_CMAKE_FIND_ROOT_PATH", "NO_CMAKE_FIND_ROOT_PATH",
}


def say(text):
    print(f"package-lists: {text}", flush=True)


def run(command, **kwargs):
    return subprocess.run(command, cwd=ROOT, text=True, capture_output=True, **kwargs)


def package_list(purpose):
    result = run([os.path.join(ROOT, "scripts", "packages.sh"), purpose], check=True)
    return set(result.stdout.split())


def configure_presets():
    presets = json.load(open(os.path.join(ROOT, "CMakePresets.json")))
    return {p["name"] for p in presets.get("configurePresets", []) if not p.get("hidden")}


class Found:
    """The files one configure found, each with the way it was found, and what it failed to find
    that its purpose runs."""

    def __init__(self):
        self.how = {}
        self.lacking = []

    def add(self, path, how):
        if path and not path.endswith("-NOTFOUND"):
            self.how.setdefault(os.path.normpath(path), how)


def read_cache(build):
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as lines:
        for line in lines:
            match = re.match(r"([^#/][^:=]*):([A-Z]+)=(.*)$", line.rstrip("\n"))
            if match:
                cache[match.group(1)] = match.group(3)
    return cache


def names_searched(args):
    """The file names a find_* call looks for: after NAMES, or the one name of the short form."""
    words = [word for arg in args[1:] for word in arg.split(";")]
    if "NAMES" in words:
        names = []
        for word in words[words.index("NAMES") + 1:]:
            if word in FIND_KEYWORDS or word.startswith("NO_"):
                break
            names.append(word)
        return names
    return words[:1]


def cmake_setup_module(path, cmake_modules):
    """CMake's own set-up of a language: the compiler, its tools and the make program."""
    if not path.startswith(cmake_modules + os.sep):
        return False
    relative = os.path.relpath(path, cmake_modules)
    return os.path.basename(path).startswith("CMake") or relative.split(os.sep)[0] in ("Compiler", "Platform")


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def files_of_configure(build, trace_path):
    cache = read_cache(build)
    cmake_root = cache["CMAKE_ROOT"]
    cmake_modules = os.path.join(cmake_root, "Modules")
    found = Found()
    emulator = None
    with open(trace_path, encoding="utf-8") as trace:
        for line in trace:
            event = json.loads(line)
            source = event.get("file")
            if not source:
                continue
            source = os.path.normpath(source)
            if not inside(source, ROOT) and not inside(source, cmake_root):
                found.add(source, "a CMake file the configure read")
            command = event["cmd"].lower()
            args = event.get("args", [])
            if command == "set" and args[:1] == ["CMAKE_CROSSCOMPILING_EMULATOR"]:
                emulator = args[1] if len(args) > 1 else None
            if command not in FIND_COMMANDS or not args or cmake_setup_module(source, cmake_modules):
                continue
            value = cache.get(args[0], "")
            if not value or value.endswith("-NOTFOUND"):
                continue
            how = f"{command}({args[0]}) in {os.path.relpath(source, ROOT) if inside(source, ROOT) else source}"
            if command == "find_path":
                headers = [os.path.join(value, name) for name in names_searched(args)]
                existing = [header for header in headers if os.path.exists(header)]
                for header in existing or [value]:
                    found.add(header, how)
            else:
                found.add(value, how)

    # The compilers as CMake recorded them, whether named by a preset or searched for.
    for recorded in glob.glob(os.path.join(build, "CMakeFiles", "*", "CMake*Compiler.cmake")):
        text = open(recorded, encoding="utf-8").read()
        for language, compiler in re.findall(r'set\(CMAKE_(\w+)_COMPILER "([^"]+)"\)', text):
            found.add(compiler, f"the {language} compiler")
    found.add(cache.get("CMAKE_MAKE_PROGRAM"), "the make program")
    found.add(cache.get("CMAKE_COMMAND"), "cmake")

    if emulator:
        add_emulator(found, os.path.normpath(emulator), windows_arch(build))
    return found


def windows_arch(build):
    """win32 or win64, by the size of a pointer of the build's C++ compiler."""
    recorded = glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))[0]
    return "win32" if 'CMAKE_CXX_SIZEOF_DATA_PTR "4"' in open(recorded).read() else "win64"


def add_emulator(found, emulator, arch):
    """What runs the test programs: a program, or scripts/wine-run.sh and the Wine it runs."""
    if os.path.basename(emulator) != "wine-run.sh":
        found.add(emulator, "the emulator of the test programs")
        return
    which = run([emulator, "--which", arch])
    if which.returncode != 0:
        found.lacking.append(which.stderr.strip())
    for program in which.stdout.split():
        found.add(program, f"run by scripts/wine-run.sh for {arch}")


def configure(purpose):
    """Configures the preset PURPOSE in its scratch folder; returns the files it found."""
    build = os.path.join(SCRATCH, purpose)
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(build)
    trace = os.path.join(build, "trace.json")
    log = os.path.join(build, "configure.log")
    with open(log, "w") as output:
        status = subprocess.run(
            ["cmake", "--preset", purpose, "-B", build, "--trace-expand", "--trace-format=json-v1",
             f"--trace-redirect={trace}"],
            cwd=ROOT, stdout=output, stderr=subprocess.STDOUT).returncode
    if status != 0:
        tail = open(log).read().splitlines()[-15:]
        raise RuntimeError(f"cmake --preset {purpose} failed (status {status}); the end of {log}:\n  "
                           + "\n  ".join(tail))
    return files_of_configure(build, trace)


class Owners:
    """Which Debian package owns a file, asked of dpkg a batch at a time."""

    def __init__(self):
        self.native = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        listed = run(["dpkg-query", "-W", "-f", "${binary:Package} ${Essential}\n"], check=True)
        self.essential = {self.plain(line.split()[0]) for line in listed.stdout.splitlines()
                          if line.endswith(" yes")}
        self.known = {}

    def plain(self, package):
        """A package of this machine's own architecture by its bare name, others with theirs."""
        return package[: -len(self.native) - 1] if package.endswith(":" + self.native) else package

    def ask(self, paths):
        paths = [p for p in paths if p not in self.known and os.path.isabs(p)]
        if not paths:
            return
        answer = run(["dpkg-query", "-S", *paths])
        for line in answer.stdout.splitlines():
            if line.startswith("diversion by"):
                continue
            packages, _, path = line.rpartition(": ")
            if path in paths:
                self.known[path] = {self.plain(p.strip()) for p in packages.split(",")}
        for path in paths:
            self.known.setdefault(path, set())

    @staticmethod
    def names_of(path):
        """PATH and its other name where /usr is merged (/bin is /usr/bin, /lib is /usr/lib)."""
        for short in ("/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"):
            if path.startswith(short):
                return [path, "/usr" + path]
            if path.startswith("/usr" + short):
                return [path, path[4:]]
        return [path]

    def owners(self, paths):
        """Maps each path to (its owners, the file they own). A file that no package owns and is a
        link (an alternative, a compiler's unversioned name) is owned as the file it points to."""
        chains = {path: [path] for path in paths}

        def owning(path):
            return set().union(*(self.known.get(name, set()) for name in self.names_of(path)))

        while True:
            self.ask([name for chain in chains.values() for name in self.names_of(chain[-1])])
            moved = False
            for chain in chains.values():
                latest = chain[-1]
                if owning(latest) or not os.path.islink(latest) or len(chain) > 40:
                    continue
                target = os.path.normpath(os.path.join(os.path.dirname(latest), os.readlink(latest)))
                if target not in chain:
                    chain.append(target)
                    moved = True
            if not moved:
                return {path: (owning(chain[-1]), chain[-1]) for path, chain in chains.items()}


def check(purpose, found, owners, verbose):
    """The faults of one purpose's list: lines to print, none when it holds."""
    listed = package_list(purpose)
    files = {path: how for path, how in found.how.items() if not inside(path, ROOT)}
    faults = [f"{purpose}: {lacking}" for lacking in found.lacking]
    for program in SCRIPT_PROGRAMS.get(purpose, []):
        if shutil.which(program):
            files[shutil.which(program)] = "run by its script"
        else:
            faults.append(f"{purpose}: no {program} on the PATH, which its script runs")
    missing = {}
    packages = set()
    for path, (owning, owned) in sorted(owners.owners(list(files)).items()):
        how = files[path] + ("" if owned == path else f", through {owned}")
        if verbose:
            say(f"{purpose}:   {path}: {', '.join(sorted(owning)) or 'no package'} ({how})")
        if not owning:
            faults.append(f"{purpose}: no Debian package owns {path} ({how})")
        elif not owning & (listed | owners.essential):
            missing.setdefault(" or ".join(sorted(owning)), []).append(f"{path} ({how})")
        # A file that several packages own (one per architecture) counts for the listed one.
        packages |= (owning & listed) or owning
    for package, paths in sorted(missing.items()):
        more = f", and {len(paths) - 1} more" if len(paths) > 1 else ""
        faults.append(f"{purpose}: {package} is not on the list; it owns {paths[0]}{more}")
    return faults, packages - owners.essential


def main(argv):
    verbose = "--verbose" in argv
    argv = [arg for arg in argv if arg != "--verbose"]
    all_purposes = run([os.path.join(ROOT, "scripts", "packages.sh"), "--purposes"], check=True).stdout.split()
    purposes = argv or all_purposes
    unknown = [p for p in purposes if p not in all_purposes]
    if unknown:
        say(f"no list for {' '.join(unknown)} in packages/debian.txt")
        return 2
    presets = configure_presets()
    builds = {}
    unchecked = []
    for purpose in purposes:
        build = SHARED_BUILD.get(purpose, purpose)
        if build in presets:
            builds[purpose] = build
        else:
            unchecked.append(purpose)

    start = time.time()
    jobs = int(os.environ.get("ZPK_JOBS") or os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        configures = {build: pool.submit(configure, build) for build in sorted(set(builds.values()))}
    owners = Owners()
    failed = 0
    for purpose in purposes:
        if purpose in unchecked:
            say(f"{purpose}: not checked: no configure preset '{purpose}' builds it")
            continue
        try:
            found = configures[builds[purpose]].result()
        except RuntimeError as error:
            say(f"{purpose}: {error}")
            failed += 1
            continue
        faults, packages = check(purpose, found, owners, verbose)
        for fault in faults:
            say(fault)
        if faults:
            failed += 1
        else:
            say(f"{purpose}: ok, its build finds {' '.join(sorted(packages))}")
    say(f"configured and checked in {time.time() - start:.0f} s")
    say(f"{len(builds) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
