#!/usr/bin/env python3
"""Writes the launcher's preset file: variables the store holds before the
driver starts, as a board's flash would hold them after a user chose them.

  preset.py OUT [--quiet-boot] [--user-password TEXT] [--post-timeout SECONDS]

The engine settings variable ORNHLXSetup (81 bytes): the user password field
(40 bytes), the administrator password field (40 bytes), the boot logo mode
(2 = quiet boot with the logo). A password field is built from its
documented layout, not by the driver: tag 0xA7, scheme 1, the PBKDF2
iteration count in thousands (u16), a 12-byte salt, then PBKDF2-HMAC-SHA-256
of the text folded to upper case as UTF-16LE, as many bytes as the field has
left.

The POST wait (the global Timeout, u16 seconds) replaces the launcher's when
given: a scenario that looks at the screen between a key and the boot needs
more than the launcher's 3 s on a loaded machine.

Each record of the file: u32 name size in bytes (UTF-16LE with its NUL),
u32 data size, u32 attributes, the vendor GUID (16 bytes, its first three
fields little-endian), the name, the data.
"""
import argparse
import hashlib
import struct
import sys
import uuid

NV_BS_RT = 0x7
GLOBAL_VARIABLE_GUID = uuid.UUID("8BE4DF61-93CA-11D2-AA0D-00E098032B8C")
ENGINE_SETTINGS_GUID = uuid.UUID("C811FA38-42C8-4579-A9BB-60E94EDDFB34")
FIELD_SIZE = 40
QUIET_BOOT_LOGO = 2
# The fewest iterations a field can name: the check must read the count from it.
ITERATION_THOUSANDS = 1


def password_field(text, salt_seed):
    salt = bytes((salt_seed + 17 * i) & 0xFF for i in range(12))
    folded = text.upper().encode("utf-16-le")
    derived = hashlib.pbkdf2_hmac("sha256", folded, salt, ITERATION_THOUSANDS * 1000,
                                  FIELD_SIZE - 16)
    return bytes([0xA7, 0x01]) + struct.pack("<H", ITERATION_THOUSANDS) + salt + derived


def record(name, guid, attributes, data):
    encoded = (name + "\0").encode("utf-16-le")
    return struct.pack("<III", len(encoded), len(data), attributes) + guid.bytes_le + encoded + data


def main(argv):
    parser = argparse.ArgumentParser(description="the launcher's preset variables")
    parser.add_argument("out")
    parser.add_argument("--quiet-boot", action="store_true")
    parser.add_argument("--user-password")
    parser.add_argument("--post-timeout", type=int)
    options = parser.parse_args(argv[1:])
    settings = bytearray(2 * FIELD_SIZE + 1)
    if options.user_password:
        settings[0:FIELD_SIZE] = password_field(options.user_password, 0x51)
    if options.quiet_boot:
        settings[2 * FIELD_SIZE] = QUIET_BOOT_LOGO
    with open(options.out, "wb") as out:
        out.write(record("ORNHLXSetup", ENGINE_SETTINGS_GUID, NV_BS_RT, bytes(settings)))
        if options.post_timeout is not None:
            out.write(record("Timeout", GLOBAL_VARIABLE_GUID, NV_BS_RT,
                             struct.pack("<H", options.post_timeout)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
