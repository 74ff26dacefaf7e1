/*
 * Loads pages for a view without drawing them, keeps a back and forward history, and answers
 * questions about the shown page by scanning its bytes. The public navigation calls build a
 * request and hand it to Start, which asks the delegate, takes the page from the shared cache or
 * fetches it on the global queue, and posts the result to the main loop, where Finished commits
 * it. A generation number ties each result to its load, so a result that has been overtaken is
 * dropped. The cache has its own mutex because worker threads store into it while the main thread
 * reads.
 */
#include "platform/WebView.h"

#include <algorithm>
#include <cctype>

#include "platform/RunLoop.h"
#include "platform/UrlFetch.h"

namespace platform {

namespace {

std::string CacheKey(const std::string& url) {
    return url.substr(0, url.find('#'));
}

// The FetchUrl failure as the web view reports it.
WebError ErrorOf(const std::string& url, const UrlReply& reply) {
    WebError e;
    e.failingURL = url;
    const std::string& why = reply.error;
    // A non-zero status means that a server did answer, so it is tested before the error text. The
    // cases below are told apart by the wording of FetchUrl's error: if that wording changes, a
    // timeout would be reported as kCannotConnect.
    if (reply.status != 0) {
        e.code = WebError::kBadServerResponse;
        e.localizedDescription = "The server answered with HTTP status " + std::to_string(reply.status) + ".";
    } else if (why == "not an http URL") {
        e.code = WebError::kBadURL;
        e.localizedDescription = "The address is not a supported web address.";
    } else if (why.find("timed out") != std::string::npos) {
        e.code = WebError::kTimedOut;
        e.localizedDescription = "The request timed out.";
    } else {
        e.code = WebError::kCannotConnect;
        e.localizedDescription = "Could not connect to the server (" + why + ").";
    }
    return e;
}

}  // namespace

// ---- URL cache ----

URLCache& URLCache::Shared() {
    static URLCache* cache = new URLCache;  // used until the process ends
    return *cache;
}

size_t URLCache::MemoryCapacity() const {
    std::lock_guard<std::mutex> g(m_);
    return capacity_;
}

// A smaller capacity takes effect at once, by dropping the oldest entries. With a capacity of 0
// the entries with an empty body may stay, since they add nothing to used_.
void URLCache::SetMemoryCapacity(size_t bytes) {
    std::lock_guard<std::mutex> g(m_);
    capacity_ = bytes;
    TrimLocked();
}

size_t URLCache::CurrentMemoryUsage() const {
    std::lock_guard<std::mutex> g(m_);
    return used_;
}

// Returns a copy made under the lock, so the caller's page stays valid when another thread evicts
// the entry. A hit does not move the entry: eviction goes by the time of storing, not of last use.
// The request's cache policy is not looked at here; Start does that.
std::optional<CachedURLResponse> URLCache::CachedResponseForRequest(const URLRequest& request) const {
    const std::string key = CacheKey(request.url);
    std::lock_guard<std::mutex> g(m_);
    for (const CachedURLResponse& r : entries_)
        if (r.url == key) return r;
    return std::nullopt;
}

void URLCache::StoreCachedResponse(const URLRequest& request, CachedURLResponse response) {
    response.url = CacheKey(request.url);
    std::lock_guard<std::mutex> g(m_);
    // The old entry for this address goes first, even if the new body then turns out too large to
    // keep. Otherwise a later lookup would return the outdated page. One match is enough, because
    // this removal keeps the keys unique.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->url != response.url) continue;
        used_ -= it->body.size();
        entries_.erase(it);
        break;
    }
    if (response.body.size() > capacity_) return;
    // used_ must equal the sum of the body sizes in entries_, so it changes together with the
    // list. With a capacity of 100 and bodies of 40 and 50, storing 30 gives 120; TrimLocked then
    // drops the 40 and leaves 80.
    used_ += response.body.size();
    entries_.push_back(std::move(response));
    TrimLocked();
}

