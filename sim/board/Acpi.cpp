// The board's ACPI tables and the ACPI table protocol.
