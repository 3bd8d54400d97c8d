"""Runs the three programs together on loopback: tarvix_scanner_sim streams a
scene, tarvix measures it, tarvix_client plays the PLC and receives the object
records. Used by scripts/demo and bench/pipeline_rate.

Start order: tarvix first (its scanner links keep retrying until the scanners
listen), then the client, which switches measuring on through the loop server,
and only then the simulator, whose belt starts moving when tarvix starts the
scanners. So the first object of the scene already passes a measuring tarvix.
"""

import json
import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# TARVIX_BIN_DIR picks another build (e.g. build-asan/bin).
BIN = os.environ.get("TARVIX_BIN_DIR") or os.path.join(REPO, "build", "bin")
# Ports the programs use by default; taken only when they are free.
DEFAULT_SCANNER_BASE = 32001
DEFAULT_LOOP_PORT = 5000
DEFAULT_RESULT_PORT = 6000


def port_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            return False
    return True


def ephemeral_port(avoid=()):
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("0.0.0.0", 0))
            port = s.getsockname()[1]
        if port not in avoid:
            return port


def free_port_block(count, preferred, avoid=()):
    """First port of `count` consecutive free ports, `preferred` if it fits."""
    def fits(base):
        ports = range(base, base + count)
        return base + count <= 65536 and not set(ports) & set(avoid) and all(
            port_free(p) for p in ports)
    if fits(preferred):
        return preferred
    for _ in range(200):
        base = ephemeral_port(avoid)
        if fits(base):
            return base
    raise RuntimeError("no %d consecutive free ports found" % count)


def free_port(preferred, avoid=()):
    if preferred not in avoid and port_free(preferred):
        return preferred
    return ephemeral_port(avoid)


class Proc:
    """A child process whose output lines are kept with their arrival time
    and copied into a log file. It runs in its own session, so a Ctrl-C on
    the terminal reaches only the script, which then stops it in order."""

    def __init__(self, name, argv, logdir, on_line=None):
        self.name = name
        self.argv = argv
        self.lines = []  # (monotonic seconds, stream, text)
        self.cond = threading.Condition()
        self.on_line = on_line
        self.log = open(os.path.join(logdir, name + ".log"), "w", buffering=1)
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, "out"),
                                         daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, "err"),
                                         daemon=True)]
        for r in self.readers:
            r.start()

    @property
    def pid(self):
        return self.proc.pid

    def _read(self, pipe, stream):
        for raw in iter(pipe.readline, b""):
            now = time.monotonic()
            text = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                self.lines.append((now, stream, text))
                self.cond.notify_all()
            self.log.write("%s %s\n" % (stream, text))
            if self.on_line:
                self.on_line(now, stream, text)
        pipe.close()

    def running(self):
        return self.proc.poll() is None

    def wait_line(self, predicate, timeout):
        """The first kept line (time, stream, text) that satisfies predicate,
        or None when none arrives in time or the process ends first."""
        deadline = time.monotonic() + timeout
        seen = 0
        with self.cond:
            while True:
                for entry in self.lines[seen:]:
                    if predicate(entry[1], entry[2]):
                        return entry
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or not self.running():
                    return None
                self.cond.wait(min(left, 0.2))

    def stop(self, sig=signal.SIGTERM, timeout=15):
        """Stops the process by its pid; kills it when it does not end in
        time. Returns its exit code (negative: ended by that signal)."""
        if self.running():
            try:
                self.proc.send_signal(sig)
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for r in self.readers:
            r.join(5)
        self.log.close()
        return self.proc.returncode


@dataclass
class Truth:
    """One object of the scene as the simulator reports it when it has left
    the laser plane."""
    time: float
    index: int
    shape: str
    volume: float  # what the scanners can see: from above on a belt
    full_volume: float
    length: float
    first: int  # encoder counts of its front and back
    last: int


@dataclass
class Record:
    time: float
    index: int
    areas: int
    volume: float
    length: float
    calc_volume: float
    calc_length: float
    start: float
    end: float
    truth: Truth = None


def parse_truth(now, text):
    try:
        j = json.loads(text)
        return Truth(now, j["index"], j["shape"], j.get("top_volume_mm3", j["volume_mm3"]),
                     j["volume_mm3"], j["length_mm"], j["encoder_first"], j["encoder_last"])
    except (ValueError, KeyError, TypeError):
        return None


def parse_record(now, text):
    try:
        j = json.loads(text)
        if j.get("type") != "record":
            return None
        return Record(now, j["index"], j["areas"], j["volume"], j["length"], j["calc_volume"],
                      j["calc_length"], j["start"], j["end"])
    except (ValueError, KeyError, TypeError, AttributeError):
        return None


