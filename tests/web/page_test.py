"""The viewer's web page in headless Chromium, as a visitor meets it.

Usage: page_test.py SITE BAD_SITE SCREENSHOT
  SITE        the folder of the page's zip, unpacked
  BAD_SITE    the same page built with a texture the reader refuses
  SCREENSHOT  the desktop viewer's window (docs/screenshot.png)

Prints one line per case, PASS or FAIL with the reason, and exits with 1
when a case fails. The cases share one browser, each in a tab of its own,
but for those that need a browser started otherwise.
"""

import io
import os
import shutil
import sys
import tempfile
import time

from PIL import Image, ImageChops

from chromium import Browser, Site

# Loading the texture, the projection and the first frames take under a
# second here; a loaded machine gets far more.
FIRST_FRAME_SECONDS = 30


# The new page's document, not the blank one before it, with its body parsed.
LOADED = "location.protocol !== 'about:' && document.getElementById('message') !== null"

CANVAS_BOX = """(() => {
    const c = document.getElementById("canvas");
    const r = c.getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height, size: c.width,
            shown: getComputedStyle(c).display !== "none",
            scrollWidth: document.documentElement.scrollWidth,
            scrollHeight: document.documentElement.scrollHeight,
            innerWidth: innerWidth, innerHeight: innerHeight,
            scale: visualViewport.scale, ratio: devicePixelRatio};
})()"""

MESSAGE = 'document.getElementById("message").hidden ? "" : document.getElementById("message").innerText'


def phone(width, height):
    return {"width": width, "height": height, "mobile": True}


def screen_shot(browser):
    """The whole viewport at the device's resolution."""
    return Image.open(io.BytesIO(browser.screenshot())).convert("RGB")


def differing_pixels(one, other):
    if one.size != other.size:
        return f"{one.size[0]} x {one.size[1]} pixels against {other.size[0]} x {other.size[1]}"
    if ImageChops.difference(one, other).getbbox() is None:
        return None
    count = sum(1 for a, b in zip(one.getdata(), other.getdata()) if a != b)
    return f"{count} pixels differ"


def start(browser, url, width, height, ratio, mobile=False, prepare=None):
    browser.open_page(width, height, ratio, mobile)
    if prepare:
        prepare()
    browser.navigate(url)
    # The canvas takes the view's size when the program opens its window.
    if not browser.wait_for(f"{LOADED} && (document.getElementById('canvas').width > 1 || "
                            "document.body.dataset.exitStatus)", FIRST_FRAME_SECONDS):
        raise AssertionError("the program opened no window")
    return browser.evaluate(CANVAS_BOX)


def picture_problem(browser, reference):
    """What keeps the screen from showing the desktop window's picture, each
    of its pixels one whole block of device pixels and the rest black; None
    when it shows it. Waits for the first frames."""
    box = browser.evaluate(CANVAS_BOX)
    if not box["shown"]:
        return f"the page shows {browser.evaluate(MESSAGE)!r}"
    if box["size"] != reference.size[0]:
        return f"canvas of {box['size']} pixels, the desktop window {reference.size[0]}"
    ratio = box["ratio"]
    device_width = round(box["width"] * ratio)
    block = device_width // box["size"]
    if block * box["size"] != device_width:
        return f"the canvas covers {box['width'] * ratio} device pixels, not a whole block per pixel"
    left, top = round(box["x"] * ratio), round(box["y"] * ratio)
    expected = reference.resize((device_width,) * 2, Image.NEAREST)
    deadline = time.monotonic() + FIRST_FRAME_SECONDS
    while True:
        shot = screen_shot(browser)
        problem = differing_pixels(shot.crop((left, top, left + device_width, top + device_width)),
                                   expected)
        if problem is None:
            # Around it only black, nothing of the picture outside its box,
            around = shot.copy()
            around.paste((0, 0, 0), (left, top, left + device_width, top + device_width))
            # and the credit in its corner.
            credit = browser.evaluate("(() => { const c = document.getElementById('credit'); if (!c) return null; "
                                      "const r = c.getBoundingClientRect(); return [r.x, r.y, r.right, r.bottom]; })()")
            if credit:
                around.paste((0, 0, 0), tuple(round(v * ratio) for v in credit))
            if around.getbbox() is not None:
                return f"pixels outside the canvas are not black: {around.getbbox()}"
            return None
        if time.monotonic() > deadline:
            return f"at ({left}, {top}) device pixels: {problem}"
        time.sleep(0.1)


