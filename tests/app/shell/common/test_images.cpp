// Picture helpers: recolouring in memory order, plain-colour and stretched
// pictures, and the picture cache against Python's http.server on
// loopback.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ShellFixture.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/ImageWithColor.h"
#include "platform/Notifications.h"
#include "platform/PList.h"
#include "platform/Storage.h"

namespace {

using platform::AlphaMode;
using platform::Image;

// One pixel per entry, stored bytes.
Image Pixels(const std::vector<Image::Rgba>& px, AlphaMode mode = AlphaMode::Last, size_t pad = 0) {
    // With a height of 1, the row stride is also the size of the whole buffer.
    platform::ImageLayout l{static_cast<int>(px.size()), 1, px.size() * 4 + pad, mode};
    // The 0xAA fill gives padding a known value, so a test can tell whether a helper wrote past
    // the pixels.
    std::vector<uint8_t> bytes(l.bytesPerRow, 0xAA);
    for (size_t i = 0; i < px.size(); ++i) {
        bytes[i * 4] = px[i].r;
        bytes[i * 4 + 1] = px[i].g;
        bytes[i * 4 + 2] = px[i].b;
        bytes[i * 4 + 3] = px[i].a;
    }
    return Image(l, bytes);
}

TEST(Grayscale, BytesInMemoryOrder) {
    // Type 1 weighs the stored bytes 77, 28 and 151 and shifts right by 8. Type 2 keeps the first
    // byte and scales the next two by 0.7 and 0.4, so 200 gives 200, 140, 80. Type 3 subtracts
    // each colour byte from 255. Other types change nothing, and the fourth byte is kept
    // throughout.
    struct Case {
        int type;
        Image::Rgba in, want;
    } cases[] = {
        {1, {100, 100, 100, 7}, {100, 100, 100, 7}},  // the weights sum to 256
        {1, {10, 20, 30, 255}, {22, 22, 22, 255}},    // (770 + 560 + 4530) >> 8
        {1, {255, 0, 0, 255}, {76, 76, 76, 255}},     // b0 weighs 77, whatever colour it holds
        {1, {0, 0, 255, 0}, {150, 150, 150, 0}},
        {2, {200, 200, 200, 9}, {200, 140, 80, 9}},
        {2, {13, 13, 13, 255}, {13, 9, 5, 255}},  // 9.1 and 5.2 truncated
        {3, {0, 128, 255, 100}, {255, 127, 0, 100}},
        {0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {-1, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        const Image out = ImageWithColor::grayscale(Pixels({c.in}), c.type);
        EXPECT_EQ(out.At(0, 0), c.want) << "type " << c.type;
    }
}

TEST(Grayscale, KeepsTheLayoutAndTouchesOnlyPixels) {
    // Two pixels take 8 bytes and the padding adds 8, hence the stride of 16 checked below.
    const Image in = Pixels({{10, 20, 30, 40}, {50, 60, 70, 80}}, AlphaMode::PremultipliedLast, 8);
    const Image out = ImageWithColor::grayscale(in, 3);
    EXPECT_EQ(out.Width(), 2);
    EXPECT_EQ(out.BytesPerRow(), 16u);
    EXPECT_EQ(out.Alpha(), AlphaMode::PremultipliedLast);
    // Inverted by type 3: 255 - 50 = 205, 255 - 60 = 195, 255 - 70 = 185, with alpha still 80.
    EXPECT_EQ(out.At(1, 0), (Image::Rgba{205, 195, 185, 80}));
    for (size_t i = 8; i < 16; ++i) EXPECT_EQ(out.Bytes()[i], 0xAA) << "padding byte " << i;
    EXPECT_EQ(in.At(0, 0), (Image::Rgba{10, 20, 30, 40}));  // a copy
    EXPECT_TRUE(ImageWithColor::grayscale(Image(), 1).Empty());
}

TEST(PlainPictures, ColourAndStretch) {
    const Image red = ImageWithColor::createImageWithColor(platform::Color::RGB(255, 0, 0));
    EXPECT_EQ(red.Width(), 1);
    EXPECT_EQ(red.Height(), 1);
    EXPECT_EQ(red.Premultiplied(0, 0), (Image::Rgba{255, 0, 0, 255}));
    const Image half = ImageWithColor::createImageWithColor({1, 1, 1, 0.5});
    // Half of 255 is 127.5, which rounds up to 128. The white is multiplied by alpha, so the
    // colour channels hold the same value.
    EXPECT_EQ(half.Premultiplied(0, 0), (Image::Rgba{128, 128, 128, 128}));

    const Image two = Pixels({{255, 0, 0, 255}, {0, 0, 255, 255}});
    // Each source pixel becomes five columns wide. The checks sample columns 0, 1 and 9, away from
    // the middle where a smoothing filter could mix red and blue.
    const Image wide = ImageWithColor::scaleToSize(two, {10, 3});
    ASSERT_EQ(wide.Width(), 10);
    ASSERT_EQ(wide.Height(), 3);
    EXPECT_EQ(wide.Premultiplied(0, 0), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(wide.Premultiplied(9, 2), (Image::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(wide.Premultiplied(1, 1), (Image::Rgba{255, 0, 0, 255}));
    // A zero side or an empty source yields an empty picture.
    EXPECT_TRUE(ImageWithColor::scaleToSize(two, {0, 3}).Empty());
    EXPECT_TRUE(ImageWithColor::scaleToSize(Image(), {3, 3}).Empty());
}

// Python's http.server serving |dir| on a free loopback port.
class PyHttpServer {
public:
    // Forks a child whose standard output is a pipe, then blocks until the server's first line
    // arrives. Port 0 lets the system choose a free port, so that line is the only place to learn
    // it. The server is already listening when it prints the line, so requests may start once the
    // constructor returns. On failure the port stays 0, which tests can assert on.
    explicit PyHttpServer(const std::string& dir) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            // The server logs each request to standard error; this keeps those lines out of the
            // test output.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            close(out[0]);
            close(out[1]);
            // The -u switch turns off output buffering. Without it the start line could sit in the
            // child's buffer and the parent's read would hang.
            execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                  "--directory", dir.c_str(), static_cast<char*>(nullptr));
            // Reached only if the exec fails. _exit skips the exit handlers and stream buffers
            // inherited from the test process, which must not run or flush twice.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or the read below would never see end of
        // file if the child died early.
        close(out[1]);
        // "Serving HTTP on 127.0.0.1 port NNNNN (http://...) ..."
        FILE* f = fdopen(out[0], "r");
        char line[512];
        if (f && fgets(line, sizeof line, f)) {
            // Skips the six characters of " port "; atoi then stops at the blank after the digits.
            if (const char* p = strstr(line, " port ")) port_ = atoi(p + 6);
        }
        out_ = f;
    }
    ~PyHttpServer() {
        // The guard matters: kill with the initial -1 would signal every process it is allowed to.
        // Waiting afterwards reaps the child, so no zombie is left and the server is gone before
        // the next test.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    FILE* out_ = nullptr;
};

// Supplies a folder to serve, a 1 x 1 placeholder, a 4 x 4 green PNG and a count of cache
// notifications. The differing widths let tests tell a placeholder from a real picture.
class PictureCache : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        served_ = dir_.File("served");
        ASSERT_TRUE(platform::MakeDirs(served_));
        // Each notification must carry no object and arrive on the main thread, which also lets
        // the counter go without a lock.
        platform::NotificationCenter::Default().AddObserver(this, "MZImageCached", [this](const auto& n) {
            EXPECT_FALSE(n.object.has_value());
            EXPECT_TRUE(platform::RunLoop::IsMainThread());
            ++cached_;
        });
        placeholder_ = Pixels({{1, 2, 3, 255}});
        // A 4 x 4 green PNG.
        Image green(4, 4);
        platform::FillShapes(green, {{{0, 0, 4, 4}, false}}, platform::Color::RGB(0, 255, 0));
        png_ = *platform::EncodePng(green);
    }
    void TearDown() override {
        // The observer captures this fixture and the default center is shared, so it has to go
        // before the fixture does.
        platform::NotificationCenter::Default().RemoveObserver(this);
        ShellTest::TearDown();
    }
    bool IsPlaceholder(const Image& img) { return img.Width() == 1 && img.At(0, 0) == placeholder_.At(0, 0); }
    std::string CacheDir() { return Caches() + "/MZImageCacheDirectory"; }

    std::string served_;
    Image placeholder_;
    std::string png_;
    int cached_ = 0;
};

TEST_F(PictureCache, CachedFileIsReturnedWithoutADownload) {
    ASSERT_TRUE(platform::MakeDirs(CacheDir()));
    const std::string url = "http://127.0.0.1:1/some/path/pic.png";
    // The file is planted under the name the cache itself derives, so the lookup is a hit.
    ASSERT_TRUE(support::WriteFile(CacheDir() + "/" + ImageWithColor::CacheFileName(url), png_));
    // Nothing listens on port 1: a download would fail and log.
    const Image img = ImageWithColor::getCacheImageWithURL(url, placeholder_);
    EXPECT_EQ(img.Width(), 4);
    EXPECT_EQ(img.Premultiplied(2, 2), (Image::Rgba{0, 255, 0, 255}));
    // Draining the loop gives a wrongly started download the chance to show up before the counter
    // and log are checked.
    clock_->RunUntilIdle();
    EXPECT_EQ(cached_, 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(PictureCache, MissingFileIsDownloadedThenServedFromTheCache) {
    ASSERT_TRUE(support::WriteFile(served_ + "/pic.png", png_));
    PyHttpServer server(served_);
    ASSERT_GT(server.Port(), 0);
    const std::string url = server.Url("/pic.png");

    // The first call cannot wait for the network: it returns the placeholder and starts the
    // download. The notification tells callers to ask again, and the second call below then gets
    // the picture from disk.
    EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(url, placeholder_)));
    EXPECT_EQ(cached_, 0);  // posted on the main loop, not yet run
    clock_->RunUntilIdle();
    EXPECT_EQ(cached_, 1);
    // The downloaded bytes are stored as received, not encoded again.
    EXPECT_EQ(support::ReadFile(CacheDir() + "/" + ImageWithColor::CacheFileName(url)), png_);
    EXPECT_EQ(LogCount("Save Failed!"), 0);

    const Image img = ImageWithColor::getCacheImageWithURL(url, placeholder_);
    EXPECT_EQ(img.Width(), 4);
    clock_->RunUntilIdle();
    // Still 1: a hit posts nothing, so an observer that reloads on the notification does not loop.
    EXPECT_EQ(cached_, 1);
}

TEST_F(PictureCache, UndecodableCacheFileIsFetchedAgain) {
    ASSERT_TRUE(platform::MakeDirs(CacheDir()));
    ASSERT_TRUE(support::WriteFile(served_ + "/pic.png", png_));
    PyHttpServer server(served_);
    const std::string file = CacheDir() + "/" + ImageWithColor::CacheFileName(server.Url("/pic.png"));
    // Twenty bytes hold the PNG signature and only the start of the header chunk, so the file
    // exists but cannot be decoded. It must count as a miss and be overwritten by the download.
    ASSERT_TRUE(support::WriteFile(file, png_.substr(0, 20)));
    EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(server.Url("/pic.png"), placeholder_)));
    clock_->RunUntilIdle();
    EXPECT_EQ(cached_, 1);
    EXPECT_EQ(support::ReadFile(file), png_);
}

TEST_F(PictureCache, AnErrorAnswerIsNeverStored) {
    PyHttpServer server(served_);
    ASSERT_GT(server.Port(), 0);
    // The server answers a missing path with an error page. Storing that body would leave a file
    // that is no picture under this address.
    EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(server.Url("/absent.png"), placeholder_)));
    clock_->RunUntilIdle();
    EXPECT_EQ(cached_, 0);
    EXPECT_FALSE(
        support::FileExists(CacheDir() + "/" + ImageWithColor::CacheFileName(server.Url("/absent.png"))));
    EXPECT_EQ(LogCount("Save Failed!"), 1);
}

