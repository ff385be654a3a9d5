// The web build in a real browser: Debian's chromium, driven by playwright-core, opens the page
// served on 127.0.0.1 and checks the still frames against the capture tool, the picture's even
// pixels on the screen, the running ring and every frame it pushes, the quit key, the closing
// text in windows of every shape, watching again, the controls (fullscreen, touch, the note of
// the keys, the hint inside an iframe), failed and slow loading, a failure while running, the
// keys one by one, pause, what a screen reader is told (with axe-core's WCAG 2.1 A and AA
// rules), and that the page logs no error or warning.
//
//   node web_test.mjs --site DIR [--capture PATH] [--chromium PATH] [--only STEP,...]
//
// Exit status: 0 passed, 1 failed, 77 no browser.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

import { canvasRgb, captureTurn, check, checkClosingText, failures, findOnPath, firstDifference, frameHash, height,
         parseArguments, readPngRgb, recorder, serve, width, withSoftwareWebGl } from "./page_tools.mjs";

const stillTicks = [0, 137, 389];
// The title lettering lies left of column 150; the ring turns right of it.
const titleArea = { x0: 0, y0: 0, x1: 150, y1: 200 };
const ringArea = { x0: 170, y0: 10, x1: 320, y1: 190 };

function differingPixels(a, b, area) {
    let count = 0;
    for (let y = area.y0; y < area.y1; ++y) {
        for (let x = area.x0; x < area.x1; ++x) {
            const i = (y * width + x) * 3;
            if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2])
                ++count;
        }
    }
    return count;
}

