#!/usr/bin/env python3
"""Checks what the probe page found against what the page's origin must answer."""
import json
import re
import sys

found = json.load(open(sys.argv[1]))
if "error" in found:
    sys.exit(f"FAIL: the probe page failed: {found['error']}")

failures = []


def expect(name, actual, wanted):
    if actual != wanted:
        failures.append(f"{name}: got {actual!r}, expected {wanted!r}")


policy = found["entryPolicy"] or ""
expect("policy starts", policy.startswith("default-src 'self'; base-uri 'self'; form-action 'none'"), True)
expect("policy names a style nonce", bool(re.search(r"style-src 'self' 'unsafe-inline' 'nonce-[0-9]+'", policy)), True)
expect("policy hashes the scripts", len(re.findall(r"'sha256-[A-Za-z0-9+/]{43}='", policy)) >= 3, True)
expect("two loads, two nonces", found["noncesDiffer"], True)
expect("each nonce in its own policy", found["nonceInOwnPolicy"], True)
expect("built inline script (hashed)", found["builtInlineScriptRan"], True)
expect("injected inline script", found["injectedScriptRan"], False)
expect("eval", found["evalRan"], False)
expect("unknown path", found["unknownPath"], {"type": "text/html", "entryPage": True, "policy": True})
expect("types", found["types"], {"/logo.png": "image/png", "/COPYING": "text/html",
                                 "/bundle.mjs": "text/javascript", "/probe.js": "text/javascript"})
expect("the page cannot fetch its own origin", found["pageFetchRefused"], True)
expect("target=_blank link taken over", found["blankLinkTakenOver"], True)
expect("plain link left to the page", found["plainLinkLeftAlone"], True)
calls = found["calls"]
expect("program command unchecked", calls["show"], {"status": 200, "type": "application/json", "body": None})
expect("unknown command", calls["unknown"]["body"], "Command no_such_command_here not found")
expect("resize refused", calls["resize"]["body"], "Command plugin:window|set_size not allowed by ACL")
expect("is_maximized", calls["isMaximized"]["body"], False)
expect("maximizable, minimizable, closable",
       [calls[k]["body"] for k in ("isMaximizable", "isMinimizable", "isClosable")], [True, True, True])
expect("the page the view loads", found["address"], "app://localhost/")
expect("title", calls["title"]["body"], "Quillaro Studio｜Vessan创作")
expect("file URL", calls["fileUrl"]["body"], "Not allowed to open url file:///etc/passwd")
expect("open path refused", calls["openPath"]["body"], "Command plugin:opener|open_path not allowed by ACL")
expect("window-state family refused", calls["windowState"]["body"],
       "Command plugin:window-state|save_window_state not allowed by ACL")
expect("glass report", calls["glass"]["body"],
       {"applied": False, "build": 0, "transparency": None, "tint": "",
        "reason": "needs Windows 11 (build >= 22000), this is 0"})
expect("app version", calls["version"]["body"], "1.0.0")
expect("scale factor", calls["scale"]["body"], 1)
expect("inner size", calls["size"]["body"], {"width": 1200, "height": 780})
expect("granted without meaning here", (calls["noMeaning"]["status"], calls["noMeaning"]["body"]),
       (400, "plugin:tray|new 在本系统上没有对应的功能"))
expect("channel call answered", calls["channel"]["status"], 200)
expect("channel events in order", found["channelEvents"], [[7, {"step": 1}], [7, {"step": 2}], [7, {"step": 3}]])
expect("bad channel value", calls["badChannel"]["body"],
       "invalid channel value `seven`, expected a string in the `__CHANNEL__:ID` format")
expect("local storage", found["localStorage"], "kept")
expect("IndexedDB", found["indexedDB"], "opened")
expect("navigation away refused", found["locationAfterNavigation"], "app://localhost/#here")  # the plain link above
if failures:
    sys.exit("FAIL:\n  " + "\n  ".join(failures))
print("probe ok")
