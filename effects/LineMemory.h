// Zeroed floats for long delay lines, in memory mapped for them alone and taken from the system in huge pages
// where it gives them. A line of 20 s of stereo is megabytes; touching it one 4 KiB page fault at a time costs
// tens of milliseconds on a virtual machine, more than the minute of sound the line serves, while a few 2 MiB
// pages cost about one.
//
// Threads: owned by one effect and used under its lock; nothing is shared.
#pragma once

#include <cstddef>

class LineMemory {
public:
    LineMemory() = default;
    ~LineMemory();
    LineMemory(const LineMemory&) = delete;
    LineMemory& operator=(const LineMemory&) = delete;

    // count floats, all zero; the memory held before is given back first. False, and none held, when the
    // system refuses the memory.
    bool Allocate(size_t count);
    void Release();
    // Zeroes every float held.
    void Clear();

    float* Data() const { return floats; }
    size_t Size() const { return count; }

private:
    void* mapping = nullptr;
    size_t mappedBytes = 0;
    float* floats = nullptr;
    size_t count = 0;
};