void URLCache::RemoveAllCachedResponses() {
    std::lock_guard<std::mutex> g(m_);
    entries_.clear();
    used_ = 0;
}

// The caller holds m_, which is not recursive, so this must not lock it again.
void URLCache::TrimLocked() {
    while (used_ > capacity_ && !entries_.empty()) {
        used_ -= entries_.front().body.size();
        entries_.pop_front();
    }
}

// ---- web view ----

WebView::~WebView() = default;

void WebView::LoadRequest(const URLRequest& request) {
    Start({request, WebNavigationType::Other, -1});
}

// Resolves against the shown page and takes over the timeout of its history entry; the cache
// policy stays the default, which goes to the network. When ResolveLink gives "", the raw href is
// loaded instead, so the attempt still passes through the delegate and can fail there with its
// address.
void WebView::FollowLink(const std::string& href) {
    const std::string url = url_.empty() ? href : ResolveLink(url_, href);
    URLRequest r;
    r.url = url.empty() ? href : url;
    if (index_ >= 0) r.timeoutMs = history_[index_].timeoutMs;
    Start({r, WebNavigationType::LinkClicked, -1});
}

void WebView::SubmitForm(const std::string& href) {
    const std::string url = url_.empty() ? href : ResolveLink(url_, href);
    URLRequest r;
    r.url = url.empty() ? href : url;
    if (index_ >= 0) r.timeoutMs = history_[index_].timeoutMs;
    Start({r, WebNavigationType::FormSubmitted, -1});
}

// Works on a copy of the entry, so the cache policy set here does not stick to the history. index_
// moves only in Finished, once the page has arrived: a failed or stopped step leaves the view
// where it was, and a second call before then aims at the same entry.
void WebView::GoBack() {
    if (!CanGoBack()) return;
    URLRequest r = history_[index_ - 1];
    r.cachePolicy = URLCachePolicy::ReturnCacheDataElseLoad;
    Start({r, WebNavigationType::BackForward, index_ - 1});
}

void WebView::GoForward() {
    if (!CanGoForward()) return;
    URLRequest r = history_[index_ + 1];
    r.cachePolicy = URLCachePolicy::ReturnCacheDataElseLoad;
    Start({r, WebNavigationType::BackForward, index_ + 1});
}

// The current index as history target makes Finished keep the entries after this one instead of
// cutting them off, as it would for a new page.
void WebView::Reload() {
    if (index_ < 0) return;
    URLRequest r = history_[index_];
    r.cachePolicy = URLCachePolicy::ReloadIgnoringLocalCacheData;
    Start({r, WebNavigationType::Reload, index_});
}

// Nothing interrupts a fetch that is already running. The new generation makes Finished ignore its
// result, so the delegate hears nothing more of it, though the answer may still be stored in the
// cache.
void WebView::StopLoading() {
    ++generation_;
    loading_ = false;
}

