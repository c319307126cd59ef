#!/usr/bin/env python3
"""The HTTP front under the attacks it must hold, at full size, against a real qgncalen-server on
127.0.0.1: for each, a well-behaved client's p50/p99 and failures before, during and after the
attack, and the server's peak memory. Run by scripts/soak.sh; on its own:

    scripts/front-attacks.py SERVER_EXE [ATTACK ...]

ATTACK is one of chunked, slow, descriptors, replies, idle (all when none is named).
QV_ATTACK_SECONDS sets how long each attack lasts (20).
"""
import json
import os
import random
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = int(os.environ.get("QV_ATTACK_SECONDS", "20"))


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, exe, folder, extra=(), nofile=None):
        self.db = os.path.join(folder, "front.db")
        if not os.path.exists(self.db):
            subprocess.run([exe, "init", "--db", self.db, "--demo"], check=True,
                           stdout=subprocess.DEVNULL)
        with open(self.db + ".demo-password") as f:
            self.password = f.read().strip()
        self.port = free_port()
        self.log_path = os.path.join(folder, f"server-{self.port}.log")
        self.log = open(self.log_path, "wb")
        limit = None
        if nofile:
            def limit():
                import resource
                hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, hard))
        self.proc = subprocess.Popen(
            [exe, "serve", "--db", self.db, "--listen", f"127.0.0.1:{self.port}", *extra],
            stdout=self.log, stderr=self.log, preexec_fn=limit)
        for _ in range(200):
            if request(self.port, "GET", "/v1/health")[0] == 200:
                return
            time.sleep(0.05)
        raise RuntimeError("the server did not start: " + open(self.log_path).read()[-2000:])

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.log.close()

    def log_size(self):
        return os.path.getsize(self.log_path)


def request(port, method, path, body=None, token=None, timeout=5, source=""):
    """One request on a fresh connection: (status, body bytes); status 0 when it failed."""
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    data = b""
    if token:
        head += f"Authorization: Bearer {token}\r\n"
    if body is not None:
        data = json.dumps(body).encode()
        head += f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n"
    try:
        with socket.socket() as s:
            s.settimeout(timeout)
            if source:
                s.bind((source, 0))
            s.connect(("127.0.0.1", port))
            s.sendall(head.encode() + b"\r\n" + data)
            raw = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                raw += piece
    except OSError:
        return 0, b""
    match = re.match(rb"HTTP/1\.\d (\d+)", raw)
    if not match:
        return 0, b""
    return int(match.group(1)), raw.split(b"\r\n\r\n", 1)[-1]


