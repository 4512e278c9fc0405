#!/usr/bin/env python3
"""Writes the seed corpus: device replies that take each operation down its good path.

Every read of the fuzzing port first takes a control byte (0xFF: all asked bytes come, 0x00:
none), then the bytes. Run from the repository root: tests/fuzz/make_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def full(*chunks):
    """One read per chunk, each bringing all of it."""
    out = b""
    for c in chunks:
        out += b"\xff" + bytes(c)
    return out


SILENCE = b"\x00"  # a read that brings nothing


def frame(body):
    x = 0
    for b in body:
        x ^= b
    return [bytes([len(body)]), bytes(body) + bytes([x])]


def identify(version=b"eee 2.0"):
    return full(b"$") + SILENCE + full(*frame(version), *frame(b"\x78\x56\x34\x12"), *frame(b"\x1e\x95\x87"))


def write(name, data):
    d = os.path.join(HERE, "corpus", name.split("-")[0])
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Choices: the button (0 SPY, 1 Programmer), the family (0 Microwire, 1 I2C).
write("connect-spy", b"\x00\x00" + identify())
write("connect-spy-i2c", b"\x00\x01" + identify())
write("connect-programmer", b"\x01\x00" + identify())
write("connect-lite", b"\x01\x00" + identify(b"eep 1.0"))

STATUS_OK = full(*frame(b"\x00"))
write("setup-microwire", b"\x00\x03\x00" + STATUS_OK)
write("setup-i2c-programmer", b"\x01\x05\x01" + STATUS_OK)
write("setup-refused", b"\x00\x00\x00" + full(*frame(b"\x01")))

write("upload-2k", b"\x01" + STATUS_OK * 16)
write("upload-1k", b"\x00" + STATUS_OK * 8)


def blocks(n, seed):
    out = b""
    for k in range(n):
        out += full(*frame(bytes((seed + k * 128 + i) & 0xFF for i in range(128))))
    return out


write("download-2k", b"\x01" + blocks(16, 0))
write("download-1k", b"\x00" + blocks(8, 3))


def stream(size):
    return b"".join(full(bytes((a + i) & 0xFF for i in range(128))) for a in range(0, size, 128))


write("chipread-93c46", b"\x00\x00" + STATUS_OK + stream(128))
write("chipread-24c02", b"\x01\x01" + STATUS_OK + stream(256))
write("chipwrite-93c46", b"\x00\x00" + STATUS_OK * 2)
write("chipwrite-24c02", b"\x01\x01" + STATUS_OK * 3)


def part(stream):
    """A reader thread's own stream, after its two length bytes."""
    return len(stream).to_bytes(2, "little") + stream


