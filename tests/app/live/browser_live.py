"""The live view's tools through the control page in headless Chromium, in
make run's demonstration (cloud login, the emulated device streaming, the
phone's microphone reading a 1000 Hz tone): a swipe up on the picture steps
the camera up and stops it; holding the talk button pauses the device's
sound upload, carries the tone to the device's talk sink and resumes the
upload; a snapshot (after the tip, ticked away) lists a JPEG; a recording of
5 s lists an H.264 MP4 of about that length while the "recording..." label
shows; turned to landscape (POST /orientation 4) the video fills the screen
and its function bar holds its buttons, and upright again it goes back.

usage: browser_live.py PAGE_URL PROFILE_DIR RUN_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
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
from page_kit import (Page, chromium, contrast, element_png, endpoint, log_in_by_typing, mark_contrast,  # noqa: E402
                      png_rgb, texts)

url, profile, run_dir = sys.argv[1:4]
docs = os.path.join(run_dir, "sandbox", "Documents")


def requests(msg_id):
    """Bodies of the device's logged requests of one id."""
    out = []
    with open(os.path.join(run_dir, "devemu.jsonl")) as f:
        for line in f:
            r = json.loads(line)
            if r["msgId"] == msg_id:
                out.append(r["body"])
    return out


def path_list(name):
    path = os.path.join(docs, name)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return plistlib.load(f)


def probe(path, entries):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                           "default=noprint_wrappers=1:nokey=1", path], capture_output=True, text=True).stdout.split()


def call(path, body):
    """One action of the control endpoint (the phone's orientation)."""
    token, base = endpoint(url)
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