const logged = [];
async function watchedPage(context) {
    const page = await context.newPage();
    page.on("console", (message) => {
        // (Without a graphics processor the browser reads each WebGL frame back to compose it,
        // and its GL driver says so: a note about the machine, not about the page.)
        if ((message.type() === "error" || message.type() === "warning") &&
            !/^\[\.WebGL-\w+\]GL Driver Message \(OpenGL, Performance, .*GPU stall due to ReadPixels/.test(message.text()))
            logged.push(`${message.type()}: ${message.text()}`);
    });
    page.on("pageerror", (error) => logged.push(`page error: ${error.message}`));
    page.on("requestfailed", (request) => logged.push(`request failed: ${request.url()} (${request.failure()?.errorText}) on ${page.url()}`));
    page.on("response", (response) => {
        if (response.status() >= 400)
            logged.push(`HTTP ${response.status()}: ${response.url()}`);
    });
    return page;
}

const state = (page) => page.evaluate(() => document.body.dataset.state);

// The visible elements of the page other than the picture's canvas.
const visibleExtras = (page) => page.evaluate(() =>
    [...document.body.querySelectorAll("*")]
        .filter((e) => e.id !== "view" && e.id !== "window" && e.tagName !== "SCRIPT" && !e.classList.contains("unseen") &&
                       e.getClientRects().length > 0 &&
                       getComputedStyle(e).visibility !== "hidden" && getComputedStyle(e).opacity !== "0")
        .map((e) => e.id || e.tagName));

async function stillFrames(context, base, options, work) {
    const page = await watchedPage(context);
    const shown = {};
    for (const tick of stillTicks) {
        await page.goto(`${base}/index.html?tick=${tick}`);
        await page.waitForSelector('body[data-state="still"]', { timeout: 20000 });
        shown[tick] = await canvasRgb(page);
    }
    // The still frame stays as it is: nothing runs behind it, and nothing but the picture shows.
    await page.mouse.move(100, 100);
    await page.mouse.move(300, 200);
    await page.mouse.click(300, 200);
    await page.waitForTimeout(300);
    const later = await canvasRgb(page);
    check(later.equals(shown[stillTicks.at(-1)]), "the still frame changed after it was shown");
    const extras = await visibleExtras(page);
    check(extras.length === 0, `a still frame shows more than the picture: ${extras.join(", ")}`);

    if (options.capture) {
        for (const tick of stillTicks) {
            const file = path.join(work, `tick-${tick}.png`);
            execFileSync(options.capture, ["frame", "--tick", String(tick), "-o", file]);
            const expected = readPngRgb(file);
            if (!check(expected.width === width && expected.height === height,
                       `capture of tick ${tick} is ${expected.width}×${expected.height}`))
                continue;
            const difference = firstDifference(shown[tick], expected.rgb);
            check(difference === null, `?tick=${tick} differs from the capture: ${difference}`);
        }
    } else {
        // Without the capture tool: distinct ticks show distinct frames over one background.
        console.log("note: no copperstar-capture given; still frames checked among themselves");
        check(differingPixels(shown[0], shown[137], ringArea) > 0, "ticks 0 and 137 look alike");
        check(differingPixels(shown[0], shown[137], titleArea) === 0,
              "the title area differs between ticks 0 and 137");
    }
    await page.close();
}

// The picture on the screen, from page screenshots: in "integer" every source pixel is the same
// whole block; in "sharp" the frame's two lines (rows 9 and 190) cover the same share of screen
// lines, the share every source row has.
// Both ways of drawing: WebGL's shader, and canvas 2D where the browser has no WebGL on a
// graphics processor. This machine has none: for the shader's sake the page is given WebGL
// drawn in software (withSoftwareWebGl).
async function evenPixels(browser, base) {
    for (const presenter of ["webgl", "2d"]) {
        const context = await browser.newContext();
        if (presenter === "webgl")
            await context.addInitScript(withSoftwareWebGl);
        const page = await watchedPage(context);
        for (const [w, h] of [[1366, 768], [1920, 1080]]) {
            await page.setViewportSize({ width: w, height: h });
            for (const scaling of ["integer", "sharp"]) {
                await page.goto(`${base}/index.html?tick=137&scaling=${scaling}`);
                await page.waitForSelector('body[data-state="still"]', { timeout: 20000 });
                await page.waitForTimeout(100);
                const kind = await page.evaluate(() => copperstar.presenter);
                check(kind === presenter, `the page draws with ${kind}, not ${presenter}`);
                const frame = await canvasRgb(page);
                const shot = readPngRgb(await page.screenshot());
                const at = (x, y) => (y * shot.width + x) * 3;
                const { left: x0, top: y0, width: pw, height: ph } = await page.evaluate(() => copperstar.picture());
                // Outside the picture the window is black.
                let lit = 0;
                for (let y = 0; y < shot.height; ++y) {
                    for (let x = 0; x < shot.width; ++x) {
                        const i = at(x, y);
                        if ((x < x0 || x >= x0 + pw || y < y0 || y >= y0 + ph) && (shot.rgb[i] || shot.rgb[i + 1] || shot.rgb[i + 2]))
                            ++lit;
                    }
                }
                check(lit === 0, `${scaling} at ${w}×${h} (${presenter}): ${lit} pixels lit outside the picture`);
                const label = `${scaling} at ${w}×${h} (${presenter})`;
                if (scaling === "integer") {
                    if (!check(pw % width === 0 && ph % height === 0 && Math.abs(Math.log(pw / ph / (4 / 3))) < 0.25,
                               `${label}: the picture is ${pw}×${ph}, not whole multiples near 4:3`))
                        continue;
                    const kx = pw / width, ky = ph / height;
                    let wrong = null;
                    for (let y = 0; y < ph && !wrong; ++y) {
                        for (let x = 0; x < pw && !wrong; ++x) {
                            const i = at(x0 + x, y0 + y);
                            const j = (Math.floor(y / ky) * width + Math.floor(x / kx)) * 3;
                            if (shot.rgb[i] !== frame[j] || shot.rgb[i + 1] !== frame[j + 1] || shot.rgb[i + 2] !== frame[j + 2])
                                wrong = `screen pixel (${x0 + x}, ${y0 + y}) is not source pixel (${Math.floor(x / kx)}, ${Math.floor(y / ky)})`;
                        }
                    }
                    check(!wrong, `${label} (${kx}×${ky} blocks): ${wrong}`);
                    continue;
                }
                check(Math.abs(pw / ph - 4 / 3) < 0.01 && (pw === w || ph === h),
                      `${label}: the picture is ${pw}×${ph}, not the largest 4:3 that fits`);
                // A source column where both lines differ from the rows beside them.
                const px = (x, y) => frame.subarray((y * width + x) * 3, (y * width + x) * 3 + 3);
                const lineAt = (x, row) => !px(x, row).equals(px(x, row - 1)) && !px(x, row).equals(px(x, row + 1));
                const column = [...Array(width).keys()].find((x) => x > 20 && lineAt(x, 9) && lineAt(x, 190));
                if (!check(column !== undefined, `${label}: no column of the frame shows both lines`))
                    continue;
                // How many screen lines show the row: each screen line near it is a blend of two
                // neighbouring rows; the part that is this row's colour counts.
                const share = (row) => {
                    const sx = x0 + Math.floor(((column + 0.5) * pw) / width);
                    let lines = 0;
                    for (let y = Math.floor(y0 + ((row - 2) * ph) / height); y <= y0 + ((row + 3) * ph) / height; ++y) {
                        const v = shot.rgb.subarray(at(sx, y), at(sx, y) + 3);
                        let best = { error: Infinity, part: 0 };
                        for (const other of [px(column, row - 1), px(column, row + 1)]) {
                            const d = [0, 1, 2].map((c) => px(column, row)[c] - other[c]);
                            const e = [0, 1, 2].map((c) => v[c] - other[c]);
                            const part = Math.min(1, Math.max(0, (d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) /
                                                                  (d[0] * d[0] + d[1] * d[1] + d[2] * d[2])));
                            const error = [0, 1, 2].reduce((sum, c) => sum + (e[c] - part * d[c]) ** 2, 0);
                            if (error < best.error)
                                best = { error, part };
                        }
                        lines += best.part;
                    }
                    return lines;
                };
                const top = share(9), bottom = share(190);
                check(Math.abs(top - bottom) <= 0.1 && Math.abs(top - ph / height) <= 0.1,
                      `${label}: rows 9 and 190 cover ${top.toFixed(2)} and ${bottom.toFixed(2)} screen lines, not both ${(ph / height).toFixed(2)}`);
            }
        }
        // The running picture, drawn from the rows that changed, equals the whole frame drawn.
        await page.goto(`${base}/index.html`);
        await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
        await page.waitForTimeout(500);
        await partsAsWhole(page, `sharp (${presenter})`);
        await context.close();
    }
}

// Only the changed part of each frame is drawn into the picture's canvas: the picture so drawn
// equals the whole picture drawn again.
async function partsAsWhole(page, scaling) {
    const mismatch = await page.evaluate(() => {
        const drawn = copperstar.viewPixels();
        copperstar.redraw();
        const whole = copperstar.viewPixels();
        let differ = 0;
        for (let i = 0; i < drawn.length; ++i)
            differ += drawn[i] !== whole[i];
        return differ;
    });
    check(mismatch === 0, `${scaling}: the picture drawn in parts differs from the whole in ${mismatch} bytes`);
}

// The running intro on a fast display: the ring turns, a busy page piles up no ticks, only ESC
// ends it, the closing text; then "watch again" runs it a second time from its start-up. Every
// frame pushed is new (none repeats the one before), each run begins with the solid colour of
// start-up, and every other frame is one the capture tool makes for some tick.
async function runningPage(context, base, options, work) {
    const page = await watchedPage(context);
    await page.addInitScript(recorder);
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.waitForTimeout(500); // past the first frame, the solid colour-2 fill
    const before = await canvasRgb(page);
    await page.waitForTimeout(1000);
    const after = await canvasRgb(page);
    check(differingPixels(before, after, ringArea) > 0,
          "the ring did not turn in one second");
    check(differingPixels(before, after, titleArea) === 0,
          "the title area changed while the ring turned");
    await partsAsWhole(page, "sharp");

    // A page that does not get to run, like a tab in the background, piles up no ticks: on
    // its return the ring goes on from where it stood. The page is held busy for three
    // seconds (no animation frame, no program), 210 ticks' worth.
    const ticks = () => page.evaluate(() => copperstar.module._copperstarTimerTicks());
    const beforeHold = await ticks();
    await page.evaluate(() => {
        const start = performance.now();
        while (performance.now() - start < 3000) {
            // held
        }
    });
    await page.waitForTimeout(300);
    const afterHold = await ticks();
    check(afterHold > beforeHold && afterHold - beforeHold < 105,
          `over three seconds held the timer went from ${beforeHold} to ${afterHold} ticks`);

    // Space pauses: the intro's clock stands, nothing is drawn; Space again resumes, and the
    // frames go on from the next tick, as if there had been no pause (a long pause and one
    // shorter than the half second after which a page that did not run starts its clock afresh).
    const tickFrames = options.capture ? captureTurn(options, work) : null;
    for (const hold of [1000, 300]) {
        await page.keyboard.press("Space");
        await page.waitForTimeout(100);
        const pause = await page.evaluate(() => ({ ticks: copperstar.module._copperstarTimerTicks(), pushes: copperstarPushes.length }));
        const pausedFrame = await canvasRgb(page);
        await page.waitForTimeout(hold);
        const inPause = await page.evaluate(() => ({ ticks: copperstar.module._copperstarTimerTicks(), pushes: copperstarPushes.length,
                                                     paused: document.body.dataset.paused, button: document.getElementById("pause").textContent }));
        check(inPause.paused === "yes" && inPause.button === "Play" && inPause.ticks === pause.ticks && inPause.pushes === pause.pushes &&
                  (await canvasRgb(page)).equals(pausedFrame),
              `paused for ${hold} ms: ${JSON.stringify({ pause, inPause })}`);
        if (tickFrames) {
            check(tickFrames.get(frameHash(pausedFrame)) === pause.ticks % 512,
                  `the paused picture is the frame of tick ${tickFrames.get(frameHash(pausedFrame))}, not of tick ${pause.ticks % 512}`);
        }
        await page.keyboard.press("Space");
        await page.waitForTimeout(500);
        const resumed = await page.evaluate((from) => ({ ticks: copperstar.module._copperstarTimerTicks(), pushes: copperstarPushes.slice(from) }),
                                            pause.pushes);
        check(resumed.ticks > pause.ticks && resumed.ticks - pause.ticks < 50,
              `half a second after resuming at tick ${pause.ticks} the timer stands at ${resumed.ticks}`);
        if (tickFrames) {
            const after = resumed.pushes.map((p) => tickFrames.get(p.hash));
            check(after.length > 5 && after[0] === (pause.ticks + 1) % 512,
                  `after resuming at tick ${pause.ticks} the frames shown are those of ticks ${after.slice(0, 5).join(", ")}…`);
        }
    }

    // Other keys change nothing; ESC ends the intro.
    for (const key of ["a", "Enter", "ArrowUp", "Backspace"])
        await page.keyboard.press(key);
    await page.waitForTimeout(300);
    check(await state(page) === "running", "a key other than ESC ended the intro");
    // A flood of keys far beyond the keyboard controller's queue, all taken at one safe point,
    // does not swallow the ESC at its end.
    await page.evaluate(() => {
        for (let i = 0; i < 200000; ++i)
            window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyA" }));
        window.dispatchEvent(new KeyboardEvent("keydown", { code: "Escape" }));
        window.dispatchEvent(new KeyboardEvent("keyup", { code: "Escape" }));
    });
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    const first = await checkClosingText(page, "first run");

    // Watch again: Enter starts a second run, from its own start-up.
    const firstRunPushes = await page.evaluate(() => copperstarPushes.length);
    await page.keyboard.press("Enter");
    await page.waitForSelector('body[data-state="running"]', { timeout: 10000 });
    await page.waitForTimeout(1500);
    const secondTicks = await ticks();
    check(secondTicks > 50 && secondTicks < 250,
          `the second run's timer stands at ${secondTicks} ticks after 1.5 s: it did not start afresh`);
    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    const second = await checkClosingText(page, "second run");
    check(second === first, "the second run's closing text differs from the first");

    const pushes = await page.evaluate(() => copperstarPushes);
    const runs = [pushes.slice(0, firstRunPushes), pushes.slice(firstRunPushes)];
    runs.forEach((run, n) => {
        check(run.length > 50 && run[0].solid && !run.slice(1).some((p) => p.solid),
              `run ${n + 1}: ${run.length} frames, not the solid start-up colour and then pictures`);
    });
    const repeats = pushes.filter((p, i) => i > 0 && p.hash === pushes[i - 1].hash).length;
    check(repeats === 0, `${repeats} of ${pushes.length} frames pushed repeat the one before`);
    if (tickFrames) {
        const known = tickFrames;
        const strangers = pushes.filter((p) => !p.solid && !known.has(p.hash)).length;
        check(known.size === 512 && strangers === 0,
              `${strangers} of ${pushes.length} frames pushed are no frame of copperstar-capture`);
    }
    await page.close();
}

// The closing text, wholly inside windows of every shape: each of its lines on one line, in the
// 80 columns, the bullet one column wide so that the lines under it stay in line.
async function closingTextEverywhere(context, base) {
    const page = await watchedPage(context);
    await page.setViewportSize({ width: 640, height: 480 });
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    for (const [w, h] of [[320, 240], [640, 480], [390, 844], [844, 390], [1366, 768], [3840, 2160]]) {
        await page.setViewportSize({ width: w, height: h });
        await page.waitForTimeout(150);
        const lines = await page.evaluate(() => {
            const box = document.getElementById("console");
            const nodes = [];
            const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
            for (let n = walker.nextNode(); n; n = walker.nextNode())
                nodes.push(n);
            const point = (offset) => {
                for (const n of nodes) {
                    if (offset <= n.length)
                        return [n, offset];
                    offset -= n.length;
                }
                return [nodes.at(-1), nodes.at(-1).length];
            };
            const boxRect = box.getBoundingClientRect();
            const found = [];
            let start = 0;
            for (const line of box.textContent.split("\n")) {
                if (line.trim().length > 0) {
                    const range = document.createRange();
                    range.setStart(...point(start + line.search(/\S/)));
                    range.setEnd(...point(start + line.length));
                    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
                    const text = document.createRange();
                    text.setStart(...point(start + 2));
                    text.setEnd(...point(start + 3));
                    found.push({
                        line,
                        left: Math.min(...rects.map((r) => r.left)),
                        right: Math.max(...rects.map((r) => r.right)),
                        top: Math.min(...rects.map((r) => r.top)),
                        bottom: Math.max(...rects.map((r) => r.bottom)),
                        // One row: every piece of the line starts within half a line of the others.
                        rows: Math.max(...rects.map((r) => r.top)) - Math.min(...rects.map((r) => r.top)) <
                                  parseFloat(getComputedStyle(box).lineHeight) / 2 ? 1 : 2,
                        afterBullet: text.getBoundingClientRect().left,
                        box: { left: boxRect.left, right: boxRect.right, top: boxRect.top, bottom: boxRect.bottom },
                    });
                }
                start += line.length + 1;
            }
            return found;
        });
        const label = `closing text at ${w}×${h}`;
        const outside = lines.filter((l) => l.left < 0 || l.top < 0 || l.right > w || l.bottom > h ||
                                            l.left < l.box.left || l.right > l.box.right + 0.5 ||
                                            l.top < l.box.top || l.bottom > l.box.bottom + 0.5);
        check(lines.length === 9 && outside.length === 0,
              `${label}: ${outside.length} of ${lines.length} lines reach outside the window or the text screen: ${JSON.stringify(outside[0])}`);
        check(lines.every((l) => l.rows === 1) && lines.every((l, i) => i === 0 || l.top > lines[i - 1].top),
              `${label}: a line is wrapped or out of order`);
        const again = await page.evaluate(() => {
            const r = document.getElementById("again").getBoundingClientRect();
            return { top: r.top, bottom: r.bottom };
        });
        check(again.top >= lines.at(-1).bottom - 0.5 && again.bottom <= h + 0.5,
              `${label}: "Watch again" (${again.top}–${again.bottom}) is not after the text's last line (bottom ${lines.at(-1).bottom})`);
        check(Math.abs(lines[1].left - lines[0].afterBullet) < 0.5,
              `${label}: the lines under the bullet start at ${lines[1].left}, the text after it at ${lines[0].afterBullet}`);
    }
    await page.close();
}

// A failure on a running page stops the intro before the page says so: no tick, no key, no
// animation frame asked for after it. The failure is injected as a thrown error and as an
// unhandled rejection.
async function failureStops(context, base) {
    for (const [kind, inject] of [
        ["an unhandled rejection", () => setTimeout(() => Promise.reject(new Error("injected fault")))],
        ["a thrown error", () => setTimeout(() => { throw new Error("injected fault"); })],
    ]) {
        const page = await context.newPage();
        await page.addInitScript(() => {
            window.framesAsked = 0;
            const ask = window.requestAnimationFrame.bind(window);
            window.requestAnimationFrame = (callback) => {
                ++window.framesAsked;
                return ask(callback);
            };
        });
        await page.goto(`${base}/index.html`);
        await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
        await page.waitForTimeout(500);
        await page.evaluate(inject);
        await page.waitForSelector('body[data-state="error"]', { timeout: 5000 }).catch(() => {});
        const now = () => page.evaluate(() => ({
            ticks: copperstar.module._copperstarTimerTicks(),
            asked: window.framesAsked,
            text: document.getElementById("status").innerText.trim(),
            said: document.getElementById("said").textContent,
            state: document.body.dataset.state,
        }));
        const atFailure = await now();
        await page.keyboard.press("Escape");
        await page.keyboard.press("Enter");
        await page.waitForTimeout(1500);
        const later = await now();
        const label = `after ${kind} on the running page`;
        check(atFailure.state === "error" && /^The intro stopped with an error \((Uncaught )?(Error: )?injected fault\): reload the page to try again\.$/.test(atFailure.text) &&
                  atFailure.said === atFailure.text,
              `${label} the page says ${JSON.stringify(atFailure.text)} in state ${atFailure.state}`);
        check(later.ticks === atFailure.ticks && later.asked <= atFailure.asked + 1 && later.state === "error",
              `${label} the intro went on: ticks ${atFailure.ticks} → ${later.ticks}, animation frames asked ${atFailure.asked} → ${later.asked}, state ${later.state}`);
        await page.close();
    }
}

// Keys, one by one: while the intro runs the page takes ESC, Space and F and leaves every other
// key to the browser; controls that are away are out of the tab order and of the accessibility
// tree; Tab brings the bar; Enter and Space on a focused control do what that control does.
async function keys(context, base) {
    const page = await watchedPage(context);
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    // Whether the page cancels a key's default, for a key sent to what has the focus.
    const taken = (code, modifiers = {}) => page.evaluate(([code, modifiers]) => {
        const target = document.activeElement ?? document.body;
        const init = { code, key: code, bubbles: true, cancelable: true, ...modifiers };
        const kept = target.dispatchEvent(new KeyboardEvent("keydown", init));
        target.dispatchEvent(new KeyboardEvent("keyup", init));
        return !kept;
    }, [code, modifiers]);
    const cases = [
        ["Tab", {}, false], ["F5", {}, false], ["KeyL", { ctrlKey: true }, false], ["KeyT", { ctrlKey: true }, false],
        ["KeyR", { metaKey: true }, false], ["ArrowLeft", { altKey: true }, false], ["F11", {}, false], ["F12", {}, false],
        ["KeyA", {}, false], ["ArrowUp", {}, false], ["Enter", {}, false], ["Backspace", {}, false],
        ["Space", {}, true], ["Space", {}, true], ["KeyF", {}, true], ["KeyF", {}, true],
    ];
    for (const [code, modifiers, expected] of cases) {
        const got = await taken(code, modifiers);
        check(got === expected, `while the intro runs, ${Object.keys(modifiers).join("+")}${Object.keys(modifiers).length ? "+" : ""}${code} is ${got ? "taken by the page" : "left to the browser"}`);
    }
    check(await state(page) === "running", "a key other than ESC ended the intro");
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});

    // The bar away: none of its buttons can be reached or is told to a screen reader.
    await page.waitForFunction(() => getComputedStyle(document.getElementById("bar")).visibility === "hidden", null, { timeout: 6000 });
    const reachable = async () => page.getByRole("button").count();
    check(await reachable() === 0, `with the bar away ${await reachable()} buttons are in the accessibility tree`);
    // Tab brings the bar, and moves the focus into it; Space there pauses once.
    await page.keyboard.press("Tab");
    const focused = () => page.evaluate(() => {
        const e = document.activeElement;
        const style = getComputedStyle(e.closest("#bar") ?? e);
        return { id: e.id, seen: style.visibility === "visible" && !e.closest(".away") && e.getClientRects().length > 0 };
    });
    let now = await focused();
    check(now.id === "pause" && now.seen, `Tab while the intro runs focuses ${JSON.stringify(now)}, not the visible pause button`);
    await page.keyboard.press("Space");
    check(await page.evaluate(() => document.body.dataset.paused) === "yes", "Space on the focused pause button does not pause once");
    await page.keyboard.press("Enter");
    check(await page.evaluate(() => document.body.dataset.paused) === "no", "Enter on the focused play button does not resume");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    now = await focused();
    check(now.id === "end" && now.seen, `the third Tab focuses ${JSON.stringify(now)}, not the end button`);
    await page.keyboard.press("Enter");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 }).catch(() => {});
    check(await state(page) === "ended", "Enter on the focused end button does not end the intro");

    // After the end: the hidden bar is reached only once it shows; Enter on the fullscreen
    // button goes fullscreen instead of starting the intro again.
    await page.evaluate(() => document.activeElement?.blur());
    await page.waitForFunction(() => getComputedStyle(document.getElementById("bar")).visibility === "hidden", null, { timeout: 6000 });
    check(await page.getByRole("button", { name: "Fullscreen" }).count() === 0,
          "after the end the fullscreen button that is away is in the accessibility tree");
    const order = [];
    for (let i = 0; i < 3; ++i) {
        await page.keyboard.press("Tab");
        order.push(await focused());
    }
    check(order.every((f) => f.seen) && order.some((f) => f.id === "fullscreen"),
          `after the end Tab reaches ${JSON.stringify(order)}`);
    while ((await focused()).id !== "fullscreen" && order.length < 8) {
        await page.keyboard.press("Tab");
        order.push(await focused());
    }
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await page.evaluate(() => document.fullscreenElement !== null) && await state(page) === "ended",
          `Enter on the focused fullscreen button: fullscreen ${await page.evaluate(() => document.fullscreenElement !== null)}, state ${await state(page)}`);
    await page.close();
}

