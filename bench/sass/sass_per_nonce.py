#!/usr/bin/env python3
"""Machine-code cost of one nonce in every search kernel.

Reads the SASS of each module object (cuobjdump -sass) and walks the search
kernel along its common path: the nonce loop's body once, each round loop
at its trip count, the cheapest way past every branch (no hit, the hash
decided on its first word, no fifth permutation), out-of-line calls counted
through their callee. Prints, per module and architecture, the SASS
instructions per nonce, their split between the ALU pipe (IADD3, ISETP,
SEL, LOP3, SHF, ...) and the FMA pipe (every IMAD form), the registers,
and the nonces per second that an issue-slot model predicts for the GPU of
that architecture.

The model: a sub-partition issues one warp instruction per clock, and its
ALU and FMA pipes each take 16 lanes per clock (a warp instruction holds
its pipe two clocks). A warp of 32 nonces then needs
max(all, 2 ALU, 2 FMA) clocks, and a GPU does
SMs x 4 x clock x 32 / that many nonces per second.

usage: sass_per_nonce.py --cuobjdump PATH --modules LIST MODULE=OBJECT... [--json OUT]
"""

import argparse
import json
import re
import subprocess
import sys

GPUS = {
    "sm_86": ("RTX 3090", 82, 1.7e9),
    "sm_89": ("RTX 4090", 128, 2.5e9),
    "sm_120": ("RTX 5090", 170, 2.4e9),
}

# Round loops met inside the nonce loop, in the order of the code, in the
# search kernels that keep their rounds as loops (the unrolled ones have
# none). The limb family enters after round 0 (three initial rounds left),
# the counter family after the initial layer; a third permutation's worth of
# loops, the fifth permutation's, follows on the tie branch and is never on
# the path. The kernel's name tells the family: the limb family's k_mine
# takes a qtc_sp.
PERM_LOOPS = [4, 22, 4]
FAMILY_TRIPS = {
    "limb": [3, 22, 4] + PERM_LOOPS + PERM_LOOPS,
    "counter": PERM_LOOPS * 3,
}
# How many of those loops the common path must cross (a check on the walk):
# the third and fourth permutations'.
LOOPS_ON_PATH = 6
DEFAULT_SEARCH = r"k_mineILb0E"
# Objects other than the runtime modules: their search kernel, round loops
# and the loops on the path.
OTHER_IMAGES = {
    # The prime image: the third permutation's internal and closing rounds,
    # then the fourth's opening, internal and first three closing rounds.
    "prime": (r"^qtc_search$", [22, 4, 4, 22, 3], 5),
}

FMA_PREFIXES = ("IMAD", "IDP", "FFMA", "FMUL", "FADD", "HFMA")
ALU_PREFIXES = ("IADD3", "ISETP", "SEL", "LOP3", "SHF", "PRMT", "LEA", "MOV", "FSEL", "PLOP3",
                "P2R", "R2P", "IABS", "IMNMX", "VIMNMX", "FLO", "POPC", "BREV", "ISCADD", "IADD",
                "SGXT", "BMSK", "CS2R", "FSETP", "VOTE")

INSTR = re.compile(r"^\s*/\*([0-9a-f]{4,})\*/\s+(@!?U?P[T0-9]+\s+)?([A-Z0-9_.]+)\s*([^;]*);")
FUNCTION = re.compile(r"^\s*Function : (\S+)")
ARCH = re.compile(r"^arch = (sm_\d+)")


def pipe(op):
    if op.startswith(FMA_PREFIXES):
        return "fma"
    if op.startswith(ALU_PREFIXES):
        return "alu"
    return "other"


def parse_sass(text):
    """{(arch, function): [(addr, opcode, operands, predicated)]}"""
    funcs, arch, name = {}, None, None
    for line in text.splitlines():
        m = ARCH.match(line)
        if m:
            arch = m.group(1)
            continue
        m = FUNCTION.match(line)
        if m:
            name = m.group(1)
            funcs[(arch, name)] = []
            continue
        m = re.search(r'headerflags\s+@"EF_CUDA_SM(\d+)', line)
        if m and name and funcs[(arch, name)] == [] and arch is None:
            # A bare cubin names its architecture only in each function's flags.
            code = funcs.pop((arch, name))
            arch = "sm_" + m.group(1)
            funcs[(arch, name)] = code
            continue
        m = INSTR.match(line)
        if m and name:
            funcs[(arch, name)].append((int(m.group(1), 16), m.group(3), m.group(4).strip(), bool(m.group(2))))
    return funcs


