"""rowprofile view's server: who may ask it, what it answers, and that it stays up."""
import json
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

from viewrun import DEMO, ROWPROFILE, ViewServer, cli_csv, ramp16, run_shown_command, scratch, write_png16


class ViewServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch()
        d = cls.dir.name
        shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
        write_png16(os.path.join(d, "deep.png"), 37, 23, ramp16)
        with open(os.path.join(d, "broken.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot a picture at all")
        # A picture beside the listed ones that must stay out of reach.
        shutil.copy(DEMO, os.path.join(d, "secret.bmp"))
        cls.server = ViewServer(["demo.bmp", "deep.png", "broken.png"], d)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.dir.cleanup()

    def assertAnswers(self, status, reply, fragment):
        self.assertEqual(reply[0], status, reply[1])
        text = reply[1].decode()
        self.assertIn(fragment, text)
        self.assertEqual(text.count("\n"), 1, "one line: %r" % text)

    def assertStillUp(self):
        status, body, _ = self.server.get("/api/pictures")
        self.assertEqual(status, 200)
        self.assertEqual(len(json.loads(body)["pictures"]), 3)

    def test_only_the_token_and_a_loopback_host_are_let_in(self):
        s = self.server
        for path in ["/", "/api/pictures", "/api/profile"]:
            with self.subTest(path=path):
                self.assertAnswers(403, s.get(path, {"picture": 0, "row": 1}, token=False), "token")
                self.assertAnswers(403, s.get(path, {"picture": 0, "row": 1, "token": "0" * 32}),
                                   "token")
                self.assertAnswers(403, s.get(path, {"picture": 0, "row": 1,
                                                     "token": s.token[:-1]}), "token")
        # A page on another site that resolves its own name to 127.0.0.1 sends its own Host.
        for host in ["evil.example", "evil.example:%d" % s.port, "127.0.0.2:%d" % s.port,
                     "localhost:%d" % (s.port + 1), "localhost.evil.example"]:
            with self.subTest(host=host):
                self.assertAnswers(403, s.get("/api/pictures", host=host), "Host")
        for host in ["localhost", "LOCALHOST:%d" % s.port, "127.0.0.1:%d" % s.port]:
            with self.subTest(host=host):
                self.assertEqual(s.get("/api/pictures", host=host)[0], 200)
        status, body, headers = s.get("/")
        self.assertEqual(status, 200)
        self.assertIn(b'id="profile-csv"', body)
        self.assertEqual(headers["Referrer-Policy"], "no-referrer")

    def test_it_listens_on_loopback_only(self):
        listening = []
        for table in ["/proc/net/tcp", "/proc/net/tcp6"]:
            if not os.path.exists(table):
                continue
            with open(table) as f:
                for line in f.readlines()[1:]:
                    local, state = line.split()[1], line.split()[3]
                    address, port = local.split(":")
                    if state == "0A" and int(port, 16) == self.server.port:
                        listening.append(address)
        self.assertEqual(listening, ["0100007F"])  # 127.0.0.1, and nothing on IPv6

    def test_bad_requests_are_refused_with_a_reason_and_the_server_stays_up(self):
        cases = [
            ({"picture": 3, "row": 0}, 404, "no picture 3"),
            ({"picture": 99999999999999999999, "row": 0}, 400, "picture"),
            ({"picture": "../secret.bmp", "row": 0}, 400, "picture"),
            ({"picture": "-1", "row": 0}, 400, "picture"),
            ({"row": 0}, 400, "picture=N is missing"),
            ({"picture": 0}, 400, "one of row=Y"),
            ({"picture": 0, "row": 1, "column": 1}, 400, "one of row=Y"),
            ({"picture": 0, "row": 300}, 400, "outside the picture"),
            ({"picture": 0, "column": 400}, 400, "outside the picture"),
            ({"picture": 0, "line": "0,0,400,10"}, 400, "outside the picture"),
            ({"picture": 0, "row": "abc"}, 400, "is not a row"),
            ({"picture": 0, "row": "+1"}, 400, "is not a row"),
            ({"picture": 0, "line": "1,2,3"}, 400, "is not a segment"),
            ({"picture": 0, "line": "1,2,3,4,5"}, 400, "is not a segment"),
            ({"picture": 0, "row": 1, "width": 10**9}, 400, "not a width from 1 to 65535"),
            ({"picture": 0, "row": 1, "width": 0}, 400, "not a width"),
            ({"picture": 0, "row": 1, "channel": "alpha"}, 400, "not one of red"),
            ({"picture": 0, "row": 1, "path": "/etc/passwd"}, 400, "path is not a parameter"),
            ({"picture": 2, "row": 0}, 422, "broken.png"),
        ]
        for params, status, fragment in cases:
            with self.subTest(params=params):
                self.assertAnswers(status, self.server.get("/api/profile", params), fragment)
        for query, fragment in [("picture=0&row=1&row=2", "row is given twice"),
                                ("picture=0&row=1=7", "row=1=7 is not one name=value"),
                                ("picture=0=0&row=1", "is not one name=value"),
                                ("picture=0;row=1", "is not one name=value"),
                                ("picture=0&=1&row=1", "is not one name=value")]:
            with self.subTest(query=query):
                self.assertAnswers(400, self.server.get(
                    "/api/profile", raw_query="token=%s&%s" % (self.server.token, query)),
                    fragment)
        self.assertAnswers(404, self.server.get("/api/../../etc/passwd"), "not a page")
        self.assertAnswers(400, self.server.get("/api/pixels", {"picture": 0, "step": 0}), "step")
        self.assertStillUp()

    def test_a_picture_that_fails_leaves_the_others_working(self):
        pictures = json.loads(self.server.get("/api/pictures")[1])["pictures"]
        self.assertIn("error", pictures[2])
        self.assertNotIn("error", pictures[0])
        self.assertEqual((pictures[1]["width"], pictures[1]["height"], pictures[1]["maxValue"]),
                         (37, 23, 65535))

    def test_profiles_are_the_command_lines_csv(self):
        cases = [
            (0, {"row": 150}, ["--row", "150"]),
            (0, {"column": 399, "width": 7}, ["--column", "399", "--width", "7"]),
            (0, {"line": "3,290,396,4", "width": 4, "channel": "mean"},
             ["--line", "3,290,396,4", "--width", "4", "--channel", "mean"]),
            (0, {"row": "0007", "channel": "green"}, ["--row", "7", "--channel", "green"]),
            (1, {"line": "36,0,0,22", "width": 3}, ["--line", "36,0,0,22", "--width", "3"]),
            (1, {"column": 5, "channel": "red"}, ["--column", "5"]),
        ]
        names = ["demo.bmp", "deep.png"]
        # Twice: the first answer reads the file, later ones the picture kept in memory.
        for attempt in range(2):
            for picture, params, options in cases:
                with self.subTest(attempt=attempt, picture=picture, params=params):
                    expected = cli_csv(["--native"] + options + [names[picture]], self.dir.name)
                    status, body, _ = self.server.get("/api/profile",
                                                      dict(params, picture=picture))
                    self.assertEqual(status, 200, body)
                    p = json.loads(body)
                    self.assertEqual(p["csv"], expected)
                    self.assertEqual(p["command"],
                                     "rowprofile --native %s %s" % (" ".join(options),
                                                                     names[picture]))
                    self.assertEqual(run_shown_command(p["command"], self.dir.name), expected)
                    rows = [line.split(",") for line in expected.splitlines()[1:]]
                    self.assertEqual(p["value"], [float(r[-1]) for r in rows])
            if attempt == 0:
                self.wait_until_kept([0, 1])

    def wait_until_kept(self, pictures):
        deadline = time.monotonic() + 20
        for n in pictures:
            while not json.loads(self.server.get("/api/profile", {"picture": n, "row": 0})[1])[
                    "kept"]:
                self.assertLess(time.monotonic(), deadline, "picture %d was never kept" % n)
                time.sleep(0.02)

    def test_stripes_are_the_command_lines(self):
        cases = [
            (0, {"row": 150}, ["--row", "150"]),
            (0, {"line": "3,290,396,4", "width": 5, "prominence": "12.5"},
             ["--line", "3,290,396,4", "--width", "5"]),
            (1, {"column": 5}, ["--column", "5"]),
        ]
        names = ["demo.bmp", "deep.png"]
        for picture, params, options in cases:
            with self.subTest(params=params):
                stripes = ["--stripes"] + (["--prominence", params["prominence"]]
                                           if "prominence" in params else [])
                expected = cli_csv(["--native"] + options + stripes + [names[picture]],
                                   self.dir.name)
                status, body, _ = self.server.get("/api/profile",
                                                  dict(params, picture=picture, stripes=1))
                self.assertEqual(status, 200, body)
                p = json.loads(body)
                self.assertEqual(p["stripesCsv"], expected)
                self.assertEqual(run_shown_command(p["stripesCommand"], self.dir.name), expected)
                self.assertEqual(p["csv"], cli_csv(["--native"] + options + [names[picture]],
                                                   self.dir.name))
                rows = [line.split(",") for line in expected.splitlines()[1:]]
                self.assertEqual([(f["kind"], f["index"], f["position"]) for f in p["stripes"]],
                                 [(r[0], int(r[1]), float(r[2])) for r in rows])
                plot = cli_csv(["--native"] + options + stripes + ["--plot", "-",
                                                                    names[picture]], self.dir.name)
                self.assertEqual(self.server.get("/api/plot", dict(params, picture=picture,
                                                                   stripes=1))[1].decode(), plot)
        self.assertGreater(len(json.loads(self.server.get(
            "/api/profile", {"picture": 0, "row": 150, "stripes": 1})[1])["stripes"]), 3)
        for params, fragment in [({"stripes": 2}, "stripes=2 is not 0 or 1"),
                                 ({"prominence": 3}, "needs stripes=1"),
                                 ({"stripes": 1, "prominence": "-1"}, "not a prominence")]:
            with self.subTest(params=params):
                self.assertAnswers(400, self.server.get(
                    "/api/profile", dict(params, picture=0, row=150)), fragment)

    def test_the_plot_is_the_command_lines(self):
        for picture, params, options in [
                (1, {"column": 12, "width": 3}, ["--column", "12", "--width", "3"]),
                # The demo's colours are all grey: its channel is not named.
                (0, {"row": 3, "channel": "mean"}, ["--row", "3", "--channel", "mean"])]:
            with self.subTest(params=params):
                expected = cli_csv(["--native"] + options + ["--plot", "-",
                                   ["demo.bmp", "deep.png"][picture]], self.dir.name)
                status, body, headers = self.server.get("/api/plot", dict(params, picture=picture))
                self.assertEqual(status, 200)
                self.assertEqual(body.decode(), expected)
                self.assertEqual(headers["Content-Type"], "image/svg+xml")

    def test_answers_go_out_uncompressed(self):
        # Compressing them on the loopback took seconds for a long profile.
        for path, params in [("/", {}), ("/api/profile", {"picture": 0, "line": "0,0,396,290"}),
                             ("/api/plot", {"picture": 0, "row": 3}), ("/api/pictures", {}),
                             ("/api/profile", {"picture": 9, "row": 0})]:
            with self.subTest(path=path, params=params):
                _, _, headers = self.server.get(path, params)
                self.assertIsNone(headers["Content-Encoding"])

    def test_pixels_are_the_pictures_samples(self):
        status, body, headers = self.server.get("/api/pixels", {"picture": 1, "step": 2})
        self.assertEqual(status, 200)
        self.assertEqual((headers["X-Width"], headers["X-Height"], headers["X-Channels"]),
                         ("19", "12", "1"))
        values = [int.from_bytes(body[k:k + 2], "little") for k in range(0, len(body), 2)]
        self.assertEqual(values, [ramp16(x, y) for y in range(0, 23, 2) for x in range(0, 37, 2)])


class ViewLifeTest(unittest.TestCase):
    def test_a_picture_too_big_to_keep_is_said_and_still_served(self):
        with scratch() as d:
            shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
            server = ViewServer(["--memory", "0", "demo.bmp"], d)
            try:
                for _ in range(2):
                    p = json.loads(server.get("/api/profile", {"picture": 0, "row": 9})[1])
                    self.assertFalse(p["kept"])
                    self.assertIn("more than --memory", p["notKept"])
                    self.assertEqual(p["csv"], cli_csv(["--native", "--row", "9", "demo.bmp"], d))
            finally:
                status = server.stop()
            self.assertEqual(server.errors, "rowprofile: demo.bmp: it takes 1 MiB decoded, more "
                             "than --memory's 0 MiB: each profile reads the file\n")
            self.assertEqual(status, -signal.SIGINT)

    def test_the_least_recently_used_picture_makes_room(self):
        # Each copy of the demo takes 352 KiB decoded: two fit in 1 MiB, three do not.
        with scratch() as d:
            for name in "abc":
                shutil.copy(DEMO, os.path.join(d, name + ".bmp"))
            server = ViewServer(["--memory", "1", "a.bmp", "b.bmp", "c.bmp"], d)
            try:
                def kept(n):
                    return json.loads(server.get("/api/profile", {"picture": n, "row": 1})[1])[
                        "kept"]

                def wait_kept(n):
                    deadline = time.monotonic() + 20
                    while not kept(n):
                        self.assertLess(time.monotonic(), deadline, "picture %d never kept" % n)
                        time.sleep(0.02)
                wait_kept(0)
                wait_kept(1)
                wait_kept(2)  # a.bmp, the least recently used, made room
                self.assertEqual([kept(1), kept(2)], [True, True])
                self.assertFalse(kept(0))
                wait_kept(0)  # and b.bmp makes room for it again
                self.assertFalse(kept(1))
                p = json.loads(server.get("/api/profile", {"picture": 0, "column": 7})[1])
                self.assertEqual(p["csv"], cli_csv(["--native", "--column", "7", "a.bmp"], d))
            finally:
                server.stop()
            self.assertEqual(server.errors, "")

    def test_the_series_command_names_every_picture_and_the_list(self):
        # (view's arguments, the same run's arguments for the command line): names that look
        # like options are names, wherever they come.
        cases = [
            (["--files-from", "list", "--", "it's \"a b\".bmp"],
             ["it's \"a b\".bmp", "--files-from", "list"]),
            (["--", "--files-from"], ["--", "--files-from"]),
            (["--", "--null", "-deep.png"], ["--", "--null", "-deep.png"]),
            (["--files-from", "list", "--", "--null"], ["--files-from", "list", "--", "--null"]),
            # A list read from standard input is not there to read again: the pictures are named.
            (["--files-from", "-"], ["--", "-deep.png"]),
        ]
        for args, cli_args in cases:
            with self.subTest(args=args), scratch() as d:
                for name in ["it's \"a b\".bmp", "--files-from", "--null"]:
                    shutil.copy(DEMO, os.path.join(d, name))
                write_png16(os.path.join(d, "-deep.png"), 5, 4, ramp16)
                with open(os.path.join(d, "list"), "w") as f:
                    f.write("-deep.png\n")
                server = ViewServer(args, d, stdin="-deep.png\n" if "-" in args else None)
                try:
                    pictures = json.loads(server.get("/api/pictures")[1])
                    for n, picture in enumerate(pictures["pictures"]):
                        p = json.loads(server.get("/api/profile", {"picture": n, "row": 2})[1])
                        self.assertEqual(run_shown_command(p["command"], d), p["csv"])
                        self.assertEqual(p["csv"], cli_csv(["--native", "--row", "2", "--",
                                                            picture["name"]], d))
                        self.assertEqual(run_shown_command(p["series"], d),
                                         cli_csv(["--native", "--row", "2"] + cli_args, d))
                finally:
                    self.assertEqual(server.stop(), -signal.SIGINT)

    def test_open_hands_the_browser_a_private_page_not_the_token(self):
        # Any local user can read a program's arguments: the address, token and all, goes to the
        # browser in a file that only this user can read, removed when the server ends.
        with scratch() as d:
            shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
            bin_dir = os.path.join(d, "bin")
            os.mkdir(bin_dir)
            opener = os.path.join(bin_dir, "xdg-open")
            with open(opener, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > %s/args\n' % d +
                        'cat "$1" > %s/page\nstat -c %%a "$1" "${1%%/*}" > %s/modes\n' % (d, d))
            os.chmod(opener, 0o755)
            env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], TMPDIR=d)
            env.pop("XDG_RUNTIME_DIR", None)
            server = ViewServer(["--open", "demo.bmp"], d, env)
            try:
                def modes():
                    try:
                        with open(os.path.join(d, "modes")) as f:
                            return f.read().split()
                    except FileNotFoundError:
                        return []
                deadline = time.monotonic() + 20
                while len(modes()) < 2:
                    self.assertLess(time.monotonic(), deadline, "xdg-open never ran")
                    time.sleep(0.02)
                with open(os.path.join(d, "args")) as f:
                    args = f.read().splitlines()
                self.assertEqual(len(args), 1)
                self.assertNotIn(server.token, args[0])
                self.assertTrue(args[0].startswith(d + "/rowprofile-view-"), args[0])
                with open(os.path.join(d, "page")) as f:
                    self.assertIn('content="0;url=%s"' % server.address, f.read())
                self.assertEqual(modes(), ["600", "700"])
                self.assertTrue(os.path.exists(args[0]))
            finally:
                self.assertEqual(server.stop(), -signal.SIGINT)
            self.assertFalse(os.path.exists(os.path.dirname(args[0])))
            self.assertEqual(server.errors, "")
        # Without xdg-open the page is still served, and the address is there to open by hand.
        with scratch() as d:
            shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
            server = ViewServer(["--open", "demo.bmp"], d, dict(os.environ, PATH=d, TMPDIR=d))
            try:
                self.assertEqual(server.get("/api/pictures")[0], 200)
            finally:
                server.stop()
            self.assertEqual(server.errors, "rowprofile: cannot start xdg-open: open %s in a "
                             "browser\n" % server.address)
            self.assertEqual(os.listdir(d), ["demo.bmp"])

    def test_a_connection_holds_the_server_briefly_and_little(self):
        # Anyone on the machine can connect, without the token: a head that never ends, sent a
        # byte at a time or as a flood of header lines, is cut off in seconds and kilobytes.
        with scratch() as d:
            shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
            server = ViewServer(["demo.bmp"], d)
            try:
                status = "/proc/%d/status" % server.process.pid

                def resident():
                    with open(status) as f:
                        return int(f.read().split("VmRSS:")[1].split()[0]) // 1024
                before = resident()
                flood = socket.create_connection(("127.0.0.1", server.port))
                flood.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                with self.assertRaises(OSError):
                    for _ in range(200):  # 100 MB of header lines
                        flood.sendall(b"a:b\r\n" * 100000)
                flood.close()
                self.assertLess(resident() - before, 16)
                # Connections that trickle their heads a byte at a time are cut off in seconds.
                slow = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(3)]
                started = time.monotonic()
                while slow:
                    self.assertLess(time.monotonic() - started, 10)
                    for sock in list(slow):
                        try:
                            sock.sendall(b"G")
                        except OSError:
                            slow.remove(sock)
                            sock.close()
                    time.sleep(0.3)
                self.assertStillAnswers(server)
            finally:
                self.assertEqual(server.stop(), -signal.SIGINT)

    def test_an_answer_comes_whole_to_a_client_that_sent_more(self):
        # A second request, or a body, sent after the head and never read: closing with those
        # bytes unread would throw away the end of an answer still on its way.
        with scratch() as d:
            write_png16(os.path.join(d, "wide.png"), 1200, 700, ramp16)
            server = ViewServer(["wide.png"], d)
            try:
                sock = socket.create_connection(("127.0.0.1", server.port))
                sock.sendall(("GET /api/pixels?token=%s&picture=0&step=1 HTTP/1.1\r\n"
                              "Host: 127.0.0.1\r\n\r\n" % server.token).encode())
                time.sleep(0.1)
                sock.sendall(b"GET /api/pictures HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                time.sleep(1)  # a client slow to read
                sock.settimeout(20)
                answer = b""
                while True:
                    part = sock.recv(1 << 16)
                    if not part:
                        break
                    answer += part
                sock.close()
                head, _, body = answer.partition(b"\r\n\r\n")
                self.assertIn(b"200 OK", head.split(b"\r\n")[0])
                self.assertEqual(len(body), 1200 * 700 * 2)
            finally:
                server.stop()

    def assertStillAnswers(self, server):
        status, body, _ = server.get("/api/pictures")
        self.assertEqual(status, 200, body)

    def test_ctrl_c_ends_it_while_a_connection_trickles(self):
        # Another local user, without the token, sends a byte now and then: the request never
        # ends, and the worker reading it never stops on its own.
        with scratch() as d:
            shutil.copy(DEMO, os.path.join(d, "demo.bmp"))
            server = ViewServer(["demo.bmp"], d)
            sock = socket.create_connection(("127.0.0.1", server.port))
            stop = threading.Event()

            def trickle():
                while not stop.is_set():
                    try:
                        sock.sendall(b"A")
                    except OSError:
                        return
                    stop.wait(0.3)
            thread = threading.Thread(target=trickle)
            thread.start()
            try:
                time.sleep(0.5)
                started = time.monotonic()
                self.assertEqual(server.stop(), -signal.SIGINT)
                self.assertLess(time.monotonic() - started, 10)
            finally:
                stop.set()
                thread.join()
                sock.close()

    def test_a_name_that_is_not_utf8_is_refused(self):
        for args in [[b"\xff\xfe.bmp"], [b"--files-from", b"list\xff"],
                     [b"--files-from", b"list"]]:
            with self.subTest(args=args), scratch() as d:
                shutil.copy(DEMO, os.path.join(d.encode(), b"\xff\xfe.bmp"))
                for list_name in [b"list", b"list\xff"]:
                    with open(os.path.join(d.encode(), list_name), "wb") as f:
                        f.write(b"\xff\xfe.bmp\n")
                r = subprocess.run([ROWPROFILE.encode(), b"view"] + args, capture_output=True,
                                   cwd=d, timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.count(b"\n"), 1)
                self.assertIn(b"the name is not UTF-8 text", r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_usage_errors(self):
        for args, fragment in [([], "no PICTURE given"), (["-"], "not -"),
                               (["--port", "70000", "x.bmp"], "not a port"),
                               (["--bogus", "x.bmp"], "--bogus")]:
            with self.subTest(args=args):
                r = subprocess.run([ROWPROFILE, "view"] + args, capture_output=True, text=True,
                                   timeout=20)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.startswith("rowprofile: "), r.stderr)
                self.assertIn(fragment, r.stderr.splitlines()[0])


if __name__ == "__main__":
    unittest.main()