// What a screen reader is told, and what axe-core finds against the WCAG 2.1 A and AA rules:
// the picture is a named image; the closing text is told once, when it is all there; where
// motion is not wanted the intro starts paused on its first picture, with a Play control.
const axeSource = fs.readFileSync(new URL("./node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
async function axeViolations(page, label) {
    await page.evaluate(axeSource);
    const found = await page.evaluate(async () => {
        const result = await axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
        return result.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
    });
    check(found.length === 0, `axe-core, ${label}: ${found.join("; ")}`);
    return found;
}

async function accessibility(browser, context, base, options, work) {
    const page = await watchedPage(context);
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    const name = await page.evaluate(() => {
        const view = document.getElementById("view");
        return view.getAttribute("role") === "img" ? view.getAttribute("aria-label") : null;
    });
    check(/ring/.test(name ?? ""), `the picture is not an image named for what it shows: ${name}`);
    await page.mouse.move(640, 300);
    await page.mouse.move(650, 320);
    await page.waitForTimeout(400); // the bar faded in
    const reports = [];
    reports.push(await axeViolations(page, "the running intro with its controls"));
    await page.keyboard.press("Space");
    reports.push(await axeViolations(page, "the paused intro"));
    await page.keyboard.press("Space");
    await page.evaluate(() => {
        window.toldTimes = 0;
        new MutationObserver((changes) => (window.toldTimes += changes.length))
            .observe(document.getElementById("said"), { childList: true, characterData: true, subtree: true });
    });
    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    await page.waitForTimeout(500);
    const told = await page.evaluate(() => ({ times: window.toldTimes, text: document.getElementById("said").textContent,
                                              shown: document.getElementById("console").textContent,
                                              live: document.getElementById("said").getAttribute("aria-live") }));
    check(told.times === 1 && told.text === told.shown && told.live === "polite",
          `the closing text is told ${told.times} times in a ${told.live} region: ${JSON.stringify(told.text.slice(0, 40))}…`);
    reports.push(await axeViolations(page, "the closing text"));
    await page.goto(`${base}/index.html?tick=abc`);
    await page.waitForSelector('body[data-state="error"]', { timeout: 10000 });
    reports.push(await axeViolations(page, "a failure"));
    await page.goto(`${base}/index.html?tick=137`);
    await page.waitForSelector('body[data-state="still"]', { timeout: 10000 });
    reports.push(await axeViolations(page, "a still frame"));
    console.log(`axe-core (WCAG 2.1 A and AA) on five states of the page: ${reports.flat().length} violations`);
    await page.close();

    // Less motion wanted: the first picture, still, and a Play control that starts the turn.
    const calm = await browser.newContext({ reducedMotion: "reduce", viewport: { width: 1280, height: 720 } });
    const still = await watchedPage(calm);
    await still.goto(`${base}/index.html`);
    await still.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await still.waitForTimeout(1000);
    const ticks = () => still.evaluate(() => copperstar.module._copperstarTimerTicks());
    const frame = await canvasRgb(still);
    const tick = options.capture ? captureTurn(options, work).get(frameHash(frame)) : 0;
    check(await ticks() === 0 && tick === 0 && await still.isVisible("#pause") &&
              await still.evaluate(() => document.getElementById("pause").textContent) === "Play",
          `with less motion wanted the intro stands at tick ${await ticks()} on the picture of tick ${tick}, ` +
              `the control reads ${await still.evaluate(() => document.getElementById("pause").textContent)}`);
    await still.click("#pause");
    await still.waitForTimeout(500);
    check(await ticks() > 10 && !frame.equals(await canvasRgb(still)), `Play does not start the turn (tick ${await ticks()})`);
    await calm.close();
}

// Loading that fails: one sentence on the page saying what failed and what to do.
async function failedLoads(context, base, site) {
    const cases = [
        // From the disk: what the browser refuses, the single file beside it, and one command
        // that serves the folder (no Makefile, no blame on WebAssembly).
        { url: pathToFileURL(path.join(site, "index.html")).href,
          says: /^(?!.*(make|WebAssembly)).*file:\/\/.*refuse.*fetch.*copperstar\.html.*python3 -m http\.server/ },
        { url: `${base}/no-wasm/index.html`, says: /copperstar\.[0-9a-f]{12}\.wasm could not be loaded \(HTTP 404/ },
        { url: `${base}/no-js/index.html`, says: /copperstar\.[0-9a-f]{12}\.js could not be loaded/ },
        { url: `${base}/wrong-wasm/index.html`, says: /copperstar\.[0-9a-f]{12}\.wasm .*not a WebAssembly file \(it came as text\/html/ },
        { url: `${base}/wrong-js/index.html`, says: /copperstar\.[0-9a-f]{12}\.js is not the intro's script/ },
        { url: `${base}/index.html`, withoutWasm: true, says: /cannot run WebAssembly/ },
        // A bad still frame, named as the capture tool names it.
        ...["abc", "-1", "1e3", ""].map((tick) => ({
            url: `${base}/index.html?tick=${encodeURIComponent(tick)}`,
            says: new RegExp(`^\\?tick= needs a non-negative integer, not '${tick.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}'\\.$`),
        })),
        { url: `${base}/index.html?start=-5`, says: /^\?start= needs a non-negative integer, not '-5'\.$/ },
        { url: `${base}/index.html?scaling=wide`, says: /^\?scaling= takes sharp, integer or nearest, not 'wide'\.$/ },
    ];
    for (const { url, withoutWasm, says } of cases) {
        const page = await context.newPage();
        const errors = [];
        page.on("pageerror", (error) => errors.push(error.message));
        if (withoutWasm)
            await page.addInitScript(() => delete window.WebAssembly);
        await page.goto(url);
        await page.waitForSelector('body[data-state="error"]', { timeout: 10000 }).catch(() => {});
        const shown = await page.evaluate(() => ({
            state: document.body.dataset.state,
            text: document.getElementById("status").innerText.trim(),
            visible: document.getElementById("status").getClientRects().length > 0,
        }));
        check(shown.state === "error" && shown.visible && says.test(shown.text) &&
                  !/\n/.test(shown.text) && /[.!]$/.test(shown.text),
              `${url}${withoutWasm ? " (no WebAssembly)" : ""}: the page says ${JSON.stringify(shown.text)} in state ${shown.state}`);
        check(errors.every((e) => url.includes("wrong-js") && /Unexpected token/.test(e)),
              `${url}: the page's own script failed: ${errors.join("; ")}`);
        await page.close();
    }
}

// On a slow connection (2 s latency, 50 kB/s) the page says that it is loading, and how far.
async function slowLoading(browser, base) {
    const context = await browser.newContext();
    const page = await context.newPage();
    // What a screen reader is told while loading: a few steps, not every progress event.
    await page.addInitScript(() => {
        window.told = [];
        window.progressEvents = 0;
        const listen = XMLHttpRequest.prototype.addEventListener;
        Object.defineProperty(XMLHttpRequest.prototype, "onprogress", {
            set(handler) { listen.call(this, "progress", (event) => { ++window.progressEvents; handler(event); }); },
        });
        new MutationObserver(() => {
            const said = document.getElementById("said");
            if (said && said.textContent !== window.told.at(-1))
                window.told.push(said.textContent);
        }).observe(document, { childList: true, characterData: true, subtree: true });
    });
    const network = await context.newCDPSession(page);
    await network.send("Network.enable");
    await network.send("Network.emulateNetworkConditions",
                       { offline: false, latency: 2000, downloadThroughput: 50000, uploadThroughput: 50000 });
    await page.goto(`${base}/index.html`, { waitUntil: "commit" });
    const sawProgress = await page.waitForFunction(() => {
        const bar = document.querySelector("#status progress");
        return document.body?.dataset.state === "loading" && bar && bar.value > 0 && bar.value < bar.max &&
               /Loading copperstar… \d+ % \(\d+ of \d+ KB\)/.test(document.getElementById("status").innerText);
    }, null, { timeout: 20000, polling: 50 }).then(() => true, () => false);
    check(sawProgress, "on a slow connection the page showed no loading progress");
    await page.waitForSelector('body[data-state="running"]', { timeout: 30000 }).catch(() => {});
    const told = await page.evaluate(() => ({ told: window.told.filter((t) => t.length > 0), events: window.progressEvents }));
    check(told.told.length >= 2 && told.told.length <= 3 && told.told.every((t) => /^Loading copperstar… (25|50|75) %$/.test(t)) &&
              told.events > told.told.length * 3,
          `while loading (${told.events} progress events) a screen reader was told ${JSON.stringify(told.told)}`);
    await context.close();
}

// Fullscreen from the control bar, the F key and a double-click; the note of the keys beside
// the picture, never over it.
async function controls(context, base) {
    const page = await watchedPage(context);
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    const fullscreen = () => page.evaluate(() => document.fullscreenElement !== null);
    const note = await page.evaluate(() => {
        const n = document.getElementById("note").getBoundingClientRect();
        const p = copperstar.picture();
        return { shown: n.width > 0, apart: n.right <= p.left || n.left >= p.right || n.bottom <= p.top || n.top >= p.bottom };
    });
    check(note.shown && note.apart, `the note of the keys is ${note.shown ? "over the picture" : "not shown"}`);

    await page.mouse.move(640, 300);
    await page.mouse.move(650, 320);
    check(await page.isVisible("#fullscreen") && !(await page.evaluate(() => document.getElementById("bar").classList.contains("away"))),
          "moving the mouse shows no control bar");
    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await fullscreen(), "the fullscreen button does not go fullscreen");
    await page.keyboard.press("f");
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});
    check(!(await fullscreen()), "the F key does not leave fullscreen");
    await page.mouse.dblclick(400, 300);
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await fullscreen(), "a double-click does not go fullscreen");
    const picture = await page.evaluate(() => copperstar.picture());
    check(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, `in fullscreen the picture is ${picture.width}×${picture.height}`);
    check(await state(page) === "running", "the controls ended the intro");
    await page.close();
}

// On a touch screen: a tap shows the control bar, its "end" ends the intro, a tap on "watch
// again" starts it again, a double-tap goes fullscreen.
async function touch(browser, base) {
    const context = await browser.newContext({ hasTouch: true, isMobile: true, deviceScaleFactor: 2,
                                               viewport: { width: 844, height: 390 } });
    const page = await watchedPage(context);
    await page.goto(`${base}/index.html?scaling=nearest`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.waitForTimeout(500);
    await partsAsWhole(page, "nearest");
    // At two device pixels a CSS pixel the picture still fills the phone's height, at 4:3.
    const shown = await page.evaluate(() => {
        const r = document.getElementById("view").getBoundingClientRect();
        return { width: r.width, height: r.height };
    });
    check(Math.abs(shown.width - 520) < 1 && Math.abs(shown.height - 390) < 1,
          `on the phone the picture is ${shown.width}×${shown.height} CSS pixels, not 520×390`);
    check(!(await page.isVisible("#end")) || await page.evaluate(() => document.getElementById("bar").classList.contains("away")),
          "the control bar shows before a tap");
    await page.touchscreen.tap(422, 195);
    await page.waitForTimeout(400);
    check(await page.isVisible("#end"), "a tap shows no end control");
    await page.tap("#end");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 }).catch(() => {});
    check(await state(page) === "ended", "tapping end does not end the intro");
    await page.tap("#again").catch(() => {});
    await page.waitForSelector('body[data-state="running"]', { timeout: 10000 }).catch(() => {});
    check(await state(page) === "running", "tapping watch again does not start the intro again");
    await page.touchscreen.tap(300, 200);
    await page.waitForTimeout(100);
    await page.touchscreen.tap(302, 201);
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    check(await page.evaluate(() => document.fullscreenElement !== null), "a double-tap does not go fullscreen");
    await context.close();
}

