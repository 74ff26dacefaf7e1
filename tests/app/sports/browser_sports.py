"""make run's demonstration on a sports camera's hotspot, through the control page in headless
Chromium: the sports tab plays the camera's stream (the video view's picture at /view/<id>.png
changes) after the start's status reads and upload registrations; the phone turned right
(POST /orientation 4) turns the page's drawing of the video full screen, portrait (1) restores it;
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
from page_kit import Page, chromium, endpoint, over, tree_of, views  # noqa: E402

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
    wait(lambda: element(one(lambda v: v["id"] == vid)).rect["height"] >
               1.5 * element(one(lambda v: v["id"] == vid)).rect["width"])

    step = "back in portrait, the page draws the video in its strip again"
    call("/orientation", {"orientation": 1})
    wait(lambda: "transform" not in one(lambda v: v["id"] == vid))
    wait(lambda: element(one(lambda v: v["id"] == vid)).rect["width"] >
               1.5 * element(one(lambda v: v["id"] == vid)).rect["height"])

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
