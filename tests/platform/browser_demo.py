"""Drives the demo screen through the control page in headless Chromium.

usage: browser_demo.py PAGE_URL PROFILE_DIR [SCREENSHOT]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.error
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, kind_text, near_box  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
shot = sys.argv[3] if len(sys.argv) > 3 else None
token, base = endpoint(url)


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def status_without_token():
    try:
        urllib.request.urlopen(base + "/tree", timeout=10)
    except urllib.error.HTTPError as e:
        return e.code
    return 200


driver = chromium(profile)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    step = "403 without the token"
    assert status_without_token() == 403

    step = "page shows the label"
    driver.get(url)
    def label():
        return driver.find_element(By.CSS_SELECTOR, "[data-kind=Label]").text
    wait(lambda: label() == "Hello")

    def element(kind, text):
        for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]"):
            if e.text == text:
                return e
        raise LookupError(f"no {kind} {text!r}")

    def focused(secure):
        return lambda: page.has(lambda v: v.get("kind") == "TextField" and v.get("focused")
                                and bool(v.get("secure")) == secure)

    step = "tap the button"
    page.tap(kind_text("Button", "Tap me"), done=lambda: page.has(kind_text("Label", "Tapped 1")))
    wait(lambda: label() == "Tapped 1")

    step = "type into the field"
    page.tap(kind_text("TextField", "Name"), done=focused(False))
    wait(lambda: page.tree()["focus"] is not None)
    ActionChains(driver).send_keys("abc").perform()
    wait(lambda: label() == "Hello, abc")
    wait(lambda: element("TextField", "abc"))

    step = "secure field shows bullets"
    page.tap(kind_text("TextField", "Password"), done=focused(True))
    ActionChains(driver).send_keys("pw9").perform()
    wait(lambda: element("TextField", "\u2022\u2022\u2022"))
    dump = tree()
    assert "pw9" not in dump, dump
    assert "\u2022" * 3 in json.dumps(json.loads(dump), ensure_ascii=False), dump

    step = "alert button"
    page.tap(kind_text("Button", "Alert"), done=lambda: page.tree().get("alerts"))
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    wait(lambda: element("Button", "Tap me"))  # still drawn under the alert
    page.alert("OK")
    wait(lambda: label() == "Alert: OK")
    wait(lambda: not driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    step = "the busy indicator spins"
    # Drawn as the phone draws it: a ring of spokes 20 points across, centred in its view, turning;
    # never a character of the page's font (an hourglass there was drawn as an empty box).
    busy = lambda v: v.get("kind") == "ActivityIndicator"  # noqa: E731
    spinning = lambda: page.has(lambda v: busy(v) and v.get("animating"))  # noqa: E731
    page.tap(kind_text("Button", "Busy"), done=spinning)
    SPINNER = """
const el = document.querySelector("[data-kind=ActivityIndicator]");
if (!el || getComputedStyle(el).display === "none") return null;
const svg = el.querySelector("svg[data-role=spinner]");
const r = el.getBoundingClientRect(), q = svg ? svg.getBoundingClientRect() : null;
return {text: el.textContent, glyphs: el.querySelectorAll(".t").length, svg: !!svg,
        size: svg ? [svg.width.baseVal.value, svg.height.baseVal.value] : null,
        centre: q ? [Math.round(q.left + q.width / 2 - r.left - r.width / 2),
                     Math.round(q.top + q.height / 2 - r.top - r.height / 2)] : null,
        spokes: svg ? svg.querySelectorAll("line").length : 0,
        running: svg ? svg.getAnimations().some(a => a.playState === "running") : false,
        turn: svg ? getComputedStyle(svg).transform : null};
