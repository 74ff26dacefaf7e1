"""Adds devices through the control page in headless Chromium, on make run's
demonstration: the cloud account logs in, the add button opens the kind
choice, the LAN search lists the emulated devices and the one not in the
account is added (its row appears), then a typed serial number is added
(its row appears); after a logout the login screen's back button leads to
the start screen: its help video plays, then its carousel shows the
video's pictures and turns by itself.

usage: browser_add.py PAGE_URL PROFILE_DIR USER PASSWORD LAN_SERIAL TYPED_SERIAL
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
from page_kit import Page, chromium, cut_texts, icons_over_texts, texts, views as views_of  # noqa: E402

url, profile, user, password, lan_serial, typed_serial = sys.argv[1:7]
driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
tree = page.tree


def views(pred):
    """Views of the window that match |pred|, depth first."""
    found = []

    def walk(v):
        if pred(v):
            found.append(v)
        for c in v.get("children", []):
            walk(c)
    walk(tree().get("window") or {})
    return found


def one(pred):
    found = views(pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


step = "start"
started = time.monotonic()


def field(text):
    return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]") if e.text == text][0]


def typed(text, shown):
    for i, ch in enumerate(text):
        ActionChains(driver).send_keys(ch).perform()
        wait(lambda: field(shown(text[:i + 1])))


def focused(secure=False):
    return lambda: page.has(lambda v: v.get("kind") == "TextField" and v.get("focused")
                            and bool(v.get("secure")) == secure)


def has(pred):
    return lambda: page.has(pred)


def device_row(serial):
    """The list's row of |serial|; the list is scrolled down (a wheel over
    its table, as a person scrolls) while the row is not among those shown."""
    def find():
        rows = [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                if f"({serial})" in e.text]
        if rows:
            return rows[-1]
        table = driver.find_element(By.CSS_SELECTOR, "[data-kind=TableView]")
        driver.execute_script("arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: 250, bubbles: true, "
                         "cancelable: true}))", table)
        return None
    return find


def add_button(v):
    return v.get("kind") == "Button" and v.get("image") == "\u672a\u6807\u9898-1(2).png"


def kind_button(v):
    return v.get("kind") == "Button" and v.get("tag") == 101 and v.get("backgroundImage") == "ss2.png"


try:
    step = "the login screen"
    driver.get(url)
    wait(lambda: field("Enter the user name"))
    page.tap(lambda v: v.get("kind") == "TextField" and v.get("placeholder") == "Enter the user name",
             done=focused())
    typed(user, lambda t: t)
    page.tap(lambda v: v.get("kind") == "TextField" and v.get("placeholder") == "Enter the password",
             done=focused(secure=True))
    typed(password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the account's device list"
    wait(lambda: [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                  if "Demo camera" in e.text])

    step = "the add button opens the kind choice; a camera kind opens the methods"
    page.tap(add_button, done=has(kind_button))
    page.tap(kind_button, done=lambda: not page.has(kind_button))

    step = "the LAN search lists the emulated devices"
    # A search that fails (the SDK may be searching in the background
    # already) shows nothing: a person searches again.
    def search_view(v):
        return v.get("kind") == "SearchShowVIew"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("tag") == 102, done=has(search_view), patience=20)
    wait(lambda: all(t in driver.find_element(By.CSS_SELECTOR, "[data-kind=SearchShowVIew]").text
                             for t in (lan_serial, "newcam", "b41dd1e0000de301")))

    step = "the device not in the account is added: its row appears"
    lan_cell = page.wait(lambda: [c for s in page.find(search_view)
                                  for c in views_of(s, lambda v: v.get("kind") == "TableViewCell")
                                  if any(lan_serial in t for t in texts(c))][0]["id"])
    page.tap(lambda v: v.get("id") == lan_cell, done=lambda: not page.has(search_view))
    wait(device_row(lan_serial))

    step = "a typed serial number is added: its row appears"
    wait(lambda: one(add_button) and not views(search_view))
    page.tap(add_button, done=has(kind_button))
    step = "typed: the kind"
    page.tap(kind_button, done=lambda: not page.has(kind_button))
    step = "typed: the serial-number method"
    def serial_field(v):
        return v.get("kind") == "TextField" and v.get("placeholder") == "Enter the serial number"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("tag") == 101, done=has(serial_field))
    step = "typed: the serial-number screen"
    wait(lambda: field("Enter the serial number"))
    step = "typed: the serial typed, then Return"
    page.tap(serial_field, done=focused())
    typed(typed_serial, lambda t: t)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait(device_row(typed_serial))
    # Each row's state ("Unknown" until the device answers) is drawn whole, beside the kind icon.
    page.settle()
    states = [v for v in page.find(lambda v: v.get("kind") == "Label" and v.get("text") in ("Unknown", "Online",
                                                                                            "Offline"))]
    assert states and not [t for t in cut_texts(page) if t in ("Unknown", "Online", "Offline")], cut_texts(page)
    assert not [p for p in icons_over_texts(page) if p.endswith(('"Unknown"', '"Online"', '"Offline"'))], \
        icons_over_texts(page)

    step = "the personal centre logs out: the login screen"
    def log_out(v):
        return v.get("kind") == "Button" and v.get("title") == "Log out"
    page.tap(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "MZ_Person.png", done=has(log_out))
    page.tap(log_out, done=lambda: one(lambda v: v.get("kind") == "TextField"
                                       and v.get("placeholder") == "Enter the user name"))
    step = "the login screen's back button: the start screen with its help video"
    def player(v):
        return v.get("kind") == "VideoView" and v.get("frame") == [0, 100, 320, 180] and not v.get("hidden")
    page.tap(lambda v: v.get("kind") == "Button" and v.get("frame") == [5, 30, 60, 30], done=lambda: one(player))
    wait(lambda: one(player))
    # The login screen covered it at the launch, which paused the video: a
    # person taps the video to play it.

    def shown(css):
        return [i for i in driver.find_elements(By.CSS_SELECTOR, css)
                if driver.execute_script("return arguments[0].naturalWidth", i) > 0]

    def carousel():
        return page.has(lambda v: v.get("kind") == "PageControl" and not v.get("hidden"))

    def playing():
        # A slow page may draw the short video only after it has ended and
        # given way to the carousel: that too shows the tap was taken.
        if carousel():
            return True
        found = views(player)
        return bool(found) and bool(shown(f"[data-id='{found[-1]['id']}'] img[data-role=video]"))
    page.tap(lambda v: v.get("kind") == "Button" and v.get("frame") == [145, 190, 30, 30], done=playing)
    wait(playing)

    step = "after the video: the carousel with the video's pictures"
    wait(lambda: one(lambda v: v.get("kind") == "PageControl" and not v.get("hidden")))
    wait(lambda: len(shown("[data-kind=ScrollView] img[data-role=video]")) >= 3)
    step = "the carousel turns by itself"
    current = one(lambda v: v.get("kind") == "PageControl")["currentPage"]
    wait(lambda: one(lambda v: v.get("kind") == "PageControl")["currentPage"] != current)
    print(f"browser add: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser add failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
