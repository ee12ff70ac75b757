#!/usr/bin/env python3
"""Checks that the DOS player's code runs on a 386 in real mode.

    player_instructions_test.py --objdump OBJDUMP PLAYER.elf
    player_instructions_test.py --objdump OBJDUMP --compiler CXX --plants

Disassembles every code section of PLAYER.elf as 16-bit code (objdump -d
-M i8086) and names each instruction that would go wrong there:

  - a string instruction (movs, stos, lods, scas, cmps, ins, outs) without
    the address-size prefix: it would use SI, DI and CX, wrapping at 64 KiB
    and corrupting whatever lies past it;
  - an instruction the 386 lacks: those of the 486 and later (bswap,
    cmpxchg, xadd, cpuid, rdtsc, cmov, ud2, the long NOPs, ...), x87 (a 386
    need not have a 387), MMX and SSE, or bytes objdump cannot decode.

Exits 0 when there is none, 1 naming each one. With --plants it instead
assembles each kind of fault with CXX into a scratch object and checks
that every one is refused and a clean object passes.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

STRING_OPS = re.compile(r"(movs|stos|lods|scas|cmps|ins|outs)[bwlq]?$")
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "addr32", "data32", "addr16", "data16",
            "cs", "ds", "es", "fs", "gs", "ss", "bnd", "notrack"}
# Mnemonics as objdump prints them that the 386 does not run.
LATER = re.compile(r"(bswap|cmpxchg.*|xadd|invd|wbinvd|invlpg|cpuid|rdtsc.*|rdmsr|wrmsr|rdpmc|rsm"
                   r"|cmov.*|ud2|ud1|sysenter|sysexit|syscall|sysret|movbe|popcnt|lzcnt|tzcnt|crc32"
                   r"|endbr32|endbr64|prefetch.*|[lms]fence|clflush.*|movnti|nop[wl]|rdrand|rdseed"
                   r"|andn|bextr|blsi|blsr|blsmsk|bzhi|pdep|pext|sarx|shlx|shrx|rorx|adcx|adox"
                   r"|emms|femms|xgetbv|xsave.*|xrstor.*)$")
X87 = re.compile(r"f[a-z0-9]*$")
VECTOR_REGISTER = re.compile(r"%[xyz]?mm\d")
# The slot near the entry is data in the code section (the tool patches it
# with where the trailer is); its bytes are no instructions to check.
LABEL = re.compile(r"[0-9a-f]+ <([^>]+)>:$")
DATA_LABELS = {"dos_slot", "dos_slot_trailer"}


def faults(objdump: str, binary: pathlib.Path) -> list:
    text = subprocess.run([objdump, "-d", "-M", "i8086", str(binary)], capture_output=True,
                          text=True, check=True).stdout
    found = []
    in_data = False
    for line in text.splitlines():
        label = LABEL.match(line)
        if label:
            in_data = label.group(1) in DATA_LABELS
            continue
        if in_data:
            continue
        columns = line.split("\t")
        if len(columns) < 3 or not columns[0].strip().endswith(":"):
            continue
        address = columns[0].strip().rstrip(":")
        instruction = columns[2].strip()
        words = instruction.split()
        while words and words[0] in PREFIXES:
            words.pop(0)
        if not words:
            continue
        mnemonic, operands = words[0], " ".join(words[1:])
        where = f"{binary.name} at {address}: {instruction}"
        if mnemonic == "(bad)":
            found.append(f"{where}: bytes that are no instruction")
        elif STRING_OPS.match(mnemonic) and ("%esi" not in operands and "%edi" not in operands):
            found.append(f"{where}: a string instruction without addr32 uses SI/DI and wraps at 64 KiB")
        elif LATER.match(mnemonic) or VECTOR_REGISTER.search(operands):
            found.append(f"{where}: the 386 has no such instruction")
        elif X87.match(mnemonic):
            found.append(f"{where}: an x87 instruction, and a 386 need not have a 387")
    return found


# Each plant, assembled as 16-bit code, and the words its refusal must hold.
PLANTS = [
    ("rep movsb", "without addr32"),
    ("stosl", "without addr32"),
    ("rep insb", "without addr32"),
    ("cmove %eax, %ebx", "no such instruction"),
    ("bswap %eax", "no such instruction"),
    ("cpuid", "no such instruction"),
    ("ud2", "no such instruction"),
    ("nopw 0(%eax,%eax,1)", "no such instruction"),
    ("movd %eax, %mm0", "no such instruction"),
    ("fld1", "x87"),
]
CLEAN = "addr32 rep movsb\naddr32 rep outsb\naddr32 stosl\nsmsw %ax\nlgdtl (%bx)\nimul $3, %eax, %eax\n"


def assemble(compiler: str, folder: pathlib.Path, name: str, body: str) -> pathlib.Path:
    source = folder / f"{name}.S"
    source.write_text("        .code16\n        .text\n" + body + "\n")
    obj = folder / f"{name}.o"
    subprocess.run([compiler, "-m16", "-c", str(source), "-o", str(obj)], check=True)
    return obj


def check_plants(objdump: str, compiler: str) -> int:
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        clean = faults(objdump, assemble(compiler, folder, "clean", CLEAN))
        if clean:
            failures.append("the clean object is refused: " + "; ".join(clean))
        for number, (plant, words) in enumerate(PLANTS):
            refused = faults(objdump, assemble(compiler, folder, f"plant{number}", CLEAN + plant))
            if len(refused) != 1 or words not in refused[0]:
                failures.append(f"'{plant}' gives {refused or 'no refusal'}, not one naming '{words}'")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--compiler", default="g++", help="assembles the plants (with --plants)")
    parser.add_argument("--plants", action="store_true",
                        help="check that each kind of fault is refused, instead of a player")
    parser.add_argument("player", nargs="?", type=pathlib.Path)
    args = parser.parse_args()
    if args.plants:
        return check_plants(args.objdump, args.compiler)
    if args.player is None or not args.player.is_file():
        parser.error("name the linked DOS player (marquee_dos_player.elf)")
    found = faults(args.objdump, args.player)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
