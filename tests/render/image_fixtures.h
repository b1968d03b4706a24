// Image fixtures of the decoder tests (tests/render/fixtures, made by make_fixtures.py) and the
// checks that every decoder shares: texel blocks freed through the memory manager, copies of a
// file that end at an unreadable page, and sweeps of damaged copies.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/memory_manager.h"

#if defined(QX_SANITIZER_BUILD)
// The sanitizer runtime's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
#else
#include <malloc.h>
#endif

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

// A lower bound of the largest heap block that `run` asks for. With AddressSanitizer its
// allocation hook sees every block; otherwise glibc's peak of memory mapped for large blocks
// ("max mmap bytes" of malloc_stats) tells how far `run` pushed that peak up, which a block
// larger than all earlier mapped memory together does by most of its size.
#if defined(QX_SANITIZER_BUILD)
inline std::atomic<size_t> g_largest_block{0};
inline void note_block(const volatile void*, size_t size)
{
    size_t seen = g_largest_block.load();
    while (size > seen && !g_largest_block.compare_exchange_weak(seen, size)) {
    }
}
inline void note_free(const volatile void*) {}
template <typename Run>
size_t largest_allocation(Run run)
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(note_block, note_free);
    EXPECT_NE(installed, 0);
    g_largest_block = 0;
    run();
    return g_largest_block.load();
}
#else
inline size_t peak_mapped_bytes()
{
    testing::internal::CaptureStderr();
    malloc_stats();
    const std::string stats = testing::internal::GetCapturedStderr();
    const size_t at = stats.find("max mmap bytes");
    EXPECT_NE(at, std::string::npos) << stats;
    const size_t digits = stats.find_first_of("0123456789", at);
    return digits == std::string::npos ? 0 : size_t(std::strtoull(stats.c_str() + digits, nullptr, 10));
}
template <typename Run>
size_t largest_allocation(Run run)
{
    const size_t before = peak_mapped_bytes();
    run();
    return peak_mapped_bytes() - before;
}
#endif

}  // namespace render_test
