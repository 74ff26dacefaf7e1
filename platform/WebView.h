// The headless web view and the shared URL cache it works with.
//
// A web view loads a page over http or https with the server's certificate
// checked (FetchUrl on the global queue,
// the answer taken on the main loop), keeps the pages it showed as a back
// and forward history, and tells its delegate when a load starts, finishes
// or fails. It does not lay out or run the page: it keeps the page's bytes
// and title for the view-tree dump, and a person "follows a link" through
// FollowLink. Answers that arrived whole (2xx) go into the shared URL cache,
// which a request's cache policy may read instead of the network. Main
// thread, apart from URLCache (any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Views.h"

namespace platform {

enum class URLCachePolicy {
    UseProtocolCachePolicy,        // the network; the answer is cached
    ReloadIgnoringLocalCacheData,  // the network; the answer is cached
    ReturnCacheDataElseLoad,       // the cached answer, else the network
    ReturnCacheDataDontLoad,       // only the cached answer; a miss fails
};

struct URLRequest {
    std::string url;
    URLCachePolicy cachePolicy = URLCachePolicy::UseProtocolCachePolicy;
    int64_t timeoutMs = 60000;
};

struct CachedURLResponse {
    std::string url;
    int status = 200;
    std::string body;
};

// Answers kept in memory by URL (without fragment), at most MemoryCapacity
// bytes of bodies; the oldest leave first, and a body larger than the
// capacity is not kept.
class URLCache {
public:
    static constexpr size_t kDefaultMemoryCapacity = 512000;
    static URLCache& Shared();

    size_t MemoryCapacity() const;
    void SetMemoryCapacity(size_t bytes);
    size_t CurrentMemoryUsage() const;
    std::optional<CachedURLResponse> CachedResponseForRequest(const URLRequest& request) const;
    void StoreCachedResponse(const URLRequest& request, CachedURLResponse response);
    void RemoveAllCachedResponses();

private:
    void TrimLocked();
    mutable std::mutex m_;
    size_t capacity_ = kDefaultMemoryCapacity;
    size_t used_ = 0;
    std::list<CachedURLResponse> entries_;  // oldest first
};

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebError {
    static constexpr const char* kDomain = "NSURLErrorDomain";
    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kCannotConnect = -1004;
    static constexpr int kBadServerResponse = -1011;
    static constexpr int kResourceUnavailable = -1008;
    int code = 0;
    std::string domain = kDomain;
    std::string localizedDescription;  // may be empty
    std::string failingURL;
};

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // False stops the load before it starts.
    virtual bool ShouldStartLoad(WebView&, const URLRequest&, WebNavigationType) { return true; }
    virtual void DidStartLoad(WebView&) {}
    virtual void DidFinishLoad(WebView&) {}
    virtual void DidFailLoad(WebView&, const WebError&) {}
};

class WebView : public View {
public:
    using View::View;
    ~WebView() override;
    const char* Kind() const override { return "WebView"; }
    void SetDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    // https: the PEM file of the CAs this view trusts ("" the system's).
    void SetTrustedCaFile(std::string file) { caFile_ = std::move(file); }

    // Starts loading |request| (a load under way is dropped without a word).
    void LoadRequest(const URLRequest& request);
    // A person follows a link of the shown page: an absolute http(s)
    // address, or one relative to the shown page.
    void FollowLink(const std::string& href);
    bool CanGoBack() const { return index_ > 0; }
    bool CanGoForward() const { return index_ + 1 < static_cast<int>(history_.size()); }
    // Loads the page before (after) the shown one, from the cache when it
    // holds it.
    void GoBack();
    void GoForward();
    void Reload();
    void StopLoading();
    bool IsLoading() const { return loading_; }

    // The shown page: its address, bytes and <title>; empty before the first.
    const std::string& CurrentURL() const { return url_; }
    const std::string& PageBody() const { return body_; }
    std::string PageTitle() const;
    // Addresses of the history, oldest first, and the shown entry's index
    // (-1 before the first page).
    std::vector<std::string> History() const;
    int HistoryIndex() const { return index_; }

    // A person submits a form of the shown page whose action is |href|
    // (resolved like a link): a GET of it, as a form-submitted navigation.
    void SubmitForm(const std::string& href);
    // The value of a script expression in the shown page, as text. The view
    // runs no script: it answers "document.title" (the page's title) and a
    // bare global name (the first `var NAME = <string or number literal>`
    // or `NAME = ...` at the start of a statement in a <script> of the page);
    // anything else, or a name the page does not set so, gives "".
    std::string StringByEvaluatingJavaScript(const std::string& script) const;
    // The links of the shown page, in page order: each <a> with an href
    // and its text with the tags taken out (at most kMaxLinks).
    struct Link {
        std::string href, text;
    };
    static constexpr size_t kMaxLinks = 64;
    std::vector<Link> Links() const;
    // The same over any page's bytes.
    static std::vector<Link> LinksOf(const std::string& page);
    static std::string ScriptValueOf(const std::string& page, const std::string& name);

    void Describe(PValue::Dict& d) const override;

    // |href| resolved against |base| (an http address); "" when it cannot be.
    static std::string ResolveLink(const std::string& base, const std::string& href);

private:
    struct Pending {
        URLRequest request;
        WebNavigationType type = WebNavigationType::Other;
        int historyTarget = -1;  // back/forward: the entry it shows
    };
    void Start(Pending p);
    void Finished(uint64_t generation, std::optional<CachedURLResponse> page, WebError error);
    std::weak_ptr<WebViewDelegate> delegate_;
    std::string caFile_;
    std::vector<URLRequest> history_;
    int index_ = -1;
    std::string url_, body_;
    bool loading_ = false;
    uint64_t generation_ = 0;
    Pending pending_;
};

}  // namespace platform
