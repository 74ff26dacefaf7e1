/*
 * Checks the lifetime rules of the runtime's counted objects, messages, payloads, strings and
 * holders. Objects made with new start at a count of 0, so the tests pair AddRef with Release, or
 * use a holder, to bring them to their end. Destruction is observed through a counter that Probe
 * raises, or through the number of live messages. Payloads are handed to a message, which keeps
 * one reference and gives it back when it ends or gets another payload. The last test adds a
 * second thread to show that a holder keeps the lock as well as the reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "sdk/runtime/XMSG.h"

namespace {

// A counted value that reports its destruction.
class Probe : public IReferable {
public:
    // The counter is borrowed and written in the destructor, so it has to outlive the probe.
    explicit Probe(int* pDeaths) : m_pDeaths(pDeaths) {}
    ~Probe() override { ++*m_pDeaths; }
    int* m_pDeaths;
};

TEST(Referable, StartsAtZeroAndLastReleaseDestroys) {
    int deaths = 0;
    Probe* p = new Probe(&deaths);
    EXPECT_EQ(p->RefCount(), 0);
    EXPECT_EQ(p->AddRef(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(deaths, 0);
    // The object is gone once this returns 0, so from here on only the counter may be read, not p.
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

// Only a Release that arrives at exactly 0 destroys. One called at 0 goes to -1, prints a line and
// leaves the object alive.
TEST(Referable, ReleaseBelowZeroPrintsAndFreesNothing) {
    int deaths = 0;
    Probe* p = new Probe(&deaths);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->Release(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Check Please EEEEEEEEEEE22222222\n");
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->RefCount(), -1);
    // Back to 1 and down to 0 frees it.
    p->AddRef();
    // The first AddRef only lifts the count from -1 to 0, which destroys nothing; this one makes
    // it 1, so that the Release can reach 0.
    p->AddRef();
    p->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(XMSG, FieldsDefaultsAndText) {
    // Messages are compared with this starting number, so others alive at the time do not disturb
    // the checks.
    int64_t live = GetLiveMsgCount();
    XMSG* m = new XMSG(7, 1234);
    EXPECT_EQ(GetLiveMsgCount(), live + 1);
    EXPECT_EQ(m->RefCount(), 0);
    EXPECT_STREQ(m->szStr, "");
    EXPECT_EQ(m->sender, 7);
    EXPECT_EQ(m->id, 1234);
    // The OR of the five fields is 0 only when each of them is 0.
    EXPECT_EQ(m->param1 | m->param2 | m->param3 | m->seq | m->target, 0);
    EXPECT_EQ(m->pObject, nullptr);
    EXPECT_EQ(m->pData, nullptr);
    EXPECT_EQ(m->param64, 0);
    m->AddRef();
    m->Release();
    EXPECT_EQ(GetLiveMsgCount(), live);

    char text[] = "hello";
    // The same array goes in as text and as data: the text is copied, while the data pointer is
    // stored as given, so its buffer must stay valid for as long as pData is used.
    XMSG* full = new XMSG(1, 2, 3, 4, 5, text, text, nullptr, 6, 8, -9);
    EXPECT_STREQ(full->szStr, "hello");
    EXPECT_NE(full->szStr, text);  // an own copy
    EXPECT_EQ(full->pData, text);
    EXPECT_EQ(full->seq, 6);
    EXPECT_EQ(full->target, 8);
    EXPECT_EQ(full->param64, -9);
    full->AddRef();
    full->Release();
}

TEST(XMSG, PayloadReleasedOnceAndSharedPayloadSurvives) {
    int deaths = 0;
    Probe* payload = new Probe(&deaths);
    XMSG* a = new XMSG(-1, 1, 0, 0, 0, nullptr, nullptr, payload);
    XMSG* b = new XMSG(-1, 2, 0, 0, 0, nullptr, nullptr, payload);
    // Each message takes its own reference, so the shared payload goes from 0 to 2 and dies with
    // the second message, not the first.
    EXPECT_EQ(payload->RefCount(), 2);
    a->AddRef();
    a->Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(payload->RefCount(), 1);
    b->AddRef();
    b->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(XData, CopyModes) {
    // The length decides, not the text: 0 copies nothing but still leaves a readable NUL.
    XData* empty = new XData("abc", 0);
    EXPECT_EQ(empty->m_nLen, 0u);
    EXPECT_EQ(empty->m_pBuf[0], 0);
    empty->AddRef();
    empty->Release();

    // No NUL ends this array, so the string comparison below passes only because XData puts one
    // after the copied bytes.
    const char src[] = {'x', 'y', 'z'};
    XData* copy = new XData(src, 3);
    EXPECT_NE(copy->m_pBuf, src);
    EXPECT_STREQ(copy->m_pBuf, "xyz");
    EXPECT_EQ(copy->m_nLen, 3u);
    copy->AddRef();
    copy->Release();

    // Without a source: zeros; a length below 0: no bytes.
    CAutoRelease<XData> zeros(new XData(nullptr, 4));
    ASSERT_EQ(zeros->m_nLen, 4u);
    // Five bytes are read from a length of 4: the fifth is the terminator, which m_nLen does not
    // count.
    EXPECT_EQ(std::string(zeros->m_pBuf, 5), std::string(5, '\0'));
    CAutoRelease<XData> negative(new XData("abc", -1));
    EXPECT_EQ(negative->m_nLen, 0u);
    EXPECT_EQ(negative->m_pBuf[0], 0);

    // A block to fill: every one of its bytes writable, a NUL after them.
    for (int n : {0, 1, 4096}) {
        CAutoRelease<XData> block(XData::NewBlock(n));
        ASSERT_EQ(block->m_nLen, static_cast<unsigned>(n));
        // With every byte non-zero, strlen returns n only if the NUL sits right at index n.
        memset(block->m_pBuf, 'b', static_cast<size_t>(n));
        EXPECT_EQ(strlen(block->m_pBuf), static_cast<size_t>(n));
    }
    CAutoRelease<XData> none(XData::NewBlock(-5));
    EXPECT_EQ(none->m_nLen, 0u);
    EXPECT_EQ(none->m_pBuf[0], 0);
}

TEST(XString, LeadingNonNullTextsOnly) {
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        // Texts before the first null: "a", null, "c" gives 1, because "c" after the gap is
        // dropped.
        int count;
    } cases[] = {{"a", nullptr, "c", 1}, {nullptr, "b", nullptr, 0}, {"a", "b", "c", 3}};
    for (const Case& k : cases) {
        XString* s = new XString(k.a, k.b, k.c);
        EXPECT_EQ(s->m_nCount, k.count);
        for (int i = 0; i < s->m_nCount; ++i) EXPECT_STREQ(s->m_ppStr[i], (&k.a)[i]);
        s->AddRef();
        s->Release();
    }
    XString* eight = new XString("0", "1", "2", "3", "4", "5", "6", "7");
    EXPECT_EQ(eight->m_nCount, 8);
    EXPECT_STREQ(eight->m_ppStr[7], "7");
    eight->AddRef();
    eight->Release();
}

TEST(XRefObjS, HoldsOneReferenceEach) {
    int deaths = 0;
    Probe* a = new Probe(&deaths);
    Probe* b = new Probe(&deaths);
    a->AddRef();  // the test's own reference
    // Unlike in XString, a null in the middle does not end the list: b after it is still held.
    XRefObjS* bundle = new XRefObjS(a, nullptr, b);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 1);
    bundle->AddRef();
    bundle->Release();
    EXPECT_EQ(deaths, 1);  // b
    a->Release();
    EXPECT_EQ(deaths, 2);
}

TEST(SZString, NullEmptyCopyAndOrder) {
    SZString n(nullptr);
    EXPECT_STREQ(n.c_str(), "");
    EXPECT_EQ(n.Length(), 0);
    SZString d;
    EXPECT_STREQ(d.c_str(), "");

    SZString a("abc");
    SZString c(a);
    EXPECT_STREQ(c.c_str(), "abc");
    EXPECT_NE(c.c_str(), a.c_str());
    c = nullptr;
    EXPECT_STREQ(c.c_str(), "");
    EXPECT_EQ(c.Length(), 0);
    c = "longer text";
    EXPECT_EQ(c.Length(), 11);
    c = a;
    EXPECT_STREQ(c.c_str(), "abc");
    const SZString& same = c;
    c = same;  // self-assignment keeps the text
    EXPECT_STREQ(c.c_str(), "abc");
    // The source of a move is left as an empty text, not a null one, so it can still be read.
    SZString moved(std::move(c));
    EXPECT_STREQ(moved.c_str(), "abc");
    EXPECT_STREQ(c.c_str(), "");

    std::map<SZString, int> m;
    // Keys compare by their text, not their address: both "k" temporaries reach one entry, and "a"
    // sorts before it.
    m[SZString("k")] = 1;
    m[SZString("k")] = 2;
    m[SZString("a")] = 3;
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->second, 3);
    EXPECT_TRUE(SZString("k") == SZString("k"));
}

TEST(Holders, AutoDelAndAutoRelease) {
    int deaths = 0;
    {
        Probe* p = new Probe(&deaths);
        p->AddRef();
        // The guard adds no reference but uses up the one taken above, so its end brings the count
        // from 1 to 0.
        SAutoDelIRefObj guard(p);
    }
    EXPECT_EQ(deaths, 1);
    { SAutoDelIRefObj empty; }

    Probe* a = new Probe(&deaths);
    Probe* b = new Probe(&deaths);
    a->AddRef();
    b->AddRef();
    {
        CAutoRelease<Probe> h;
        // A holder set this way adds its own reference to the caller's, hence 2.
        h.SetIReferable(a);
        EXPECT_EQ(a->RefCount(), 2);
        h.SetIReferable(b);  // releases a
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_EQ(b->RefCount(), 2);
        h.SetIReferable(b);  // the same object again keeps it alive
        EXPECT_EQ(b->RefCount(), 2);
        CAutoRelease<Probe> copy(h);
        EXPECT_EQ(b->RefCount(), 3);
    }
    EXPECT_EQ(b->RefCount(), 1);
    a->Release();
    b->Release();
    // The counter still holds the 1 from the guard's probe; a and b make it 3.
    EXPECT_EQ(deaths, 3);
}

class Service : public CSingletonObject {
public:
    int value = 0;
};

// Hands a held lock out by value, so the holder has to carry lock and reference to its new place.
XLockObject<Service> Locked(Service* s) {
    return XLockObject<Service>(s);
}

// Two 4-byte ints make 8 bytes; the payload lengths 0, 4, 8 and 12 lie around that size.
struct SRec {
    int a;
    int b;
};

TEST(XMSG, TypedPayloadAccess) {
    const SRec rec{7, 9};
    struct Case {
        int len;                // payload bytes (copied from rec, zero-padded)
        bool atLeast, exactly;  // Record<SRec>() and Record<SRec>(true) give a record
    } cases[] = {{0, false, false}, {4, false, false}, {8, true, true}, {12, true, false}};
    for (const Case& c : cases) {
        std::string bytes(reinterpret_cast<const char*>(&rec), sizeof rec);
        bytes.resize(c.len, '\0');
        // This message lives on the stack and is never counted itself; its destructor releases the
        // payload.
        XMSG m(1, 2, 0, 0, 0, nullptr, nullptr, new XData(bytes.data(), c.len));
        EXPECT_EQ(m.DataLen(), c.len);
        // Four bytes hold only the first field, so both calls give null. Twelve hold a whole
        // record and 4 more, which passes here but not the exact check below.
        EXPECT_EQ(m.Record<SRec>() != nullptr, c.atLeast) << c.len;
        EXPECT_EQ(m.Record<SRec>(true) != nullptr, c.exactly) << c.len;
        if (c.atLeast) {
            EXPECT_EQ(m.Record<SRec>()->b, 9);
        }
    }
    XMSG none(1, 2);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.DataLen(), 0);
    EXPECT_EQ(none.DataText(), "");
    EXPECT_EQ(none.Record<SRec>(), nullptr);
    XMSG texts(1, 2, 0, 0, 0, nullptr, nullptr, new XString("a"));
    // Data() answers only for an XData payload; another type gives null although a payload is
    // there.
    EXPECT_EQ(texts.Data(), nullptr);
    ASSERT_NE(texts.Payload<XString>(), nullptr);
    EXPECT_STREQ(texts.Payload<XString>()->m_ppStr[0], "a");
}

TEST(XMSG, DataTextAndBytesStayInsideThePayload) {
    // The length of 5 counts the NUL inside: DataText stops at it after "ab", while DataBytes
    // counts across it, so offset 3 is 'c'.
    XMSG m(1, 2, 0, 0, 0, nullptr, nullptr, new XData("ab\0cd", 5));
    EXPECT_EQ(m.DataText(), "ab");
    std::string out = "untouched";
    EXPECT_TRUE(m.DataBytes(3, 2, &out));
    EXPECT_EQ(out, "cd");
    out = "untouched";
    // Offset 4 plus 2 bytes ends at 6, past the 5 there are. A refused call leaves the output as
    // it was, even for 0 bytes from beyond the end.
    EXPECT_FALSE(m.DataBytes(4, 2, &out));
    EXPECT_FALSE(m.DataBytes(6, 0, &out));
    EXPECT_FALSE(m.DataBytes(0, -1, &out));
    EXPECT_EQ(out, "untouched");
    // A payload filling its bytes without a NUL gives exactly its bytes.
    XData* full = new XData(nullptr, 0);
    // Freed by hand, since the next line merely overwrites the pointer.
    delete[] full->m_pBuf;
    full->m_pBuf = new char[3]{'x', 'y', 'z'};
    full->m_nLen = 3;
    XMSG f(1, 2, 0, 0, 0, nullptr, nullptr, full);
    EXPECT_EQ(f.DataText(), "xyz");
}

TEST(XMSG, SetPayloadAndTextKeepOneReferenceEach) {
    int deaths = 0;
    Probe* a = new Probe(&deaths);
    Probe* b = new Probe(&deaths);
    {
        XMSG m(1, 2, 0, 0, 0, nullptr, "old", a);
        EXPECT_EQ(a->RefCount(), 1);
        char byte = 0;
        m.SetPayload(b, &byte);
        EXPECT_EQ(deaths, 1);  // a's only reference was the message's
        EXPECT_EQ(b->RefCount(), 1);
        EXPECT_EQ(m.pData, &byte);
        // The count is 1 here, so releasing the old payload before securing the new one would
        // destroy the very object being set.
        m.SetPayload(m.pObject, &byte);  // the same object again keeps it alive
        EXPECT_EQ(b->RefCount(), 1);
        m.SetText(nullptr);
        EXPECT_STREQ(m.szStr, "");
        m.SetText("new");
        EXPECT_STREQ(m.szStr, "new");
        // Without a payload the data pointer is dropped too, even though one is passed.
        m.SetPayload(nullptr, &byte);
        EXPECT_EQ(m.pData, nullptr);
        EXPECT_EQ(deaths, 2);
    }
}

TEST(Holders, AdoptTakesOverTheCallersReference) {
    int deaths = 0;
    Probe* p = new Probe(&deaths);
    p->AddRef();  // the caller's reference
    {
        CAutoRelease<Probe> held(p, kAdoptRef);
        EXPECT_EQ(p->RefCount(), 1);  // taken over, not added to
        CAutoRelease<Probe> copy(held);
        EXPECT_EQ(p->RefCount(), 2);
    }
    EXPECT_EQ(deaths, 1);
    Probe* q = new Probe(&deaths);
    CAutoRelease<Probe> held(q);
    // Detach empties the holder without releasing, so the caller now owes the Release.
    Probe* back = held.Detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(back->RefCount(), 1);  // the holder's reference went with it
    EXPECT_EQ(back->Release(), 0);
    EXPECT_EQ(deaths, 2);
}

TEST(Holders, LockObjectHoldsLockAndReference) {
    Service* s = new Service;
    s->AddRef();  // the global's reference
    std::atomic<bool> released{false};
    bool sawReleased = false;
    // Declared outside the block so that it outlives the holder: joining while the lock is held
    // would never return.
    std::thread t;
    {
        std::optional<XLockObject<Service>> h;
        // The stored holder is built from a temporary that ends with this statement; a count of 2
        // shows that one reference, besides the global's, remains.
        h.emplace(Locked(s));
        EXPECT_EQ(s->RefCount(), 2);
        (*h)->value = 5;
        // Another thread gets in only once the holder is gone.
        t = std::thread([&] {
            XLockObject<Service> other(s);
            sawReleased = released.load();
        });
        // Set before the lock is let go; the other way round, the thread could get in and still
        // read false.
        released = true;
        h.reset();
    }
    // The join makes the plain bool safe to read and ensures the thread's own reference is gone
    // before the count is checked.
    t.join();
    EXPECT_TRUE(sawReleased);
    EXPECT_EQ(s->RefCount(), 1);
    s->Release();
}

}  // namespace
