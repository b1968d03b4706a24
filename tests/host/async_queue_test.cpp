// The asynchronous event queue: posted maps delivered in order through async_load, refused event
// numbers, maps destroyed by game code, the transfer progress event, and the ds_map pool it uses.
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "host/async_queue.h"
#include "host/host_state.h"
#include "runtime/ref_string.h"
#include "world/builtin_variables.h"
#include "world/instance_fixture.h"

namespace {

// Each delivered event leaves one text here, in delivery order. The handlers of the fixture's
// object append to it, and the tests compare it after AsyncQueue_ProcessEvents, so a missing,
// extra or misplaced event shows as a difference. It outlives a single test, hence the clear in
// SetUp.
std::vector<std::string> g_seen;

// Records the event number and the "name" key (or "status" and "sizeDownloaded") of async_load.
void record_async(CInstance*, CInstance*)
{
    // One handler serves several events, so the number has to come from the event context, not
    // from the handler's arguments.
    const int32_t number = runtime::error_event_context().eventNumber;
    const DsMap* map = DsMap_FromIndex(world::builtin_var_services().async_load());
    std::string text = std::to_string(number);
    if (map == nullptr) text += " no map";
    else if (const RValue* name = map->FindValue("name"); name != nullptr) text += std::string(" ") + RValue_StringTextOrEmpty(name);
    else if (const RValue* size = map->FindValue("sizeDownloaded"); size != nullptr)
        text += " " + std::to_string(int(map->FindValue("status")->real)) + " " + std::to_string(int(size->real));
    g_seen.push_back(text);
}
void destroy_async_map(CInstance* self, CInstance* other)
{
    // Recording reads the map through async_load, so it has to come before the destroy.
    record_async(self, other);
    DsMap_DestroyByIndex(host::async_load());
}

int32_t named_map(const char* name)
{
    // A pair is key, number, text. A null text makes the value a real, so "value" is 4.5 while
    // "name" is a string and its 0.0 goes unused.
    const DsMapPair pairs[] = {{"name", 0.0, name}, {"value", 4.5, nullptr}};
    return DsMap_CreateFromPairs(2, pairs);
}

class AsyncQueueTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        host::reset_state();
        host::async_queue_connect_services();
        g_seen.clear();
        ObjectDefinition* o = make_object(0, "oAsync");
        // 65 gets a handler as well, so its absence from g_seen shows that the event was refused,
        // not that nobody listened.
        for (int32_t n : {62, 63, 64, 65, 72}) add_event(o, EVENT_OTHER, n, record_async);
        add_event(o, EVENT_OTHER, 70, destroy_async_map);
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        start_room();
        make_instance(0, 100001);
    }
    void TearDown() override
    {
        host::reset_state();
        WorldTest::TearDown();
    }
};

TEST_F(AsyncQueueTest, PostedEventsArriveInOrderAndTheirMapsGo)
{
    const int32_t a = named_map("A");
    const int32_t b = named_map("B");
    const int32_t refused = named_map("refused");
    AsyncQueue_PostMap(a, 63);
    AsyncQueue_PostMap(refused, 65);
    AsyncQueue_PostMap(b, 72);
    // Posting only queues: no map is current until the queue is processed.
    EXPECT_EQ(host::async_load(), -1);
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"63 A", "72 B"}));
    EXPECT_EQ(DsMap_FromIndex(refused), nullptr) << "an undelivered event's map is destroyed too";
    EXPECT_EQ(DsMap_Count(), 0) << "event maps and the contexts' header maps are gone";
    EXPECT_EQ(host::async_queue_head(), nullptr);
    EXPECT_EQ(host::async_load(), -1);
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(AsyncQueueTest, PendingRoomChangeAndDestroyedMapsDoNotStopDelivery)
{
    PendingRoomCode = 3;
    // The handler of 70 destroys the map being delivered; the event behind it must still arrive,
    // and no map may be left over.
    AsyncQueue_PostMap(named_map("gone"), 70);
    AsyncQueue_PostMap(named_map("after"), 64);
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"70 gone", "64 after"}));
    EXPECT_EQ(DsMap_Count(), 0);
    Async_PerformEvent(65);
    Async_PerformEvent(76);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(AsyncQueueTest, TransfersInProgressReportEveryStepUntilComplete)
{
    // No post call follows, yet the context turns up as the queue's head: constructing it is
    // enough to queue it.
    auto* transfer = new HTTP_REQ_CONTEXT("http://example.invalid/x", 16, AsyncPost_Complete, nullptr, nullptr, true);
    EXPECT_EQ(transfer->data[15], 0xFF);
    // In state 3 each pass sends event 62 and keeps the context queued. "62 1 10" is event 62,
    // status 1 and 10 downloaded.
    transfer->state = 3;
    transfer->downloaded = 10;
    AsyncQueue_ProcessEvents();
    transfer->downloaded = 20;
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"62 1 10", "62 1 20"}));
    EXPECT_EQ(host::async_queue_head(), transfer);
    transfer->state = 5;  // the service's own state: left alone
    AsyncQueue_ProcessEvents();
    EXPECT_EQ(g_seen.size(), 2u);
    AsyncQueue_Remove(transfer);
    EXPECT_EQ(host::async_queue_head(), nullptr);
    EXPECT_EQ(DsMap_Count(), 0);
}

TEST_F(AsyncQueueTest, MapPoolReusesSlots)
{
    // The key "k" comes twice and the first value wins: three pairs give a size of 2 and k = 1.0.
    const DsMapPair pairs[] = {{"k", 1.0, nullptr}, {"k", 2.0, nullptr}, {"t", 0.0, "text"}};
    const int32_t first = DsMap_CreateFromPairs(3, pairs);
    const int32_t second = DsMap_Create();
    EXPECT_NE(first, second);
    EXPECT_EQ(DsMap_FromIndex(first)->GetSize(), 2);
    EXPECT_EQ(DsMap_FromIndex(first)->FindValue("k")->real, 1.0);
    EXPECT_TRUE(DsMap_AddBool(second, "b", true));
    // A key already present is refused even for a value of another type, and so is a null key.
    EXPECT_FALSE(DsMap_AddReal(second, "b", 3));
    EXPECT_FALSE(DsMap_AddReal(second, nullptr, 3));
    DsMap_DestroyByIndex(first);
    // Destroying a freed index again, or a negative one, changes nothing; the freed slot is then
    // handed out by the next create.
    DsMap_DestroyByIndex(first);
    DsMap_DestroyByIndex(-5);
    EXPECT_FALSE(DsMap_AddReal(first, "x", 1));
    EXPECT_EQ(DsMap_Create(), first);
}

}  // namespace