driver = chromium(profile)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    step = "the cloud login opens the account's device list"
    log_in_by_typing(page, url, "demo", "demo1234")

    step = "the device row opens the live view, whose picture moves"
    def picture_moves():
        return page.view(lambda v: v.get("kind") == "VideoView").get("frames", 0) > 5
    page.tap(lambda v: v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v)),
             done=lambda: page.has(lambda v: v.get("kind") == "VideoView"))
    wait(picture_moves)

    step = "the bar's back arrow and settings stand out from the bar"
    page.settle()
    for name in ("black_back.png", "set_normal.png"):
        button = page.view(lambda v, n=name: v.get("kind") == "Button" and v.get("image") == n)
        seen = mark_contrast(page, button["id"])
        assert seen >= 3, f"{name} stands out from its bar by {seen:.2f} only"

    step = "a swipe up on the picture steps the camera up and stops it"
    x, y = page.center(lambda v: v.get("kind") == "VideoView")
    page.press([(x, y), (x + 5, y - 30), (x + 10, y - 60)])
    wait(lambda: len(requests(1400)) >= 2)
    ptz = [(b["OPPTZControl"]["Command"], b["OPPTZControl"]["Parameter"]["Preset"]) for b in requests(1400)]
    assert ptz == [("DirectionUp", 65535), ("DirectionDown", -1)], ptz

    step = "holding the talk button carries the microphone's tone to the device"
    x, y = page.center(lambda v: v.get("kind") == "Button" and v.get("image", "").startswith("voice_mail_talk"))
    talk_wav = os.path.join(run_dir, "talk.wav")

    def actions():
        return [b["OPTalk"]["Action"] for b in requests(1430)
                if isinstance(b, dict) and b.get("OPTalk", {}).get("Action", "").endswith("Upload")]

    def talk_seen():
        """What the device got of the talk, with its times (ms): the actions and the sound's size."""
        got = []
        with open(os.path.join(run_dir, "devemu.jsonl")) as f:
            for line in f:
                r = json.loads(line)
                if r["msgId"] in (1430, 1432, 1434):
                    got.append((r.get("time"), r["msgId"], r.get("link"), str(r.get("body"))[:60]))
        size = os.path.getsize(talk_wav) if os.path.exists(talk_wav) else None
        return {"actions": actions(), "talk packets": sum(1 for g in got if g[1] == 1432),
                "requests": got[:6] + [g for g in got if g[1] != 1432][-3:] + got[-3:], "talk.wav bytes": size}

    def heard():
        """More than a second of sound has reached the device."""
        return os.path.exists(talk_wav) and os.path.getsize(talk_wav) > 44 + 16000
    # The user holds the button until the device has heard more than a second: what is spoken before
    # the device has taken the talk is not carried, and on a busy machine the talk takes its time.
    page.press([(x, y)], until=heard)
    wait(lambda: actions() == ["PauseUpload", "ResumeUpload"], seen=talk_seen)
    stat = subprocess.run(["sox", talk_wav, "-n", "stat"], capture_output=True, text=True).stderr
    freq = int(re.search(r"Rough\s+frequency:\s+(\d+)", stat).group(1))
    assert abs(freq - 1000) < 50, stat

    step = "a snapshot, after the tip (ticked away), lists a JPEG"
    def button(image):
        return lambda v: v.get("kind") == "Button" and v.get("image") == image

    def box(selected):
        name = "MZ_Login_Selected.png" if selected else "MZ_Login_Unselected.png"
        return lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == name

    def ok(v):
        return v.get("kind") == "Button" and v.get("title") == "OK" and v.get("bg") == "#fb7b7eff"

    page.tap(button("new_monitor_cap_normal.png"), done=lambda: page.has(ok))
    page.tap(box(False), done=lambda: page.has(box(True)))
    page.tap(ok, done=lambda: not page.has(ok))
    wait(lambda: len(path_list("picture.plist")) == 1)
    assert probe(path_list("picture.plist")[0], "stream=codec_name,width,height") == ["mjpeg", "640", "360"]

    step = "a recording of 5 s lists an H.264 movie of about that length"
    record = page.view(button("new_record_normal.png"))["id"]
    def title():
        return page.view(lambda v: v.get("id") == record).get("title")

    def counted():
        """The seconds the record button counts (-1 while it does not). Each count shows for a
        second only, which a busy machine's reads of the tree may miss: waits ask for "at least"."""
        m = re.fullmatch(r"(\d+)'", title() or "")
        return int(m.group(1)) if m else -1
    begun = time.monotonic()
    page.tap(lambda v: v.get("id") == record, done=lambda: counted() >= 0)
    # The "recording..." label shows over the picture while it records.
    recording = lambda v: v.get("kind") == "Label" and v.get("text") == "recording..."  # noqa: E731
    wait(lambda: page.has(recording))
    page.shot("live-recording")
    # The record button's seconds (its white title) show on the plate it has while recording.
    from collections import Counter
    _, _, rows = png_rgb(element_png(page, record))
    edge = rows[0] + rows[-1] + [r[0] for r in rows] + [r[-1] for r in rows]
    plate = Counter(edge).most_common(1)[0][0]
    assert contrast((255, 255, 255), plate) >= 3, plate
    wait(lambda: counted() >= 5)
    page.tap(lambda v: v.get("id") == record, done=lambda: len(path_list("moive.plist")) == 1)
    wait(lambda: not page.has(recording))
    held = time.monotonic() - begun
    movie = path_list("moive.plist")[0]
    assert probe(movie, "stream=codec_name") == ["h264"], probe(movie, "stream=codec_name")
    seconds = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    movie], capture_output=True, text=True).stdout)
    # At least the five ticks; at most the time from the tap that began it to the one that ended it
    # (on a loaded machine the page sees the fifth tick late), and frames the player still held when
    # the recording began (a slow software decoder under the sanitizers).
    assert 4 <= seconds <= held + 5, (seconds, held, probe(movie, "stream=nb_frames,avg_frame_rate"))

    step = "turned to landscape, the video fills the screen and its function bar holds its record button"
    call("/orientation", {"orientation": 4})
    def drawn(v):
        """The box the page draws the view in, turns included (one read of the page, so a redraw in
        between cannot leave a stale element); None while the page has no such element."""
        return driver.execute_script(
            "const el = document.querySelector(arguments[0]); if (!el) return null;"
            "const r = el.getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height};",
            f"#screen [data-id='{v['id']}']")
    full_record = button("record_normal.png")
    wait(lambda: page.has(full_record) and page.tree()["screen"]["statusBarHidden"])
    page.settle()
    bar = page.view(lambda v: v.get("kind") == "View" and any(c.get("image") == "record_normal.png"
                                                              for c in v.get("children", [])))
    page.shot("live-landscape")
    seen = {}

    def within_bar(image):
        b, r = drawn(page.view(button(image))), drawn(bar)
        seen[image] = (b, r)
        # Turned a quarter, the bar is drawn tall; each button lies within it.
        return bool(b and r and r["x"] - 1 <= b["x"] and b["x"] + b["width"] <= r["x"] + r["width"] + 1 and
                    r["y"] - 1 <= b["y"] and b["y"] + b["height"] <= r["y"] + r["height"] + 1)
    # Drawn once, turned: the video covers the whole screen (not a box turned twice).
    video_box = {}

    def covers_screen():
        r = drawn(page.view(lambda v: v.get("kind") == "VideoView"))
        video_box["seen"] = r
        return bool(r and all(abs(r[k] - want) < 1.5 for k, want in
                              (("width", 320), ("height", 568))))
    try:
        wait(covers_screen)
    except Exception:
        print(f"the video as drawn: {video_box}")
        raise
    images = ("audio_disable_normal.png", "monitor_cap_normal.png", "player_play_btn_pre.png", "record_normal.png")
    try:
        wait(lambda: all(within_bar(image) for image in images))
    except Exception:
        print(f"the buttons and their bar as drawn (button, bar): {seen}")
        raise
    step = "the function bar's pictures stand out from its grey"
    for image in images[:3]:  # the record button's red disc stands out by its hue
        shown = mark_contrast(page, page.view(button(image))["id"])
        assert shown >= 2.5, (image, shown)

    step = "upright again, the video goes back under the bar"
    call("/orientation", {"orientation": 1})
    wait(lambda: not page.has(full_record) and not page.tree()["screen"]["statusBarHidden"])
    print(f"browser live: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser live failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