def target_of(operands):
    m = re.search(r"0x([0-9a-f]+)", operands)
    return int(m.group(1), 16) if m else None


class Walk:
    """Common-path cost over one function's instructions."""

    def __init__(self, code, trips):
        self.code = code
        self.index = {a: i for i, (a, _, _, _) in enumerate(code)}
        self.step = code[1][0] - code[0][0]
        # Loops: a backward branch closes the loop that starts at its target.
        self.loops = {}  # header index -> back-edge index
        for i, (a, op, operands, _) in enumerate(code):
            if op.startswith("BRA"):
                t = target_of(operands)
                if t is not None and t <= a:
                    self.loops[self.index[t]] = i
        self.trips = trips
        self.trip_of = {}
        self.loops_crossed = 0

    def is_loop_exit(self, i):
        a, op, operands, _ = self.code[i]
        t = target_of(operands)
        return op.startswith("CALL") and t is not None and a < t <= a + 2 * self.step

    def successors(self, i):
        a, op, operands, pred = self.code[i]
        out = []
        if op.startswith("BRA"):
            t = self.index.get(target_of(operands))
            if t is not None and t > i:
                out.append(t)
            if pred:
                out.append(i + 1)
        elif self.is_loop_exit(i):
            out += [self.index[target_of(operands)], i + 1] if pred else [self.index[target_of(operands)]]
        elif op.startswith(("EXIT", "RET")):
            if pred:
                out.append(i + 1)
        else:
            out.append(i + 1)
        return out

    def weight(self, i):
        a, op, operands, _ = self.code[i]
        cost = {"all": 1, "alu": 0, "fma": 0, "other": 0}
        cost[pipe(op)] += 1
        if op.startswith("CALL") and not self.is_loop_exit(i):
            callee = self.index[target_of(operands)]
            sub = self.cheapest(callee, lambda j: self.code[j][1].startswith("RET"))
            for k in cost:
                cost[k] += sub[k]
        return cost

    def cheapest(self, start, is_end, outer=None):
        """Cheapest cost from start through an instruction where is_end holds."""
        best = {start: ({"all": 0, "alu": 0, "fma": 0, "other": 0}, 0)}
        result = None
        for i in range(start, len(self.code)):
            if i not in best:
                continue
            cost, crossed = best[i]
            if i in self.loops and i != outer and i != start:
                back = self.loops[i]
                trip = self.trip_for(i)
                body = self.cheapest(i, lambda j, b=back: j == b, outer=i)
                total = {k: cost[k] + trip * body[k] for k in cost}
                self.relax(best, back + 1, total, crossed + 1)
                continue
            here = self.weight(i)
            total = {k: cost[k] + here[k] for k in cost}
            if is_end(i):
                if result is None or total["all"] < result[0]["all"]:
                    result = (total, crossed)
                continue
            for j in self.successors(i):
                self.relax(best, j, total, crossed)
        if result is None:
            raise RuntimeError(f"no path from {self.code[start][0]:#x}")
        result[0]["loops"] = result[1]
        return result[0]

    def trip_for(self, header):
        if header not in self.trip_of:
            lo, hi = self.nonce_loop
            order = sorted(h for h in self.loops if lo < h and self.loops[h] < hi)
            for k, h in enumerate(order):
                if k >= len(self.trips):
                    raise RuntimeError(f"more round loops than expected ({len(order)})")
                self.trip_of[h] = self.trips[k]
        return self.trip_of[header]

    @staticmethod
    def relax(best, j, cost, crossed):
        if j not in best or cost["all"] < best[j][0]["all"]:
            best[j] = (cost, crossed)


def per_nonce(code, trips):
    w = Walk(code, trips)
    # The nonce loop is the outermost loop: the one whose span is the longest.
    header = max(w.loops, key=lambda h: w.loops[h] - h)
    back = w.loops[header]
    w.nonce_loop = (header, back)
    cost = w.cheapest(header, lambda j: j == back, outer=header)
    cost["round_loops"] = any(header < h and w.loops[h] < back for h in w.loops)
    return cost


def trips_of(module, name):
    """Trip counts of a search kernel's round loops, in the order of the code."""
    if module in OTHER_IMAGES:
        return OTHER_IMAGES[module][1]
    return FAMILY_TRIPS["limb" if "qtc_sp" in name else "counter"]


def loops_on_path(module, cost):
    """How many round loops the walk must have crossed."""
    if module in OTHER_IMAGES:
        return OTHER_IMAGES[module][2]
    return LOOPS_ON_PATH if cost["round_loops"] else 0


