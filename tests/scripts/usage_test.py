#!/usr/bin/python3
"""What run.sh and test.sh tell a newcomer before anything is built: their
usage (--help, and a wrong argument to run.sh), a checkout they cannot write
to, and missing packages for a user who is not root and has no sudo.

    usage_test.py SOURCE_DIR

The scripts run from a copy of the checkout's scripts, with fakes of cmake,
ctest, dpkg-query, apt-get and sudo first on the PATH: each call is recorded,
nothing is built or installed, and dpkg-query calls every package installed.
Prints "N passed, N failed"; exits 1 on a failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile

LIMIT = 60.0
results = []


def check(what, ok):
    results.append(ok)
    print(("PASS  " if ok else "FAIL  ") + what, flush=True)


FAKE = """#!/bin/sh
echo "${0##*/} $*" >> "$PINWELL_FAKE_LOG"
case ${0##*/} in
  dpkg-query) echo 'install ok installed' ;;
  cmake) exit "${PINWELL_FAKE_CMAKE_STATUS:-0}" ;;
esac
"""
FAKES = ("cmake", "ctest", "dpkg-query", "apt-get", "sudo")


class Sandbox:
    """A copy of the scripts in WORK/checkout, the fakes in WORK/fakes."""

    def __init__(self, source, work):
        os.chmod(work, 0o755)   # readable to the unprivileged user of the install case
        self.checkout = os.path.join(work, "checkout")
        os.mkdir(self.checkout)
        for name in ("run.sh", "test.sh"):
            shutil.copy2(os.path.join(source, name), self.checkout)
        shutil.copytree(os.path.join(source, "scripts"), os.path.join(self.checkout, "scripts"))
        # The package lists the scripts install from.
        os.mkdir(os.path.join(self.checkout, "debian"))
        shutil.copy2(os.path.join(source, "debian", "control"), os.path.join(self.checkout, "debian"))
        self.fakes = os.path.join(work, "fakes")
        os.mkdir(self.fakes)
        for name in FAKES:
            self.add_fake(self.fakes, name)
        self.log = os.path.join(work, "calls.log")
        open(self.log, "w").close()
        os.chmod(self.log, 0o666)
        self.elsewhere = os.path.join(work, "elsewhere")

    @staticmethod
    def add_fake(folder, name):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(FAKE)
        os.chmod(path, 0o755)

    def calls(self):
        with open(self.log) as f:
            calls = f.read().splitlines()
        open(self.log, "w").close()
        return calls

    def run(self, command, environment=None, path=None, prefix=()):
        env = {"PATH": path or self.fakes + ":/usr/bin:/bin", "PINWELL_FAKE_LOG": self.log,
               "HOME": os.environ.get("HOME", "/"), "QT_QPA_PLATFORM": "offscreen"}
        env.update(environment or {})
        return subprocess.run([*prefix, *command], env=env, capture_output=True, text=True,
                              timeout=LIMIT, stdin=subprocess.DEVNULL)


def usage(box):
    # (what, script and arguments, exit status, the stream it writes to, what it names)
    both = ["PINWELL_BUILD_DIR", "PINWELL_CMAKE_OPTIONS"]
    cases = [
        ("run.sh --help", ["run.sh", "--help"], 0, "stdout", ["Usage: ./run.sh", "--help", *both]),
        ("run.sh -h", ["run.sh", "-h"], 0, "stdout", ["Usage: ./run.sh", *both]),
        ("run.sh with an unknown argument", ["run.sh", "--verbose"], 2, "stderr",
         ["unknown argument: --verbose", "Usage: ./run.sh", *both]),
        ("test.sh --help", ["test.sh", "--help"], 0, "stdout",
         ["Usage: ./test.sh", "--sanitize", "ctest", *both]),
        ("test.sh --sanitize -h", ["test.sh", "--sanitize", "-h"], 0, "stdout", ["Usage: ./test.sh"]),
    ]
    for what, command, status, stream, names in cases:
        script = os.path.join(box.checkout, command[0])
        done = box.run([script, *command[1:]])
        text = getattr(done, stream)
        check("%s: exit %d (got %d)" % (what, status, done.returncode), done.returncode == status)
        missing = [name for name in names if name not in text]
        check("%s: its %s names %s (missing %s)" % (what, stream, names, missing), not missing)
        calls = box.calls()
        built = os.path.exists(os.path.join(box.checkout, "build"))
        check("%s: installs and builds nothing (ran %s%s)" % (what, calls, ", made build" if built else ""),
              not calls and not built)


def read_only(box):
    """The checkout read-only: a read-only bind mount for root, whom the
    permission bits do not stop; the bits for anyone else."""
    if os.getuid() == 0:
        prefix = ["unshare", "--mount", "sh", "-c",
                  'mount --bind -o ro "$0" "$0" && exec "$@"', box.checkout]
    else:
        prefix = []
        subprocess.run(["chmod", "-R", "a-w", box.checkout], check=True)
    elsewhere = box.elsewhere
    # (what, script and arguments, PINWELL_BUILD_DIR, the directory it must build in)
    cases = [
        ("run.sh", ["run.sh"], None, "build"),
        ("test.sh", ["test.sh"], None, "build"),
        ("test.sh --sanitize", ["test.sh", "--sanitize"], None, "build-asan"),
        ("run.sh", ["run.sh"], elsewhere, elsewhere),
        ("test.sh", ["test.sh", "-R", "^style"], elsewhere, elsewhere),
        ("test.sh --sanitize", ["test.sh", "--sanitize"], elsewhere, elsewhere + "-asan"),
    ]
    try:
        for what, command, build_dir, expected in cases:
            environment = {"PINWELL_FAKE_CMAKE_STATUS": "1" if command[0] == "run.sh" else "0"}
            if build_dir:
                environment["PINWELL_BUILD_DIR"] = build_dir
            done = box.run([os.path.join(box.checkout, command[0]), *command[1:]], environment,
                           prefix=prefix)
            calls = box.calls()
            configured = [call for call in calls if call.startswith("cmake -S . -B ")]
            if build_dir is None:
                what = "read-only checkout, " + what
                where = os.path.join(box.checkout, expected)
                check("%s: exit 1 (got %d)" % (what, done.returncode), done.returncode == 1)
                check("%s: says it cannot build in %s and names PINWELL_BUILD_DIR (%r)"
                      % (what, where, done.stderr),
                      "cannot build in %s: " % where in done.stderr
                      and "PINWELL_BUILD_DIR=" in done.stderr and "mkdir:" not in done.stderr)
                check("%s: builds nothing (ran %s)" % (what, configured), not configured)
            else:
                what = "read-only checkout, PINWELL_BUILD_DIR elsewhere, " + what
                check("%s: configures %s (ran %s)" % (what, expected, configured or done.stderr),
                      bool(configured) and configured[0].split()[4] == expected)
                if command[0] == "test.sh":
                    ran = [call for call in calls if call.startswith("ctest ")]
                    passed_on = [word for word in command[1:] if word != "--sanitize"]
                    check("%s: ctest runs there, with the other arguments (ran %s)" % (what, ran),
                          len(ran) == 1 and ran[0].startswith("ctest --test-dir %s " % expected)
                          and ran[0].endswith(" ".join(["--timeout 300", *passed_on])))
    finally:
        subprocess.run(["chmod", "-R", "u+w", box.checkout], check=True)


def no_root(box, work):
    """pinwell_install_missing as a user who is not root, with no sudo on the
    PATH, and a package that is not installed."""
    tools = os.path.join(work, "no-sudo")
    os.mkdir(tools)
    for name in os.listdir("/usr/bin"):
        if name not in ("sudo", "apt-get"):
            os.symlink(os.path.join("/usr/bin", name), os.path.join(tools, name))
    box.add_fake(tools, "apt-get")
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] if os.getuid() == 0 else []
    absent = "pinwell-absent-package"
    done = box.run(["bash", "-c", 'source "$0/scripts/common.sh" && pinwell_install_missing "$1"',
                    box.checkout, absent], path=tools, prefix=prefix)
    what = "no root, no sudo"
    check("%s: exit 1 and apt-get not run (got %d, ran %s)" % (what, done.returncode, box.calls()),
          done.returncode == 1 and not box.calls())
    check("%s: says plainly that it needs root (%r)" % (what, done.stderr),
          "needs root" in done.stderr and "above" not in done.stderr)
    commands = [line.strip() for line in done.stderr.splitlines()
                if line.strip().startswith("apt-get update")]
    check("%s: prints one command to run as root (%s)" % (what, commands), len(commands) == 1)
    if len(commands) == 1:
        # That command, as root would run it, with apt-get recording.
        box.run(["sh", "-c", commands[0]])
        calls = box.calls()
        check("%s: the command updates, then installs just the missing package (ran %s)" % (what, calls),
              calls == ["apt-get update", "apt-get install -y --no-install-recommends " + absent])


def main():
    source = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        box = Sandbox(source, work)
        usage(box)
        no_root(box, work)
        read_only(box)
    print("\n%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
