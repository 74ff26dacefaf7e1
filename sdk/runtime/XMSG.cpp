#include "sdk/runtime/XMSG.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "sdk/runtime/XLog.h"

#if defined(__SANITIZE_ADDRESS__)
#define XMSG_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XMSG_POOL_OFF 1
#endif
#endif

namespace {

// The count of live messages, kept in slots that threads share by index so
// that the threads that make and free messages do not all write one line.
constexpr int kCountSlots = 16;
struct alignas(64) SCountSlot {
    std::atomic<int64_t> n{0};
};
SCountSlot g_liveMsgs[kCountSlots];
std::atomic<unsigned> g_nNextSlot{0};

std::atomic<int64_t>& LiveSlot() {
    thread_local const unsigned slot = g_nNextSlot.fetch_add(1, std::memory_order_relaxed) % kCountSlots;
    return g_liveMsgs[slot].n;
}

char* DupText(const char* s, int64_t* pLen = nullptr) {
    size_t n = s ? strlen(s) : 0;
    char* p = new char[n + 1];
    if (n) memcpy(p, s, n);
    p[n] = 0;
    if (pLen) *pLen = static_cast<int64_t>(n);
    return p;
}

// ---- the message pools ----
//
// Each thread that makes messages owns a pool of free message blocks. A block
// remembers its pool; freeing it on the owning thread puts it on the pool's
// own list, freeing it anywhere else pushes it onto the pool's return stack
// (lock-free; only the owner ever takes from it, and it takes the whole
// stack at once, so no block is taken twice). The owner takes that stack as
// its new list without walking it (a walk touched every block, each last
// written on another processor, and cost more than the rest of the message's
// way); the count of returned blocks it takes with it is kept beside the
// stack and may run a block or two behind, which only moves the pool's bound
// by as much. A pool keeps at most kMaxFree blocks and gives the rest back
// to the allocator. A thread that ends leaves its pool to the next thread
// that starts making messages, so blocks still in flight always find a live
// pool and pools are as many as the threads that make messages at one time.
struct SPool;
struct alignas(16) SBlockHead {
    SPool* pPool;  // null: a plain allocation (another size, or no pool)
};
struct SFreeBlock {
    SFreeBlock* pNext;
};
// A thread's bursts of posts are held by its pool up to this many blocks
// (about half a MiB): a burst that outgrows the pool costs an allocation and a
// free per message beyond it.
constexpr int64_t kMaxFree = 4096;

struct SPool {
    SFreeBlock* pFree = nullptr;  // the owner's list
    int64_t nFree = 0;            // its length, give or take the lag of nReturned
    // Freed by other threads, and how many (counted after the push).
    alignas(64) std::atomic<SFreeBlock*> returned{nullptr};
    std::atomic<int64_t> nReturned{0};
};

thread_local SPool* t_pPool = nullptr;

void FreeBlock(SBlockHead* h) {
    ::operator delete(static_cast<void*>(h));
}

// A pool's blocks fill whole cache lines of their own: a message that one
// processor handles then never shares a line with one that another
// processor makes (the next block of a pool was often the neighbour of one
// in flight).
constexpr size_t kLine = 64;

#ifndef XMSG_POOL_OFF
constexpr size_t kPoolBlock = (sizeof(SBlockHead) + sizeof(XMSG) + kLine - 1) / kLine * kLine;

SBlockHead* NewPoolBlock() {
    return static_cast<SBlockHead*>(::operator new(kPoolBlock, std::align_val_t(kLine)));
}
#endif

void FreePoolBlock(SBlockHead* h) {
    ::operator delete(static_cast<void*>(h), std::align_val_t(kLine));
}

// ---- blocks freed for other threads' pools ----
//
// A thread gathers the blocks it frees for other threads' pools and hands
// a pool its blocks kReturnBatch at a time, as one chain in one push: a
// worker that handles the messages of a few busy senders then writes their
// pools' return stacks once per batch, not once per message. It hands back
// what it holds when it waits for work (FlushMsgReturns), when it needs the
// place for another pool, and when it ends; until then its owner makes new
// blocks instead, so a few dozen blocks per thread at most wait there.
constexpr int kReturnSlots = 4;
constexpr int kReturnBatch = 32;

struct SReturnChain {
    SPool* pPool;
    SFreeBlock* pHead;
    SFreeBlock* pTail;
    int n;
};
thread_local SReturnChain t_returns[kReturnSlots];
thread_local unsigned t_nNextVictim = 0;
thread_local bool t_bReturnsEnded = false;

void PushChain(SPool* pool, SFreeBlock* head, SFreeBlock* tail, int n) {
    SFreeBlock* top = pool->returned.load(std::memory_order_relaxed);
    do {
        tail->pNext = top;
    } while (!pool->returned.compare_exchange_weak(top, head, std::memory_order_release,
                                                   std::memory_order_relaxed));
    pool->nReturned.fetch_add(n, std::memory_order_relaxed);
}

void FlushChain(SReturnChain& c) {
    if (c.n) PushChain(c.pPool, c.pHead, c.pTail, c.n);
    c = SReturnChain{};
}

// Hands back what the thread holds when it ends.
struct SReturnsOwner {
    ~SReturnsOwner() {
        t_bReturnsEnded = true;
        for (SReturnChain& c : t_returns) FlushChain(c);
    }
};

void ReturnBlock(SPool* pool, SFreeBlock* b) {
    if (t_bReturnsEnded) {
        PushChain(pool, b, b, 1);
        return;
    }
    thread_local SReturnsOwner owner;
    (void)owner;
    SReturnChain* free = nullptr;
    for (SReturnChain& c : t_returns) {
        if (c.pPool == pool) {
            b->pNext = c.pHead;
            c.pHead = b;
            if (++c.n >= kReturnBatch) FlushChain(c);
            return;
        }
        if (!c.pPool && !free) free = &c;
    }
    if (!free) {
        free = &t_returns[t_nNextVictim++ % kReturnSlots];
        FlushChain(*free);
    }
    b->pNext = nullptr;
    *free = SReturnChain{pool, b, b, 1};
}

#ifndef XMSG_POOL_OFF
std::mutex& OrphanLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<SPool*>& Orphans() {
    static std::vector<SPool*>* v = new std::vector<SPool*>;
    return *v;
}

thread_local bool t_bPoolEnded = false;

struct SPoolOwner {
    ~SPoolOwner() {
        t_bPoolEnded = true;
        SPool* p = t_pPool;
        t_pPool = nullptr;
        if (!p) return;
        std::lock_guard<std::mutex> g(OrphanLock());
        Orphans().push_back(p);
    }
};

SPool* ThreadPool() {
    if (t_pPool || t_bPoolEnded) return t_pPool;
    thread_local SPoolOwner owner;
    (void)owner;
    {
        std::lock_guard<std::mutex> g(OrphanLock());
        if (!Orphans().empty()) {
            t_pPool = Orphans().back();
            Orphans().pop_back();
        }
    }
    if (!t_pPool) t_pPool = new SPool;
    return t_pPool;
}

// Takes back what other threads returned, as the new list; the owner only,
// when its list is empty.
void TakeReturned(SPool* pool) {
    SFreeBlock* list = pool->returned.exchange(nullptr, std::memory_order_acquire);
    if (!list) return;
    pool->pFree = list;
    pool->nFree = std::max<int64_t>(pool->nReturned.exchange(0, std::memory_order_relaxed), 1);
    // More than the pool keeps (a burst outgrew it): the excess goes back to
    // the allocator.
    if (pool->nFree <= kMaxFree) return;
    SFreeBlock* keep = list;
    for (int64_t i = 1; i < kMaxFree && keep->pNext; ++i) keep = keep->pNext;
    SFreeBlock* rest = keep->pNext;
    keep->pNext = nullptr;
    pool->nFree = kMaxFree;
    while (rest) {
        SFreeBlock* next = rest->pNext;
        FreePoolBlock(reinterpret_cast<SBlockHead*>(rest));
        rest = next;
    }
}

#endif  // XMSG_POOL_OFF

}  // namespace

