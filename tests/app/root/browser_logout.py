"""Drives make run's application (started on a camera hotspot, so it logs into the device
directly) through the control page in headless Chromium: the device opens by itself in the
live view, whose picture moves and is written as the automatic snapshot; back on the device
list the device shows online, the account button opens the personal centre, a press on its
account area logs out, and the login screen appears.

usage: browser_logout.py PAGE_URL PROFILE_DIR [RUN_DIR]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, covering, endpoint, kind_text  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
run_dir = sys.argv[3] if len(sys.argv) > 3 else ""
token, base = endpoint(url)


def picture(view_id):
    req = urllib.request.Request(f"{base}/view/{view_id}.png", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read()


def probe_size(png):
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(png)
        f.flush()
        out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=width,height", "-of", "csv=p=0", f.name],
                             capture_output=True, text=True, check=True).stdout.strip()
    w, h = out.split(",")
    return int(w), int(h)


driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]")
                if e.is_displayed() and text in [line.strip() for line in e.text.split("\n")]]

    def video_in_tree():
        return '"VideoView"' in json.dumps(page.tree())

    step = "the device opens by itself in the live view and its picture loads"
    driver.get(url)

    def video():
        for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=VideoView]"):
            imgs = e.find_elements(By.CSS_SELECTOR, "img[data-role=video]")
            if e.is_displayed() and imgs and imgs[0].get_attribute("src") and "/view/" in (imgs[0].get_attribute("data-source") or ""):
                return e.get_attribute("data-id"), round(e.size["width"]), round(e.size["height"])
        return False
    view_id, width, height = wait(video)

    step = "two reads of the view's picture differ and have the view's pixel size"
    first = picture(view_id)
    wait(lambda: picture(view_id) != first)
    assert probe_size(first) == (2 * width, 2 * height), (probe_size(first), width, height)

    if run_dir:
        step = "the automatic snapshot of the device is written into the Wi-Fi network's folder"
        wait(lambda: glob.glob(os.path.join(run_dir, "sandbox", "**", "IPC_cam01", "*.jpg"), recursive=True))

    step = "the back button returns to the device list"
    back = wait(lambda: covering(page, 30, 40, lambda v: v.get("kind") == "Button"))  # the top bar's left button
    page.tap(back, done=lambda: not video_in_tree())

    step = "the device list shows the hotspot's device online (a direct login)"
    wait(lambda: [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableViewCell]")
                  if "IPC_cam01" in e.text and "Online" in e.text.split("\n")])

    step = "the hint about the device's empty password is closed"
    page.tap(kind_text("Button", "OK"), done=lambda: not page.has(kind_text("Label", "Do not show again")))
    wait(lambda: not shown("Label", "Do not show again"))

    step = "the account button opens the personal centre"
    page.tap(kind_text("Button", "MZ_Person.png"), done=lambda: page.has(kind_text("Label", "Not logged in")))
    wait(lambda: shown("Label", "Not logged in"))
    for row in ("Shop", "Firmware downloads", "Settings", "About"):
        wait(lambda: shown("Label", row))

    step = "a press on the account area logs out and the login screen appears"
    page.tap(kind_text("Label", "Not logged in"), done=lambda: not page.has(kind_text("Label", "Not logged in")))
    wait(lambda: not shown("Label", "Not logged in"))
    wait(lambda: shown("Button", "Log in"))
    print(f"browser logout: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser logout failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
