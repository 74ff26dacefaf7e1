// The SDK's counted values and messages.
//
// Reference passing: a new counted value starts with count 0. Whoever hands
// it on takes the first reference and passes it with the value (to a
// message's pObject, to a queue by posting, to a list); the holder releases
// it when done, and the last Release destroys the value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/runtime/XThread.h"

// Base of every reference-counted value.
class IReferable {
public:
    IReferable();
    IReferable(const IReferable&) = delete;
    IReferable& operator=(const IReferable&) = delete;
    virtual ~IReferable();

    // Atomic increment; returns the new count (low 32 bits).
    int AddRef();
    // Atomic decrement. At 0 the value deletes itself; below 0 the line
    // "Check Please EEEEEEEEEEE22222222" is printed and nothing is freed.
    // Returns the new count (low 32 bits).
    int Release();
    // Current count (for diagnostics and tests).
    int64_t RefCount() const;

private:
    std::atomic<int64_t> m_nRefCount{0};
};

class XData;

// The message every SDK object receives.
class XMSG : public IReferable {
public:
    XMSG(int nSender, int nId, int nParam1 = 0, int nParam2 = 0, int nParam3 = 0, void* pDataPtr = nullptr,
         const char* szText = nullptr, IReferable* pObj = nullptr, int nSeq = 0, int nTarget = 0,
         int64_t nParam64 = 0);
    ~XMSG() override;

    // Messages come from a pool of the allocating thread: the block goes
    // back to that thread's pool when the message dies, on whichever thread
    // (posting threads and workers hand messages to each other all the time,
    // and a shared allocator made them wait on each other's locks).
    static void* operator new(size_t nSize);
    static void operator delete(void* p);

    IReferable* pObject;  // payload, one reference held; released with the message
    int sender;           // sending object's handle; -1 when no registered object
    int target;           // reply handle; 0 when none
    int id;
    int param1;  // in answers: the result code
    int param2;
    int param3;
    int seq;          // the API caller's sequence number
    void* pData;      // extra pointer, not owned (usually into pObject's bytes)
    int64_t param64;  // extra 64-bit value
    char* szStr;      // owned text, never null ("" when absent)

    // ---- typed access to the payload ----

    // The payload as a T, or null when there is none or it is of another kind.
    template <class T>
    T* Payload() const {
        return dynamic_cast<T*>(pObject);
    }
    // The payload when it is a byte buffer, else null.
    XData* Data() const;
    // The byte count of the XData payload (0 without one).
    int DataLen() const;
    // The XData payload's bytes up to the first NUL ("" without a payload).
    std::string DataText() const;
    // The leading record of the XData payload: null unless the payload holds
    // at least sizeof(T) bytes (exactly sizeof(T) when |bExact|).
    template <class T>
    T* Record(bool bExact = false) const;
    // Copies the leading record of the XData payload into *out; false (and
    // *out untouched) unless the payload holds at least sizeof(T) bytes.
    template <class T>
    bool ReadRecord(T* out) const;
    // The payload's bytes from |nOffset| on, |nLen| of them; false (and |out|
    // untouched) unless the payload holds all of them.
    bool DataBytes(size_t nOffset, int nLen, std::string* out) const;

    // Replaces the payload by |pObj| (one reference taken of its own) and
    // points pData at |pBytes|; a null object clears both.
    void SetPayload(IReferable* pObj, void* pBytes = nullptr);
    // Replaces the text (null gives "").
    void SetText(const char* szText);

private:
    // Short texts (the usual case: none) live in the message itself.
    char* StoreText(const char* szText);
    void FreeText();
    char m_szShort[24];
};

// Number of XMSG objects alive in the process (constructed, not yet destroyed).
int64_t GetLiveMsgCount();

// Hands the message blocks this thread freed for other threads' pools back
// to those pools now (they go back in batches; a thread calls this before it
// waits for long, as the workers do).
void FlushMsgReturns();

// Counted byte buffer.
class XData : public IReferable {
public:
    // Owns a copy of nLen bytes of pSrc (zeros when pSrc is null; none when
    // nLen is below 0) followed by a NUL. A block the caller fills is made
    // by NewBlock, never handed in.
    XData(const void* pSrc, int nLen);
    ~XData() override;
    // A block of nLen bytes (below 0: none) for the caller to fill, not
    // zeroed, followed by a NUL: for the paths that write every byte at once.
    static XData* NewBlock(int nLen);

    char* m_pBuf;
    unsigned int m_nLen;  // not counting the NUL of the copy mode

protected:
    // For a subclass whose bytes live elsewhere (a codec's packet, a pool's
    // buffer): starts empty; the subclass points m_pBuf and m_nLen at its
    // bytes and sets m_pBuf back to null in its destructor.
    struct SForeignBytes {};
    explicit XData(SForeignBytes) : m_pBuf(nullptr), m_nLen(0) {}
};

template <class T>
T* XMSG::Record(bool bExact) const {
    XData* d = Data();
    if (!d || !d->m_pBuf || d->m_nLen < sizeof(T) || (bExact && d->m_nLen != sizeof(T))) return nullptr;
    return reinterpret_cast<T*>(d->m_pBuf);
}

template <class T>
bool XMSG::ReadRecord(T* out) const {
    const T* rec = Record<T>();
    if (!rec) return false;
    memcpy(static_cast<void*>(out), rec, sizeof(T));
    return true;
}

