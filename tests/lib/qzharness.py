"""Start and stop the real qzgfxsvr binary for end-to-end tests.

A `Server` runs the binary named by QZ_SERVER with `-file <tmpdir>/display`
and any extra arguments, waits until the display file holds a complete line,
and reads the display name ("host:N.0" or ":N.0") and number from it. The
server searches display numbers 1 to 255 itself, so tests running in
parallel each end up on their own number. Standard error goes to a log file
that a failing test prints.

Some checks need a machine of their own: every TCP port held, a services or
hosts file bind-mounted in place. `run_isolated` re-runs one function of the
calling test module inside private mount and network namespaces (`unshare`),
with loopback up and a private /tmp/.X11-unix, so nothing it does reaches the
machine's own /etc or the servers of other tests. Inside it, `etc_file`
creates files under /etc on a scratch layer (a display's hosts file), and
`PeerNamespace` joins a second network namespace through a veth pair, in
which functions of the test module run as a remote client.
"""

import contextlib
import ctypes
import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest

import rawx

SERVER = os.environ.get("QZ_SERVER", "")
# The test-only server that also starts the older extensions.
LEGACY_SERVER = os.environ.get("QZ_LEGACY_SERVER", "")
BUILD_DIR = os.environ.get("QZ_BUILD_DIR", "")
UNIX_DIR = "/tmp/.X11-unix"
TCP_BASE = 6000

DISPLAY_LINE = re.compile(r"^(?P<host>[^:\n]*):(?P<number>\d+)\.0\n$")
# The first line of a sanitizer build's report: a leak found at exit, a
# memory fault, undefined behaviour, or the leak checker unable to run.
SANITIZER_REPORT = re.compile(
    r"^==\d+==(ERROR: \w+Sanitizer|\w+Sanitizer has encountered a fatal error)|: runtime error: ", re.M)

# Exit status an isolated function uses to report that it skipped itself.
_SKIP_STATUS = 77
_INNER_FLAG = "--qz-inner"
_PEER_FLAG = "--qz-peer"


class HarnessError(Exception):
    """The server did not start or stop as the harness expected."""


def require_server(testcase=None):
    """Skip (or fail outside unittest) when QZ_SERVER names no executable."""
    if SERVER and os.access(SERVER, os.X_OK):
        return
    message = "QZ_SERVER does not name the built server (%r)" % SERVER
    if testcase is not None:
        testcase.skipTest(message)
    raise unittest.SkipTest(message)


def log_directory():
    """Where server logs are kept: under the build tree when known."""
    if BUILD_DIR and os.path.isdir(BUILD_DIR):
        path = os.path.join(BUILD_DIR, "e2e-logs")
        os.makedirs(path, exist_ok=True)
        return path
    return tempfile.gettempdir()


def parse_display_file(text):
    """(host, number) from the text of a display file, or None."""
    match = DISPLAY_LINE.match(text)
    if not match:
        return None
    return match.group("host"), int(match.group("number"))


def unix_path(number):
    return "%s/X%d" % (UNIX_DIR, number)


def tcp_port(number):
    return TCP_BASE + number


def wait_until(predicate, timeout, interval=0.02):
    """Poll predicate until it returns a true value; return that value or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def build_c_client(testcase, name, source):
    """Compiles a C client program of libX11 and libXext from source into a
    directory removed after the test, and returns its path. The setup script
    installs the compiler and the libraries, so a program that does not
    build fails the test."""
    compiler = shutil.which("cc")
    if not compiler:
        testcase.fail("no C compiler")
    tmp = tempfile.mkdtemp(prefix="qz-%s-" % name)
    testcase.addCleanup(shutil.rmtree, tmp, True)
    program = os.path.join(tmp, name)
    with open(program + ".c", "w") as f:
        f.write(source)
    built = subprocess.run([compiler, "-std=c99", "-o", program, program + ".c", "-lXext", "-lX11"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        testcase.fail("the %s client does not build: %s" % (name, built.stderr[-500:]))
    return program


def sanitized(pid):
    """Whether a process is a sanitizer build (its freed memory is held in
    quarantine, so its resident size says nothing about leaks)."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def descriptor_count(pid):
    """The descriptors a process holds now."""
    return len(os.listdir("/proc/%d/fd" % pid))


