#!/usr/bin/env python3
"""Golden datagrams and acknowledgements of the fast-input lane, computed independently of the C++
code with Python's `cryptography` package. Run once; the tests read the committed golden.json:

    python3 tests/support/fastlane/make_golden.py > tests/support/fastlane/golden.json

Every value here follows docs/fast-input-lane.md and nothing else, so a mistake made in the app's
builders cannot also be made here unnoticed.
"""
import base64
import hashlib
import hmac
import json
import math
import struct

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ENC_LABEL = b"qv-fastlane-cbc-enc-v1.0"
AUTH_LABEL = b"qv-fastlane-hmac-auth-key-v1"
IV_LABEL = b"qv-fastlane-iv01"
GAMEPAD_DOMAIN = 0x47
DIRECTION = 0x80
assert (len(ENC_LABEL), len(AUTH_LABEL), len(IV_LABEL)) == (24, 28, 16)

# The session a desktop would hand over in "transport.ready".
SESSION_ID = bytes(range(0x10, 0x20))
KEY = bytes((7 * i + 3) & 0xFF for i in range(32))
PREFIX = bytes([0xA1, 0xB2, 0xC3, 0xD4])
OTHER_ID = bytes(range(0x20, 0x30))


def hm(key, data):
    return hmac.new(key, data, hashlib.sha256).digest()


ENC_KEY = hm(KEY, ENC_LABEL)
AUTH_KEY = hm(KEY, AUTH_LABEL)


def nonce(seq, server, gamepad):
    p = bytearray(PREFIX)
    if gamepad:
        p[0] ^= GAMEPAD_DOMAIN
    if server:
        p[0] ^= DIRECTION
    return bytes(p) + struct.pack("<Q", seq)


def legacy_iv(seq, server, gamepad):
    msg = IV_LABEL + PREFIX + bytes([1 if server else 0, 1 if gamepad else 0]) + struct.pack("<Q", seq)
    return hm(KEY, msg)[:16]


def header(magic, kind, seq):
    return magic + bytes([1, kind]) + SESSION_ID + struct.pack("<Q", seq)


def qvt3_trackpad(kind, seq, dx, dy, fingers, meta):
    h = header(b"QVT3", kind, seq)
    plain = struct.pack("<ffBB", dx, dy, fingers, meta)
    return h + AESGCM(KEY).encrypt(nonce(seq, False, False), plain, h)


def axis(v):
    if math.isnan(v):
        v = 1.0
    v = max(-1.0, min(1.0, v))
    s = v * 32768.0 if v < 0 else v * 32767.0
    return int(math.floor(abs(s) + 0.5)) * (1 if s >= 0 else -1)


def trigger(v):
    if math.isnan(v):
        v = 1.0
    v = min(v, 1.0)
    if v < 0:
        v = 0.0
    return int(math.floor(v * 255.0 + 0.5))


BITS = {"dpad_up": 0x0001, "dpad_down": 0x0002, "dpad_left": 0x0004, "dpad_right": 0x0008, "start": 0x0010,
        "back": 0x0020, "left_stick": 0x0040, "right_stick": 0x0080, "left_bumper": 0x0100, "right_bumper": 0x0200,
        "guide": 0x0400, "reserved": 0x0800, "a": 0x1000, "b": 0x2000, "x": 0x4000, "y": 0x8000}


def mask(buttons):
    m = 0
    for b in buttons:
        m |= BITS.get(b, 0)
    return m


def qvt3_gamepad(seq, buttons, lx, ly, rx, ry, lt, rt):
    h = header(b"QVT3", 8, seq)
    plain = struct.pack("<Hhhhhbb".replace("bb", "BB"), mask(buttons), axis(lx), axis(ly), axis(rx), axis(ry),
                        trigger(lt), trigger(rt))
    return h + AESGCM(KEY).encrypt(nonce(seq, False, True), plain, h)


def qvt4_trackpad(kind, seq, dx, dy, fingers, meta):
    h = header(b"QVT4", kind, seq)
    plain = struct.pack("<ffBB", dx, dy, fingers, meta)
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(ENC_KEY), modes.CBC(legacy_iv(seq, False, False))).encryptor()
    ct = enc.update(padded) + enc.finalize()
    return h + ct + hm(AUTH_KEY, h + ct)[:16]


def ack_gcm(magic, seq, gamepad_nonce, sid=SESSION_ID, version=1):
    prefix = magic + bytes([version]) + sid + struct.pack("<Q", seq)
    return prefix + AESGCM(KEY).encrypt(nonce(seq, True, gamepad_nonce), b"", prefix)


def ack_hmac(magic, seq, sid=SESSION_ID, version=1):
    prefix = magic + bytes([version]) + sid + struct.pack("<Q", seq)
    return prefix + hm(AUTH_KEY, prefix)[:16]


def qvt2(kind, seq, dx, dy, fingers, button, token):
    t = token.encode()
    return b"QVT2" + bytes([1, kind]) + struct.pack("<QffBBB", seq, dx, dy, fingers, button, len(t)) + t


def hx(b):
    return b.hex()


