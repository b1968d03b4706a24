// The global allocation operators (filled in by the memory manager).