def settled_descriptor_count(pid, timeout=10):
    """The descriptors a process holds once the count has stayed the same
    for three looks in a row: a server that has just written its display
    file may still hold the short-lived socket of its gateway notice."""
    seen = []

    def settled():
        seen.append(descriptor_count(pid))
        return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]

    wait_until(settled, timeout)
    return seen[-1]


def _status_kb(pid, field):
    """A field of a process's status file that counts KB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise HarnessError("no %s for process %d" % (field, pid))


def resident_kb(pid):
    """The resident set size of a process in KB (VmRSS)."""
    return _status_kb(pid, "VmRSS")


class RoundTripWatch:
    """A second client that makes GetInputFocus round trips on its own
    connection, one after another in a thread, while a test attacks the
    server from another: `worst` is the longest round trip seen, and
    `trips` their number.

        with RoundTripWatch(server) as watch:
            ...attack...
        self.assertLess(watch.worst, bound)
    """

    def __init__(self, server, timeout=60.0):
        self.connection = rawx.Connection.unix(server.number)
        if self.connection.handshake().status != 1:
            raise HarnessError("the watching client was refused")
        self.timeout = timeout
        self.worst = 0.0
        self.trips = 0
        self.failure = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        try:
            while not self._stop.is_set():
                start = time.monotonic()
                self.connection.sync(timeout=self.timeout)
                self.worst = max(self.worst, time.monotonic() - start)
                self.trips += 1
        except Exception as e:  # reported by stop()
            self.failure = e

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Ends the round trips (after the one under way) and closes the
        connection; answers the worst round trip, or raises what made one
        fail. Stopping again answers the same."""
        if not self._stop.is_set():
            self._stop.set()
            self._thread.join(self.timeout + 5)
            self.connection.close()
        if self.failure:
            raise HarnessError("a round trip of the watching client failed: %r" % self.failure)
        return self.worst


def peak_resident_kb(pid):
    """The largest resident set size a process has had, in KB (VmHWM)."""
    return _status_kb(pid, "VmHWM")


def cpu_seconds(pid):
    """User and system CPU time a process has used, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def can_connect_tcp(port, host="127.0.0.1", timeout=2.0):
    with contextlib.closing(socket.socket(socket.AF_INET, socket.SOCK_STREAM)) as s:
        s.settimeout(timeout)
        try:
            s.connect((host, port))
            return True
        except OSError:
            return False


def can_connect_unix(path, timeout=2.0):
    with contextlib.closing(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)) as s:
        s.settimeout(timeout)
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def _set_parent_death_signal(signum):
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signum, 0, 0, 0)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def strace_prefix(trace, *filters):
    """strace in front of the server, writing to `trace`. The leak checker
    of a sanitizer build stops the process with ptrace, which strace holds
    already: it is off for the traced server."""
    options = os.environ.get("ASAN_OPTIONS")
    no_leak_check = (options + ":" if options else "") + "detect_leaks=0"
    prefix = ["strace", "-f", "-qq", "-E", "ASAN_OPTIONS=" + no_leak_check]
    for f in filters:
        prefix += ["-e", f]
    return prefix + ["-o", trace]


def signal_traced(server, signum):
    """Sends the signal to a server started under strace_prefix: to the
    server itself, strace's only child."""
    with open("/proc/%d/task/%d/children" % (server.pid, server.pid)) as f:
        os.kill(int(f.read().split()[0]), signum)