def expect_globe(browser, site, reference, ratio, viewport):
    """The screen shows the desktop window's picture with each of its
    pixels a whole block of device pixels (the largest the ratio allows)."""
    start(browser, site.url, viewport["width"], viewport["height"], ratio, viewport.get("mobile", False))
    return picture_problem(browser, reference)


def expect_turn(browser, site, reference):
    """A phone turned to landscape and back ends as it began: not zoomed,
    the layout as wide as the screen, the picture whole and pixel for
    pixel."""
    start(browser, site.url, 390, 844, 3, True)
    first = browser.evaluate(CANVAS_BOX)
    for width, height, angle in ((844, 390, 90), (390, 844, 0)):
        browser.set_viewport(width, height, 3, True, angle)
        time.sleep(0.3)
        now = browser.evaluate(CANVAS_BOX)
        if now["scale"] != 1 or now["innerWidth"] != width:
            return f"at {width} x {height}: zoomed to {now['scale']}, {now['innerWidth']} CSS pixels wide"
        problem = picture_problem(browser, reference)
        if problem:
            return f"at {width} x {height}: {problem}"
    last = browser.evaluate(CANVAS_BOX)
    if (last["x"], last["y"], last["width"]) != (first["x"], first["y"], first["width"]):
        return f"the canvas moved from {first} to {last}"
    return None


def expect_fitted(browser, site, width, height):
    """In a viewport smaller than the view, the whole canvas shows, square,
    filling the viewport's short side, with nothing to scroll."""
    box = start(browser, site.url, width, height, 1)
    side = min(width, height)
    if (box["width"], box["height"]) != (side, side):
        return f"canvas shown {box['width']} x {box['height']}, not {side} x {side}"
    if not (0 <= box["x"] and box["x"] + side <= width and 0 <= box["y"] and
            box["y"] + side <= height):
        return f"canvas at {box['x']}, {box['y']} leaves the viewport"
    if box["scrollWidth"] > width or box["scrollHeight"] > height:
        return f"the page scrolls: {box['scrollWidth']} x {box['scrollHeight']}"
    deadline = time.monotonic() + FIRST_FRAME_SECONDS
    while True:
        centre = screen_shot(browser).getpixel((width // 2, height // 2))
        if centre != (0, 0, 0):
            return None
        if time.monotonic() > deadline:
            return "the globe never showed"
        time.sleep(0.1)


# The browser's own keys, as Input.dispatchKeyEvent sends them: key, code,
# Windows key code and modifiers (1 Alt, 2 Ctrl).
BROWSER_KEYS = [
    ("F5", "F5", "F5", 116, 0),
    ("Ctrl+R", "r", "KeyR", 82, 2),
    ("Ctrl+L", "l", "KeyL", 76, 2),
    ("Ctrl+F", "f", "KeyF", 70, 2),
    ("Ctrl+=", "=", "Equal", 187, 2),
    ("Tab", "Tab", "Tab", 9, 0),
    ("F6", "F6", "F6", 117, 0),
    ("Alt+Left", "ArrowLeft", "ArrowLeft", 37, 1),
    ("F11", "F11", "F11", 122, 0),
]

# Listens after every listener the page has, on the window, so that it sees
# what they did with each key event.
WATCH_KEYS = """(() => {
    self.keyEvents = [];
    for (const type of ["keydown", "keypress", "keyup"]) {
        addEventListener(type, (event) => {
            self.keyEvents.push([type, event.key, event.defaultPrevented]);
        });
    }
})()"""


def expect_browser_keys(browser, site):
    """After a click on the globe, none of the browser's keys is cancelled,
    nor Ctrl and the wheel over it: each reaches the browser as on any
    page."""
    box = start(browser, site.url, 1100, 1100, 1)
    browser.evaluate(WATCH_KEYS)
    centre = {"x": box["x"] + box["width"] / 2, "y": box["y"] + box["height"] / 2}
    for kind in ("mousePressed", "mouseReleased"):
        browser.send("Input.dispatchMouseEvent", {"type": kind, "button": "left", "clickCount": 1, **centre})
    cancelled = []
    for name, key, code, key_code, modifiers in BROWSER_KEYS:
        browser.evaluate("self.keyEvents.length = 0")
        for kind in ("rawKeyDown", "keyUp"):
            browser.send("Input.dispatchKeyEvent",
                         {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": key_code,
                          "modifiers": modifiers})
        seen = browser.evaluate("self.keyEvents")
        if seen is None:
            # The browser acted on it with a page of its own (reload, back):
            # not cancelled. The next keys go to the page again.
            browser.close_page()
            start(browser, site.url, 1100, 1100, 1)
            browser.evaluate(WATCH_KEYS)
            continue
        if not seen or any(prevented for _, _, prevented in seen):
            cancelled.append(f"{name} {seen}")
    # Ctrl and the wheel over the globe: the browser's zoom.
    browser.evaluate("self.wheels = []; addEventListener('wheel', (e) => self.wheels.push(e.defaultPrevented), "
                     "{passive: false})")
    browser.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "deltaX": 0, "deltaY": -120,
                                              "modifiers": 2, **centre})
    wheels = browser.wait_for("self.wheels.length && self.wheels", 5)
    if wheels != [False]:
        cancelled.append(f"Ctrl+wheel {wheels}")
    return f"cancelled: {'; '.join(cancelled)}" if cancelled else None


