"""Headless Chromium driven over the DevTools protocol on a pipe, and the
static web server for the pages it loads.

Chromium reads commands from fd 3 and writes answers and events to fd 4,
each a JSON text ended by a NUL character (--remote-debugging-pipe).
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The page's server, as tools/run-web.sh runs it: gzip where the browser
# takes it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
from web_server import Site  # noqa: E402,F401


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

    def open_page(self, width, height, ratio, mobile=False):
        """Opens a new tab with a viewport of width x height CSS pixels at the
        given device pixel ratio (a phone's, with its viewport tag honoured,
        when mobile) and attaches to it."""
        self.target = self.send("Target.createTarget", {"url": "about:blank"},
                                session=False)["targetId"]
        attached = self.send("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        self.set_viewport(width, height, ratio, mobile)
        self.send("Runtime.enable")
        self.send("Page.enable")

    def set_viewport(self, width, height, ratio, mobile=False, angle=0):
        """Resizes the tab's viewport; a phone turned by 90 degrees is in
        landscape."""
        orientation = {"type": "landscapePrimary" if angle else "portraitPrimary", "angle": angle}
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": ratio,
                   "mobile": mobile, "screenOrientation": orientation,
                   "screenWidth": width, "screenHeight": height})

    def close_page(self):
        """Closes the tab of open_page, if there is one, with its events."""
        if self.target:
            self.send("Target.closeTarget", {"targetId": self.target}, session=False)
        self.target = self.session = None
        self.events.clear()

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

    def screenshot(self, clip=None):
        """The PNG bytes of the viewport, or of the rectangle clip (x, y,
        width, height in CSS pixels), at the device's resolution."""
        params = {"format": "png"}
        if clip:
            x, y, width, height = clip
            params["clip"] = {"x": x, "y": y, "width": width, "height": height, "scale": 1}
        return base64.b64decode(self.send("Page.captureScreenshot", params)["data"])
