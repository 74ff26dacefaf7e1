// The control page: draws the screen from GET /tree and sends a person's
// clicks, keys and scrolls as actions. Every text from the tree is set with
// textContent, never parsed as markup.
namespace platform {

extern const char* const kControlPage;
const char* const kControlPage = R"PAGE(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Brindle</title>
<style>
body { font-family: sans-serif; background: #ddd; margin: 16px; }
#phone { display: inline-block; padding: 12px; background: #222; border-radius: 24px; }
#screen { position: relative; width: 320px; height: 568px; overflow: hidden; background: #000;
          cursor: pointer; user-select: none; }
.v { position: absolute; box-sizing: border-box; overflow: visible; }
.t { position: absolute; left: 0; top: 0; right: 0; bottom: 0; display: flex; align-items: center;
     overflow: hidden; white-space: nowrap; }
.img { position: absolute; left: 0; top: 0; right: 0; bottom: 0; background: rgba(120,120,160,0.15);
       font-size: 8px; color: #667; overflow: hidden; }
.overlay { position: absolute; left: 0; top: 0; width: 320px; height: 568px; }
.alert { position: absolute; background: #f7f7f7; border-radius: 12px; text-align: center; }
.alert .title { font-weight: bold; font-size: 17px; padding: 20px 16px 4px; }
.alert .message { font-size: 13px; padding: 0 16px 20px; white-space: pre-wrap; }
.alert button { position: absolute; border: 0; border-top: 1px solid #ccc; background: none;
                font-size: 17px; color: #007aff; cursor: pointer; }
.hud { position: absolute; left: 85px; top: 209px; width: 150px; min-height: 100px; background: rgba(0,0,0,0.8);
       color: #fff; border-radius: 10px; display: flex; align-items: center; justify-content: center;
       text-align: center; font-size: 14px; padding: 8px; box-sizing: border-box; }
#status { font-size: 12px; color: #444; margin-top: 8px; }
</style></head>
<body>
<div id="phone"><div id="screen"></div></div>
<div id="status">connecting</div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const screenEl = document.getElementById("screen");
const statusEl = document.getElementById("status");
let rev = -1, tree = null;
const sleep = ms => new Promise(r => setTimeout(r, ms));

// Actions go out one after another, so keys arrive in the order typed. The
// last 200 actions and their answers stay in window.actLog, for whoever
// needs to know what a click became (the page tests do).
let queue = Promise.resolve();
const actLog = window.actLog = [];
let actCount = 0;
function act(path, body) {
  queue = queue.then(() => send(path, body)).catch(() => ({}));
  return queue;
}

function logAct(path, body, status, answer) {
  actLog.push({n: ++actCount, path: path, body: body, status: status, answer: answer});
  if (actLog.length > 200) actLog.shift();
}

async function send(path, body) {
  let r;
  try {
    r = await fetch(path, {method: "POST", cache: "no-store",
      headers: {"X-Brindle-Token": token, "Content-Type": "application/json"}, body: JSON.stringify(body)});
  } catch (err) {
    logAct(path, body, 0, {error: String(err)});
    throw err;
  }
  const j = await r.json().catch(() => ({}));
  logAct(path, body, r.status, j);
  statusEl.textContent = path + " " + r.status + (j.error ? ": " + j.error : "");
  return j;
}

function css(hex) {
  if (!hex) return "transparent";
  const n = parseInt(hex.slice(1), 16) >>> 0;
  return "rgba(" + (n >>> 24) + "," + ((n >>> 16) & 255) + "," + ((n >>> 8) & 255) + "," + ((n & 255) / 255) + ")";
}

function text(el, v, str, color, font, align, wrap) {
  const t = document.createElement("div");
  t.className = "t";
  t.textContent = str;
  t.style.color = css(color);
  if (font) { t.style.fontSize = font.size + "px"; t.style.fontWeight = font.bold ? "bold" : "normal"; }
  t.style.justifyContent = align === "center" ? "center" : align === "right" ? "flex-end" : "flex-start";
  if (wrap) t.style.whiteSpace = "pre-wrap";
  el.appendChild(t);
  return t;
}

function image(el, name) {
  const i = document.createElement("div");
  i.className = "img";
  i.textContent = name;
  el.appendChild(i);
}

// What a view's DrawRect drew (strokes, fills, texts in view points).
function paint(el, v) {
  const c = document.createElement("canvas");
  c.className = "drawing";
  c.width = Math.max(1, Math.ceil(v.frame[2])); c.height = Math.max(1, Math.ceil(v.frame[3]));
  c.style.position = "absolute"; c.style.left = "0"; c.style.top = "0";
  c.style.width = c.width + "px"; c.style.height = c.height + "px";
  const g = c.getContext("2d");
  for (const op of v.drawing) {
    if (op.op === "text") {
      g.fillStyle = css(op.color);
      g.font = (op.font.bold ? "bold " : "") + op.font.size + "px sans-serif";
      g.textBaseline = "middle";
      g.textAlign = op.align;
      const r = op.rect;
      const x = op.align === "center" ? r[0] + r[2] / 2 : op.align === "right" ? r[0] + r[2] : r[0];
      g.fillText(op.text, x, r[1] + r[3] / 2);
      continue;
    }
    g.beginPath();
    for (const p of op.path) {
      if (p[0] === "M") g.moveTo(p[1], p[2]);
      else if (p[0] === "L") g.lineTo(p[1], p[2]);
      else g.closePath();
    }
    if (op.op === "stroke") { g.strokeStyle = css(op.color); g.lineWidth = op.width; g.stroke(); }
    else { g.fillStyle = css(op.color); g.fill(); }
  }
  el.appendChild(c);
}

// One picture element per video view, kept across renders; it loads the
// view's latest picture again when the view has shown new ones, at most five
// times a second.
const videoImgs = new Map();
function videoPicture(v) {
  let img = videoImgs.get(v.id);
  if (!img) {
    img = document.createElement("img");
    img.style.position = "absolute"; img.style.left = "0"; img.style.top = "0";
    img.style.width = "100%"; img.style.height = "100%";
    img.dataset.role = "video";
    img.dataset.frames = "-1";
    img.dataset.loaded = "0";
    img.dataset.busy = "0";
    // A new picture is asked for only once the last one has arrived.
    img.onload = img.onerror = () => { img.dataset.busy = "0"; };
    videoImgs.set(v.id, img);
  }
  img.style.display = v.picture ? "" : "none";
  const now = Date.now();
  if (v.picture && String(v.frames) !== img.dataset.frames && now - Number(img.dataset.loaded) >= 200 &&
      img.dataset.busy !== "1") {
    img.dataset.busy = "1";
    img.dataset.frames = String(v.frames);
    img.dataset.loaded = String(now);
    img.src = "/view/" + v.id + ".png?token=" + encodeURIComponent(token) + "&n=" + v.frames;
  }
  return img;
}

// A web view shows its page's title and links; a click on a link follows it.
function webPage(el, v) {
  el.style.background = "#fff";
  el.style.overflow = "hidden";
  const box = document.createElement("div");
  box.style.position = "absolute"; box.style.left = "0"; box.style.top = "0"; box.style.right = "0";
  box.style.padding = "6px"; box.style.fontSize = "13px"; box.style.color = "#000";
  const ti = document.createElement("div");
  ti.style.fontWeight = "bold";
  ti.textContent = v.title || "";
  box.appendChild(ti);
  for (const l of v.links || []) {
    const a = document.createElement("div");
    a.className = "link";
    a.dataset.role = "link";
    a.dataset.href = l.href;
    a.textContent = l.text || l.href;
    a.style.color = "#0645ad"; a.style.textDecoration = "underline"; a.style.padding = "3px 0";
    a.addEventListener("mousedown", e => e.stopPropagation());
    a.addEventListener("click", e => { e.stopPropagation(); act("/link", {id: v.id, href: l.href}); });
    box.appendChild(a);
  }
  el.appendChild(box);
}

function node(v) {
  const el = document.createElement("div");
  el.className = "v";
  el.dataset.id = v.id;
  el.dataset.kind = v.kind;
  const f = v.frame;
  el.style.left = f[0] + "px"; el.style.top = f[1] + "px";
  el.style.width = f[2] + "px"; el.style.height = f[3] + "px";
  if (v.hidden) el.style.display = "none";
  if (v.alpha !== undefined) el.style.opacity = v.alpha;
  if (v.bg) el.style.background = css(v.bg);
  if (v.clip) el.style.overflow = "hidden";
  if (v.radius) el.style.borderRadius = v.radius + "px";
  if (v.borderWidth) el.style.border = v.borderWidth + "px solid " + css(v.borderColor);
  if (v.transform) el.style.transform = "matrix(" + v.transform.join(",") + ")";
  switch (v.kind) {
    case "Label": case "TableHeader": case "Toast": text(el, v, v.text, v.color, v.font, v.align, v.lines !== 1); break;
    case "Button":
      if (v.backgroundImage) image(el, v.backgroundImage);
      if (v.image) image(el, v.image);
      text(el, v, v.title, v.titleColor, v.font, "center", false);
      if (v.enabled === false) el.style.opacity = 0.5;
      break;
    case "TextField": {
      const shown = v.text !== "";
      const t = text(el, v, shown ? v.text : v.placeholder, shown ? v.color : v.placeholderColor, v.font, v.align, false);
      t.dataset.role = shown ? "text" : "placeholder";
      if (v.focused) el.style.outline = "2px solid #4a90e2";
      break;
    }
    case "TextView": text(el, v, v.text, v.color, v.font, "left", true).style.alignItems = "flex-start"; break;
    case "ImageView": if (v.image) image(el, v.image); break;
    case "DatePicker":
      text(el, v, v.mode === "date" ? v.date : v.time + (v.typed ? "  \u2190 " + v.typed : ""), "#000000ff", {size: 28}, "center", false);
      if (v.focused) el.style.outline = "2px solid #4a90e2";
      break;
    case "RingProgress": {
      // The arc under the view's children (a ring's central view).
      const ring = document.createElement("div");
      const p = Math.max(0, Math.min(1, v.progress || 0));
      ring.style.position = "absolute";
      ring.style.inset = "0";
      ring.style.borderRadius = "50%";
      ring.style.background = "conic-gradient(" + css(v.progressColor || "#007affff") + " " + (p * 360) + "deg, " +
        css(v.trackColor || "#e5e5e5ff") + " 0deg)";
      ring.style.webkitMask = ring.style.mask = "radial-gradient(circle, transparent 62%, black 64%)";
      el.dataset.progress = String(p);
      el.appendChild(ring);
      break;
    }
    case "Slider": {
      // The track with its filled part and the thumb.
      const span = (v.maximumValue - v.minimumValue) || 1;
      const p = Math.max(0, Math.min(1, (v.value - v.minimumValue) / span));
      const track = document.createElement("div");
      track.style.cssText = "position:absolute;left:0;right:0;top:50%;height:4px;margin-top:-2px;border-radius:2px;background:linear-gradient(90deg,#007aff " + (p * 100) + "%,#b5b5b5 0)";
      const thumb = document.createElement("div");
      thumb.style.cssText = "position:absolute;top:50%;width:16px;height:16px;margin:-8px 0 0 -8px;border-radius:50%;background:#fff;box-shadow:0 0 2px #000;left:" + (p * 100) + "%";
      el.dataset.value = String(v.value);
      el.appendChild(track);
      el.appendChild(thumb);
      break;
    }
    case "Switch":
      el.style.borderRadius = "16px";
      el.style.background = v.on ? css(v.onTint) : "#e5e5e5";
      text(el, v, v.on ? "ON" : "OFF", "#ffffffff", {size: 10, bold: true}, "center", false);
      break;
    case "SegmentedControl": {
      el.style.border = "1px solid " + css(v.tint);
      el.style.display = "flex";
      v.items.forEach((title, i) => {
        const seg = document.createElement("div");
        seg.className = "seg";
        seg.dataset.index = i;
        seg.style.position = "relative";
        seg.style.flex = "1";
        seg.style.height = "100%";
        if (i > 0) seg.style.borderLeft = "1px solid " + css(v.tint);
        if (i === v.selectedIndex) { seg.style.background = css(v.tint); seg.dataset.selected = "1"; }
        text(seg, v, title, v.titleColor, {size: 13}, "center", false);
        el.appendChild(seg);
      });
      if (v.enabled === false) el.style.opacity = 0.5;
      break;
    }
    case "ActivityIndicator": if (v.animating) text(el, v, "\u231B", "#888888ff", {size: 14}, "center", false); break;
    case "NavigationBar": if (!v.bg) el.style.background = css(v.barTint); break;
    case "Dial":
      el.style.borderRadius = "50%";
      if (v.dot) {
        const d = document.createElement("div");
        d.className = "v";
        d.dataset.role = "dot";
        d.style.left = v.dot[0] + "px"; d.style.top = v.dot[1] + "px";
        d.style.width = v.dot[2] + "px"; d.style.height = v.dot[3] + "px";
        d.style.borderRadius = "50%"; d.style.background = "#fff"; d.style.boxShadow = "0 0 3px #000";
        el.appendChild(d);
      }
      break;
    case "VideoView": el.appendChild(videoPicture(v)); break;
    case "RefreshControl": if (v.refreshing) text(el, v, v.title || "\u21BB", "#666666ff", {size: 12}, "center", false); break;
    case "WebView": webPage(el, v); break;
  }
  if (v.drawing) paint(el, v);
  if (v.children) {
    const inner = document.createElement("div");
    inner.style.position = "absolute";
    inner.style.left = "0"; inner.style.top = "0";
    if (v.bounds) inner.style.transform = "translate(" + (-v.bounds[0]) + "px," + (-v.bounds[1]) + "px)";
    for (const c of v.children) inner.appendChild(node(c));
    el.appendChild(inner);
  }
  return el;
}

function render(t) {
  tree = t;
  screenEl.replaceChildren();
  if (t.window) screenEl.appendChild(node(t.window));
  if (t.hud) {
    if (t.hud.mask === "black") {
      const dim = document.createElement("div");
      dim.className = "overlay";
      dim.style.background = "rgba(0,0,0,0.5)";
      screenEl.appendChild(dim);
    }
    const h = document.createElement("div");
    h.className = "hud";
    h.dataset.kind = "Progress";
    h.textContent = (t.hud.kind === "error" ? "\u2716 " : t.hud.kind === "success" ? "\u2714 " : "") + t.hud.status;
    screenEl.appendChild(h);
  }
  for (const a of t.alerts) {
    const dim = document.createElement("div");
    dim.className = "overlay";
    dim.style.background = "rgba(0,0,0,0.4)";
    screenEl.appendChild(dim);
    const box = document.createElement("div");
    box.className = "alert";
    box.dataset.kind = "Alert";
    box.dataset.id = a.id;
    box.style.left = a.frame[0] + "px"; box.style.top = a.frame[1] + "px";
    box.style.width = a.frame[2] + "px"; box.style.height = a.frame[3] + "px";
    const ti = document.createElement("div"); ti.className = "title"; ti.textContent = a.title; box.appendChild(ti);
    const me = document.createElement("div"); me.className = "message"; me.textContent = a.message; box.appendChild(me);
    let field = null;
    if (a.field) {
      field = document.createElement("input");
      field.type = a.field.secure === false ? "text" : "password";
      field.dataset.role = "alertField";
      field.addEventListener("click", e => e.stopPropagation());
      field.addEventListener("keydown", e => e.stopPropagation());
      box.appendChild(field);
    }
    for (const b of a.buttons) {
      const btn = document.createElement("button");
      btn.textContent = b.title;
      btn.dataset.index = b.index;
      btn.style.left = (b.frame[0] - a.frame[0]) + "px"; btn.style.top = (b.frame[1] - a.frame[1]) + "px";
      btn.style.width = b.frame[2] + "px"; btn.style.height = b.frame[3] + "px";
      if (b.cancel) btn.style.fontWeight = "bold";
      btn.addEventListener("click", e => {
        e.stopPropagation();
        act("/alert", field ? {button: b.index, text: field.value} : {button: b.index});
      });
      box.appendChild(btn);
    }
    screenEl.appendChild(box);
  }
  statusEl.textContent = "rev " + t.rev + " \u00b7 " + t.app.state;
}

// A mouse press, its moves and its release are one finger's touch (a press
// released where it went down is a tap); moves are sent one at a time, the
// latest place each time.
let touching = false, moveQueued = false, lastPt = null;
function at(e) {
  const r = screenEl.getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}
screenEl.addEventListener("mousedown", e => {
  if (e.button !== 0 || touching || e.target.closest(".alert")) return;
  touching = true;
  lastPt = at(e);
  act("/touch", {phase: "began", points: [lastPt]});
});
window.addEventListener("mousemove", e => {
  if (!touching) return;
  lastPt = at(e);
  if (moveQueued) return;
  moveQueued = true;
  queue = queue.then(() => { moveQueued = false; return send("/touch", {phase: "moved", points: [lastPt]}); })
               .catch(() => ({}));
});
window.addEventListener("mouseup", e => {
  if (!touching || e.button !== 0) return;
  touching = false;
  act("/touch", {phase: "ended", points: [at(e)]});
});

// The wheel scrolls a table under it; elsewhere a notch is a pinch at the
// mouse, two fingers 80 points apart going out (up) or in (down).
function pinch(p, f) {
  const d = 40, q = [[p[0] - d, p[1]], [p[0] + d, p[1]]], r = [[p[0] - d * f, p[1]], [p[0] + d * f, p[1]]];
  act("/touch", {phase: "began", points: q});
  act("/touch", {phase: "moved", points: r});
  act("/touch", {phase: "ended", points: r});
}

screenEl.addEventListener("wheel", e => {
  const t = e.target.closest("[data-kind=TableView]");
  if (!tree) return;
  e.preventDefault();
  if (!t) {
    if (!touching && e.deltaY) pinch(at(e), e.deltaY < 0 ? 1.25 : 0.8);
    return;
  }
  const find = v => v.id == t.dataset.id ? v : (v.children || []).map(find).find(x => x);
  const v = find(tree.window);
  const y = (v && v.bounds ? v.bounds[1] : 0) + e.deltaY;
  act("/scroll", {id: Number(t.dataset.id), y: y});
}, {passive: false});

document.addEventListener("keydown", e => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === "Enter") act("/key", {key: "return"});
  else if (e.key === "Backspace") act("/key", {key: "backspace"});
  else if (e.key.length === 1) act("/type", {text: e.key});
  else return;
  e.preventDefault();
});

(async function poll() {
  for (;;) {
    try {
      const r = await fetch("/tree?after=" + rev, {headers: {"X-Brindle-Token": token}, cache: "no-store"});
      if (!r.ok) { statusEl.textContent = "tree " + r.status; await sleep(1000); continue; }
      const t = await r.json();
      rev = t.rev;
      // Keep a typed secret across the redraw of an unchanged alert.
      const typing = document.activeElement && document.activeElement.dataset.role === "alertField"
          && tree && JSON.stringify(tree.alerts) === JSON.stringify(t.alerts);
      if (!typing) render(t); else tree = t;
      await sleep(200);
    } catch (err) {
      statusEl.textContent = "disconnected";
      await sleep(1000);
    }
  }
})();
</script>
</body></html>
)PAGE";

}  // namespace platform