// In an iframe the page asks for a click until it has the keyboard.
async function inFrame(context, base) {
    const page = await watchedPage(context);
    await page.setContent(`<p>before</p><iframe src="${base}/index.html?scaling=integer" width="640" height="480"></iframe>`);
    const frame = await (await page.waitForSelector("iframe")).contentFrame();
    await frame.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.waitForTimeout(500);
    await partsAsWhole(frame, "integer");
    await page.focus("p").catch(() => {});
    await page.evaluate(() => document.activeElement?.blur());
    check(await frame.isVisible("#hint"), "inside an iframe without the keyboard the page shows no hint");
    const apart = await frame.evaluate(() => {
        const h = document.getElementById("hint").getBoundingClientRect();
        const p = copperstar.picture();
        return h.right <= p.left || h.left >= p.right || h.bottom <= p.top || h.top >= p.bottom;
    });
    check(apart, "inside an iframe the hint covers the picture");
    // A frame without the fullscreen permission: no fullscreen control, no mention of it, and F
    // does nothing.
    await frame.hover("#view");
    await frame.evaluate(() => document.getElementById("view").dispatchEvent(new PointerEvent("pointermove", { bubbles: true, movementX: 3, pointerType: "mouse" })));
    const offered = await frame.evaluate(() => ({
        button: document.getElementById("fullscreen").getClientRects().length > 0,
        bar: !document.getElementById("bar").hidden,
        note: document.getElementById("note").textContent,
    }));
    check(offered.bar && !offered.button && !/fullscreen/i.test(offered.note),
          `in a frame without permission fullscreen is offered: ${JSON.stringify(offered)}`);
    await frame.click("#view");
    await page.waitForTimeout(200);
    check(!(await frame.isVisible("#hint")), "the iframe's hint stays after the page got the keyboard");
    await frame.press("body", "f");
    await page.waitForTimeout(300);
    check(await frame.evaluate(() => document.fullscreenElement === null) && await page.evaluate(() => document.fullscreenElement === null) &&
              await frame.evaluate(() => document.body.dataset.state) === "running",
          "in a frame without permission F went fullscreen or ended the intro");
    // With the permission, the frame offers it.
    await page.setContent(`<iframe src="${base}/index.html" width="640" height="480" allow="fullscreen"></iframe>`);
    const allowed = await (await page.waitForSelector("iframe")).contentFrame();
    await allowed.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    check(await allowed.evaluate(() => !document.getElementById("fullscreen").hidden),
          "a frame allowed to go fullscreen offers no fullscreen control");
    await page.close();
}

