"""Drives make run's application (started on a sports camera's hotspot) through the control page in
headless Chromium: the sports screen's settings button, the menu's remote-control row, the custom
remote keys row; remote A's short press set to "Switch mode" and saved writes the device's
"System.KeySefDefine" once (only that Action changed); opened again and saved, nothing is written
and the screen closes.

usage: browser_custom_remote.py PAGE_URL PROFILE_DIR DEVEMU_LOG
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
NAME = "System.KeySefDefine"


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def writes():
    """The configuration writes (1040) devemu logged, as parsed bodies."""
    out = []
    with open(devemu_log) as f:
        for line in f:
            rec = json.loads(line)
            if rec["msgId"] == 1040:
                out.append(rec["body"])
    return out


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

    def open_keys():
        click("TableViewCell", "Custom remote keys")
        wait.until(lambda d: shown("Label", "Remote A, short press:"))

    step = "the sports camera screen opens the settings menu"
    driver.get(url)
    open_sports_settings(driver, wait, base, token)
    step = "the menu's remote-control row opens the remote-control screen"
    click("TableViewCell", "Remote control")
    step = "the custom remote keys screen shows the device's assignments"
    open_keys()
    wait.until(lambda d: shown("Button", "Burst shots"))  # read: remote A's short press is 3

    step = "remote A's short press set to Switch mode and saved: one write"
    click("Button", "Burst shots")
    click("TableViewCell", "Switch mode")
    wait.until(lambda d: shown("Button", "Switch mode"))
    click("Button", "Save")
    wait.until(lambda d: not shown("Label", "Remote A, short press:"))
    got = writes()
    assert len(got) == 1, got
    sent = got[0][NAME]
    assert sent[1][0]["Action"] == 4 and sent[1][0]["Keymode"] == 0, sent
    assert sent[0] == [{"Action": 1, "Keymode": 0}, {"Action": 2, "Keymode": 1}, {"Action": 0, "Keymode": 2}], sent

    step = "opened again and saved unchanged: no write, the screen closes"
    open_keys()
    wait.until(lambda d: shown("Button", "Switch mode"))
    click("Button", "Save")
    wait.until(lambda d: not shown("Label", "Remote A, short press:"))
    assert len(writes()) == 1, writes()
    print(f"browser custom remote keys: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser custom remote keys failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
