"""make run's demonstration on a sports camera's hotspot, through the control page in headless
Chromium: the sports tab plays the camera's stream (the video view's picture at /view/<id>.png
changes) after the start's status reads and upload registrations; the phone turned right
(POST /orientation 4) turns the page's drawing of the video full screen (over the whole screen, its
tool bar along the right edge), portrait (1) restores it;
the mode panel's function wheel dragged on the page to the burst photo: the tree and the page's
drawing agree (its wheel of burst counts shown, the function's title in the middle); pinched
(POST /gesture), the video follows a drag on the page and snaps to x = -1 when the finger lifts;
then 10 chosen on the burst wheel and the record button tapped: devemu logs one "ManualSnapMode" with
SnapNumber 10, the flashes run (one seen on the page) and the save prompt follows; the wheel turned
to recording, the record button starts it (SnapStatus 1, the badge shows "Recording") and, once
two seconds are counted, stops it (SnapStatus 0);
with the camera hung (devemu stopped) a new start shows "Timed out" no sooner than 3 s after it.

usage: browser_sports.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import signal
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, kind_text, near_box, over, repeat, tree_of, views  # noqa: E402

url, profile, run_dir = sys.argv[1:4]
token, base = endpoint(url)
devemu_log = os.path.join(run_dir, "devemu.jsonl")


def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def logged(msg_id):
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == msg_id:
                out.append(rec["body"])
    return out


def devemu_pid():
    """The hotspot camera of this run: the devemu whose request log is this run's."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and args[0].endswith(b"devemu") and devemu_log.encode() in args:
            return int(pid)
    raise LookupError("devemu is not running")


def video(v):
    return v.get("kind") == "VideoView" and not v.get("hidden")


driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
window = page.window


def one(pred):
    """The first view of the application's tree (shown or not) pred accepts."""
    found = views(window(), pred)
    if not found:
        raise LookupError("no such view")
    return found[0]


