"""Downloads recordings of the device through the control page in headless
Chromium, on make run's demonstration: the cloud account logs in, its camera
opens into the live view, whose playback button opens the playback screen;
its download button opens the record download screen with today's
recordings, newest first. Two are downloaded: the second waits while the
first's ring shows a rising percentage, then both are done and their MP4
files are read by ffprobe. "Change date" opens the day chooser; yesterday
chosen in its picker and "Done" list yesterday's recordings.

usage: browser_download.py PAGE_URL PROFILE_DIR USER PASSWORD SANDBOX
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, placed, texts, views  # noqa: E402

url, profile, user, password, sandbox = sys.argv[1:6]
yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
records = os.path.join(sandbox, "Documents", "RecordMp4")

driver = chromium(profile)
page = Page(driver, url, timeout=90)
wait = page.wait
step = "start"
started = time.monotonic()


def post(action, body):
    req = urllib.request.Request(page.base + "/" + action, data=json.dumps(body).encode(), method="POST",
                                 headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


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
    def field(text):
        return kind_text("TextField", text)

    def focused(secure=False):
        return lambda: page.has(lambda v: v.get("kind") == "TextField" and v.get("focused")
                                and bool(v.get("secure")) == secure)

    def typed(text):
        for ch in text:
            ActionChains(driver).send_keys(ch).perform()

    step = "the cloud login opens the account's device list"
    driver.get(url)
    page.tap(field("Enter the user name"), done=focused())
    typed(user)
    wait(lambda: page.has(field(user)))
    page.tap(field("Enter the password"), done=focused(secure=True))
    typed(password)
    wait(lambda: page.has(field("\u2022" * len(password))))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the device row opens the live view"
    live_button = lambda v: v.get("kind") == "Button" and v.get("image") == "func_record_normal.png"  # noqa: E731
    page.tap(lambda v: v.get("kind") == "TableViewCell" and any("Demo camera" in t for t in texts(v)),
             done=lambda: page.has(live_button))

    step = "playback, then its download button lists today's recordings, newest first"
    download = lambda v: v.get("kind") == "Button" and v.get("image") == "playback_download_nor.png"  # noqa: E731
    page.tap(live_button, done=lambda: page.has(download))
    page.tap(download, done=lambda: bool(rows()))
    want = ["21:00~21:30", "15:00~15:30", "09:00~09:30", "03:00~03:30"]
    wait(lambda: list(rows()) == want)

    step = "two downloads: the second waits while the first's percentage rises"
    first, second = want[0], want[1]
    page.tap(download_button(first), done=lambda: not page.has(download_button(first)))
    page.tap(download_button(second), done=lambda: not page.has(download_button(second)))
    seen, waited = set(), []

    def rising():
        c = centre(first)
        if c.endswith("%"):
            seen.add(int(c[:-1]))
        if centre(second) == "waitDownload.png":
            waited.append(True)
        return waited and len(seen) >= 2
    wait(rising)

    step = "both are done and ffprobe reads their MP4 files"
    wait(lambda: [centre(first), centre(second)] == ["doneImage.png", "doneImage.png"], timeout=120)
    files = sorted(f for f in os.listdir(records) if f.endswith(".mp4"))
    if len(files) != 2:
        raise AssertionError(f"the record folder holds {files!r}")
    for f in files:
        codec = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name", "-of", "csv=p=0", os.path.join(records, f)],
                               capture_output=True, text=True, timeout=60).stdout.strip()
        if codec != "h264":
            raise AssertionError(f"ffprobe reads {f!r} as {codec!r}")

    step = "Change date opens the day chooser; yesterday and Done list its recordings"
    picker = lambda v: v.get("kind") == "DatePicker" and v.get("mode") == "date"  # noqa: E731
    page.tap(kind_text("Button", "Change date"), done=lambda: page.has(picker))
    post("date", {"id": page.view(picker)["id"], "date": yesterday})
    wait(lambda: page.view(picker).get("date") == yesterday)
    page.tap(kind_text("Button", "Done"), done=lambda: not page.has(picker))
    wait(lambda: list(rows()) == ["18:00~18:30", "08:00~08:30"])
    print(f"browser download: all steps passed in {time.monotonic() - started:.1f} s "
          f"(percentages seen {sorted(seen)})")
except Exception as e:  # report the step, then fail
    print(f"browser download failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
