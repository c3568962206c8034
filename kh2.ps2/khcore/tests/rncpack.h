// An RNC method-2 packer for tests and benchmarks: greedy matches over a
// 4 KiB window, literal runs, and a chunk end every chunk_size output bytes.
#pragma once

#include <string>

// The whole packed file: the 18-byte header (checksums left 0) and the
// stream. padding adds unused bytes after the end mark, counted in the
// packed size.
std::string RncPack(const std::string &data, size_t chunk_size = 65536, size_t padding = 0);
