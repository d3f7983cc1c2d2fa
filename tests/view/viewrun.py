"""Starts `rowprofile view` for a test and runs the command line beside it."""
import os
import re
import shlex
import signal
import struct
import subprocess
import tempfile
import urllib.error
import urllib.parse
import urllib.request
import zlib

ROWPROFILE = os.environ.get("ROWPROFILE", "rowprofile")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(SOURCE, "demo", "stripes.bmp")


def write_png16(path, width, height, value):
    """A 16-bit grey PNG whose sample at (x, y) is value(x, y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += struct.pack(">H", value(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 16, 0, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def ramp16(x, y):
    """A 16-bit picture that uses a narrow band of levels, as a camera's dark frames do."""
    return 1000 + 3 * x + 7 * ((x // 8 + y // 8) % 2) * 40 + y


def cli_csv(args, cwd):
    """What the command line prints, as text."""
    return subprocess.run([ROWPROFILE] + args, cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def run_shown_command(line, cwd):
    """Runs a command line that the page shows, with the rowprofile under test."""
    words = shlex.split(line)
    assert words[0] == "rowprofile", line
    return cli_csv(words[1:], cwd)


BROWSER_ENCODINGS = "gzip, deflate, br"


class ViewServer:
    """`rowprofile view ARGS` in `cwd`, until stop()."""

    def __init__(self, args, cwd, env=None, stdin=None):
        """`stdin`: text for its standard input (a list given as --files-from -)."""
        self.process = subprocess.Popen([ROWPROFILE, "view"] + args, cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL if stdin is None else
                                        subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        if stdin is not None:
            self.process.stdin.write(stdin)
            self.process.stdin.close()
        line = self.process.stdout.readline()
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n", line)
        if not m:
            self.process.kill()
            raise AssertionError("rowprofile view printed %r; %s" %
                                 (line, self.process.stderr.read()))
        self.address = line.strip()
        self.port = int(m.group(1))
        self.token = m.group(2)

    def url(self, path, params=None, token=True):
        query = dict(params or {})
        if token:
            query.setdefault("token", self.token)
        return "http://127.0.0.1:%d%s?%s" % (self.port, path, urllib.parse.urlencode(query))

    def get(self, path, params=None, token=True, host=None, raw_query=None):
        """(status, body as bytes, headers) of a GET."""
        url = self.url(path, params, token)
        if raw_query is not None:
            url = "http://127.0.0.1:%d%s?%s" % (self.port, path, raw_query)
        # Asked as a browser asks, ready to take compressed answers.
        request = urllib.request.Request(url, headers={"Accept-Encoding": BROWSER_ENCODINGS})
        if host is not None:
            request.add_header("Host", host)
        try:
            with urllib.request.urlopen(request, timeout=30) as r:
                return r.status, r.read(), r.headers
        except urllib.error.HTTPError as e:
            return e.code, e.read(), e.headers

    def stop(self):
        """Ends it as Ctrl-C does; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        finally:
            self.errors = self.process.stderr.read()
            self.process.stdout.close()
            self.process.stderr.close()


def scratch():
    return tempfile.TemporaryDirectory(prefix="rowprofile-view-")
