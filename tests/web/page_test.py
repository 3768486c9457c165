"""The viewer's web page in headless Chromium, as a visitor meets it.

Usage: page_test.py SITE BAD_SITE SCREENSHOT
  SITE        the folder of the page's zip, unpacked
  BAD_SITE    the same page built with a texture the reader refuses
  SCREENSHOT  the desktop viewer's window (docs/screenshot.png)

Prints one line per case, PASS or FAIL with the reason, and exits with 1
when a case fails.
"""

import io
import sys
import time

from PIL import Image

from chromium import Browser, Site

# Loading the texture, the projection and the first frames take under a
# second here; a loaded machine gets far more.
FIRST_FRAME_SECONDS = 30


# The new page's document, not the blank one before it, with its body parsed.
LOADED = "location.protocol === 'http:' && document.getElementById('message') !== null"

CANVAS_BOX = """(() => {
    const c = document.getElementById("canvas");
    const r = c.getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height, size: c.width,
            shown: getComputedStyle(c).display !== "none",
            scrollWidth: document.documentElement.scrollWidth,
            scrollHeight: document.documentElement.scrollHeight,
            innerWidth: innerWidth, innerHeight: innerHeight};
})()"""


def canvas_shot(browser, box):
    png = browser.screenshot(box["x"], box["y"], box["width"], box["height"])
    return Image.open(io.BytesIO(png)).convert("RGB")


def differing_pixels(one, other):
    if one.size != other.size:
        return f"{one.size[0]} x {one.size[1]} pixels against {other.size[0]} x {other.size[1]}"
    count = sum(1 for a, b in zip(one.getdata(), other.getdata()) if a != b)
    return f"{count} pixels differ" if count else None


def start(browser, url, width, height, ratio):
    browser.open_page(width, height, ratio)
    browser.navigate(url)
    # The canvas takes the view's size when the program opens its window.
    if not browser.wait_for(f"{LOADED} && (document.getElementById('canvas').width > 1 || "
                            "document.body.dataset.exitStatus)", FIRST_FRAME_SECONDS):
        raise AssertionError("the program opened no window")
    return browser.evaluate(CANVAS_BOX)


def expect_globe(site, reference, ratio, width, height):
    """The canvas shows the desktop window's picture with each of its pixels
    a ratio x ratio block of device pixels, whole in the viewport."""
    with Browser() as browser:
        box = start(browser, site.url, width, height, ratio)
        if box["size"] != reference.size[0]:
            return f"canvas of {box['size']} pixels, the desktop window {reference.size[0]}"
        expected = reference.resize((box["size"] * ratio,) * 2, Image.NEAREST)
        deadline = time.monotonic() + FIRST_FRAME_SECONDS
        while True:
            difference = differing_pixels(canvas_shot(browser, box), expected)
            if difference is None:
                return None
            if time.monotonic() > deadline:
                return difference
            time.sleep(0.1)


def expect_fitted(site, width, height):
    """In a viewport smaller than the view, the whole canvas shows, square,
    filling the viewport's short side, with nothing to scroll."""
    with Browser() as browser:
        box = start(browser, site.url, width, height, 1)
        side = min(width, height)
        if (box["width"], box["height"]) != (side, side):
            return f"canvas shown {box['width']} x {box['height']}, not {side} x {side}"
        if not (0 <= box["x"] and box["x"] + side <= width and 0 <= box["y"] and
                box["y"] + side <= height):
            return f"canvas at {box['x']}, {box['y']} leaves the viewport"
        if box["scrollWidth"] > width or box["scrollHeight"] > height:
            return f"the page scrolls: {box['scrollWidth']} x {box['scrollHeight']}"
        centre = canvas_shot(browser, box).getpixel((side // 2, side // 2))
        deadline = time.monotonic() + FIRST_FRAME_SECONDS
        while centre == (0, 0, 0) and time.monotonic() < deadline:
            time.sleep(0.1)
            centre = canvas_shot(browser, box).getpixel((side // 2, side // 2))
        return "the globe never showed" if centre == (0, 0, 0) else None


def expect_fatal_line(site, line, flags=()):
    """The program's fatal line takes the canvas's place in the page and goes
    to the console; the page learns the exit status 1."""
    with Browser(flags) as browser:
        start(browser, site.url, 1100, 1100, 1)
        status = browser.wait_for(f"{LOADED} && document.body.dataset.exitStatus",
                                  FIRST_FRAME_SECONDS)
        if status != "1":
            return f"exit status {status!r}, not '1'"
        shown = browser.evaluate('[document.getElementById("message").innerText, '
                                 'getComputedStyle(document.getElementById("canvas")).display]')
        if shown != [line, "none"]:
            return f"the page shows {shown!r}"
        if line not in browser.console_lines():
            return f"the console has {browser.console_lines()!r}"
        return None


def main():
    site_folder, bad_folder, screenshot = sys.argv[1:4]
    reference = Image.open(screenshot).convert("RGB")
    site, bad_site = Site(site_folder), Site(bad_folder)
    cases = [
        # An odd viewport, whose centre falls between two pixels.
        ("the desktop's picture at device pixel ratio 1",
         lambda: expect_globe(site, reference, 1, 1101, 1101)),
        ("2 x 2 device pixels a pixel at device pixel ratio 2",
         lambda: expect_globe(site, reference, 2, 1100, 1100)),
        ("whole in an 800 x 600 viewport",
         lambda: expect_fitted(site, 800, 600)),
        ("the renderer's line without WebGL",
         lambda: expect_fatal_line(
             site, "Error in CSDL::CreateRenderer : Couldn't find matching render driver",
             ("--disable-webgl", "--disable-3d-apis"))),
        ("the reader's line for a texture it refuses",
         lambda: expect_fatal_line(bad_site, "TGA earth.tga : Wrong format")),
    ]
    failed = 0
    for name, case in cases:
        try:
            problem = case()
        except (AssertionError, RuntimeError) as error:
            problem = str(error)
        if problem:
            failed += 1
            print(f"FAIL {name}: {problem}")
        else:
            print(f"PASS {name}")
    site.close()
    bad_site.close()
    print(f"{len(cases) - failed} of {len(cases)} page cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