class Prober:
    """The well-behaved client: a health check every 50 ms from 127.0.0.2, on a new connection."""

    def __init__(self, port):
        self.port = port
        self.samples = []  # (phase, ms, ok)
        self.phase = "antes"
        self.stopped = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped:
            start = time.monotonic()
            status, _ = request(self.port, "GET", "/v1/health", timeout=10, source="127.0.0.2")
            self.samples.append((self.phase, (time.monotonic() - start) * 1000, status == 200))
            time.sleep(0.05)

    def stop(self):
        self.stopped = True
        self.thread.join()

    def report(self):
        lines = []
        for phase in ("antes", "durante", "después"):
            times = sorted(ms for p, ms, _ in self.samples if p == phase)
            failed = sum(1 for p, _, ok in self.samples if p == phase and not ok)
            if not times:
                continue
            p50 = times[len(times) // 2]
            p99 = times[min(len(times) - 1, len(times) * 99 // 100)]
            lines.append(f"  {phase:8} {len(times):5} peticiones, {failed:4} fallidas, "
                         f"p50 {p50:7.1f} ms, p99 {p99:7.1f} ms")
        return "\n".join(lines)


class Peak:
    def __init__(self, pid):
        self.pid = pid
        self.peak = rss_kib(pid)
        self.stopped = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped:
            self.peak = max(self.peak, rss_kib(self.pid))
            time.sleep(0.01)

    def stop(self):
        self.stopped = True
        self.thread.join()


def login(server):
    status, body = request(server.port, "POST", "/v1/session",
                           {"alias": "default", "user": "DEMO", "password": server.password})
    if status != 200:
        raise RuntimeError(f"login failed: {status} {body[:200]!r}")
    return json.loads(body)["token"]


def chunked_attack(server, stop):
    """Two connections, each sending an endless chunk extension (up to 1 GB)."""
    head = (b"POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n2;")
    filler = b"a" * 65536

    def one():
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", server.port), timeout=5) as s:
                    s.sendall(head)
                    sent = 0
                    while sent < 1 << 30 and not stop.is_set():
                        s.sendall(filler)
                        sent += len(filler)
            except OSError:
                time.sleep(0.05)

    threads = [threading.Thread(target=one, daemon=True) for _ in range(2)]
    for t in threads:
        t.start()
    return threads


def slow_attack(server, stop, count=1000, addresses=5):
    """`count` connections from `addresses` addresses of 127.0.0.0/8, each holding its place:
    silent, trickling a head, trickling a body; reopened as soon as the server cuts one."""
    shapes = [b"",
              b"POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno: " + b"a" * 4000,
              b"POST /v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
              b"\r\nContent-Length: 4000\r\n\r\n" + b" " * 4000]

    def run():
        selector = selectors.DefaultSelector()
        held = {}

        def open_one(i):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.bind((f"127.0.0.{10 + i % addresses}", 0))
                s.connect_ex(("127.0.0.1", server.port))
            except OSError:
                s.close()
                return
            held[s] = (i, 0)
            selector.register(s, selectors.EVENT_READ)

        for i in range(count):
            open_one(i)
        while not stop.is_set():
            for key, _ in selector.select(timeout=0.2):
                s = key.fileobj
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    i, _ = held.pop(s)
                    selector.unregister(s)
                    s.close()
                    open_one(i)
            for s, (i, sent) in list(held.items()):
                shape = shapes[i % 3]
                if sent < len(shape):
                    try:
                        s.send(shape[sent:sent + 1])
                        held[s] = (i, sent + 1)
                    except OSError:
                        pass
            time.sleep(0.2)
        for s in held:
            s.close()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return [thread]


def replies_attack(server, stop, count=400):
    """`count` connections each asking for 100 years of days, never reading the answer."""
    token = login(server)
    body = json.dumps({"cod_empr": 1, "ini_tipc": "BI", "cod_tipc": 1, "from": "1950-01-01",
                       "to": "2049-12-31"}).encode()
    ask = (f"POST /v1/workdays/days HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}"
           f"\r\nContent-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()

    def run():
        held = []
        for _ in range(count):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", server.port))
            s.sendall(ask + body)
            held.append(s)
        stop.wait()
        for s in held:
            s.close()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return [thread]


def mixed_load(server, stop):
    """32 clients asking for years of days, logging in and checking health, for the idle trim."""
    token = login(server)

    def run():
        while not stop.is_set():
            year = random.randint(1950, 2049)
            request(server.port, "POST", "/v1/workdays/days",
                    {"cod_empr": 1, "ini_tipc": "BI", "cod_tipc": 1,
                     "from": f"{year}-01-01", "to": f"{year + random.randint(0, 20)}-12-31"},
                    token=token, timeout=30)
            request(server.port, "POST", "/v1/session",
                    {"alias": "default", "user": "DEMO", "password": server.password})

    threads = [threading.Thread(target=run, daemon=True) for _ in range(32)]
    for t in threads:
        t.start()
    return threads


def run_attack(exe, folder, name):
    extra = []
    nofile = None
    if name == "descriptors":
        # A soft limit of open files far under what the connections need, as a unit without
        # LimitNOFILE leaves it.
        extra = ["--threads", "32", "--max-connections", "1000"]
        nofile = 512
    server = Server(exe, folder, extra, nofile)
    try:
        prober = Prober(server.port)
        peak = Peak(server.proc.pid)
        start_rss = rss_kib(server.proc.pid)
        time.sleep(3)
        stop = threading.Event()
        log_before = server.log_size()
        prober.phase = "durante"
        attack = {"chunked": chunked_attack, "slow": slow_attack,
                  "descriptors": lambda server, stop: slow_attack(server, stop, 1000, 10),
                  "replies": replies_attack,
                  "idle": mixed_load}[name]
        threads = attack(server, stop)
        time.sleep(SECONDS)
        log_growth = server.log_size() - log_before
        stop.set()
        for t in threads:
            t.join(30)
        prober.phase = "después"
        time.sleep(5)
        prober.stop()
        peak.stop()
        print(f"{name}: memoria al empezar {start_rss // 1024} MiB, pico {peak.peak // 1024} MiB,"
              f" al final {rss_kib(server.proc.pid) // 1024} MiB; log +{log_growth // 1024} KiB;"
              f" carga {os.getloadavg()[0]:.1f}")
        print(prober.report())
    finally:
        server.stop()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = sys.argv[1]
    names = sys.argv[2:] or ["chunked", "slow", "descriptors", "replies", "idle"]
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            run_attack(exe, folder, name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
