"""The sports camera's playback screen through the control page in headless Chromium, on
sports_playback_demo (the camera emulated by devemu): the day's ruler shows the recordings, the
strip shows the camera's thumbnails and the played picture changes (/view/<id>.png); a recording
chosen in the download screen plays from its start; a drag of the ruler seeks once, to the time
the label shows (the camera is asked to play from it); the calendar marks today; recording for
5 s leaves an MP4 in RecordMp4 that ffprobe reads as H.264.

The camera (started with --hold-playback) holds the day's playback after its first seconds: the
script looks at the picture, then lets the playback go on through the camera's control socket
(its port in CAMERA_PORT_FILE), so the picture changes after the look however late that is.

usage: browser_sports_playback.py PAGE_URL PROFILE_DIR SANDBOX DEVICE_LOG CAMERA_PORT_FILE
Exits 0 when every step passed; prints the failing step otherwise.
"""
import glob
import json
import os
import plistlib
import re
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, devemu_command, endpoint, press_until, texts, views  # noqa: E402

url, profile, sandbox, device_log, camera_port = sys.argv[1:6]
token, base = endpoint(url)
today = time.strftime("%Y-%m-%d")
driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait


def one(pred):
    found = views(page.window(), pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


def view_png(vid):
    req = urllib.request.Request(f"{base}/view/{vid}.png", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def playback_starts():
    """The StartTime of every playback the camera was asked for: its claim, the first request of
    each (its start follows once the media link is up)."""
    out = []
    with open(device_log) as f:
        for line in f:
            rec = json.loads(line)
            body = rec.get("body")
            if rec.get("msgId") != 1424 or not isinstance(body, dict):
                continue
            op = body.get("OPPlayBack") or {}
            if op.get("Action") == "Claim":
                out.append(op.get("StartTime", ""))
    return out


def spans(v):
    """Colours of the ruler's recorded spans (25-point strokes that are not white)."""
    return [op["color"] for op in v.get("drawing", [])
            if op.get("op") == "stroke" and op.get("width") == 25 and op.get("color") != "#ffffffff"]


def ruler(v):
    return bool(spans(v))


def time_label(v):
    return v.get("kind") == "Label" and re.fullmatch(r"\d\d:\d\d:\d\d", v.get("text", "")) is not None


def button(image):
    return lambda v: v.get("kind") == "Button" and v.get("image") == image and not v.get("hidden")


step = "start"
started = time.monotonic()
try:
    step = "the ruler shows today's recordings and the strip the camera's thumbnails"
    driver.get(url)
    wait(lambda: one(ruler))
    wait(lambda: len(views(page.window(), lambda v: v.get("image", "").endswith("Press.jpg"))) == 2)

    step = "the day is played and the picture changes"
    wait(lambda: today + " 00:00:00" in playback_starts())
    vid = wait(lambda: one(lambda v: v.get("kind") == "VideoView" and v.get("picture")))["id"]
    first = wait(lambda: view_png(vid))
    # Looked at: the camera lets the playback go on from where it holds it.
    devemu_command(camera_port, "media playback-hold off")
    wait(lambda: view_png(vid) != first)

    step = "a recording chosen in the download screen plays from its start"
    def row(v):
        return v.get("kind") == "TableViewCell" and any("09:30~10:00" in t for t in texts(v))
    page.tap(button("playback_download_nor.png"), done=lambda: one(row))
    at_row = playback_starts().count(today + " 09:30:00")
    press_until(page, row, lambda: playback_starts().count(today + " 09:30:00") > at_row)
    # Two asks follow the choice: the day's playback from the chosen recording, and, once the
    # camera's file list is back, the strip's play of its last recording (here the chosen one
    # too). Both are made before the drag is counted.
    wait(lambda: playback_starts().count(today + " 09:30:00") >= at_row + 2)
    wait(lambda: one(ruler) and one(lambda v: v.get("kind") == "Button"
                                    and v.get("title") == "%i-%i" % (time.localtime().tm_mon,
                                                                     time.localtime().tm_mday)))

    step = "a drag of the ruler seeks once, to the time the label shows"
    wait(lambda: one(time_label)["text"] >= "09:00:00")
    before = len(playback_starts())
    # Half an hour on from the first recording, back from the second: into the other one, so
    # that pictures follow the seek.
    step_x = -30 if one(time_label)["text"] < "09:30:00" else 30
    x, y = page.center(ruler)
    page.press([(x, y), (x + step_x, y), (x + 2 * step_x, y)])
    wait(lambda: len(playback_starts()) > before)
    shown = one(time_label)["text"]
    # A second seek would follow within 1.5 s of the touch's end: three seconds of pictures later
    # (30 at 10 a second) there has been none.
    frames = one(lambda v: v["id"] == vid)["frames"]
    wait(lambda: one(lambda v: v["id"] == vid)["frames"] >= frames + 30)
    if len(playback_starts()) != before + 1:
        raise AssertionError(f"the drag asked {len(playback_starts()) - before} times: {playback_starts()}")
    sought = playback_starts()[-1]
    if sought != f"{today} {shown}" or not "09:00:00" <= shown < "09:32:00":
        raise AssertionError(f"the seek asked for {sought!r}, the label shows {shown!r}")

    step = "the date button opens the calendar, where the camera's answer marks today"
    today_cell = lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "当日-有录像.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == time.strftime("%m-%d"),
             done=lambda: one(today_cell))

    step = "choosing today closes the calendar and plays the day again"
    # The day's playback from its start; once the camera's file list is back the strip plays its
    # last recording (09:30). When that play overtakes the start before it has left for the camera,
    # the camera is asked for the last recording alone: either is the day played again.
    asked = len(playback_starts())
    replayed = lambda: [s for s in playback_starts()[asked:]  # noqa: E731
                        if s in (today + " 00:00:00", today + " 09:30:00")]
    page.tap(today_cell, done=replayed)
    wait(lambda: one(ruler))
    # The day's pictures show again before the person records them.
    frames = one(lambda v: v["id"] == vid)["frames"]
    wait(lambda: one(lambda v: v["id"] == vid)["frames"] >= frames + 10)

    step = "recording for 5 s leaves an MP4 in RecordMp4"
    record = lambda v: button("record_normal.png")(v) and v.get("frame", [0, 0, 0, 0])[2] == 46  # noqa: E731
    recording = lambda v: button("composer_cut.png")(v) and v.get("frame", [0, 0, 0, 0])[2] == 46  # noqa: E731

    def counted():
        """The seconds the record button counts while it records (-1 while it does not). Each count
        shows for a second only: a busy machine may read the tree less often, so the waits ask for
        "at least", never for one count."""
        m = re.fullmatch(r"(\d+)'", one(recording).get("title", ""))
        return int(m.group(1)) if m else -1
    page.tap(record, done=lambda: counted() >= 0)
    wait(lambda: counted() >= 5)
    def listed():
        """The recordings "moive.plist" lists (written once a recording has ended)."""
        found = glob.glob(os.path.join(sandbox, "**", "Documents", "moive.plist"), recursive=True)
        if not found:
            return []
        with open(found[0], "rb") as f:
            return plistlib.load(f)
    page.tap(recording, done=listed)
    mp4 = listed()[0]
    if "/RecordMp4/" not in mp4 or not mp4.endswith(".mp4"):
        raise AssertionError(f"the recording is {mp4!r}")
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name", "-of", "csv=p=0", mp4], capture_output=True, text=True)
    if probe.stdout.strip() != "h264":
        size = os.path.getsize(mp4) if os.path.exists(mp4) else None
        raise AssertionError(f"ffprobe reads {probe.stdout!r} in {mp4} ({size} bytes): {probe.stderr.strip()!r}")
    print(f"browser sports playback: all steps passed in {time.monotonic() - started:.1f} s (sought {sought})")
except Exception as e:  # report the step, then fail
    print(f"browser sports playback failed at step '{step}': {e!r}")
    with open(device_log) as f:  # the camera's playback requests, with their time and link
        for line in f:
            rec = json.loads(line)
            if rec.get("msgId") == 1424:
                print("camera asked:", {k: rec.get(k) for k in ("time", "link", "seq", "body")})
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