// Embeds of the common sizes and a portrait one, in a frame of another origin: until the page
// has the keyboard, an invitation to click, wholly inside the frame, and no key named; after
// the click no invitation, and the keys work.
async function embeds(browser, base) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
    const page = await watchedPage(context);
    for (const [w, h] of [[560, 315], [640, 360], [640, 480], [800, 600], [1280, 720], [900, 450], [360, 640]]) {
        await page.setContent(`<p tabindex="0">before</p><iframe src="${base}/index.html" width="${w}" height="${h}" style="border: 0" allow="fullscreen"></iframe>`);
        const frame = await (await page.waitForSelector("iframe")).contentFrame();
        await frame.waitForSelector('body[data-state="running"]', { timeout: 20000 });
        await page.focus("p");
        await page.waitForTimeout(200);
        const seen = () => frame.evaluate(() => {
            const hint = document.getElementById("hint");
            const box = hint.getBoundingClientRect();
            const note = document.getElementById("note");
            return {
                hint: !hint.hidden && getComputedStyle(hint).visibility !== "hidden" && box.width > 0,
                inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
                note: note.hidden || note.getClientRects().length === 0 ? "" : note.textContent,
            };
        });
        const before = await seen();
        check(before.hint && before.inside && before.note === "", `a ${w}×${h} embed before a click: ${JSON.stringify(before)}`);
        await frame.click("#view");
        await page.waitForTimeout(200);
        const after = await seen();
        await frame.press("body", "Space");
        await page.waitForTimeout(100);
        check(!after.hint && !/click/i.test(after.note) && await frame.evaluate(() => document.body.dataset.paused) === "yes",
              `a ${w}×${h} embed after a click: ${JSON.stringify(after)}, paused ${await frame.evaluate(() => document.body.dataset.paused)}`);
    }
    await context.close();
}

