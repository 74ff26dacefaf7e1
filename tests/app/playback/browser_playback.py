"""Plays back the device's recordings of today through the control page in
headless Chromium, on make run's demonstration: the cloud account logs in,
its camera opens into the live view (the picture moves), the live view's
playback button opens the playback screen, whose ruler shows today's
recordings while the played picture moves; a drag of the ruler seeks, and
the device is asked to play again from the sought time; the date button
opens the calendar, where today is marked, and choosing it plays the day
again from its start; the phone turned left (POST /orientation 3), the page
draws the played picture over the whole screen with its tool bar along the
left edge, whose play button pauses and resumes the device, and upright the
picture goes back under the bar. Back in the live
view, its picture button opens the device's pictures of today; a tap on one
downloads it and the photo browser shows it.

usage: browser_playback.py PAGE_URL PROFILE_DIR USER PASSWORD DEVICE_LOG
Exits 0 when every step passed; prints the failing step otherwise.
"""
import glob
import json
import os
import subprocess
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import (Page, chromium, kind_text, log_in_by_typing, mark_contrast, near_box, png_rgb,  # noqa: E402
                      press_until, repeat, texts, tr, unknown_pictures)

url, profile, user, password, device_log = sys.argv[1:6]
today = time.strftime("%Y-%m-%d")
driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
tree = page.tree


def views(pred):
    found = []

    def walk(v):
        if pred(v):
            found.append(v)
        for c in v.get("children", []):
            walk(c)
    walk(tree().get("window") or {})
    return found


