// The board's ATA security stand-in for its SATA disk.
