// The limit of a first apply's memory, for the benchmarks that time one with the block pool emptied (as a process that
// has just started has no blocks, its result goes into memory it never had): the first touch of as many bytes of
// fresh memory, mapped as the pool maps its runs.
#pragma once

#include "engine/BlockPool.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>

#include <unistd.h>

namespace BenchFresh {

// Maps fresh memory for `bytes` in whole 2 MiB runs aligned to 2 MiB with the advice for huge pages, as the pool maps
// its runs, writes every page of the bytes once and unmaps it.
inline void TouchFreshMemory(size_t bytes)
{
    const size_t mapped = (bytes + BlockPool::kRunBytes - 1) / BlockPool::kRunBytes * BlockPool::kRunBytes;
    auto* const memory = static_cast<volatile char*>(BlockPool::SystemMemory().Map(mapped, BlockPool::kRunBytes));
    if (!memory)
        std::abort();
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < bytes; at += page)
        memory[at] = 1;
    BlockPool::SystemMemory().Unmap(const_cast<char*>(memory), mapped);
}

// The limit of a result's memory: `state.range(0)` bytes written once into fresh memory.
inline void FirstTouch(benchmark::State& state)
{
    for (auto _ : state)
        TouchFreshMemory(static_cast<size_t>(state.range(0)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace BenchFresh
