// The desktop in this page: its screen in the canvas, as the web viewer
// sends it, and this browser's keyboard and mouse as the desktop's own.
"use strict";

const canvas = document.getElementById("screen");
const status = document.getElementById("status");
// Drawn to the screen as soon as a frame is put, not held for the page's
// next composited frame: the desktop's pointer and a dragged window keep up
// with the hand.
const ctx = canvas.getContext("2d", { alpha: false, desynchronized: true });
let socket = null;
// How many frames the page has drawn, and an event after each: tests and
// the benchmark watch them.
window.velmarFrames = 0;

function say(text) { status.textContent = text; }

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

// One frame: the screen's size, its changed parts, their pixels (see the
// viewer's FrameMessage.h for the layout).
function draw(buffer) {
  const view = new DataView(buffer);
  const cx = view.getUint32(0, true), cy = view.getUint32(4, true), count = view.getUint32(8, true);
  if (canvas.width !== cx || canvas.height !== cy) {
    canvas.width = cx;
    canvas.height = cy;
  }
  let pixels = 12 + count * 16;
  for (let i = 0; i < count; ++i) {
    const at = 12 + i * 16;
    const x = view.getUint32(at, true), y = view.getUint32(at + 4, true);
    const w = view.getUint32(at + 8, true), h = view.getUint32(at + 12, true);
    const bytes = w * h * 4;
    if (w > 0 && h > 0) ctx.putImageData(new ImageData(new Uint8ClampedArray(buffer, pixels, bytes), w, h), x, y);
    pixels += bytes;
  }
  window.velmarFrames++;
  window.dispatchEvent(new Event("velmarframe"));
  // Only now is the next frame asked for: a page that falls behind gets the
  // newest screen, not a queue of old ones.
  send("drawn");
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  socket = new WebSocket(scheme + "//" + location.host + "/socket");
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { say(""); canvas.focus(); };
  socket.onmessage = (event) => { if (event.data instanceof ArrayBuffer) draw(event.data); };
  socket.onclose = () => { say("The desktop has ended, or the viewer stopped. Reload the page to look again."); };
}

// ---- the keyboard ----------------------------------------------------------

// Every key goes to the desktop, the browser's own shortcuts (Tab, F1, F5,
// Ctrl+W where the browser lets a page have it) included.
function key(event, down) {
  event.preventDefault();
  event.stopPropagation();
  if (event.code) send((down ? "key down " : "key up ") + event.code);
}
window.addEventListener("keydown", (e) => key(e, true), true);
window.addEventListener("keyup", (e) => key(e, false), true);
// Keys held when the page loses the keyboard are let go on the desktop.
window.addEventListener("blur", () => send("blur"));
document.addEventListener("visibilitychange", () => { if (document.hidden) send("blur"); });

// ---- the mouse -------------------------------------------------------------

function place(event) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - r.left) * canvas.width / r.width);
  const y = Math.floor((event.clientY - r.top) * canvas.height / r.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}
// Moves as the mouse reports them, not held back to the browser's next
// animation frame: the raw pointer event where the browser has it (in a
// secure context, such as the loopback address), else the mouse's own. Only
// the last place of a burst matters (the desktop folds moves), so the
// coalesced points between are not sent.
const rawMoves = "onpointerrawupdate" in window;
canvas.addEventListener(rawMoves ? "pointerrawupdate" : "mousemove", (e) => {
  if (rawMoves && e.pointerType === "touch") return;  // as before: a touch is no mouse move
  const [x, y] = place(e);
  send("move " + x + " " + y);
});
// A drag goes on outside the canvas until the button comes up: the pointer
// is captured, and the mouse's events follow it.
canvas.addEventListener("pointerdown", (e) => canvas.setPointerCapture(e.pointerId));
canvas.addEventListener("mousedown", (e) => {
  e.preventDefault();
  canvas.focus();
  const [x, y] = place(e);
  if (e.button <= 2) send("button down " + e.button + " " + x + " " + y);
});
canvas.addEventListener("mouseup", (e) => {
  const [x, y] = place(e);
  if (e.button <= 2) send("button up " + e.button + " " + x + " " + y);
});
canvas.addEventListener("contextmenu", (e) => e.preventDefault());
// The desktop counts its own double clicks from the two clicks.
canvas.addEventListener("dblclick", (e) => e.preventDefault());
let wheelRest = 0;
canvas.addEventListener("wheel", (e) => {
  e.preventDefault();
  // A notch as most mice turn it: 100 pixels, or 3 lines.
  const perNotch = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 : 100;
  wheelRest += e.deltaY / perNotch;
  const notches = Math.trunc(wheelRest);
  if (notches === 0) return;
  wheelRest -= notches;
  const [x, y] = place(e);
  send("wheel " + Math.max(-10, Math.min(10, notches)) + " " + x + " " + y);
}, { passive: false });

connect();