def registers(cuobjdump, obj):
    out = subprocess.run([cuobjdump, "-res-usage", obj], capture_output=True, text=True, check=True).stdout
    regs, arch, name = {}, None, None
    for line in out.splitlines():
        m = ARCH.match(line)
        if m:
            arch = m.group(1)
        m = re.match(r"\s*Function (\S+):", line)
        if m:
            name = m.group(1)
        m = re.search(r"REG:(\d+) STACK:(\d+)", line)
        if m and name:
            regs[(arch, name)] = regs[(None, name)] = (int(m.group(1)), int(m.group(2)))
    return regs


def module_object(valid):
    """MODULE=OBJECT as (module, object), checked before cuobjdump runs."""
    def parse(item):
        module, sep, obj = item.partition("=")
        if not sep or not obj:
            raise argparse.ArgumentTypeError(f"'{item}' is not MODULE=OBJECT")
        if module not in valid:
            raise argparse.ArgumentTypeError(f"unknown module '{module}' (valid: {', '.join(valid)})")
        return module, obj
    return parse


def module_list(text):
    """The runtime modules the build declares, comma-separated."""
    modules = [m for m in text.split(",") if m]
    if not modules:
        raise argparse.ArgumentTypeError("no module named")
    return modules


def predicted(row):
    # An architecture without a GPU in the model gets no figure: a rate of
    # 0.0 would read as a measured one.
    if row["arch"] not in GPUS:
        return "no model"
    return f"{row['mnonces_per_s']:8.1f} MH/s on an {row['gpu']}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cuobjdump", required=True, metavar="PATH",
                    help="cuobjdump executable (the sass_bench target installs one in its build tree)")
    ap.add_argument("--modules", required=True, metavar="LIST", type=module_list,
                    help="the runtime modules the build declares, comma-separated (the sass_bench target "
                         "passes its list); " + ", ".join(OTHER_IMAGES) + " is always known")
    ap.add_argument("--json", metavar="OUT", help="also write the rows to OUT as JSON")
    ap.add_argument("objects", nargs="+", metavar="MODULE=OBJECT",
                    help="a module of --modules (or " + ", ".join(OTHER_IMAGES) + ") and its CUDA object or cubin")
    args = ap.parse_args()
    # The modules are only known once --modules is read, so the pairs are
    # checked after the parse, still before cuobjdump runs.
    parse_pair = module_object(args.modules + [m for m in OTHER_IMAGES if m not in args.modules])
    try:
        args.objects = [parse_pair(item) for item in args.objects]
    except argparse.ArgumentTypeError as e:
        ap.error(f"argument MODULE=OBJECT: {e}")
    rows = []
    for module, obj in args.objects:
        sass = subprocess.run([args.cuobjdump, "-sass", obj], capture_output=True, text=True, check=True).stdout
        funcs = parse_sass(sass)
        regs = registers(args.cuobjdump, obj)
        pattern = re.compile(OTHER_IMAGES[module][0] if module in OTHER_IMAGES else DEFAULT_SEARCH)
        seen = set()
        for (arch, name), code in funcs.items():
            if not code or not pattern.search(name) or arch in seen:
                continue
            seen.add(arch)
            cost = per_nonce(code, trips_of(module, name))
            if cost["loops"] != loops_on_path(module, cost):
                sys.exit(f"{module} {arch}: the path crossed {cost['loops']} round loops, "
                         f"expected {loops_on_path(module, cost)}")
            reg, stack = regs.get((arch, name)) or regs.get((None, name), (None, None))
            gpu, sms, clock = GPUS.get(arch, ("-", 0, 0))
            clocks = max(cost["all"], 2 * cost["alu"], 2 * cost["fma"])
            rate = sms * 4 * clock * 32 / clocks if sms else 0
            rows.append({"module": module, "arch": arch, "sass": cost["all"], "alu": cost["alu"],
                         "fma": cost["fma"], "other": cost["other"], "registers": reg, "stack": stack,
                         "gpu": gpu, "mnonces_per_s": rate / 1e6, "code_size": len(code)})
    print(f"{'module':8} {'arch':6} {'SASS/nonce':>10} {'ALU':>7} {'FMA':>7} {'other':>6} {'regs':>4} "
          f"{'stack':>5}  predicted")
    for r in rows:
        print(f"{r['module']:8} {r['arch']:6} {r['sass']:>10} {r['alu']:>7} {r['fma']:>7} {r['other']:>6} "
              f"{r['registers'] or '-':>4} {r['stack'] if r['stack'] is not None else '-':>5}  {predicted(r)}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