def expect_pinch_zoom(browser, site):
    """On a touch screen at ratio 3, two fingers spread on the globe zoom the
    page in."""
    box = start(browser, site.url, 390, 844, 3, True)
    browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    x, y = box["x"] + box["width"] / 2, box["y"] + box["height"] / 2
    steps = 12

    def fingers(spread):
        return [{"x": x - spread, "y": y, "id": 1}, {"x": x + spread, "y": y, "id": 2}]
    browser.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": fingers(20)})
    for step in range(1, steps + 1):
        browser.send("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": fingers(20 + step * 10)})
        time.sleep(0.02)
    browser.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    scale = browser.wait_for("visualViewport.scale > 1.5 && visualViewport.scale", 5)
    if not scale:
        return f"visualViewport.scale stays {browser.evaluate('visualViewport.scale')}"
    return None


def expect_progress(browser, site):
    """Over a slow link, a line says from the first 100 ms what loads and how
    much of it has come, and goes with the first frame."""
    browser.open_page(1100, 1100, 1)
    browser.send("Network.enable")
    # 300 ms and 8 Mbit/s: slow enough to watch, quick enough for a test.
    browser.send("Network.emulateNetworkConditions",
                 {"offline": False, "latency": 300, "downloadThroughput": 1_000_000,
                  "uploadThroughput": 100_000})
    browser.navigate(site.url)
    line = ('(() => { const p = document.getElementById("progress"); '
            'return p.hidden ? "" : p.textContent; })()')
    first = browser.wait_for(f"{LOADED} && {line}", 10)
    if not first or "earth.data" not in first or " of " not in first:
        return f"the line is {first!r}"
    seen = [first]
    deadline = time.monotonic() + FIRST_FRAME_SECONDS
    while browser.evaluate("document.getElementById('canvas').width") <= 1:
        if time.monotonic() > deadline:
            return f"no frame; the line said {seen}"
        text = browser.evaluate(line)
        if text and text != seen[-1]:
            seen.append(text)
        time.sleep(0.05)
    if len(seen) < 3:
        return f"the line hardly moved: {seen}"
    after = browser.evaluate(line)
    if after:
        return f"with the globe the line still says {after!r}"
    return None


