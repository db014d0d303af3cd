// The board's Legacy BIOS stand-in.
