"""Downloads recordings of the device through the control page in headless
Chromium, on make run's demonstration: the cloud account logs in, its camera
opens into the live view, whose playback button opens the playback screen;
once it plays, its download button opens the record download screen with
today's recordings, newest first. Two are downloaded: the device holds the
first at a quarter, then at 60 % of its data, so that the second waits
while the first's ring shows a percentage that rises from one hold to the
next, however slowly the page answers; then the hold is lifted, both are
done and their MP4 files are read by ffprobe. "Change date" opens the day
chooser; yesterday chosen in its picker and "Done" list yesterday's
recordings.

Then the record day list: back in the live view on a 2G network (the SDK
logs in again; off the home Wi-Fi it reaches the device through the relay),
playback shows the mobile-network tip, whose OK opens the day list of today's
ten recordings, listed by its first search; search lists them again, a pull
up asks the device for what follows the newest; a row downloads into
Documents (rising percentage, done mark, its path in "moive.plist", an H.264
MP4 for ffprobe); another row plays in the record player: pictures in its
view, the elapsed time moving, the slider's seek.

usage: browser_download.py PAGE_URL PROFILE_DIR USER PASSWORD SANDBOX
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
from page_kit import Page, chromium, devemu_command, kind_text, log_in_by_typing, placed, texts, views  # noqa: E402,E501

url, profile, user, password, sandbox = sys.argv[1:6]
yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
records = os.path.join(sandbox, "Documents", "RecordMp4")

driver = chromium(profile, 500, 900)
page = Page(driver, url, timeout=90)
wait = page.wait
step = "start"
started = time.monotonic()


def post(action, body):
    req = urllib.request.Request(page.base + "/" + action, data=json.dumps(body).encode(), method="POST",
                                 headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def device(line):
    """One control line to the emulated device (its control port is in the run folder)."""
    return devemu_command(os.path.join(os.path.dirname(sandbox), "devemu.port"), line)


def rows():
    """The download list's rows in row order: {time label: the row's cell}."""
    out = {}
    found = placed(page.window(), lambda v: v.get("kind") == "TableViewCell" and v.get("reuseIdentifier") == "Cell")
    for cell, _, _ in sorted(found, key=lambda p: p[1][1]):
        spans = [t for t in texts(cell) if "~" in t]
        if spans:
            out[spans[0]] = cell
    return out


def centre(time_text):
    """What the ring of a row shows in its centre: its picture, or its percentage ("" when hidden)."""
    cell = rows()[time_text]
    for ring in views(cell, lambda v: v.get("kind") == "RingProgress"):
        for v in views(ring, lambda v: v is not ring):
            if v.get("kind") == "ImageView" and v.get("image"):
                return v["image"]
            if v.get("kind") == "Label":
                return v.get("text", "")
    return ""


def download_button(time_text):
    """The row's download button while it shows (the row's buttons read once per half second)."""
    known = {"at": -1.0, "ids": set()}

    def ids():
        if time.monotonic() - known["at"] > 0.5:
            cell = rows().get(time_text)
            known["ids"] = {b["id"] for b in views(cell, lambda b: b.get("kind") == "Button")} if cell else set()
            known["at"] = time.monotonic()
        return known["ids"]

    def pred(v):
        return (v.get("kind") == "Button" and not v.get("hidden")
                and bool(views(v, lambda c: c.get("kind") == "ImageView" and "ownload" in c.get("image", "")))
                and v["id"] in ids())
    return pred


try:
    step = "the cloud login opens the account's device list"
    log_in_by_typing(page, url, user, password)

    step = "the device row opens the live view"
    live_button = lambda v: v.get("kind") == "Button" and v.get("image") == "func_record_normal.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v)),
             done=lambda: page.has(live_button))

    step = "playback plays, then its download button lists today's recordings, newest first"
    download = lambda v: v.get("kind") == "Button" and v.get("image") == "playback_download_nor.png"  # noqa: E731
    page.tap(live_button, done=lambda: page.has(download))
    # The playback screen searches its day 0.5 s after it opens and plays 2 s after the answer: its
    # download button is pressed once it plays, as a person does, so that nothing of the screen
    # underneath (its search's progress indicator or error, its start) comes over the download screen.
    wait(lambda: page.has(lambda v: v.get("kind") == "VideoView" and v.get("frames", 0) >= 1),
         seen=lambda: [(v.get("frames"), v.get("hidden")) for v in page.find(lambda v: v.get("kind") == "VideoView")])
    page.tap(download, done=lambda: bool(rows()))
    want = ["21:00~21:30", "15:00~15:30", "09:00~09:30", "03:00~03:30"]
    wait(lambda: list(rows())[:4] == want, seen=lambda: list(rows()))

    step = "two downloads: the second waits while the first's percentage rises"
    first, second = want[0], want[1]

    def percent(time_text):
        shown = centre(time_text)
        return int(shown[:-1]) if shown.endswith("%") else -1

    def rings():
        """What each row's ring shows, and whether its download button shows."""
        return {t: (centre(t), page.has(download_button(t))) for t in (first, second)}
    # The device holds the first download at a quarter of its data: it runs, the second waiting
    # behind it, for as long as the page takes to look (the taps are checked, and tried again
    # when something covered the screen); a larger share then shows its percentage rising.
    device("media download-hold 25")
    page.tap(download_button(first), done=lambda: not page.has(download_button(first)))
    page.tap(download_button(second), done=lambda: not page.has(download_button(second)))
    seen = set()

    def held(low, high):
        p = percent(first)
        if p >= 0:
            seen.add(p)
        return low <= p <= high and centre(second) == "waitDownload.png"
    wait(lambda: held(20, 25), seen=rings)
    device("media download-hold 60")
    wait(lambda: held(50, 60), seen=rings)
    device("media download-hold off")

    step = "both are done and ffprobe reads their MP4 files"
    wait(lambda: [centre(first), centre(second)] == ["doneImage.png", "doneImage.png"], timeout=120, seen=rings)
    files = sorted(f for f in os.listdir(records) if f.endswith(".mp4"))
    if len(files) != 2:
        raise AssertionError(f"the record folder holds {files!r}")
    for f in files:
        codec = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name", "-of", "csv=p=0", os.path.join(records, f)],
                               capture_output=True, text=True, timeout=60).stdout.strip()
        if codec != "h264":
            raise AssertionError(f"ffprobe reads {f!r} as {codec!r}")

    step = "the device's link lost mid-download: the error, that row offers its download again, the next completes"
    third, fourth = want[2], want[3]

    def rings_after():
        return {t: (centre(t), page.has(download_button(t))) for t in (third, fourth)}
    device("media download-hold 25")
    page.tap(download_button(third), done=lambda: not page.has(download_button(third)))
    page.tap(download_button(fourth), done=lambda: not page.has(download_button(fourth)))
    wait(lambda: 20 <= percent(third) <= 25 and centre(fourth) == "waitDownload.png", seen=rings_after)
    device("drop")
    device("media download-hold off")
    wait(lambda: any("Download_failed" in (a.get("message") or "") for a in (page.tree().get("alerts") or [])),
         seen=lambda: page.tree().get("alerts"))
    page.shot("download-failed")
    page.alert("OK")
    wait(lambda: page.has(download_button(third)) and centre(fourth) == "doneImage.png", timeout=120,
         seen=rings_after)
    page.shot("download-after-failure")
    done_files = sorted(f for f in os.listdir(records) if f.endswith(".mp4"))
    if len(done_files) != 3:
        raise AssertionError(f"the record folder holds {done_files!r} (the cut download's file must be gone)")

    step = "Change date opens the day chooser; yesterday and Done list its recordings"
    picker = lambda v: v.get("kind") == "DatePicker" and v.get("mode") == "date"  # noqa: E731
    page.tap(kind_text("Button", "Change date"), done=lambda: page.has(picker))
    post("date", {"id": page.view(picker)["id"], "date": yesterday})
    wait(lambda: page.view(picker).get("date") == yesterday)
    page.tap(kind_text("Button", "Done"), done=lambda: not page.has(picker))
    wait(lambda: list(rows()) == ["18:00~18:30", "08:00~08:30"])

    step = "back in the live view"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "cancel.png",
             done=lambda: page.has(download))
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "white_back.png",
             done=lambda: page.has(live_button))

    step = "on 2G, playback shows the recording tip; OK opens the day list of today's ten recordings"
    post("net", {"dataNetworkType": 1})
    tip = lambda v: v.get("kind") == "MZ_PRPB_AlertView"  # noqa: E731
    page.tap(live_button, done=lambda: page.has(tip))
    search = lambda v: v.get("kind") == "Button" and v.get("image") == "search2_normal.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "Button" and v.get("title") == "OK" and v["id"] in {
        b["id"] for b in views(page.view(tip), lambda b: b.get("kind") == "Button")}, done=lambda: page.has(search))
    day_table = lambda v: v.get("kind") == "TableView" and any(  # noqa: E731
        re.fullmatch(r"\d\d:\d\d:\d\d--\d\d:\d\d:\d\d", t) for t in texts(v))

    def day_rows():
        found = placed(page.window(), lambda v: v.get("kind") == "TableViewCell" and v.get("reuseIdentifier") == "MyCell")
        out = []
        for cell, _, _ in sorted(found, key=lambda p: p[1][1]):
            spans = [t for t in texts(cell) if re.fullmatch(r"\d\d:\d\d:\d\d--\d\d:\d\d:\d\d", t)]
            if spans:
                out.append(spans[0])
        return out
    newest = ["21:00:00--21:30:00", "15:00:00--15:30:00", "09:00:00--09:30:00", "03:00:00--03:30:00"]

    def alerted():
        return bool(page.tree().get("alerts"))

    step = "search lists them (off the home Wi-Fi the device is reached through the relay)"
    wait(lambda: (day_rows()[:4] == newest and not page.tree().get("hud")) or alerted(), timeout=60)
    if alerted():
        raise AssertionError(f"the day list's search answered {page.tree()['alerts'][0].get('message')!r}")

    step = "search lists them again; a pull up asks for what follows the newest"
    page.tap(search, done=lambda: bool(page.tree().get("hud")) or day_rows()[:4] == newest)
    wait(lambda: day_rows()[:4] == newest and not page.tree().get("hud"))
    table = page.view(day_table)
    if table["rows"] != [10]:
        raise AssertionError(f"the day list has {table['rows']!r} rows")
    log = os.path.join(os.path.dirname(sandbox), "devemu.jsonl")
    after = time.strftime("%Y-%m-%d 21:30:01")

    def asked():
        with open(log) as f:
            return sum(1 for line in f if "OPFileQuery" in line and after in line)
    post("scroll", {"id": table["id"], "y": 300})
    wait(lambda: asked() >= 1)
    # Nothing follows the newest: the device's answer is told, the rows stay.
    page.alert("OK")
    post("scroll", {"id": table["id"], "y": 0})
    wait(lambda: day_rows()[:4] == newest)

    step = "the newest row downloads: its percentage rises, the done mark, moive.plist, ffprobe"
    post("row", {"id": table["id"], "row": 0})
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "down2_normal.png",
             done=lambda: any(t.isdigit() for t in texts(page.view(day_table))))
    percents = set()

    def marked():
        cells = placed(page.window(), lambda v: v.get("kind") == "TableViewCell" and "21:00:00--21:30:00" in texts(v))
        if not cells:
            return False
        cell = cells[0][0]
        percents.update(int(t) for t in texts(cell) if t.isdigit())
        return bool(views(cell, lambda v: v.get("kind") == "ImageView" and v.get("image") == "selected.png"
                          and not v.get("hidden")))
    wait(marked, timeout=120)
    with open(os.path.join(sandbox, "Documents", "moive.plist"), "rb") as f:
        listed = [p for p in plistlib.load(f) if p.endswith(" 21_00_00.mp4")]
    if len(listed) != 1:
        raise AssertionError(f"moive.plist lists {listed!r}")
    mp4 = os.path.join(sandbox, "Documents", os.path.basename(listed[0]))
    codec = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name", "-of", "csv=p=0", mp4],
                           capture_output=True, text=True, timeout=60).stdout.strip()
    if codec != "h264":
        raise AssertionError(f"ffprobe reads {mp4!r} as {codec!r}")

    step = "03:00 plays in the record player: pictures, the elapsed time, the slider's seek"
    post("row", {"id": table["id"], "row": 3})
    video = lambda v: v.get("kind") == "VideoView" and v.get("frames", 0) >= 3  # noqa: E731
    page.tap(lambda v: v.get("kind") == "Button" and v.get("image") == "playback2_normal.png",
             done=lambda: page.has(lambda v: v.get("kind") == "Slider"))
    wait(lambda: page.has(video), timeout=90)
    elapsed = lambda v: v.get("kind") == "Label" and re.fullmatch(r"00:00:0[1-9]|00:00:[1-5]\d", v.get("text", ""))  # noqa: E731,E501
    wait(lambda: page.has(elapsed), timeout=90)
    # The bar's back button: its arrow and its word side by side, not one over the other.
    back = page.view(lambda v: v.get("kind") == "Button" and v.get("image") == "back_normal.png")
    boxes = page.driver.execute_script(
        "const b = document.querySelector(\"#screen [data-id='\" + arguments[0] + \"']\");"
        "const i = b && b.querySelector(':scope > img'), s = b && b.querySelector(':scope > .t > span');"
        "if (!i || !s || !s.textContent.trim()) return null;"
        "const r = i.getBoundingClientRect(), t = s.getBoundingClientRect();"
        "return [r.left, r.right, t.left, t.right];", str(back["id"]))
    if not boxes or boxes[1] > boxes[2] + 0.5:
        raise AssertionError(f"the back button's arrow and word overlap: {boxes}")
    with urllib.request.urlopen(f"{page.base}/view/{page.view(video)['id']}.png?token={page.token}",
                                timeout=10) as r:
        if r.read(8) != b"\x89PNG\r\n\x1a\n":
            raise AssertionError("the video view gives no picture")
    slider = page.view(lambda v: v.get("kind") == "Slider")
    # The thumb let go at the middle: the seek runs behind the progress
    # indicator, which goes once it is sent (play information then moves the
    # thumb on from where the playback is).
    moved = post("slide", {"id": slider["id"], "value": 0.5})
    if not moved.get("ok") or moved.get("value") != 0.5:
        raise AssertionError(f"the slide gave {moved!r}")
    wait(lambda: not page.tree().get("hud"))
    print(f"browser download: all steps passed in {time.monotonic() - started:.1f} s "
          f"(percentages seen {sorted(seen)}, day list {sorted(percents)})")
except Exception as e:  # report the step, then fail
    print(f"browser download failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    # What the device was asked and what the application logged last: a
    # failed search under load is explained by these, not by the page.
    for name in ("devemu.jsonl", "brindle.log"):
        try:
            with open(os.path.join(os.path.dirname(sandbox), name), errors="replace") as f:
                tail = f.readlines()[-60:]
            print(f"--- last lines of {name} ---\n" + "".join(tail))
        except OSError:
            pass
    sys.exit(1)
finally:
    driver.quit()
