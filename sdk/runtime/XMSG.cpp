#include "sdk/runtime/XMSG.h"

#include <cstdio>
#include <cstring>

#include "sdk/runtime/XLog.h"

namespace {

std::atomic<int64_t> g_nLiveMsgs{0};

char* DupText(const char* s, int64_t* pLen = nullptr) {
    size_t n = s ? strlen(s) : 0;
    char* p = new char[n + 1];
    if (n) memcpy(p, s, n);
    p[n] = 0;
    if (pLen) *pLen = static_cast<int64_t>(n);
    return p;
}

}  // namespace

IReferable::IReferable() : m_pRefCount(new std::atomic<int64_t>(0)) {}

IReferable::~IReferable() {
    delete m_pRefCount;
}

int IReferable::AddRef() {
    return static_cast<int32_t>(m_pRefCount->fetch_add(1) + 1);
}

int IReferable::Release() {
    int32_t now = static_cast<int32_t>(m_pRefCount->fetch_sub(1) - 1);
    if (now == 0) {
        delete this;
    } else if (now < 0) {
        XTrace("Check Please EEEEEEEEEEE22222222\n");
        fflush(stdout);
    }
    return now;
}

int64_t IReferable::RefCount() const {
    return m_pRefCount->load();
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
      szStr(DupText(szText)) {
    if (pObject) pObject->AddRef();
    g_nLiveMsgs.fetch_add(1, std::memory_order_relaxed);
}

XMSG::~XMSG() {
    delete[] szStr;
    szStr = nullptr;
    if (pObject) pObject->Release();
    pObject = nullptr;
    g_nLiveMsgs.fetch_sub(1, std::memory_order_relaxed);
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
    char* copy = DupText(szText);
    delete[] szStr;
    szStr = copy;
}

int64_t GetLiveMsgCount() {
    return g_nLiveMsgs.load();
}

XData::XData(const void* pSrc, int nLen, int nCopy) {
    if (nLen < 0) nLen = 0;
    m_nLen = static_cast<unsigned int>(nLen);
    if (nCopy) {
        m_pBuf = new char[m_nLen + 1];
        if (pSrc) {
            if (m_nLen) memcpy(m_pBuf, pSrc, m_nLen);
        } else {
            memset(m_pBuf, 0, m_nLen);
        }
        m_pBuf[m_nLen] = 0;
    } else {
        m_pBuf = static_cast<char*>(const_cast<void*>(pSrc));
    }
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
