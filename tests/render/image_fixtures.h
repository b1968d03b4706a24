// Image fixtures of the decoder tests (tests/render/fixtures, made by make_fixtures.py) and the
// checks that every decoder shares: texel blocks freed through the memory manager, copies of a
// file that end at an unreadable page, and sweeps of damaged copies.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/memory_manager.h"

namespace render_test {

using Bytes = std::vector<uint8_t>;

inline Bytes read_fixture(const std::string& name)
{
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.rfind('/')) + "/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A texel block of the memory manager, freed when the holder goes.
struct Texels {
    uint8_t* data = nullptr;
    int32_t width = -7;
    int32_t height = -7;
    Texels() = default;
    Texels(const Texels&) = delete;
    Texels& operator=(const Texels&) = delete;
    ~Texels() { QX_FREE(data); }
    Bytes bytes() const { return data ? Bytes(data, data + size_t(width) * size_t(height) * 4) : Bytes(); }
};

// A copy of some bytes that ends exactly where an unreadable page starts: a read past its end
// faults at once, also inside the codec libraries, which AddressSanitizer does not instrument.
class GuardedCopy {
public:
    explicit GuardedCopy(const Bytes& bytes) : size_(bytes.size())
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t span = (size_ + page - 1) / page * page + page;
        mapping_ = span + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, mapping_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + span, page, PROT_NONE), 0);
        data_ = base_ + span - size_;
        if (size_) std::memcpy(data_, bytes.data(), size_);
    }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    ~GuardedCopy() { munmap(base_, mapping_); }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t mapping_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Runs `decode(data, length, &width, &height)` on guarded copies of every prefix of `file` and of
// `file` with one byte inverted (every `flip_stride`-th byte). A decode that succeeds must give
// `width` x `height`; the texel block it returns is freed.
template <typename Decode>
void sweep_damaged_copies(const Bytes& file, int32_t width, int32_t height, size_t flip_stride, Decode decode)
{
    auto check = [&](const Bytes& bytes, const char* what, size_t at) {
        const GuardedCopy copy(bytes);
        Texels out;
        out.data = decode(copy.data(), copy.size(), &out.width, &out.height);
        if (out.data) {
            EXPECT_EQ(out.width, width) << what << " " << at;
            EXPECT_EQ(out.height, height) << what << " " << at;
        }
    };
    for (size_t n = 0; n < file.size(); ++n) check(Bytes(file.begin(), file.begin() + long(n)), "prefix", n);
    for (size_t i = 0; i < file.size(); i += flip_stride) {
        Bytes copy = file;
        copy[i] ^= 0xFF;
        check(copy, "flip", i);
    }
}

}  // namespace render_test