step = "start"
started = time.monotonic()
stopped = None
try:
    def element(v):
        found = driver.find_elements(By.CSS_SELECTOR, f"[data-id='{v['id']}']")
        if not found:
            raise LookupError("the page does not show that view")
        return found[0]

    def tab(index):
        """A predicate for the root screen's tab bar button of a tab (by its id)."""
        bars = page.find(lambda t: t.get("kind") == "MZTabbar")
        found = views(bars[0], lambda v: v.get("kind") == "Button" and v.get("tag") == 100 + index) if bars else []
        if not found:
            raise LookupError("no tab bar")
        # A finger at the tab button's middle touches the icon button laid over it.
        return over(page, lambda v, i=found[0]["id"]: v.get("id") == i)

    step = "the sports tab plays the camera's stream"
    driver.get(url)
    vid = wait(lambda: one(video))["id"]
    first = wait(lambda: call(f"/view/{vid}.png"))
    wait(lambda: call(f"/view/{vid}.png") != first)
    kinds = [b["OPTUpData"]["UpLoadDataType"] for b in logged(1610)]
    assert kinds[:2] == [4, 5], kinds
    assert any(b.get("Name") == "Dev.ElectCapacity" for b in logged(1042)), logged(1042)

    step = "turned right, the page draws the video full screen"
    call("/orientation", {"orientation": 4})
    wait(lambda: tree_of(base, token)["screen"]["statusBarHidden"])
    v = one(lambda v: v["id"] == vid)
    assert [round(x) for x in v["transform"][:4]] == [0, -1, 1, 0], v.get("transform")
    # Laid along the screen's long side and turned once, it covers the whole screen, its top at the
    # screen's left (the phone's top turned to the right); its tool bar, at the video's bottom, is
    # drawn along the screen's right edge.
    assert v["size"] == [568, 320], v
    wait(lambda: near_box(page.drawn_box(vid), [0, 0, 320, 568]))
    bars = [c for c in v.get("children", []) if c.get("kind") == "View" and c.get("children")]
    low = max(bars, key=lambda c: c["frame"][1])
    wait(lambda: near_box(page.drawn_box(low["id"]), [270, 124, 50, 320]))
    page.shot("turned-right")

    step = "back in portrait, the page draws the video in its strip again"
    call("/orientation", {"orientation": 1})
    wait(lambda: "transform" not in one(lambda v: v["id"] == vid))
    wait(lambda: near_box((page.drawn_box(vid) or [0, 0, 0, 0])[2:], [320, 180]))

    cell = 320 / 5  # a wheel cell: a fifth of the screen's width

    def tips():
        return [b for t in page.find(lambda v: v.get("kind") == "MZ_PRPB_AlertView")
                for b in views(t, lambda v: v.get("kind") == "Button" and v.get("title"))]

    def function_wheel(v):
        return v.get("kind") == "ScrollView" and v.get("tag") == 1002

    def wheel_shown(tag):
        return page.has(lambda v: v.get("kind") == "ScrollView" and v.get("tag") == tag)

    step = "the mode wheel dragged on the page to the burst photo"
    for ok in tips():  # the empty-password tip covers the screen
        page.tap(lambda v, i=ok["id"]: v.get("id") == i, done=lambda: not tips())
    page.wait(lambda: wheel_shown(10003) and page.view(function_wheel).get("bounds", [0])[0] == 2 * cell)
    x, y = page.center(function_wheel)
    page.press([(x, y), (x + 30, y), (x + 70, y), (x + 2 * cell, y)])
    page.wait(lambda: "bounds" not in page.view(function_wheel) and wheel_shown(10001) and not wheel_shown(10003))
    wheel = page.view(function_wheel)
    titles = {c.get("tag"): c for c in wheel.get("children", [])}
    assert titles[102]["titleColor"] != "#000000ff" and titles[104]["titleColor"] == "#000000ff", titles
    # The page draws the burst title in the middle of the wheel.
    screen_rect = driver.find_element(By.ID, "screen").rect

    def drawn_middle(tag):
        r = element(titles[tag]).rect
        return r["x"] - screen_rect["x"] + r["width"] / 2
    page.wait(lambda: abs(drawn_middle(102) - 160) < 2)

    def snaps():
        return [b["ManualSnapMode"] for b in logged(2016)]

    def hud():
        return tree_of(base, token).get("hud") or {}

    def record_button(v):
        # The mode panel's record button, over the turn view in the panel's middle.
        return v.get("kind") == "Button" and [round(x) for x in v.get("frame", [])[2:4]] == [63, 63]

    step = "10 chosen on the burst wheel"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("tag") == 303,
             done=lambda: page.view(lambda v: v.get("kind") == "ScrollView" and v.get("tag") == 10001)
             .get("bounds", [0])[0] == cell)

    step = "the record button shoots a burst of 10"
    flash = one(lambda v: v.get("kind") == "ImageView" and v.get("image") == "pictureCap.png")["id"]
    page.tap(record_button, done=lambda: len(snaps()) >= 1)
    seen = page.wait(lambda: one(lambda v: v["id"] == flash).get("alpha", 1) > 0 or
                     hud().get("status") == "Saving the pictures on the camera...")
    page.wait(lambda: hud().get("status") == "Saving the pictures on the camera...")
    page.wait(lambda: not hud())
    assert [(s["SnapMode"], s["SnapNumber"]) for s in snaps()] == [(2, 10)], snaps()

    step = "the wheel turned to recording, the record button starts and stops it"
    x, y = page.center(function_wheel)
    repeat(page, lambda: page.press([(x, y), (x - 30, y), (x - 70, y), (x - 2 * cell, y)]),
           lambda: page.view(function_wheel).get("bounds", [0])[0] == 2 * cell and wheel_shown(10003))
    page.tap(record_button, done=lambda: len(snaps()) >= 2)
    page.wait(lambda: page.has(kind_text("Label", "Recording")))
    # A stop within the first two counted seconds is refused: tapped again until it is sent.
    page.tap(record_button, done=lambda: len(snaps()) >= 3, tries=8, patience=4)
    page.wait(lambda: not page.has(kind_text("Label", "Recording")))
    page.wait(lambda: not hud())
    recorded = [(s["SnapMode"], s["SnapStatus"]) for s in snaps()[1:]]
    assert recorded == [(4, 1), (4, 0)], snaps()

    step = "pinched, the video follows a drag on the page and snaps to x = -1"
    # Two fingers left of the disabled play button that lies over the video's middle.
    x, y = page.center(lambda v: v["id"] == vid)
    call("/gesture", {"kind": "pinch", "points": [[x - 100, y], [x - 40, y]], "scale": 1.5})
    page.wait(lambda: abs(one(lambda v: v["id"] == vid)["transform"][0] - 1.5) < 1e-6)
    start_x = one(lambda v: v["id"] == vid)["frame"][0]
    assert abs(start_x + 80) < 1e-6, start_x
    x, y = page.center(lambda v: v["id"] == vid)
    page.press([(x - 60, y), (x - 30, y), (x + 10, y), (x + 40, y)])
    page.wait(lambda: abs(one(lambda v: v["id"] == vid)["frame"][0] + 1) < 1e-6)

    step = "the camera hung: a new start shows Timed out, no sooner than 3 s after it"
    page.tap(wait(lambda: tab(1)), done=lambda: not views(window(), video))  # the album tab
    stopped = devemu_pid()
    os.kill(stopped, signal.SIGSTOP)
    page.tap(wait(lambda: tab(0)), done=lambda: views(window(), video))  # back to the sports tab
    attempt = time.monotonic()  # the application has taken the tap by now
    wait(lambda: any(a.get("message") == "Timed out" for a in tree_of(base, token)["alerts"]), 120)
    assert time.monotonic() - attempt >= 3, time.monotonic() - attempt
    print(f"browser sports: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser sports failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    if stopped:
        os.kill(stopped, signal.SIGCONT)
    driver.quit()
