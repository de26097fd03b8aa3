#!/usr/bin/env python3
"""Checks a Talvo Voduz project package (.twrite) the way an outsider would.

Uses only Python's standard library and the `openssl` command line (Ed25519 through
`openssl pkeyutl -verify -rawin`). It re-derives every byte it checks: entry order, the
two-space JSON form and SHA-256 of each JSON entry, the hash chain, the seal, the manifest's
counts and the student-owner binding. It never trusts a value the package states about itself,
and it never writes anything but temporary files that it removes again.

Usage:
  verify_twrite.py verify [--allow-unsigned] [--allow-reformatted] [--json] PACKAGE...
  verify_twrite.py canonical [FILE]   # canonical JSON of one JSON value (stdin when no FILE)
  verify_twrite.py entry [FILE]       # the two-space entry form of one JSON value
Exit status: 0 when every package passes, 1 when one fails, 2 on a usage error.
"""

import argparse
import base64
import decimal
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import zipfile

REQUIRED_ORDER = ("manifest.json", "document.json", "creation-evidence.json")
MANIFEST_FIXED = {
    "schema": "talvo.write",
    "version": 1,
    "mime": "application/vnd.talvo.write+zip",
    "app": "Talvo Voduz",
    "kind": "document",
    "contentPath": "document.json",
}
EVIDENCE_ALGORITHM = "Ed25519 + SHA-256 chained events"
SKIPPED_KEYS = ("integrity", "signature")
MAX_ARRAY_INDEX = 4294967294
MAX_ENTRIES = 20000
MAX_ENTRY = 134217728
MAX_TOTAL = 268435456
READ_CHUNK = 1 << 20


# ---- JSON with JavaScript's semantics -----------------------------------------------------

class JsObject(dict):
    """A parsed JSON object whose iteration order is the one a JavaScript engine gives it."""


def _is_array_index(key):
    if not key or (len(key) > 1 and key[0] == "0") or not key.isdigit() or not key.isascii():
        return False
    return int(key) <= MAX_ARRAY_INDEX


def _object_from_pairs(pairs):
    merged = {}
    for key, value in pairs:
        merged[key] = value  # a repeated key keeps its first place and takes the last value
    indexed = sorted((k for k in merged if _is_array_index(k)), key=int)
    ordered = JsObject()
    for key in indexed:
        ordered[key] = merged[key]
    for key, value in merged.items():
        if key not in ordered:
            ordered[key] = value
    return ordered


def _reject_constant(name):
    raise ValueError("not JSON: " + name)


def parse_js_json(text):
    """Parses JSON as JSON.parse does: every number a double, objects in engine order."""
    return json.loads(
        text,
        object_pairs_hook=_object_from_pairs,
        parse_int=float,
        parse_float=float,
        parse_constant=_reject_constant,
    )


def js_number(value):
    """Number::toString of ECMA-262 for a finite double, as JSON.stringify writes it."""
    if value != value or value in (float("inf"), float("-inf")):
        return "null"
    if value == 0:
        return "0"
    sign = "-" if value < 0 else ""
    digits_tuple = decimal.Decimal(repr(abs(value))).as_tuple()
    digits = "".join(str(d) for d in digits_tuple.digits)
    exponent = digits_tuple.exponent
    stripped = digits.rstrip("0")
    exponent += len(digits) - len(stripped)
    digits = stripped.lstrip("0") or "0"
    k = len(digits)
    n = k + exponent
    if k <= n <= 21:
        text = digits + "0" * (n - k)
    elif 0 < n <= 21:
        text = digits[:n] + "." + digits[n:]
    elif -6 < n <= 0:
        text = "0." + "0" * (-n) + digits
    else:
        mantissa = digits[0] + ("." + digits[1:] if k > 1 else "")
        e = n - 1
        text = mantissa + "e" + ("+" if e >= 0 else "-") + str(abs(e))
    return sign + text


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}


