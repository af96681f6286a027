// zlib as the independent encoder of raw DEFLATE streams (no wrapper), for
// the decoder's tests and benchmark.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// flush_every > 0 ends a block with a sync flush after every that many input
// bytes, which also leaves empty stored blocks in the stream.
inline std::vector<uint8_t> zlib_raw_deflate(const uint8_t* data, size_t size, int level = 9,
                                             int strategy = Z_DEFAULT_STRATEGY, size_t flush_every = 0) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, size) + 1024 + size / 8);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    int rc = Z_OK;
    do {
        const size_t chunk = flush_every ? std::min(flush_every, size - pos) : size - pos;
        z.next_in = const_cast<Bytef*>(data + pos);
        z.avail_in = static_cast<uInt>(chunk);
        pos += chunk;
        rc = deflate(&z, pos == size ? Z_FINISH : Z_SYNC_FLUSH);
    } while (pos < size && rc == Z_OK);
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

inline std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t>& data, int level = 9,
                                             int strategy = Z_DEFAULT_STRATEGY, size_t flush_every = 0) {
    return zlib_raw_deflate(data.data(), data.size(), level, strategy, flush_every);
}
