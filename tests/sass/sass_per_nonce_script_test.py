#!/usr/bin/env python3
"""sass_per_nonce.py without the CUDA tools.

Bad arguments must end in a usage error (status 2) before cuobjdump is run:
the cuobjdump given to those cases does not exist, so a run that reached it
would fail otherwise. The table is checked against a stand-in cuobjdump that
prints the SASS of a one-loop search kernel for an architecture the model
knows and one it does not.

usage: sass_per_nonce_script_test.py PATH/TO/sass_per_nonce.py
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = None
MISSING_CUOBJDUMP = "/nonexistent/cuobjdump"
# The build passes its own list of runtime modules; prime is always known.
MODULES = "energy,compact,hb89,fast89,fast120,fast86"
VALID_MODULES = "valid: energy, compact, hb89, fast89, fast120, fast86, prime"

# The nonce loop of fast89 (no round loops inside): MOV, IMAD and the
# back-edge BRA are its three instructions, one per pipe.
FAKE_CUOBJDUMP = textwrap.dedent('''\
    import sys
    SASS = """
    arch = {arch}
    \tFunction : _Z6k_mineILb0EEvv
            /*0000*/                   S2R R0, SR_TID.X ;
            /*0010*/                   MOV R2, R0 ;
            /*0020*/                   IMAD R3, R2, R2, RZ ;
            /*0030*/              @P0  BRA 0x10 ;
            /*0040*/                   EXIT ;
    """
    USAGE = """
    arch = {arch}
    Resource usage:
     Function _Z6k_mineILb0EEvv:
      REG:{regs} STACK:0 SHARED:0 LOCAL:0
    """
    kind = "sass" if sys.argv[1] == "-sass" else "usage"
    for arch, regs in (("sm_75", 40), ("sm_86", 48)):
        print((SASS if kind == "sass" else USAGE).format(arch=arch, regs=regs))
    ''')


def run(*args):
    # argparse wraps its help to the terminal's width: fix it.
    env = dict(os.environ, COLUMNS="80")
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, env=env)


class BadArguments(unittest.TestCase):
    CASES = [
        ("unknown module", ["bogus=x.o"], f"unknown module 'bogus' ({VALID_MODULES})"),
        ("no '='", ["energy"], "'energy' is not MODULE=OBJECT"),
        ("no object", ["energy="], "'energy=' is not MODULE=OBJECT"),
        ("bad after good", ["energy=x.o", "fast86"], "'fast86' is not MODULE=OBJECT"),
        ("no object at all", [], "the following arguments are required: MODULE=OBJECT"),
        ("a module the build did not declare", ["trial7=x.o"], f"unknown module 'trial7' ({VALID_MODULES})"),
    ]

    def test_usage_error_with_status_2(self):
        for name, objects, message in self.CASES:
            with self.subTest(name):
                done = run("--cuobjdump", MISSING_CUOBJDUMP, "--modules", MODULES, *objects)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith("usage: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.stdout, "")

    def test_every_option_has_help(self):
        done = run("--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        for option in ("--cuobjdump PATH", "--modules LIST", "--json OUT", "MODULE=OBJECT  "):
            with self.subTest(option):
                line = next((l for l in lines if l.strip().startswith(option)), None)
                self.assertIsNotNone(line, done.stdout)
                self.assertGreater(len(line.strip()), len(option.strip()), f"no help on: {line}")


class Table(unittest.TestCase):
    def test_no_prediction_without_a_model(self):
        with tempfile.TemporaryDirectory() as tmp:
            cuobjdump = os.path.join(tmp, "cuobjdump")
            with open(cuobjdump, "w") as f:
                f.write(f"#!{sys.executable}\n" + FAKE_CUOBJDUMP)
            os.chmod(cuobjdump, 0o755)
            out = os.path.join(tmp, "rows.json")
            done = run("--cuobjdump", cuobjdump, "--modules", MODULES, "--json", out, "fast89=kernel.o")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as f:
                rows = json.load(f)
        # 3 instructions: clocks = max(3, 2 x 1, 2 x 1) = 3 per warp of 32;
        # an RTX 3090 has 82 SMs of 4 sub-partitions at 1.7 GHz.
        self.assertEqual(done.stdout.splitlines(), [
            "module   arch   SASS/nonce     ALU     FMA  other regs stack  predicted",
            "fast89   sm_75           3       1       1      1   40     0  no model",
            "fast89   sm_86           3       1       1      1   48     0  5947733.3 MH/s on an RTX 3090",
        ])
        # The JSON keeps its fields for every row, as the tools that read it
        # expect: a rate of 0 and no GPU where there is no model.
        self.assertEqual([(r["arch"], r["gpu"], r["mnonces_per_s"]) for r in rows],
                         [("sm_75", "-", 0.0), ("sm_86", "RTX 3090", 82 * 4 * 1.7e9 * 32 / 3 / 1e6)])


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
