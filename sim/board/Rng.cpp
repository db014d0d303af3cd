// The board's random number generator (EFI_RNG_PROTOCOL).