void WebView::Start(Pending p) {
    auto d = delegate_.lock();
    // A refusal returns before generation_ changes, so a load already under way carries on and is
    // still delivered.
    if (d && !d->ShouldStartLoad(*this, p.request, p.type)) return;
    // Taken before DidStartLoad, because the delegate may stop this load or start another from
    // inside that call. generation_ has then moved on, and the result of this load is dropped when
    // it comes.
    const uint64_t generation = ++generation_;
    pending_ = p;
    loading_ = true;
    if (d) d->DidStartLoad(*this);

    const URLRequest request = p.request;
    // A weak reference, so a slow fetch does not keep a discarded view alive. If the view is gone
    // when the result arrives, deliver does nothing.
    std::weak_ptr<View> self = weak_from_this();
    auto deliver = [self, generation](std::optional<CachedURLResponse> page, WebError error) {
        if (auto v = self.lock())
            static_cast<WebView&>(*v).Finished(generation, std::move(page), std::move(error));
    };
    if (request.cachePolicy == URLCachePolicy::ReturnCacheDataDontLoad ||
        request.cachePolicy == URLCachePolicy::ReturnCacheDataElseLoad) {
        if (auto cached = URLCache::Shared().CachedResponseForRequest(request)) {
            // Posted rather than called directly, so a cached page arrives as a fetched one does:
            // after the navigation call has returned, and not from within it.
            RunLoop::Main().Post([deliver, page = std::move(*cached)] { deliver(page, {}); });
            return;
        }
        if (request.cachePolicy == URLCachePolicy::ReturnCacheDataDontLoad) {
            WebError e;
            e.code = WebError::kResourceUnavailable;
            e.localizedDescription = "The page is not available without the network.";
            e.failingURL = request.url;
            RunLoop::Main().Post([deliver, e] { deliver(std::nullopt, e); });
            return;
        }
    }
    // The task works on copies of the request and the CA file, since the view belongs to the main
    // thread and may be destroyed during the fetch.
    Global().Async([deliver, request, caFile = caFile_] {
        UrlFetchOptions o;
        o.timeoutMs = request.timeoutMs;
        o.caFile = caFile;
        UrlReply reply = FetchUrl(request.url, o);
        std::optional<CachedURLResponse> page;
        WebError error;
        if (reply.ok) {
            page = CachedURLResponse{request.url, reply.status, std::move(reply.body)};
            // Stored before the result is posted and whatever the policy, so a reload also
            // replaces the cached copy. This happens even if the view has dropped the load by
            // then.
            URLCache::Shared().StoreCachedResponse(request, *page);
        } else {
            error = ErrorOf(request.url, reply);
        }
        RunLoop::Main().Post([deliver, page = std::move(page), error] { deliver(page, error); });
    });
}

void WebView::Finished(uint64_t generation, std::optional<CachedURLResponse> page, WebError error) {
    if (generation != generation_) return;  // dropped by a later load
    // Cleared before either delegate call, so a delegate that starts a new load from its callback
    // does not have loading_ reset afterwards.
    loading_ = false;
    auto d = delegate_.lock();
    // On failure the address, body and history stay those of the page shown before.
    if (!page) {
        if (d) d->DidFailLoad(*this, error);
        return;
    }
    if (pending_.historyTarget >= 0 && pending_.historyTarget < static_cast<int>(history_.size())) {
        index_ = pending_.historyTarget;
    } else {
        // A new page drops the entries after the shown one. With entries A, B, C and index_ 1,
        // loading D cuts the list to A, B, appends D and sets index_ to 2. Before the first page
        // index_ is -1, so the size becomes 0.
        history_.resize(static_cast<size_t>(index_ + 1));
        URLRequest kept = pending_.request;
        // The policy served this one load. Without the reset, an entry first loaded with a
        // cache-only policy would carry it into later navigation.
        kept.cachePolicy = URLCachePolicy::UseProtocolCachePolicy;
        history_.push_back(kept);
        index_ = static_cast<int>(history_.size()) - 1;
    }
    // The address comes from the request and not from the page, because a cached page carries its
    // cache key, which has lost the fragment.
    url_ = pending_.request.url;
    body_ = std::move(page->body);
    if (d) d->DidFinishLoad(*this);
}

// Searches a lower-case copy and cuts from the original, which works because lowering byte by byte
// keeps the offsets. For "<title>Hi</title>" open is 0 and close is 9, so 2 bytes are taken from
// offset 7. A missing opening or closing tag gives "".
std::string WebView::PageTitle() const {
    std::string lower = body_;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t open = lower.find("<title>");
    if (open == std::string::npos) return "";
    const size_t close = lower.find("</title>", open);
    if (close == std::string::npos) return "";
    return body_.substr(open + 7, close - open - 7);
}

std::vector<std::string> WebView::History() const {
    std::vector<std::string> out;
    for (const URLRequest& r : history_) out.push_back(r.url);
    return out;
}