class Server:
    """One run of the server binary.

    args: extra command-line arguments.
    display_file: path for -file; None puts it in the server's own temporary
        directory, False passes no -file at all.
    smart_parent: start the server with SIGUSR1 ignored, so that it signals
        this process once its listeners exist and at every reset.
    prefix: command words put before the binary (for example an `unshare`
        line ending in a shell `exec`); the process keeps the same id.
    nofile: soft and hard limit of open descriptors for the server.
    inherited: descriptors of this process the server inherits, at the
        same numbers (as from a launcher that leaks them).
    binary: the executable to run; None runs QZ_SERVER (LEGACY_SERVER names
        the test-only server with the older extensions).
    """

    def __init__(self, args=(), *, display_file=None, smart_parent=False,
                 prefix=(), nofile=None, inherited=(), name=None, binary=None):
        require_server()
        self.binary = binary or SERVER
        self.args = list(args)
        self.smart_parent = smart_parent
        self.prefix = list(prefix)
        self.nofile = nofile
        self.inherited = tuple(inherited)
        self.tmpdir = tempfile.mkdtemp(prefix="qz-e2e-")
        if display_file is None:
            display_file = os.path.join(self.tmpdir, "display")
        self.display_file = display_file or None
        label = name or "server"
        self.log_path = os.path.join(
            log_directory(), "%s-%d-%d.log" % (label, os.getpid(), id(self) & 0xFFFFFF))
        self.proc = None
        self.host = None
        self.number = None
        self.display_name = None
        self.returncode = None
        self._checked = False

    # -- start -------------------------------------------------------------

    def command(self):
        cmd = self.prefix + [self.binary]
        if self.display_file:
            cmd += ["-file", self.display_file]
        return cmd + self.args

    def _child_setup(self):
        # A test process that dies (a ctest timeout) takes its server along.
        _set_parent_death_signal(signal.SIGKILL)
        if self.smart_parent:
            signal.signal(signal.SIGUSR1, signal.SIG_IGN)
        else:
            signal.signal(signal.SIGUSR1, signal.SIG_DFL)
        if self.nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.nofile, self.nofile))

    def spawn(self):
        """Start the process without waiting for anything."""
        log = open(self.log_path, "wb")
        try:
            self.proc = subprocess.Popen(
                self.command(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=self._child_setup, close_fds=True, pass_fds=self.inherited)
        finally:
            log.close()
        return self

    def start(self, timeout=30.0):
        """Start and wait until the display file holds the display name."""
        if self.display_file is None:
            raise HarnessError("start() needs a display file; use spawn()")
        self.spawn()
        if not self.wait_for_display_file(timeout):
            self.kill()
            raise HarnessError("no display file within %.0f s\n%s" % (timeout, self.describe()))
        return self

    def read_display_file(self):
        try:
            with open(self.display_file, "r", encoding="latin-1") as f:
                return f.read()
        except OSError:
            return None

    def wait_for_display_file(self, timeout):
        """True once the file holds one complete display line; fails early
        when the process exits first."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.read_display_file()
            if text and text.endswith("\n"):
                parsed = parse_display_file(text)
                if parsed is None:
                    raise HarnessError("display file holds %r\n%s" % (text, self.describe()))
                self.host, self.number = parsed
                self.display_name = text[:-1]
                return True
            if self.proc.poll() is not None:
                self.returncode = self.proc.returncode
                raise HarnessError("server exited with status %s before writing the display "
                                   "file\n%s" % (self.returncode, self.describe()))
            time.sleep(0.02)
        return False

    # -- what it offers ----------------------------------------------------

    @property
    def pid(self):
        return self.proc.pid

    @property
    def tcp_port(self):
        return tcp_port(self.number)

    @property
    def unix_path(self):
        return unix_path(self.number)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def serves_another_client(self, timeout=30.0):
        """Whether a new client is accepted, its GetInputFocus is answered
        and the server still runs afterwards: the liveness check after a
        heavy request. A check, not a timing: give a generous timeout."""
        with rawx.Connection.unix(self.number, timeout=timeout) as other:
            if other.handshake(timeout=timeout).status != 1:
                return False
            other.sync(timeout)
        return self.alive()

    # -- stop --------------------------------------------------------------

    def send_signal(self, signum):
        if self.alive():
            os.kill(self.proc.pid, signum)

    def wait(self, timeout=30.0):
        """Exit status, or None when the process is still running."""
        try:
            self.returncode = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.returncode

    def stop(self, signum=signal.SIGTERM, timeout=30.0):
        """Send the signal and return the exit status (negative: killed by
        that signal). A server that does not exit in time is killed and
        HarnessError is raised."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signum)
            if self.wait(timeout) is None:
                self.kill()
                raise HarnessError("server ignored signal %d for %.0f s\n%s"
                                   % (signum, timeout, self.describe()))
        self.returncode = self.proc.returncode
        return self.returncode

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc is not None:
            self.returncode = self.proc.returncode

    def close(self):
        """Stop the server if it still runs and drop its temporary files.
        Raises HarnessError, once, when the server stopped here exits with
        a status other than 0 or when its log holds a sanitizer's report
        (a leak found at exit among them), so that a test which never
        looks at either still fails on them."""
        status = None
        if self.proc is not None and self.proc.poll() is None:
            try:
                status = self.stop(timeout=10.0)
            except HarnessError:
                pass
        shutil.rmtree(self.tmpdir, ignore_errors=True)
        if self.proc is None or self._checked:
            return
        self._checked = True
        if status not in (None, 0):
            raise HarnessError("server exited with status %s at SIGTERM\n%s" % (status, self.describe()))
        if SANITIZER_REPORT.search(self.log()):
            raise HarnessError("sanitizer report in the server log\n%s" % self.describe())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.close()
        except HarnessError:
            # A test that failed already keeps its own failure.
            if exc[0] is None:
                raise
        return False

    # -- log ---------------------------------------------------------------

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def describe(self):
        state = "running" if self.alive() else "exit status %s" % (
            self.proc.returncode if self.proc else None)
        text = self.log()
        if len(text) > 8000:
            text = "...\n" + text[-8000:]
        return "command: %s\nstate: %s\nlog %s:\n%s" % (
            " ".join(self.command()), state, self.log_path, text)


class SharedServer(unittest.TestCase):
    """Test cases sharing one server, started before the first test and
    stopped after the last.

    server_name labels the log; server_binary None runs QZ_SERVER;
    server_args are extra command-line arguments. server_end is how the
    server goes after the last test: "checked" stops it and fails on an exit
    status other than 0, "close" ends it with Server.close (which fails on
    that and on a sanitizer's report), "stop" only stops it.

    start_server starts it and server_started runs next; when a set-up step
    raises (a SkipTest among them), the server is stopped before the
    exception goes on."""

    server_name = None
    server_binary = None
    server_args = ()
    server_end = "checked"

    @classmethod
    def start_server(cls):
        return Server(cls.server_args, name=cls.server_name, binary=cls.server_binary).start()

    @classmethod
    def server_started(cls):
        """Runs once the server is up: the class's own set-up."""

    @classmethod
    def set_up_with_server(cls):
        cls.server_started()

    @classmethod
    def abandon_set_up(cls):
        with contextlib.suppress(HarnessError):
            if cls.server_end == "close":
                cls.server.close()
            else:
                cls.server.stop()

    @classmethod
    def end_server(cls):
        if cls.server_end == "close":
            cls.server.close()
            return
        status = cls.server.stop()
        if cls.server_end == "checked" and status != 0:
            raise AssertionError("server exit status %s\n%s" % (status, cls.server.describe()))

    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_server()
        try:
            cls.set_up_with_server()
        except BaseException:
            cls.abandon_set_up()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.end_server()


class ServerWithKeeper(SharedServer):
    """A shared server and one connection to it, the keeper, held open from
    before the first test to after the last: the server resets when its
    last client leaves, and a test connecting during that reset would be
    closed.

    keeper_attribute names the class attribute that holds the keeper.
    Hooks, in order: start_server, server_started (before the keeper
    connects), open_keeper (a python-xlib Display by default),
    keeper_opened; at the end closing (while the keeper is still held),
    close_keeper, then the server ends. When a set-up step raises, the
    keeper opened so far is closed and the server stopped."""

    keeper_attribute = "keeper"

    @classmethod
    def open_keeper(cls):
        from Xlib import display
        return display.Display(":%d" % cls.server.number)

    @classmethod
    def keeper_opened(cls):
        """Runs once the keeper is held: the class's own set-up."""

    @classmethod
    def closing(cls):
        """Runs after the last test, while the keeper is still held."""

    @classmethod
    def close_keeper(cls):
        getattr(cls, cls.keeper_attribute).close()

    @classmethod
    def set_up_with_server(cls):
        cls._opened_keeper = None
        cls.server_started()
        cls._opened_keeper = cls.open_keeper()
        setattr(cls, cls.keeper_attribute, cls._opened_keeper)
        cls.keeper_opened()

    @classmethod
    def abandon_set_up(cls):
        if cls.__dict__.get("_opened_keeper") is not None:
            with contextlib.suppress(Exception):
                cls._opened_keeper.close()
        super().abandon_set_up()

    @classmethod
    def tearDownClass(cls):
        cls.closing()
        cls.close_keeper()
        cls.end_server()


class SignalCounter:
    """Counts the signals of one kind this process receives (for the ready
    signal the server sends to a parent that ignored SIGUSR1)."""

    def __init__(self, signum=signal.SIGUSR1):
        self.signum = signum
        self.count = 0
        self._previous = None

    def _handler(self, signum, frame):
        self.count += 1

    def __enter__(self):
        self._previous = signal.signal(self.signum, self._handler)
        return self

    def __exit__(self, *exc):
        signal.signal(self.signum, self._previous)
        return False

    def wait_for(self, count, timeout):
        return wait_until(lambda: self.count >= count, timeout) is not None


class PortHolder:
    """Listening TCP sockets on 0.0.0.0 for a set of ports, so the server's
    bind on them fails with "address in use"."""

    def __init__(self, ports):
        self.sockets = []
        try:
            for port in ports:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.sockets.append(s)
                # A port just left by an earlier server may still have
                # connections in TIME_WAIT; a listening socket conflicts with
                # the server's bind all the same.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("0.0.0.0", port))
                s.listen(1)
        except OSError:
            self.close()
            raise

    def close(self):
        for s in self.sockets:
            s.close()
        self.sockets = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class NoticeListener:
    """A TCP listener standing in for the gateway: collects every notice
    (all bytes of one connection, up to its end) in arrival order."""

    def __init__(self, address="0.0.0.0"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.notices = []
        self._lock = threading.Condition()
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop:
            ready, _, _ = select.select([self.sock], [], [], 0.1)
            if not ready:
                continue
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            data = bytearray()
            conn.settimeout(10.0)
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            conn.close()
            with self._lock:
                self.notices.append(bytes(data))
                self._lock.notify_all()

    def wait_for(self, count, timeout=15.0):
        """The first `count` notices, or None when fewer arrived in time."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.notices) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)
            return list(self.notices[:count])

    def close(self):
        self._stop = True
        self._thread.join(2.0)
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def parse_notice(data):
    """Split a gateway notice into its words and display name; None when its
    two length words or the final zero byte do not match its size."""
    if len(data) < 45:
        return None
    words = [int.from_bytes(data[i:i + 4], "big") for i in range(0, 44, 4)]
    name_length = words[10]
    if words[0] != len(data) - 4 or name_length != len(data) - 44 or data[-1] != 0:
        return None
    return {"words": words, "count": words[8], "name": data[44:-1].decode("latin-1")}


NOTICE_CONSTANTS = {1: 4, 2: 3, 3: 1, 4: 25, 5: 4, 6: 2, 7: 1, 9: 2}
FAILURE_MARK = 0xFFFFFFFF


# -- private namespaces ------------------------------------------------------

_scratch = []
# Set only in a process that run_isolated started inside its own namespaces:
# bind mounts anywhere else would change the machine's own files.
_inside_namespace = False
_inside_uts_namespace = False
_inside_net_namespace = False
# Mounts made on scratch directories, unmounted before those are removed.
_scratch_mounts = []
_etc_layer = None


def scratch_directory():
    """A temporary directory removed when the isolated function ends."""
    path = tempfile.mkdtemp(prefix="qz-ns-")
    _scratch.append(path)
    return path


def bind_file(text, target, workdir=None):
    """Bind-mount a file with the given text over target. Only call this
    inside a private mount namespace."""
    if not _inside_namespace:
        raise HarnessError("bind_file outside a private mount namespace")
    path = os.path.join(workdir or scratch_directory(), os.path.basename(target) + ".qz")
    with open(path, "w") as f:
        f.write(text)
    subprocess.run(["mount", "--bind", path, target], check=True)
    return path


def hostname_is_loopback():
    """True when this host's name resolves to a 127.x address."""
    try:
        return socket.gethostbyname(socket.gethostname()).startswith("127.")
    except OSError:
        return False


def services_with(name_port_lines):
    """The machine's services file with extra lines appended."""
    try:
        with open("/etc/services") as f:
            text = f.read()
    except OSError:
        text = ""
    if text and not text.endswith("\n"):
        text += "\n"
    return text + "".join(line + "\n" for line in name_port_lines)


def services_without(name):
    """The machine's services file with every line naming `name` dropped."""
    try:
        with open("/etc/services") as f:
            lines = f.readlines()
    except OSError:
        lines = []
    return "".join(l for l in lines if name not in l.split("#")[0].split())


def _prepare_namespace(net):
    """Inside fresh namespaces: loopback up, a private socket directory and,
    when the host name does not resolve to loopback, a hosts file that makes
    it do so."""
    if net:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", UNIX_DIR], check=True)
    if net and not hostname_is_loopback():
        bind_file("127.0.0.1 localhost %s\n" % socket.gethostname(), "/etc/hosts")


def _mount_points():
    """The mount points of this mount namespace."""
    points = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            field = line.split()[4]
            points.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field))
    return points