TEST_F(PictureCache, NamesThatAreNoFileAreRefused) {
    PyHttpServer server(served_);
    ASSERT_GT(server.Port(), 0);
    // The server would answer "/" with its folder listing: were it fetched,
    // the write to the folder itself would fail and log.
    for (const std::string& url :
         {server.Url("/"), server.Url("/."), server.Url("/.."), server.Url("/a/.."), std::string()}) {
        EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(url, placeholder_))) << url;
    }
    clock_->RunUntilIdle();
    EXPECT_EQ(cached_, 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(PictureCache, TwoAddressesWithOneNameAreKeptApart) {
    // Two albums' "1.jpg": a green and a red picture.
    Image red(4, 4);
    platform::FillShapes(red, {{{0, 0, 4, 4}, false}}, platform::Color::RGB(255, 0, 0));
    ASSERT_TRUE(platform::MakeDirs(served_ + "/a"));
    ASSERT_TRUE(platform::MakeDirs(served_ + "/b"));
    ASSERT_TRUE(support::WriteFile(served_ + "/a/1.jpg", png_));
    ASSERT_TRUE(support::WriteFile(served_ + "/b/1.jpg", *platform::EncodePng(red)));
    PyHttpServer server(served_);
    ASSERT_GT(server.Port(), 0);
    const std::string a = server.Url("/a/1.jpg"), b = server.Url("/b/1.jpg");
    EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(a, placeholder_)));
    EXPECT_TRUE(IsPlaceholder(ImageWithColor::getCacheImageWithURL(b, placeholder_)));
    // The two downloads may finish in either order, so the wait is for the count, with a limit of
    // thirty seconds. The check after it reports a timeout.
    clock_->RunUntil([&] { return cached_ == 2; }, std::chrono::seconds(30));
    EXPECT_EQ(cached_, 2);
    EXPECT_EQ(ImageWithColor::getCacheImageWithURL(a, placeholder_).Premultiplied(1, 1),
              (Image::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ImageWithColor::getCacheImageWithURL(b, placeholder_).Premultiplied(1, 1),
              (Image::Rgba{255, 0, 0, 255}));
}

