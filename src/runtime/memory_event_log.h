// The memory-tracking event log behind MemoryManager_LogEvent: records of "EVNT", a u32 length
// (little-endian) and the text, buffered and appended to a file. No operation of the runner opens
// it, so MemoryManager_LogEvent has no visible effect unless a log is installed.
#pragma once

#include <atomic>
#include <cstddef>

namespace runtime {

// Records are kept in a buffer of `capacity` bytes and appended to the file (opened "ab",
// written, closed) when the next record would reach the capacity; a record larger than the
// whole buffer, and every record when the capacity is 0, is appended at once. Write errors are not reported: the log is a
// diagnostic aid. Thread: Append from any thread (one lock inside).
class EventLogWriter {
public:
    EventLogWriter(const char* fileName, size_t capacity);
    ~EventLogWriter();  // writes what is still buffered
    EventLogWriter(const EventLogWriter&) = delete;
    EventLogWriter& operator=(const EventLogWriter&) = delete;
    void Append(const void* record, size_t length);
    void Flush();

private:
    struct State;
    State* state_;
};

// The open event log, or null (no operation of the runner opens it). Owned by whoever installs it.
extern std::atomic<EventLogWriter*> memory_event_log;

}  // namespace runtime