void* XMSG::operator new(size_t nSize) {
#ifndef XMSG_POOL_OFF
    if (nSize == sizeof(XMSG)) {
        if (SPool* pool = ThreadPool()) {
            if (!pool->pFree) TakeReturned(pool);
            SBlockHead* h;
            if (SFreeBlock* b = pool->pFree) {
                pool->pFree = b->pNext;
                if (pool->nFree > 0) --pool->nFree;
                h = reinterpret_cast<SBlockHead*>(b);
            } else {
                h = NewPoolBlock();
            }
            h->pPool = pool;
            return h + 1;
        }
    }
#endif
    SBlockHead* h = static_cast<SBlockHead*>(::operator new(sizeof(SBlockHead) + nSize));
    h->pPool = nullptr;
    return h + 1;
}

void XMSG::operator delete(void* p) {
    if (!p) return;
    SBlockHead* h = static_cast<SBlockHead*>(p) - 1;
    SPool* pool = h->pPool;
    if (!pool) {
        FreeBlock(h);
        return;
    }
    SFreeBlock* b = reinterpret_cast<SFreeBlock*>(h);
    if (pool == t_pPool) {
        if (pool->nFree >= kMaxFree) {
            FreePoolBlock(h);
            return;
        }
        b->pNext = pool->pFree;
        pool->pFree = b;
        ++pool->nFree;
        return;
    }
    ReturnBlock(pool, b);
}

