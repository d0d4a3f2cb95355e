#!/usr/bin/env python3
"""Runs the built program over and over on the sample test-results file with random key streams.

Each run types a key stream into `rize cells.vts`, in a fresh working directory of its own, without
a display (so the screen graph gives "Graphics error: Graphics hardware not detected"). The streams
walk the program's dialogue (start key, charge-curve question, title, printer menus, output file
or PCX picture, ready-to-print) with stray keys, editing keys and escape sequences mixed in, and are
biased towards the menu digits, so that most runs really print: to a file, to a PCX picture, or to
a port. Most streams come on a pipe; some on a pseudo-terminal, where escape sequences are keys.

Some runs set the ports, through the variables RIZE_LPT1 ... RIZE_COM2 and the ports file: to the
results file being graphed (by its name alone, by its path, through a symbolic link), to a FIFO
that nothing reads and to one that the fuzzer reads, to /dev/null and /dev/full, and to a CUPS
queue of a scheduler that does not exist (every run's CUPS_SERVER is a socket that is not there, so
no run reaches a real printer). Their ports file is lines naming these, or the results file
itself, a FIFO, /dev/null or a folder; and their typed output names (the binary file's and the PCX
picture's) are now and then those FIFOs, the link or the results file.

A run fails when the program is killed by a signal, reports a sanitizer error, exits with a status
other than 0 or 1 (1 is its answer to input that ran out or to a refused file), takes longer than
the per-run limit (a hang), changes the results file it graphs (its bytes are compared after
every run), or leaves a file outside its working directory, one there that no typed word names, or
one whose name holds a control byte (a typed name keeps only what prints); or when the FIFOs and
the link put there are no longer what they were. As root, the program runs as the user nobody
(which owns the run's copy of the results file, as a user owns theirs), so that it can reach no
port or file it was not meant to; the places it could still write to are watched.

First every stream kept in the regressions folder is replayed, then new streams from the seed until
the time is up. Each failing stream is written to the artifacts folder (keep it in the regressions
folder). A stream file is the bytes typed; one whose name ends in ".tty" is typed on a
pseudo-terminal, with a pause after every ESC that no '[' or 'O' follows, so that it is the Esc key.
The ports a stream's run had are in a file of the stream's name and ".ports" beside it (JSON).
"""
import argparse
import concurrent.futures
import fcntl
import hashlib
import json
import os
import pwd
import random
import re
import select
import shutil
import signal
import stat
import subprocess
import struct
import sys
import tempfile
import termios
import threading
import time

class Dialogue:
    """The printer dialogue as the printers table gives it: for the keys typed before each
    question, whether it is a numbered menu (0 leaves it) and the keys it answers; and the keys
    that choose the PCX picture. Mode rows start with their driver's name in capitals (their keys
    are the eleventh word, their language the third); menu, question and entry lines name their
    keys second ("-": none typed yet)."""

    def __init__(self, path):
        self.questions, self.pictures = {}, set()
        numbered, answers = {}, []
        with open(path, encoding="utf-8") as table:
            for line in table:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] in ("menu", "question"):
                    numbered["" if words[1] == "-" else words[1]] = words[0] == "menu"
                elif words[0] == "entry":
                    answers.append(words[1])
                elif re.fullmatch(r"[A-Z0-9]+", words[0]):
                    answers.append(words[10])
                    if words[2] == "pcx":
                        self.pictures.add(words[10])
        for keys, is_menu in numbered.items():
            accepted = sorted(answer[-1] for answer in answers if answer[:-1] == keys)
            self.questions[keys] = (is_menu, "".join(accepted))


DIALOGUE = Dialogue(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "drivers", "printers.table"))

NOBODY = "nobody"
# Terminal control characters the pseudo-terminal's line discipline acts on (interrupt, quit,
# suspend, flow control): never typed there, since they would stop the terminal rather than type.
TERMINAL_ONLY_CONTROL = {0x03, 0x11, 0x13, 0x1A, 0x1C}
LONE_ESC_PAUSE = 0.12  # well over the program's lone-Esc wait
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer", b"AddressSanitizer:DEADLYSIGNAL")
WATCHED_FOLDERS = ("/tmp", "/var/tmp", "/dev/shm")