def js_string(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch in _ESCAPES:
            out.append(_ESCAPES[ch])
        elif code < 0x20 or 0xD800 <= code <= 0xDFFF:
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def _scalar(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, (int, float)):
        return js_number(float(value))
    if isinstance(value, str):
        return js_string(value)
    raise TypeError("unexpected JSON value")


def _utf16_key(key):
    return key.encode("utf-16-be", "surrogatepass")


def canonical(value):
    """Compact JSON, keys sorted by UTF-16 code units, integrity/signature left out everywhere."""
    if isinstance(value, list):
        return "[" + ",".join(canonical(item) for item in value) + "]"
    if isinstance(value, dict):
        keys = sorted((k for k in value if k not in SKIPPED_KEYS), key=_utf16_key)
        return "{" + ",".join(js_string(k) + ":" + canonical(value[k]) for k in keys) + "}"
    return _scalar(value)


def pretty(value, depth=0):
    """JSON.stringify(value, null, 2): keys in the object's own order."""
    pad = "  " * (depth + 1)
    end = "  " * depth
    if isinstance(value, list):
        if not value:
            return "[]"
        return "[\n" + ",\n".join(pad + pretty(v, depth + 1) for v in value) + "\n" + end + "]"
    if isinstance(value, dict):
        if not value:
            return "{}"
        return "{\n" + ",\n".join(pad + js_string(k) + ": " + pretty(v, depth + 1) for k, v in value.items()) + "\n" + end + "}"
    return _scalar(value)


def entry_bytes(value):
    return (pretty(value) + "\n").encode("utf-8")


def sha256_hex(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.sha256(data).hexdigest()


# ---- Signature ---------------------------------------------------------------------------

def openssl_verify(public_pem, signature, payload):
    """True when `openssl pkeyutl` accepts the Ed25519 signature over the payload bytes."""
    with tempfile.TemporaryDirectory(prefix="twrite-verify-") as folder:
        key_path = os.path.join(folder, "key.pem")
        sig_path = os.path.join(folder, "sig.bin")
        data_path = os.path.join(folder, "payload.bin")
        with open(key_path, "w", encoding="utf-8", newline="") as handle:
            handle.write(public_pem)
        with open(sig_path, "wb") as handle:
            handle.write(signature)
        with open(data_path, "wb") as handle:
            handle.write(payload)
        result = subprocess.run(
            ["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", key_path, "-rawin",
             "-in", data_path, "-sigfile", sig_path],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return result.returncode == 0 and b"Signature Verified Successfully" in result.stdout


# ---- The package check -------------------------------------------------------------------

class Report:
    def __init__(self, path):
        self.path = path
        self.failures = []
        self.notes = []
        self.summary = {"path": path}

    def fail(self, text):
        self.failures.append(text)

    def check(self, condition, text):
        if not condition:
            self.fail(text)
        return condition


def _safe_name(name):
    if not name or "\x00" in name or "\\" in name or name.startswith("/"):
        return False
    return all(part not in ("", ".", "..") for part in name.rstrip("/").split("/"))


def _decode_base64(text):
    try:
        return base64.b64decode(text, validate=True)
    except (ValueError, TypeError):
        return None


def _read_bounded(archive, info):
    """Reads one entry in chunks, never past its stated size (a hostile stream stops there)."""
    parts = []
    total = 0
    with archive.open(info) as handle:
        while True:
            chunk = handle.read(READ_CHUNK)
            if not chunk:
                break
            total += len(chunk)
            if total > info.file_size:
                raise zipfile.BadZipFile("entry inflates past its stated size")
            parts.append(chunk)
    return b"".join(parts)


def verify_package(path, allow_unsigned=False, allow_reformatted=False):
    report = Report(path)
    try:
        archive = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as error:
        report.fail("not a readable ZIP archive: %s" % error)
        return report
    with archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        report.summary["entries"] = names
        if not report.check(len(infos) <= MAX_ENTRIES, "more than %d entries" % MAX_ENTRIES):
            return report
        sizes = [info.file_size for info in infos]
        if not report.check(max(sizes or [0]) <= MAX_ENTRY and sum(sizes) <= MAX_TOTAL,
                            "entries state more than 128 MiB each or 256 MiB in all"):
            return report
        report.check(len(set(names)) == len(names), "duplicate entry names")
        for name in names:
            report.check(_safe_name(name), "unsafe entry name: %r" % name)
        if not report.check(tuple(names[:3]) == REQUIRED_ORDER,
                            "the first entries must be %s, found %s" % (", ".join(REQUIRED_ORDER), names[:3])):
            if not all(name in names for name in REQUIRED_ORDER):
                return report
        parsed = {}
        for name in REQUIRED_ORDER:
            info = archive.getinfo(name)
            report.check(info.compress_type == zipfile.ZIP_STORED, "%s is not stored" % name)
            try:
                raw = _read_bounded(archive, info)
                value = parse_js_json(raw.decode("utf-8"))
            except (zipfile.BadZipFile, UnicodeDecodeError, ValueError, RecursionError) as error:
                report.fail("%s is not readable JSON: %s" % (name, error))
                return report
            expected = entry_bytes(value)
            if raw != expected:
                if allow_reformatted:
                    report.notes.append("%s differs from its two-space form (allowed)" % name)
                else:
                    report.fail("%s bytes differ from the two-space JSON form" % name)
            parsed[name] = (value, sha256_hex(expected))
        for info in infos[3:]:
            try:
                _read_bounded(archive, info)
            except (zipfile.BadZipFile, NotImplementedError, RuntimeError, OSError, EOFError) as error:
                report.fail("entry %s does not read back: %s" % (info.filename, error))

    manifest, _ = parsed["manifest.json"]
    content, content_sha = parsed["document.json"]
    record, evidence_sha = parsed["creation-evidence.json"]
    if not report.check(isinstance(manifest, dict) and isinstance(record, dict),
                        "manifest and evidence must be JSON objects"):
        return report
    for key, wanted in MANIFEST_FIXED.items():
        report.check(manifest.get(key) == wanted, "manifest %s is %r, expected %r" % (key, manifest.get(key), wanted))
    report.check(manifest.get("contentSha256") == content_sha, "document.json SHA-256 does not match the manifest")
    report.check(manifest.get("evidenceSha256") == evidence_sha, "creation-evidence.json SHA-256 does not match the manifest")
    report.summary.update({"projectId": manifest.get("projectId"), "contentSha256": content_sha})

    events = record.get("events")
    if not report.check(isinstance(events, list), "evidence has no event list"):
        return report
    running = ""
    for position, event in enumerate(events):
        if not isinstance(event, dict):
            report.fail("event %d is not an object" % position)
            break
        core = {k: v for k, v in event.items() if k not in ("previousHash", "chainHash")}
        digest = sha256_hex(running + "\n" + canonical(core))
        if event.get("previousHash") != running or event.get("chainHash") != digest:
            report.fail("hash chain breaks at event %d (%s)" % (position, event.get("type")))
            break
        running = digest
    report.summary["eventCount"] = len(events)
    report.summary["eventTypes"] = [e.get("type") for e in events if isinstance(e, dict)]

    evidence_info = manifest.get("evidence") if isinstance(manifest.get("evidence"), dict) else {}
    report.check(evidence_info.get("algorithm") == EVIDENCE_ALGORITHM, "manifest evidence algorithm differs")
    stated = evidence_info.get("eventCount")
    report.check(stated == len(events), "manifest counts %s events, the record holds %d"
                 % (pretty(stated) if stated is not None else "no", len(events)))

    if events and isinstance(events[-1], dict) and isinstance(events[-1].get("details"), dict):
        last_sha = events[-1]["details"].get("contentSha256")
        if last_sha is not None:
            report.check(last_sha == content_sha, "the last event names other content")

    integrity = record.get("integrity")
    if not isinstance(integrity, dict) or not integrity.get("signature") or not integrity.get("publicKey"):
        report.summary["status"] = "unsigned"
        report.check(allow_unsigned, "the evidence is not sealed")
        report.check(evidence_info.get("signerId", "") == "", "manifest names a signer for an unsealed record")
        report.check("studentOwner" not in record or record.get("studentOwner") is None,
                     "a student owner without a seal")
        return report

    public_key = integrity.get("publicKey")
    signer_id = integrity.get("signerId")
    report.summary["signerId"] = signer_id
    report.check(integrity.get("algorithm") == "ed25519", "seal algorithm is not ed25519")
    report.check(isinstance(public_key, str) and sha256_hex(public_key)[:24] == signer_id,
                 "signer id is not the fingerprint of the public key")
    report.check(evidence_info.get("signerId") == signer_id, "manifest signer id differs from the seal's")
    signature = _decode_base64(integrity.get("signature")) if isinstance(integrity.get("signature"), str) else None
    signed = False
    if report.check(signature is not None and len(signature) == 64, "signature is not 64 bytes of Base64"):
        signed = openssl_verify(str(public_key), signature, canonical(record).encode("utf-8"))
        report.check(signed, "Ed25519 signature does not verify")
    report.summary["status"] = "verified" if signed and not report.failures else "modified"

    owner = record.get("studentOwner")
    if owner is not None:
        ok = (isinstance(owner, dict) and owner.get("version") == 1
              and isinstance(owner.get("firstName"), str) and isinstance(owner.get("lastName"), str)
              and owner.get("fullName") == "%s %s" % (owner.get("firstName"), owner.get("lastName"))
              and owner.get("projectId") == manifest.get("projectId") and bool(manifest.get("projectId"))
              and owner.get("signerId") == signer_id
              and isinstance(owner.get("lockedAt"), str) and owner.get("lockedAt") != "")
        report.check(ok, "student owner is not bound to this project and signer")
        if ok:
            wanted = {k: owner[k] for k in ("firstName", "lastName", "projectId", "signerId")}
            locked = any(isinstance(e, dict) and e.get("type") == "student-owner-locked"
                         and isinstance(e.get("details"), dict)
                         and all(e["details"].get(k) == v for k, v in wanted.items()) for e in events)
            report.check(locked, "no student-owner-locked event for the owner")
            report.summary["owner"] = owner.get("fullName")
    return report


def _read_input(path):
    if path:
        with open(path, "rb") as handle:
            return handle.read().decode("utf-8")
    return sys.stdin.buffer.read().decode("utf-8")


def main(argv):
    parser = argparse.ArgumentParser(description="Check Talvo Voduz project packages.")
    commands = parser.add_subparsers(dest="command", required=True)
    verify = commands.add_parser("verify", help="check packages")
    verify.add_argument("packages", nargs="+")
    verify.add_argument("--allow-unsigned", action="store_true", help="accept a package without a seal")
    verify.add_argument("--allow-reformatted", action="store_true",
                        help="accept JSON entries whose white space differs from the two-space form")
    verify.add_argument("--json", action="store_true", help="print one JSON summary per package")
    for name in ("canonical", "entry"):
        sub = commands.add_parser(name)
        sub.add_argument("file", nargs="?")
    args = parser.parse_args(argv)

    if args.command in ("canonical", "entry"):
        value = parse_js_json(_read_input(args.file))
        out = canonical(value).encode("utf-8") if args.command == "canonical" else entry_bytes(value)
        sys.stdout.buffer.write(out)
        return 0

    status = 0
    for path in args.packages:
        report = verify_package(path, args.allow_unsigned, args.allow_reformatted)
        if report.failures:
            status = 1
        if args.json:
            summary = dict(report.summary, ok=not report.failures, failures=report.failures, notes=report.notes)
            print(json.dumps(summary, ensure_ascii=False))
        else:
            print("%s: %s" % (path, "ok" if not report.failures else "FAILED"))
            for line in report.failures:
                print("  - " + line)
            for line in report.notes:
                print("  . " + line)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
