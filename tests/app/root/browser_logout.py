"""Drives make run's application (started on a camera hotspot, so it logs into the device
directly) through the control page in headless Chromium: the device opens by itself in the
live view, whose picture moves and is written as the automatic snapshot; back on the device
list the device shows online, the account button opens the personal centre, a press on its
account area logs out, and the login screen appears.

usage: browser_logout.py PAGE_URL PROFILE_DIR [RUN_DIR]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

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


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.05,
                     ignored_exceptions=(StaleElementReferenceException, LookupError))
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]")
                if e.is_displayed() and text in [line.strip() for line in e.text.split("\n")]]

    def click(kind, text):
        def go(d):
            found = shown(kind, text)
            if not found:
                return False
            found[0].click()
            return True
        wait.until(go)

    step = "the device opens by itself in the live view and its picture loads"
    driver.get(url)

    def video(d):
        for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=VideoView]"):
            imgs = e.find_elements(By.CSS_SELECTOR, "img[data-role=video]")
            if e.is_displayed() and imgs and "/view/" in (imgs[0].get_attribute("src") or ""):
                return e.get_attribute("data-id"), round(e.size["width"]), round(e.size["height"])
        return False
    view_id, width, height = wait.until(video)

    step = "two reads of the view's picture differ and have the view's pixel size"
    first = picture(view_id)
    wait.until(lambda d: picture(view_id) != first)
    assert probe_size(first) == (2 * width, 2 * height), (probe_size(first), width, height)

    if run_dir:
        step = "the automatic snapshot of the device is written into the Wi-Fi network's folder"
        wait.until(lambda d: glob.glob(os.path.join(run_dir, "sandbox", "**", "IPC_cam01", "*.jpg"),
                                       recursive=True))

    step = "the back button returns to the device list"
    back = urllib.request.Request(base + "/tap", data=b'{"x": 30, "y": 40}', method="POST",
                                  headers={"X-Brindle-Token": token, "Content-Type": "application/json"})
    urllib.request.urlopen(back, timeout=10).read()
    wait.until(lambda d: '"VideoView"' not in tree())

    step = "the device list shows the hotspot's device online (a direct login)"
    wait.until(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableViewCell]")
                          if "IPC_cam01" in e.text and "Online" in e.text.split("\n")])

    step = "the hint about the device's empty password is closed"
    click("Button", "OK")
    wait.until(lambda d: not shown("Label", "Do not show again"))

    step = "the account button opens the personal centre"
    click("Button", "Me")
    wait.until(lambda d: shown("Label", "Not logged in"))
    for row in ("Shop", "Firmware downloads", "Settings", "About"):
        wait.until(lambda d: shown("Label", row))

    step = "a press on the account area logs out and the login screen appears"
    click("Label", "Not logged in")
    wait.until(lambda d: not shown("Label", "Not logged in"))
    wait.until(lambda d: shown("Button", "Log in"))
    print(f"browser logout: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser logout failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
