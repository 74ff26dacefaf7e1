"""Drives make run's application (started on a sports camera's hotspot) through the control page in
headless Chromium: the settings menu's picture and encoding row (quality changed and saved: one
"Simplify.Encode" write with that quality) and the storage row (formatted after two confirmations: one "OPStorageManager" 1460 per partition).

usage: browser_settings_screens.py PAGE_URL PROFILE_DIR DEVEMU_LOG
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint, open_sports_settings  # noqa: E402

url, profile, devemu_log = sys.argv[1], sys.argv[2], sys.argv[3]
token, base = endpoint(url)


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def logged(msg_id):
    """The requests of one id devemu logged, as parsed bodies."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == msg_id:
                out.append(rec["body"])
    return out


def writes(name):
    return [b for b in logged(1040) if isinstance(b, dict) and b.get("Name") == name]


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
            found[-1].click()
            return True
        wait.until(go)

    def no_hud(d):
        return not d.find_elements(By.CSS_SELECTOR, ".hud")

    step = "the sports camera screen opens the settings menu"
    driver.get(url)
    open_sports_settings(driver, wait, base, token)

    step = "picture and encoding: quality set to Better and saved, one encode write"
    click("TableViewCell", "Picture and encoding")
    wait.until(lambda d: shown("Label", "Video quality"))
    wait.until(no_hud)
    click("Button", "Good")
    click("TableViewCell", "Better")
    wait.until(lambda d: not shown("Button", "Good"))
    click("Button", "Save")
    wait.until(lambda d: not shown("Label", "Video quality"))
    got = writes("Simplify.Encode")
    assert len(got) == 1, got
    assert got[0]["Simplify.Encode"][0]["MainFormat"]["Video"]["Quality"] == 5, got

    step = "storage: formatted after two confirmations, one request per partition"
    click("TableViewCell", "Storage")
    wait.until(lambda d: shown("Label", "Total"))
    wait.until(no_hud)
    click("Button", "Format")
    for _ in range(2):
        def press(d):
            found = [b for b in d.find_elements(By.CSS_SELECTOR, ".alert button")
                     if b.is_displayed() and b.text.strip() == "Continue"]
            if not found:
                return False
            found[-1].click()
            return True
        wait.until(press)
    wait.until(lambda d: [h for h in d.find_elements(By.CSS_SELECTOR, ".hud") if "Formatted" in h.text])
    got = logged(1460)
    assert [(b["OPStorageManager"]["SerialNo"], b["OPStorageManager"]["PartNo"]) for b in got] == [(0, 0), (0, 1)], got
    assert all(b["OPStorageManager"]["Action"] == "Clear" for b in got), got
    print(f"browser settings screens: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser settings screens failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
