// Sharing entries out between two threads. Decompressing and writing are both slow enough that
// two threads nearly halve the time on two cores. Each thread has its own reader of the archive,
// since a libzip handle must not be used by two threads at once.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/status.h"
#include "tools/extractor/zip_reader.h"

namespace orvane::tools {

constexpr int kMaxWorkers = 2;

// Calls `work(worker, reader, position)` once for every position in [0, count), with `worker`
// in [0, kMaxWorkers) telling which thread runs it; thread 0 uses `reader`. Positions are taken
// one at a time in increasing order, so neighbours tend to run close together. After the first
// failure no further position is started, and that failure is returned.
Status ForEachInParallel(
    ZipReader& reader, std::size_t count,
    const std::function<Status(int worker, ZipReader& reader, std::size_t position)>& work);

}  // namespace orvane::tools