void FlushMsgReturns() {
    for (SReturnChain& c : t_returns) FlushChain(c);
}

IReferable::IReferable() = default;

IReferable::~IReferable() = default;

int IReferable::AddRef() {
    return static_cast<int32_t>(m_nRefCount.fetch_add(1) + 1);
}

int IReferable::Release() {
    int32_t now = static_cast<int32_t>(m_nRefCount.fetch_sub(1) - 1);
    if (now == 0) {
        delete this;
    } else if (now < 0) {
        XTrace("Check Please EEEEEEEEEEE22222222\n");
        fflush(stdout);
    }
    return now;
}

int64_t IReferable::RefCount() const {
    return m_nRefCount.load();
}

XMSG::XMSG(int nSender, int nId, int nParam1, int nParam2, int nParam3, void* pDataPtr, const char* szText,
           IReferable* pObj, int nSeq, int nTarget, int64_t nParam64)
    : pObject(pObj),
      sender(nSender),
      target(nTarget),
      id(nId),
      param1(nParam1),
      param2(nParam2),
      param3(nParam3),
      seq(nSeq),
      pData(pDataPtr),
      param64(nParam64),
      szStr(StoreText(szText)) {
    if (pObject) pObject->AddRef();
    LiveSlot().fetch_add(1, std::memory_order_relaxed);
}

XMSG::~XMSG() {
    FreeText();
    if (pObject) pObject->Release();
    pObject = nullptr;
    LiveSlot().fetch_sub(1, std::memory_order_relaxed);
}

char* XMSG::StoreText(const char* szText) {
    const size_t n = szText ? strlen(szText) : 0;
    char* p = n < sizeof m_szShort ? m_szShort : new char[n + 1];
    if (n) memcpy(p, szText, n);
    p[n] = 0;
    return p;
}

void XMSG::FreeText() {
    if (szStr != m_szShort) delete[] szStr;
    szStr = nullptr;
}

XData* XMSG::Data() const {
    return dynamic_cast<XData*>(pObject);
}

int XMSG::DataLen() const {
    const XData* d = Data();
    return d ? static_cast<int>(d->m_nLen) : 0;
}

std::string XMSG::DataText() const {
    const XData* d = Data();
    if (!d || !d->m_pBuf) return std::string();
    return std::string(d->m_pBuf, strnlen(d->m_pBuf, d->m_nLen));
}

bool XMSG::DataBytes(size_t nOffset, int nLen, std::string* out) const {
    const XData* d = Data();
    if (!d || !d->m_pBuf || nLen < 0 || d->m_nLen < nOffset ||
        d->m_nLen - nOffset < static_cast<size_t>(nLen))
        return false;
    out->assign(d->m_pBuf + nOffset, static_cast<size_t>(nLen));
    return true;
}

void XMSG::SetPayload(IReferable* pObj, void* pBytes) {
    if (pObj) pObj->AddRef();
    if (pObject) pObject->Release();
    pObject = pObj;
    pData = pObj ? pBytes : nullptr;
}