ESC = "\x1b"
ARROWS = [ESC + "[A", ESC + "[B", ESC + "[C", ESC + "[D", ESC + "[H", ESC + "[F", ESC + "OD", ESC + "OC"]
EDIT_KEYS = [ESC + "[2~", ESC + "[3~", ESC + "[1~", ESC + "[4~", ESC + "[5~", ESC + "[6~"]
FUNCTION_KEYS = [ESC + "OP", ESC + "OQ", ESC + "[15~", ESC + "[24~", ESC + "[Z", ESC + "[[A"]
LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
PUNCTUATION = " !\"#$%&'()*+,-.:;<=>?@[\\]^_`{|}~"
# Keys that no name takes, typed inside file names: they are refused, and the rest of the name kept.
# (On a terminal, no control key its line input acts on.)
REFUSED_IN_NAMES = ARROWS + FUNCTION_KEYS + [ESC + "[3~", ESC, "\x01", "\x07", ESC + "]0;x\x07"]
FILE_NAMES = ["out.prn", "VTS.PCX", "plot.ps", "a", "Graph.LJ", "x" * 100, "z" * 79, "EXIT", "exit",
              "Exit", ".", "..", "name with blanks", "ü.prn", "-", "out.prn"]

RESULTS = "cells.vts"  # the run's copy of the results file, in its working directory
PORTS = ("LPT1", "LPT2", "COM1", "COM2")
# What a run that sets the ports finds in its working directory besides the results file.
UNREAD_FIFO = "pipe.prn"      # a FIFO that nothing reads
READ_FIFO = "drain.prn"       # a FIFO that the fuzzer reads while the program runs
RESULTS_LINK = "results.lnk"  # a symbolic link to the results file
PLANTED = (UNREAD_FIFO, READ_FIFO, RESULTS_LINK)
# The values a port is set to ("{dir}" is the working directory's path): the results file by its
# name alone (no full path, so refused), by its path, by another spelling of it and through the
# link; the FIFOs; a device that takes everything and one that takes nothing; a queue.
PORT_VALUES = (RESULTS, "{dir}/" + RESULTS, "{dir}/./" + RESULTS, "{dir}/" + RESULTS_LINK, "{dir}/" + UNREAD_FIFO,
               "{dir}/" + READ_FIFO, "/dev/null", "/dev/full", "cups:Fuzz_Queue")
# What the ports file is: lines that name those values, none, the results file (a link to it), a
# FIFO, /dev/null (a link to it) or a folder.
PORTS_FILE_KINDS = ("lines", "lines", "lines", "none", "results", "fifo", "null", "folder")
PORTS_SHARE = 0.35  # share of new runs that set the ports


def port_setting(rng):
    """The ports a new run sets, or None for a run with none: the variables and the ports file."""
    if rng.random() >= PORTS_SHARE:
        return None
    variables = {"RIZE_" + port: rng.choice(PORT_VALUES) for port in PORTS if rng.random() < 0.3}
    kind = rng.choice(PORTS_FILE_KINDS)
    lines = []
    if kind == "lines":
        for port in rng.sample(PORTS, rng.randint(1, len(PORTS))):
            lines.append("%s = %s" % (rng.choice([port, port.lower()]), rng.choice(PORT_VALUES)))
        if rng.random() < 0.3:
            lines.insert(rng.randint(0, len(lines)), "# the printers")
    return {"variables": variables, "file": kind, "lines": lines}


def described(setting):
    if setting is None:
        return "no ports"
    words = ["%s=%s" % item for item in sorted(setting["variables"].items())]
    words.append("ports file: " + (" | ".join(setting["lines"]) if setting["file"] == "lines" else setting["file"]))
    return ", ".join(words)