// The note follows the state (Space: play while paused; ESC leaves fullscreen in fullscreen),
// ESC in fullscreen leaves fullscreen and nothing else, and the spoken region starts each run
// empty.
async function noteAndSaid(context, base) {
    const page = await watchedPage(context);
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    const note = () => page.evaluate(() => document.getElementById("note").textContent);
    check(/Esc: end/.test(await note()) && /Space: pause/.test(await note()), `running, the note says ${JSON.stringify(await note())}`);
    await page.keyboard.press("Space");
    check(/Space: play/.test(await note()) && !/Space: pause/.test(await note()), `paused, the note says ${JSON.stringify(await note())}`);
    await page.keyboard.press("Space");
    check(/Space: pause/.test(await note()), `resumed, the note says ${JSON.stringify(await note())}`);

    await page.click("#fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 }).catch(() => {});
    await page.waitForTimeout(300); // fullscreenchange follows at the next animation frame
    // The keys from the page itself, not from the focused button.
    await page.evaluate(() => document.activeElement?.blur());
    check(/Esc: leave fullscreen/.test(await note()) && !/Esc: end/.test(await note()), `in fullscreen the note says ${JSON.stringify(await note())}`);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 }).catch(() => {});
    await page.waitForTimeout(300);
    check(await page.evaluate(() => document.fullscreenElement === null) && await state(page) === "running" && /Esc: end/.test(await note()),
          `ESC in fullscreen: fullscreen ${await page.evaluate(() => document.fullscreenElement !== null)}, state ${await state(page)}, note ${JSON.stringify(await note())}`);

    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    const closing = await page.evaluate(() => document.getElementById("said").textContent);
    await page.keyboard.press("Enter");
    await page.waitForSelector('body[data-state="running"]', { timeout: 10000 });
    await page.waitForTimeout(500);
    const said = await page.evaluate(() => document.getElementById("said").textContent);
    check(closing.length > 100 && said === "", `watching again, the spoken region still holds ${JSON.stringify(said.slice(0, 60))}`);
    await page.close();
}

