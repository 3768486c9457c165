"""Headless Chromium driven over the DevTools protocol on a pipe, and a static
web server for the pages it loads.

Chromium reads commands from fd 3 and writes answers and events to fd 4,
each a JSON text ended by a NUL character (--remote-debugging-pipe).
"""

import base64
import fcntl
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


def find_chromium():
    """The browser named by $CHROMIUM, or the first one on PATH."""
    named = os.environ.get("CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit("No Chromium found: install chromium or name it in $CHROMIUM")


class Site:
    """A folder served on 127.0.0.1 at a free port, for the life of the object."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


class Browser:
    """One headless Chromium with a profile of its own, for one page at a time."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="earth-chromium-")
        flags = [
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--remote-debugging-pipe",
            # WebGL on the CPU; --use-gl=swiftshader would turn it off.
            "--enable-unsafe-swiftshader",
            "--user-data-dir=" + self.profile,
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def wire_pipes():
            # Out of the way first, so that neither dup2 overwrites the other
            # pipe; dup2 leaves fds 3 and 4 open across exec.
            high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (commands_read, answers_write)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen(
            [find_chromium(), *flags, *extra_flags, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=wire_pipes, close_fds=False)
        os.close(commands_read)
        os.close(answers_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        self.target = None

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", session=False)
            except (OSError, RuntimeError):
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.answers, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, params=None, session=True):
        """Sends one command, to the page's session unless told otherwise, and
        returns its result; events that arrive meanwhile are kept."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error'].get('message')}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def open_page(self, width, height, ratio):
        """Opens a new tab with a viewport of width x height CSS pixels at the
        given device pixel ratio and attaches to it."""
        self.target = self.send("Target.createTarget", {"url": "about:blank"},
                                session=False)["targetId"]
        attached = self.send("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": ratio,
                   "mobile": False})
        self.send("Runtime.enable")
        self.send("Page.enable")

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (promises awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def wait_for(self, expression, seconds):
        """Polls until the expression is truthy, and returns its value; None
        when time runs out."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        return None

    def console_lines(self):
        """The texts the page's console.log and console.error received so far."""
        lines = []
        for event in self.events:
            if event.get("method") == "Runtime.consoleAPICalled":
                args = event["params"]["args"]
                lines.append(" ".join(str(arg.get("value", "")) for arg in args))
        return lines

    def screenshot(self, x, y, width, height):
        """The PNG bytes of a rectangle of the page, in CSS pixels, at the
        device's resolution."""
        shot = self.send("Page.captureScreenshot",
                         {"format": "png",
                          "clip": {"x": x, "y": y, "width": width, "height": height,
                                   "scale": 1}})
        return base64.b64decode(shot["data"])