def writable_etc():
    """Inside a private mount namespace: lay a scratch layer (overlay on a
    private tmpfs) over /etc, so files can be created there, such as a
    display's hosts file, which does not exist to bind-mount over. The
    machine's own /etc is never written; files bind-mounted over /etc
    entries before keep the contents they showed."""
    global _etc_layer
    if not _inside_namespace:
        raise HarnessError("writable_etc outside a private mount namespace")
    if _etc_layer:
        return _etc_layer
    shown = {}
    for path in _mount_points():
        if os.path.dirname(path) == "/etc" and os.path.isfile(path):
            with open(path, "rb") as f:
                shown[os.path.basename(path)] = f.read()
    base = scratch_directory()
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", base], check=True)
    _scratch_mounts.append(base)
    upper, work = os.path.join(base, "upper"), os.path.join(base, "work")
    os.mkdir(upper)
    os.mkdir(work)
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    "lowerdir=/etc,upperdir=%s,workdir=%s" % (upper, work), "/etc"], check=True)
    _scratch_mounts.insert(0, "/etc")
    for name, data in shown.items():
        with open(os.path.join("/etc", name), "wb") as f:
            f.write(data)
    _etc_layer = base
    return base


def etc_file(name, text):
    """Create or replace /etc/<name> with text on the scratch layer of
    `writable_etc`; None for text removes the file. Returns the path."""
    writable_etc()
    path = os.path.join("/etc", name)
    if text is None:
        if os.path.lexists(path):
            os.remove(path)
    else:
        with open(path, "w") as f:
            f.write(text)
    return path