def overlap(record, truth):
    """Share of the union of the record's and the object's encoder spans that
    both cover (0..1). Records carry the counts as unsigned 32-bit numbers."""
    a0, a1 = sorted((record.start % 2**32, record.end % 2**32))
    b0, b1 = sorted((truth.first % 2**32, truth.last % 2**32))
    union = max(a1, b1) - min(a0, b0)
    return max(0.0, min(a1, b1) - max(a0, b0)) / union if union > 0 else 0.0


def error_pct(measured, true):
    return 100.0 * (measured - true) / true if true else float("nan")


@dataclass
class Session:
    """Everything of one run: the config dir, the ports and the processes."""
    scene: str
    dir: str
    scanner_base: int
    loop_port: int
    result_port: int
    procs: dict = field(default_factory=dict)
    truths: list = field(default_factory=list)
    records: list = field(default_factory=list)
    cond: threading.Condition = field(default_factory=threading.Condition)
    on_event: object = None  # called with ("truth", Truth) / ("record", Record)

    def _truth_line(self, now, stream, text):
        t = parse_truth(now, text) if stream == "out" else None
        if t:
            with self.cond:
                self.truths.append(t)
                self.cond.notify_all()
            if self.on_event:
                self.on_event("truth", t)

    def _match(self, record):
        candidates = [t for t in self.truths if overlap(record, t) > 0.5]
        if candidates:
            record.truth = max(candidates, key=lambda t: overlap(record, t))

    def _client_line(self, now, stream, text):
        r = parse_record(now, text) if stream == "out" else None
        if r:
            with self.cond:
                self._match(r)
                self.records.append(r)
                self.cond.notify_all()
            if self.on_event:
                self.on_event("record", r)

    def write_config(self, sim_args=()):
        argv = [os.path.join(BIN, "tarvix_scanner_sim"), "--scene", self.scene, "--port-base",
                str(self.scanner_base), "--write-config", self.dir, "--loop-port",
                str(self.loop_port), "--result-port", str(self.result_port),
                "--log-level", "warn", *sim_args]
        subprocess.run(argv, check=True)

    def start_tarvix(self, window=False, extra=()):
        argv = [os.path.join(BIN, "tarvix"), "--config-dir", self.dir, "--instance",
                "TarvixRun-%d" % os.getpid(), "--log-level", "info", *extra]
        if not window:
            argv.insert(1, "--headless")
        self.procs["tarvix"] = Proc("tarvix", argv, self.dir)
        return self.procs["tarvix"]

    def start_client(self, request=("--start", "--follow", "--json"), log="client"):
        """Starts the client with these request options in place of the one
        that runs; its output goes to `log`.log."""
        self.stop("client")
        argv = [os.path.join(BIN, "tarvix_client"), "--console", "--loop-port",
                str(self.loop_port), "--result-port", str(self.result_port), *request]
        self.procs["client"] = Proc(log, argv, self.dir, self._client_line)
        return self.procs["client"]

    def start_sim(self, sim_args=(), log="sim"):
        """Starts the simulator in place of the one that runs."""
        self.stop("sim")
        argv = [os.path.join(BIN, "tarvix_scanner_sim"), "--scene", self.scene, "--port-base",
                str(self.scanner_base), *sim_args]
        self.procs["sim"] = Proc(log, argv, self.dir, self._truth_line)
        return self.procs["sim"]

    def stop(self, name):
        """Stops one program (client, tarvix or sim) if it runs; its exit code."""
        p = self.procs.pop(name, None)
        return p.stop(signal.SIGINT if name == "sim" else signal.SIGTERM) if p else None

    def matched(self):
        """Records that belong to an object of the scene, first one each."""
        seen, out = set(), []
        with self.cond:
            for r in self.records:
                if not r.truth:
                    self._match(r)
                if r.truth and r.truth.index not in seen:
                    seen.add(r.truth.index)
                    out.append(r)
        return out

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(min(left, 0.2))
        return True

    def stop_all(self):
        """Stops the client, then tarvix, then the simulator; returns their
        exit codes."""
        codes = {}
        for name, sig in (("client", signal.SIGTERM), ("tarvix", signal.SIGTERM),
                          ("sim", signal.SIGINT)):
            p = self.procs.pop(name, None)
            if p:
                codes[name] = p.stop(sig)
        return codes


def new_session(scene, prefix):
    d = tempfile.mkdtemp(prefix=prefix)
    base = free_port_block(4, DEFAULT_SCANNER_BASE)
    scanner_ports = range(base, base + 4)
    loop = free_port(DEFAULT_LOOP_PORT, scanner_ports)
    result = free_port(DEFAULT_RESULT_PORT, [*scanner_ports, loop])
    return Session(scene, d, base, loop, result)


def cpu_seconds(pid):
    """User plus system CPU time of a process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0
