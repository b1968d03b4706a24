// The memory-tracking event log and MemoryManager_LogEvent.
#include "runtime/memory_event_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/memory_manager.h"

namespace runtime {

// Formats a message into a length-prefixed record and hands it to whichever writer is installed,
// or returns before formatting when none is. The writer batches records in memory under its lock,
// so records from several threads reach the file whole and in the order they were appended.
std::atomic<EventLogWriter*> memory_event_log{nullptr};

struct EventLogWriter::State {
    std::mutex lock;
    std::string file_name;
    std::vector<char> buffer;
    size_t used = 0;

    // The caller holds the lock. If the file can't be opened the bytes are dropped, since callers
    // reset `used` either way.
    void append_to_file(const void* bytes, size_t length)
    {
        if (length == 0) return;
        if (FILE* file = std::fopen(file_name.c_str(), "ab")) {
            std::fwrite(bytes, 1, length, file);
            std::fclose(file);
        }
    }
};

EventLogWriter::EventLogWriter(const char* fileName, size_t capacity) : state_(new State)
{
    state_->file_name = fileName;
    state_->buffer.resize(capacity);
}

EventLogWriter::~EventLogWriter()
{
    Flush();
    delete state_;
}

void EventLogWriter::Append(const void* record, size_t length)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    size_t capacity = state_->buffer.size();
    if (capacity == 0) {
        state_->append_to_file(record, length);
        return;
    }
    // Writing older bytes first keeps file order. With capacity 100 and 60 used, a 40-byte record
    // writes out the 60, then is buffered at offset 0, so `used` stays below capacity.
    if (state_->used + length >= capacity) {
        state_->append_to_file(state_->buffer.data(), state_->used);
        state_->used = 0;
    }
    if (length >= capacity) {  // a record larger than the whole buffer goes straight to the file
        state_->append_to_file(record, length);
        return;
    }
    std::memcpy(state_->buffer.data() + state_->used, record, length);
    state_->used += length;
}

void EventLogWriter::Flush()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->append_to_file(state_->buffer.data(), state_->used);
    state_->used = 0;
}

}  // namespace runtime

void MemoryManager_LogEvent(const char* format, ...)
{
    runtime::EventLogWriter* log = runtime::memory_event_log.load(std::memory_order_acquire);
    if (log == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so 600 is cut to the 511 characters present; a
    // formatting error gives an empty record.
    uint32_t length = written < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(written), sizeof text - 1);
    unsigned char record[8 + sizeof text];
    std::memcpy(record, "EVNT", 4);
    // Shifting fixes the byte order on any host: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    std::memcpy(record + 8, text, length);
    log->Append(record, 8 + length);
}