// Counted list of up to eight owned strings.
class XString : public IReferable {
public:
    // Keeps the leading non-null texts (a null ends the list).
    explicit XString(const char* s0 = nullptr, const char* s1 = nullptr, const char* s2 = nullptr,
                     const char* s3 = nullptr, const char* s4 = nullptr, const char* s5 = nullptr,
                     const char* s6 = nullptr, const char* s7 = nullptr);
    ~XString() override;

    // Copies |nCount| (at most 8) texts; a null text is stored as "".
    void Init(int nCount, const char* const* ppStr);

    char** m_ppStr = nullptr;
    int m_nCount = 0;
};

// Counted bundle of up to four counted objects, one reference held on each.
class XRefObjS : public IReferable {
public:
    explicit XRefObjS(IReferable* p0 = nullptr, IReferable* p1 = nullptr, IReferable* p2 = nullptr,
                      IReferable* p3 = nullptr);
    ~XRefObjS() override;

    IReferable* m_pObjs[4];
};

// Owned NUL-terminated text; never null.
class SZString {
public:
    SZString();
    SZString(const char* s);  // NOLINT: implicit on purpose
    SZString(const SZString& o);
    SZString(SZString&& o) noexcept;
    virtual ~SZString();

    SZString& operator=(const char* s);
    SZString& operator=(const SZString& o);
    SZString& operator=(SZString&& o) noexcept;

    const char* c_str() const { return m_pStr; }
    int64_t Length() const { return m_nLength; }

    bool operator<(const SZString& o) const;
    bool operator==(const SZString& o) const;

    char* m_pStr;
    int64_t m_nLength;
};

// Releases the one reference it holds when it goes out of scope.
class SAutoDelIRefObj {
public:
    explicit SAutoDelIRefObj(IReferable* p = nullptr) : m_pObj(p) {}
    SAutoDelIRefObj(const SAutoDelIRefObj&) = delete;
    SAutoDelIRefObj& operator=(const SAutoDelIRefObj&) = delete;
    virtual ~SAutoDelIRefObj() {
        if (m_pObj) m_pObj->Release();
        m_pObj = nullptr;
    }

    IReferable* m_pObj;
};

// Tag of the constructors that take over a reference instead of adding one.
struct XAdoptRef {};
constexpr XAdoptRef kAdoptRef{};

// Holds one reference on a counted T.
template <class T>
class CAutoRelease {
public:
    CAutoRelease() = default;
    // Holds |p| and adds a reference to it (as SetIReferable does).
    explicit CAutoRelease(T* p) { SetIReferable(p); }
    // Takes over the one reference the caller holds on |p| (no AddRef): a
    // value that came with a reference, such as a fresh `new` handed on.
    CAutoRelease(T* p, XAdoptRef) : m_pObj(p) {}
    CAutoRelease(const CAutoRelease& o) { SetIReferable(o.m_pObj); }
    CAutoRelease& operator=(const CAutoRelease& o) {
        if (this != &o) SetIReferable(o.m_pObj);
        return *this;
    }
    virtual ~CAutoRelease() {
        if (m_pObj) m_pObj->Release();
        m_pObj = nullptr;
    }

    // Releases the object held so far and holds |p| with a reference of its own.
    void SetIReferable(T* p) {
        if (p) p->AddRef();
        T* old = m_pObj;
        m_pObj = p;
        if (old) old->Release();
    }

    T* get() const { return m_pObj; }
    T* operator->() const { return m_pObj; }
    T& operator*() const { return *m_pObj; }
    explicit operator bool() const { return m_pObj != nullptr; }
    // Gives the held reference to the caller and holds nothing.
    T* Detach() {
        T* p = m_pObj;
        m_pObj = nullptr;
        return p;
    }

private:
    T* m_pObj = nullptr;
};

// Base of the SDK's process-wide service singletons: counted, with a lock
// (XLockObject holds it for as long as the singleton is used).
class CSingletonObject : public IReferable {
public:
    // Plain: a thread holds at most one holder of a singleton at a time (a
    // singleton's own members never ask for its Instance(), and callers let
    // go of one holder before they take another).
    CLock m_lock;
};

// Locked access to a counted singleton T with a CLock member m_lock: holds
// the lock and one reference for its lifetime.
template <class T>
class XLockObject {
public:
    explicit XLockObject(T* p = nullptr) : m_pObj(p) {
        if (m_pObj) {
            m_pObj->m_lock.Lock();
            m_pObj->AddRef();
        }
    }
    XLockObject(XLockObject&& o) noexcept : m_pObj(o.m_pObj) { o.m_pObj = nullptr; }
    XLockObject(const XLockObject&) = delete;
    XLockObject& operator=(const XLockObject&) = delete;
    XLockObject& operator=(XLockObject&&) = delete;
    virtual ~XLockObject() {
        if (m_pObj) {
            m_pObj->m_lock.Unlock();
            m_pObj->Release();
        }
        m_pObj = nullptr;
    }

    T* get() const { return m_pObj; }
    T* operator->() const { return m_pObj; }
    T& operator*() const { return *m_pObj; }
    explicit operator bool() const { return m_pObj != nullptr; }

private:
    T* m_pObj;
};

// The runtime's core interfaces: handles and posting, message objects, timers
// and result delivery to the UI side.
#include "sdk/runtime/CMSGObject.h"
#include "sdk/runtime/CXTimer.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWndSink.h"