# Choices: the model, the debug level; then the trace thread's stream; then the replies.
trace = full(b"\x1a\x83\x05\x40\x10\x00")
write("run-debug", b"\x00\x01" + part(trace) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("run-quiet", b"\x04\x00" + part(b"") + STATUS_OK + full(b"$") + full(b"\x10") + full(b"$") + SILENCE)

# Choices: the model, the display ticks; then the capture thread's stream; then the replies.
capture = full(b"S A0 W 00 10 P\r\nS A1 R 3C 5A? N P\r\nZ")
write("sniffer-stop", b"\x01\x02" + part(capture) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("sniffer-no-end", b"\x05\x01" + part(full(b"S A0 W 00 P\r\n")) + STATUS_OK + full(b"$"))


# Record files. Choices: the format (0 Intel HEX, 1 S-record), the target size (index into
# 128 B ... 128 KiB, 131073 last).
def ihex_line(addr, typ, body):
    raw = bytes([len(body), addr >> 8, addr & 0xFF, typ]) + bytes(body)
    return ":" + raw.hex().upper() + "%02X" % (-sum(raw) & 0xFF) + "\n"


def srec_line(typ, addr, body):
    width = {"0": 2, "1": 2, "2": 3, "3": 4, "5": 2, "7": 4, "8": 3, "9": 2}[typ]
    raw = bytes([width + len(body) + 1]) + addr.to_bytes(width, "big") + bytes(body)
    return "S" + typ + raw.hex().upper() + "%02X" % (~sum(raw) & 0xFF) + "\n"


hex_small = ihex_line(0, 0, range(16)) + ihex_line(0x10, 0, b"\xff" * 8) + ihex_line(0, 1, b"")
hex_high = ihex_line(0, 4, b"\x00\x01") + ihex_line(0xFFF0, 0, b"ABCD") + ihex_line(0, 1, b"")
hex_segment = ihex_line(0, 2, b"\x10\x00") + ihex_line(0x0000, 0, b"seg") + ihex_line(0, 5, b"\x00\x00\x01\x00") + ihex_line(0, 1, b"")
write("records-ihex-128", b"\x00\x00" + hex_small.encode())
write("records-ihex-2k", b"\x00\x04" + hex_small.encode())
write("records-ihex-linear-128k", b"\x00\x0a" + hex_high.encode())
write("records-ihex-segment", b"\x00\x0b" + hex_segment.encode())
srec = srec_line("0", 0, b"hdr") + srec_line("1", 0x10, range(16)) + srec_line("5", 1, b"") + srec_line("9", 0, b"")
srec3 = srec_line("2", 0x01FFF0, b"\x01\x02") + srec_line("3", 0x100, b"\xaa") + srec_line("7", 0, b"")
write("records-srec-1k", b"\x01\x03" + srec.encode())
write("records-srec-128k", b"\x01\x0a" + srec3.encode())

# The Telnet stream. Choice: how many bytes each feed takes (1 ... 64).
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
write("telnet-negotiation", bytes([0, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44, IAC, WILL, 3]) + b"data\xff\xffmore")
write("telnet-comport", bytes([2, IAC, SB, 44, 101, 0, 0x3D, 0x09, 0x00, IAC, SE, 0x24, IAC, SB, 44, 112, 3, IAC, SE, IAC, DONT, 1]))
write("telnet-refusal", bytes([7, IAC, WONT, 0, IAC, DONT, 44, 1, 2, IAC, SB, 44, IAC, IAC, 5, IAC]))

# Hex model. Per image/needle: a runs flag, then a part (two length bytes, little end first);
# with runs, the part is [count][value] pairs (count * 16 + 1 bytes each). Then from.
def hpart(runs, body):
    return bytes([runs]) + len(body).to_bytes(2, "little") + bytes(body)


write("hexmodel-blank", hpart(1, [255, 0xFF] * 4) + hpart(1, [255, 0xFF, 0, 0x00, 255, 0xFF]) + hpart(1, [200, 0xFF, 0, 0x12]) + b"\x10\x00")
write("hexmodel-bytes", hpart(0, b"..AB..AB..\xde") + hpart(0, b"xyAB") + hpart(0, b"AB") + b"\x00\x07")
write("hexmodel-periodic", hpart(0, b"ABABABACABAB" * 4) + hpart(0, b"ABAB") + hpart(0, b"ABABAC") + b"\x00\x03")

# Log store. Choices: chunk lines, chunk bytes, budget; then steps: 0 trace word (2 bytes),
# 1/2 text line, 3 continue the last line (a length byte, then the text), 4 snapshot,
# 5 save a snapshot (which), 6 clear, 7 read back (first, count).
def text(t):
    return bytes([len(t)]) + t


steps = b"\x00\x1a\x83" + b"\x01" + text(b"Connecting...") + b"\x03" + text(b" done") + b"\x00\x00\x00"
steps += b"\x04" + b"\x02" + text(b"S A0 W 00 P") + b"\x03" + text(b" more") * 1 + b"\x05\x00" + b"\x07\x00\x05"
steps += b"\x06" + b"\x03" + text(b"first") + b"\x04\x05\x01\x07\x00\x03"
write("logstore-mixed", b"\x01\x10\x20" + steps)
write("logstore-long-line", b"\x03\x3f\x7f\x01" + text(b"cap: ") + (b"\x03" + text(bytes(range(32, 95)))) * 40 + b"\x04\x05\x00")
write("logstore-words", b"\x07\x3f\x00" + b"".join(b"\x00" + bytes([i, i * 7 & 0xFF]) for i in range(60)) + b"\x04\x06\x05\x00\x07\x10\x0f")

# A saved trace. Choices: the model, the size of the pieces it is read in; then the text.
saved = b"Emulator Started.\r\n\r\n02:0010\r\n01:0011\r\n00:0060\r\n03:3FFF\r\nStopping Emulator...\r\nEmulator Stopped.\r\n\r\n"
write("tracefile-saved-log", b"\x00\x07" + saved)
write("tracefile-damaged", b"\x05\x02" + b"02:0010\nnoise\n04:0010\n02:4000\n" + b"x" * 300 + b"\n\x01\xff\n00:00C0\n02:00")