TEST(PictureCacheNames, AHashOfTheWholeAddressWithItsNameAsAReadableSuffix) {
    struct Case {
        std::string url, suffix;  // "" suffix: refused
    };
    // Every byte of the last path part outside a small set becomes an underscore, so the three
    // UTF-8 bytes of one ideograph give three. The suffix is cut to 80 characters, which keeps the
    // whole name at 97 at most.
    const Case cases[] = {
        {"http://h/p/1.jpg", "-1.jpg"},
        {"http://h/p/a b&c=d.jpg", "-a_b_c_d.jpg"},
        {"http://h/p/%2F..", "-_2F.."},
        {"http://h/p/\xe4\xb8\xad.png", "-___.png"},
        {"http://h/p/" + std::string(200, 'x'), "-" + std::string(80, 'x')},
        {"http://h/p/..", ""},
        {"http://h/p/.", ""},
        {"http://h/p/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string name = ImageWithColor::CacheFileName(c.url);
        if (c.suffix.empty()) {
            EXPECT_EQ(name, "");
            continue;
        }
        // Sixteen hash digits come first, then the suffix with its dash.
        ASSERT_EQ(name.size(), 16 + c.suffix.size());
        EXPECT_EQ(name.substr(16), c.suffix);
        // Index 16 is the dash, which proves that everything before it is a lowercase hex digit.
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // The same last part in different folders must give different names, while the same address
    // must give the same name each time, or a stored file would not be found again.
    EXPECT_NE(ImageWithColor::CacheFileName("http://h/a/1.jpg"),
              ImageWithColor::CacheFileName("http://h/b/1.jpg"));
    EXPECT_EQ(ImageWithColor::CacheFileName("http://h/a/1.jpg"),
              ImageWithColor::CacheFileName("http://h/a/1.jpg"));
}

}  // namespace
