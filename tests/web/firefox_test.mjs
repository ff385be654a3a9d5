// The page's main checks in a second engine: Debian's Firefox ESR, driven by puppeteer-core over
// WebDriver BiDi (which Firefox speaks itself, without a separate driver). The still frames and a
// screenshot of one equal the capture tool's pixels, every frame the running page pushes is a
// state of the turn, ESC gives the closing text, a bad ?tick= is named, a step while paused,
// the note while paused, ESC in fullscreen, the spoken region at a new run, and the page logs no
// error or warning.
//
//   node firefox_test.mjs --site DIR [--capture PATH] [--firefox PATH]
//
// Exit status: 0 passed, 1 failed, 77 no browser.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import puppeteer from "puppeteer-core";

import { canvasRgb, captureTurn, check, checkClosingText, failures, findOnPath, firstDifference, frameHash, height,
         parseArguments, readPngRgb, serve, width } from "./page_tools.mjs";

const logged = [];
async function watchedPage(browser) {
    const page = await browser.newPage();
    page.on("console", (message) => {
        if (message.type() === "error" || message.type() === "warn")
            logged.push(`${message.type()}: ${message.text()}`);
    });
    page.on("pageerror", (error) => logged.push(`page error: ${error.message}`));
    return page;
}

const state = (page) => page.evaluate(() => document.body.dataset.state);

// ?tick=N against the capture tool: the frame the page holds, and what the visitor sees of it
// in a window of 640×400, where every source pixel is a block of 2×2.
async function stillFrames(browser, base, options, work) {
    const page = await watchedPage(browser);
    await page.setViewport({ width: 640, height: 400 });
    for (const tick of [0, 137, 389]) {
        await page.goto(`${base}/index.html?tick=${tick}&scaling=integer`);
        await page.waitForSelector('body[data-state="still"]', { timeout: 20000 });
        const held = await canvasRgb(page);
        if (!options.capture) {
            check(held.length === width * height * 3, `?tick=${tick}: the page holds no 320×200 frame`);
            continue;
        }
        const file = path.join(work, `tick-${tick}.png`);
        execFileSync(options.capture, ["frame", "--tick", String(tick), "-o", file]);
        const expected = readPngRgb(file);
        const difference = firstDifference(held, expected.rgb);
        check(difference === null, `Firefox, ?tick=${tick} differs from the capture: ${difference}`);
        const shot = readPngRgb(Buffer.from(await page.screenshot()));
        let wrong = null;
        for (let y = 0; y < 400 && !wrong; ++y) {
            for (let x = 0; x < 640 && !wrong; ++x) {
                const i = (y * shot.width + x) * 3;
                const j = (Math.floor(y / 2) * width + Math.floor(x / 2)) * 3;
                if (shot.rgb[i] !== expected.rgb[j] || shot.rgb[i + 1] !== expected.rgb[j + 1] || shot.rgb[i + 2] !== expected.rgb[j + 2])
                    wrong = `screen pixel (${x}, ${y}) is (${shot.rgb.subarray(i, i + 3).join(", ")}), the capture's (${Math.floor(x / 2)}, ${Math.floor(y / 2)}) is (${expected.rgb.subarray(j, j + 3).join(", ")})`;
            }
        }
        check(shot.width === 640 && !wrong, `Firefox, the screenshot of ?tick=${tick}: ${wrong ?? `${shot.width}×${shot.height}`}`);
    }
    await page.close();
}