trackpad_cases = [
    # kind, seq, dx, dy, fingers, metadata
    (2, 1, 3.5, -2.25, 1, 0),
    (1, 2, 120.0, -80.5, 2, 0),
    (3, 0xFFFFFFFFFFFFFFFF, -0.1, 12.0, 2, 1),
    (7, 77, 1.0, 0.0, 4, 0),
]
gamepad_cases = [
    (5, ["a", "start", "dpad_up"], 0.5, -0.5, 1.0, -1.0, 0.5, 1.0),
    (6, [], 0.0, 0.0, 1.7, -3.0, -0.2, 2.0),
    (0x0102030405060708, ["y", "x", "b", "guide", "A"], 0.25, 0.75, -0.25, -0.75, 0.1, 0.9),
]

corrupt_tag = bytearray(ack_gcm(b"QVA3", 9, False))
corrupt_tag[-1] ^= 1
corrupt_mac = bytearray(ack_hmac(b"QVA4", 9))
corrupt_mac[-1] ^= 1
prefix_wrong = b"QVA3" + bytes([1]) + SESSION_ID + struct.pack("<Q", 10)
# The tag is computed over a prefix whose seq reads 11, then sent with seq 10.
tag_over_other_bytes = prefix_wrong + AESGCM(KEY).encrypt(nonce(10, True, False), b"", prefix_wrong[:21] + bytes([11]) + prefix_wrong[22:])

out = {
    "session": {
        "sessionId": base64.b64encode(SESSION_ID).decode(),
        "key": base64.b64encode(KEY).decode(),
        "noncePrefix": base64.b64encode(PREFIX).decode(),
        "legacyEncryptionKey": hx(ENC_KEY),
        "legacyAuthenticationKey": hx(AUTH_KEY),
    },
    "nonces": [
        {"seq": s, "serverDirection": sd, "gamepadDomain": gd, "nonce": hx(nonce(s, sd, gd))}
        for s in (1, 0xFFFFFFFFFFFFFFFF) for sd in (False, True) for gd in (False, True)
    ],
    "legacyIVs": [
        {"seq": s, "serverDirection": sd, "gamepadDomain": gd, "iv": hx(legacy_iv(s, sd, gd))}
        for s in (1, 500) for sd in (False, True) for gd in (False, True)
    ],
    "trackpad": [
        {"kind": k, "seq": str(s), "dx": dx, "dy": dy, "fingers": f, "metadata": m,
         "qvt3": hx(qvt3_trackpad(k, s, dx, dy, f, m)), "qvt4": hx(qvt4_trackpad(k, s, dx, dy, f, m))}
        for (k, s, dx, dy, f, m) in trackpad_cases
    ],
    "gamepad": [
        {"seq": str(s), "buttons": b, "leftX": lx, "leftY": ly, "rightX": rx, "rightY": ry,
         "leftTrigger": lt, "rightTrigger": rt, "qvt3": hx(qvt3_gamepad(s, b, lx, ly, rx, ry, lt, rt))}
        for (s, b, lx, ly, rx, ry, lt, rt) in gamepad_cases
    ],
    "token": [
        {"kind": 2, "seq": "42", "dx": 1.5, "dy": -1.5, "fingers": 1, "button": 0, "token": "tok-123",
         "datagram": hx(qvt2(2, 42, 1.5, -1.5, 1, 0, "tok-123"))},
    ],
    # Each acknowledgement with what the lane must decide: secure = the QVA3/QVG3 check, legacy = the
    # QVA4/QVG4 check, gamepad = whether it also refreshes the gamepad health.
    "acknowledgements": [
        {"name": "QVA3 valid", "datagram": hx(ack_gcm(b"QVA3", 9, False)), "secure": True, "legacy": False, "gamepad": False},
        {"name": "QVG3 valid", "datagram": hx(ack_gcm(b"QVG3", 9, True)), "secure": True, "legacy": False, "gamepad": True},
        {"name": "QVA4 valid", "datagram": hx(ack_hmac(b"QVA4", 9)), "secure": False, "legacy": True, "gamepad": False},
        {"name": "QVG4 valid", "datagram": hx(ack_hmac(b"QVG4", 9)), "secure": False, "legacy": True, "gamepad": False},
        {"name": "QVA3 seq never sent", "datagram": hx(ack_gcm(b"QVA3", 123456789, False)), "secure": True, "legacy": False, "gamepad": False},
        {"name": "QVA3 44 bytes", "datagram": hx(ack_gcm(b"QVA3", 9, False)[:44]), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 46 bytes", "datagram": hx(ack_gcm(b"QVA3", 9, False) + b"\x00"), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 version 2", "datagram": hx(ack_gcm(b"QVA3", 9, False, version=2)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 other session", "datagram": hx(ack_gcm(b"QVA3", 9, False, sid=OTHER_ID)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 tag over other bytes", "datagram": hx(tag_over_other_bytes), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 with gamepad nonce", "datagram": hx(ack_gcm(b"QVA3", 9, True)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVG3 with trackpad nonce", "datagram": hx(ack_gcm(b"QVG3", 9, False)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA3 tag last byte", "datagram": hx(corrupt_tag), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA4 MAC last byte", "datagram": hx(corrupt_mac), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA4 version 2", "datagram": hx(ack_hmac(b"QVA4", 9, version=2)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVA4 other session", "datagram": hx(ack_hmac(b"QVA4", 9, sid=OTHER_ID)), "secure": False, "legacy": False, "gamepad": False},
        {"name": "QVTA on the secure lane", "datagram": hx(b"QVTA" + bytes(41)), "secure": False, "legacy": False, "gamepad": False},
    ],
}
print(json.dumps(out, indent=1))
