#!/usr/bin/env python3
"""Writes a history folder as the program leaves it: seed_history.py <root> <count> [options]

The entries are spread over the three feature folders, 25 to a session, newest first,
each with a distinct 288 x 288 JPEG thumbnail of about 24 KiB (what the page keeps for
a generated image) and its image file. Thumbnails are made by ImageMagick in batches and
kept in --cache, so that a second run of a benchmark does not make them again.
  --names NAME...   the file names of the newest entries, in order (the rest are e<i>.jpg)
  --missing NAME... entries whose image file is left out
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys

FEATURES = ["generate", "edit", "replace"]
BATCH = 100


def thumbnails(count, cache):
    os.makedirs(cache, exist_ok=True)
    for start in range(0, count, BATCH):
        n = min(BATCH, count - start)
        if all(os.path.exists(os.path.join(cache, f"t{start + i:05d}.jpg")) for i in range(n)):
            continue
        # Noise differs frame by frame, so every thumbnail is its own image.
        subprocess.run(
            ["convert", "-size", "288x288", "plasma:fractal", "-duplicate", str(n - 1),
             "-attenuate", "1.0", "+noise", "Gaussian", "-quality", "78", "-scene", str(start),
             os.path.join(cache, "t%05d.jpg")],
            check=True)
    for i in range(count):
        with open(os.path.join(cache, f"t{i:05d}.jpg"), "rb") as f:
            yield f.read()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("count", type=int)
    p.add_argument("--cache", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "quillaro-thumbs"))
    p.add_argument("--names", nargs="*", default=[])
    p.add_argument("--missing", nargs="*", default=[])
    a = p.parse_args()

    indexes = {f: [] for f in FEATURES}
    newest = 1767225600000
    for i, thumb in enumerate(thumbnails(a.count, a.cache)):
        feature = FEATURES[i % len(FEATURES)]
        name = a.names[i] if i < len(a.names) else f"e{i}.jpg"
        images = os.path.join(a.root, feature, "images")
        os.makedirs(images, exist_ok=True)
        if name not in a.missing:
            with open(os.path.join(images, name), "wb") as f:
                f.write(thumb)
        indexes[feature].append({
            "id": f"e{i:05d}", "tsMs": newest - i * 60000, "prompt": f"海边的灯塔 {i}", "model": "gemini-3.1-flash-image-preview",
            "aspectRatio": "1:1", "imageSize": "2K", "seed": None, "mimeType": "image/jpeg", "fileName": name,
            "refCount": 0, "feature": feature, "sessionId": f"S{i // 25}", "jobLabel": None, "usage": None,
            "thumbBase64": base64.b64encode(thumb).decode(), "elapsedMs": 12000 + i, "inputThumbs": None,
        })
    for feature, entries in indexes.items():
        os.makedirs(os.path.join(a.root, feature), exist_ok=True)
        with open(os.path.join(a.root, feature, "history.json"), "w", encoding="utf-8") as f:
            json.dump(entries, f, ensure_ascii=False, indent=2)


if __name__ == "__main__":
    if not shutil.which("convert"):
        sys.exit("seed_history: ImageMagick's convert is missing (scripts/install-deps)")
    main()
