#!/usr/bin/python3
"""scripts/demo.sh reads its arguments before anything else: --help prints the usage and a wrong
option is refused, both without running the set-up or a build; the road and the tour build and then
run their program with the tour's arguments. The script runs in a scratch copy of the repository's
layout whose set-up, cmake and programs are stubs that only write down that they ran."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "scripts", "demo.sh")

STUB = "#!/bin/sh\necho \"{name} $*\" >> \"{calls}\"\n"


def write_stub(path, name, calls):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as stub:
        stub.write(STUB.format(name=name, calls=calls))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class DemoScriptTest(unittest.TestCase):
    def run_demo(self, *args):
        """Runs the demo in a scratch tree; returns (exit status, stdout, stderr, the stubs that ran with
        their arguments, in order)."""
        with tempfile.TemporaryDirectory() as top:
            calls = os.path.join(top, "calls")
            os.makedirs(os.path.join(top, "scripts"))
            shutil.copy(DEMO, os.path.join(top, "scripts", "demo.sh"))
            write_stub(os.path.join(top, "scripts", "setup.sh"), "setup", calls)
            write_stub(os.path.join(top, "bin", "cmake"), "cmake", calls)
            for program in ("mobrix_offline_road", "mobrix_example_host"):
                write_stub(os.path.join(top, "build-demo", "examples", program), program, calls)
            env = dict(os.environ, PATH=os.path.join(top, "bin") + os.pathsep + os.environ["PATH"])
            done = subprocess.run(["bash", os.path.join(top, "scripts", "demo.sh"), *args],
                                  capture_output=True, text=True, env=env, check=False)
            lines = []
            if os.path.exists(calls):
                with open(calls, encoding="utf-8") as log:
                    lines = [line.rstrip() for line in log]
            return done.returncode, done.stdout, done.stderr, lines

    @staticmethod
    def names(lines):
        return [line.split(" ", 1)[0] for line in lines]

    def test_help_prints_the_usage_and_builds_nothing(self):
        status, out, _, ran = self.run_demo("--help")
        self.assertEqual(status, 0)
        self.assertIn("usage: scripts/demo.sh [--tour [--bluez [SECS]] | --bluez [SECS] | --help]", out)
        self.assertEqual(ran, [])

    def test_a_wrong_option_is_refused_before_anything_runs(self):
        for args in (["--tour", "--login", "sandbox-rider-asha"], ["--login", "u"], ["--bogus"],
                     ["--tour", "--bluez", "soon"], ["--tour", "--bluez", "5", "more"], ["", "x"]):
            with self.subTest(args=args):
                status, out, err, ran = self.run_demo(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertIn("usage: scripts/demo.sh", err)
                self.assertEqual(ran, [])

    def test_the_road_and_the_tour_build_then_run_their_program(self):
        cases = [([], "mobrix_offline_road"), (["--tour"], "mobrix_example_host"),
                 (["--tour", "--bluez", "3"], "mobrix_example_host --bluez 3"),
                 (["--bluez"], "mobrix_example_host --bluez")]
        for args, program in cases:
            with self.subTest(args=args):
                status, _, err, ran = self.run_demo(*args)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.names(ran)[0], "setup")
                self.assertIn("cmake", self.names(ran))
                self.assertEqual(ran[-1], program)


if __name__ == "__main__":
    unittest.main()
