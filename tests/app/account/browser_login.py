"""Logs in to the demonstration's cloud account through the control page in
headless Chromium: the login screen's fields and button, the device row of
the account's list, opening it, and the row showing the device online.

usage: browser_login.py PAGE_URL PROFILE_DIR USER PASSWORD DEVICE_NAME
Exits 0 when every step passed; prints the failing step otherwise.
"""
import os
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, texts  # noqa: E402

url, profile, user, password, device = sys.argv[1:6]

driver = chromium(profile)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    def field(placeholder_or_text):
        """The text field the page draws with that text (or placeholder)."""
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]")
                if e.text == placeholder_or_text][0]

    def focused(check):
        """done: the text field that has the keyboard focus in the application passes |check|."""
        return lambda: any(check(v) for v in page.find(lambda v: v.get("kind") == "TextField" and v.get("focused")))

    def typed(text, shown):
        # One key at a time, each shown in the field before the next.
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: field(shown(text[:i + 1])))

    step = "the login screen shows its two fields"
    driver.get(url)
    wait(lambda: field("Enter the user name") and field("Enter the password"))

    step = "the account typed into its field"
    page.tap(kind_text("TextField", "Enter the user name"), done=focused(lambda v: v.get("tag") == 1001))
    typed(user, lambda t: t)

    step = "the password typed into its field, then Return"
    page.tap(kind_text("TextField", "Enter the password"), done=focused(lambda v: v.get("secure")))
    typed(password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the account's device row appears"
    def row():
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                if device in e.text and "\n" in e.text][-1]
    wait(row)

    step = "the device row opens the device's live view"
    page.tap(lambda v: v.get("kind") == "TableViewCell" and any(device in t for t in texts(v)),
             done=lambda: page.has(lambda v: v.get("kind") == "VideoView"))
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=VideoView]"))
    print(f"browser login: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser login failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
