// LZRW1-KH chunks, the compressed form of "ECS" package entries.
//
// A chunk is either stored (first byte 0x80, the rest is the data) or
// compressed: a flag byte, a 16-bit control word (high byte first) governing
// the next 16 items most significant bit first, then the items. A 0 bit is a
// literal byte; a 1 bit is a copy of (b1 & 15) + 3 bytes from `offset` bytes
// back, offset = b0 * 16 + (b1 >> 4), or, when that offset is 0, a run of
// ((b1 & 15) * 256 + b2) + 16 copies of b3. A new control word follows every
// 16 items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace store {

// A chunk and its decoded data each fit in this many bytes.
inline constexpr std::size_t kMaxChunkBytes = 32783;
// The encoder takes at most this much input per chunk.
inline constexpr std::size_t kChunkInputBytes = 32768;

// Decodes one chunk of `size` bytes into out (capacity `cap`). Returns the
// number of bytes produced, or -1 when the chunk is damaged: an item cut off
// by the end of the chunk, a copy reaching before the start of the output,
// or output that would not fit in cap. Never reads or writes outside the
// two buffers; bytes of out past the returned length may be overwritten.
long DecodeLzrw1khChunk(const unsigned char* in, std::size_t size,
                        unsigned char* out, std::size_t cap);

// Encodes up to kChunkInputBytes bytes as one chunk. Data that does not get
// smaller is stored (first byte 0x80).
std::string EncodeLzrw1khChunk(const unsigned char* in, std::size_t size);

}  // namespace store