"""
    drawn = wait(lambda: driver.execute_script(SPINNER))
    assert drawn["svg"] and not drawn["text"].strip() and not drawn["glyphs"], drawn
    assert drawn["size"] == [20, 20] and drawn["centre"] == [0, 0] and drawn["spokes"] == 12, drawn
    assert drawn["running"], drawn
    # It turns: its angle changes (the animation steps a spoke at a time).
    first = drawn["turn"]
    wait(lambda: driver.execute_script(SPINNER)["turn"] != first)
    page.shot("busy")

    step = "the busy indicator stops and hides"
    page.tap(kind_text("Button", "Busy"), done=lambda: not spinning())
    wait(lambda: driver.execute_script(SPINNER) is None)

    step = "turned and scaled views drawn once, where the application places them"
    # The page draws each at its own size about its centre and transforms it there: the box the
    # page draws it in is the frame the application gives it (the box around it transformed).
    strip = page.view(lambda v: v.get("kind") == "View" and any(c.get("text") == "Turned" for c in v.get("children", [])))
    square = page.view(lambda v: v.get("kind") == "View" and v.get("bg") == "#34c759ff")
    side = page.view(kind_text("Button", "Side"))
    def near(got, want):
        return near_box(got, want, within=0.5)
    assert near(strip["frame"], [140, 400, 40, 160]) and strip["size"] == [160, 40], strip
    assert near(square["frame"], [30, 450, 60, 60]) and square["size"] == [40, 40], square
    for v in (strip, square):
        got = wait(lambda v=v: page.drawn_box(v["id"]))
        assert near(got, v["frame"]), (v["frame"], got)
    # The strip's right end turned up: its button is drawn upright at the strip's top, 30 wide.
    got = page.drawn_box(side["id"])
    assert near(got, [145, 405, 30, 60]), got
    page.shot("turned")
    page.tap(kind_text("Button", "Side"), done=lambda: page.has(kind_text("Label", "Side tapped")))

    step = "a tap whose release reaches the application late is still a tap"
    # The page is made slow to send the release: it leaves 1.5 s between the application's answer
    # to the touch's began and sending its ended (a busy machine may take that long). The press
    # itself is a click: a tap, not the long press that opens the sheet.
    hold_area = lambda v: v.get("kind") == "View" and v.get("bg") == "#007affff"  # noqa: E731
    driver.execute_script("""
const slow = window.slowRelease = {delayMs: 1500, answered: 0, gaps: []};
const realFetch = window.fetch;
window.fetch = async function(path, opts) {
  const body = path === "/touch" && opts && typeof opts.body === "string" ? JSON.parse(opts.body) : null;
  if (body && body.phase === "ended" && window.slowRelease === slow) {
    // A timer may fire a fraction of a millisecond early: waits until the whole delay has passed.
    for (let left; (left = slow.answered + slow.delayMs - performance.now()) > 0;)
      await new Promise(r => setTimeout(r, Math.ceil(left)));
    slow.gaps.push(performance.now() - slow.answered);
  }
  const r = await realFetch.call(window, path, opts);
  if (body && body.phase === "began") slow.answered = performance.now();
  return r;
};
""")
    before = max([a["n"] for a in page.acts()] or [0])
    page.tap(hold_area, done=lambda: page.has(kind_text("Label", "Hold tapped 1")))
    assert not page.tree().get("alerts"), page.tree().get("alerts")
    touches = [(a["body"]["phase"], a["answer"].get("how")) for a in page.acts(before) if a["path"] == "/touch"]
    assert ("ended", "tap") in touches and not any(t[0] == "held" for t in touches), touches
    gaps = driver.execute_script("return window.slowRelease.gaps")
    assert gaps and min(gaps) >= 1500, gaps
    driver.execute_script("window.slowRelease = null")

    step = "a press held for a second opens the sheet; its release taps nothing"
    x, y = page.center(hold_area)
    before = max([a["n"] for a in page.acts()] or [0])

    def pressed():
        """The page sent its held and the application answered it with the long press."""
        return [a for a in page.acts(before) if a["path"] == "/touch" and a["body"]["phase"] == "held"
                and a["answer"].get("how") == "press"]
    # Held until the application has taken the long press, as a person holds until the sheet comes.
    page.press([(x, y)], until=pressed)
    wait(lambda: [a for a in page.tree().get("alerts") or [] if a.get("title") == "Held"])
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    page.shot("held")
    page.alert("Cancel")
    wait(lambda: label() == "Alert: Cancel")
    touches = [(a["body"]["phase"], a["answer"].get("how")) for a in page.acts(before) if a["path"] == "/touch"]
    assert [t[0] for t in touches] == ["began", "held", "ended"] and touches[2][1] != "tap", touches

    if shot:
        driver.save_screenshot(shot)
    print(f"browser demo: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser demo failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