class Drain:
    """Reads and drops what comes into a FIFO until closed. It holds the FIFO open for writing
    too, so that its reads wait for data instead of finding the end when a writer closes."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        while not self.stopped.is_set():
            if select.select([self.fd], [], [], 0.05)[0]:
                try:
                    os.read(self.fd, 65536)
                except BlockingIOError:
                    pass

    def close(self):
        self.stopped.set()
        self.thread.join()
        os.close(self.fd)


class Generator:
    """One key stream, from its own random numbers."""

    def __init__(self, rng, terminal, ports_set=False):
        self.rng = rng
        self.terminal = terminal
        # A run that sets the ports prints on them more often, and types the names of what its
        # working directory holds.
        self.ports_set = ports_set
        self.keys = []  # typed keys, each a string (an escape sequence is one key)

    def add(self, key):
        self.keys.append(key)

    def stray(self):
        """A key that no menu takes: never a digit, so that the walk through the menus holds."""
        r = self.rng.random()
        if self.terminal and r < 0.35:
            self.add(self.rng.choice(ARROWS + EDIT_KEYS + FUNCTION_KEYS))
        elif r < 0.5:
            self.add(self.rng.choice(["\r", "\n", "\b", "\x7f", "\t", "\x00"]))
        else:
            self.add(self.rng.choice(LETTERS + PUNCTUATION))

    def menu(self, accepted, zero_chance=0.03):
        """One menu key: mostly an accepted digit, sometimes after a digit the menu refuses or a
        stray key, and now and then 0, which ends the dialogue."""
        while self.rng.random() < 0.08:
            self.stray()
        if self.rng.random() < 0.05:
            refused = [d for d in "0123456789" if d not in accepted and d != "0"]
            if refused:
                self.add(self.rng.choice(refused))
        if self.rng.random() < zero_chance:
            self.add("0")
            return "0"
        choice = self.rng.choice(accepted)
        self.add(choice)
        return choice

    def text_field(self, alphabet, longest):
        """Keys for a line-editor field, ended by Enter (or, rarely, Esc)."""
        for _ in range(self.rng.randint(0, longest)):
            r = self.rng.random()
            if r < 0.12:
                self.add(self.rng.choice(["\b", "\x7f"]))
            elif r < 0.2 and self.terminal:
                self.add(self.rng.choice(ARROWS + EDIT_KEYS))
            else:
                self.add(self.rng.choice(alphabet))
        self.add(ESC if self.rng.random() < 0.07 else self.rng.choice(["\r", "\r", "\n"]))

    def word(self):
        """A file name word, now and then with refused keys inside, and its line end (LF, CR or CR LF;
        sometimes after CRs that end empty lines)."""
        if self.ports_set and self.rng.random() < 0.35:
            name = self.rng.choice(PLANTED + (RESULTS,))
        elif self.rng.random() < 0.5:
            name = self.rng.choice(FILE_NAMES)
        else:
            name = "".join(self.rng.choice(LETTERS + "._-0123456789") for _ in range(self.rng.randint(1, 12)))
        if self.rng.random() < 0.1:
            self.add("\r" * self.rng.randint(1, 3))
        characters = list(name)
        if self.rng.random() < 0.2:
            # At most one lone ESC: on a terminal, each may fall on either side of the switch from
            # keys typed ahead to the terminal's line input.
            refused = [self.rng.choice(REFUSED_IN_NAMES) for _ in range(self.rng.randint(1, 3))]
            lone_esc = [key for key in refused if key == ESC or key.startswith(ESC + "]")]
            for key in [key for key in refused if key not in lone_esc] + lone_esc[:1]:
                characters.insert(self.rng.randint(0, len(characters)), key)
        for key in characters:
            self.add(key)
        self.add(self.rng.choice(["\n", "\n", "\r", "\r\n"]))
        return name

    def number(self, large_allowed):
        r = self.rng.random()
        if r < 0.15:
            return ESC  # keeps the field's value
        if r < 0.25:
            return "\r"  # nothing typed
        small = ["2", "16", "256", "1", "3", "17", "100", "320", "640", "480"]
        large = ["1024", "2000", "32767", "32768", "0", "99999", "4294967295", "4294967296"]
        value = self.rng.choice(large if large_allowed and self.rng.random() < 0.3 else small)
        return value + "\r"

    def pcx(self):
        for _ in range(self.rng.choice([1, 1, 1, 2])):
            width = self.number(True)
            # A big width with a big height is a long, legitimate print, not a hang: one stays small.
            height = self.number(width in (ESC, "\r") or len(width) <= 4)
            for field in (width, height, self.number(False)):
                for key in field:
                    self.add(key)
            self.names()
            self.add(self.rng.choice(["y", "Y", "\r", "n", "N", "x"]))
            if self.keys[-1] not in ("n", "N"):
                return

    def names(self):
        """File names until one the program can take: a name it refuses is asked for again."""
        for _ in range(3):
            name = self.word().split(" ")[0]
            if name not in (".", "..") and len(name.encode("utf-8")) < 80:
                return

    def destination(self):
        port_chance = 0.6 if self.ports_set else 0.2
        if self.menu("12345" if self.rng.random() < port_chance else "5", zero_chance=0.05) == "5":
            self.names()

    def printer_dialogue(self):
        """The printers table's questions, one answer each, to a mode, then its destination or
        its picture; False when a 0 ends the dialogue."""
        keys = ""
        while keys in DIALOGUE.questions:
            numbered, accepted = DIALOGUE.questions[keys]
            if numbered:
                key = self.menu(accepted)
                if key == "0":
                    return False
            else:
                refused = [d for d in "0123456789" if d not in accepted]
                while self.rng.random() < 0.1:
                    self.add(self.rng.choice(refused))  # a question without entries beeps at these
                key = self.rng.choice(accepted)
                self.add(key)
            keys += key
        if keys in DIALOGUE.pictures:
            self.pcx()
        else:
            self.destination()
        return True

    def stream(self):
        self.add(self.rng.choice(LETTERS + "\r "))  # <hit any key to start>
        self.add(self.rng.choice(["y", "n", "Y", "N", "q", "\r"]))  # the charge-curve question
        self.text_field(LETTERS + PUNCTUATION + "     ", 70)  # the title
        self.printer_dialogue()
        self.add(self.rng.choice(LETTERS + "\r "))  # "Press any key continue:"
        self.add("p" if self.rng.random() < 0.85 else ESC)  # "Ready to print (ESC aborts)"
        for _ in range(self.rng.choice([0, 0, 1, 3])):
            self.stray()
        data = "".join(self.keys).encode("utf-8")
        if self.terminal:
            data = bytes(b for b in data if b not in TERMINAL_ONLY_CONTROL)
        return data


# What a name read refuses: escape sequences (ESC [ ... final byte, ESC [ [ and a letter, ESC O and
# one byte, ESC and one character, a lone ESC) and control bytes other than the line ends, tab,
# Backspace and DEL (which line editing may have taken).
ESCAPE_SEQUENCE = re.compile(r"\x1b(\[\[.|\[[\x20-\x3f]*[\x40-\x7e]|O.|[^\x00-\x1f\x7f])?")
# The same, where the Esc key was told from the character after it (typed ahead on a terminal,
# where a pause follows every lone ESC).
ESCAPE_KEY = re.compile(r"\x1b(\[\[.|\[[\x20-\x3f]*[\x40-\x7e]|O.)?")
# A terminal's report string (ESC P, ESC ], ESC _, ESC ^, ESC X up to BEL or ESC \), which keys typed
# ahead on a terminal skip whole, as the decoder takes it for an answer of the terminal's.
REPORT_STRING = re.compile(r"\x1b[P\]_^X][^\x07\x1b]*(\x07|\x1b\\)?")
REFUSED_CONTROL = re.compile(r"[\x00-\x07\x0b\x0c\x0e-\x1f]")
CONTROL_IN_NAME = re.compile(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]")


def edited(text):
    """`text` with Backspace and DEL taking back the character before them, as a terminal's line
    editing does."""
    kept = []
    for character in text:
        if character in "\b\x7f":
            if kept and kept[-1] not in " \r\n":
                kept.pop()
        else:
            kept.append(character)
    return "".join(kept)


def typed_texts(stream):
    """The stream's text as typed, and as a name read takes it, each also as edited by Backspace and
    DEL: a file name written must be part of one of them."""
    text = stream.decode("utf-8", "replace")
    forms = [text, edited(text)]
    for sequence in (ESCAPE_SEQUENCE, ESCAPE_KEY):
        for skipped in (text, REPORT_STRING.sub("", text)):
            taken = REFUSED_CONTROL.sub("", sequence.sub("", skipped))
            forms += [re.sub("[\b\x7f]", "", taken), edited(taken)]
    return [form.lower() for form in forms]


def pieces_of(stream):
    """A terminal stream in pieces, each ending where a pause must follow (a lone ESC)."""
    pieces, start = [], 0
    for at, byte in enumerate(stream):
        if byte == 0x1B and (at + 1 == len(stream) or stream[at + 1] not in b"[O"):
            pieces.append(stream[start:at + 1])
            start = at + 1
    pieces.append(stream[start:])
    return [piece for piece in pieces if piece]


def kernel_wait(pid):
    """Where in the kernel the process `pid` waits (wait_for_partner: opening a FIFO that has no
    reader), or None when that cannot be told."""
    try:
        with open("/proc/%d/wchan" % pid) as wchan:
            place = wchan.read().strip()
    except OSError:
        return None
    return place if place and place != "0" else None


class Runner:
    def __init__(self, options):
        self.sample = os.path.abspath(options.sample)
        with open(self.sample, "rb") as sample_file:
            self.sample_bytes = sample_file.read()
        self.run_limit = options.run_limit
        self.artifacts = options.artifacts
        self.base = tempfile.mkdtemp(prefix="rize-scripted-run-")
        os.chmod(self.base, 0o755)
        # The runs use a copy of the program and its driver files, which the user nobody can reach
        # wherever the build is, and whose folder nothing else writes to.
        built = os.path.abspath(options.program)
        program_folder = os.path.join(self.base, "bin")
        os.mkdir(program_folder)
        for name in os.listdir(os.path.dirname(built)):
            if name.endswith(".BGI"):
                shutil.copy(os.path.join(os.path.dirname(built), name), program_folder)
        self.program = shutil.copy(built, program_folder)
        self.as_nobody = os.geteuid() == 0
        self.nobody = pwd.getpwnam(NOBODY) if self.as_nobody else None
        self.watched_before = self.owned_entries()
        self.program_folder_before = sorted(os.listdir(os.path.dirname(self.program)))
        self.sample_folder_before = sorted(os.listdir(os.path.dirname(self.sample)))
        self.lock = threading.Lock()
        self.failures = []
        sanitizer_environment = {
            "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:exitcode=86",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=86",
        }
        if options.leak_suppressions:
            suppressions = shutil.copy(options.leak_suppressions, self.base)
            sanitizer_environment["LSAN_OPTIONS"] = "suppressions=" + suppressions
        # A queue a run prints on belongs to a scheduler whose socket is not there: no run ever
        # reaches the printers of the machine.
        self.environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TERM": "dumb",
                            "CUPS_SERVER": os.path.join(self.base, "no-scheduler.sock"), **sanitizer_environment}

    def owned_entries(self):
        """Entries of the watched folders (and one level below) that the program's user owns."""
        if not self.as_nobody:
            return set()
        uid = self.nobody.pw_uid
        found = set()
        for folder in WATCHED_FOLDERS:
            try:
                entries = [os.path.join(folder, name) for name in os.listdir(folder)]
            except OSError:
                continue
            for path in entries:
                if path == self.base:
                    continue
                try:
                    if os.lstat(path).st_uid == uid:
                        found.add(path)
                    if os.path.isdir(path) and not os.path.islink(path):
                        for name in os.listdir(path):
                            inner = os.path.join(path, name)
                            if os.lstat(inner).st_uid == uid:
                                found.add(inner)
                except OSError:
                    continue
        return found

    def give_to_program(self, path):
        if self.as_nobody:
            os.chown(path, self.nobody.pw_uid, self.nobody.pw_gid, follow_symlinks=False)

    def set_ports(self, workdir, setting):
        """Puts the FIFOs and the link in the working directory, and the ports file in the run's
        configuration folder; returns the port variables."""
        for name in (UNREAD_FIFO, READ_FIFO):
            os.mkfifo(os.path.join(workdir, name))
            os.chmod(os.path.join(workdir, name), 0o644)
            self.give_to_program(os.path.join(workdir, name))
        os.symlink(RESULTS, os.path.join(workdir, RESULTS_LINK))
        self.give_to_program(os.path.join(workdir, RESULTS_LINK))
        folder = os.path.join(workdir + ".config", "rize")
        os.makedirs(folder)
        ports = os.path.join(folder, "ports")
        kind = setting["file"]
        if kind == "lines":
            with open(ports, "w") as ports_file:
                ports_file.write("".join(line.replace("{dir}", workdir) + "\n" for line in setting["lines"]))
        elif kind == "results":
            os.symlink(os.path.join(workdir, RESULTS), ports)
        elif kind == "fifo":
            os.mkfifo(ports)
        elif kind == "null":
            os.symlink("/dev/null", ports)
        elif kind == "folder":
            os.mkdir(ports)
        return {name: value.replace("{dir}", workdir) for name, value in setting["variables"].items()}

    def planted_changes(self, workdir):
        """What became of the FIFOs and the link put in the working directory."""
        changes = []
        for name in (UNREAD_FIFO, READ_FIFO):
            try:
                if not stat.S_ISFIFO(os.lstat(os.path.join(workdir, name)).st_mode):
                    changes.append("the FIFO %s is no FIFO now" % name)
            except OSError:
                changes.append("the FIFO %s is gone" % name)
        try:
            if os.readlink(os.path.join(workdir, RESULTS_LINK)) != RESULTS:
                changes.append("the link %s leads elsewhere" % RESULTS_LINK)
        except OSError:
            changes.append("the link %s is no link now" % RESULTS_LINK)
        return changes

    def results_changes(self, workdir):
        """How the run's results file differs from the sample it was copied from, if it does."""
        path = os.path.join(workdir, RESULTS)
        try:
            if not stat.S_ISREG(os.lstat(path).st_mode):
                return "the results file is no regular file now"
            with open(path, "rb") as results_file:
                now = results_file.read()
        except OSError as error:
            return "the results file is gone (%s)" % error.strerror
        if now == self.sample_bytes:
            return None
        return "the results file changed (%d bytes now, %d before)" % (len(now), len(self.sample_bytes))

    def start(self, workdir, terminal, port_variables):
        user = {}
        if self.as_nobody:
            user = {"user": self.nobody.pw_uid, "group": self.nobody.pw_gid, "extra_groups": []}
        out = open(workdir + ".out", "wb")
        err = open(workdir + ".err", "wb")
        master = slave = None
        if terminal:
            master, slave = os.openpty()
            stdin = slave
        else:
            stdin = subprocess.PIPE
        environment = dict(self.environment, HOME=workdir, TMPDIR=workdir, XDG_CONFIG_HOME=workdir + ".config",
                           **port_variables)
        process = subprocess.Popen([self.program, RESULTS], cwd=workdir, stdin=stdin, stdout=out, stderr=err,
                                   env=environment, start_new_session=True, **user)
        out.close()
        err.close()
        return process, master, slave

    def type_keys(self, process, master, slave, stream, deadline):
        if master is None:
            try:
                process.stdin.write(stream)
                process.stdin.close()
            except BrokenPipeError:
                pass
            return
        # Typing starts once the program has its keys raw, as a person types once it asks.
        while process.poll() is None and time.monotonic() < deadline:
            if not termios.tcgetattr(slave)[3] & termios.ICANON:
                break
            time.sleep(0.01)
        for whole_piece in pieces_of(stream):
            piece = whole_piece
            while piece and time.monotonic() < deadline and process.poll() is None:
                readable, writable, _ = select.select([master], [master], [], 0.05)
                if readable:
                    try:
                        os.read(master, 65536)  # the terminal's echo
                    except OSError:
                        return
                if writable:
                    written = os.write(master, piece[:256])
                    piece = piece[written:]
            if piece:
                return
            if whole_piece.endswith(b"\x1b"):
                time.sleep(LONE_ESC_PAUSE)
        # Hanging up throws away what the program has not read yet, so the terminal waits until it
        # has read every whole line and raw key (and the echo is drained meanwhile).
        quiet_since = None
        while process.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.02)[0]:
                try:
                    os.read(master, 65536)
                except OSError:
                    return
            unread = struct.unpack("i", fcntl.ioctl(slave, termios.TIOCINQ, b"\0\0\0\0"))[0]
            if unread:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > 0.3:
                return

    def run_one(self, stream, terminal, label, setting=None):
        workdir = tempfile.mkdtemp(prefix="run-", dir=self.base)
        shutil.copy(self.sample, os.path.join(workdir, RESULTS))
        self.give_to_program(workdir)
        self.give_to_program(os.path.join(workdir, RESULTS))
        port_variables = self.set_ports(workdir, setting) if setting else {}
        drain = Drain(os.path.join(workdir, READ_FIFO)) if setting else None
        started = time.monotonic()
        deadline = started + self.run_limit
        process, master, slave = self.start(workdir, terminal, port_variables)
        timed_out = False
        try:
            self.type_keys(process, master, slave, stream, deadline)
            if master is not None:
                # The terminal hangs up: the program finds its input ended.
                os.close(master)
                master = None
            process.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True
            waiting_in = kernel_wait(process.pid)
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        finally:
            if master is not None:
                os.close(master)
            if slave is not None:
                os.close(slave)
            if drain is not None:
                drain.close()
        elapsed = time.monotonic() - started
        with open(workdir + ".err", "rb") as err_file:
            errors = err_file.read()
        with open(workdir + ".out", "rb") as out_file:
            printed = b"Plot statistics:" in out_file.read()
        written = sorted(set(os.listdir(workdir)) - {RESULTS} - (set(PLANTED) if setting else set()))
        texts = typed_texts(stream)
        problems = []
        if timed_out:
            problems.append("no end within %d s (a hang%s)" % (self.run_limit, ", waiting in " + waiting_in
                                                                if waiting_in else ""))
        elif process.returncode < 0:
            problems.append("killed by signal %d" % -process.returncode)
        elif process.returncode not in (0, 1):
            problems.append("exit status %d" % process.returncode)
        if any(mark in errors for mark in SANITIZER_MARKS):
            problems.append("a sanitizer report")
        results_change = self.results_changes(workdir)
        if results_change:
            problems.append(results_change)
        if setting:
            problems += self.planted_changes(workdir)
        for name in written:
            if CONTROL_IN_NAME.search(os.fsencode(name)):
                problems.append("a file whose name holds a control byte: %r" % name)
            elif not any(name.lower() in text for text in texts):
                problems.append("a file no typed word names: %r" % name)
        with self.lock:
            outside = self.owned_entries() - self.watched_before
            if outside:
                problems.append("files outside the working directory: %s" % ", ".join(sorted(outside)))
                self.watched_before |= outside
        if problems:
            self.keep_failure(stream, terminal, label, setting, problems, errors)
        shutil.rmtree(workdir, ignore_errors=True)
        shutil.rmtree(workdir + ".config", ignore_errors=True)
        for suffix in (".out", ".err"):
            try:
                os.unlink(workdir + suffix)
            except OSError:
                pass
        return elapsed, printed

    def keep_failure(self, stream, terminal, label, setting, problems, errors):
        ports = json.dumps(setting, sort_keys=True).encode() if setting else b""
        digest = hashlib.sha1(stream + ports).hexdigest()[:16]
        name = "scripted_run-" + digest + (".tty" if terminal else "")
        path = os.path.join(self.artifacts, name)
        os.makedirs(self.artifacts, exist_ok=True)
        with open(path, "wb") as kept:
            kept.write(stream)
        if setting:
            with open(path + ".ports", "w") as kept_ports:
                json.dump(setting, kept_ports, indent=1, sort_keys=True)
        with self.lock:
            self.failures.append(path)
            print("FAILED %s (%s): %s; the keys are in %s" % (label, described(setting), "; ".join(problems), path),
                  flush=True)
            tail = errors[-3000:].decode("utf-8", "replace")
            if tail.strip():
                print(tail, flush=True)

    def finish(self):
        if sorted(os.listdir(os.path.dirname(self.program))) != self.program_folder_before:
            print("FAILED: the program's folder changed", flush=True)
            self.failures.append(os.path.dirname(self.program))
        if sorted(os.listdir(os.path.dirname(self.sample))) != self.sample_folder_before:
            print("FAILED: the sample's folder changed", flush=True)
            self.failures.append(os.path.dirname(self.sample))

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built rize (best from the sanitizer build)")
    parser.add_argument("--sample", required=True, help="the test-results file the runs read")
    parser.add_argument("--regressions", help="folder of kept key streams, replayed first")
    parser.add_argument("--artifacts", required=True, help="folder for the streams of failing runs")
    parser.add_argument("--seconds", type=float, default=60, help="time for new streams")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--run-limit", type=int, default=10, help="seconds one run may take")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--terminal-share", type=float, default=0.25, help="share of runs on a pseudo-terminal")
    parser.add_argument("--leak-suppressions", help="LeakSanitizer suppressions file")
    options = parser.parse_args()

    runner = Runner(options)
    try:
        return fuzz(runner, options)
    finally:
        runner.remove()


