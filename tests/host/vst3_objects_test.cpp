// The objects the host hands to VST3 plug-ins, called through their interfaces as a plug-in
// would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vst3/objects.h"

namespace ovhost::vst3 {
namespace {

// Every object answers FUnknown and its own interface, and nothing else (the host
// application also answers IPlugInterfaceSupport: see below).
TEST(Vst3Objects, QueryInterfaceAnswersOnlyFUnknownAndItsOwnId) {
    // object is the instance seen as FUnknown; own is the one interface id besides FUnknown that
    // it must answer.
    struct Case {
        const char* name;
        FUnknown* object;
        const Uid* own;
    };
    Ref<HostApplication> host(new HostApplication());
    Ref<Message> message(new Message());
    Ref<AttributeList> list(new AttributeList());
    auto rings = std::make_shared<ParamRings>();
    Ref<ComponentHandler> handler(new ComponentHandler(rings));
    Ref<MemoryStream> stream(new MemoryStream());
    Ref<ParameterChanges> changes(new ParameterChanges());
    Ref<PlugFrame> frame(new PlugFrame());
    const ParamID queued = 1;
    // The host is tested through context(), the object plug-ins see. The queue is owned by changes
    // and is reached only through its pointer. Each object is expected to start with one
    // reference.
    const Case cases[] = {
        {"host application", host->context(), &kIHostApplicationIid},
        {"message", message.get(), &kIMessageIid},
        {"attribute list", list.get(), &kIAttributeListIid},
        {"component handler", handler.get(), &kIComponentHandlerIid},
        {"memory stream", stream.get(), &kIBStreamIid},
        {"parameter changes", changes.get(), &kIParameterChangesIid},
        {"parameter queue", changes->addParameterData(&queued, nullptr), &kIParamValueQueueIid},
        {"plug frame", static_cast<IPlugFrame*>(frame.get()), &kIPlugFrameIid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both answers must be the object's own pointer and add one reference, which the release
        // takes from 2 back to 1.
        for (const Uid* iid : {&kFUnknownIid, c.own}) {
            void* found = nullptr;
            ASSERT_EQ(c.object->queryInterface(iid->bytes, &found), kResultOk);
            EXPECT_EQ(found, static_cast<void*>(c.object));
            EXPECT_EQ(c.object->release(), 1u);  // the reference queryInterface added
        }
        // Ids of other interfaces return kNoInterface, and the 0x1234 placeholder shows that the
        // out pointer is left as given.
        for (const Uid* other : {&kIPluginBaseIid, &kIEditControllerIid, &kIConnectionPointIid}) {
            void* untouched = reinterpret_cast<void*>(0x1234);
            EXPECT_EQ(c.object->queryInterface(other->bytes, &untouched), kNoInterface);
            EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
        }
        // addRef and release return the new count; 2 and then 1 proves that exactly one reference
        // was held here.
        EXPECT_EQ(c.object->addRef(), 2u);
        EXPECT_EQ(c.object->release(), 1u);
    }
}

TEST(Vst3Objects, InterfaceIdsHaveThisSystemsByteOrder) {
    // FUnknown's first eight bytes are all zero, so its id reads the same in either byte order and
    // needs no branch.
    const unsigned char funknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(kFUnknownIid.bytes, funknown, 16), 0);
    // IComponent E831FF31-F2D5-4301-928E-BBEE25697802: the first eight bytes differ by system.
    const unsigned char component_linux[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                               0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    // The other order reverses the first four bytes (E8 31 FF 31 becomes 31 FF 31 E8) and each of
    // the next two pairs; the last eight bytes stay as they are.
    const unsigned char component_windows[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                                 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    // kComByteOrder picks which of the two layouts the ids are expected to have.
    EXPECT_EQ(std::memcmp(kIComponentIid.bytes, kComByteOrder ? component_windows : component_linux, 16), 0);
}

// The host context also tells plug-ins which of their interfaces the host calls; both of its
// interfaces lead back to the same object, as COM identity asks.
TEST(Vst3Objects, HostApplicationAnswersWhichPlugInInterfacesTheHostCalls) {
    Ref<HostApplication> host(new HostApplication());
    Ref<IPlugInterfaceSupport> support = query<IPlugInterfaceSupport>(host->context(), kIPlugInterfaceSupportIid);
    ASSERT_TRUE(support);
    // Querying FUnknown from the support interface must give back the context pointer itself, and
    // so must IHostApplication once cast to FUnknown.
    Ref<FUnknown> identity = query<FUnknown>(support.get(), kFUnknownIid);
    EXPECT_EQ(identity.get(), host->context());
    Ref<IHostApplication> application = query<IHostApplication>(support.get(), kIHostApplicationIid);
    EXPECT_EQ(static_cast<FUnknown*>(application.get()), host->context());

    for (const Uid* used : {&kIComponentIid, &kIAudioProcessorIid, &kIEditControllerIid, &kIConnectionPointIid,
                            &kIPlugViewIid})
        EXPECT_EQ(support->isPlugInterfaceSupported(used->bytes), kResultTrue);
    // Interfaces of the host's own side, of factories, and ones it never calls.
    const Uid kIUnitInfoIid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    for (const Uid* unused : {&kIHostApplicationIid, &kIPluginFactoryIid, &kIPlugFrameIid, &kFUnknownIid, &kIUnitInfoIid})
        EXPECT_EQ(support->isPlugInterfaceSupported(unused->bytes), kResultFalse);
    EXPECT_EQ(support->isPlugInterfaceSupported(nullptr), kResultFalse);
}

// A connection point of a plug-in side that notes what it receives, and on which thread.
class NotedPoint final : public HostObject<IConnectionPoint, kIConnectionPointIid> {
public:
    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    // Keeps a copy of each id, so the message may change or go away after the call. It also keeps
    // the calling thread, to check that delivery happens on the main thread.
    tresult notify(IMessage* message) override {
        received.emplace_back(message->getMessageID());
        threads.push_back(std::this_thread::get_id());
        return kResultOk;
    }
    std::vector<std::string> received;
    std::vector<std::thread::id> threads;
};

// A fresh message with the given id, owned by the returned Ref.
Ref<Message> message_with_id(const char* id) {
    Ref<Message> message(new Message());
    message->setMessageID(id);
    return message;
}

TEST(Vst3Objects, ConnectionProxiesHandMessagesOverOnTheMainThreadOnly) {
    Ref<NotedPoint> point(new NotedPoint());
    // The proxy keeps its own reference to the point, which the checks around close() count.
    Ref<ConnectionProxy> proxy(new ConnectionProxy(Ref<IConnectionPoint>::share(point.get())));
    IConnectionPoint* as_seen = proxy.get();
    // It is no way to the destination's other interfaces, and plug-ins cannot rewire it.
    void* found = nullptr;
    EXPECT_EQ(proxy->queryInterface(kIEditControllerIid.bytes, &found), kNoInterface);
    EXPECT_EQ(as_seen->connect(point.get()), kResultFalse);
    EXPECT_EQ(as_seen->notify(nullptr), kInvalidArgument);

    // On the main thread: at once.
    Ref<Message> first = message_with_id("first");
    // Sent on the main thread, the message reaches the point before notify returns.
    EXPECT_EQ(as_seen->notify(first.get()), kResultOk);
    ASSERT_EQ(point->received, std::vector<std::string>{"first"});

    // From another thread: kept, with a reference, until the main thread delivers them in order.
    Ref<Message> second = message_with_id("second");
    Ref<Message> third = message_with_id("third");
    // Both notifies succeed on the other thread but are only queued; nothing reaches the point
    // before the thread is joined and the main thread acts.
    std::thread([&] {
        EXPECT_EQ(as_seen->notify(second.get()), kResultOk);
        EXPECT_EQ(as_seen->notify(third.get()), kResultOk);
    }).join();
    EXPECT_EQ(point->received.size(), 1u);
    EXPECT_EQ(second->addRef(), 3u);  // ours, the proxy's and this one
    second->release();
    // A message sent on the main thread meanwhile comes after the kept ones.
    Ref<Message> fourth = message_with_id("fourth");
    // This main-thread notify first delivers the queued second and third, then fourth.
    EXPECT_EQ(as_seen->notify(fourth.get()), kResultOk);
    EXPECT_EQ(point->received, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    for (auto thread : point->threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(second->addRef(), 2u);  // the proxy let go of it
    second->release();
    proxy->deliver();
    EXPECT_EQ(point->received.size(), 4u);

    // A full queue refuses the message instead of waiting or growing.
    std::thread([&] {
        // kQueued copies of the same message fill the queue, and the next one is refused at once.
        for (std::size_t i = 0; i < ConnectionProxy::kQueued; ++i) EXPECT_EQ(as_seen->notify(second.get()), kResultOk);
        EXPECT_EQ(as_seen->notify(third.get()), kResultFalse);
    }).join();
    proxy->deliver();
    // deliver() hands over all kQueued messages. The last is second, so the refused third never
    // joined the queue.
    EXPECT_EQ(point->received.size(), 4u + ConnectionProxy::kQueued);
    EXPECT_EQ(point->received.back(), "second");

    // Closed: what is kept is dropped, nothing more arrives, the destination is released.
    std::thread([&] { EXPECT_EQ(as_seen->notify(third.get()), kResultOk); }).join();
    // 3 is ours, the proxy's and this addRef. After close() it is 2, so the proxy released the
    // point.
    EXPECT_EQ(point->addRef(), 3u);
    point->release();
    proxy->close();
    EXPECT_EQ(point->addRef(), 2u);
    point->release();
    // 2 is ours and this addRef, so the queued reference to third was dropped without delivery.
    EXPECT_EQ(third->addRef(), 2u);
    third->release();
    // After close(), notify fails on every thread, and deliver() has nothing left to hand over.
    EXPECT_EQ(as_seen->notify(first.get()), kResultFalse);
    std::thread([&] { EXPECT_EQ(as_seen->notify(first.get()), kResultFalse); }).join();
    proxy->deliver();
    EXPECT_EQ(point->received.size(), 4u + ConnectionProxy::kQueued);
}

TEST(Vst3Objects, HostApplicationNamesItselfAndMakesMessagesAndLists) {
    Ref<HostApplication> host(new HostApplication());
    char16_t name[128];
    // The buffer is filled with x so that the check passes only if getName writes a terminator
    // after the name.
    std::fill(std::begin(name), std::end(name), u'x');
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Orvia");

    // obj starts at a non-null placeholder, so a failed call must be seen to set it to null.
    // const_cast is needed because createInstance takes char pointers.
    auto make = [&](const Uid* cid, const Uid* iid, tresult expected) {
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(host->createInstance(cid ? const_cast<char*>(cid->bytes) : nullptr,
                                       iid ? const_cast<char*>(iid->bytes) : nullptr, &obj),
                  expected);
        return static_cast<FUnknown*>(obj);
    };
    struct Case {
        const char* name;
        const Uid* cid;
        const Uid* iid;
        const Uid* answers;  // null: no object
    };
    // In these cases a message comes whenever either id is IMessage's, even with the list's id as
    // class id. A list comes from the list's id as class id with FUnknown as interface, or from
    // the list's id as interface id alone. Any other id, or none, gives nothing.
    const Case cases[] = {
        {"message by both ids", &kIMessageIid, &kIMessageIid, &kIMessageIid},
        {"message by cid only", &kIMessageIid, nullptr, &kIMessageIid},
        {"list by cid, FUnknown iid", &kIAttributeListIid, &kFUnknownIid, &kIAttributeListIid},
        {"list by iid only", nullptr, &kIAttributeListIid, &kIAttributeListIid},
        {"message wins over list", &kIAttributeListIid, &kIMessageIid, &kIMessageIid},
        {"unknown class", &kIBStreamIid, &kIBStreamIid, nullptr},
        {"no ids", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FUnknown* made = make(c.cid, c.iid, c.answers ? kResultOk : kResultFalse);
        if (c.answers == nullptr) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        void* same = nullptr;
        // queryInterface adds a reference. The first release takes it back, and the second drops
        // the caller's own to 0, which frees the object.
        EXPECT_EQ(made->queryInterface(c.answers->bytes, &same), kResultOk);
        made->release();
        EXPECT_EQ(made->release(), 0u);  // the caller owned the only reference
    }
}

TEST(Vst3Objects, MessagesKeepACopyOfTheirIdAndOneAttributeList) {
    Ref<Message> message(new Message());
    EXPECT_EQ(message->getMessageID(), nullptr);
    {
        std::string id = "hello";
        message->setMessageID(id.c_str());
        id = "other";
    }
    EXPECT_STREQ(message->getMessageID(), "hello");
    message->setMessageID(nullptr);
    EXPECT_EQ(message->getMessageID(), nullptr);
    IAttributeList* attributes = message->getAttributes();
    // The message owns one list and returns the same pointer each time, and values set through it
    // stay.
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(message->getAttributes(), attributes);
    attributes->setInt("n", 5);
    std::int64_t n = 0;
    EXPECT_EQ(message->getAttributes()->getInt("n", &n), kResultOk);
    EXPECT_EQ(n, 5);
}

TEST(Vst3Objects, AttributeListsKeepOneValueOfOneTypePerId) {
    Ref<AttributeList> list(new AttributeList());
    std::int64_t i = 0;
    double f = 0;
    char16_t text[32] = {};
    const void* data = nullptr;
    std::uint32_t size = 0;

    EXPECT_EQ(list->getInt("missing", &i), kResultFalse);
    EXPECT_EQ(list->setFloat("x", 1.5), kResultOk);
    EXPECT_EQ(list->getInt("x", &i), kResultFalse);
    EXPECT_EQ(list->getFloat("x", &f), kResultOk);
    EXPECT_EQ(f, 1.5);
    // Each id holds one value of one type. Setting another type replaces it, after which getters
    // of the old type return kResultFalse.
    EXPECT_EQ(list->setInt("x", -7), kResultOk);
    EXPECT_EQ(list->getFloat("x", &f), kResultFalse);
    EXPECT_EQ(list->getInt("x", &i), kResultOk);
    EXPECT_EQ(i, -7);
    // A string or binary read of an id that holds an int fails the same way.
    EXPECT_EQ(list->getString("x", text, sizeof text), kResultFalse);
    EXPECT_EQ(list->getBinary("x", &data, &size), kResultFalse);

    // A null id is the empty id.
    EXPECT_EQ(list->setInt(nullptr, 3), kResultOk);
    EXPECT_EQ(list->getInt("", &i), kResultOk);
    EXPECT_EQ(i, 3);

    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(list->setBinary("b", bytes, 3), kResultOk);
    ASSERT_EQ(list->getBinary("b", &data, &size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_NE(data, static_cast<const void*>(bytes));  // the list's own copy
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
    // A null buffer stores empty data even with a size of 9, and it reads back as size 0.
    EXPECT_EQ(list->setBinary("b", nullptr, 9), kResultOk);
    ASSERT_EQ(list->getBinary("b", &data, &size), kResultOk);
    EXPECT_EQ(size, 0u);
}

TEST(Vst3Objects, AttributeStringsAreCutToTheCallersBuffer) {
    Ref<AttributeList> list(new AttributeList());
    const std::u16string twenty = u"abcdefghijklmnopqrst";
    ASSERT_EQ(list->setString("s", twenty.c_str()), kResultOk);
    struct Case {
        std::uint32_t size_in_bytes;
        std::u16string expected;  // what the buffer holds up to its terminator
    };
    // The size is in bytes, two per char16_t, and one unit goes to the terminator. So 10 bytes
    // give 5 units, room for 4 letters; 42 give 21, room for all 20; 2 give only the terminator.
    const Case cases[] = {
        {10, u"abcd"},
        {42, twenty},
        {100, twenty},
        {2, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size_in_bytes);
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_EQ(list->getString("s", buffer, c.size_in_bytes), kResultOk);
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
    // Without room for a terminator nothing is written.
    char16_t one[4] = {u'#', u'#', u'#', 0};
    // One byte is less than one char16_t, so the buffer keeps its ### and its own terminator.
    EXPECT_EQ(list->getString("s", one, 1), kResultOk);
    EXPECT_EQ(std::u16string(one), u"###");
    // A null string is stored as an empty one.
    ASSERT_EQ(list->setString("s", nullptr), kResultOk);
    // Only buffer[0] is #; the rest start at zero, so buffer[0] being 0 afterwards is what shows
    // the write.
    char16_t buffer[8] = {u'#'};
    ASSERT_EQ(list->getString("s", buffer, sizeof buffer), kResultOk);
    EXPECT_EQ(buffer[0], 0);
}

TEST(Vst3Objects, MemoryStreamsReadWriteAndSeekWithinTheirBytes) {
    Ref<MemoryStream> stream(new MemoryStream(std::vector<std::uint8_t>{1, 2, 3, 4}));
    std::int64_t position = -1;
    struct SeekCase {
        std::int64_t offset;
        std::int32_t mode;
        std::int64_t expected;
    };
    // Every result is clamped to 0..4. -5 from the start gives 0, 10 from the end gives 4 and -1
    // from the end gives 3. From 3, -2 gives 1, and then +2 gives 3. INT64_MAX from there gives 4
    // without overflowing, and INT64_MIN gives 0.
    const SeekCase seeks[] = {
        {-5, kIBSeekSet, 0}, {10, kIBSeekEnd, 4}, {-1, kIBSeekEnd, 3}, {-2, kIBSeekCur, 1}, {2, kIBSeekCur, 3},
        {INT64_MAX, kIBSeekCur, 4}, {INT64_MIN, kIBSeekCur, 0}, {2, kIBSeekSet, 2},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.offset);
        ASSERT_EQ(stream->seek(s.offset, s.mode, &position), kResultOk);
        EXPECT_EQ(position, s.expected);
    }
    // Mode 3 is refused with kInvalidArgument, and the position stays at 2, as tell shows.
    EXPECT_EQ(stream->seek(0, 3, &position), kInvalidArgument);
    EXPECT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 2);

    // Writing 3 bytes at position 2 of 4 bytes makes 5.
    std::uint8_t more[3] = {7, 8, 9};
    std::int32_t written = 0;
    // Bytes 3 and 4 are overwritten and the stream grows by one.
    ASSERT_EQ(stream->write(more, 3, &written), kResultOk);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(stream->bytes(), (std::vector<std::uint8_t>{1, 2, 7, 8, 9}));
    EXPECT_EQ(stream->write(more, -4, &written), kResultOk);
    EXPECT_EQ(written, 0);

    // Reading stops at the end; negative counts read nothing.
    stream->seek(3, kIBSeekSet, nullptr);
    std::uint8_t got[8] = {};
    std::int32_t read = -1;
    // From position 3 only 8 and 9 remain, so 2 of the 8 bytes asked for are read; a second read
    // at the end reads 0.
    ASSERT_EQ(stream->read(got, 8, &read), kResultOk);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(got[0], 8);
    EXPECT_EQ(got[1], 9);
    ASSERT_EQ(stream->read(got, 8, &read), kResultOk);
    EXPECT_EQ(read, 0);
    stream->seek(0, kIBSeekSet, nullptr);
    ASSERT_EQ(stream->read(got, -1, &read), kResultOk);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stream->read(got, 1, nullptr), kResultOk);
    EXPECT_EQ(got[0], 1);
}

TEST(Vst3Objects, ParameterChangesHoldSixtyFourQueuesOfOneValueEach) {
    Ref<ParameterChanges> changes(new ParameterChanges());
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->getParameterData(0), nullptr);
    std::int32_t index = -1;
    // Ids 0..63 fill all 64 slots, each index matching its order of adding.
    for (ParamID id = 0; id < 64; ++id) {
        IParamValueQueue* queue = changes->addParameterData(&id, &index);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(index, static_cast<std::int32_t>(id));
        EXPECT_EQ(queue->getParameterId(), id);
        EXPECT_EQ(queue->getPointCount(), 0);
    }
    const ParamID again = 17, extra = 64;
    // Adding an id already present returns its queue and index instead of a new one; a 65th id
    // gets null, and the count stays 64.
    EXPECT_EQ(changes->addParameterData(&again, &index), changes->getParameterData(17));
    EXPECT_EQ(index, 17);
    EXPECT_EQ(changes->addParameterData(&extra, &index), nullptr);
    EXPECT_EQ(changes->getParameterCount(), 64);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);
    EXPECT_EQ(changes->getParameterData(64), nullptr);

    IParamValueQueue* queue = changes->getParameterData(3);
    std::int32_t offset = -1;
    double value = -1;
    EXPECT_EQ(queue->getPoint(0, &offset, &value), kInvalidArgument);
    std::int32_t point = -1;
    EXPECT_EQ(queue->addPoint(100, 0.25, &point), kResultOk);
    EXPECT_EQ(point, 0);
    // The queue keeps one point and reports offset 0 whatever offset was given, so 100 and then
    // 200 leave a single point 0 at value 0.75.
    EXPECT_EQ(queue->addPoint(200, 0.75, nullptr), kResultOk);  // the last point wins
    EXPECT_EQ(queue->getPointCount(), 1);
    ASSERT_EQ(queue->getPoint(0, &offset, &value), kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(value, 0.75);
    EXPECT_EQ(queue->getPoint(1, &offset, &value), kInvalidArgument);

    // clear() empties the changes. set_value then adds a queue for id 9 once and updates its value
    // on the second call.
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_TRUE(changes->set_value(9, 0.5));
    EXPECT_TRUE(changes->set_value(9, 0.6));
    ASSERT_EQ(changes->getParameterCount(), 1);
    EXPECT_EQ(changes->queue(0).id(), 9u);
    EXPECT_EQ(changes->queue(0).value(), 0.6);
}

TEST(Vst3Objects, ComponentHandlerRecordsEditsRestartsAndDirtyState) {
    auto rings = std::make_shared<ParamRings>();
    Ref<ComponentHandler> handler(new ComponentHandler(rings));
    EXPECT_EQ(handler->beginEdit(4), kResultOk);
    EXPECT_EQ(handler->performEdit(4, 0.5), kResultOk);
    EXPECT_EQ(handler->performEdit(2, 0.25), kResultOk);
    EXPECT_EQ(handler->endEdit(4), kResultOk);
    EXPECT_EQ(handler->restartComponent(kLatencyChanged), kResultOk);
    EXPECT_EQ(handler->restartComponent(kParamValuesChanged), kResultOk);

    // Only performEdit reaches the audio ring, in call order. beginEdit and endEdit push nothing,
    // so the ring holds 4, then 2, and is then empty.
    const auto first = rings->to_audio.pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 4u);
    EXPECT_EQ(rings->to_audio.pop()->id, 2u);
    EXPECT_FALSE(rings->to_audio.pop());
    const auto edits = handler->take_edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0], (std::pair<ParamID, ParamValue>{4, 0.5}));
    EXPECT_EQ(edits[1], (std::pair<ParamID, ParamValue>{2, 0.25}));
    EXPECT_TRUE(handler->take_edits().empty());
    // Both restart flags come back ORed together, and a second take finds 0.
    EXPECT_EQ(handler->take_restart_flags(), static_cast<std::uint32_t>(kLatencyChanged | kParamValuesChanged));
    EXPECT_EQ(handler->take_restart_flags(), 0u);
    // The calls above leave the state marked dirty; taking the mark clears it.
    EXPECT_TRUE(handler->take_state_dirty());
    EXPECT_FALSE(handler->take_state_dirty());

    // A full ring drops the edit for the audio side but still reports it.
    for (int i = 0; i < 300; ++i) handler->performEdit(1, 0.1);
    int in_ring = 0;
    while (rings->to_audio.pop()) ++in_ring;
    // The ring keeps only kCapacity of the 300 edits, while take_edits() has all 300.
    EXPECT_EQ(in_ring, static_cast<int>(ParamRing::kCapacity));
    EXPECT_EQ(handler->take_edits().size(), 300u);
}

// A view that only records what its frame tells it.
class RecordingView final : public IPlugView {
public:
    tresult queryInterface(const char*, void**) override { return kNoInterface; }
    // Fixed counts, since the view lives on the stack and release() never frees it.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult isPlatformTypeSupported(FIDString) override { return kResultOk; }
    tresult attached(void*, FIDString) override { return kResultOk; }
    tresult removed() override { return kResultOk; }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }
    tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return kResultOk; }
    tresult getSize(ViewRect*) override { return kResultOk; }
    // Keeps the rectangle and counts calls, so the test can see that resizeView passed on the size
    // asked for.
    tresult onSize(ViewRect* rect) override {
        last = *rect;
        ++calls;
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }
    ViewRect last{};
    int calls = 0;
};

TEST(Vst3Objects, PlugFrameRecordsTheSizeAViewAsksFor) {
    Ref<PlugFrame> frame(new PlugFrame());
    RecordingView view;
    EXPECT_FALSE(frame->take_resize());
    // A null rectangle is refused and records nothing.
    EXPECT_EQ(frame->resizeView(&view, nullptr), kInvalidArgument);
    EXPECT_FALSE(frame->take_resize());

    struct Case {
        ViewRect rect;
        std::uint32_t width, height;
    };
    // width is right minus left and height is bottom minus top, each at least 1: {5,5,5,4} gives 0
    // and -1, both raised to 1. The full int32 span, whose width does not fit an int32, is held at
    // INT32_MAX.
    const Case cases[] = {
        {{10, 20, 410, 320}, 400, 300},
        {{5, 5, 5, 4}, 1, 1},
        {{INT32_MIN, 0, INT32_MAX, 10}, INT32_MAX, 10},
    };
    for (const auto& c : cases) {
        ViewRect rect = c.rect;
        ASSERT_EQ(frame->resizeView(&view, &rect), kResultOk);
        EXPECT_EQ(view.last.right, c.rect.right);  // onSize with the rectangle as asked
        const auto size = frame->take_resize();
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        // take_resize() clears the recorded size, so a second take finds nothing.
        EXPECT_FALSE(frame->take_resize());
    }
    EXPECT_EQ(view.calls, 3);
    ViewRect rect{0, 0, 30, 40};
    // With no view, the size is still recorded.
    EXPECT_EQ(frame->resizeView(nullptr, &rect), kResultOk);
    EXPECT_EQ(frame->take_resize()->height, 40u);
}

TEST(Vst3Objects, TextsFromFixedArrays) {
    // utf16_text reads at most the given count and stops earlier at a terminator. title has none,
    // so all 4 units are read, while pair ends well within 128.
    const char16_t title[4] = {u'G', 0xD800, u'x', u'y'};  // a lone surrogate, no terminator
    // The lone surrogate becomes the same three bytes that the 0xFF byte becomes in fixed_text
    // below.
    EXPECT_EQ(utf16_text(title, 4), "G\xEF\xBF\xBDxy");
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(utf16_text(pair, 128), "\xF0\x9F\x98\x80");
    const char name[6] = {'a', 'b', '\xFF', 'c', 'd', 'e'};
    EXPECT_EQ(fixed_text(name, 6), "ab\xEF\xBF\xBD" "cde");
    // A count of 2 cuts the text after ab.
    EXPECT_EQ(fixed_text(name, 2), "ab");
}

}  // namespace
}  // namespace ovhost::vst3
