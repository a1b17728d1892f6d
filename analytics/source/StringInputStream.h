#pragma once

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "io/Stream.h"

namespace kcs::analytics {

// A protobuf copying input stream over a framework stream, which it reads to its end at once.
// One thread at a time.
class StringInputStream : public google::protobuf::io::CopyingInputStream {
public:
    // Reads `input` whole now; throws the stream's io::IOException when it cannot.
    explicit StringInputStream(io::InputStream& input) : m_bytes(input) {}

    // Copies up to `size` bytes; 0 at the end.
    int Read(void* buffer, int size) override {
        return size <= 0 ? 0 : static_cast<int>(m_bytes.read(buffer, static_cast<uint32_t>(size)));
    }
    // Advances by up to `count` bytes; returns how many.
    int Skip(int count) override {
        return count <= 0 ? 0 : static_cast<int>(m_bytes.skip(static_cast<uint32_t>(count)));
    }
    // Bytes left to read.
    uint32_t available() { return m_bytes.available(); }

private:
    io::ByteArrayInputStream m_bytes;
};

} // namespace kcs::analytics