// The running page: the ring turns, every frame pushed is the solid start-up colour or one of the
// turn's; ESC ends it with the closing text, and Enter starts it again.
async function runningPage(browser, base, options, work) {
    const page = await watchedPage(browser);
    await page.goto(`${base}/recorded/index.html`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const ticks = await page.evaluate(() => copperstar.module._copperstarTimerTicks());
    check(ticks > 50 && ticks < 250, `Firefox: after 1.5 s the timer stands at ${ticks} ticks`);
    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    await checkClosingText(page, "Firefox");
    const pushes = await page.evaluate(() => copperstarPushes);
    check(pushes.length > 50 && pushes[0].solid && !pushes.slice(1).some((p) => p.solid),
          `Firefox: ${pushes.length} frames (${pushes.filter((p) => p.solid).length} solid, the first ${pushes[0]?.solid ? "solid" : "a picture"}), not the solid start-up colour and then pictures`);
    const repeats = pushes.filter((p, i) => i > 0 && p.hash === pushes[i - 1].hash).length;
    check(repeats === 0, `Firefox: ${repeats} of ${pushes.length} frames pushed repeat the one before`);
    if (options.capture) {
        const known = captureTurn(options, work);
        const strangers = pushes.filter((p) => !p.solid && !known.has(p.hash)).length;
        check(strangers === 0, `Firefox: ${strangers} of ${pushes.length} frames pushed are no frame of copperstar-capture`);
    }
    await page.keyboard.press("Enter");
    await page.waitForSelector('body[data-state="running"]', { timeout: 10000 }).catch(() => {});
    check(await state(page) === "running", "Firefox: Enter after the closing text does not start the intro again");
    await page.close();
}

// Paused: the note says Space plays, → steps one tick to the capture tool's frame of it and the
// address names it; in fullscreen (where the driver lets the page have it) ESC leaves
// fullscreen and the intro goes on; the spoken region starts the next run empty.
async function pausedAndFullscreen(browser, base, options, work) {
    const page = await watchedPage(browser);
    await page.setViewport({ width: 1280, height: 720 });
    await page.goto(`${base}/index.html?start=300`);
    await page.waitForSelector('body[data-state="running"]', { timeout: 20000 });
    await page.keyboard.press(" ");
    await new Promise((resolve) => setTimeout(resolve, 300));
    const note = () => page.evaluate(() => document.getElementById("note").textContent);
    check(/Space: play/.test(await note()) && !/Space: pause/.test(await note()), `Firefox, paused, the note says ${JSON.stringify(await note())}`);
    const tick = () => page.evaluate(() => copperstar.module._copperstarStateTick());
    const before = await tick();
    await page.keyboard.press("ArrowRight");
    await new Promise((resolve) => setTimeout(resolve, 300));
    const after = await tick();
    const address = new URL(page.url()).searchParams.get("tick");
    check(after === (before + 1) % 512 && address === String(after), `Firefox: → from tick ${before} gives tick ${after}, the address ?tick=${address}`);
    if (options.capture) {
        const shown = captureTurn(options, work).get(frameHash(await canvasRgb(page)));
        check(shown === after, `Firefox: after → the picture is tick ${shown}'s, not ${after}'s`);
    }
    await page.keyboard.press(" ");

    await page.mouse.move(600, 300);
    await page.mouse.move(620, 320);
    await page.click("#fullscreen").catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 800));
    if (await page.evaluate(() => document.fullscreenElement === null)) {
        console.log("note: Firefox under WebDriver BiDi gave the page no fullscreen; ESC in fullscreen not checked here");
    } else {
        check(/Esc: leave fullscreen/.test(await note()), `Firefox, in fullscreen the note says ${JSON.stringify(await note())}`);
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("Escape");
        await new Promise((resolve) => setTimeout(resolve, 800));
        check(await page.evaluate(() => document.fullscreenElement === null) && await state(page) === "running",
              `Firefox, ESC in fullscreen: fullscreen ${await page.evaluate(() => document.fullscreenElement !== null)}, state ${await state(page)}`);
    }
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Escape");
    await page.waitForSelector('body[data-state="ended"]', { timeout: 10000 });
    await page.keyboard.press("Enter");
    await page.waitForSelector('body[data-state="running"]', { timeout: 10000 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const said = await page.evaluate(() => document.getElementById("said").textContent);
    check(said === "", `Firefox, watching again, the spoken region still holds ${JSON.stringify(said.slice(0, 60))}`);
    await page.close();
}

// A bad still frame is named, as the capture tool names it.
async function badTicks(browser, base) {
    const page = await browser.newPage();
    for (const tick of ["abc", "-1", "1e3", ""]) {
        await page.goto(`${base}/index.html?tick=${encodeURIComponent(tick)}`);
        await page.waitForSelector('body[data-state="error"]', { timeout: 10000 }).catch(() => {});
        const text = await page.evaluate(() => document.getElementById("status").innerText.trim());
        check(text === `?tick= needs a non-negative integer, not '${tick}'.`, `Firefox, ?tick=${tick}: the page says ${JSON.stringify(text)}`);
    }
    await page.close();
}

async function main() {
    const options = parseArguments(process.argv.slice(2), { site: null, capture: null, firefox: null });
    const site = path.resolve(options.site);
    const executable = options.firefox || findOnPath(["firefox-esr", "firefox"]);
    if (!executable) {
        console.log("SKIP: no firefox-esr on PATH");
        return 77;
    }
    const work = fs.mkdtempSync(path.join(os.tmpdir(), "copperstar-firefox-"));
    const server = await serve(site);
    const base = `http://127.0.0.1:${server.address().port}`;
    const browser = await puppeteer.launch({
        browser: "firefox",
        executablePath: executable,
        headless: true,
        userDataDir: path.join(work, "profile"),
        extraPrefsFirefox: { "browser.shell.checkDefaultBrowser": false, "app.update.enabled": false },
    });
    try {
        console.log(`Firefox: ${await browser.version()}`);
        await stillFrames(browser, base, options, work);
        await runningPage(browser, base, options, work);
        await badTicks(browser, base);
        await pausedAndFullscreen(browser, base, options, work);
    } finally {
        await browser.close();
        server.close();
        fs.rmSync(work, { recursive: true, force: true });
    }
    check(logged.length === 0, `Firefox: the page logged:\n  ${logged.join("\n  ")}`);
    console.log(failures.length === 0 ? "web page in Firefox: all checks passed" : `web page in Firefox: ${failures.length} check(s) failed`);
    return failures.length === 0 ? 0 : 1;
}

main().then(
    (status) => process.exit(status),
    (error) => {
        console.log(`FAIL: ${error.stack || error}`);
        process.exit(1);
    });