void WebView::Describe(PValue::Dict& d) const {
    d["url"] = url_;
    d["title"] = PageTitle();
    d["loading"] = loading_;
    d["canGoBack"] = CanGoBack();
    // The page's bytes, cut for the dump.
    constexpr size_t kShown = 4096;
    d["page"] = body_.size() > kShown ? body_.substr(0, kShown) : body_;
    PValue::Array links;
    for (const Link& l : Links())
        links.push_back(PValue(PValue::Dict{{"href", PValue(l.href)}, {"text", PValue(l.text)}}));
    d["links"] = PValue(std::move(links));
}

namespace {

// The length never changes, so an offset found in the result also fits the original text; the
// scanners below rely on that. The cast to unsigned char is needed because tolower is undefined
// for negative char values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The text of |html| with its tags taken out and its white space joined.
std::string TextOf(const std::string& html) {
    std::string out;
    bool inTag = false, space = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        if (!inTag) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                // White space is only remembered here and written before the next visible
                // character, which drops it at both ends: " a <b> b</b> " becomes "a b". A tag by
                // itself adds no space.
                space = !out.empty();
            } else {
                if (space) out += ' ';
                space = false;
                out += c;
            }
        }
        // Tested after the character was handled, so the '>' that closes a tag is not copied into
        // the text.
        if (c == '>') inTag = false;
    }
    return out;
}

// The value of the attribute |name| inside the tag text |tag| ("" when none).
std::string AttributeOf(const std::string& tag, const std::string& name) {
    const std::string lower = Lower(tag);
    size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        // Only white space before the name starts an attribute. In <a data-href="x" href='/a'> the
        // first "href" follows a '-' and is passed over, and the second gives /a.
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(lower[at - 1]));
        size_t i = at + name.size();
        at = i;
        if (!starts) continue;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) i++;
        if (i >= tag.size() || tag[i] != '=') continue;
        i++;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) i++;
        if (i >= tag.size()) return "";
        if (tag[i] == '"' || tag[i] == '\'') {
            // A value ends at the same kind of quote that opened it, so the other kind may occur
            // inside. Without a closing quote the result is "".
            const size_t end = tag.find(tag[i], i + 1);
            return end == std::string::npos ? "" : tag.substr(i + 1, end - i - 1);
        }
        size_t end = i;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>')
            end++;
        return tag.substr(i, end - i);
    }
    return "";
}

// A string or number literal at |i| of |js|; nullopt for anything else.
std::optional<std::string> LiteralAt(const std::string& js, size_t i) {
    while (i < js.size() && std::isspace(static_cast<unsigned char>(js[i]))) i++;
    if (i >= js.size()) return std::nullopt;
    const char q = js[i];
    if (q == '"' || q == '\'') {
        std::string out;
        for (size_t k = i + 1; k < js.size(); k++) {
            if (js[k] == q) return out;
            if (js[k] == '\n') return std::nullopt;
            // The backslash and the character after it are taken together, so an escaped quote
            // does not end the string. Apart from \n and \t, the character after the backslash
            // stands for itself.
            if (js[k] == '\\' && k + 1 < js.size()) {
                const char e = js[++k];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                continue;
            }
            out += js[k];
        }
        return std::nullopt;
    }
    size_t end = i;
    if (end < js.size() && js[end] == '-') end++;
    while (end < js.size() && (std::isdigit(static_cast<unsigned char>(js[end])) || js[end] == '.')) end++;
    // No digits at all, or a lone '-', is not a number. The next test turns down a number that
    // runs into a name, such as 12px.
    if (end == i || (end == i + 1 && js[i] == '-')) return std::nullopt;
    if (end < js.size() && IsNameChar(js[end])) return std::nullopt;
    return js.substr(i, end - i);
}

}  // namespace