// Paused: → and ← step one tick, Home goes to tick 0, each picture the capture tool's frame of
// its tick; the address and the copied link name the tick on screen, the link shows that frame
// still, and ?start=N runs from tick N.
async function stepAndLink(browser, base, options, work) {
    if (!options.capture) {
        console.log("note: no copperstar-capture given; the steps are not checked");
        return;
    }
    const turn = captureTurn(options, work);
    // Where less motion is wanted the intro starts paused on its first picture: here tick 300.
    const context = await browser.newContext({ reducedMotion: "reduce", viewport: { width: 1280, height: 720 },
                                               permissions: ["clipboard-read", "clipboard-write"] });
    const page = await watchedPage(context);
    await page.goto(`${base}/index.html?start=812&scaling=integer`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    const shown = async () => {
        await page.waitForTimeout(150);
        return { tick: turn.get(frameHash(await canvasRgb(page))), address: new URL(page.url()).searchParams.get("tick") };
    };
    let at = await shown();
    check(at.tick === 300 && at.address === "300", `?start=812 stands paused on ${JSON.stringify(at)}, not tick 300`);
    for (const [key, tick] of [["ArrowRight", 301], ["ArrowRight", 302], ["ArrowLeft", 301], ["Home", 0], ["ArrowLeft", 511], ["ArrowRight", 0], ["ArrowRight", 1]]) {
        await page.keyboard.press(key);
        at = await shown();
        check(at.tick === tick && at.address === String(tick), `after ${key} the page shows ${JSON.stringify(at)}, not tick ${tick}`);
    }
    await page.click("#link");
    await page.waitForTimeout(200);
    const link = await page.evaluate(() => navigator.clipboard.readText());
    check(new URL(link).searchParams.get("tick") === "1" && new URL(link).searchParams.get("scaling") === "integer",
          `the copied link is ${JSON.stringify(link)}`);
    const still = await watchedPage(context);
    await still.goto(link);
    await still.waitForSelector('body[data-state="still"]', { timeout: 20000 });
    check(turn.get(frameHash(await canvasRgb(still))) === 1, "the copied link does not show the frame of its tick");
    await still.close();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Space");
    await page.waitForTimeout(500);
    check(!new URL(page.url()).searchParams.has("tick") && turn.get(frameHash(await canvasRgb(page))) > 10,
          `playing again, the address is ${page.url()} on tick ${turn.get(frameHash(await canvasRgb(page)))}`);
    await context.close();
}

// From the disk: the single file runs (its still frame the capture tool's), and nothing
// beside it is fetched; with JavaScript off the page says that it needs it.
async function fromDisk(browser, site, options, work) {
    const context = await browser.newContext();
    const page = await watchedPage(context);
    const fetched = [];
    page.on("request", (request) => fetched.push(request.url()));
    const single = pathToFileURL(path.join(site, "copperstar.html")).href;
    await page.goto(`${single}?tick=137`);
    await page.waitForSelector('body[data-state="still"]', { timeout: 20000 }).catch(() => {});
    if (options.capture) {
        const file = path.join(work, "disk-137.png");
        execFileSync(options.capture, ["frame", "--tick", "137", "-o", file]);
        const difference = firstDifference(await canvasRgb(page), readPngRgb(file).rgb);
        check(difference === null, `copperstar.html?tick=137 from the disk differs from the capture: ${difference}`);
    }
    await page.goto(single);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 }).catch(() => {});
    await page.waitForTimeout(800);
    const ticks = await page.evaluate(() => copperstar.module?._copperstarTimerTicks() ?? 0);
    check(await state(page) === "running" && ticks > 20, `copperstar.html from the disk: state ${await state(page)}, ${ticks} ticks`);
    const others = fetched.filter((url) => !url.startsWith(single) && !url.startsWith("data:"));
    check(others.length === 0, `copperstar.html fetched ${others.join(", ")}`);
    await context.close();

    const quiet = await browser.newContext({ javaScriptEnabled: false });
    const off = await quiet.newPage();
    await off.goto(pathToFileURL(path.join(site, "index.html")).href);
    const told = await off.evaluate(() => ({
        noscript: document.getElementById("noscript")?.innerText ?? "",
        loading: document.getElementById("status").getClientRects().length > 0,
    })).catch(() => null);
    // (Without scripts evaluate may be refused: then read what the page shows.)
    const text = told ?? { noscript: await off.innerText("body"), loading: /Loading/.test(await off.innerText("body")) };
    check(/needs JavaScript/.test(text.noscript) && !text.loading, `with JavaScript off the page shows ${JSON.stringify(text)}`);
    await quiet.close();
}

