// Functions of a small shared object that fault on purpose.
#pragma once

extern "C" {
// Writes to address 0x10.
void SxFaultWrite();
// Reads from the given address.
int SxFaultRead(const int* address);
// Integer division; b == 0 raises a division fault.
int SxFaultDivide(int a, int b);
// Executes an undefined instruction.
void SxFaultIllegal();
// Recurses until the stack runs out.
int SxFaultRecurse(int depth);
}