class PeerNamespace:
    """A second network namespace joined to this one by a veth pair, for a
    client on another machine: this side of the pair has `local_address`,
    the peer side `peer_address` (both in one /24). Only inside the private
    network namespace of run_isolated (net=True). `call` runs a function of
    the test module inside the peer namespace and returns its result."""

    def __init__(self, local_address="10.213.0.1", peer_address="10.213.0.2", name="qzpeer"):
        if not _inside_net_namespace:
            raise HarnessError("PeerNamespace outside a private network namespace")
        self.local_address = local_address
        self.peer_address = peer_address
        here, there = name + "0", name + "1"
        subprocess.run(["ip", "link", "add", here, "type", "veth", "peer", "name", there], check=True)
        subprocess.run(["ip", "addr", "add", local_address + "/24", "dev", here], check=True)
        subprocess.run(["ip", "link", "set", here, "up"], check=True)
        # The namespace lives as long as this process sleeps in it.
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"],
                                       preexec_fn=lambda: _set_parent_death_signal(signal.SIGKILL))
        own = os.readlink("/proc/self/ns/net")
        moved = wait_until(lambda: self._namespace() not in (None, own), 10)
        if not moved:
            self.close()
            raise HarnessError("peer namespace did not appear")
        subprocess.run(["ip", "link", "set", there, "netns", str(self.holder.pid)], check=True)
        self.run(["ip", "link", "set", "lo", "up"])
        self.run(["ip", "addr", "add", peer_address + "/24", "dev", there])
        self.run(["ip", "link", "set", there, "up"])

    def _namespace(self):
        try:
            return os.readlink("/proc/%d/ns/net" % self.holder.pid)
        except OSError:
            return None

    def command(self, args):
        return ["nsenter", "-t", str(self.holder.pid), "-n"] + list(args)

    def run(self, args, **kw):
        return subprocess.run(self.command(args), check=True, **kw)

    def call(self, module_file, function, *args, timeout=60):
        """function(*args) of the test module, run in the peer namespace;
        arguments and result travel as JSON."""
        done = subprocess.run(
            self.command([sys.executable, os.path.abspath(module_file), _PEER_FLAG, function,
                          json.dumps(list(args))]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if done.returncode != 0:
            raise HarnessError("%s failed in the peer namespace (status %d)\n%s" % (
                function, done.returncode, done.stderr.decode("latin-1")))
        return json.loads(done.stdout.decode("latin-1"))

    def close(self):
        if self.holder.poll() is None:
            self.holder.kill()
        self.holder.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def set_hostname(name):
    """Inside a private UTS and mount namespace: take this host name and a
    hosts file that resolves it to loopback."""
    if not _inside_uts_namespace:
        raise HarnessError("set_hostname outside a private host-name namespace")
    subprocess.run(["hostname", name], check=True)
    bind_file("127.0.0.1 localhost %s\n" % name, "/etc/hosts")


def run_isolated(testcase, module_file, function, *, net=True, uts=False, timeout=300):
    """Run `function(tc)` of the test module inside private mount (and, when
    net is true, network; when uts is true, host-name) namespaces and fail the
    test when it fails there. tc is a plain unittest.TestCase for its assert
    methods."""
    require_server(testcase)
    os.makedirs(UNIX_DIR, mode=0o1777, exist_ok=True)
    cmd = ["unshare", "-m"] + (["-n"] if net else []) + (["-u"] if uts else []) + [
        sys.executable, os.path.abspath(module_file), _INNER_FLAG, function,
        "1" if net else "0", "1" if uts else "0"]
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        testcase.fail("%s timed out in its namespace\n%s" % (
            function, (e.stdout or b"").decode("latin-1")))
    output = done.stdout.decode("latin-1")
    if done.returncode == _SKIP_STATUS:
        testcase.skipTest(output.strip().splitlines()[-1] if output.strip() else function)
    if done.returncode != 0:
        testcase.fail("%s failed in its namespace (status %d)\n%s" % (
            function, done.returncode, output))


def main():
    """Entry point of a test module: runs one isolated function when called
    by run_isolated, otherwise the module's unittest cases."""
    global _inside_namespace, _inside_uts_namespace, _inside_net_namespace
    if len(sys.argv) >= 4 and sys.argv[1] == _PEER_FLAG:
        # A function called by PeerNamespace.call: its result on stdout.
        module = sys.modules["__main__"]
        try:
            result = getattr(module, sys.argv[2])(*json.loads(sys.argv[3]))
        except BaseException:
            traceback.print_exc(file=sys.stderr)
            sys.stderr.flush()
            os._exit(1)
        sys.stdout.write(json.dumps(result))
        sys.stdout.flush()
        os._exit(0)
    if len(sys.argv) >= 5 and sys.argv[1] == _INNER_FLAG:
        function, net = sys.argv[2], sys.argv[3] == "1"
        module = sys.modules["__main__"]
        status = 0
        _inside_namespace = True
        _inside_uts_namespace = sys.argv[4] == "1"
        _inside_net_namespace = net
        try:
            _prepare_namespace(net)
            getattr(module, function)(unittest.TestCase())
        except unittest.SkipTest as e:
            print("skipped: %s" % e)
            status = _SKIP_STATUS
        except BaseException:
            traceback.print_exc(file=sys.stdout)
            status = 1
        # The bind mounts die with the namespace; their source files go now,
        # after the mounts on scratch directories are undone.
        for path in _scratch_mounts:
            subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL)
        for path in _scratch:
            shutil.rmtree(path, ignore_errors=True)
        sys.stdout.flush()
        os._exit(status)
    unittest.main()