void XMSG::SetText(const char* szText) {
    if (szText == szStr) return;
    // The new text may lie inside the old one (a tail of it).
    const size_t n = szText ? strlen(szText) : 0;
    char* copy = n < sizeof m_szShort ? nullptr : new char[n + 1];
    if (copy) {
        memcpy(copy, szText, n + 1);
        FreeText();
        szStr = copy;
    } else {
        char tmp[sizeof m_szShort];
        if (n) memcpy(tmp, szText, n);
        tmp[n] = 0;
        FreeText();
        memcpy(m_szShort, tmp, n + 1);
        szStr = m_szShort;
    }
}

int64_t GetLiveMsgCount() {
    int64_t n = 0;
    for (const SCountSlot& s : g_liveMsgs) n += s.n.load();
    return n;
}

XData::XData(const void* pSrc, int nLen) {
    if (nLen < 0) nLen = 0;
    m_nLen = static_cast<unsigned int>(nLen);
    m_pBuf = new char[m_nLen + 1];
    if (pSrc) {
        if (m_nLen) memcpy(m_pBuf, pSrc, m_nLen);
    } else {
        memset(m_pBuf, 0, m_nLen);
    }
    m_pBuf[m_nLen] = 0;
}

XData* XData::NewBlock(int nLen) {
    auto* d = new XData(SForeignBytes{});
    d->m_nLen = nLen > 0 ? static_cast<unsigned int>(nLen) : 0;
    d->m_pBuf = new char[d->m_nLen + 1];
    d->m_pBuf[d->m_nLen] = 0;
    return d;
}

XData::~XData() {
    delete[] m_pBuf;
}

XString::XString(const char* s0, const char* s1, const char* s2, const char* s3, const char* s4,
                 const char* s5, const char* s6, const char* s7) {
    const char* all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    int n = 0;
    while (n < 8 && all[n]) ++n;
    Init(n, all);
}

XString::~XString() {
    for (int i = 0; i < m_nCount; ++i) delete[] m_ppStr[i];
    delete[] m_ppStr;
}

void XString::Init(int nCount, const char* const* ppStr) {
    for (int i = 0; i < m_nCount; ++i) delete[] m_ppStr[i];
    delete[] m_ppStr;
    if (nCount < 0) nCount = 0;
    if (nCount > 8) nCount = 8;
    m_nCount = nCount;
    m_ppStr = new char*[nCount > 0 ? nCount : 1];
    for (int i = 0; i < nCount; ++i) m_ppStr[i] = DupText(ppStr ? ppStr[i] : nullptr);
}

XRefObjS::XRefObjS(IReferable* p0, IReferable* p1, IReferable* p2, IReferable* p3) : m_pObjs{p0, p1, p2, p3} {
    for (IReferable* p : m_pObjs)
        if (p) p->AddRef();
}

XRefObjS::~XRefObjS() {
    for (IReferable*& p : m_pObjs) {
        if (p) p->Release();
        p = nullptr;
    }
}

SZString::SZString() : m_pStr(DupText(nullptr, &m_nLength)) {}

SZString::SZString(const char* s) : m_pStr(DupText(s, &m_nLength)) {}

SZString::SZString(const SZString& o) : m_pStr(DupText(o.m_pStr, &m_nLength)) {}

SZString::SZString(SZString&& o) noexcept : m_pStr(o.m_pStr), m_nLength(o.m_nLength) {
    o.m_pStr = nullptr;
    o.m_nLength = 0;
    // A moved-from text stays valid and empty.
    o.m_pStr = new char[1];
    o.m_pStr[0] = 0;
}

SZString::~SZString() {
    delete[] m_pStr;
}

SZString& SZString::operator=(const char* s) {
    if (s == m_pStr) return *this;
    char* p = DupText(s, &m_nLength);
    delete[] m_pStr;
    m_pStr = p;
    return *this;
}

SZString& SZString::operator=(const SZString& o) {
    if (this != &o) *this = o.m_pStr;
    return *this;
}

SZString& SZString::operator=(SZString&& o) noexcept {
    if (this != &o) {
        char* p = m_pStr;
        m_pStr = o.m_pStr;
        m_nLength = o.m_nLength;
        o.m_pStr = p;
        o.m_pStr[0] = 0;
        o.m_nLength = 0;
    }
    return *this;
}

bool SZString::operator<(const SZString& o) const {
    return strcmp(m_pStr, o.m_pStr) < 0;
}

bool SZString::operator==(const SZString& o) const {
    return strcmp(m_pStr, o.m_pStr) == 0;
}