def expect_conventions(browser, site):
    """A first visit: every request answered, the icon found, at most 2.5 MB
    transferred; the canvas is a picture with a name, and the credit leads to
    the texture's notice."""
    start(browser, site.url, 1100, 1100, 1,
          prepare=lambda: (browser.send("Network.enable"), browser.send("Log.enable")))
    def asked():
        return [event["params"]["request"]["url"].rsplit("/", 1)[-1] for event in browser.events
                if event.get("method") == "Network.requestWillBeSent"]
    # The browser asks for the icon after the page has loaded.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and "icon.png" not in asked():
        browser.evaluate("0")
        time.sleep(0.05)
    errors = [event["params"]["entry"]["text"] + " " + event["params"]["entry"].get("url", "")
              for event in browser.events if event.get("method") == "Log.entryAdded" and
              event["params"]["entry"]["level"] == "error"]
    if errors or "icon.png" not in asked():
        return f"requests {asked()}, errors {errors}"
    sent = sum(event["params"]["encodedDataLength"] for event in browser.events
               if event.get("method") == "Network.loadingFinished")
    if sent > 2_500_000:
        return f"{sent} bytes transferred"
    tree = browser.send("Accessibility.getFullAXTree")["nodes"]
    images = [node.get("name", {}).get("value", "") for node in tree
              if node.get("role", {}).get("value") == "image"]
    if not any("Earth" in name for name in images):
        return f"the accessibility tree's images: {images}"
    notice = browser.evaluate("fetch(document.querySelector('#credit a').href).then(r => r.text())")
    if "NASA" not in browser.evaluate("document.getElementById('credit').innerText") or \
            "courtesy of NASA" not in notice:
        return "the credit does not lead to the texture's notice"
    return None


def expect_said(browser, url, expected, scripts=True):
    """The page says the sentence in words in place of the globe; it loads
    none of the viewer's files when it says so before loading."""
    browser.open_page(1100, 1100, 1)
    if not scripts:
        browser.send("Emulation.setScriptExecutionDisabled", {"value": True})
    browser.navigate(url)
    text = browser.wait_for(f"{LOADED} && document.body.innerText.includes({expected!r}) && "
                            "document.body.innerText", FIRST_FRAME_SECONDS)
    if not text:
        return f"the page says {browser.evaluate('document.body.innerText')!r}"
    if scripts and browser.evaluate("getComputedStyle(document.getElementById('canvas')).display") != "none":
        return "the canvas still shows"
    if url.startswith("file:"):
        loaded = browser.evaluate("performance.getEntriesByType('resource').map(e => e.name)")
        if any("earth." in name for name in loaded):
            return f"the page loaded {loaded}"
    return None


def expect_fatal_line(browser, site, line):
    """The program's fatal line takes the canvas's place in the page and goes
    to the console; the page learns the exit status 1."""
    start(browser, site.url, 1100, 1100, 1)
    status = browser.wait_for(f"{LOADED} && document.body.dataset.exitStatus", FIRST_FRAME_SECONDS)
    if status != "1":
        return f"exit status {status!r}, not '1'"
    shown = browser.evaluate(f'[{MESSAGE}, getComputedStyle(document.getElementById("canvas")).display]')
    if shown != [line, "none"]:
        return f"the page shows {shown!r}"
    first = line.split("\n")[0]
    if first not in browser.console_lines():
        return f"the console has {browser.console_lines()!r}"
    return None


def spoilt_sites(folder, work):
    """Copies of the site, each with one file missing or broken."""
    def copy(name, change):
        target = os.path.join(work, name)
        shutil.copytree(folder, target)
        change(target)
        return Site(target)

    def remove(file):
        return lambda target: os.remove(os.path.join(target, file))

    def truncate(file, size):
        def change(target):
            with open(os.path.join(target, file), "r+b") as opened:
                opened.truncate(size)
        return change

    def garble(file, text):
        def change(target):
            with open(os.path.join(target, file), "wb") as opened:
                opened.write(text)
        return change
    return {
        "no earth.data": copy("no-data", remove("earth.data")),
        "no earth.js": copy("no-js", remove("earth.js")),
        "no earth.wasm": copy("no-wasm", remove("earth.wasm")),
        "earth.data cut short": copy("short-data", truncate("earth.data", 100000)),
        "earth.wasm broken": copy("bad-wasm", garble("earth.wasm", b"\0asm\1\0\0\0garbage")),
        "earth.js broken": copy("bad-js", garble("earth.js", b"var Module = {;\n")),
    }