// The page's description, title and preview for link previews, its colour, the preview frame
// (the capture tool's), and the script and module named by their contents.
async function namesAndPreview(context, base, site, options, work) {
    const page = await watchedPage(context);
    const asked = [];
    page.on("request", (request) => asked.push(new URL(request.url()).pathname.slice(1)));
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    const meta = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll("meta[name], meta[property]")]
        .map((m) => [m.getAttribute("name") ?? m.getAttribute("property"), m.content])));
    check(meta.description?.length > 40 && meta["og:title"] === "copperstar" && /^#[0-9a-f]{6}$/i.test(meta["theme-color"] ?? "") &&
              meta["og:image"] === "copperstar-preview.png",
          `the page's meta: ${JSON.stringify(meta)}`);
    if (options.capture) {
        const file = path.join(work, "preview-137.png");
        execFileSync(options.capture, ["frame", "--tick", "137", "-o", file]);
        check(readPngRgb(path.join(site, "copperstar-preview.png")).rgb.equals(readPngRgb(file).rgb),
              "copperstar-preview.png is not the capture tool's frame of tick 137");
    }
    const named = asked.filter((name) => /^copperstar\.[0-9a-f]{12}\.(js|wasm)$/.test(name));
    const wrong = named.filter((name) => crypto.createHash("sha256").update(fs.readFileSync(path.join(site, name))).digest("hex").slice(0, 12) !== name.split(".")[1]);
    check(named.length === 2 && wrong.length === 0, `the page fetched ${asked.join(", ")}; not named by their contents: ${wrong.join(", ")}`);
    await page.close();
}

async function main() {
    const options = parseArguments(process.argv.slice(2), { site: null, capture: null, chromium: null, only: null });
    const site = path.resolve(options.site);
    for (const file of ["index.html", "copperstar.html", "copperstar-preview.png"]) {
        if (!fs.existsSync(path.join(site, file))) {
            console.log(`FAIL: ${site} has no ${file} (make web builds it)`);
            return 1;
        }
    }
    const executable = options.chromium || findOnPath(["chromium", "chromium-browser"]);
    if (!executable) {
        console.log("SKIP: no chromium on PATH");
        return 77;
    }

    const work = fs.mkdtempSync(path.join(os.tmpdir(), "copperstar-web-"));
    const server = await serve(site);
    const base = `http://127.0.0.1:${server.address().port}`;
    const browser = await chromium.launch({
        executablePath: executable,
        headless: true,
        args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    try {
        const context = await browser.newContext();
        const steps = {
            stillFrames: () => stillFrames(context, base, options, work),
            evenPixels: () => evenPixels(browser, base),
            runningPage: () => runningPage(context, base, options, work),
            closingTextEverywhere: () => closingTextEverywhere(context, base),
            controls: () => controls(context, base),
            failureStops: () => failureStops(context, base),
            keys: () => keys(context, base),
            accessibility: () => accessibility(browser, context, base, options, work),
            inFrame: () => inFrame(context, base),
            touch: () => touch(browser, base),
            failedLoads: () => failedLoads(context, base, site),
            slowLoading: () => slowLoading(browser, base),
            embeds: () => embeds(browser, base),
            noteAndSaid: () => noteAndSaid(context, base),
            stepAndLink: () => stepAndLink(browser, base, options, work),
            fromDisk: () => fromDisk(browser, site, options, work),
            namesAndPreview: () => namesAndPreview(context, base, site, options, work),
        };
        const only = options.only ? options.only.split(",") : Object.keys(steps);
        for (const name of only) {
            if (!steps[name])
                throw new Error(`--only: no step ${name}`);
            await steps[name]();
        }
    } finally {
        await browser.close();
        server.close();
        fs.rmSync(work, { recursive: true, force: true });
    }
    check(logged.length === 0, `the page logged:\n  ${logged.join("\n  ")}`);
    console.log(failures.length === 0 ? "web page: all checks passed" : `web page: ${failures.length} check(s) failed`);
    return failures.length === 0 ? 0 : 1;
}

main().then(
    (status) => process.exit(status),
    (error) => {
        console.log(`FAIL: ${error.stack || error}`);
        process.exit(1);
    });
