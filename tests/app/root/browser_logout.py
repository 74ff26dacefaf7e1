"""Drives make run's application (started on a camera hotspot, so it logs into the device
directly) through the control page in headless Chromium: the device list shows the device
online, the account button opens the personal centre, a press on its account area logs out,
and the login screen appears.

usage: browser_logout.py PAGE_URL PROFILE_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import sys
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

url, profile = sys.argv[1], sys.argv[2]
parts = urllib.parse.urlsplit(url)
token = urllib.parse.parse_qs(parts.query)["token"][0]
base = f"{parts.scheme}://{parts.netloc}"


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


opts = webdriver.ChromeOptions()
opts.binary_location = "/usr/bin/chromium"
for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=500,700"):
    opts.add_argument(a)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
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

    step = "the device list shows the hotspot's device online (a direct login)"
    driver.get(url)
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