def main():
    site_folder, bad_folder, screenshot = sys.argv[1:4]
    reference = Image.open(screenshot).convert("RGB")
    site, bad_site = Site(site_folder), Site(bad_folder)
    work = tempfile.mkdtemp(prefix="earth-page-test-")
    spoilt = spoilt_sites(site_folder, work)
    index = "file://" + os.path.abspath(os.path.join(site_folder, "index.html"))
    renderer_line = "Error in CSDL::CreateRenderer : Couldn't find matching render driver"
    fetch_failed = "The viewer could not fetch {}: the server answered 404 Not Found."
    # Whole blocks where S device pixels fit: phones at their usual sizes.
    ratios = [
        (1, {"width": 1101, "height": 1101}),  # an odd viewport: its centre falls between pixels
        (1.25, {"width": 900, "height": 900}),
        (1.5, {"width": 720, "height": 760}),
        (2, {"width": 1100, "height": 1100}),
        (2.75, phone(393, 851)),
        (3, phone(390, 844)),
        (3, phone(430, 932)),
        (3, phone(360, 800)),
    ]
    shared = [
        *[(f"the desktop's picture at device pixel ratio {ratio} in {viewport['width']} x "
           f"{viewport['height']}", lambda b, r=ratio, v=viewport: expect_globe(b, site, reference, r, v))
          for ratio, viewport in ratios],
        ("a phone turned to landscape and back", lambda b: expect_turn(b, site, reference)),
        ("whole in an 800 x 600 viewport", lambda b: expect_fitted(b, site, 800, 600)),
        ("the browser's keys and Ctrl+wheel not cancelled", lambda b: expect_browser_keys(b, site)),
        ("a pinch zooms at ratio 3", lambda b: expect_pinch_zoom(b, site)),
        ("a line of progress over a slow link", lambda b: expect_progress(b, site)),
        ("opened from a file", lambda b: expect_said(b, index, "tools/run-web.sh")),
        ("with JavaScript off", lambda b: expect_said(b, site.url, "runs no JavaScript", scripts=False)),
        *[(name, lambda b, s=spoilt[name], t=text: expect_said(b, s.url, t)) for name, text in [
            ("no earth.data", fetch_failed.format("earth.data")),
            ("no earth.js", fetch_failed.format("earth.js")),
            ("no earth.wasm", fetch_failed.format("earth.wasm")),
            ("earth.data cut short", "earth.data is broken (100000 bytes where the viewer expects"),
            ("earth.wasm broken", "earth.wasm is broken (WebAssembly."),
            ("earth.js broken", "earth.js is broken (Uncaught SyntaxError"),
        ]],
        ("the reader's line for a texture it refuses",
         lambda b: expect_fatal_line(b, bad_site, "TGA earth.tga : Wrong format")),
    ]
    alone = [
        # A first visit: nothing in the browser's caches.
        ("an icon, a named picture, the credit, at most 2.5 MB", (), lambda b: expect_conventions(b, site)),
        ("the renderer's line and a sentence without WebGL",
         ("--disable-webgl", "--disable-3d-apis"),
         lambda b: expect_fatal_line(b, site, renderer_line + "\nThis browser gives the page no WebGL, which "
                                     "the viewer draws with: turn on WebGL or graphics acceleration in its "
                                     "settings, or open the page in another browser.")),
    ]
    failed = 0

    def run(name, case, browser):
        nonlocal failed
        try:
            problem = case(browser)
        except Exception as error:  # noqa: BLE001 - any failure of one case is that case's
            problem = f"{type(error).__name__}: {error}"
        finally:
            browser.close_page()
        if problem:
            failed += 1
            print(f"FAIL {name}: {problem}", flush=True)
        else:
            print(f"PASS {name}", flush=True)

    with Browser() as browser:
        for name, case in shared:
            run(name, case, browser)
    for name, flags, case in alone:
        with Browser(flags) as browser:
            run(name, case, browser)
    for served in [site, bad_site, *spoilt.values()]:
        served.close()
    shutil.rmtree(work, ignore_errors=True)
    count = len(shared) + len(alone)
    print(f"{count - failed} of {count} page cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
