"""Drives make run's application (started on a camera hotspot, so the live view opens by itself)
through the control page in headless Chromium: the live view's settings button opens the menu; its
alarm row: the motion sensitivity set to Advanced and saved (one "Detect.MotionDetect" write with
Level 6), then opened again and saved untouched (no further write); its picture row, whose channel
title button opens the title editor: the title read from the device ("CAM01") is retyped as
"Door 2", dragged with the mouse and saved. devemu's log then holds one 1050 "ChannelDot" of the title's size and one write of
"AVEnc.VideoWidget" with the new "Name" and the "RelativePos" of where the title was left, and the
bitmap devemu received (its PBM dump) matches the editor's PNG, both decoded by ffmpeg.

usage: browser_mark.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import glob
import json
import os
import struct
import subprocess
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, last_act, placed, touch_after  # noqa: E402

url, profile, run_dir = sys.argv[1], sys.argv[2], sys.argv[3]
token, base = endpoint(url)
NAME = "AVEnc.VideoWidget.[0]"
PICTURE_TOP = 60  # the picture's top on the screen


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def find_label(node, text):
    if node.get("kind") == "Label" and node.get("text") == text and not node.get("hidden"):
        return node
    for c in node.get("children", []):
        got = find_label(c, text)
        if got:
            return got
    return None


def requests(msg_id):
    out = []
    with open(os.path.join(run_dir, "devemu.jsonl")) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == msg_id:
                out.append(rec)
    return out


def gray(path):
    """The picture decoded by ffmpeg to one gray byte per pixel, with its size."""
    size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip()
    w, h = (int(v) for v in size.split(","))
    pixels = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                            capture_output=True, check=True).stdout
    return w, h, pixels


def device_units(v, extent):
    """(float)(v * 8191) / (double)extent, truncated."""
    product = struct.unpack("f", struct.pack("f", max(v, 0) * 8191))[0]
    return int(product / extent)


driver = chromium(profile)
page = Page(driver, url)
wait = WebDriverWait(driver, 60, poll_frequency=0.05,
                     ignored_exceptions=(StaleElementReferenceException, LookupError))
step = "start"
started = time.monotonic()
try:
    # The live picture redraws the page several times a second, so elements found in it go stale
    # at once: presses and drags go to window points over the page's screen (page_kit's Page).
    def window_frame(pred):
        """The window frame of the first shown view of the tree that |pred| accepts."""
        found = placed(page.window(), pred)
        return found[0][1] if found else None

    def pointer(path):
        """One press of the mouse along window points: a click when |path| has one point."""
        page.press(path)

    def press_until(pred, then, patience=15):
        """Taps the view |pred| finds until the application took the tap and |then| holds."""
        page.tap(pred, done=then, patience=patience)

    def kind_text(kind, text):
        return lambda n: n.get("kind") == kind and (n.get("text") == text or n.get("image") == text
                                                    or n.get("title") == text)

    def has(kind, text):
        return lambda: window_frame(kind_text(kind, text)) is not None

    step = "the device opens by itself in the live view and its picture loads"
    driver.get(url)

    def video(d):
        for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=VideoView]"):
            imgs = e.find_elements(By.CSS_SELECTOR, "img[data-role=video]")
            if e.is_displayed() and imgs and imgs[0].get_attribute("src") and "/view/" in (imgs[0].get_attribute("data-source") or ""):
                return True
        return False
    wait.until(video)

    def row(text):
        return lambda n: n.get("kind") == "TableViewCell" and find_label(n, text)

    def motion_writes():
        return [r["body"] for r in requests(1040)
                if isinstance(r["body"], dict) and r["body"].get("Name") == "Detect.MotionDetect.[0]"]

    step = "the live view's settings button opens the menu"
    press_until(kind_text("Button", "set_normal.png"), has("Label", "Alarm"))
    # The pilot light's switch sits in the middle of its row's height, as on the phone.
    cells = [f for _, f, _ in placed(page.window(), lambda v: v.get("kind") == "TableViewCell")]
    switches = [f for _, f, _ in placed(page.window(), lambda v: v.get("kind") == "Switch" and not v.get("hidden"))]
    assert switches, "the menu shows no pilot light switch"
    for f in switches:
        mid = f[1] + f[3] / 2
        cell = [c for c in cells if c[1] <= mid < c[1] + c[3]]
        assert cell and abs(cell[0][1] + cell[0][3] / 2 - mid) <= 1, (f, cell)

    step = "alarm: sensitivity Advanced and Save write one record with level 6"
    press_until(row("Alarm"), has("Button", "Medium"))
    press_until(kind_text("Button", "Medium"), lambda: window_frame(row("Advanced")) is not None)
    press_until(row("Advanced"), has("Button", "Advanced"))
    press_until(kind_text("Button", "Save"), lambda: not has("Label", "Motion detection")())
    wait.until(lambda d: motion_writes())
    got = motion_writes()
    assert len(got) == 1 and got[0]["Detect.MotionDetect.[0]"]["Level"] == 6, got

    step = "alarm: opened again and saved untouched, nothing is written"
    press_until(row("Alarm"), has("Button", "Advanced"))
    press_until(kind_text("Button", "Save"), lambda: not has("Label", "Motion detection")())
    assert len(motion_writes()) == 1, motion_writes()
    assert not [r for r in requests(1040) if isinstance(r["body"], dict)
                and r["body"].get("Name", "").startswith("Detect.")][1:], "one alarm write in all"

    step = "the picture row's channel title button opens the editor"
    press_until(row("Picture and encoding"), has("Label", "Channel title"))
    press_until(kind_text("Button", "arrow.png"), has("Label", "CAM01"))

    step = "a press on the title opens its text, which is retyped as Door 2"
    press_until(kind_text("Label", "CAM01"),
                lambda: window_frame(lambda n: n.get("kind") == "TextField" and n.get("text") == "CAM01"))
    keys = ActionChains(driver)
    for _ in range(5):
        keys.send_keys(Keys.BACKSPACE)
    keys.send_keys("Door 2").send_keys(Keys.ENTER).perform()
    wait.until(lambda d: has("Label", "Door 2")())

    step = "the title is dragged with the mouse"
    before = find_label(json.loads(tree())["window"], "Door 2")["frame"]
    f = window_frame(kind_text("Label", "Door 2"))
    x0, y0 = f[0] + f[2] / 2, f[1] + f[3] / 2
    sent = last_act(page)
    pointer([(x0 - 14 * i, y0 - 12 * i) for i in range(11)])
    # The page sends the moves one after another: the title rests once the touch has ended.
    page.wait(lambda: touch_after(page, sent))
    frame = find_label(json.loads(tree())["window"], "Door 2")["frame"]
    assert frame[0] < before[0] - 100 and frame[1] < before[1] - 90, (before, frame)

    step = "Save sends the bitmap and the changed title, then closes the editor"
    press_until(kind_text("Button", "Save"), lambda: not has("Label", "Door 2")(), patience=20)
    dots = requests(1050)
    assert len(dots) == 1, dots
    width = 24 * int((6 * 0.55 * 17 + 23) // 24) + 24
    assert dots[0]["bodyLength"] == width * 24 // 8 + 16, (dots[0]["bodyLength"], width)
    wait.until(lambda d: [w for w in requests(1040) if isinstance(w["body"], dict) and NAME in w["body"]])
    writes = [w for w in requests(1040) if isinstance(w["body"], dict) and NAME in w["body"]]
    assert len(writes) == 1, writes
    sent = writes[0]["body"][NAME]
    assert sent["ChannelTitle"]["Name"] == "Door 2", sent
    expected = [device_units(frame[0], 320), device_units(frame[1], 240)]
    assert sent["ChannelTitleAttribute"]["RelativePos"] == expected + [0, 0], (sent, expected)

    step = "the bitmap devemu received is the editor's PNG"
    pngs = glob.glob(os.path.join(run_dir, "sandbox", "**", "Documents", "123.png"), recursive=True)
    assert len(pngs) == 1, pngs
    wait.until(lambda d: os.path.exists(os.path.join(run_dir, "channeldot.pbm")))
    pw, ph, png = gray(pngs[0])
    dw, dh, dev = gray(os.path.join(run_dir, "channeldot.pbm"))
    assert (pw, ph) == (dw, dh) == (width, 24), ((pw, ph), (dw, dh), width)
    ink = [p >= 101 for p in png]
    assert sum(ink) > 60, sum(ink)
    assert ink == [p == 255 for p in dev]
    print(f"browser channel title: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser channel title failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
