// The text forms of the data structures: the input, as text, read by each reader (lists with and
// without the legacy flag), then written back; every structure and value made is freed after.
#include <string>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_queue.h"
#include "data/ds_text_form.h"
#include "runtime/gc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        CDS_List list;
        DsMap map;
        DsGrid grid(0, 0);
        CDS_Queue queue;
        CDS_Stack stack;
        CDS_Priority priority;
        DsTextForm_ReadList(&list, text.c_str(), false);
        DsTextForm_WriteList(list);
        DsTextForm_ReadList(&list, text.c_str(), true);
        DsTextForm_ReadMap(&map, text.c_str());
        DsTextForm_WriteMap(map);
        DsTextForm_ReadGrid(&grid, text.c_str(), false);
        DsTextForm_WriteGrid(grid);
        DsTextForm_ReadQueue(&queue, text.c_str(), false);
        DsTextForm_WriteQueue(queue);
        DsTextForm_ReadStack(&stack, text.c_str(), false);
        DsTextForm_WriteStack(stack);
        DsTextForm_ReadPriority(&priority, text.c_str(), false);
        DsTextForm_WritePriority(priority);
    }
    // The arrays read (and any proxy) belong to the collector: free them all.
    runtime::gc_free_everything();
    return 0;
}