def fuzz(runner, options):
    kept = []
    if options.regressions and os.path.isdir(options.regressions):
        for name in sorted(os.listdir(options.regressions)):
            path = os.path.join(options.regressions, name)
            if os.path.isfile(path) and not name.startswith("README") and not name.endswith(".ports"):
                with open(path, "rb") as stream_file:
                    stream = stream_file.read()
                setting = None
                if os.path.isfile(path + ".ports"):
                    with open(path + ".ports") as ports_file:
                        setting = json.load(ports_file)
                kept.append((stream, name.endswith(".tty"), "kept stream " + name, setting))
    for stream, terminal, label, setting in kept:
        runner.run_one(stream, terminal, label, setting)

    stop_at = time.monotonic() + options.seconds
    counts = {"runs": 0, "printed": 0, "terminal": 0, "ports": 0}
    counts_lock = threading.Lock()
    next_run = [0]

    def worker():
        while time.monotonic() < stop_at:
            with counts_lock:
                index = next_run[0]
                next_run[0] += 1
            rng = random.Random(options.seed * 1000003 + index)
            terminal = rng.random() < options.terminal_share
            setting = port_setting(rng)
            stream = Generator(rng, terminal, setting is not None).stream()
            _, printed = runner.run_one(stream, terminal, "run %d (seed %d)" % (index, options.seed), setting)
            with counts_lock:
                counts["runs"] += 1
                counts["terminal"] += terminal
                counts["printed"] += printed
                counts["ports"] += setting is not None

    with concurrent.futures.ThreadPoolExecutor(max_workers=options.workers) as pool:
        for future in [pool.submit(worker) for _ in range(options.workers)]:
            future.result()
    runner.finish()
    print("Done %d runs (%d on a terminal, %d that set the ports, %d that printed) and %d kept streams; %d failed"
          % (counts["runs"], counts["terminal"], counts["ports"], counts["printed"], len(kept), len(runner.failures)),
          flush=True)
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