def one(pred):
    found = views(pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


def playback_starts():
    """The StartTime of every playback start the device was asked for."""
    out = []
    with open(device_log) as f:
        for line in f:
            rec = json.loads(line)
            body = rec.get("body")
            if rec.get("msgId") != 1420 or not isinstance(body, dict):
                continue
            op = body.get("OPPlayBack") or {}
            if op.get("Action") == "Start":
                out.append(op.get("StartTime", ""))
    return out


def full_play_button(video):
    """The play button of the full-screen tool bar inside the video view."""
    def walk(v):
        if v.get("kind") == "Button" and str(v.get("image", "")).startswith("player_play_btn"):
            return v
        for c in v.get("children", []):
            found = walk(c)
            if found:
                return found
        return None
    found = walk(video)
    if not found:
        raise LookupError("no full-screen play button")
    return found


def spans(v):
    """Colours of the ruler's recorded spans (25-point strokes that are not white)."""
    return [op["color"] for op in v.get("drawing", [])
            if op.get("op") == "stroke" and op.get("width") == 25 and op.get("color") != "#ffffffff"]


step = "start"
started = time.monotonic()


def picture_moves(pred):
    first = wait(lambda: one(lambda v: pred(v) and v.get("picture"))["frames"])
    wait(lambda: one(pred)["frames"] >= first + 5)


try:
    step = "the login screen"
    log_in_by_typing(page, url, user, password)

    step = "the account's camera opens into the live view; its picture moves"
    wait(lambda: [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                  if "Demo camera" in e.text])
    live_button = lambda v: v.get("kind") == "Button" and v.get("image") == "func_record_normal.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v)),
             done=lambda: one(live_button))
    picture_moves(lambda v: v.get("kind") == "VideoView")

    step = "the playback button opens the playback screen: the ruler shows today's recordings"
    ruler = lambda v: bool(spans(v))  # noqa: E731
    page.tap(live_button, done=lambda: one(ruler))

    step = "the bar's title is white on its blue, as its back arrow and its date"
    title = one(kind_text("Label", tr("Remote_View")))
    date = one(lambda v: v.get("kind") == "Button" and v.get("title") == time.strftime("%m-%d"))
    assert title.get("color") == date.get("titleColor") == "#ffffffff", (title.get("color"), date.get("titleColor"))
    page.settle()
    seen = mark_contrast(page, title["id"])
    assert seen >= 2.5, f"the title stands out from its bar by {seen:.2f} only"

    step = "the device is asked for the day from its start, and the played picture moves"
    wait(lambda: today + " 00:00:00" in playback_starts())
    picture_moves(lambda v: v.get("kind") == "VideoView")

    step = "a drag of the ruler seeks: the device plays again from the sought time"
    before = len(playback_starts())
    def drag():
        x, y = page.center(ruler, len(page.find(ruler)) - 1)
        page.press([(x, y), (x - 60, y), (x - 120, y)])
    # The seek waits for two ticks of the screen's one-second timer after the
    # release; on a busy machine a late tick can miss it: a person drags again.
    repeat(page, drag, lambda: len(playback_starts()) > before)
    sought = playback_starts()[-1]
    if not sought.startswith(today) or sought.endswith(" 00:00:00"):
        raise AssertionError(f"the seek asked for {sought!r}")

    step = "the date button opens the calendar, where the device's answer marks today"
    today_cell = lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "当日-有录像.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == time.strftime("%m-%d"),
             done=lambda: one(today_cell))
    # Its weekdays in the language of the application's texts; the year and month buttons show the
    # mark of the list they open, every picture one the icon table knows.
    days = [tr(d) for d in ("Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday")]
    wait(lambda: all(page.has(kind_text("Label", d)) for d in days))
    choosers = page.find(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "t.png")
    assert len(choosers) == 2 and all(c.get("titleAlign") == "left" for c in choosers), choosers
    page.settle()
    assert not unknown_pictures(page), unknown_pictures(page)

    step = "choosing today closes the calendar and plays the day again from its start"
    from_start = playback_starts().count(today + " 00:00:00")
    page.tap(today_cell, done=lambda: playback_starts().count(today + " 00:00:00") > from_start)
    wait(lambda: one(ruler))
    # The busy indicator spins while the new player opens (drawn whole: every screenshot checks
    # that no text is cut), and stops once that player's picture moves.
    picture_moves(lambda v: v.get("kind") == "VideoView")
    wait(lambda: not page.has(lambda v: v.get("kind") == "ActivityIndicator" and v.get("animating")))
    step = "turned, the played picture fills the screen with its tool bar; its pause button pauses"

    def orient(o):
        req = urllib.request.Request(page.base + "/orientation", data=json.dumps({"orientation": o}).encode(),
                                     headers={"X-Brindle-Token": page.token})
        with urllib.request.urlopen(req, timeout=10) as r:
            r.read()

    def actions(name):
        """How many times the device was asked for playback action |name|."""
        with open(device_log) as f:
            recs = [json.loads(line) for line in f]
        return sum(1 for r in recs if isinstance(r.get("body"), dict)
                   and (r["body"].get("OPPlayBack") or {}).get("Action") == name)

    video_id = one(lambda v: v.get("kind") == "VideoView")["id"]
    orient(3)  # turned left: the picture's top to the screen's right, its tool bar along the left edge
    wait(lambda: near_box(page.drawn_box(video_id), [0, 0, 320, 568]))
    pause = full_play_button(one(lambda v: v.get("id") == video_id))["id"]
    wait(lambda: near_box(page.drawn_box(pause), [20, 146.5, 50, 50]))
    page.shot("playback-turned")
    paused, resumed = actions("Pause"), actions("Continue")
    page.tap(lambda v: v.get("id") == pause, done=lambda: actions("Pause") > paused)
    page.tap(lambda v: v.get("id") == pause, done=lambda: actions("Continue") > resumed)
    orient(1)
    wait(lambda: near_box((page.drawn_box(video_id) or [0, 0, 0, 0])[2:], [320, 240]))

    step = "back in the live view, its picture button lists the device's pictures of today"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "white_back.png",
             done=lambda: one(live_button))
    def picture_cell(v):
        return v.get("kind") == "TableViewCell" and any("21:10:00" in t for t in texts(v))
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "func_devcapture_normal.png",
             done=lambda: page.has(picture_cell))
    def picture_row():
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind=TableViewCell]")
                if "21:10:00" in e.text]
    wait(picture_row)

    step = "the rows' thumbnails not fetched yet show the placeholder picture, not a grey box"
    page.settle()
    thumbs = views(lambda v: v.get("kind") == "ImageView" and v.get("image") == "bg.png")
    assert thumbs, "no placeholder thumbnails"
    for thumb in thumbs[:2]:
        seen = mark_contrast(page, thumb["id"])
        assert seen >= 1.8, f"the placeholder's picture stands out from its plate by {seen:.2f} only"

    step = "a tap on a picture downloads it and the photo browser shows it"

    def browser():
        # The photo browser with the share bar: its picture, over its tool bar.
        if not views(lambda v: v.get("kind") == "PhotoToolbar"):
            raise LookupError("no photo browser")
        return one(lambda v: v.get("kind") == "PictureView" and v.get("picture"))
    # The list answers the touch when it ends, naming the photo browser the tap has opened by then.
    press_until(page, picture_cell, browser)
    shown = wait(browser)
    # The downloaded file is the tapped picture's, and the browser shows that file's picture: the
    # endpoint's copy of the shown picture against ffmpeg's decoding of the file.
    run = os.path.dirname(os.path.abspath(device_log))
    files = glob.glob(os.path.join(run, "**", "DeviceCaptureImage", "*"), recursive=True)
    if [os.path.basename(f) for f in files if "21_10_00" in os.path.basename(f)] != [
            os.path.basename(f) for f in files]:
        raise AssertionError(f"downloaded: {files}")
    if not files:
        raise AssertionError("no picture downloaded")
    with urllib.request.urlopen(f"{page.base}/view/{shown['id']}.png?token={page.token}", timeout=10) as r:
        w, h, got = png_rgb(r.read())
    ref = subprocess.run(["ffmpeg", "-v", "error", "-i", files[0], "-f", "image2pipe", "-vcodec", "png",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    rw, rh, want = png_rgb(ref)
    if (w, h) != (rw, rh) or [w, h] != shown["picture"]:
        raise AssertionError(f"shown {w}x{h} ({shown['picture']}), the file is {rw}x{rh}")
    total = sum(abs(p[i] - q[i]) for ra, rb in zip(got[::4], want[::4]) for p, q in zip(ra[::4], rb[::4])
                for i in range(3))
    mean = total / (3 * len(got[::4]) * len(got[0][::4]))
    if mean > 4:
        raise AssertionError(f"the browser's picture is not the file's (mean difference {mean:.1f})")
    print(f"browser playback: all steps passed in {time.monotonic() - started:.1f} s (sought {sought})")
except Exception as e:  # report the step, then fail
    print(f"browser playback failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