std::vector<WebView::Link> WebView::LinksOf(const std::string& page) {
    std::vector<Link> out;
    const std::string lower = Lower(page);
    size_t at = 0;
    while (out.size() < kMaxLinks && (at = lower.find("<a", at)) != std::string::npos) {
        const size_t next = at + 2;
        // The tag name must end here, or <abbr> and <article> would count as links.
        if (next >= lower.size() ||
            !(std::isspace(static_cast<unsigned char>(lower[next])) || lower[next] == '>')) {
            at = next;
            continue;
        }
        const size_t close = lower.find('>', next);
        if (close == std::string::npos) break;
        const std::string href = AttributeOf(page.substr(at, close - at), "href");
        size_t end = lower.find("</a", close);
        // A link that is not closed takes its text from the rest of the page.
        if (end == std::string::npos) end = lower.size();
        if (!href.empty()) out.push_back({href, TextOf(page.substr(close + 1, end - close - 1))});
        // Goes on just behind the opening tag and not behind the link's text, so a link opened
        // inside an unclosed one is found as well.
        at = close + 1;
    }
    return out;
}

std::string WebView::ScriptValueOf(const std::string& page, const std::string& name) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar)) return "";
    const std::string lower = Lower(page);
    size_t at = 0;
    while ((at = lower.find("<script", at)) != std::string::npos) {
        const size_t open = lower.find('>', at);
        if (open == std::string::npos) break;
        size_t close = lower.find("</script", open);
        // An unclosed script runs to the end of the page. The search then goes on from there and
        // ends the loop.
        if (close == std::string::npos) close = page.size();
        const std::string js = page.substr(open + 1, close - open - 1);
        size_t i = 0;
        while ((i = js.find(name, i)) != std::string::npos) {
            const size_t after = i + name.size();
            // The characters on both sides must not belong to a name, so a search for id does not
            // stop at userid or id2.
            const bool whole =
                (i == 0 || !IsNameChar(js[i - 1])) && (after >= js.size() || !IsNameChar(js[after]));
            // Only at the start of a statement, or after "var"/"let"/"const".
            size_t b = i;
            while (b > 0 && std::isspace(static_cast<unsigned char>(js[b - 1]))) b--;
            std::string before;
            size_t w = b;
            while (w > 0 && IsNameChar(js[w - 1])) w--;
            before = js.substr(w, b - w);
            // This leaves out property writes such as a.id = 1, where a '.' precedes the name. In
            // var id = 5 the scan back finds the word var, which counts as a start.
            const bool statement = b == 0 || js[b - 1] == ';' || js[b - 1] == '{' || js[b - 1] == '}' ||
                                   before == "var" || before == "let" || before == "const";
            size_t k = after;
            while (k < js.size() && std::isspace(static_cast<unsigned char>(js[k]))) k++;
            // The second test keeps comparisons with == or === from passing as assignments.
            if (whole && statement && k < js.size() && js[k] == '=' &&
                (k + 1 >= js.size() || js[k + 1] != '=')) {
                // A value that is not a literal does not end the search: for id, the script id =
                // f(); id = "7"; gives 7 from the second assignment.
                if (auto v = LiteralAt(js, k + 1)) return *v;
            }
            i = after;
        }
        at = close;
    }
    return "";
}

std::vector<WebView::Link> WebView::Links() const {
    return LinksOf(body_);
}

std::string WebView::StringByEvaluatingJavaScript(const std::string& script) const {
    if (script == "document.title") return PageTitle();
    return ScriptValueOf(body_, script);
}

std::string WebView::ResolveLink(const std::string& base, const std::string& href) {
    if (ParseHttpUrl(href)) return href;
    if (href.find("://") != std::string::npos) return "";
    const auto parsed = ParseHttpUrl(base);
    if (!parsed) return "";
    const std::string origin = (parsed->tls ? "https://" : "http://") + parsed->hostHeader;
    if (href.empty()) return base;
    if (href[0] == '/') return origin + href;
    // The query goes before the last '/' is looked for, since it may contain slashes of its own. A
    // base target of /a/b?u=/x becomes /a/b, then /a/, and with the href c the path is /a/c.
    std::string path = parsed->target.substr(0, parsed->target.find_first_of("?#"));
    path = path.substr(0, path.rfind('/') + 1);
    return origin + path + href;
}

}  // namespace platform
