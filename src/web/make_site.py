#!/usr/bin/env python3
"""make_site.py PAGE SCRIPT MODULE PREVIEW OUT: the web build's files, written into the empty
or new folder OUT.

  index.html                   the page, naming the script and the module below
  copperstar.HASH.js           the module's script, named by its contents
  copperstar.HASH.wasm         the module, named by its contents
  copperstar.html              the page with both inside it (the module as base64), which runs
                               opened from the disk, where a browser fetches nothing beside it
  copperstar-preview.png       the frame that link previews show (og:image)

A new build never pairs an old script with a new module in a browser's cache: each name changes
with what it holds.
"""
import base64
import hashlib
import os
import shutil
import sys


def named(stem, data, extension):
    return f"{stem}.{hashlib.sha256(data).hexdigest()[:12]}.{extension}"


def main(page_path, script_path, module_path, preview_path, out):
    page = open(page_path, encoding="utf-8").read()
    script = open(script_path, "rb").read()
    module = open(module_path, "rb").read()
    script_name = named("copperstar", script, "js")
    module_name = named("copperstar", module, "wasm")
    for old in ('"copperstar.js"', '"copperstar.wasm"', "<!-- copperstar: the module -->"):
        if page.count(old) != 1:
            sys.exit(f"copperstar: {page_path} should name {old} once")
    os.makedirs(out, exist_ok=True)

    served = page.replace('"copperstar.js"', f'"{script_name}"').replace(
        '"copperstar.wasm"', f'"{module_name}"')
    open(os.path.join(out, "index.html"), "w", encoding="utf-8").write(served)
    open(os.path.join(out, script_name), "wb").write(script)
    open(os.path.join(out, module_name), "wb").write(module)
    shutil.copyfile(preview_path, os.path.join(out, "copperstar-preview.png"))

    # The single file: the script as it is (no "</script" can end it early), then the module.
    code = script.decode("utf-8").replace("</script", "<\\/script")
    inside = (f"<script>\n{code}\n</script>\n"
              f'<script type="application/octet-stream" id="copperstar-module">\n'
              f"{base64.b64encode(module).decode('ascii')}\n</script>")
    single = page.replace("<!-- copperstar: the module -->", inside)
    open(os.path.join(out, "copperstar.html"), "w", encoding="utf-8").write(single)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
