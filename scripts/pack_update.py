#!/usr/bin/env python3
"""Packs a staged install folder into an update package and signs it.

    scripts/pack_update.py --stage DIR --release-info BUILD/release.json
        --key SECRET_KEY --url BASE_URL --out OUT_DIR
        [--version V] [--target T] [--arch A] [--notes TEXT]

The stage must hold exactly the product files that release.json names
(cmake/product_files.cmake), nothing more and nothing less. Writes into
OUT_DIR, laid out as the update server serves it:

    <package>.zip           the product files, deflated, Unix modes kept
    <package>.zip.minisig   its minisign signature; the trusted comment is
                            "version:V target:T-A"
    latest/T/A              the manifest: version, notes, pub_date, url
                            (BASE_URL/<package>.zip) and signature (the
                            base64 of the .minisig file)

Version, target and architecture come from release.json; the options
override them only to make packages for tests.
"""
import argparse
import base64
import datetime
import json
import os
import subprocess
import sys
import zipfile


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stage", required=True)
    parser.add_argument("--release-info", required=True)
    parser.add_argument("--key", required=True, help="minisign secret key")
    parser.add_argument("--url", required=True, help="where the package will be served from")
    parser.add_argument("--out", required=True)
    parser.add_argument("--version")
    parser.add_argument("--target")
    parser.add_argument("--arch")
    parser.add_argument("--notes", default="")
    return parser.parse_args()


def check_stage(stage, product_files):
    found = sorted(os.listdir(stage))
    if found != sorted(product_files):
        sys.exit("the stage holds %s, but the product files are %s" % (found, sorted(product_files)))


def zip_stage(stage, package):
    """Folders as entries of their own, files with their Unix modes, in a
    fixed order, so the same stage makes the same package."""
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        for top, folders, files in os.walk(stage):
            folders.sort()
            for name in sorted(folders) + sorted(files):
                path = os.path.join(top, name)
                if os.path.islink(path):
                    sys.exit("%s is a link; a package holds files and folders only" % path)
                archive.write(path, os.path.relpath(path, stage))


def main():
    options = parse_arguments()
    with open(options.release_info, encoding="utf-8") as handle:
        release = json.load(handle)
    version = options.version or release["version"]
    target = options.target or release["target"]
    arch = options.arch or release["arch"]
    check_stage(options.stage, release["product_files"])

    os.makedirs(options.out, exist_ok=True)
    name = "plenovar-cloud-%s-%s-%s.zip" % (version, target, arch)
    package = os.path.join(options.out, name)
    zip_stage(options.stage, package)
    comment = "version:%s target:%s-%s" % (version, target, arch)
    subprocess.run(["minisign", "-S", "-s", options.key, "-m", package, "-t", comment], check=True,
                   stdout=subprocess.DEVNULL)
    with open(package + ".minisig", "rb") as handle:
        signature = base64.b64encode(handle.read()).decode("ascii")

    manifest = {
        "version": version,
        "notes": options.notes,
        "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "url": options.url.rstrip("/") + "/" + name,
        "signature": signature,
    }
    manifest_path = os.path.join(options.out, "latest", target, arch)
    os.makedirs(os.path.dirname(manifest_path), exist_ok=True)
    with open(manifest_path, "w", encoding="utf-8") as handle:
        json.dump(manifest, handle, ensure_ascii=False)
    print(package)


if __name__ == "__main__":
    main()
